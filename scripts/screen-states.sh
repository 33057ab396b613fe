#!/usr/bin/env bash
# Saves PNGs of the screens in the states worth looking at (Pro with Argon2 and with a refused
# iterations value, a job with its bar filling and done, the file dialog over the window, a
# password's strength, the list of files with a folder and a missing path marked, a refused
# password, the on-screen keyboard open; the checksum running and matched, a generated password,
# the breach checker's answer and its error after a server that never answers), in English and
# German, and the settings screen before and after an update check (English and Italian), under
# Xvfb. A local HTTPS server answers the network tools.
#   scripts/screen-states.sh OUT_DIR
set -euo pipefail
out="$(realpath -m "${1:?usage: screen-states.sh OUT_DIR}")"
source "$(dirname "$0")/lib/build.sh"
source "$(dirname "$0")/lib/xvfb.sh"
zelk_build zelk_screen_states >/dev/null
zelk_start_xvfb
DISPLAY="$zelk_display" QT_QPA_PLATFORM=xcb "$zelk_build_dir/tests/app/zelk_screen_states" "$out"
