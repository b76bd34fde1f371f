#!/usr/bin/env bash
# The whole test suite from a clean clone: installs what is missing, builds and
# runs the tests in a plain build, then again under AddressSanitizer and
# ThreadSanitizer, then the fuzz targets for a short fixed number of inputs
# each (fuzz/README.md), then the Windows build under wine64 and the i686
# module under a 32-bit wine. Build folders:
# build/, build-asan/, build-tsan/, build-fuzz/, build-win32/, build-win64/.
#
#   bash scripts/test.sh          no options; --help prints this
set -euo pipefail
# --help (or -h): this text, and nothing started.
case ${1:-} in -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;; esac
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
# Compiler cache hits across clones in other folders and with the demo.
source scripts/configure.sh
run_suite() {
    local dir=$1; shift
    local started=$SECONDS
    ormisto_configure "$dir" "$@"
    cmake --build "$dir" -j "$jobs"
    local built=$SECONDS
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
    echo "Leg $dir passed: build $((built - started)) s, tests $((SECONDS - built)) s"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

# Each libFuzzer target replays its seeds and the inputs of crashes fixed, then
# tries a fixed number of new inputs: a regression guard, not a search.
run_fuzz_leg() {
    local started=$SECONDS
    ormisto_configure build-fuzz -DORMISTO_BUILD_FUZZ=ON -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++
    cmake --build build-fuzz -j "$jobs" --target ormisto_fuzz
    ctest --test-dir build-fuzz --output-on-failure -j "$jobs" --timeout 600
    echo "Fuzz leg passed: every target ran its seeds, regressions and new inputs ($((SECONDS - started)) s)"
}

run_suite build
# Every source file as clang-format has it (.clang-format).
cmake --build build --target format-check
run_suite build-asan -DORMISTO_SANITIZE=address -DORMISTO_BUILD_BENCH=OFF
run_suite build-tsan -DORMISTO_SANITIZE=thread -DORMISTO_BUILD_BENCH=OFF
run_fuzz_leg

# The Windows leg: both modules cross-built, their checks and the platform
# tests under wine64 (uses build/ of the plain leg for the native helpers),
# then the i686 deliverable itself in a 32-bit process.
windows_start=$SECONDS
bash scripts/build-windows.sh
ctest --test-dir build-win64 --output-on-failure --timeout 900
i686_start=$SECONDS
bash scripts/test-i686.sh
echo "i686 part passed in $((SECONDS - i686_start)) s"
echo "Windows leg passed in $((SECONDS - windows_start)) s"
echo "All suites passed: plain, AddressSanitizer, ThreadSanitizer, fuzz, Windows"
