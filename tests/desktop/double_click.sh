#!/usr/bin/env bash
# The double-click path, under Xvfb: installed into a temporary prefix and registered in a data
# home of its own, `xdg-open x.zelk` starts the window ready to decrypt that file, and a second
# `xdg-open y.txt` (with zelk-suite made that type's handler there) hands the file to the same
# window. The window tells what it opened on its standard output, which xdg-open hands on.
#   double_click.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: double_click.sh BUILD_DIR}
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
zelk_start_xvfb
work=$(mktemp -d)
trap 'pkill -f "^$work/prefix/bin/zelk-suite" 2>/dev/null || true; pkill -f "^zelk-suite $work" 2>/dev/null || true;
      kill $zelk_xvfb_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work" "$zelk_xvfb_fifo"' EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/window.log" ] && cat "$work/window.log" >&2; exit 1; }
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
export XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS="/usr/share" XDG_CURRENT_DESKTOP=GNOME
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export DISPLAY="$zelk_display" QT_QPA_PLATFORM=xcb PATH="$prefix/bin:$PATH"
unset WAYLAND_DISPLAY ZELK_EXIT_AFTER_FIRST_FRAME
mkdir -p "$XDG_CONFIG_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
update-mime-database "$XDG_DATA_HOME/mime"
update-desktop-database "$XDG_DATA_HOME/applications"
xdg-mime default zelk-suite.desktop text/plain
printf 'a container, as far as the file type goes' > "$work/x.zelk"
printf 'notes' > "$work/y.txt"

# Waits up to a minute for the window to say `$1`.
said() {
  for _ in $(seq 600); do
    grep -qF -- "$1" "$work/window.log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
xdg-open "$work/x.zelk" >"$work/window.log" 2>&1 &
said "Opened for decryption: $work/x.zelk" || fail "the window did not open x.zelk to decrypt"
xdg-open "$work/y.txt" >>"$work/second.log" 2>&1 || fail "xdg-open y.txt: $(cat "$work/second.log")"
said "Opened for encryption: $work/y.txt" || fail "the open window did not take y.txt"
# The second start hands its file over and ends; on a busy machine it may still be ending when
# the window logs the file, so wait (up to a minute) for it to be gone.
for _ in $(seq 600); do
  count=$(pgrep -fc -- "zelk-suite $work" || true)
  [ "$count" = "1" ] && break
  sleep 0.1
done
[ "$count" = "1" ] || fail "$count windows are running"
echo "double click: the container opened to decrypt, the second file reached the same window"
