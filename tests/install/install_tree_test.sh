#!/usr/bin/env bash
# cmake --install of this build into a scratch DESTDIR: the tree it makes is checked whole, and
# nothing is put outside the prefix.
set -euo pipefail
build=${1:?build dir} prefix=${2:?prefix}
source=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! DESTDIR=$scratch/root cmake --install "$build" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log" >&2
  exit 1
fi
"$source/packaging/check-tree.sh" "$scratch/root" "$prefix" --only
