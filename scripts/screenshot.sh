#!/usr/bin/env bash
# Starts ZELK Suite under Xvfb (OpenGL through Mesa's llvmpipe, so Material draws as on a desktop)
# and saves a PNG of the screen.
#   scripts/screenshot.sh OUT.png [--section NAME] [--language CODE]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:?usage: screenshot.sh OUT.png [--section NAME] [--language CODE]}")"
shift
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target zelk-suite >/dev/null
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$app" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$root/build/src/app/zelk-suite" "$@" &
app=$!
sleep "${SCREENSHOT_DELAY:-3}"
DISPLAY="$display" import -window root "$out"
echo "$out"
