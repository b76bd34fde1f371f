#!/usr/bin/env bash
# The station's installer under wine64, as an installer runs it: a package of
# the x86_64 twin made by scripts/package-windows.sh (wine64 here runs no
# 32-bit code; the station's i686 package is the same script and template,
# checked by msi_contents.sh), refused without a host folder, installed silently
# into a host folder given on the command line; the files and the log folder
# checked, cnf.INI not created;
# the installed DLL loaded by host-sim.exe serving one customer on COM12 (the
# customer road on a port above 10); a package of a higher version installed over it; the
# first version's package refused as the upgraded product's remover; the
# uninstall with the installed version's package, after which the log and
# cnf.INI stay as they were.
#
#   msi_package.sh WIN64_BUILD_DIR VERSION
#
# Runs in the rig of wine-rig.sh (ORMISTO_WINE_RIG, ORMISTO_NATIVE_BUILD).
set -euo pipefail

build=$(cd "${1:?the x86_64 build folder}" && pwd)
version=${2:?the project version}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
rig_sh="$here/wine-rig.sh"
# shellcheck source=station_server.sh
source "$here/station_server.sh"
rig=$(cd "${ORMISTO_WINE_RIG:?}" && pwd)
drive_c="$rig/prefix/drive_c"
work="$rig/msi-package"
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log "$work"/*.out; do
        [[ -f $f ]] && { echo "--- $(basename "$f"):"; iconv -f UTF-16LE -t UTF-8 "$f" 2>/dev/null || cat "$f"; } >&2
    done
    exit 1
}

# The next patch version: the upgrade's package.
IFS=. read -r major minor patch <<<"$version"
next="$major.$minor.$((patch + 1))"

for v in "$version" "$next"; do
    bash "$repo/scripts/package-windows.sh" --arch x86_64 --build "$build" --version "$v" \
        --out "$work" >"$work/package-$v.out" 2>&1 || fail "packaging $v"
done

msiexec() {  # msiexec ARGS...: silent, with its own log
    local log=$1
    shift
    "$rig_sh" run msiexec "$@" /qn '/l*v' "$(winpath "$work/$log")" >"$work/msiexec.out" 2>&1
}

products() {  # the uninstall entries of Ormisto, "DisplayName    REG_SZ    Ormisto x.y.z"
    "$rig_sh" run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s \
        2>/dev/null | tr -d '\r' | grep -E 'DisplayName +REG_SZ +Ormisto' || true
}

host="$drive_c/Station"
rm -rf "$host" "$drive_c/ZOLT" "$drive_c/windows/cnf.INI" "$drive_c/Program Files/Ormisto"

# A double-click install gives no folder: the package refuses and installs nothing
# (its message, checked by msi_contents.sh, says how to give HOSTDIR).
if msiexec refused.log /i "$(winpath "$work/Ormisto-$version.msi")"; then
    fail "installed without HOSTDIR"
fi
[[ ! -e "$drive_c/Program Files/Ormisto" && ! -e "$drive_c/Program Files (x86)/Ormisto" ]] ||
    fail "the refused install left a folder under Program Files"
[[ -z $(products) ]] || fail "registered without HOSTDIR: $(products)"
[[ ! -e $drive_c/ZOLT ]] || fail "the refused install made C:\\ZOLT"
iconv -f CP1251 -t UTF-8 "$work/refused.log" | grep -q 'LaunchConditions' ||
    fail "the refusal did not come from the launch conditions"

# Install: the DLL and the guide into the host's folder, the log folder, nothing else.
msiexec install.log /i "$(winpath "$work/Ormisto-$version.msi")" 'HOSTDIR=C:\Station\' ||
    fail "install"
[[ -f $host/Ormisto.dll ]] || fail "Ormisto.dll not installed in the host's folder"
[[ -f $host/Ormisto-guide-ru.html ]] || fail "the guide not installed beside it"
grep -q 'Руководство оператора\|руководство оператора' "$host/Ormisto-guide-ru.html" ||
    fail "the guide is not the Russian one"
[[ -d $drive_c/ZOLT/LogFiles ]] || fail "C:\\ZOLT\\LogFiles not created"
[[ ! -e $drive_c/windows/cnf.INI ]] || fail "the installer created cnf.INI"
[[ $(ls -A "$host") == $'Ormisto-guide-ru.html\nOrmisto.dll' ]] ||
    fail "the host's folder holds more: $(ls -A "$host")"
[[ $(products) == *"Ormisto $version" ]] || fail "not registered as Ormisto $version: $(products)"
# The package's module has no debug sections; it names its symbols' file.
sections=$(x86_64-w64-mingw32-objdump -h "$host/Ormisto.dll")
grep -q '\.debug_' <<<"$sections" && fail "the installed DLL has debug sections"
grep -q '\.gnu_debuglink' <<<"$sections" || fail "the installed DLL has no debug link"
[[ -f $build/bin/Ormisto.dll.debug ]] || fail "Ormisto.dll.debug not kept beside the build"

# The installed DLL serves a customer on COM12, a USB adapter's port (the road
# writes its own cnf.INI).
ORMISTO_ROAD_PLUGIN='C:\Station\Ormisto.dll' ORMISTO_ROAD_COM=12 \
    "$here/customer_road.sh" "$build/bin" \
    >"$work/road.out" 2>&1 || fail "the customer road on the installed DLL"
grep -q 'customer road passed' "$work/road.out" || fail "the customer road did not pass"
cnf_before=$(md5sum <"$drive_c/windows/cnf.INI")
[[ -s $drive_c/ZOLT/LogFiles/Ormisto.log ]] || fail "no log written"
log_before=$(md5sum <"$drive_c/ZOLT/LogFiles/Ormisto.log")

# Upgrade in place, the host's folder not given again: one product, the
# newer one; the files still there and nowhere else.
msiexec upgrade.log /i "$(winpath "$work/Ormisto-$next.msi")" || fail "upgrade"
entries=$(products)
[[ $(wc -l <<<"$entries") == 1 && $entries == *"Ormisto $next" ]] ||
    fail "after the upgrade the products are: $entries"
[[ -f $host/Ormisto.dll && -f $host/Ormisto-guide-ru.html ]] || fail "the upgrade lost files"
[[ ! -e "$drive_c/Program Files/Ormisto" ]] || fail "the upgrade went to the default folder"
[[ $(md5sum <"$drive_c/windows/cnf.INI") == "$cnf_before" ]] || fail "the upgrade touched cnf.INI"

# After the upgrade the first version's package no longer names an installed
# product: its removal fails and leaves everything, so the guide tells the
# operator to remove with the installed version's package.
refused=0
msiexec uninstall-old.log /x "$(winpath "$work/Ormisto-$version.msi")" || refused=$?
((refused != 0)) || fail "the package of $version removed $next"
# (Windows answers 1603; a shell sees its low byte, 67.)
echo "the package of $version, asked to remove $next, refused with exit status $refused"
[[ -f $host/Ormisto.dll && $(products) == *"Ormisto $next" ]] ||
    fail "the failed removal by the package of $version changed the installation: $(products)"

# Uninstall as the guide says, with the installed version's package: what it
# installed goes; the log and cnf.INI stay untouched.
msiexec uninstall.log /x "$(winpath "$work/Ormisto-$next.msi")" || fail "uninstall"
[[ ! -e $host/Ormisto.dll ]] || fail "Ormisto.dll left after uninstall"
[[ ! -e $host/Ormisto-guide-ru.html ]] || fail "the guide left after uninstall"
[[ -z $(products) ]] || fail "still registered after uninstall: $(products)"
if "$rig_sh" run reg query 'HKLM\Software\Ormisto' >/dev/null 2>&1; then
    fail "HKLM\Software\Ormisto left after uninstall"
fi
[[ -d $drive_c/ZOLT/LogFiles ]] || fail "the log folder removed"
[[ $(md5sum <"$drive_c/ZOLT/LogFiles/Ormisto.log") == "$log_before" ]] || fail "the log changed"
[[ $(md5sum <"$drive_c/windows/cnf.INI") == "$cnf_before" ]] || fail "uninstall touched cnf.INI"
echo "MSI package passed: install, customer, upgrade $version -> $next, the old package refused, uninstall"
