#!/usr/bin/env bash
# scripts/demo.sh --dialog as a newcomer starts it, on a virtual display: the
# consoles come up in the terminal (tmux) and the configuration dialog opens in
# a window of its own, showing the demo's three consoles; its picture goes to
# BUILD_DIR/demo_dialog.png. Then q in the terminal ends everything.
#
#   demo_dialog.sh SOURCE_DIR BUILD_DIR   (run under xvfb-run)
set -euo pipefail
source_dir=$1 build_dir=$2
work=$(mktemp -d)
tmux=(tmux -u -S "$work/tmux.sock" -f /dev/null)
cleanup() {
    "${tmux[@]}" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    "${tmux[@]}" capture-pane -p -t demo 2>/dev/null >&2 || true
    for f in "$work"/ormisto-demo.*/*.out; do [[ -f $f ]] && { echo "--- $f"; cat "$f"; } >&2; done
    exit 1
}
wait_for() {  # wait_for SECONDS COMMAND...
    local end=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < end)) || return 1
        sleep 0.2
    done
}

[[ -n ${DISPLAY:-} ]] || fail "no display (run under xvfb-run)"
"${tmux[@]}" new-session -d -s demo -x 100 -y 40 \
    "env TERM=xterm LANG=C.UTF-8 DISPLAY=$DISPLAY TMPDIR=$work ORMISTO_DEMO_SKIP_BUILD=1 \
     ORMISTO_DEMO_BUILD_DIR=$build_dir bash $source_dir/scripts/demo.sh --dialog; sleep 600"

# The dialog's window, opened from the station program's menu.
title='Настройка связи с пультами'
wait_for 120 xdotool search --name "$title" || fail "the dialog did not open"
window=$(xdotool search --name "$title" | head -1)
# Its list holds the demo's consoles once the station's configuration is read.
sleep 1
import -window "$window" "$build_dir/demo_dialog.png" || fail "no picture of the dialog"
# The consoles run meanwhile: the terminal shows them.
"${tmux[@]}" capture-pane -p -t demo | grep -q 'Пульт 1' || fail "the consoles are not on the terminal"

# Closing the dialog and quitting the demo end everything.
xdotool key --window "$window" Escape || true
"${tmux[@]}" send-keys -t demo q
wait_for 60 bash -c "\"\${@}\" capture-pane -p -t demo | grep -q 'Demo stopped'" _ "${tmux[@]}" ||
    fail "the demo did not stop"
echo "demo --dialog passed: $build_dir/demo_dialog.png"
