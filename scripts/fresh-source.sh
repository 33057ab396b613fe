#!/usr/bin/env bash
# Times the README's two commands on a fresh Debian 12 root that has never seen the project
# (debootstrap, minbase): the committed tree is copied in, then `scripts/run.sh --version`
# (install what building and running need, build, start) and `scripts/test.sh` (install the rest,
# build the tests, run them all) run there in turn, each timed. Needs root and the Debian archive.
# Not a test of CI: it downloads some hundreds of MB and takes a while.
#   scripts/fresh-source.sh [REV]      default: HEAD
set -euo pipefail
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
rev="${1:-HEAD}"
command -v debootstrap >/dev/null || apt-get install -y --no-install-recommends debootstrap
fresh=$(mktemp -d /var/tmp/zelk-source.XXXXXX)
# The root's /dev and /sys are the machine's own, bound in: they must be unmounted, every mount
# under them too, before anything is removed, and the removal never leaves the root's own file
# system. While anything is still mounted there, the root is left as it is.
cleanup() {
  umount -R "$fresh/dev" 2>/dev/null || true
  umount -R "$fresh/sys" 2>/dev/null || true
  umount "$fresh/proc" 2>/dev/null || true
  if grep -q " $fresh/" /proc/mounts; then
    echo "fresh-source: $fresh is still mounted in part; left as it is" >&2
  else
    rm -rf --one-file-system "$fresh"
  fi
}
trap cleanup EXIT
debootstrap --variant=minbase bookworm "$fresh" http://deb.debian.org/debian >/dev/null
mount -t proc proc "$fresh/proc"
mount --rbind /sys "$fresh/sys"
mount --make-rslave "$fresh/sys"
mount --rbind /dev "$fresh/dev"
mount --make-rslave "$fresh/dev"
mkdir -p "$fresh/src/zelk"
git -C "$root_dir" archive "$rev" | tar -x -C "$fresh/src/zelk"
log="${TMPDIR:-/tmp}/zelk-fresh-source.log"
: > "$log"
timed() {
  local label="$1" start end
  shift
  start=$(date +%s)
  # A new login's environment: the tests choose their own display platform (the screen reader's
  # needs a real X server, which it starts), and `--version` needs none.
  if chroot "$fresh" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      /bin/bash -c "cd /src/zelk && $*" >>"$log" 2>&1; then
    end=$(date +%s)
    echo "$label: $((end - start)) s"
  else
    end=$(date +%s)
    echo "$label: failed after $((end - start)) s (see $log)"
    return 1
  fi
}
timed "scripts/run.sh --version (install, build, start)" scripts/run.sh --version
timed "scripts/test.sh (install the rest, build the tests, run them)" scripts/test.sh
