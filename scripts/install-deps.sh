#!/usr/bin/env bash
# Installs the Debian packages that ZELK Suite needs. Does nothing when they are all installed.
#   scripts/install-deps.sh          everything: build, run, test, fuzz, package and benchmark
#   scripts/install-deps.sh --run    only what building and running the two programs need
set -euo pipefail

# Building the window and the command-line tool, and running them.
RUN_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # the translations of zelk's messages: msgfmt at build time (xgettext and msgmerge for the
  # catalogues' check)
  gettext
  # engine
  libssl-dev libargon2-dev libzip-dev zlib1g-dev nlohmann-json3-dev nettle-dev
  # the application (Qt 6 Quick, Material style)
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-qpa-plugins
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window
  qml6-module-qtcore
  qt6-translations-l10n libqt6svg6 libgl1-mesa-dri fonts-dejavu-core xdg-utils
  # the file-open dialog where the desktop has none of its own: Qt's widget dialog
  libqt6widgets6
  # the icons, rendered from their SVG at build time
  librsvg2-bin
)

# The rest of the work on the project: its tests, fuzzing, the package and the benchmarks.
WORK_PACKAGES=(
  clang-format git
  # fuzzing (optional build, ZELK_FUZZ=ON): clang with its libFuzzer runtime
  clang libclang-rt-14-dev
  # tests (openssl makes the loopback HTTPS server's certificate authority; disk images of file
  # systems without unnamed files: FAT through the kernel, exFAT through FUSE)
  libgtest-dev libgmock-dev python3 python3-cryptography openssl
  dosfstools exfatprogs exfat-fuse qml6-module-qttest
  # the shell completions, loaded by each shell
  bash-completion zsh fish
  # the tools that check the desktop files
  desktop-file-utils appstream libxml2-utils shared-mime-info libglib2.0-bin
  # the Debian package (scripts/package.sh): its checker
  lintian
  # screenshots, and the window read through the accessibility bus as a screen reader reads it
  xvfb xauth imagemagick dbus at-spi2-core python3-pyatspi
  # the window under a real window manager, which draws a frame around it, and its geometry read
  openbox x11-utils xdotool
  # benchmarks: the peers measured against (zip for the sizes of packed groups), and the timer
  age gnupg 7zip zip time bc
)

PACKAGES=("${RUN_PACKAGES[@]}")
case "${1:-}" in
  --run) ;;
  "") PACKAGES+=("${WORK_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e '^lock$' -e '^partial$' -e '^auxfiles$')" ]; then
  $SUDO apt-get update
fi
echo "install-deps: installing ${missing[*]}"
if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  # Stale package lists name versions that the archive no longer holds: refresh once and retry.
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
