#!/usr/bin/env bash
# A simulated station in one command: the station program (host-sim) with the
# plug-in, the station server (station-sim) with sample accounts, and three
# customer consoles on COM1 (console-sim on a virtual serial pair), worked from
# this terminal. Press q to quit: everything is stopped and the log is kept.
#
#   bash scripts/demo.sh [--dialog] [--silent-console]
#
#   --dialog          also open the configuration dialog in a window (needs a
#                     display), with a sample fuel catalogue in the station
#                     folder: the operator's tool beside the customers'
#   --silent-console  configures a fourth console on COM1 (device 4) that is not
#                     on the line, as one out of service would be: the other
#                     three stay as quick, and the plug-in's log names it
#                     ("Пульт 4 (COM1, устройство 4) не отвечает")
#
# Environment:
#   ORMISTO_DEMO_SKIP_BUILD=1    use what is built; install and build nothing
#   ORMISTO_DEMO_BUILD_DIR=DIR   the build folder (default: build/ of this clone)
#   ORMISTO_DEMO_DISPENSE_MS=N   how long a dispensing runs (default 5000)
#   ORMISTO_DEMO_LINE_EVENTS=1   record the host's RTS edges in lines.log in the
#                                station folder, and have the consoles answer
#                                by them (grows about 38 MB an hour; off by
#                                default: the consoles then answer a turnaround
#                                after each frame)
#   TMPDIR                       where the station's folder is made
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dialog=0
silent_console=0
for arg in "$@"; do
    case $arg in
        --dialog) dialog=1 ;;
        --silent-console) silent_console=1 ;;
        --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "demo: unknown option $arg (see --help)" >&2; exit 2 ;;
    esac
done
if ((dialog)) && [[ -z ${DISPLAY:-} ]]; then
    echo "demo: --dialog opens a window and needs a display (DISPLAY is not set)" >&2
    exit 2
fi
build=${ORMISTO_DEMO_BUILD_DIR:-$repo/build}
bin=$build/bin
dispense_ms=${ORMISTO_DEMO_DISPENSE_MS:-5000}
programs=(host-sim station-sim console-sim vserial-pair)

if [[ ${ORMISTO_DEMO_SKIP_BUILD:-0} != 1 ]]; then
    bash "$repo/scripts/deps.sh"
    # Configured as the tests configure it, so the compiler cache serves both.
    source "$repo/scripts/configure.sh"
    if [[ ! -f $build/CMakeCache.txt ]]; then
        ormisto_configure "$build"
    fi
    targets=(Ormisto vserial-shim "${programs[@]}")
    # The installation's utility library, where the build has it.
    # (grep reads all of it: an early exit would fail the pipe under pipefail)
    if cmake --build "$build" --target help | grep '^zoZivad:' > /dev/null; then
        targets+=(zoZivad)
    fi
    cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fi
for file in "${programs[@]}" Ormisto.so libvserial-shim.so; do
    [[ -e $bin/$file ]] || { echo "demo: $bin/$file is missing; build it first" >&2; exit 1; }
done
[[ -t 0 || -t 1 ]] || { echo "demo: needs a terminal" >&2; exit 1; }

station=$(mktemp -d "${TMPDIR:-/tmp}/ormisto-demo.XXXXXX")
export ORMISTO_ROOT=$station
if [[ ${ORMISTO_DEMO_LINE_EVENTS:-0} == 1 ]]; then
    export VSERIAL_EVENTS=$station/lines.log
else
    unset VSERIAL_EVENTS
fi
log=$station/ZOLT/LogFiles/Ormisto.log
mkdir -p "$station/WINDOWS" "$station/ZOLT/LogFiles"

# Three consoles on one line, each with its own dialogue options: console 1
# asks for everything, console 2 has one nozzle and skips the choice, console 3
# starts the dispenser without a confirmation. Fuel names are Windows-1251.
iconv -f UTF-8 -t CP1251 > "$station/WINDOWS/cnf.INI" <<'EOF'
[LUMRA]
ChanellSpeed=38400
VidOpl=4
LU0_com=1
LU0_num=1
LU0_kol=1
LU0_QPI=1
LU0_QNP=1
LU0_QCF=1
LU0_p0_GSM=АИ-92
LU0_p0_NUM=1
LU0_p1_GSM=АИ-95
LU0_p1_NUM=2
LU0_p2_GSM=ДТ
LU0_p2_NUM=3
LU0_p3_GSM=
LU0_p3_NUM=0
LU1_com=1
LU1_num=2
LU1_kol=2
LU1_QPI=1
LU1_QNP=0
LU1_QCF=1
LU1_p0_GSM=ДТ
LU1_p0_NUM=1
LU1_p1_GSM=
LU1_p1_NUM=0
LU1_p2_GSM=
LU1_p2_NUM=0
LU1_p3_GSM=
LU1_p3_NUM=0
LU2_com=1
LU2_num=3
LU2_kol=3
LU2_QPI=1
LU2_QNP=1
LU2_QCF=0
LU2_p0_GSM=АИ-95
LU2_p0_NUM=1
LU2_p1_GSM=АИ-92
LU2_p1_NUM=2
LU2_p2_GSM=
LU2_p2_NUM=0
LU2_p3_GSM=
LU2_p3_NUM=0
EOF
if ((silent_console)); then
    # Configured, but no console on the line answers device 4.
    printf 'LU3_com=1\nLU3_num=4\nLU3_kol=4\nLU3_QPI=1\nLU3_QNP=0\nLU3_QCF=0\n' \
        >> "$station/WINDOWS/cnf.INI"
    echo "Console 4 (device 4) is configured but silent; follow the log with: tail -f $log"
