#!/usr/bin/env bash
# Cold start of the window to its first frame under Xvfb (OpenGL through llvmpipe): wall time
# from starting the process to the first frame swapped, median of RUNS runs (default 9).
# ZELK_BUILD_DIR builds elsewhere than build/.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
source "$(dirname "$0")/../scripts/lib/xvfb.sh"
zelk_build zelk-suite >/dev/null
runs=${RUNS:-9}
zelk_start_xvfb
display="$zelk_display"
times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%6N)
  frame=$(DISPLAY="$display" QT_QPA_PLATFORM=xcb ZELK_EXIT_AFTER_FIRST_FRAME=1 \
    "$zelk_build_dir/src/app/zelk-suite" 2>/dev/null | awk '/^first-frame/ {print $2}')
  times+=("$(( frame - start ))")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
printf 'runs: %s, median %.3f s, min %.3f s, max %.3f s\n' "$runs" \
  "$(echo "$median / 1000000" | bc -l)" "$(echo "$(echo "$sorted" | head -1) / 1000000" | bc -l)" \
  "$(echo "$(echo "$sorted" | tail -1) / 1000000" | bc -l)"
