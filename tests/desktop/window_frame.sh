#!/usr/bin/env bash
# The window on a 1280 x 720 screen under a real window manager (openbox), which tells the frame
# it draws only after the window is shown: once the window has settled, the whole of it, title
# bar and borders included, lies inside the work area, so nothing at its bottom is cut off.
#   window_frame.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: window_frame.sh BUILD_DIR}
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
zelk_start_xvfb 1280x720
work=$(mktemp -d)
trap 'kill $app_pid $wm_pid 2>/dev/null || true; kill $zelk_xvfb_pid 2>/dev/null || true;
      wait 2>/dev/null || true; rm -rf "$work" "$zelk_xvfb_fifo"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export DISPLAY="$zelk_display" QT_QPA_PLATFORM=xcb HOME="$work" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
unset WAYLAND_DISPLAY ZELK_EXIT_AFTER_FIRST_FRAME
mkdir -m 700 "$XDG_RUNTIME_DIR"
openbox --config-file /dev/null >"$work/wm.log" 2>&1 &
wm_pid=$!
# The manager owns the screen once it has set the work area.
for _ in $(seq 600); do
  xprop -root _NET_WORKAREA 2>/dev/null | grep -q '=' && break
  sleep 0.1
done
read -r ax ay aw ah < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4)
"$build/src/app/zelk-suite" >"$work/window.log" 2>&1 &
app_pid=$!

# The frame as it stands: left top width height of the whole window (client and frame).
outer() {
  local id=$1 info x y w h l r t b
  info=$(xwininfo -id "$id")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
inside() {
  local x=$1 y=$2 w=$3 h=$4
  [ "$x" -ge "$ax" ] && [ "$y" -ge "$ay" ] && [ $((x + w)) -le $((ax + aw)) ] &&
    [ $((y + h)) -le $((ay + ah)) ]
}
# Waits (up to a minute) for the framed window, then for it to lie inside the area: a window
# that stays outside fails here.
id=""
last=""
for _ in $(seq 600); do
  if [ -z "$id" ]; then
    id=$(xdotool search --onlyvisible --name '^ZELK Suite$' 2>/dev/null | tail -1 || true)
  fi
  if [ -n "$id" ] && xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
    last=$(outer "$id")
    # shellcheck disable=SC2086
    inside $last && break
  fi
  sleep 0.1
done
[ -n "$id" ] || fail "no window appeared: $(cat "$work/window.log")"
# shellcheck disable=SC2086
inside $last || fail "the window ($last as x y width height) reaches outside the work area ($ax $ay $aw $ah)"
echo "window frame: $last inside the work area $ax $ay $aw $ah"
