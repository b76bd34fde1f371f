#!/usr/bin/env bash
# The deliverable itself in a 32-bit process: the i686 Ormisto.dll loaded by a
# 32-bit host-sim.exe under Debian's 32-bit wine 8.0 from a private i386 tree,
# natively where the kernel runs 32-bit code, else under qemu-i386. Part of
# the Windows leg of scripts/test.sh.
#
#   scripts/test-i686.sh            uses build-win32/ (scripts/build-windows.sh)
#   ORMISTO_I686_LOADER=qemu scripts/test-i686.sh
#                                   under qemu-i386 even where the kernel runs
#                                   32-bit code (a prefix made natively is kept)
#
# What it sets up, under build-win32/i386-wine/ (kept and reused):
# - tree/: a private i386 Debian tree with wine32 and the X libraries, made
#   with mmdebstrap --variant=extract (no i386 architecture added to this
#   machine, no machine-wide binfmt registration), with its own loader cache;
# - bin/wine: the 32-bit loader's stand-in, which runs the tree's loader under
#   qemu-i386; wine starts its own child processes through it (WINELOADER).
#   On a kernel that runs 32-bit code it runs the tree's wine natively
#   instead (qemu's child processes would leave qemu there anyway);
# - prefix/: a 32-bit wine prefix, served by this machine's native wineserver
#   (same wine version), with COM1 mapped onto a pseudo-terminal link.
# What it runs: the Windows road scripts of tests/windows in this 32-bit rig
# (wine-rig.sh with ORMISTO_WINE and ORMISTO_WINE_ARCH), with the i686
# host-sim.exe, station-sim.exe and zoZivad.dll:
# 1. the customer's road, on the stripped Ormisto.dll of the i686 installer
#    package: key, PIN, nozzle, dose, confirmation, the start order in the
#    station's journal, the end of dispensing, stop and free;
# 2. the Delphi host: callback 1 raises a structured exception (a refused
#    start, the dispenser unlocked), the library freed without StopAutoTerm;
# 3. the slow station server: stopped and freed while a station call is out,
#    the late answer coming into the process after the free;
# 4. no station server, and the host ending with ExitProcess while the
#    plug-in runs: the absence logged, nothing written at the exit;
# 5. the configuration dialog on host-sim's Delphi-like main window, played by
#    cnf_dialog_probe.exe (i686) on a virtual display (tests/windows/cnf_dialog.sh);
# 6. the pumping wait of our COM apartments (test_i686_platform.exe): messages
#    for a waiting apartment thread are served, a host thread's are not;
# 7. the serial port of the 32-bit build (test_i686_serial.exe) on COM1 of the
#    rig, a pty pair whose far end echoes, with the 32-bit modem-line shim:
#    bytes, RTS edges, line settings, and the double of the standard serial
#    driver (the mask it refuses, the flags that hold bytes cleared).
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
    for f in "$work"/*.out; do [[ -f $f ]] && { echo "--- $f:"; tail -40 "$f"; } >&2; done
    local log="$prefix/drive_c/ZOLT/LogFiles/Ormisto.log"
    [[ -f $log ]] && { echo "--- Ormisto.log:"; iconv -f CP1251 -t UTF-8 "$log"; } >&2
    exit 1
}

need_packages() {
    local missing=()
    for p in qemu-user mmdebstrap g++-multilib libc6-i386; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    local sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" flock /tmp/ormisto-apt.lock apt-get -o DPkg::Lock::Timeout=900 update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" flock /tmp/ormisto-apt.lock \
        apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
}

# The X libraries that wine's display driver opens by name (an extract pulls in
# only what the packages depend on).
tree_packages=wine32,libwine,libx11-6,libxext6,libxrender1,libxrandr2,libxi6,libxcursor1
tree_packages+=,libxinerama1,libxcomposite1,libxfixes3,libfreetype6,libfontconfig1
tree_packages+=,fontconfig-config,fonts-dejavu-core
# The stand-ins for the Windows fonts (wine-rig.sh fonts), for a tree that
# qemu roots the font folders in.
tree_packages+=,fonts-dejavu-extra,fonts-urw-base35

make_tree() {
    if [[ -x $tree/usr/lib/wine/wine && -f $tree/.ormisto-packages &&
        $(cat "$tree/.ormisto-packages") == "$tree_packages" ]]; then
        [[ -f $tree/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll ]] || mark_zlib_builtin "$tree"
        [[ -f $tree/etc/ld.so.cache && -f $tree/etc/ld.so.ormisto.conf &&
            $(head -1 "$tree/etc/ld.so.ormisto.conf") == "$tree/lib/i386-linux-gnu" ]] ||
            make_loader_cache "$tree"
        return 0
    fi
    say "making the i386 tree (wine32, X libraries) with mmdebstrap"
    rm -rf "$tree.partial" "$tree"
    mmdebstrap --variant=extract --architectures=i386 --include="$tree_packages" \
        --skip=cleanup/apt bookworm "$tree.partial" http://deb.debian.org/debian \
        >"$work/mmdebstrap.log" 2>&1 || { cat "$work/mmdebstrap.log" >&2; exit 1; }
    mark_zlib_builtin "$tree.partial"
    echo "$tree_packages" >"$tree.partial/.ormisto-packages"
    # The tree's own device nodes would shadow this machine's under qemu's -L
    # (its /dev/ptmx belongs to no mounted devpts).
    rm -rf "$tree.partial/dev"
    mv "$tree.partial" "$tree"
    make_loader_cache "$tree"
}

# What libc's trigger does in a real installation: the loader's cache of the
# tree's library folders, without which the emulated loader finds only what
# /lib and /usr/lib hold (wine's display driver opens libX11 by name). The
# cache names the libraries by this machine's paths into the tree, which qemu
# finds as they are (no chroot needed, so no root).
make_loader_cache() {
    local root=$1
    printf '%s\n' "$root/lib/i386-linux-gnu" "$root/usr/lib/i386-linux-gnu" >"$root/etc/ld.so.ormisto.conf"
    ldconfig -X -f "$root/etc/ld.so.ormisto.conf" -C "$root/etc/ld.so.cache" ||
        { echo "ldconfig of the i386 tree failed" >&2; exit 1; }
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

# Whether this kernel runs 32-bit code: the tree's own loader, run as a program.
# ORMISTO_I686_LOADER=qemu takes the emulated road on such a kernel too, to
# try the rig as a machine without 32-bit support has it.
runs_32bit() {
    [[ ${ORMISTO_I686_LOADER:-} == qemu ]] && return 1
    "$tree/lib/ld-linux.so.2" --version >/dev/null 2>&1
}

# The stand-in for the 32-bit loader (WINELOADER): wine starts its own
# processes (wineboot, services, the programs) through it, and its first pass
# executes the loader again.
# - A kernel that runs 32-bit code runs wine natively, the tree's libraries
#   first on the library path (the loader is this machine's, of libc6-i386:
#   the wine binary names /lib/ld-linux.so.2). Under qemu its re-execution
#   would leave qemu anyway.
# - One that does not runs it under qemu-i386 with the tree as the root of
#   absolute library paths; wine's re-execution of itself comes back through
#   the stand-in there.
# ORMISTO_GUEST_PRELOAD: a 32-bit library preloaded into the 32-bit processes
# only (in LD_PRELOAD it would reach the shells and qemu on the way).
make_loader() {
    mkdir -p "$work/bin"
    if runs_32bit; then
        loader_kind=native
        cat >"$work/bin/wine" <<EOF
#!/bin/sh
[ -n "\$ORMISTO_GUEST_PRELOAD" ] && export LD_PRELOAD="\$ORMISTO_GUEST_PRELOAD"
LD_LIBRARY_PATH="$tree/lib/i386-linux-gnu:$tree/usr/lib/i386-linux-gnu" exec "$tree/usr/lib/wine/wine" "\$@"
EOF
    else
        loader_kind=qemu
        cat >"$work/bin/wine" <<EOF
#!/bin/sh
# A guest that leaves qemu (a kernel that runs 32-bit code, forced to this
# road) still finds the tree's libraries.
guest_libs="$tree/lib/i386-linux-gnu:$tree/usr/lib/i386-linux-gnu"
if [ -n "\$ORMISTO_GUEST_PRELOAD" ]; then
    exec qemu-i386 -L "$tree" -E LD_LIBRARY_PATH="\$guest_libs" -E LD_PRELOAD="\$ORMISTO_GUEST_PRELOAD" \
        "$tree/usr/lib/wine/wine" "\$@"
fi
exec qemu-i386 -L "$tree" -E LD_LIBRARY_PATH="\$guest_libs" "$tree/usr/lib/wine/wine" "\$@"
EOF
    fi
    chmod +x "$work/bin/wine"
    say "32-bit wine runs $loader_kind"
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

make_locale() {
    [[ -d $LOCPATH/ru_RU.UTF-8 ]] && return 0
    mkdir -p "$LOCPATH"
    localedef -i ru_RU -f UTF-8 "$LOCPATH/ru_RU.UTF-8" >/dev/null 2>&1 || true
    [[ -d $LOCPATH/ru_RU.UTF-8 ]] || fail "no ru_RU.UTF-8 locale"
}

wine32() { "$WINELOADER" "$@"; }

# The 32-bit fontconfig's caches of its own, in the rig: the machine's
# /var/cache/fontconfig may hold 32-bit caches written under qemu, where the
# font folders were the tree's, and a native 32-bit wine trusting them sees
# only the tree's few faces (no stand-in for Times New Roman, so a wider face).
make_font_config() {
    mkdir -p "$work/fontconfig/cache"
    cat >"$work/fontconfig/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <cachedir>$work/fontconfig/cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
EOF
    export FONTCONFIG_FILE=$work/fontconfig/fonts.conf
}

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


need_packages
[[ -f $dll && -f $host_sim ]] ||
    fail "build-win32 lacks Ormisto.dll or host-sim.exe (scripts/build-windows.sh)"
make_tree
make_loader
make_shim
make_locale
make_font_config
# For wine (code page 1251 for the ANSI functions); the shell keeps its own.
{ export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8; } 2>/dev/null
make_prefix
# The road scripts run in this rig: its wine, its prefix kind, its shim.
export ORMISTO_WINE_RIG=$work ORMISTO_WINE=$WINELOADER ORMISTO_WINE_ARCH=win32
export ORMISTO_NATIVE_BUILD=$native ORMISTO_ROAD_SHIM=$work/libvserial-shim32.so
export ORMISTO_ROAD_PRELOAD=ORMISTO_GUEST_PRELOAD
# COM1 opens this link, which vserial-pair points at the pty (wine resets the
# prefix's own dosdevices/com1 at start).
wine32 reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$work/dosdevices/com1" /f \
    >"$work/reg.log" 2>&1 || fail "reg add of COM1"
# One wineserver for all the runs, as the wine64 rig keeps one.
trap '"$WINESERVER" -k >/dev/null 2>&1 || true' EXIT
"$WINESERVER" -w
"$WINESERVER" -p >"$work/wineserver.log" 2>&1
mkdir -p "$prefix/drive_c/ZOLT/LogFiles"

# The installer's module: stripped, its symbols in Ormisto.dll.debug.
package=$work/package
rm -rf "$package"
bash "$root/scripts/package-windows.sh" --build "$win32" --out "$package" >"$work/package.out" 2>&1 ||
    { cat "$work/package.out" >&2; fail "packaging the i686 module"; }
(cd "$package" && msiextract -C extracted ./*.msi >/dev/null) || fail "msiextract"
stripped=$(find "$package/extracted" -name Ormisto.dll -print -quit)
[[ -n $stripped ]] || fail "the package holds no Ormisto.dll"
i686-w64-mingw32-objdump -h "$stripped" | grep -q '\.debug_' && fail "the packaged DLL is not stripped"

# One step: its output kept in $work/OUTPUT.out and shown when it fails; a
# step with a PASSED-LINE must also have printed that line.
step() {  # step NAME OUTPUT PASSED-LINE COMMAND...
    local name=$1 out=$work/$2.out passed=$3
    shift 3
    say "$name"
    "$@" >"$out" 2>&1 || { tail -60 "$out" >&2; fail "$name"; }
    [[ -z $passed ]] || grep -q "$passed" "$out" ||
        { tail -60 "$out" >&2; fail "$name: no '$passed'"; }
    say "$name passed"
}

road() {  # road NAME PASSED-LINE [customer_road.sh options]: one road script's run
    local name=$1 passed=$2
    shift 2
    step "$name" "$name" "$passed" bash "$root/tests/windows/customer_road.sh" "$win32/bin" "$@"
}

# The Windows path of a program of build-win32/bin, which must be there.
i686_program() {
    [[ -f $win32/bin/$1 ]] || fail "build-win32 lacks $1"
    echo "Z:${win32//\//\\}\\bin\\$1"
}

rig_sh=$root/tests/windows/wine-rig.sh
ORMISTO_ROAD_PLUGIN="Z:${stripped//\//\\}" road "the customer's road on the installer's DLL" \
    "customer road passed"
road "the Delphi host: a raise in callback 1, freed without a stop" "Delphi host's road passed" \
    --delphi-host
road "stopped and freed while a station call is out" "slow server's stop passed" --slow-server
road "no station server, the host exiting with the plug-in running" \
    "exit with the plug-in running passed" --exit-running
step "the configuration dialog on the Delphi-like host's window" cnf-dialog "" \
    bash "$rig_sh" display "$root/tests/windows/wine-desktop.sh" \
    "$root/tests/windows/cnf_dialog.sh" "$win32/bin" "$work"
platform=$(i686_program test_i686_platform.exe)
step "the pumping wait of our COM apartments" platform "" \
    bash "$rig_sh" display "$rig_sh" run "$platform"
serial=$(i686_program test_i686_serial.exe)
step "the serial port on COM1 and over the standard driver's double" serial "" \
    bash "$rig_sh" serial "$serial"
"$WINESERVER" -k >/dev/null 2>&1 || true
say "passed in $((SECONDS - started)) s"
