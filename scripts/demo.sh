#!/usr/bin/env bash
# Set up a sample station in ./demo-station (once), start the simulated radio with the demo
# scenario on 127.0.0.1:7301 (or the port in MERIDIAN_DEMO_PORT), point the station's TNC 1 at
# it, and run MERIDIAN against it in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build >/dev/null
targets="meridian relay gather pbbs tncsim"
buildlog=build/demo-build.log
echo "building $targets (a first build takes a few minutes; the whole output goes to $buildlog)"
# The build's progress on one line as it goes; its output in full only when it fails.
set +e
cmake --build build -j"$jobs" --target $targets 2>&1 | tee "$buildlog" | while IFS= read -r line; do
  case $line in
    "["*"%]"*) printf '\r%-79.79s' "$line" ;;
  esac
done
status=${PIPESTATUS[0]}
set -e
printf '\r%-79s\r' ""
if [ "$status" -ne 0 ]; then
  echo "demo: the build failed; the end of $buildlog:" >&2
  tail -n 40 "$buildlog" >&2
  exit 1
fi
echo "built."

station=$top/demo-station
if [ ! -d "$station" ]; then
  mkdir -p "$station"
  cp -r examples/station/. "$station"/
  echo "sample station set up in $station"
fi

port=${MERIDIAN_DEMO_PORT:-7301}
log=$station/tncsim.log
build/bin/tncsim --listen "127.0.0.1:$port" --scenario examples/demo.scn \
  --transcript "$station/tncsim-transcript.txt" >"$log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# Wait (at most 5 s) until the simulator listens; stop when it ended or never got that far
# (the port taken by another program, say), rather than start the station against it.
listening=
for _ in $(seq 1 50); do
  listening=$(sed -n 's/^tncsim: TNC1 listening on \([^ ]*\) .*/\1/p' "$log" 2>/dev/null || true)
  [ -n "$listening" ] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$listening" ]; then
  echo "demo: the simulated radio did not start on 127.0.0.1:$port:" >&2
  cat "$log" >&2
  exit 1
fi

# The station's TNC 1 is the simulator, wherever it listens (MERIDIAN_DEMO_PORT, or any free
# port with 0); COMPORT.SET keeps its other three lines, or takes the defaults for them.
comport=$station/MERIDIAN/COMPORT.SET
rest=$(sed -n '2,4p' "$comport" 2>/dev/null | tr -d '\r' || true)
[ "$(printf '%s\n' "$rest" | grep -c .)" -eq 3 ] || rest=$(printf 'COM2:\n1\n2')
printf 'tcp:%s:\r\n' "$listening" >"$comport"
printf '%s\n' "$rest" | sed 's/$/\r/' >>"$comport"

cd "$station"
MERIDIAN_ROOT="$station" "$top/build/bin/meridian" || true
echo "The simulator's transcript is in $station/tncsim-transcript.txt"
