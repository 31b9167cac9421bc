#!/usr/bin/env bash
# Build everything with warnings as errors, run the test suite, then run each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DMERIDIAN_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# The fuzz targets need clang with libFuzzer; skipped with a note when it is not there.
if command -v clang++ >/dev/null && ls tests/fuzz/*.cpp >/dev/null 2>&1; then
  cmake -S . -B build-fuzz -DMERIDIAN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  for source in tests/fuzz/*.cpp; do
    name=fuzz_$(basename "$source" .cpp)
    cmake --build build-fuzz -j"$jobs" --target "$name"
    target=build-fuzz/bin/$name
    corpus=tests/fuzz/corpus/${name#fuzz_}
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "fuzzing $name for 20 s"
    "$target" -max_total_time=20 -print_final_stats=0 "$work" 2>&1 | tail -n 3
    rm -rf "$work"
  done
else
  echo "clang++ with libFuzzer not found: fuzz targets not run"
fi
echo "all tests passed"
