#!/bin/sh
# A long run of one fuzz target on several cores: JOBS processes share one
# corpus folder, each trying RUNS / JOBS new inputs. New inputs and crashes stay
# in WORK, outside the sources; each process's log is WORK/<target>/fuzz-N.log.
#
#   fuzz/run_long.sh BUILD_DIR TARGET RUNS JOBS WORK [libFuzzer options...]
set -eu
build=$1 target=$2 runs=$3 jobs=$4 work=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
cd "$work/$target"
"$build/bin/$target" -jobs="$jobs" -workers="$jobs" -runs=$((runs / jobs)) -max_len=4096 \
    -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
    "$@" corpus "$here/corpus/$target" >/dev/null 2>&1 || true
# The executions of all processes together, and what they left behind.
total=$(grep -h 'stat::number_of_executed_units' fuzz-*.log | awk '{s += $2} END {print s + 0}')
echo "$target: $total inputs in $jobs processes; artifacts: $(ls artifacts | wc -l)"
