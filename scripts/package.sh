#!/usr/bin/env bash
# Builds the Debian package zelk-suite_<version>_amd64.deb into dist/ with CPack, then shows its
# control data and checks it with lintian.
#   scripts/package.sh
set -euo pipefail
source "$(dirname "$0")/lib/build.sh"
zelk_build >/dev/null
out="$zelk_root/dist"
(cd "$zelk_build_dir" && cpack -G DEB -B "$zelk_build_dir/package" >/dev/null)
deb=$(ls "$zelk_build_dir"/package/zelk-suite_*_amd64.deb)
cp "$deb" "$out/"
deb="$out/$(basename "$deb")"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
if command -v lintian >/dev/null; then
  lintian --info "$deb" || true
fi
echo "$deb"
