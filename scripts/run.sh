#!/usr/bin/env bash
# Installs what is missing, builds, and starts ZELK Suite (the window). The command-line tool
# is built beside it: build/src/cli/zelk.
set -euo pipefail
source "$(dirname "$0")/lib/build.sh"
zelk_build zelk-suite zelk >/dev/null
exec "$zelk_build_dir/src/app/zelk-suite" "$@"
