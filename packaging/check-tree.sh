#!/usr/bin/env bash
# Checks an installed MERIDIAN tree: every program, manual page, unit and snippet where it
# belongs, meridian on PATH a link into the programs' directory, the unit naming the installed
# wrapper, and every program answering --version with one version.
#   packaging/check-tree.sh ROOT PREFIX [--only]
# ROOT is the DESTDIR (/ for the live system), PREFIX the configured prefix; with --only,
# nothing may lie in ROOT outside PREFIX (a DESTDIR install puts nothing elsewhere).
set -euo pipefail
root=${1:?root} prefix=${2:?prefix} only=${3:-}
top=${root%/}$prefix
failures=0
fail() { echo "check-tree: $*" >&2; failures=$((failures + 1)); }

programs=$prefix/libexec/meridian
for program in meridian relay gather pbbs meridian-service; do
  [ -f "$top/libexec/meridian/$program" ] && [ -x "$top/libexec/meridian/$program" ] ||
    fail "no program $programs/$program"
done
if [ -L "$top/bin/meridian" ]; then
  target=$(readlink "$top/bin/meridian")
  case $target in /*) fail "bin/meridian links to an absolute path ($target)" ;; esac
  [ "$(readlink -f "$top/bin/meridian")" = "$(readlink -f "$top/libexec/meridian/meridian")" ] ||
    fail "bin/meridian does not lead to $programs/meridian"
else
  fail "bin/meridian is not a link into $programs"
fi
[ -x "$top/bin/tncsim" ] || fail "no program $prefix/bin/tncsim"

# A manual page for each of the station's programs and each program the package puts in bin (in
# a DESTDIR every file of bin is one of them).
declare -A pages=([meridian]=8 [relay]=8 [gather]=8 [pbbs]=8 [tncsim]=1)
[ -e "$top/bin/meridian-tnc" ] && pages[meridian-tnc]=1
if [ "$only" = --only ]; then
  for program in "$top"/bin/*; do
    name=$(basename "$program")
    [ -n "${pages[$name]:-}" ] || pages[$name]=1
  done
fi
for name in "${!pages[@]}"; do
  page=$top/share/man/man${pages[$name]}/$name.${pages[$name]}.gz
  # meridian-tnc's page comes with its source, man/meridian-tnc.1.in (packaging/install.cmake
  # installs it once it is there); until then the tree is whole without it.
  if [ "$name" = meridian-tnc ] && [ ! -f "$page" ]; then
    echo "check-tree: note: meridian-tnc has no manual page yet (man/meridian-tnc.1.in)"
    continue
  fi
  if [ -f "$page" ]; then
    gzip -t "$page" || fail "$page is not a whole gzip file"
  else
    fail "no manual page $prefix/share/man/man${pages[$name]}/$name.${pages[$name]}.gz"
  fi
done

unit=$top/lib/systemd/system/meridian.service
if [ -f "$unit" ]; then
  for key in ExecStart ExecStop; do
    command=$(sed -n "s/^$key=\([^ ]*\).*/\1/p" "$unit")
    [ "$command" = "$programs/meridian-service" ] || fail "the unit's $key is '$command', not $programs/meridian-service"
  done
  grep -q '/opt/' "$unit" && fail "the unit still names /opt"
else
  fail "no unit $prefix/lib/systemd/system/meridian.service"
fi
user=$(sed -n 's/^User=//p' "$unit" 2>/dev/null || true)
grep -q "^u $user " "$top/lib/sysusers.d/meridian.conf" 2>/dev/null ||
  fail "no sysusers snippet making the unit's user '$user'"
grep -q "^d /var/lib/meridian .* $user $user" "$top/lib/tmpfiles.d/meridian.conf" 2>/dev/null ||
  fail "no tmpfiles snippet making /var/lib/meridian for '$user'"

for file in share/meridian/examples/demo.scn share/meridian/examples/station/MERIDIAN/PBBS.CNF \
            share/meridian/examples/station/MERIDIAN/COMPORT.SET share/doc/meridian/README.md \
            share/doc/meridian/pbbs.md share/doc/meridian/service.md share/doc/meridian/copyright \
            share/doc/meridian/changelog.gz; do
  [ -f "$top/$file" ] || fail "no $prefix/$file"
done

if [ "$only" = --only ]; then
  stray=$(cd "$root" 2>/dev/null && find . -mindepth 1 \( -type f -o -type l \) ! -path ".$prefix/*" | head -n 5)
  if [ -n "$stray" ]; then fail "installed outside $prefix: $stray"; fi
fi

versions=$("$top/bin/meridian" --version && "$top/bin/tncsim" --version &&
  for program in relay gather pbbs; do "$top/libexec/meridian/$program" --version; done) ||
  fail "a program did not answer --version"
[ "$(echo "$versions" | awk '{print $NF}' | sort -u | wc -l)" -eq 1 ] || fail "programs of more than one version: $versions"
echo "$versions" | grep -q '^meridian (MERIDIAN for Linux) ' || fail "meridian --version said: $versions"

if [ "$failures" -gt 0 ]; then
  echo "check-tree: $failures fault(s) in the tree at $top" >&2
  exit 1
fi
echo "check-tree: the tree at $top is whole"
