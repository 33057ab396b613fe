#!/usr/bin/env bash
# Installs what is missing, builds, and starts ZELK Suite (the window). The command-line tool
# is built beside it: build/src/cli/zelk.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 2)" --target zelk-suite zelk >/dev/null
exec "$root/build/src/app/zelk-suite" "$@"
