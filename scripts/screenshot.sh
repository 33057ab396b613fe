#!/usr/bin/env bash
# Starts ZELK Suite under Xvfb (OpenGL through Mesa's llvmpipe, so Material draws as on a desktop)
# and saves a PNG of the screen.
#   scripts/screenshot.sh OUT.png [--section NAME] [--language CODE] [--narrow-menu]
#                                 [--focus NAME] [--font-scale FACTOR]
# --focus gives the keyboard's focus to the named control, so that its focus ring shows.
# --font-scale draws the fonts that many times their usual size, as a desktop with a larger font
# would: a higher font dpi (QT_FONT_DPI=144 for 1.5), with Qt's own scaling of the whole window
# switched off, which would otherwise take that dpi for a denser screen and enlarge everything
# instead. The window follows its platform's font.
# ZELK_BUILD_DIR builds elsewhere than build/; SCREENSHOT_DELAY (seconds, default 3) is how long
# the window has to draw before the picture is taken.
set -euo pipefail
out="$(realpath -m "${1:?usage: screenshot.sh OUT.png [--section NAME] [--language CODE]}")"
shift
arguments=()
font_dpi=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--font-scale" ]; then
    font_dpi="$(awk -v f="${2:?--font-scale needs a factor}" 'BEGIN { printf "%d", 96 * f + 0.5 }')"
    shift 2
  else
    arguments+=("$1")
    shift
  fi
done
source "$(dirname "$0")/lib/build.sh"
source "$(dirname "$0")/lib/xvfb.sh"
zelk_build zelk-suite >/dev/null
zelk_start_xvfb
app=""
trap 'kill $app $zelk_xvfb_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$zelk_xvfb_fifo"' EXIT
display="$zelk_display"
if [ -n "$font_dpi" ]; then export QT_FONT_DPI="$font_dpi" QT_ENABLE_HIGHDPI_SCALING=0; fi
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$zelk_build_dir/src/app/zelk-suite" "${arguments[@]}" &
app=$!
sleep "${SCREENSHOT_DELAY:-3}"
DISPLAY="$display" import -window root "$out"
echo "$out"
