#!/usr/bin/env bash
# `zelk checksum` against `openssl dgst`, coreutils (md5sum, sha1sum, sha256sum) and the floor,
# the digest's own speed in memory, for each of MD5, SHA-1 and SHA-256; and the window's checksum
# path (zelk_bench_checksum: the checksum screen's state hashing on its worker) beside them. Not
# a test: the numbers go into bench/README.md.
#
#   bench/checksum.sh [SIZE_MIB]        default: 1024 MiB; REPEAT rounds (default 5)
#
# The floor is `openssl speed -bytes 1048576 -evp X`: the digest over one 1 MiB block that stays
# in the cache, on one core, with no file and no process start; its rate, taken once a round,
# gives the seconds the file's bytes take at that rate. Every timed run hashes a file made just
# before it, of new bytes (bench/sealed_random.py --plain), which is then in the page cache: what
# is measured is reading from the cache and hashing, not the disk. Each round runs the four
# commands of a digest in turn, starting one place further each round, so that each takes each
# place equally often and a drift of the machine's speed moves all alike; the ratios are taken
# round by round. ZELK, ZELK_WINDOW: the zelk and zelk_bench_checksum to measure (default: this
# checkout's, built). ZELK_BEFORE: another zelk (an earlier build) run in the same rounds as a
# fifth command, shown beside ZELK with the ratio of their times round by round.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
if [ -z "${ZELK:-}" ] || [ -z "${ZELK_WINDOW:-}" ]; then
  zelk_build zelk zelk_bench_checksum >/dev/null
fi
zelk="$(realpath "${ZELK:-$zelk_build_dir/src/cli/zelk}")"
before="${ZELK_BEFORE:+$(realpath "$ZELK_BEFORE")}"
window="$(realpath "${ZELK_WINDOW:-$zelk_build_dir/bench/zelk_bench_checksum}")"
mib=${1:-1024}
repeat=${REPEAT:-5}
size=$((mib * 1048576))
work="${BENCH_DIR:-$(mktemp -d /var/tmp/zelk-checksum.XXXXXX)}"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
cd "$work"

# timed LOG COMMAND...: one run over a new input.bin, "wall user sys peak_kib" appended to LOG (the
# command's own figures); a failed run ends the benchmark.
timed() {
  local log=$1
  shift
  python3 "$zelk_root/bench/sealed_random.py" --plain input.bin "$size"
  python3 - "$@" <<'PY' >> "$log"
import subprocess, sys, time
# /usr/bin/time for the CPU times and the peak: it reports the command's own, where this
# process's rusage would count its fork too; the wall time at a finer grain here.
start = time.perf_counter()
done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", "time.out", *sys.argv[1:]],
                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
wall = time.perf_counter() - start
if done.returncode != 0:
    sys.exit(f"failed: {' '.join(sys.argv[1:])}: {done.stderr.decode(errors='replace')}")
print(f"{wall:.6f} {' '.join(open('time.out').read().split()[-3:])}")
PY
  rm -f input.bin
}

# floor LOG DIGEST: the seconds SIZE bytes take at `openssl speed`'s rate over 1 MiB blocks,
# appended to LOG.
floor() {
  openssl speed -bytes 1048576 -seconds 2 -evp "$2" 2>/dev/null |
    awk -v size="$size" -v name="$2" '$1 == name { sub(/k$/, "", $2); printf "%.6f\n", size / ($2 * 1000) }' \
      >> "$1"
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')," \
  "$(grep -qw sha_ni /proc/cpuinfo && echo 'SHA extensions' || echo 'no SHA extensions')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), $mib MiB, rounds: $repeat (medians; ratios round by round: median (min-max))"
echo "$(openssl version | cut -d' ' -f1-2), $(md5sum --version | head -1)"
echo

# Qt's own start, which the window has paid before its first checksum: the window's path on a
# missing file (it fails at once), 10 runs after a warm-up, the median wall time.
"$window" missing.bin MD5 >/dev/null 2>&1 || true
python3 - "$window" <<'PY' > qt_start.out
import statistics, subprocess, sys, time
walls = []
for _ in range(10):
    start = time.perf_counter()
    subprocess.run([sys.argv[1], "missing.bin", "MD5"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    walls.append(time.perf_counter() - start)
print(f"{statistics.median(walls):.6f}")
PY
echo "Qt's start (the window's path on a missing file), median of 10: $(cat qt_start.out) s"
echo

declare -A shown=([md5]=MD5 [sha1]=SHA-1 [sha256]=SHA-256)
echo "| $mib MiB | command | wall s | user s | sys s | peak MiB | wall / floor |"
echo "|---|---|---|---|---|---|---|"
for digest in md5 sha1 sha256; do
  names=(zelk openssl coreutils window)
  commands=("$zelk checksum --algorithm $digest input.bin" "openssl dgst -$digest input.bin"
    "${digest}sum input.bin" "$window input.bin ${shown[$digest]}")
  if [ -n "$before" ]; then
    names+=(before)
    commands+=("$before checksum --algorithm $digest input.bin")
  fi
  count=${#names[@]}
  rm -f ./*.txt
  for round in $(seq "$repeat"); do
    floor floor.txt "$digest"
    for k in $(seq 0 $((count - 1))); do
      j=$(((round + k) % count))
      # shellcheck disable=SC2086  # each command is one string of words, split on purpose
      timed "${names[j]}.txt" ${commands[j]}
    done
  done
  python3 - "${shown[$digest]}" "$mib" <<'PY'
import os, statistics, sys
name, mib = sys.argv[1], sys.argv[2]
rows = {n: [list(map(float, l.split())) for l in open(f"{n}.txt")]
        for n in ("zelk", "openssl", "coreutils", "window", "before") if os.path.exists(f"{n}.txt")}
floor = [float(l) for l in open("floor.txt")]
med = statistics.median
labels = {"zelk": "zelk checksum", "openssl": "openssl dgst", "coreutils": "coreutils",
          "window": "window's path", "before": "zelk checksum, ZELK_BEFORE"}
for n, label in labels.items():
    if n not in rows:
        continue
    r = rows[n]
    print(f"| {name} | {label} | {med(x[0] for x in r):.3f} | {med(x[1] for x in r):.3f} | "
          f"{med(x[2] for x in r):.3f} | {max(x[3] for x in r) / 1024:.1f} | "
          f"{med(x[0] / f for x, f in zip(r, floor)):.3f} |")
print(f"| {name} | floor: openssl speed, 1 MiB blocks | {med(floor):.3f} | | | | 1.000 |")
def ratio(a, b, less=0.0):
    r = [(x[0] - less) / y[0] for x, y in zip(rows[a], rows[b])]
    return f"{med(r):.3f} ({min(r):.3f}-{max(r):.3f})"
qt_start = float(open("qt_start.out").read())
rate = [x[0] / f for x, f in zip(rows["zelk"], floor)]
print(f"{name}: zelk / openssl dgst {ratio('zelk', 'openssl')}, zelk / coreutils "
      f"{ratio('zelk', 'coreutils')}, window / zelk {ratio('window', 'zelk')}, "
      f"(window - Qt's start) / zelk {ratio('window', 'zelk', qt_start)}, floor / zelk "
      f"(the share of the digest's rate) {med(1 / r for r in rate):.3f}"
      + (f", zelk / ZELK_BEFORE {ratio('zelk', 'before')}, floor / ZELK_BEFORE "
         f"{med(f / x[0] for x, f in zip(rows['before'], floor)):.3f}" if "before" in rows else ""),
      file=open("ratios.out", "a"))
PY
done
echo
cat ratios.out
