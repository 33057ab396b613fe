#!/usr/bin/env bash
# Installs what is missing, builds, and starts ZELK Suite (the window). The command-line tool
# is built beside it: build/src/cli/zelk.
set -euo pipefail
source "$(dirname "$0")/lib/build.sh"
# Only what building and running need: the first start installs no test, fuzzing, packaging or
# benchmark tools. A build directory configured by the tests keeps its tests; a new one has none
# (they would need the test libraries).
zelk_deps=--run
options=()
[ -f "$zelk_build_dir/CMakeCache.txt" ] || options=(-DZELK_BUILD_TESTS=OFF)
zelk_build "${options[@]}" -- zelk-suite zelk >/dev/null
exec "$zelk_build_dir/src/app/zelk-suite" "$@"
