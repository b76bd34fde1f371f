#!/usr/bin/env bash
# The whole test suite from a clean clone: installs what is missing, builds and
# runs the tests in a plain build, then again under AddressSanitizer and
# ThreadSanitizer, then the Windows build under wine64. Build folders: build/,
# build-asan/, build-tsan/, build-win32/, build-win64/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
# Compiler cache hits across clones in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORMISTO_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite build
run_suite build-asan -DORMISTO_SANITIZE=address -DORMISTO_BUILD_BENCH=OFF
run_suite build-tsan -DORMISTO_SANITIZE=thread -DORMISTO_BUILD_BENCH=OFF

# The Windows leg: both modules cross-built, their checks and the platform
# tests under wine64 (uses build/ of the plain leg for the native helpers).
windows_start=$SECONDS
bash scripts/build-windows.sh
ctest --test-dir build-win64 --output-on-failure --timeout 600
echo "Windows leg passed in $((SECONDS - windows_start)) s"
echo "All suites passed: plain, AddressSanitizer, ThreadSanitizer, Windows"
