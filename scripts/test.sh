#!/usr/bin/env bash
# The whole test suite from a clean clone: installs what is missing, builds and
# runs the tests in a plain build, then again under AddressSanitizer and
# ThreadSanitizer. Build folders: build/, build-asan/, build-tsan/.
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
echo "All suites passed: plain, AddressSanitizer, ThreadSanitizer"
