#!/usr/bin/env bash
# Runs a Windows program of the build under wine64, in the build's own prefix
# (made by the rig's set-up test, tests/windows/wine-rig.sh).
set -euo pipefail
exec "$(dirname "$0")/wine-rig.sh" run "$@"
