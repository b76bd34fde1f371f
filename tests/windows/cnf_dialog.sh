#!/usr/bin/env bash
# The configuration dialog on the Windows build, under wine64 with a virtual X
# display: host-sim.exe shows its main window and runs the x86_64 Ormisto.dll,
# station-sim.exe answers as the station server, and cnf_dialog_probe.exe plays
# the operator (menu, clicks, typing) and checks the dialog's controls. Then
# cnf.INI must hold the console the operator set, and the dialog's picture goes
# to OUT_DIR/cnf_dialog_win.png.
#
#   cnf_dialog.sh WIN_BIN_DIR OUT_DIR
#
# Runs in the rig of wine-rig.sh (ORMISTO_WINE_RIG), inside its display command
# and wine-desktop.sh.
set -euo pipefail

win_bin=$(cd "${1:?the bin folder of the Windows build}" && pwd)
out_dir=$(cd "${2:?the folder for the picture}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
rig_sh="$here/wine-rig.sh"
# shellcheck source=station_server.sh
source "$here/station_server.sh"
rig=$(cd "${ORMISTO_WINE_RIG:?}" && pwd)
prefix="$rig/prefix"
work="$rig/cnf-dialog"
rm -rf "$work"
mkdir -p "$work"

stop_event="ormisto-cnf-dialog-$$"

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.out; do
        [[ -f $f ]] && { echo "--- $(basename "$f"):"; cat "$f"; } >&2
    done
    local log="$prefix/drive_c/ZOLT/LogFiles/Ormisto.log"
    [[ -f $log ]] && { echo "--- Ormisto.log:"; iconv -f CP1251 -t UTF-8 "$log" | tail -20; } >&2
    exit 1
}

host=""
cleanup() {
    [[ -n $host ]] && { kill "$host" 2>/dev/null || true; wait "$host" 2>/dev/null || true; }
    unregister_station_server "$win_bin" "$stop_event"
}
trap cleanup EXIT

mkdir -p "$prefix/drive_c/ZOLT/LogFiles"
# A station without consoles yet; the operator adds one.
printf '[LUMRA]\r\nChanellSpeed=9600\r\nVidOpl=4\r\n' >"$prefix/drive_c/windows/cnf.INI"
# The host's fuel catalogue, which the station import looks the fuels up in.
printf '[GSM]\r\nCount=3\r\nItem0=АИ-92\r\nItem1=АИ-95\r\nItem2=ДТ\r\n' |
    iconv -f UTF-8 -t CP1251 >"$prefix/drive_c/windows/rqgsm.INI"
cat >"$work/station.json" <<'JSON'
{
    "fuels": [{"code": "1", "name": "АИ-92"}, {"code": "2", "name": "АИ-95"},
              {"code": "3", "name": "ДТ"}],
    "dispensers": [{"nozzles": [{"fuel": "1"}, {"fuel": "2"}]}, {"nozzles": [{"fuel": "3"}]}],
    "accounts": []
}
JSON
: >"$work/journal.jsonl"

register_station_server "$win_bin" "$work" "$stop_event"

# Faces with the metrics of the Windows fonts the form's places were made for.
"$rig_sh" fonts >>"$work/reg.out" 2>&1 || fail "reg add of the font replacements"

"$rig_sh" run "$(winpath "$win_bin/host-sim.exe")" --window \
    --journal "$(winpath "$work/journal.jsonl")" >"$work/host-sim.out" 2>&1 &
host=$!

# The operator, on the same desktop. While it runs, the shell takes the
# dialog's picture when the probe asks for it; the probe's report tells how
# the road went.
picture="$out_dir/cnf_dialog_win.png"
report="$work/probe.xml"
rm -f "$picture" "$picture.rect"
"$rig_sh" run "$(winpath "$win_bin/cnf_dialog_probe.exe")" "$(winpath "$picture")" \
    "--gtest_output=xml:$(winpath "$report")" >"$work/probe.out" 2>&1 &
probe=$!
end=$((SECONDS + 300))
until [[ -f $report ]]; do
    ((SECONDS < end)) || fail "the operator's road did not end"
    if [[ -f $picture.rect && ! -f $picture ]]; then
        # The dialog as the display shows it (wine's desktop covers the screen).
        read -r x y w h <"$picture.rect"
        import -window root -crop "${w}x${h}+${x}+${y}" +repage "$picture.tmp.png" &&
            mv "$picture.tmp.png" "$picture"
    fi
    sleep 0.2
done
grep -q 'failures="0"' "$report" || { cat "$report"; fail "the operator's road"; }
wait "$probe" || true

# The probe closed the host's window: the host stops the plug-in and ends.
end=$((SECONDS + 60))
while kill -0 "$host" 2>/dev/null; do
    ((SECONDS < end)) || fail "host-sim did not end after its window closed"
    sleep 0.2
done
wait "$host" || fail "host-sim ended with an error"
host=""
grep -q "plug-in stopped" "$work/host-sim.out" || fail "the plug-in was not stopped"

ini=$(iconv -f CP1251 -t UTF-8 "$prefix/drive_c/windows/cnf.INI" | tr -d '\r')
for line in LU0_com=1 LU0_num=7 LU0_kol=2 LU0_QCF=1 LU0_p0_NUM=1 LU0_p0_GSM=ДТ; do
    grep -qx "$line" <<<"$ini" || { echo "$ini" >&2; fail "cnf.INI lacks $line"; }
done

[[ -f $picture ]] || fail "no picture of the dialog"
rm -f "$picture.rect"
echo "cnf_dialog: passed; picture $picture"
