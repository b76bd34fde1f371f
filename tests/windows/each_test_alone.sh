#!/usr/bin/env bash
# Runs every test of a GoogleTest program in a process of its own, one after
# the other, in the wine rig (wine-rig.sh run), and fails when any failed.
#
#   each_test_alone.sh PROGRAM [EXCLUDED-TEST ...]
#
# Why one process a test: wine makes a COM server's object exporter id from
# its process id, and hands out process ids again. A test program that lives
# through many short-lived station servers keeps RPC associations to the
# exporters of the ones gone; a later server under a reused id then gets the
# old association's bind refused (0x800706BF), which no Windows does (its ids
# are random). A process a test keeps each test's COM state its own.
#
# Runs in the rig of wine-rig.sh (ORMISTO_WINE_RIG), inside its display or
# headless command.
set -euo pipefail
rig_sh="$(cd "$(dirname "$0")" && pwd)/wine-rig.sh"
program=${1:?the test program}
shift
excluded=" $* "

list=$("$rig_sh" run "$program" --gtest_list_tests | tr -d '\r')
tests=()
suite=
while IFS= read -r line; do
    [[ -z $line || $line == Running* ]] && continue
    if [[ $line != " "* ]]; then
        suite=${line%% *}
        continue
    fi
    name=${line#  }
    name=${name%%  #*}
    name=${name%% *}
    [[ $excluded == *" $suite$name "* ]] && continue
    tests+=("$suite$name")
done <<<"$list"
((${#tests[@]})) || { echo "no tests listed by $program" >&2; exit 1; }

failed=()
out=$(mktemp)
trap 'rm -f "$out"' EXIT
started=$SECONDS
# A test that ran is judged on its run. A start that never reached the
# program (no GoogleTest banner: wine did not start the process, which
# happens now and then under load) is tried again, at most twice, and said.
run_one() {
    local test=$1 try
    for try in 1 2 3; do
        "$rig_sh" run "$program" --gtest_filter="$test" >"$out" 2>&1 && return 0
        grep -q '^\[==========\] Running' "$out" && return 1
        echo "(the program did not start for $test, try $try; its output follows)"
        cat "$out"
    done
    return 1
}

for test in "${tests[@]}"; do
    if run_one "$test" && grep -q '^\[  PASSED  \] 1 test' "$out"; then
        echo "[       OK ] $test"
    else
        cat "$out"
        echo "[  FAILED  ] $test"
        failed+=("$test")
    fi
done
echo "${#tests[@]} tests, each in a process of its own, in $((SECONDS - started)) s;" \
    "${#failed[@]} failed"
for test in "${failed[@]}"; do echo "FAILED: $test"; done
((${#failed[@]} == 0))
