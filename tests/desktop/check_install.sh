#!/usr/bin/env bash
# The installed desktop files, checked as a desktop would read them: installed into a temporary
# prefix, validated, registered in a data home of their own, then asked what a .zelk file is and
# what opens it. The manuals are checked against the programs' real --help texts.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check_install.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
share="$prefix/share"
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop-file-validate "$share/applications/zelk-suite.desktop"
appstreamcli validate --no-net "$share/metainfo/io.github.zelk_suite.ZelkSuite.metainfo.xml" >/dev/null
xmllint --noout "$share/mime/packages/zelk.xml" \
  "$share/metainfo/io.github.zelk_suite.ZelkSuite.metainfo.xml"

for size in 16 32 48 64 128 256; do
  icon="$share/icons/hicolor/${size}x${size}/apps/zelk-suite.png"
  [ -f "$icon" ] || fail "no ${size} px icon"
  # The PNG header holds width and height at bytes 16..23.
  read -r w h < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "the ${size} px icon is ${w}x${h}"
done
[ -f "$share/icons/hicolor/scalable/apps/zelk-suite.svg" ] || fail "no scalable icon"

# Registered in a data home of its own, as a package's triggers would do system-wide.
export XDG_DATA_HOME="$share" XDG_DATA_DIRS="/usr/share" XDG_CURRENT_DESKTOP=GNOME
update-mime-database "$share/mime"
update-desktop-database "$share/applications"
printf 'not really a container' > "$work/x.zelk"
type=$(xdg-mime query filetype "$work/x.zelk")
[ "$type" = "application/x-zelk" ] || fail "x.zelk is $type"
handler=$(xdg-mime query default application/x-zelk)
[ "$handler" = "zelk-suite.desktop" ] || fail "application/x-zelk opens with '$handler'"

# Every option the programs list is in their manual.
for command in encrypt decrypt verify checksum genpass pwned; do
  for option in $("$prefix/bin/zelk" "$command" --help | grep -o -- '--[a-z0-9-]*' | sort -u); do
    zgrep -q -- "$(printf '%s' "$option" | sed 's/-/\\\\-/g')" "$share/man/man1/zelk.1.gz" ||
      fail "zelk.1 does not describe $command $option"
  done
done
for option in $(QT_QPA_PLATFORM=offscreen "$prefix/bin/zelk-suite" --help | grep -o -- '--[a-z0-9-]*' |
  sort -u); do
  zgrep -q -- "$(printf '%s' "$option" | sed 's/-/\\\\-/g')" "$share/man/man1/zelk-suite.1.gz" ||
    fail "zelk-suite.1 does not describe $option"
done
# The installed zelk finds the network part of `pwned` where it was installed: with nobody
# listening on the service's port, the query fails on the connection, not on loading.
printf 'pw\n' > "$work/pw"
if out=$(ZELK_PWNED_PASSWORDS_URL=http://127.0.0.1:9 "$prefix/bin/zelk" pwned \
  --password-file "$work/pw" 2>&1); then
  fail "zelk pwned answered without a service: $out"
fi
case "$out" in
*"cannot be loaded"* | *"damaged"*) fail "the installed zelk pwned: $out" ;;
esac
# The installed zelk finds its translations where they were installed.
for expected in "de|zelk: Fehler: Datei nicht gefunden: " "it|zelk: errore: file inesistente: " \
  "fr|zelk : erreur : fichier introuvable : " "es|zelk: error: no existe el archivo: " \
  "pt|zelk: erro: arquivo inexistente: "; do
  language=${expected%%|*}
  out=$(env -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 LANGUAGE="$language" "$prefix/bin/zelk" decrypt \
    --password-file "$work/pw" "$work/none.zelk" 2>&1) && fail "a missing container decrypted"
  [ "$out" = "${expected#*|}$work/none.zelk" ] || fail "the installed zelk in $language: $out"
done
echo "desktop files: all checks passed"
