#!/usr/bin/env bash
# Runs a command whose wine programs share one desktop of wine's own, fresh
# for this run: wine draws the windows' frames and captions there (the virtual
# display has no window manager), and the desktop's process belongs to this
# run's display, not to that of an earlier test on the rig's lasting
# wineserver.
#
#   wine-desktop.sh COMMAND...
#
# Runs in the rig of wine-rig.sh (ORMISTO_WINE_RIG), inside its display command
# (or its headless one, which brings no display but the null driver).
set -euo pipefail
rig_sh="$(cd "$(dirname "$0")" && pwd)/wine-rig.sh"
name="ormisto-$$"
reg_out="$(mktemp)"
trap '"$rig_sh" run reg delete "HKCU\\Software\\Wine\\Explorer" /v Desktop /f >/dev/null 2>&1 || true
      "$rig_sh" run reg delete "HKCU\\Software\\Wine\\Explorer\\Desktops" /v "$name" /f >/dev/null 2>&1 || true
      rm -f "$reg_out"' EXIT
"$rig_sh" run reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$name" /d 1024x768 /f \
    >"$reg_out" 2>&1 || { cat "$reg_out" >&2; exit 1; }
"$rig_sh" run reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d "$name" /f \
    >>"$reg_out" 2>&1 || { cat "$reg_out" >&2; exit 1; }
"$@"
