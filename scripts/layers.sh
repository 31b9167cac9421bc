#!/bin/sh
# The include graph of src/ by folder: prints every #include of a folder above the including
# one and exits 1 when there is any; 0 when the layers go one way.
#
# usage: scripts/layers.sh [SRC_DIR]      (default: the src/ beside this script)
#
# The folders from the bottom up (a folder may include its own rank and those below it):
#   0 platform                  the machine: screen, keys, serial, drive, clock (linux/, sim/)
#   1 common                    hand-over block, text rules, message store, TNC switch, guard
#   2 link store                the link session to a neighbour; the message store and its files
#   3 reception                 receiving a message (S line), routing, address tables
#   4 console relay gather pbbs the console's state, windows and loop; the programs that run
#                               without the console (forwarder, reverse forwarder, PBBS program)
#   5 thief transfer maintenance utilities
#                               the console's subsystems: they see the console's state and
#                               windows, and the console reaches them only through its table of
#                               entries
#   6 programs                  the mains: they wire the subsystems into the console
# Folders of one rank including each other are listed as notes; they do not fail the check.
set -eu

src=${1:-$(dirname "$0")/../src}
[ -d "$src" ] || { echo "layers.sh: no source directory $src" >&2; exit 2; }

rank() {
    case $1 in
    platform) echo 0 ;;
    common) echo 1 ;;
    link|store) echo 2 ;;
    reception) echo 3 ;;
    console|relay|gather|pbbs) echo 4 ;;
    thief|transfer|maintenance|utilities) echo 5 ;;
    programs) echo 6 ;;
    *) echo "" ;;
    esac
}

status=0
listing=$(cd "$src" && grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z_]+/' --include='*.h' --include='*.cpp' . || true)
# Each line: ./FOLDER/...:LINE:#include "TARGET/..."
echo "$listing" | while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    file=${hit%%:*}
    file=${file#./}
    from=${file%%/*}
    target=$(printf '%s\n' "$hit" | sed -E 's/.*#[[:space:]]*include[[:space:]]+"([a-z_]+)\/.*/\1/')
    [ "$from" = "$target" ] && continue
    from_rank=$(rank "$from")
    target_rank=$(rank "$target")
    if [ -z "$from_rank" ] || [ -z "$target_rank" ]; then
        echo "unranked folder: $hit (give it a rank in scripts/layers.sh)"
        echo fail
    elif [ "$target_rank" -gt "$from_rank" ]; then
        echo "up the layers: src/${hit#./}"
        echo fail
    elif [ "$target_rank" -eq "$from_rank" ]; then
        echo "note, same rank: src/${hit#./}"
    fi
done > "${TMPDIR:-/tmp}/layers.$$"
grep -v '^fail$' "${TMPDIR:-/tmp}/layers.$$" || true
if grep -q '^fail$' "${TMPDIR:-/tmp}/layers.$$"; then status=1; fi
rm -f "${TMPDIR:-/tmp}/layers.$$"
[ "$status" -eq 0 ] && echo "layers: no folder includes one above it"
exit "$status"
