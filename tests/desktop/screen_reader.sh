#!/usr/bin/env bash
# The real zelk-suite under Xvfb with a D-Bus session and the accessibility bus, read through
# AT-SPI the way a screen reader reads it: every section, in English and in German. Each section
# is read in English first; another language's names are compared with the English ones.
#   screen_reader.sh BUILD_DIR [SECTION LANGUAGE [--print]]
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
# A home of its own: nothing of the user's settings or files is read or changed, and the
# encryption screen's file and its container live here.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"; kill $zelk_xvfb_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$zelk_xvfb_fifo"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
  XDG_CACHE_HOME="$scratch/home/.cache" XDG_DATA_HOME="$scratch/home/.local/share"
mkdir -p "$HOME"
export build extra here scratch
export ZELK_SECTIONS="${sections[*]}" ZELK_LANGUAGES="${languages[*]}"
# One session bus for the run, with the accessibility bus on it, as a desktop session has.
dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  status=0
  # Runs one section in one language; the English run leaves the names read for the others.
  read_section() {
    local section="$1" language="$2" options=("${@:3}")
    local files=()
    # A home of its own for each start: what one run switches on (the on-screen keyboard) is
    # not there for the next.
    export HOME="$scratch/$section-$language/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" \
      XDG_DATA_HOME="$HOME/.local/share"
    mkdir -p "$HOME"
    if [ "$section" = encryption ]; then
      # A file to encrypt, new for each run, so that no earlier container is in the way.
      mkdir -p "$scratch/$language"
      head -c 65536 /dev/urandom > "$scratch/$language/notes.txt"
      files=("$scratch/$language/notes.txt")
    fi
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/src/app/zelk-suite" --section "$section" \
      --language "$language" "${files[@]}" >"$scratch/app.log" 2>&1 &
    local app=$!
    local result=0
    /usr/bin/python3 "$here/screen_reader.py" "$section" "$language" "${options[@]}" || result=1
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    if [ $result -ne 0 ]; then
      echo "--- $section/$language: the program said:"
      cat "$scratch/app.log"
    fi
    return $result
  }
  for section in $ZELK_SECTIONS; do
    reference="$scratch/$section.names"
    show=()
    [ "$ZELK_LANGUAGES" = en ] && show=($extra)
    read_section "$section" en --save "$reference" "${show[@]}" || status=1
    for language in $ZELK_LANGUAGES; do
      [ "$language" = en ] && continue
      read_section "$section" "$language" --reference "$reference" $extra || status=1
    done
  done
  kill $launcher 2>/dev/null || true
  exit $status
'