fi

# The station program's fuel catalogue, which the dialog offers names from.
iconv -f UTF-8 -t CP1251 > "$station/WINDOWS/rqgsm.INI" <<'EOF'
[GSM]
Count=3
Item0=АИ-92
Item0Price=48
Item1=АИ-95
Item1Price=52
Item2=ДТ
Item2Price=61
EOF

cat > "$station/station.json" <<'EOF'
{
    "fuels": [
        {"code": "1", "name": "АИ-92"},
        {"code": "2", "name": "АИ-95"},
        {"code": "3", "name": "ДТ"}
    ],
    "dispensers": [
        {"name": "Колонка 1", "nozzles": [{"fuel": "1"}, {"fuel": "2"}, {"fuel": "3"}]},
        {"name": "Колонка 2", "nozzles": [{"fuel": "3"}]},
        {"name": "Колонка 3", "nozzles": [{"fuel": "2"}, {"fuel": "1"}]}
    ],
    "accounts": [
        {"key": "0000000012345678", "pin": "1234", "number": 101,
         "limits": {"АИ-92": 150, "АИ-95": 80, "ДТ": 500}},
        {"key": "00000000AABBCCDD", "pin": "1111", "number": 102, "unlimited": true},
        {"key": "0000000055667788", "pin": "2222", "number": 103, "exhausted": true}
    ]
}
EOF

samples=(
    --sample "0000000012345678=ПИН 1234, лимиты: АИ-92 150, АИ-95 80, ДТ 500"
    --sample "00000000AABBCCDD=ПИН 1111, без лимита"
    --sample "0000000055667788=ПИН 2222, лимит исчерпан"
    --sample "0000000000000BAD=не зарегистрирован"
)
consoles=(
    --console "1=Пульт 1 · колонка 1 · АИ-92, АИ-95, ДТ"
    --console "2=Пульт 2 · колонка 2 · ДТ (без выбора)"
    --console "3=Пульт 3 · колонка 3 · АИ-95, АИ-92 (без подтв.)"
)

host_pid=
station_pid=
pair_pid=

# Ends a process: SIGTERM, up to 10 s to go, then SIGKILL. Says so when it
# did not end well.
stop_process() {
    local pid=$1 name=$2 status=0
    [[ -n $pid ]] || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || status=$?
    ((status == 0)) || echo "demo: $name ended with status $status (see $station/$name.out)" >&2
}

finish() {
    trap - EXIT INT TERM HUP
    stop_process "$pair_pid" console-sim
    stop_process "$host_pid" host-sim  # host-sim calls StopAutoTerm on SIGTERM
    exec 3>&- || true
    stop_process "$station_pid" station-sim
    echo
    echo "Demo stopped. The station's folder stays: $station"
    echo "  plug-in log:         $log"
    if ((!dialog)); then
        echo "    (its first line, «Окно настройки пультов и пункт меню не созданы: у программы"
        echo "    нет дисплея GTK», only says that host-sim ran without a window, so there was"
        echo "    no configuration dialog; --dialog opens one)"
    fi
    echo "  station-sim journal: $station/journal.jsonl"
    echo "  program output:      $station/host-sim.out, $station/station-sim.out"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

echo "Station folder: $station"
echo "Starting station-sim..."
"$bin/station-sim" --config "$station/station.json" --journal "$station/journal.jsonl" \
    --parent-pid $$ > "$station/station-sim.out" 2>&1 3>&- &
station_pid=$!
echo "$station_pid station-sim" >> "$station/demo.pids"
for _ in $(seq 200); do
    compgen -G "$station/dcom/*.sock" > /dev/null && break
    kill -0 "$station_pid" 2>/dev/null || { cat "$station/station-sim.out" >&2; exit 1; }
    sleep 0.1
done
compgen -G "$station/dcom/*.sock" > /dev/null || { echo "demo: station-sim did not start" >&2; exit 1; }

# host-sim ends when this script's end closes descriptor 3, however it ends.
mkfifo "$station/host-sim.in"
exec 3<> "$station/host-sim.in"

echo "Starting the consoles on COM1..."
"$bin/vserial-pair" 1 "$bin/console-sim" --interactive \
    --title "Ormisto · пульты «Лумра» на COM1 · $station" \
    --host-log "$station/host-sim.out" \
    "${consoles[@]}" "${samples[@]}" 2> "$station/console-sim.out" 3>&- &
pair_pid=$!
echo "$pair_pid vserial-pair" >> "$station/demo.pids"
for _ in $(seq 200); do
    [[ -L $station/dosdevices/com1 ]] && break
    kill -0 "$pair_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -L $station/dosdevices/com1 ]] || { cat "$station/console-sim.out" >&2; exit 1; }

# The shim gives the pty its modem lines; AddressSanitizer builds must be told
# that a library comes before their runtime.
host_options=(--journal "$station/journal.jsonl" --dispense-ms "$dispense_ms" --stdin)
# The operator's dialog, opened from the station program's menu as he would.
((dialog)) && host_options+=(--open-settings)
LD_PRELOAD=$bin/libvserial-shim.so \
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    "$bin/host-sim" "${host_options[@]}" \
    < "$station/host-sim.in" > "$station/host-sim.out" 2>&1 3>&- &
host_pid=$!
echo "$host_pid host-sim" >> "$station/demo.pids"

status=0
wait "$pair_pid" || status=$?
pair_pid=
if ((status != 0)); then
    echo "demo: the consoles ended with status $status:" >&2
    cat "$station/console-sim.out" >&2
fi
exit "$status"
