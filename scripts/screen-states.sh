#!/usr/bin/env bash
# Saves PNGs of the encryption and decryption screens in the states worth looking at (Pro with
# Argon2 and with a refused iterations value, a job with its bar filling and done, a refused
# password, the on-screen keyboard open), in English and German, under Xvfb.
#   scripts/screen-states.sh OUT_DIR
set -euo pipefail
out="$(realpath -m "${1:?usage: screen-states.sh OUT_DIR}")"
source "$(dirname "$0")/lib/build.sh"
source "$(dirname "$0")/lib/xvfb.sh"
zelk_build zelk_screen_states >/dev/null
zelk_start_xvfb
DISPLAY="$zelk_display" QT_QPA_PLATFORM=xcb "$zelk_build_dir/tests/app/zelk_screen_states" "$out"
