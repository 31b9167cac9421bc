#!/usr/bin/env bash
# The install and the Debian package, checked as an operator meets them (CI runs it as root; it
# installs the package on this machine and purges it again):
#   1. a build for /usr, installed into a scratch DESTDIR: the tree is checked whole;
#   2. the .deb (cpack): listed with dpkg-deb -c, checked by lintian (no errors);
#   3. dpkg -i: the tree on the system, meridian --version from PATH, the station's user and its
#      drive, the unit installed and not enabled;
#   4. the demo from the installed files (the sample station, tncsim, demo.scn) as the station's
#      user through the installed service wrapper, up to PBBS-ready mode; then a caller handed
#      to pbbs and back, from the installed programs' directory;
#   5. dpkg -r keeps the station's drive and user; dpkg --purge leaves nothing of the package.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build=${MERIDIAN_PACKAGE_BUILD:-build-pkg}
user=packet
drive=/var/lib/meridian

if [ "$(id -u)" -ne 0 ]; then
  echo "package-check: it installs the package: run it as root" >&2
  exit 2
fi
if dpkg -s meridian >/dev/null 2>&1; then
  echo "package-check: a meridian package is installed already; not touching it" >&2
  exit 2
fi

scratch=$(mktemp -d)
installed=
sim=
service=
socket=meridian-check-$$
cleanup() {
  if [ -n "$installed" ]; then
    [ -d "$scratch/tmux" ] && as_station tmux -L "$socket" kill-server 2>/dev/null || true
    [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
    [ -n "$service" ] && kill "$service" 2>/dev/null || true
    dpkg --purge meridian >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
step() { echo "== package-check: $*"; }
fail() { echo "package-check: $*" >&2; exit 1; }

# --- 1. build and DESTDIR install -----------------------------------------------------------------
step "build for /usr in $build"
# Debian's hardening flags, as a Debian build has them.
eval "$(dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DMERIDIAN_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" -j"$jobs" >"$scratch/build.log" 2>&1 || { tail -n 40 "$scratch/build.log" >&2; fail "build failed"; }
mandoc -T lint -W warning "$build"/man/*.[18] || fail "mandoc found faults in the manual pages"

step "install into a DESTDIR"
DESTDIR=$scratch/destdir cmake --install "$build" >"$scratch/install.log"
packaging/check-tree.sh "$scratch/destdir" /usr --only

# --- 2. the package ----------------------------------------------------------------------------------
step "the Debian package"
rm -f "$build"/meridian_*.deb
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$build"/meridian_*.deb)
dpkg-deb -I "$deb"
dpkg-deb -c "$deb" | tee "$scratch/contents"
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log" >&2; fail "lintian found errors"; }
grep -v "^running with root" "$scratch/lintian.log" || true

# --- 3. installed -------------------------------------------------------------------------------------
step "dpkg -i"
had_user=$(getent passwd "$user" || true)
installed=yes
dpkg -i "$deb"
packaging/check-tree.sh / /usr
version=$(meridian --version)
echo "$version"
[ "$(command -v meridian)" = /usr/bin/meridian ] || fail "meridian on PATH is $(command -v meridian)"
[ "$version" = "meridian (MERIDIAN for Linux) $(sed -n 's/^project(meridian VERSION \([^ ]*\).*/\1/p' CMakeLists.txt)" ] ||
  fail "meridian --version said '$version'"
getent passwd "$user" >/dev/null || fail "no user $user"
id -nG "$user" | grep -qw dialout || fail "$user is not in the group dialout"
[ "$(stat -c %U:%G "$drive")" = "$user:$user" ] || fail "$drive is not the station user's"
ls /etc/systemd/system/*.wants/meridian.service >/dev/null 2>&1 && fail "the unit was enabled by the package"

# --- 4. the demo from the installed files -----------------------------------------------------------
examples=/usr/share/meridian/examples
mkdir -p "$scratch/tmux" "$scratch/run"
touch "$scratch/debug.log"
chown "$user:$user" "$scratch/tmux" "$scratch/run" "$scratch/debug.log"
chmod 755 "$scratch"
# As the station's user, with the environment the service gives it; setpriv execs the program
# itself, so $! is the program's own PID.
station=(setpriv --reuid="$user" --regid="$user" --init-groups -- env -i PATH=/usr/bin:/bin HOME="$drive"
  TERM=xterm MERIDIAN_ROOT="$drive" MERIDIAN_DEBUG="$scratch/debug.log" MERIDIAN_TMUX_SOCKET="$socket"
  TMUX_TMPDIR="$scratch/tmux" RUNTIME_DIRECTORY="$scratch/run")
as_station() { "${station[@]}" "$@"; }
# The simulated radio on any free port; the station's TNC 1 pointed at it (as scripts/demo.sh).
start_radio() {
  "${station[@]}" /usr/bin/tncsim --listen 127.0.0.1:0 --scenario "$1" >"$scratch/tncsim.log" 2>&1 &
  sim=$!
  local listening=
  for _ in $(seq 1 50); do
    listening=$(sed -n 's/^tncsim: TNC1 listening on \([^ ]*\) .*/\1/p' "$scratch/tncsim.log")
    [ -n "$listening" ] && break
    sleep 0.1
  done
  [ -n "$listening" ] || { cat "$scratch/tncsim.log" >&2; fail "tncsim did not start"; }
  printf 'tcp:%s:\r\nCOM2:\r\n1\r\n2\r\n' "$listening" >"$drive/MERIDIAN/COMPORT.SET"
}
# Waits (at most $2 s) until the debug log holds the line $1 at least $3 times.
wait_for() {
  for _ in $(seq 1 $(($2 * 10))); do
    [ "$(grep -c -- "$1" "$scratch/debug.log" 2>/dev/null || true)" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  cat "$scratch/debug.log" >&2 || true
  fail "no '$1' within $2 s"
}
stop_station() {
  as_station /usr/libexec/meridian/meridian-service stop
  wait "$service" || true
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  sim=
  local uid left=
  uid=$(id -u "$user")
  for process in /proc/[0-9]*; do
    if [ "$(stat -c %u "$process" 2>/dev/null)" = "$uid" ]; then
      left="$left [$(tr '\0' ' ' <"$process/cmdline" 2>/dev/null)]"
    fi
  done
  [ -z "$left" ] || fail "processes of $user are left after the stop:$left"
}

step "the demo from $examples, as $user through the installed service wrapper"
as_station cp -r "$examples/station/." "$drive/"
start_radio "$examples/demo.scn"
"${station[@]}" /usr/libexec/meridian/meridian-service start >"$scratch/journal.log" 2>&1 &
service=$!
wait_for "console: PBBS-ready mode" 60
shown=
for _ in $(seq 1 50); do
  as_station tmux -L "$socket" capture-pane -p -t meridian | grep -q "PBBS READY MODE" && { shown=yes; break; }
  sleep 0.1
done
[ -n "$shown" ] || { as_station tmux -L "$socket" capture-pane -p -t meridian >&2 || true; fail "the console does not show PBBS-ready mode"; }
echo "the demo station is in PBBS-ready mode"
stop_station

step "a caller handed to the installed pbbs and back"
cat >"$scratch/caller.scn" <<'SCENARIO'
set linkdelay 0.2
station N0CAL
  callin 25
  pause 3
  send B
  pause 5
  disconnect
end
SCENARIO
chmod 644 "$scratch/caller.scn"
start_radio "$scratch/caller.scn"
"${station[@]}" /usr/libexec/meridian/meridian-service start >>"$scratch/journal.log" 2>&1 &
service=$!
wait_for "console: PBBS-ready mode" 60 2
wait_for "console: hand-over to PBBS" 60
wait_for "console: main loop after a warm start" 60
echo "meridian handed the caller to pbbs and took the station back"
stop_station

# --- 5. remove, then purge --------------------------------------------------------------------------
step "dpkg -r keeps the station"
dpkg -r meridian
[ -f "$drive/MERIDIAN/PBBS.CNF" ] || fail "dpkg -r took the station's drive"
getent passwd "$user" >/dev/null || fail "dpkg -r took the station's user"
[ -e /usr/libexec/meridian ] && fail "dpkg -r left /usr/libexec/meridian"

step "dpkg --purge leaves nothing"
dpkg --purge meridian
installed=
dpkg -s meridian >/dev/null 2>&1 && fail "the package is still known to dpkg"
left=0
while read -r path; do
  path=/${path#./}
  case $path in
  */) ;;  # directories: the package's own are checked below, the rest are shared
  *) if [ -e "$path" ] || [ -L "$path" ]; then echo "left: $path"; left=1; fi ;;
  esac
done < <(awk '{print $6}' "$scratch/contents")
for path in /usr/libexec/meridian /usr/share/meridian /usr/share/doc/meridian "$drive"; do
  [ -e "$path" ] && { echo "left: $path"; left=1; }
done
ls /etc/systemd/system/*/meridian.service 2>/dev/null && left=1
if [ -z "$had_user" ]; then
  getent passwd "$user" && { echo "left: the user $user"; left=1; }
  getent group "$user" && { echo "left: the group $user"; left=1; }
fi
[ "$left" -eq 0 ] || fail "the purge left the above"
echo "package-check: all checks passed"
