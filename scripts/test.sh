#!/usr/bin/env bash
# Build everything with warnings as errors, run the test suite, then run each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# A build directory of its own with the build type set, so an operator's build/ (configured
# Release, say, where GCC's -Werror=restrict warns falsely) neither breaks nor changes the run.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERIDIAN_WERROR=ON >/dev/null
cmake --build build-test -j"$jobs"
(cd build-test && ctest --output-on-failure -j"$jobs")

# The fast tests again under AddressSanitizer and UndefinedBehaviorSanitizer (the real-executables
# ones start programs and peers whose timing the sanitizers would stretch; the checks of the tree,
# labelled "tree", need the programs this build leaves out).
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMERIDIAN_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs" --target meridian_tests
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" -L fast -LE tree)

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
