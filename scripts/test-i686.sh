#!/usr/bin/env bash
# The deliverable itself in a 32-bit process: the i686 Ormisto.dll loaded by a
# 32-bit host-sim.exe under Debian's 32-bit wine 8.0, which runs here under
# qemu-i386 (this kernel runs no 32-bit code). Slow, so not part of the CI
# test command; run it before a release.
#
#   scripts/test-i686.sh            uses build-win32/ (scripts/build-windows.sh)
#
# What it sets up, under build-win32/i386-wine/ (kept and reused):
# - tree/: a private i386 Debian tree with wine32, made with mmdebstrap
#   --variant=extract (no i386 architecture added to this machine, no
#   machine-wide binfmt registration);
# - bin/wine: the 32-bit loader's stand-in, which runs the tree's loader under
#   qemu-i386; wine starts its own child processes through it (WINELOADER);
# - prefix/: a 32-bit wine prefix, served by this machine's native wineserver
#   (same wine version), with COM1 mapped onto a pseudo-terminal link.
# What it runs, with host-sim.exe (i686) and the i686 Ormisto.dll:
# 1. one console on COM1 and no station server: the plug-in starts, its
#    exchange thread logs the station server's absence and polls on, display
#    frames reach the far end of the pty (which echoes them, as the RS-485 line
#    does, and records them), host-sim stops the plug-in and frees it; the log
#    is checked;
# 2. the customer's road: station-sim.exe (i686) registered as the station
#    server's local COM server, console-sim on the far end of COM1 (RTS reaches
#    it through the modem-line shim, built 32-bit and preloaded into the
#    emulated processes only): key, PIN, nozzle, dose, confirmation, the start
#    order in the station's journal, the end of dispensing, stop and free.
set -euo pipefail
# --help (or -h): this text, and nothing started.
case ${1:-} in -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;; esac
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS

win32=$root/build-win32
dll=$win32/bin/Ormisto.dll
host_sim=$win32/bin/host-sim.exe
work=$win32/i386-wine
tree=$work/tree
prefix=$work/prefix
native=$root/build
mkdir -p "$work"

