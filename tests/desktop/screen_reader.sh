#!/usr/bin/env bash
# The real zelk-suite under Xvfb with a D-Bus session and the accessibility bus, read through
# AT-SPI the way a screen reader reads it: every section, in English and in German.
#   screen_reader.sh BUILD_DIR [SECTION LANGUAGE --print]
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/lib/xvfb.sh"
zelk_start_xvfb
export DISPLAY="$zelk_display"
if [ $# -ge 3 ]; then
  sections=("$2")
  languages=("$3")
else
  sections=(home encryption pro decryption settings passwordChecker passwordGenerator
    checksumGenerator)
  languages=(en de)
fi
extra="${4:-}"
export build extra
export ZELK_SECTIONS="${sections[*]}" ZELK_LANGUAGES="${languages[*]}"
# One session bus for the run, with the accessibility bus on it, as a desktop session has.
exec dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  status=0
  for language in $ZELK_LANGUAGES; do
    for section in $ZELK_SECTIONS; do
      QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/src/app/zelk-suite" --section "$section" \
        --language "$language" >/dev/null 2>&1 &
      app=$!
      /usr/bin/python3 '"$here"'/screen_reader.py "$section" "$language" $extra || status=1
      kill "$app" 2>/dev/null || true
      wait "$app" 2>/dev/null || true
    done
  done
  exit $status
'
