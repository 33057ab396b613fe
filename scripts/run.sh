#!/usr/bin/env bash
# Installs what is missing, builds, and starts ZELK Suite. Until the window exists this is the
# `zelk` command-line tool, given the arguments of this script.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 2)" --target zelk >/dev/null
exec "$root/build/src/cli/zelk" "$@"
