#!/usr/bin/env bash
# The station's package, built from the i686 build as scripts/package-windows.sh
# makes it, read back without installing it: the module (i686, no debug
# sections, a debug link to the symbols kept beside the build) and the guide in
# the host's folder HOSTDIR (remembered for upgrades and removal), the log
# folder kept at uninstall, the fixed upgrade code, the version. wine64 here cannot load the i686 module:
# msi_package.sh installs the x86_64 twin's package made by the same script.
#
#   msi_contents.sh I686_BUILD_DIR VERSION WORK_DIR
set -euo pipefail

build=$(cd "${1:?the i686 build folder}" && pwd)
version=${2:?the project version}
work=${3:?a work folder}
repo=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$repo/scripts/package-windows.sh" --build "$build" --out "$work" >"$work/package.out" 2>&1 ||
    { cat "$work/package.out" >&2; fail "packaging"; }
msi="$work/Ormisto-$version.msi"
[[ -f $msi ]] || fail "no $msi"
cat "$work/package.out"

table() { msiinfo export "$msi" "$1" | tr -d '\r'; }
table Property | grep -qx $'ProductVersion\t'"$version" || fail "ProductVersion is not $version"
table Property | grep -qx $'UpgradeCode\t{6E1F2C3A-8B4D-4F5E-9A7B-0C1D2E3F4A5B}' ||
    fail "the upgrade code changed: earlier packages would not be upgraded"
table Property | grep -qx $'ZOLTLOGDIR\tC:\\\\ZOLT\\\\LogFiles\\\\' || fail "the log folder is not C:\\ZOLT\\LogFiles"
table Upgrade | grep -q 'WIX_UPGRADE_DETECTED' || fail "no upgrade of earlier versions"
table Directory | grep -q $'^HOSTDIR\t' || fail "no HOSTDIR"
# Without the host's folder the package refuses, and its message says how to give it.
table LaunchCondition | grep -q $'^Installed OR HOSTDIR\tНе указана папка программы АЗС.*HOSTDIR="C:' ||
    fail "no refusal without HOSTDIR that says how: $(table LaunchCondition)"
table LaunchCondition | grep -q $'^NOT WIX_DOWNGRADE_DETECTED\tУстановлена более новая версия Ormisto.' ||
    fail "the downgrade's refusal has no message"
table _ForceCodepage | grep -qx $'1251\t_ForceCodepage' || fail "the package's code page is not 1251"
files=$(table File | awk -F'\t' 'NR > 3 {print $1 ":" $3}' | sort)
[[ $files == $'GuideHtml:Ormisto-guide-ru.html\nOrmistoDll:Ormisto.dll' ]] || fail "files: $files"
table Component | grep -q $'^LogFolder\t.*\tZOLTLOGDIR\t16\t' || fail "the log folder is not kept at uninstall"
table Component | grep -q $'^Plugin\t.*\tHOSTDIR\t' || fail "the DLL does not go to HOSTDIR"
# One registry value of its own: where the host's folder is, for upgrades and removal.
registry=$(table Registry | awk -F'\t' 'NR > 3 {print $2 "|" $3 "|" $4 "|" $5}')
[[ $registry == '2|Software\Ormisto|HostDir|[HOSTDIR]' ]] || fail "registry rows: $registry"
if table IniFile 2>/dev/null | awk 'NR > 3' | grep -q .; then fail "the package writes ini files"; fi

(cd "$work" && msiextract -C extracted "$msi" >/dev/null)
dll=$(find "$work/extracted" -name Ormisto.dll -print -quit)
[[ -n $dll ]] || fail "Ormisto.dll not in the cabinet"
head=$(i686-w64-mingw32-objdump -h "$dll")
grep -q 'file format pei-i386' <<<"$head" || fail "the packaged DLL is not i686"
grep -q '\.debug_' <<<"$head" && fail "the packaged DLL has debug sections"
grep -q '\.gnu_debuglink' <<<"$head" || fail "the packaged DLL has no debug link"
i686-w64-mingw32-objdump -f "$dll" | grep -q HAS_SYMS && fail "the packaged DLL has a symbol table"
[[ -f $build/bin/Ormisto.dll.debug ]] || fail "no Ormisto.dll.debug beside the build"
i686-w64-mingw32-objdump -h "$build/bin/Ormisto.dll.debug" | grep -q '\.debug_info' ||
    fail "Ormisto.dll.debug holds no symbols"
/usr/bin/python3 "$repo/tests/windows/version_resource_test.py" "$version" "$dll" ||
    fail "the packaged DLL's version resource"
echo "MSI contents passed: $(stat -c %s "$msi") bytes, DLL $(stat -c %s "$dll") bytes" \
    "(built $(stat -c %s "$build/bin/Ormisto.dll") bytes)"
