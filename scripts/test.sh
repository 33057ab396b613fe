#!/usr/bin/env bash
# Installs what is missing, builds, runs every test, then runs the engine's tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "$0")/lib/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)

zelk_build -DZELK_WERROR=ON --
(cd "$zelk_build_dir" && ctest --output-on-failure -j "$jobs")

sanitize="$zelk_root/build-sanitize"
cmake -S "$zelk_root" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELK_SANITIZE=ON \
  -DZELK_WERROR=ON -DZELK_CORE_ONLY=ON
cmake --build "$sanitize" -j "$jobs" --target zelk_core_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$sanitize" && ctest --output-on-failure -j "$jobs" -L core)
