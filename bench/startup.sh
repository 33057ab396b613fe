#!/usr/bin/env bash
# Cold start of the window to its first frame under Xvfb (OpenGL through llvmpipe): wall time
# from starting the process to the first frame swapped, median of RUNS runs (default 9).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target zelk-suite >/dev/null
runs=${RUNS:-9}
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
times=()
for _ in $(seq "$runs"); do
  start=$(date +%s%6N)
  frame=$(DISPLAY="$display" QT_QPA_PLATFORM=xcb ZELK_EXIT_AFTER_FIRST_FRAME=1 \
    "$root/build/src/app/zelk-suite" 2>/dev/null | awk '/^first-frame/ {print $2}')
  times+=("$(( frame - start ))")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
printf 'runs: %s, median %.3f s, min %.3f s, max %.3f s\n' "$runs" \
  "$(echo "$median / 1000000" | bc -l)" "$(echo "$(echo "$sorted" | head -1) / 1000000" | bc -l)" \
  "$(echo "$(echo "$sorted" | tail -1) / 1000000" | bc -l)"
