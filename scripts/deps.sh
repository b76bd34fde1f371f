#!/usr/bin/env bash
# Installs what building, testing and the demo need, on a fresh Debian machine.
#
#   bash scripts/deps.sh          no options; --help prints this.
# Packages: the list below; apt-get runs under one machine-wide lock.
set -euo pipefail
# --help (or -h): this text, and nothing started.
case ${1:-} in -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;; esac

packages=(
    build-essential cmake ninja-build ccache pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev
    libgtk-3-dev xvfb xauth imagemagick xdotool
    tmux clang-format
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    # Several scripts may install at once (the test legs, a demo): one at a time.
    apt_opts=(-o DPkg::Lock::Timeout=900)
    "${sudo_cmd[@]}" flock /tmp/ormisto-apt.lock apt-get "${apt_opts[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" flock /tmp/ormisto-apt.lock \
        apt-get "${apt_opts[@]}" install -y -qq "${missing[@]}"
fi