say() { echo "[test-i686 $((SECONDS - started)) s] $*"; }
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/run/*.out; do [[ -f $f ]] && { echo "--- $f:"; tail -40 "$f"; } >&2; done
    local log="$prefix/drive_c/ZOLT/LogFiles/Ormisto.log"
    [[ -f $log ]] && { echo "--- Ormisto.log:"; iconv -f CP1251 -t UTF-8 "$log"; } >&2
    exit 1
}

need_packages() {
    local missing=()
    for p in qemu-user mmdebstrap g++-multilib; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    local sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" flock /tmp/ormisto-apt.lock apt-get -o DPkg::Lock::Timeout=900 update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" flock /tmp/ormisto-apt.lock \
        apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
}

make_tree() {
    if [[ -x $tree/usr/lib/wine/wine ]]; then
        [[ -f $tree/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll ]] || mark_zlib_builtin "$tree"
        return 0
    fi
    say "making the i386 tree (wine32) with mmdebstrap"
    rm -rf "$tree.partial"
    mmdebstrap --variant=extract --architectures=i386 --include=wine32,libwine \
        --skip=cleanup/apt bookworm "$tree.partial" http://deb.debian.org/debian \
        >"$work/mmdebstrap.log" 2>&1 || { cat "$work/mmdebstrap.log" >&2; exit 1; }
    mark_zlib_builtin "$tree.partial"
    # The tree's own device nodes would shadow this machine's under qemu's -L
    # (its /dev/ptmx belongs to no mounted devpts).
    rm -rf "$tree.partial/dev"
    mv "$tree.partial" "$tree"
}

# What libwine's maintainer script does (extracted packages run none): zlib1.dll
# of libz-mingw-w64 becomes one of wine's builtin libraries, which user32 needs.
mark_zlib_builtin() {
    local in=$1/usr/i686-w64-mingw32/lib/zlib1.dll
    local out=$1/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll
    [[ -f $in ]] || { echo "the tree lacks $in" >&2; exit 1; }
    {
        head -c 64 "$in"
        printf '%b' 'Wine builtin DLL' '\0\0\0\0\0\0\0\0' '\0\0\0\0\0\0\0\0'
        tail -c +97 "$in"
    } >"$out"
}

# The stand-in for the 32-bit loader: whatever wine starts (wineboot,
# services, the program) runs through qemu-i386 with the tree as its root for
# absolute library paths.
make_loader() {
    mkdir -p "$work/bin"
    cat >"$work/bin/wine" <<EOF
#!/bin/sh
# ORMISTO_GUEST_PRELOAD: a 32-bit library preloaded into the emulated process
# only (in LD_PRELOAD it would go to qemu itself).
if [ -n "\$ORMISTO_GUEST_PRELOAD" ]; then
    exec qemu-i386 -L "$tree" -E LD_PRELOAD="\$ORMISTO_GUEST_PRELOAD" "$tree/usr/lib/wine/wine" "\$@"
fi
exec qemu-i386 -L "$tree" "$tree/usr/lib/wine/wine" "\$@"
EOF
    chmod +x "$work/bin/wine"
}

# The modem-line shim (RTS and the other lines of a pty, which has none) for
# the emulated 32-bit wine: the native build's is 64-bit.
make_shim() {
    g++ -m32 -shared -fPIC -O2 -fno-exceptions -fno-rtti "$root/tools/vserial/shim.cpp" \
        -o "$work/libvserial-shim32.so" -ldl || fail "the 32-bit modem-line shim did not build"
}

export WINEPREFIX=$prefix WINEARCH=win32
export WINELOADER=$work/bin/wine
export WINESERVER=/usr/lib/wine/wineserver
# Wine's helper processes log spurious faults under qemu: no debug channels, no
# crash debugger, and no installers for .NET or the HTML engine.
export WINEDEBUG=${ORMISTO_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe="
export LOCPATH=$work/locale
com1_link=$work/dosdevices/com1

make_locale() {
    [[ -d $LOCPATH/ru_RU.UTF-8 ]] && return 0
    mkdir -p "$LOCPATH"
    localedef -i ru_RU -f UTF-8 "$LOCPATH/ru_RU.UTF-8" >/dev/null 2>&1 || true
    [[ -d $LOCPATH/ru_RU.UTF-8 ]] || fail "no ru_RU.UTF-8 locale"
}

wine32() { "$WINELOADER" "$@"; }

make_prefix() {
    [[ -f $prefix/.ormisto-ready ]] && return 0
    say "making the 32-bit prefix"
    "$WINESERVER" -k >/dev/null 2>&1 || true
    rm -rf "$prefix"
    wine32 wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot"
    "$WINESERVER" -w
    wine32 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto \
        /t REG_SZ /d 0 /f >>"$work/wineboot.log" 2>&1 || true
    "$WINESERVER" -w
    touch "$prefix/.ormisto-ready"
}

find_native() {
    local found
    found=$(find "$native" -name "$1" -type f -print -quit 2>/dev/null)
    [[ -n $found ]] || fail "$1 is not built in $native (scripts/build-windows.sh)"
    echo "$found"
}

need_packages
[[ -f $dll && -f $host_sim ]] ||
    fail "build-win32 lacks Ormisto.dll or host-sim.exe (scripts/build-windows.sh)"
make_tree
make_loader
make_shim
make_locale
# For wine (code page 1251 for the ANSI functions); the shell keeps its own.
{ export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8; } 2>/dev/null
make_prefix
pair=$(find_native vserial-pair)
# COM1 opens this link, which vserial-pair points at the pty (wine resets the
# prefix's own dosdevices/com1 at start).
wine32 reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$com1_link" /f \
    >"$work/reg.log" 2>&1 || fail "reg add of COM1"
"$WINESERVER" -w

run=$work/run
rm -rf "$run"
mkdir -p "$run" "$prefix/drive_c/ZOLT/LogFiles"
rm -f "$prefix/drive_c/ZOLT/LogFiles/Ormisto.log"
cp "$dll" "$run/"
cp "$host_sim" "$run/"
cp "$win32/bin/zoZivad.dll" "$run/" 2>/dev/null || fail "build-win32 lacks zoZivad.dll"
iconv -f UTF-8 -t CP1251 >"$prefix/drive_c/windows/cnf.INI" <<'EOF'
[LUMRA]
ChanellSpeed=9600
VidOpl=4
LU0_com=1
LU0_num=1
LU0_kol=1
LU0_QPI=1
LU0_p0_GSM=АИ-92
LU0_p0_NUM=1
EOF
: >"$run/journal.jsonl"

pids=()
cleanup() {
    exec 7>&- 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    "$WINESERVER" -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The far end of COM1: echoes the line (the RS-485 echo) and records it.
ORMISTO_ROOT="$work" "$pair" 1 sh -c "tee '$run/far-end.bin'" >"$run/vserial-pair.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do
    [[ -L $com1_link ]] && break
    sleep 0.05
done
[[ -L $com1_link ]] || fail "COM1 link did not appear"

say "starting host-sim.exe (i686) with Ormisto.dll (i686)"
mkfifo "$run/host-stdin"
export VSERIAL_EVENTS=$run/lines.log
ORMISTO_GUEST_PRELOAD=$work/libvserial-shim32.so wine32 "$run/host-sim.exe" --journal "Z:${run//\//\\}\\journal.jsonl" --stdin \
    <"$run/host-stdin" >"$run/host-sim.out" 2>&1 &
host=$!
pids+=("$host")
exec 7>"$run/host-stdin"

bound=1200  # seconds: generous, emulated wine on a loaded machine
wait_for() {
    local end=$((SECONDS + bound))
    until "$@"; do
        ((SECONDS < end)) || return 1
        kill -0 "$host" 2>/dev/null || return 1
        sleep 1
    done
}
frames_seen() { [[ $(stat -c %s "$run/far-end.bin" 2>/dev/null || echo 0) -ge 64 ]]; }
wait_for grep -q "plug-in started" "$run/host-sim.out" || fail "host-sim did not start the plug-in"
say "the plug-in started"
wait_for frames_seen || fail "no display frames reached the far end of COM1"
say "display frames seen on the far end: $(stat -c %s "$run/far-end.bin") bytes"

exec 7>&-
end=$((SECONDS + bound))
while kill -0 "$host" 2>/dev/null; do
    ((SECONDS < end)) || fail "host-sim did not end"
    sleep 1
done
wait "$host" || fail "host-sim ended badly"
grep -q "plug-in stopped" "$run/host-sim.out" || fail "the plug-in did not stop"

log=$(iconv -f CP1251 -t UTF-8 "$prefix/drive_c/ZOLT/LogFiles/Ormisto.log") || fail "no log"
grep -q "ошибка создания DCOM" <<<"$log" || fail "the missing station server is not in the log"
grep -q "ошибка потока2: " <<<"$log" || fail "the exchange thread did not log its start-up failure"
say "the line without a station server passed"
kill "${pids[0]}" 2>/dev/null || true
wait "${pids[0]}" 2>/dev/null || true

# ---- The customer's road: station-sim.exe (i686) as the station server's
# local COM server, console-sim on the far end of COM1.
station_sim=$win32/bin/station-sim.exe
[[ -f $station_sim ]] || fail "build-win32 lacks station-sim.exe (scripts/build-windows.sh)"
console_sim=$(find_native console-sim)
road=$work/road
rm -rf "$road"
mkdir -p "$road"
cp "$dll" "$host_sim" "$win32/bin/zoZivad.dll" "$station_sim" "$road/"
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
stop_event="ormisto-test-i686-$$"
clsid='{D7D34493-E6FD-11D4-97BA-00C0DFF6EEA1}'
server="\"$(winpath "$road/station-sim.exe")\" --dir \"$(winpath "$road")\" --stop-event $stop_event"
wine32 reg add "HKCR\\CLSID\\$clsid\\LocalServer32" /ve /d "$server" /f >"$road/reg.out" 2>&1 ||
    fail "reg add of the class id"
wine32 reg add 'HKCR\VAVUzuvud.ServerAZSDCOM\CLSID' /ve /d "$clsid" /f >>"$road/reg.out" 2>&1 ||
    fail "reg add of the ProgID"
iconv -f UTF-8 -t CP1251 >"$prefix/drive_c/windows/cnf.INI" <<'EOF'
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
EOF
cat >"$road/station.json" <<'EOF'
{
    "fuels": [{"code": "1", "name": "АИ-92"}, {"code": "2", "name": "АИ-95"}],
    "dispensers": [{"nozzles": [{"fuel": "1"}, {"fuel": "2"}]}],
    "accounts": [{"key": "0000000012345678", "pin": "1234", "limits": {"АИ-95": 80}}]
}
EOF
: >"$road/journal.jsonl"
cat >"$road/customer.script" <<'EOF'
timeout 900
wait 1 Здравствуйте!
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
key 1 enter
wait 1 Произведите отпуск
wait 1 Счастливого пути!
EOF
export VSERIAL_EVENTS=$road/lines.log
say "the customer's road: station-sim.exe (i686) as the station server, console-sim on COM1"
ORMISTO_ROOT="$work" "$pair" 1 "$console_sim" --script "$road/customer.script" --console 1 \
    >"$road/console-sim.out" 2>&1 &
consoles=$!
pids+=("$consoles")
mkfifo "$road/host-stdin"
ORMISTO_GUEST_PRELOAD=$work/libvserial-shim32.so wine32 "$road/host-sim.exe" \
    --journal "$(winpath "$road/journal.jsonl")" --dispense-ms 3000 --stdin \
    <"$road/host-stdin" >"$road/host-sim.out" 2>&1 &
host=$!
pids+=("$host")
exec 7>"$road/host-stdin"
end=$((SECONDS + bound))
while kill -0 "$consoles" 2>/dev/null; do
    ((SECONDS < end)) || fail "the customer's script did not finish"
    sleep 1
done
wait "$consoles" || { tail -20 "$road/console-sim.out" >&2; fail "the customer's script failed"; }
exec 7>&-
end=$((SECONDS + bound))
while kill -0 "$host" 2>/dev/null; do
    ((SECONDS < end)) || fail "host-sim did not end after the road"
    sleep 1
done
wine32 "$road/station-sim.exe" --stop "$stop_event" >/dev/null 2>&1 || true
grep '"method":"CommandTrkEx2"' "$road/journal.jsonl" | grep -q '"args":\[10,0,2,9,4,0,25.0,0,' ||
    fail "the start order is not the customer's"
say "the customer's road passed"
say "passed in $((SECONDS - started)) s"
