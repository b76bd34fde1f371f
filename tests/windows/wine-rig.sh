#!/usr/bin/env bash
# The wine rig the Windows tests run in: a fresh 64-bit prefix under the build
# folder, a Russian locale (code page 1251 for the ANSI functions), COM1 mapped
# onto a pseudo-terminal link, and one persistent wineserver for the whole run.
#
#   wine-rig.sh setup                 fresh prefix; starts the persistent wineserver
#   wine-rig.sh close                 ends that wineserver
#   wine-rig.sh run PROGRAM [ARGS]    runs a Windows program in the prefix
#   wine-rig.sh serial PROGRAM [ARGS] the same with COM1 on a pty pair whose far
#                                     end echoes what it gets (or runs the command
#                                     in ORMISTO_COM1_FAR_END, a console-sim say),
#                                     and the modem-line shim preloaded into wine64
#   wine-rig.sh display COMMAND...    a command with a virtual X display
#   wine-rig.sh headless COMMAND...   a command whose wine programs have windows
#                                     but no display at all (below)
#   wine-rig.sh fonts                 faces with the Windows fonts' metrics for the
#                                     dialog's pixel places (below)
#
# ORMISTO_WINE_RIG names the rig's folder; ORMISTO_NATIVE_BUILD the native build
# that holds the shim and vserial-pair (for serial). scripts/test-i686.sh runs
# the road scripts in a 32-bit rig of its own: ORMISTO_WINE names its wine
# command (default wine64) and ORMISTO_WINE_ARCH its prefix's kind (win64).
set -euo pipefail

rig=${ORMISTO_WINE_RIG:?ORMISTO_WINE_RIG names the rig folder}
mkdir -p "$rig"
rig=$(cd "$rig" && pwd)
export WINEPREFIX="$rig/prefix" WINEARCH=${ORMISTO_WINE_ARCH:-win64} WINEDEBUG=${WINEDEBUG:--all}
wine_command=${ORMISTO_WINE:-wine64}
# No installers for .NET or the HTML engine: nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# Debian keeps the loader and the server out of PATH unless the "wine" wrapper
# package is installed.
export PATH="/usr/lib/wine:$PATH"
export LOCPATH="$rig/locale"
# What COM1 opens: HKLM\Software\Wine\Ports\COM1 points at this link, which
# vserial-pair points at the pty (wine itself resets dosdevices/com1 at start).
com1_link="$rig/dosdevices/com1"

make_locale() {
    [[ -d "$LOCPATH/ru_RU.UTF-8" ]] && return 0
    mkdir -p "$LOCPATH"
    localedef -i ru_RU -f UTF-8 "$LOCPATH/ru_RU.UTF-8" >"$rig/localedef.log" 2>&1 || {
        # localedef warns about some locales yet writes them; the folder decides.
        [[ -d "$LOCPATH/ru_RU.UTF-8" ]] || { cat "$rig/localedef.log" >&2; exit 1; }
    }
}

setup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$com1_link")"
    # Every program under test starts only after the set-up commands' wineserver
    # has ended: one started while their services wind down gets no RpcSs.
    wine64 wineboot -i >"$rig/wineboot.log" 2>&1
    wineserver -w
    wine64 reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$com1_link" /f \
        >"$rig/reg.log" 2>&1
    # A USB adapter's port above 10, for the tests of such ports.
    wine64 reg add 'HKLM\Software\Wine\Ports' /v COM12 /t REG_SZ /d "$rig/dosdevices/com12" /f \
        >>"$rig/reg.log" 2>&1
    wineserver -w
    # One server for all tests; it must not carry the modem-line shim.
    env -u LD_PRELOAD wineserver -p >"$rig/wineserver.log" 2>&1
    echo "wine prefix ready: $WINEPREFIX"
}

close() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}

# Programs that wine starts on the side (the desktop, device services) inherit
# the standard handles and outlive the program: its output goes through a file,
# so that whoever reads ours sees the end when the program ends. Standard input
# stays the caller's: a program may be driven through it (host-sim --stdin).
# Under load wine now and then fails to bring a new process up: start.exe
# says its ShellExecuteEx failed with an internal error, or the program ends
# with status 1 before a word of its own. Such a start is tried again, at most
# twice, and said on standard error; a program that ran is judged on its run.
run_logged() {
    local out status try
    out=$(mktemp "$rig/output.XXXXXX")
    for try in 1 2 3; do
        status=0
        "$@" >"$out" 2>&1 || status=$?
        never_started "$status" "$out" && ((try < 3)) || break
        echo "(wine did not start $*, try $try: $(tr -d '\r' <"$out" | tr '\n' ' '))" >&2
    done
    cat "$out"
    rm -f "$out"
    return "$status"
}

