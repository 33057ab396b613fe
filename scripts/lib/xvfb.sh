# Sourced by the scripts, never run: an X server without a screen, for looking at the window.
#   zelk_start_xvfb [WxH]  starts Xvfb (1400x900 unless given; OpenGL through Mesa's llvmpipe)
#                          and sets zelk_display; the server stops when the script exits.
zelk_start_xvfb() {
  local size=${1:-1400x900}
  zelk_xvfb_fifo="$(mktemp -d)"
  trap 'kill $zelk_xvfb_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$zelk_xvfb_fifo"' EXIT
  # Xvfb takes a free display itself and writes its number to the pipe once it accepts clients,
  # so nothing has to guess a number or wait for it.
  mkfifo "$zelk_xvfb_fifo/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$zelk_xvfb_fifo/display" \
    >/dev/null 2>&1 &
  zelk_xvfb_pid=$!
  local number=""
  read -r number <"$zelk_xvfb_fifo/display" || true
  if [ -z "$number" ]; then
    echo "$(basename "$0"): Xvfb did not start" >&2
    exit 1
  fi
  zelk_display=":$number"
}
