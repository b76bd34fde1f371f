#!/usr/bin/env bash
# Makes the documents' pictures from the program itself, so that they can be
# made again whenever it changes:
#   docs/pictures/host_menu.png       the host's "Настройка" menu with the plug-in's item (wine)
#   docs/pictures/dialog_win.png      the configuration dialog, Win32 view (wine)
#   docs/pictures/host_menu_gtk.png   the same menu of host-sim's GTK window (Xvfb)
#   docs/pictures/dialog_gtk.png      the configuration dialog, GTK view (Xvfb)
#   docs/pictures/box_zozivad.png     the box of a host without zoZivad.dll (wine)
#   docs/pictures/box_line.png        the box of a line without its station server (wine)
#   docs/pictures/console_*.png       the console's main texts, as console-sim's screen
#                                     shows them while a customer is served in the demo
#
#   bash scripts/make-pictures.sh [--linux-only]
#
# Needs build/ (scripts/demo.sh's build) and, unless --linux-only, build-win64/
# (scripts/build-windows.sh); both are built when missing. The Windows pictures
# are taken in the wine rig of the Windows tests (build-win64/wine-rig/), on a
# virtual display; the consoles in tmux on an 80 x 24 terminal. Look at every
# picture before committing it: the script checks sizes, not looks.
set -euo pipefail
# --help (or -h): this text, and nothing started.
case ${1:-} in -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;; esac

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
export LC_ALL=C.UTF-8
out=$repo/docs/pictures
windows=1 part=all
for arg in "$@"; do
    case $arg in
        --linux-only) windows=0 ;;
        # The parts that run on a display of their own (the script runs itself).
        --part=gtk | --part=wine) part=${arg#--part=} ;;
        *) echo "make-pictures: unknown option $arg (see --help)" >&2; exit 2 ;;
    esac
done
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
    # host-sim under a modal dialog may not hear SIGTERM: 5 s, then SIGKILL.
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 25); do
        local alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        ((alive)) || break
        sleep 0.2
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    tmux -S "$work/tmux.sock" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
die() { echo "make-pictures: $*" >&2; exit 1; }
wait_for() {  # wait_for SECONDS COMMAND...
    local end=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < end)) || return 1
        sleep 0.2
    done
}
# The Windows folder's files of the pictures' station: two consoles on COM1,
# the first selected when the dialog opens, and the host's fuel catalogue.
station_files() {  # station_files WINDOWS_DIR
    printf '%s\r\n' '[LUMRA]' 'ChanellSpeed=38400' 'VidOpl=4' \
        'LU0_com=1' 'LU0_num=1' 'LU0_kol=1' 'LU0_QPI=1' 'LU0_QNP=1' 'LU0_QCF=1' \
        'LU0_p0_GSM=АИ-92' 'LU0_p0_NUM=1' 'LU0_p1_GSM=АИ-95' 'LU0_p1_NUM=2' \
        'LU1_com=1' 'LU1_num=2' 'LU1_kol=2' 'LU1_QPI=1' 'LU1_QNP=0' 'LU1_QCF=1' \
        'LU1_p0_GSM=ДТ' 'LU1_p0_NUM=1' | iconv -f UTF-8 -t CP1251 >"$1/cnf.INI"
    printf '%s\r\n' '[GSM]' 'Count=3' 'Item0=АИ-92' 'Item1=АИ-95' 'Item2=ДТ' |
        iconv -f UTF-8 -t CP1251 >"$1/rqgsm.INI"
}
# The station server's two dispensers, the dialog's pictures' station.
station_config() {  # station_config FILE
    cat >"$1" <<'JSON'
{
    "fuels": [{"code": "1", "name": "АИ-92"}, {"code": "2", "name": "АИ-95"},
              {"code": "3", "name": "ДТ"}],
    "dispensers": [{"nozzles": [{"fuel": "1"}, {"fuel": "2"}]}, {"nozzles": [{"fuel": "3"}]}],
    "accounts": []
}
JSON
}
# A PNG as small as its picture allows: few colours, no metadata.
shrink() { mogrify -strip -colors 64 -define png:compression-level=9 "$1"; }

# ---- the Windows pictures: host-sim.exe and the x86_64 twin under wine -------
# (run inside the rig's display and a desktop of wine's own; the twin's windows
# and boxes are the i686 module's)

# The one window on wine's desktop, to NAME.png: the picture trimmed of the
# desktop's colour around it.
lone_window() {  # lone_window PICTURE NAME
    convert "$1" -trim +repage "$out/$2.png"
    shrink "$out/$2.png"
}

