#!/usr/bin/env bash
# The whole customer road on the Windows build, under wine64: host-sim.exe with
# the x86_64 Ormisto.dll, station-sim.exe registered as the station server's
# local COM server, and console-sim on the far end of the pty pair that wine
# opens as COM1. console-sim's script is the customer: key, PIN, nozzle, dose,
# confirmation, "Произведите отпуск", and the end text once host-sim has run the
# order from the station's journal and called EndTransEx. Console 2 shares the
# line and keeps its greeting; console 3 is configured but never answers, and
# must not stall the others.
#
# With --delphi-host, host-sim behaves as the station's Delphi host can:
# callback 1 says its COM apartment and then raises a structured exception
# (code 0x0EEDFADE) instead of answering, and at the end the library is freed
# without StopAutoTerm while the silent console holds the line. The customer
# then meets the start-error text; the start is logged as refused with the
# exception's code, the dispenser is unlocked, no order goes out, the callback
# ran in a single-threaded apartment, and host-sim ends within seconds.
#
# With --slow-server, the station server answers "SetManualSelect" only after
# 33 s, past the call's 30 s bound, and the station program stops the plug-in
# while the line's first call is out: StopAutoTerm returns within the second a
# line may take, leaving the call to finish on its own; host-sim frees the
# library and goes on for 40 s, so the late answer comes into a process that
# has freed the plug-in, and ends normally.
#
# With --exit-running, no station server is registered, and host-sim ends with
# ExitProcess while the plug-in runs, once the line has logged the server's
# absence: the process ends, and nothing is written at the exit (the station
# link's summary of its repeated failures included).
#
#   customer_road.sh WIN_BIN_DIR [--delphi-host | --slow-server | --exit-running]
#
# Runs in the rig of wine-rig.sh (ORMISTO_WINE_RIG, ORMISTO_NATIVE_BUILD).
# ORMISTO_ROAD_PLUGIN, a Windows path, names another Ormisto.dll to load (the
# installed one, msi_package.sh; the i686 package's, test-i686.sh);
# ORMISTO_ROAD_COM another port than COM1 (one the rig maps: 12).
set -euo pipefail

win_bin=$(cd "${1:?the bin folder of the Windows build}" && pwd)
delphi=0
slow=0
exiting=0
[[ ${2:-} == --delphi-host ]] && delphi=1
[[ ${2:-} == --slow-server ]] && slow=1
[[ ${2:-} == --exit-running ]] && exiting=1
here=$(cd "$(dirname "$0")" && pwd)
rig_sh="$here/wine-rig.sh"
# shellcheck source=station_server.sh
source "$here/station_server.sh"
rig=$(cd "${ORMISTO_WINE_RIG:?}" && pwd)
native=$(cd "${ORMISTO_NATIVE_BUILD:?}" && pwd)
prefix="$rig/prefix"
work="$rig/customer-road"
((delphi)) && work="$rig/delphi-host-road"
((slow)) && work="$rig/slow-server-stop"
((exiting)) && work="$rig/exit-running"
rm -rf "$work"
mkdir -p "$work"

stop_event="ormisto-customer-road-$$"
bound=240  # seconds; generous for a loaded machine

find_native() {
    local found
    found=$(find "$native" -name "$1" -type f -print -quit)
    [[ -n $found ]] || { echo "$1 is not built in $native" >&2; exit 1; }
    echo "$found"
}
# ORMISTO_ROAD_SHIM: the modem-line shim for another wine than wine64's, and
# ORMISTO_ROAD_PRELOAD the variable that preloads it (the 32-bit rig's loader
# hands ORMISTO_GUEST_PRELOAD to the emulated process only).
shim=${ORMISTO_ROAD_SHIM:-$(find_native libvserial-shim.so)}
preload=${ORMISTO_ROAD_PRELOAD:-LD_PRELOAD}
pair=$(find_native vserial-pair)
console_sim=$(find_native console-sim)

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.out "$work"/journal.jsonl; do
        [[ -f $f ]] && { echo "--- $(basename "$f"):"; cat "$f"; } >&2
    done
    local log="$prefix/drive_c/ZOLT/LogFiles/Ormisto.log"
    [[ -f $log ]] && { echo "--- Ormisto.log:"; iconv -f CP1251 -t UTF-8 "$log"; } >&2
    exit 1
}

