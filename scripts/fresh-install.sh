#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root that has never seen the project
# (debootstrap, minbase) and checks it there: the package and all it depends on install from the
# archive, both programs answer, the window loads its whole QML interface (offscreen) and opens a
# container ready to decrypt, and zelk makes a round trip. Needs root and the Debian archive.
# Not a test of CI: it takes a few minutes and downloads about 100 MB.
#   scripts/fresh-install.sh [DEB]      default: what scripts/package.sh built
set -euo pipefail
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
deb="${1:-$(ls "$root_dir"/dist/zelk-suite_*_amd64.deb)}"
command -v debootstrap >/dev/null || apt-get install -y --no-install-recommends debootstrap
fresh=$(mktemp -d /var/tmp/zelk-fresh.XXXXXX)
trap 'umount "$fresh/proc" 2>/dev/null || true
  if grep -q " $fresh/" /proc/mounts; then echo "fresh-install: $fresh is still mounted; left" >&2
  else rm -rf --one-file-system "$fresh"; fi' EXIT
debootstrap --variant=minbase bookworm "$fresh" http://deb.debian.org/debian >/dev/null
mount -t proc proc "$fresh/proc"
cp "$deb" "$fresh/tmp/zelk-suite.deb"
chroot "$fresh" /bin/bash -c 'apt-get update -q >/dev/null &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/zelk-suite.deb' \
  >"$fresh/tmp/install.log" 2>&1 || { tail -20 "$fresh/tmp/install.log"; exit 1; }
chroot "$fresh" /bin/bash -euo pipefail -c '
  zelk --version
  zelk-suite --version
  printf "a container as far as the name goes" > /tmp/x.zelk
  mkdir -m 700 /tmp/runtime
  cd /tmp
  XDG_RUNTIME_DIR=/tmp/runtime QT_QPA_PLATFORM=offscreen timeout 20 zelk-suite x.zelk \
    > /tmp/window.log 2>&1 || [ $? = 124 ]
  grep -q "Opened for decryption: /tmp/x.zelk" /tmp/window.log || { cat /tmp/window.log; exit 1; }
  if grep -qi "qml\|module .* is not installed" /tmp/window.log; then cat /tmp/window.log; exit 1; fi
  printf "fresh password\n" > /tmp/pw
  echo "plain text" > /tmp/p.txt
  zelk encrypt --password-file /tmp/pw /tmp/p.txt >/dev/null
  zelk decrypt --password-file /tmp/pw /tmp/p.txt.zelk >/dev/null
  cmp /tmp/p.txt /tmp/p.txt.txt
  # The network part of `zelk pwned` is a module of its own, found where the package put it: with
  # nobody listening on the service port, the query must fail on the connection, not on loading.
  if out=$(ZELK_PWNED_PASSWORDS_URL=http://127.0.0.1:9 zelk pwned --password-file /tmp/pw 2>&1); then
    echo "zelk pwned answered without a service: $out"; exit 1
  fi
  case "$out" in
  *"cannot be loaded"* | *"damaged"*) echo "the installed zelk pwned: $out"; exit 1 ;;
  esac
  for f in /usr/share/applications/zelk-suite.desktop /usr/share/mime/packages/zelk.xml \
           /usr/share/icons/hicolor/48x48/apps/zelk-suite.png /usr/share/man/man1/zelk.1.gz; do
    [ -f "$f" ] || { echo "missing $f"; exit 1; }
  done'
echo "fresh install: the package installs and works on a Debian 12 root that never built it"
