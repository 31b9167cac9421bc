#!/usr/bin/env bash
# Every manual page of this build, checked by mandoc's linter (warnings and worse fail it);
# skipped (77) where mandoc is not installed.
set -euo pipefail
dir=${1:?man dir}
command -v mandoc >/dev/null || { echo "mandoc is not installed: manual pages not checked"; exit 77; }
pages=("$dir"/*.[18])
[ -f "${pages[0]}" ] || { echo "no manual pages in $dir" >&2; exit 1; }
mandoc -T lint -W warning "${pages[@]}"
echo "checked: ${pages[*]##*/}"