pids=()
cleanup() {
    exec 7>&- 2>/dev/null || true
    unregister_station_server "$win_bin" "$stop_event"
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# Waits for a command to succeed, up to the bound.
wait_for() {
    local end=$((SECONDS + bound))
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

# Until the process has ended, within SECONDS; else fails with the message.
ends_within() {  # ends_within PID SECONDS MESSAGE
    local end=$((SECONDS + $2))
    while kill -0 "$1" 2>/dev/null; do
        ((SECONDS < end)) || fail "$3"
        sleep 0.2
    done
}

mkdir -p "$prefix/drive_c/ZOLT/LogFiles"

com=${ORMISTO_ROAD_COM:-1}

# The consoles: 1 serves the customer, 2 idles, 3 is configured and silent.
sed "s/_com=1\$/_com=$com/" <<'EOF' | iconv -f UTF-8 -t CP1251 >"$prefix/drive_c/windows/cnf.INI"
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
LU1_com=1
LU1_num=2
LU1_kol=2
LU1_QPI=1
LU1_p0_GSM=ДТ
LU1_p0_NUM=1
LU2_com=1
LU2_num=3
LU2_kol=3
LU2_QPI=1
LU2_p0_GSM=ДТ
LU2_p0_NUM=1
EOF

faults=''
((slow)) && faults=', "faults": {"delayMs": {"SetManualSelect": 33000}}'
cat >"$work/station.json" <<EOF
{
    "fuels": [{"code": "1", "name": "АИ-92"}, {"code": "2", "name": "АИ-95"},
              {"code": "3", "name": "ДТ"}],
    "dispensers": [{"nozzles": [{"fuel": "1"}, {"fuel": "2"}]}, {"nozzles": [{"fuel": "3"}]},
                   {"nozzles": [{"fuel": "3"}]}],
    "accounts": [{"key": "0000000012345678", "pin": "1234", "limits": {"АИ-95": 80}}]$faults
}
EOF
: >"$work/journal.jsonl"

cat >"$work/customer.script" <<'EOF'
timeout 120
wait 1 Здравствуйте!
wait 2 Здравствуйте!
ibutton 1 0000000012345678
wait 1 Введите ПИН-код
type 1 1234
wait 1 ВЫБЕРИТЕ ВИД ГСМ
key 1 right
wait 1 АИ-95
key 1 enter
wait 1 Ваш лимит: 80.00 л.
type 1 25
wait 1 НАБЕРИТЕ ДОЗУ 25
key 1 enter
wait 1 АИ-95: 25 л.
read 1 600
key 1 enter
EOF
if ((slow || exiting)); then
    # The line never gets past its first call: the consoles only hold the port.
    printf 'timeout 120\nwait 1 Здравствуйте!\n' >"$work/customer.script"
elif ((delphi)); then
    cat >>"$work/customer.script" <<'EOF'
wait 1 Ошибка запуска
expect 2 Здравствуйте!
EOF
else
    cat >>"$work/customer.script" <<'EOF'
wait 1 Произведите отпуск
wait 1 Счастливого пути!
expect 2 Здравствуйте!
EOF
fi

# The station server: COM starts station-sim.exe on the plug-in's first connection.
if ((exiting)); then
    unregister_station_server "$win_bin" "$stop_event"
else
    register_station_server "$win_bin" "$work" "$stop_event"
fi

# The consoles' end of the port.
export VSERIAL_EVENTS="$work/lines.log"
ORMISTO_ROOT="$rig" "$pair" "$com" "$console_sim" --script "$work/customer.script" \
    --console 1 --console 2 >"$work/console-sim.out" 2>&1 &
consoles=$!
pids+=("$consoles")
wait_for test -L "$rig/dosdevices/com$com" || fail "COM$com link did not appear"

# The station program; it ends when its standard input closes. The dispensing
# outlasts a few passes over the line (the silent console makes each slow), so
# that the customer sees it running before it ends.
mkfifo "$work/host-stdin"
log="$prefix/drive_c/ZOLT/LogFiles/Ormisto.log"
log_start=$(stat -c %s "$log" 2>/dev/null || echo 0)
plugin=()
[[ -n ${ORMISTO_ROAD_PLUGIN:-} ]] && plugin=(--plugin "$ORMISTO_ROAD_PLUGIN")
host_options=()
((delphi)) && host_options=(--raise-in-callback --report-apartment --free-without-stop)
((slow)) && host_options=(--live-after-free 40)
((exiting)) && host_options=(--exit-running)
env "$preload=$shim" "$rig_sh" run "$win_bin/host-sim.exe" "${plugin[@]}" \
    --journal "$(winpath "$work/journal.jsonl")" --dispense-ms 6000 --stdin "${host_options[@]}" \
    <"$work/host-stdin" >"$work/host-sim.out" 2>&1 &
host=$!
pids+=("$host")
exec 7>"$work/host-stdin"

if ((slow)); then
    wait_for grep -q SetManualSelect "$work/journal.jsonl" ||
        fail "the line's first call did not reach the station server"
    exec 7>&-
    # The rig hands on host-sim's output when it ends: the host says itself
    # how long the stop took.
    ends_within "$host" 90 "host-sim did not end"
    took_ms=$(sed -n 's/^host-sim: StopAutoTerm took \([0-9]*\) ms.*/\1/p' "$work/host-sim.out")
    [[ -n $took_ms ]] || fail "StopAutoTerm did not return"
    took=$((took_ms / 1000))
    # One line may take a second; the rest is wine's and a loaded machine's.
    ((took <= 15)) || fail "StopAutoTerm took $took s with the station's call out"
    wait "$host" || fail "host-sim ended badly after the late answer"
    grep -q "ended after the plug-in was freed" "$work/host-sim.out" ||
        fail "host-sim did not live on after freeing the plug-in"
    echo "StopAutoTerm returned within $took s with the station's first call out, the late answer came after the free; slow server's stop passed"
    exit 0
fi
if ((exiting)); then
    this_run() { tail -c +$((log_start + 1)) "$log" 2>/dev/null | iconv -f CP1251 -t UTF-8; }
    logged() { this_run | grep -q "ошибка потока2: "; }
    wait_for logged || fail "the line did not log the server's absence"
    this_run | grep -q "ошибка создания DCOM: " || fail "the start did not log the server's absence"
    before=$(stat -c %s "$log")
    exec 7>&-
    ends_within "$host" 60 "host-sim did not end with the plug-in running"
    grep -q "ending with the plug-in running" "$work/host-sim.out" || fail "host-sim did not exit running"
    # The line may still have written a record of its own before the exit;
    # the summaries of an ending plug-in never come.
    this_run >"$work/log.out"
    if tail -c +$((before + 1)) "$log" | iconv -f CP1251 -t UTF-8 | grep -q "повторилось"; then
        fail "the plug-in wrote at the process's exit"
    fi
    echo "exit with the plug-in running passed"
    exit 0
fi

# The script's exit code is the customer's verdict.
ends_within "$consoles" "$bound" "the customer's script did not finish"
wait "$consoles" || fail "the customer's script failed"

# host-sim stops the plug-in (or, as a Delphi host may, frees it without
# stopping it while the silent console holds the line) and ends.
exec 7>&-
closed_at=$SECONDS
host_bound=$bound
((delphi)) && host_bound=30  # a few seconds, and wine's own ending
ends_within "$host" "$host_bound" "host-sim did not end"
wait "$host" || fail "host-sim ended badly"
echo "host-sim ended $((SECONDS - closed_at)) s after its input closed"

# The consoles kept quiet until the plug-in's port had dropped RTS.
grep -q "answers went when the host's RTS dropped" "$work/console-sim.out" ||
    fail "the consoles did not answer on the host's RTS"
grep -q "start asked for dispenser 1: yes" "$work/host-sim.out" || fail "callback 1 was not asked"
if ((delphi)); then
    log="$prefix/drive_c/ZOLT/LogFiles/Ormisto.log"
    grep -q "callback apartment: STA" "$work/host-sim.out" ||
        fail "callback 1 did not run in a single-threaded apartment"
    iconv -f CP1251 -t UTF-8 "$log" |
        grep -q "ошибка старта отлива колонка 1 Вид опл 4 : ошибка вызова программы АЗС: исключение 0x0EEDFADE" ||
        fail "the raise in callback 1 was not logged as a refused start"
    grep -q '"method":"UnLockTrk"' "$work/journal.jsonl" || fail "the dispenser was not unlocked"
    if grep -q '"method":"CommandTrkEx2"' "$work/journal.jsonl"; then fail "an order went out"; fi
    grep -q "freed without StopAutoTerm" "$work/host-sim.out" || fail "host-sim stopped the plug-in"
    echo "Delphi host's road passed"
    exit 0
fi
grep -q "dispensing ended on dispenser 1 nozzle 2" "$work/host-sim.out" ||
    fail "EndTransEx was not called"
grep -q "plug-in stopped" "$work/host-sim.out" || fail "the plug-in did not stop"
orders=$(grep -c '"method":"CommandTrkEx2"' "$work/journal.jsonl" || true)
[[ $orders == 1 ]] || fail "expected one order in the journal, found $orders"
grep '"method":"CommandTrkEx2"' "$work/journal.jsonl" |
    grep -q '"args":\[10,0,2,9,4,0,25.0,0,' || fail "the start order is not the customer's"
echo "customer road passed"
