#!/usr/bin/env bash
# Builds the Windows plug-in with Debian's mingw-w64 cross compilers:
#   build-win32/bin/Ormisto.dll   i686, the module the stations' 32-bit host loads
#   build-win64/                  x86_64, the same code with its tests and tools,
#                                 run under wine64 (the i686 module runs in a
#                                 32-bit wine: scripts/test-i686.sh)
# plus the native helpers the wine rig needs (the modem-line shim, console-sim)
# in build/. Installs what is missing first.
#   --install-only   install the packages and stop
#   --no-tests       build the modules only
set -euo pipefail
# --help (or -h): this text, and nothing started.
case ${1:-} in -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;; esac
cd "$(dirname "$0")/.."

packages=(
    cmake ninja-build ccache googletest
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    wine64 fonts-wine xvfb xauth imagemagick xdotool locales
    python3-unicorn python3-pefile
    fonts-dejavu-extra fonts-urw-base35
    wixl msitools pandoc
)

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

install_only=0
tests=ON
for arg in "$@"; do
    case $arg in
        --install-only) install_only=1 ;;
        --no-tests) tests=OFF ;;
        *) echo "unknown option $arg" >&2; exit 2 ;;
    esac
done

install_missing
((install_only)) && exit 0

jobs=$(nproc)
# Native programs the Windows tests drive from the Linux side.
ORMISTO_WINDOWS_NATIVE_TARGETS=(vserial-shim vserial-pair console-sim)
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# The deliverable (and, for the tests, the probe that runs its host call code
# in an emulator).
cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=Release -DORMISTO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake \
    -DORMISTO_BUILD_TESTS=$tests -DORMISTO_BUILD_BENCH=OFF
win32_targets=(Ormisto)
# The probe that runs the host call code in an emulator, and the 32-bit host
# with its utility library for scripts/test-i686.sh.
[[ $tests == ON ]] && win32_targets+=(host_call_probe host-sim station-sim zoZivad cnf_dialog_probe
    test_i686_platform test_i686_serial)
cmake --build build-win32 -j "$jobs" --target "${win32_targets[@]}"

cmake -S . -B build-win64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORMISTO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64-posix.cmake \
    -DORMISTO_BUILD_TESTS=$tests -DORMISTO_BUILD_BENCH=OFF \
    -DORMISTO_I686_BUILD="$PWD/build-win32" -DORMISTO_NATIVE_BUILD="$PWD/build"
cmake --build build-win64 -j "$jobs"

# The native helpers of the wine rig: the pty pair and its modem-line shim.
if [[ $tests == ON ]]; then
    [[ -f build/CMakeCache.txt ]] ||
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORMISTO_WERROR=ON
    cmake --build build -j "$jobs" --target "${ORMISTO_WINDOWS_NATIVE_TARGETS[@]}"
fi
echo "Windows build done: build-win32/bin/Ormisto.dll (i686), build-win64/ (x86_64, tests)"
