#!/usr/bin/env bash
# Starts ZELK Suite under Xvfb (OpenGL through Mesa's llvmpipe, so Material draws as on a desktop)
# and saves a PNG of the screen.
#   scripts/screenshot.sh OUT.png [--section NAME] [--language CODE] [--narrow-menu]
# ZELK_BUILD_DIR builds elsewhere than build/; SCREENSHOT_DELAY (seconds, default 3) is how long
# the window has to draw before the picture is taken.
set -euo pipefail
out="$(realpath -m "${1:?usage: screenshot.sh OUT.png [--section NAME] [--language CODE]}")"
shift
source "$(dirname "$0")/lib/build.sh"
source "$(dirname "$0")/lib/xvfb.sh"
zelk_build zelk-suite >/dev/null
zelk_start_xvfb
app=""
trap 'kill $app $zelk_xvfb_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$zelk_xvfb_fifo"' EXIT
display="$zelk_display"
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$zelk_build_dir/src/app/zelk-suite" "$@" &
app=$!
sleep "${SCREENSHOT_DELAY:-3}"
DISPLAY="$display" import -window root "$out"
echo "$out"