# The part of the screen below TOP that changed between two pictures, to NAME.png.
changed_part() {  # changed_part BEFORE AFTER TOP NAME
    local box w h x y
    box=$(convert "$1" "$2" -crop "+0+$3" -compose difference -composite -threshold 0 \
        -format %@ info:)
    IFS='x+' read -r w h x y <<<"$box"
    convert "$2" -crop "${w}x${h}+${x}+$((y + $3))" +repage "$out/$4.png"
    shrink "$out/$4.png"
}

wine_pictures() {
    local rig_sh=$repo/tests/windows/wine-rig.sh win_bin=$repo/build-win64/bin
    # shellcheck source=../tests/windows/station_server.sh
    source "$repo/tests/windows/station_server.sh"
    local drive_c=$ORMISTO_WINE_RIG/prefix/drive_c
    mkdir -p "$drive_c/ZOLT/LogFiles"
    # Faces with the metrics of the Windows fonts (as the dialog's test has them).
    "$rig_sh" fonts >/dev/null 2>&1
    station_config "$work/station.json"
    : >"$work/journal.jsonl"
    local journal
    journal=$(winpath "$work/journal.jsonl")

    # A line whose station server is not there: its box, while the line polls.
    station_files "$drive_c/windows"
    "$rig_sh" serial "$(winpath "$win_bin/host-sim.exe")" --journal "$journal" \
        >"$work/host-line.out" 2>&1 &
    local host=$!
    sleep 12
    import -window root "$work/box-line.png"
    lone_window "$work/box-line.png" box_line
    kill "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
    "$rig_sh" close  # every wine program of this step, its box included

    # A host whose folder has no zoZivad.dll: the box, then the host ends.
    local bare=$work/bare-host
    mkdir -p "$bare"
    cp "$win_bin/host-sim.exe" "$win_bin/Ormisto.dll" "$bare/"
    "$rig_sh" run "$(winpath "$bare/host-sim.exe")" --journal "$journal" >"$work/host-bare.out" 2>&1 &
    host=$!
    sleep 8
    import -window root "$work/box-zozivad.png"
    lone_window "$work/box-zozivad.png" box_zozivad
    kill "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
    "$rig_sh" close  # every wine program of this step, its box included

    # The station server, the host's window, its menu, the dialog.
    station_files "$drive_c/windows"
    local stop_event=ormisto-pictures-$$
    register_station_server "$win_bin" "$work" "$stop_event"
    "$rig_sh" run "$(winpath "$win_bin/host-sim.exe")" --window --journal "$journal" \
        >"$work/host-window.out" 2>&1 &
    host=$!
    sleep 8
    # The host's window stands at the desktop's corner; "Настройка" is its menu bar's entry.
    xdotool mousemove 40 32 click 1
    sleep 1
    import -window root -crop 300x80+0+0 +repage "$out/host_menu.png"
    shrink "$out/host_menu.png"
    xdotool key Escape
    # Maximised, the host's window has the dialog open in its middle, clear of
    # its caption and menu bar, whose looks change when the dialog takes the focus.
    xdotool mousemove 300 10 click --repeat 2 --delay 80 1
    sleep 2
    import -window root "$work/host.png"
    xdotool mousemove 40 32 click 1
    sleep 1
    xdotool mousemove 60 52 click 1
    sleep 5
    import -window root "$work/dialog.png"
    changed_part "$work/host.png" "$work/dialog.png" 60 dialog_win
    kill "$host" 2>/dev/null || true
    wait "$host" 2>/dev/null || true
    unregister_station_server "$win_bin" "$stop_event"
}

if [[ ! -x build/bin/host-sim ]]; then
    bash scripts/deps.sh
    source scripts/configure.sh
    [[ -f build/CMakeCache.txt ]] || ormisto_configure build
fi
cmake --build build -j "$(nproc)" --target Ormisto vserial-shim host-sim station-sim console-sim \
    vserial-pair >/dev/null

# ---- the consoles: a customer at console 1 of the demo, step by step --------

