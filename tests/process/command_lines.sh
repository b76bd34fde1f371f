#!/usr/bin/env bash
# The tools' command lines as a newcomer meets them: --version gives the
# project's version, and a bad argument is refused with exit code 2 and one
# line that names it, before anything is started or created; every script of
# scripts/ answers --help with its usage and starts nothing.
#   command_lines.sh BIN_DIR VERSION SOURCE_DIR
set -uo pipefail
bin=$(cd "$1" && pwd) version=$2 source_dir=$(cd "$3" && pwd)
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for tool in host-sim station-sim console-sim vserial-pair; do
    out=$("$bin/$tool" --version) || fail "$tool --version: exit $?"
    [[ $out == "$tool $version" ]] || fail "$tool --version printed '$out'"
done

# tool, then its arguments; a word the one line of the refusal must hold.
refusals=(
    "host-sim|--journal j --dispense-ms abc|--dispense-ms"
    "host-sim|--journal j --dispense-ms 5x|5x"
    "host-sim|--journal j --dispense-ms -1|--dispense-ms"
    "host-sim|--journal|--journal"
    "host-sim|--dispense-ms 10|--journal"
    "host-sim|--journal j --bogus|--bogus"
    "host-sim|--journal j --stop-ms x|--stop-ms"
    "host-sim|--journal j|ORMISTO_ROOT"
    "station-sim|--config c --parent-pid abc|--parent-pid"
    "station-sim|--config c --bogus|--bogus"
    "station-sim|--config c|ORMISTO_ROOT"
    "console-sim|--interactive --baud fast|fast"
    "console-sim|--interactive --bogus|--bogus"
    "vserial-pair|abc|abc"
    "vserial-pair|256|256"
    "vserial-pair|0|N"
    "vserial-pair||N"
)
for case in "${refusals[@]}"; do
    IFS='|' read -r tool args word <<< "$case"
    # shellcheck disable=SC2086  # the arguments are words of the case
    (cd "$work" && env -u ORMISTO_ROOT "$bin/$tool" $args > "$work/out" 2> "$work/err" < /dev/null)
    code=$?
    lines=$(wc -l < "$work/err")
    [[ $code == 2 ]] || fail "$tool $args: exit $code"
    [[ $lines == 1 ]] || fail "$tool $args: $lines lines on standard error: $(cat "$work/err")"
    grep -qF -- "$word" "$work/err" || fail "$tool $args: '$word' not named: $(cat "$work/err")"
    [[ ! -s $work/out ]] || fail "$tool $args: printed $(cat "$work/out")"
done

# station-sim on its own explains itself and creates nothing.
(cd "$work" && env -u ORMISTO_ROOT "$bin/station-sim" > "$work/out" 2> "$work/err")
code=$?
[[ $code == 2 ]] || fail "station-sim without arguments: exit $code"
grep -q '^usage: station-sim' "$work/err" || fail "station-sim without arguments: no usage"
grep -q 'ORMISTO_ROOT' "$work/err" || fail "station-sim without arguments: ORMISTO_ROOT not explained"
[[ -z $(ls -A "$work" | grep -v -e '^out$' -e '^err$') ]] || fail "station-sim created $(ls -A "$work")"

# The scripts' --help: the usage, at once, and nothing else done (a script
# that ignored it would start building, installing or testing: cut short).
for script in "$source_dir"/scripts/*.sh "$source_dir"/scripts/*.py; do
    name=$(basename "$script")
    [[ $name == configure.sh ]] && continue  # sourced, not run
    case $script in
        *.py) runner=python3 ;;
        *) runner=bash ;;
    esac
    (cd "$work" && timeout 20 "$runner" "$script" --help > "$work/out" 2> "$work/err" < /dev/null)
    code=$?
    [[ $code == 0 ]] || fail "$name --help: exit $code: $(head -3 "$work/err")"
    [[ -s $work/out ]] || fail "$name --help printed nothing"
    [[ ! -s $work/err ]] || fail "$name --help wrote to standard error: $(head -3 "$work/err")"
    [[ -z $(ls -A "$work" | grep -v -e '^out$' -e '^err$') ]] || fail "$name --help created $(ls -A "$work")"
done

((failures == 0)) && echo "all command lines as expected"
exit $((failures > 0))
