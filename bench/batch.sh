#!/usr/bin/env bash
# A batch against the same files one after another: `zelk encrypt --each` of COUNT files of
# SIZE_MIB each against one `zelk encrypt` per file in turn, and `zelk decrypt` of the COUNT
# containers at once against one `zelk decrypt` per container. Not a test: the numbers go into
# bench/README.md.
#
#   bench/batch.sh [COUNT [SIZE_MIB]]       default: 8 files of 256 MiB
#
# The floor is the disk's: `cp` of the COUNT files at once (one cp per file, all started
# together, into the page cache as zelk writes), which is what a batch can approach once the
# cores no longer limit it. Each figure
# runs REPEAT times (default 5), the batch and the files one after another in turns (B S, S B,
# ...), so a drift of the machine moves both alike; the table shows the median wall time, the
# cores kept busy (CPU time over wall time) and the speed-up taken pair by pair. As in bench/run.sh, every timed run reads inputs made just before
# it (new bytes: plain files to encrypt, containers of new random payloads to decrypt), writes
# into memory prepared the same way (bench/lib/memory.sh) and starts after a sync. ZELK: the zelk
# to measure (default: this checkout's, built).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
source "$zelk_root/bench/lib/memory.sh"
source "$zelk_root/bench/lib/stats.sh"
if [ -z "${ZELK:-}" ]; then zelk_build zelk >/dev/null; fi
zelk="$(realpath "${ZELK:-$zelk_build_dir/src/cli/zelk}")"
count=${1:-8}
mib=${2:-256}
repeat=${REPEAT:-5}
work="${BENCH_DIR:-$(mktemp -d /var/tmp/zelk-batch.XXXXXX)}"
trap 'bench_memory_end; rm -rf "$work"' EXIT
mkdir -p "$work"
cd "$work"
if [ -w /proc/sys/vm/drop_caches ]; then
  sync
  echo 1 > /proc/sys/vm/drop_caches
fi
bench_memory_start
printf 'benchmark password\n' > pw
size=$((mib * 1048576))
bytes=$((count * size))
files=()
for i in $(seq "$count"); do files+=("f$i.bin"); done

# inputs plain|sealed: the COUNT inputs, new bytes each (bench/sealed_random.py), made side by
# side; none of this is timed.
inputs() {
  local f pids=()
  for f in "${files[@]}"; do
    if [ "$1" = plain ]; then
      python3 "$zelk_root/bench/sealed_random.py" --plain "$f" "$size" &
    else
      python3 "$zelk_root/bench/sealed_random.py" "$f.zelk" "$size" pw &
    fi
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
}

# timed LOG COMMAND...: one run, "wall_seconds cpu_seconds" appended to LOG (the CPU time, user
# and system, of the run and all it started); a failed run ends the benchmark.
timed() {
  local log=$1
  shift
  bench_memory_prepare "$bytes"
  sync
  bench_run "$log" "$@"
}

# The commands timed, each a whole run over the COUNT files.
one_after_another() {
  local verb=$1 f
  shift
  for f in "$@"; do "$zelk" "$verb" --force --password-file pw "$f" || return 1; done
}
# The floor: the same bytes read and written by one cp per file, all at once, into the page
# cache as zelk writes (neither syncs at the end); never a clone of the extents, which would
# write nothing.
copy_at_once() {
  local f pids=()
  for f in "$@"; do
    cp --reflink=never "$f" "$f.copy" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
}
export -f one_after_another copy_at_once
export zelk count

# The median number of cores kept busy (CPU time over wall time) of a LOG.
busy() {
  python3 -c 'import statistics, sys; print(f"{statistics.median(float(l.split()[1]) / float(l.split()[0]) for l in open(sys.argv[1])):.1f}")' "$1"
}

cores=$(nproc)
bench_machine "disk: $(df -h --output=source . | tail -1)"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), $count files of $mib MiB, repeats: $repeat in turns (median wall time)"
bench_memory_mode
echo

rm -f enc-batch.txt enc-serial.txt dec-batch.txt dec-serial.txt cp.txt
for round in $(seq "$repeat"); do
  order=(batch serial)
  [ $((round % 2)) -eq 0 ] && order=(serial batch)
  for mode in "${order[@]}"; do
    inputs plain
    if [ "$mode" = batch ]; then
      timed enc-batch.txt "$zelk" encrypt --each --force --password-file pw "${files[@]}"
    else
      timed enc-serial.txt bash -c 'one_after_another encrypt "$@"' _ "${files[@]}"
    fi
    rm -f "${files[@]}" ./*.zelk
    inputs sealed
    containers=()
    for f in "${files[@]}"; do containers+=("$f.zelk"); done
    if [ "$mode" = batch ]; then
      timed dec-batch.txt "$zelk" decrypt --force --password-file pw "${containers[@]}"
    else
      timed dec-serial.txt bash -c 'one_after_another decrypt "$@"' _ "${containers[@]}"
    fi
    rm -f ./*.zelk ./*.bin.bin
  done
  inputs plain
  timed cp.txt bash -c 'copy_at_once "$@"' _ "${files[@]}"
  rm -f ./*.copy "${files[@]}"
done

enc_s=$(bench_median enc-serial.txt)
enc_b=$(bench_median enc-batch.txt)
dec_s=$(bench_median dec-serial.txt)
dec_b=$(bench_median dec-batch.txt)
floor=$(bench_median cp.txt)
echo "| $count x $mib MiB | one after another (s) | cores busy | batch (s) | cores busy | speed-up, pair by pair | batch / disk floor |"
echo "|---|---|---|---|---|---|---|"
printf '| encrypt (--each) | %s | %s | %s | %s | %s | %.2f |\n' "$enc_s" "$(busy enc-serial.txt)" \
  "$enc_b" "$(busy enc-batch.txt)" "$(bench_ratios enc-serial.txt enc-batch.txt)" \
  "$(echo "$enc_b / $floor" | bc -l)"
printf '| decrypt | %s | %s | %s | %s | %s | %.2f |\n' "$dec_s" "$(busy dec-serial.txt)" "$dec_b" \
  "$(busy dec-batch.txt)" "$(bench_ratios dec-serial.txt dec-batch.txt)" \
  "$(echo "$dec_b / $floor" | bc -l)"
printf '| disk floor: cp of the %s files at once | | | %s | %s | | 1.00 |\n' "$count" "$floor" \
  "$(busy cp.txt)"
echo
echo "cores: $cores; a speed-up of 0.8 x cores would be $(echo "0.8 * $cores" | bc -l | xargs printf '%.1f');" \
  "one file alone already keeps the cores above busy (its reader, MAC and writer overlap)"
