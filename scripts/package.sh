#!/usr/bin/env bash
# Builds the Debian packages into dist/: zelk-suite_<version>_amd64.deb (CPack) and
# zelk-suite-dbgsym_<version>_amd64.deb (the programs' detached debug symbols, found by build
# id), shows their control data, checks them with lintian, then checks that they are
# reproducible: the same tree built again from nothing must give the same bytes. Both builds
# start from an empty build-package/ (the path is part of what the QML compiler's output
# depends on, so it stays the same).
#   scripts/package.sh              build, package, build again and compare
#   scripts/package.sh --no-check   build and package once
# Every time in the packages is SOURCE_DATE_EPOCH, the last commit's time unless it is set.
set -euo pipefail
source "$(dirname "$0")/lib/build.sh"
check=yes
case "${1:-}" in
  "") ;;
  --no-check) check=no ;;
  *) echo "usage: $0 [--no-check]" >&2; exit 2 ;;
esac
umask 022
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$zelk_root" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
if [ -n "$(git -C "$zelk_root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "package: the tree has uncommitted changes; the packages are of the tree, not of the commit" >&2
fi
build="$zelk_root/build-package"
jobs=$(nproc 2>/dev/null || echo 2)

# A build of the programs from nothing, without the tests.
fresh_build() {
  rm -rf "$build"
  cmake -S "$zelk_root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
}

# package BUILD_DIR OUT_DIR: the two packages of that build into OUT_DIR.
package() {
  local build="$1" out="$2" work deb
  work=$(mktemp -d)
  (cd "$build" && cpack -G DEB -B "$work" >/dev/null)
  deb=$(ls "$work"/zelk-suite_*_amd64.deb)
  mkdir -p "$out"
  cp "$deb" "$out/"
  debug_symbols "$build" "$out/$(basename "$deb")" "$out"
  rm -rf "$work"
}

# debug_symbols BUILD_DIR DEB OUT_DIR: the -dbgsym package of DEB, its ELF files' debug sections
# taken from the build tree's unstripped files of the same build id, laid out as debhelper lays
# them out (usr/lib/debug/.build-id/xx/rest.debug, the documentation the main package's).
debug_symbols() {
  local build="$1" deb="$2" out="$3" stage root file id unstripped ids=() name version arch
  stage=$(mktemp -d)
  dpkg-deb -x "$deb" "$stage/package"
  root="$stage/dbgsym"
  mkdir -p "$root/DEBIAN" "$root/usr/share/doc"
  while IFS= read -r -d '' file; do
    readelf -h "$file" >/dev/null 2>&1 || continue
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
    [ -n "$id" ] || { echo "package: ${file#"$stage/package"} has no build id" >&2; exit 1; }
    unstripped=""
    while IFS= read -r -d '' candidate; do
      if [ "$(readelf -n "$candidate" 2>/dev/null | sed -n 's/^ *Build ID: *//p')" = "$id" ]; then
        unstripped="$candidate"
        break
      fi
    done < <(find "$build/src" -type f -name "$(basename "$file")" -print0)
    [ -n "$unstripped" ] || { echo "package: no unstripped $(basename "$file") in $build" >&2; exit 1; }
    mkdir -p "$root/usr/lib/debug/.build-id/${id:0:2}"
    objcopy --only-keep-debug --compress-debug-sections "$unstripped" \
      "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    chmod 0644 "$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    ids+=("$id")
  done < <(find "$stage/package" -type f -print0 | sort -z)
  name=$(dpkg-deb -f "$deb" Package)
  version=$(dpkg-deb -f "$deb" Version)
  arch=$(dpkg-deb -f "$deb" Architecture)
  ln -s "$name" "$root/usr/share/doc/$name-dbgsym"
  cat > "$root/DEBIAN/control" <<EOF
Package: $name-dbgsym
Source: $name
Version: $version
Auto-Built-Package: debug-symbols
Architecture: $arch
Maintainer: $(dpkg-deb -f "$deb" Maintainer)
Installed-Size: $(du -sk --apparent-size "$root/usr" | cut -f1)
Depends: $name (= $version)
Section: debug
Priority: optional
Description: debug symbols for $name
Build-Ids: ${ids[*]}
EOF
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out/${name}-dbgsym_${version}_${arch}.deb" >/dev/null
  rm -rf "$stage"
}

"$zelk_root/scripts/install-deps.sh"
out="$zelk_root/dist"
rm -f "$out"/zelk-suite_*_amd64.deb "$out"/zelk-suite-dbgsym_*_amd64.deb
fresh_build
package "$build" "$out"
debs=("$out"/zelk-suite_*_amd64.deb "$out"/zelk-suite-dbgsym_*_amd64.deb)
for deb in "${debs[@]}"; do
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
done
if command -v lintian >/dev/null; then
  lintian --info "${debs[@]}" || true
fi

if [ "$check" = yes ]; then
  again=$(mktemp -d)
  trap 'rm -rf "$again"' EXIT
  fresh_build
  package "$build" "$again"
  differ=0
  for deb in "${debs[@]}"; do
    if ! cmp -s "$deb" "$again/$(basename "$deb")"; then
      echo "package: $(basename "$deb") is not reproducible; what differs:" >&2
      a=$(mktemp -d); b=$(mktemp -d)
      dpkg-deb -R "$deb" "$a"; dpkg-deb -R "$again/$(basename "$deb")" "$b"
      diff -rq "$a" "$b" >&2 || true
      rm -rf "$a" "$b"
      differ=1
    fi
  done
  [ "$differ" = 0 ] || exit 1
  echo "package: reproducible (built twice from nothing, the same bytes)"
fi
for deb in "${debs[@]}"; do sha256sum "$deb"; done
