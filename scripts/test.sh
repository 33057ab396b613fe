#!/usr/bin/env bash
# Installs what is missing, builds, runs every test, then runs the engine's tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes the header reader and the unpacker.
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

# Fuzzing: both libFuzzer targets, built with clang under the same sanitizers, run side by side
# for a bounded time (ZELK_FUZZ_SECONDS, a minute by default), seeded with the frozen corpus's
# headers and archives. New inputs go to a scratch corpus; a crash, a leak or a time-out fails.
fuzz="$zelk_root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$zelk_root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZELK_FUZZ=ON -DZELK_SANITIZE=ON -DZELK_WERROR=ON -DZELK_CORE_ONLY=ON -DZELK_BUILD_TESTS=OFF
cmake --build "$fuzz" -j "$jobs" --target header_fuzzer unpack_fuzzer
seconds="${ZELK_FUZZ_SECONDS:-60}"
targets=(header_fuzzer unpack_fuzzer)
declare -A seeds=([header_fuzzer]=header [unpack_fuzzer]=zip)
declare -A pids=()
for target in "${targets[@]}"; do
  scratch="$fuzz/corpus/$target"
  mkdir -p "$scratch"
  (cd "$fuzz" && "$fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 "$scratch" "$zelk_root/tests/vectors/seeds/${seeds[$target]}" \
    > "$fuzz/$target.log" 2>&1) &
  pids[$target]=$!
done
status=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    echo "fuzz: $target: $(grep -m1 'stat::number_of_executed_units' "$fuzz/$target.log")"
  else
    echo "fuzz: $target FAILED" >&2
    tail -n 60 "$fuzz/$target.log" >&2
    status=1
  fi
done
exit "$status"
