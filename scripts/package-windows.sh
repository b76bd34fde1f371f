#!/usr/bin/env bash
# Builds the station's installer: dist/Ormisto-<version>.msi, with Debian's wixl
# (msitools), from the i686 build of scripts/build-windows.sh.
#
#   bash scripts/package-windows.sh [--arch i686|x86_64] [--version V] [--out DIR] [--build DIR]
#
# The package holds Ormisto.dll without its debug sections (their copy stays
# beside the build as Ormisto.dll.debug, named by the module's debug link, for
# crash reports) and the operator's guide in Russian, docs/ru/, rendered to HTML
# with pandoc. Installed with
#
#   msiexec /i Ormisto-<version>.msi HOSTDIR="C:\<host program's folder>\" /qn
#
# it puts both into HOSTDIR (default: a folder of its own under Program Files),
# creates C:\ZOLT\LogFiles and remembers HOSTDIR (HKLM\Software\Ormisto,
# HostDir) for upgrades and removal; nothing else: cnf.INI is never touched.
# A newer package replaces an older one in place (one upgrade code); removal
# keeps the log folder and the log.
#
#   --arch x86_64   package the x86_64 twin (build-win64/), for tests under wine64
#   --version V     the package's version (default: the project's); tests build a
#                   higher one to try the upgrade
#   --out DIR       where the package goes (default: dist/)
#   --build DIR     the build folder to take the module from
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"

packages=(wixl msitools pandoc)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    local sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    # One apt at a time across every script of the machine (scripts/deps.sh takes the same lock).
    local apt_opts=(-o DPkg::Lock::Timeout=900)
    "${sudo_cmd[@]}" flock /tmp/ormisto-apt.lock apt-get "${apt_opts[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" flock /tmp/ormisto-apt.lock \
        apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

die() { echo "package-windows: $*" >&2; exit 2; }

arch=i686 version= out=$repo/dist build=
while (($#)); do
    case $1 in
        --arch) arch=${2:?--arch wants i686 or x86_64}; shift 2 ;;
        --version) version=${2:?--version wants a version}; shift 2 ;;
        --out) out=${2:?--out wants a folder}; shift 2 ;;
        --build) build=${2:?--build wants a folder}; shift 2 ;;
        --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
done
case $arch in
    i686) triplet=i686-w64-mingw32 wixl_arch=x86 program_files=ProgramFilesFolder
          build=${build:-$repo/build-win32} ;;
    x86_64) triplet=x86_64-w64-mingw32 wixl_arch=x64 program_files=ProgramFiles64Folder
            build=${build:-$repo/build-win64} ;;
    *) die "--arch wants i686 or x86_64, not $arch" ;;
esac
project_version=$(sed -n 's/^project(Ormisto VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
version=${version:-$project_version}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "the version is three numbers, not '$version'"

install_missing
# The module, built when missing (scripts/build-windows.sh installs the cross compilers).
if [[ ! -f $build/CMakeCache.txt ]]; then
    bash scripts/build-windows.sh --no-tests
fi
cmake --build "$build" --target Ormisto
dll=$build/bin/Ormisto.dll

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The debug sections and the symbol table stay with the build; the package's
# module names their file by its debug link.
"$triplet-objcopy" --only-keep-debug "$dll" "$dll.debug"
"$triplet-objcopy" --strip-all --add-gnu-debuglink="$dll.debug" "$dll" "$stage/Ormisto.dll"

# The guide: one page with its pictures inside, so that it reads from the host's folder.
pandoc --standalone --self-contained --metadata lang=ru \
    --metadata title="Ormisto $version — руководство оператора АЗС" \
    --resource-path="$repo/docs/ru:$repo/docs" --css="$repo/docs/ru/guide.css" \
    -o "$stage/Ormisto-guide-ru.html" "$repo/docs/ru/guide.md"

sed -e "s/@VERSION@/$version/g; s/@ARCH@/$arch/g; s/@PROGRAMFILES@/$program_files/g" \
    -e "s|@STAGE@/||g" scripts/windows/Ormisto.wxs.in > "$stage/Ormisto.wxs"
mkdir -p "$out"
msi=$out/Ormisto-$version.msi
(cd "$stage" && wixl --arch "$wixl_arch" -o "$stage/Ormisto.msi" Ormisto.wxs)
# wixl has no Permanent attribute: the log folder's component is marked so
# here, and uninstalling leaves the folder (and the log in it).
msibuild "$stage/Ormisto.msi" -q \
    "UPDATE \`Component\` SET \`Attributes\` = 16 WHERE \`Component\` = 'LogFolder'"
# wixl leaves the database without a code page and drops every table text
# that is not ASCII (the refusals' messages): the code page is set and those
# texts, as the template has them, are written here.
printf '\r\n\r\n1251\t_ForceCodepage\r\n' >"$stage/_ForceCodepage.idt"
msibuild "$stage/Ormisto.msi" -i "$stage/_ForceCodepage.idt"
while IFS=$'\t' read -r condition message; do
    msibuild "$stage/Ormisto.msi" -q \
        "UPDATE \`LaunchCondition\` SET \`Description\` = '$message' WHERE \`Condition\` = '$condition'"
done < <(python3 - "$stage/Ormisto.wxs" <<'PY'
import sys
import xml.etree.ElementTree as ET
wix = "{http://schemas.microsoft.com/wix/2006/wi}"
product = ET.parse(sys.argv[1]).getroot().find(wix + "Product")
for condition in product.findall(wix + "Condition"):
    print(condition.text.strip() + "\t" + condition.get("Message"))
upgrade = product.find(wix + "MajorUpgrade")
if upgrade is not None and upgrade.get("DowngradeErrorMessage"):
    print("NOT WIX_DOWNGRADE_DETECTED\t" + upgrade.get("DowngradeErrorMessage"))
PY
)
mv "$stage/Ormisto.msi" "$msi"
printf '%s: %s bytes (Ormisto.dll %s bytes, %s bytes before stripping)\n' "$msi" \
    "$(stat -c %s "$msi")" "$(stat -c %s "$stage/Ormisto.dll")" "$(stat -c %s "$dll")"