console_pictures() {
    local tmux=(tmux -u -S "$work/tmux.sock" -f /dev/null)
    "${tmux[@]}" new-session -d -s demo -x 80 -y 24 \
        "env TERM=xterm LANG=C.UTF-8 TMPDIR=$work ORMISTO_DEMO_SKIP_BUILD=1 \
         ORMISTO_DEMO_DISPENSE_MS=8000 bash $repo/scripts/demo.sh; sleep 600"
    screen() { "${tmux[@]}" capture-pane -p -t demo; }
    shows() { screen | grep -qF -- "$1"; }
    keys() { "${tmux[@]}" send-keys -t demo "$@"; }
    # Console 1's display: the screen's lines 4 and 5, inside the box's frame; its blanks
    # no-break spaces, which ImageMagick keeps at the start of a line.
    take() {  # take NAME TEXT: when the screen shows TEXT, console 1's box to NAME.png
        wait_for 30 shows "$2" || die "the console never showed «$2»"
        screen | python3 -c 'import sys; print("\n".join(l[4:24].replace(" ", "\u00a0") for l in sys.stdin.read().split("\n")[3:5]))' \
            >"$work/$1.txt"
        convert -background '#1d2b1d' -fill '#b8f5a0' -font DejaVu-Sans-Mono -pointsize 22 \
            -interline-spacing 4 label:"$(cat "$work/$1.txt")" -bordercolor '#1d2b1d' -border 14x10 \
            -bordercolor '#6b6b6b' -border 4 "$out/console_$1.png"
        shrink "$out/console_$1.png"
    }
    take greeting "Здравствуйте!"
    keys F1
    take pin "Введите ПИН-код"
    keys 1 2 3 4
    take nozzle "ВЫБЕРИТЕ ВИД ГСМ"
    keys Right
    wait_for 10 shows "←  АИ-95  →" || die "no АИ-95 after →"
    keys Enter
    wait_for 10 shows "НАБЕРИТЕ ДОЗУ" || die "no dose screen"
    keys 1 5
    take dose "НАБЕРИТЕ ДОЗУ 15"
    keys Enter
    take confirm "Подтвердите"
    # The confirmation is taken half a second after it went out; a person
    # presses again when the first press went unheeded.
    until shows "Произведите отпуск"; do
        keys Enter
        sleep 0.7
    done
    take dispense "Произведите отпуск"
    take end "Счастливого пути!"
    keys q
}

# ---- the GTK dialog: host-sim's main window on a virtual display ------------

gtk_pictures() {
    local station=$work/gtk-station
    mkdir -p "$station/WINDOWS" "$station/ZOLT/LogFiles"
    station_files "$station/WINDOWS"
    station_config "$station/station.json"
    : >"$station/journal.jsonl"
    export ORMISTO_ROOT=$station
    build/bin/station-sim --config "$station/station.json" --journal "$station/journal.jsonl" \
        >"$work/station-sim.out" 2>&1 &
    pids+=($!)
    wait_for 20 compgen -G "$station/dcom/*.sock" || die "station-sim did not start"
    build/bin/host-sim --window --journal "$station/journal.jsonl" >"$work/host-sim.out" 2>&1 &
    pids+=($!)
    local title='Настройка связи с пультами'
    wait_for 30 xdotool search --name 'host-sim: АЗС' || die "host-sim's window did not open"
    local host
    host=$(xdotool search --name 'host-sim: АЗС' | head -1)
    xdotool windowactivate --sync "$host" 2>/dev/null || xdotool windowfocus --sync "$host"
    sleep 1
    xdotool key --window "$host" alt+Cyrillic_en 2>/dev/null || true
    # The menu bar's second entry, "Настройка", opened with the mouse.
    eval "$(xdotool getwindowgeometry --shell "$host")"
    xdotool mousemove $((X + 75)) $((Y + 12)) click 1
    sleep 1
    import -window root -crop 300x80+"$X"+"$Y" "$out/host_menu_gtk.png"
    shrink "$out/host_menu_gtk.png"
    xdotool key Escape
    xdotool key --window "$host" Escape
    # The item, the last of the menu, opens the dialog.
    xdotool mousemove $((X + 75)) $((Y + 12)) click 1
    sleep 0.5
    xdotool key Up Return
    wait_for 30 xdotool search --name "$title" || die "the GTK dialog did not open"
    sleep 1.5
    local dialog
    dialog=$(xdotool search --name "$title" | head -1)
    import -window "$dialog" "$out/dialog_gtk.png"
    shrink "$out/dialog_gtk.png"
    xdotool key --window "$dialog" Escape
}

case $part in
    gtk) gtk_pictures; exit 0 ;;
    wine) wine_pictures; exit 0 ;;
esac

console_pictures
xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" --part=gtk

if ((windows)); then
    [[ -f build-win64/CMakeCache.txt ]] || bash scripts/build-windows.sh
    cmake --build build-win64 -j "$(nproc)" >/dev/null
    export ORMISTO_WINE_RIG=$repo/build-win64/wine-rig ORMISTO_NATIVE_BUILD=$repo/build
    rig=$repo/tests/windows/wine-rig.sh
    "$rig" setup >/dev/null
    status=0
    "$rig" display "$repo/tests/windows/wine-desktop.sh" bash "$0" --part=wine || status=$?
    "$rig" close >/dev/null || true
    ((status == 0)) || die "the Windows pictures failed"
fi
ls -l "$out"
