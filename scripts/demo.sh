#!/usr/bin/env bash
# Set up a sample station in ./demo-station (once), start the simulated radio with the demo
# scenario on 127.0.0.1:7301, and run MERIDIAN against it in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build >/dev/null
targets="meridian relay gather tncsim"
[ -f tools/pbbs/main.cpp ] && targets="$targets pbbs"
echo "building $targets ..."
cmake --build build -j"$jobs" --target $targets >/dev/null

station=$top/demo-station
if [ ! -d "$station" ]; then
  mkdir -p "$station"
  cp -r examples/station/. "$station"/
  echo "sample station set up in $station"
fi

port=${MERIDIAN_DEMO_PORT:-7301}
build/bin/tncsim --listen "127.0.0.1:$port" --scenario examples/demo.scn \
  --transcript "$station/tncsim-transcript.txt" >"$station/tncsim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
# Give the simulator a moment to listen before the station opens its COM port.
for _ in $(seq 1 50); do
  grep -q "listening" "$station/tncsim.log" 2>/dev/null && break
  sleep 0.1
done

cd "$station"
MERIDIAN_ROOT="$station" "$top/build/bin/meridian" || true
echo "The simulator's transcript is in $station/tncsim-transcript.txt"
