#!/usr/bin/env bash
# Installs what is missing, builds, runs every test, then runs the engine's tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes the header reader, the unpacker,
# whole containers and the encrypt-then-decrypt round trip.
set -euo pipefail
source "$(dirname "$0")/lib/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)

zelk_build -DZELK_WERROR=ON -DZELK_BUILD_TESTS=ON --
(cd "$zelk_build_dir" && ctest --output-on-failure -j "$jobs")

sanitize="$zelk_root/build-sanitize"
cmake -S "$zelk_root" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELK_SANITIZE=ON \
  -DZELK_WERROR=ON -DZELK_CORE_ONLY=ON
cmake --build "$sanitize" -j "$jobs" --target zelk_core_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$sanitize" && ctest --output-on-failure -j "$jobs" -L core)

# Fuzzing: every libFuzzer target, built with clang under the same sanitizers, run side by side
# (one core each) for a bounded time (ZELK_FUZZ_SECONDS, a minute by default), seeded from the
# frozen corpus and given the words of its input (fuzz/dict/). The whole-container target's seeds
# are the corpus's headers, each followed by a NUL and its archive (or a line of text). New inputs
# go to a scratch corpus; a crash, a leak or a time-out fails.
fuzz="$zelk_root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$zelk_root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZELK_FUZZ=ON -DZELK_SANITIZE=ON -DZELK_WERROR=ON -DZELK_CORE_ONLY=ON -DZELK_BUILD_TESTS=OFF
targets=(header_fuzzer unpack_fuzzer container_fuzzer roundtrip_fuzzer)
cmake --build "$fuzz" -j "$jobs" --target "${targets[@]}"
seconds="${ZELK_FUZZ_SECONDS:-60}"
vectors="$zelk_root/tests/vectors/seeds"
dicts="$zelk_root/fuzz/dict"
containerSeeds="$fuzz/seeds/container_fuzzer"
rm -rf "$containerSeeds"
mkdir -p "$containerSeeds"
for header in "$vectors"/header/*.json; do
  name="$(basename "$header" .json)"
  {
    cat "$header"
    printf '\0'
    if [ -f "$vectors/zip/$name.zip" ]; then cat "$vectors/zip/$name.zip"; else echo "$name"; fi
  } > "$containerSeeds/$name"
done
cat "$dicts/header.dict" "$dicts/zip.dict" > "$fuzz/container.dict"
declare -A seeds=([header_fuzzer]="$vectors/header" [unpack_fuzzer]="$vectors/zip"
  [container_fuzzer]="$containerSeeds" [roundtrip_fuzzer]="$zelk_root/fuzz/seeds/roundtrip_fuzzer")
declare -A dict=([header_fuzzer]="$dicts/header.dict" [unpack_fuzzer]="$dicts/zip.dict"
  [container_fuzzer]="$fuzz/container.dict" [roundtrip_fuzzer]="$dicts/zip.dict")
declare -A pids=()
for target in "${targets[@]}"; do
  scratch="$fuzz/corpus/$target"
  mkdir -p "$scratch"
  (cd "$fuzz" && "$fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -dict="${dict[$target]}" "$scratch" "${seeds[$target]}" \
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
