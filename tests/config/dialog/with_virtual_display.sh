#!/bin/sh
# Runs a GTK test on a virtual X display of its own (xvfb-run), 24-bit so that
# its photographs show true colours. Where no virtual display can be started
# the test runs as it is, on the display it finds or, without one, skipping.
screen="-screen 0 1280x1024x24"
if command -v xvfb-run >/dev/null 2>&1 && xvfb-run -a -s "$screen" true >/dev/null 2>&1; then
    exec xvfb-run -a -s "$screen" "$@"
fi
echo "no virtual X display could be started" >&2
exec "$@"
