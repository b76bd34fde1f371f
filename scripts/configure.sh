# Sourced by scripts/test.sh and scripts/demo.sh: the one way this project
# configures a native build. The compiler cache is keyed on the flags and on
# paths relative to the clone, so the demo's build hits what the tests (or
# another clone) compiled, and the other way round.
#
#   ormisto_configure BUILD_DIR [cmake options...]

ormisto_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$ormisto_repo" CCACHE_NOHASHDIR=1

ormisto_configure() {
    local dir=$1
    shift
    cmake -S "$ormisto_repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORMISTO_WERROR=ON "$@"
}