run() {
    run_logged "$wine_command" "$@"
}

never_started() {  # never_started STATUS OUTPUT-FILE
    local status=$1 out=$2
    ((status != 0)) || return 1
    grep -q 'ShellExecuteEx' "$out" && return 0
    ((status == 1)) && [[ ! -s $out ]]
}

serial() {
    local native=${ORMISTO_NATIVE_BUILD:?ORMISTO_NATIVE_BUILD names the native build}
    # Another wine than wine64 brings its own shim and the variable that
    # preloads it (the 32-bit rig's loader hands ORMISTO_GUEST_PRELOAD to the
    # emulated process only), as for the road scripts.
    local shim=${ORMISTO_ROAD_SHIM:-$native/tools/vserial/libvserial-shim.so}
    local preload=${ORMISTO_ROAD_PRELOAD:-LD_PRELOAD}
    [[ -f $shim ]] || shim=$(find "$native" -name 'libvserial-shim.so' -print -quit)
    [[ -n $shim && -f $shim ]] || { echo "vserial shim not built in $native" >&2; exit 1; }
    local pair
    pair=$(find "$native" -name vserial-pair -type f -perm -u+x -print -quit)
    [[ -n $pair ]] || { echo "vserial-pair not built in $native" >&2; exit 1; }
    export VSERIAL_EVENTS="$rig/vserial-events.$$"
    rm -f "$VSERIAL_EVENTS"
    # The far end, on the pty's master side: by default it echoes every byte back.
    local far_end
    read -r -a far_end <<<"${ORMISTO_COM1_FAR_END:-cat}"
    ORMISTO_ROOT="$rig" "$pair" 1 "${far_end[@]}" >"$rig/vserial-pair.log" 2>&1 &
    local pair_pid=$!
    trap 'kill $pair_pid 2>/dev/null || true; wait $pair_pid 2>/dev/null || true; rm -f "$VSERIAL_EVENTS"' EXIT
    for _ in $(seq 1 200); do
        [[ -L $com1_link ]] && break
        sleep 0.05
    done
    [[ -L $com1_link ]] || { echo "COM1 link did not appear" >&2; exit 1; }
    local status=0
    run_logged env "$preload=$shim" "$wine_command" "$@" || status=$?
    exit $status
}

display() {
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
}

# Windows without pixels: wine's null graphics driver for the programs the
# command starts, set back when it ends. For suites that need windows (message
# boxes found and closed, COM apartments' windows) and never look at them.
# Under the X11 driver a process whose threads make and destroy windows at once
# now and then hangs for good inside libX11: an X error that comes while one
# thread loads a cursor (a box under the pointer) waits for the display that
# another thread holds in XSync, and neither returns. No Windows has that.
# On a desktop of its own (wine-desktop.sh), whose process ends with the run:
# a later program under a display must not find the default desktop kept by a
# desktop process without one.
headless() {
    run reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$(dirname "$0")/wine-desktop.sh" "$@" || status=$?
    run reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
    return $status
}

# The form's pixel places were made for the Windows fonts. Wine's own Tahoma
# and Small Fonts are wider and Times New Roman is missing: faces Debian ships
# with close metrics stand in for them, as the GTK view's style does.
fonts() {
    local font
    for font in "Tahoma=DejaVu Sans Condensed" "Small Fonts=DejaVu Sans Condensed" \
        "Times New Roman=Nimbus Roman"; do
        run reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${font%%=*}" \
            /d "${font#*=}" /f
    done
}

make_locale
# For the programs started from here; the shell itself keeps its own locale.
{ export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8; } 2>/dev/null

command=${1:?setup, close, run, serial, display, headless or fonts}
shift
case $command in
    setup) setup ;;
    close) close ;;
    run) run "$@" ;;
    serial) serial "$@" ;;
    display) display "$@" ;;
    headless) headless "$@" ;;
    fonts) fonts ;;
    *) echo "unknown command $command" >&2; exit 2 ;;
esac
