#!/usr/bin/env bash
# Encryption and decryption of one build's zelk against another's (an older commit's), side by side
# on the same file: each round runs the four (old encrypt, old decrypt, new encrypt, new decrypt),
# starting one place further each round, so that each takes each place in turn. Every run reads
# an input of its own made just before it, of new bytes written the same way in either direction
# (bench/sealed_random.py: a container whose plaintext exists nowhere, or with --plain a file to
# encrypt), and writes into memory prepared for its output (bench/lib/memory.sh), so that all four
# have the same history; outputs are removed before and after each run, and each starts after a
# sync. Not a test: the figures go into bench/README.md.
#
#   bench/before_after.sh OLD_ZELK [SIZE_MIB...]     default: 1024 4096; ROUNDS (default 5)
#
# Build the old one in a worktree: git worktree add /tmp/old COMMIT && cmake -S /tmp/old -B
# /tmp/old/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && ninja -C /tmp/old/build zelk
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
source "$zelk_root/bench/lib/memory.sh"
old=${1:?usage: before_after.sh OLD_ZELK [SIZE_MIB...]}
shift
zelk_build zelk >/dev/null
new="$zelk_build_dir/src/cli/zelk"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1024 4096)
rounds=${ROUNDS:-5}
work="${BENCH_DIR:-$(mktemp -d /var/tmp/zelk-bench.XXXXXX)}"
trap 'bench_memory_end; rm -rf "$work"' EXIT
cd "$work"
if [ -w /proc/sys/vm/drop_caches ]; then
  sync
  echo 1 > /proc/sys/vm/drop_caches
fi
bench_memory_start
printf 'benchmark password\n' > pw

# run NAME: one run of the named command, appending "wall user sys peak_kib" to NAME.txt.
run() {
  local build=$new
  [[ $1 == old* ]] && build=$old
  rm -f in.bin.zelk sealed.bin
  if [[ $1 == *encrypt ]]; then
    python3 "$zelk_root/bench/sealed_random.py" --plain in.bin "$((size << 20))"
  else
    python3 "$zelk_root/bench/sealed_random.py" sealed.zelk "$((size << 20))" pw
  fi
  bench_memory_prepare "$((size << 20))"
  sync
  if [[ $1 == *encrypt ]]; then
    /usr/bin/time -f '%e %U %S %M' -a -o "$1.txt" "$build" encrypt --password-file pw in.bin >/dev/null
  else
    /usr/bin/time -f '%e %U %S %M' -a -o "$1.txt" "$build" decrypt --password-file pw sealed.zelk \
      >/dev/null
  fi
  rm -f in.bin in.bin.zelk sealed.bin sealed.zelk
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')," \
  "$(grep -q sha_ni /proc/cpuinfo && echo 'SHA extensions' || echo 'no SHA extensions');" \
  "$(date -u '+%Y-%m-%d %H:%M UTC'); $rounds rounds; old: $old"
bench_memory_mode
names=(old-encrypt old-decrypt new-encrypt new-decrypt)
for size in "${sizes[@]}"; do
  rm -f ./*.txt
  for r in $(seq 0 $((rounds - 1))); do
    for k in 0 1 2 3; do run "${names[$(((r + k) % 4))]}"; done
  done
  python3 - "$size" <<'EOF'
import statistics, sys
rows = {n: [list(map(float, l.split())) for l in open(f"{n}.txt")]
        for n in ("old-encrypt", "old-decrypt", "new-encrypt", "new-decrypt")}
med = lambda n, i: statistics.median(r[i] for r in rows[n])
print(f"\n| {sys.argv[1]} MiB | wall s (min-max) | user s | sys s | peak MiB |")
print("|---|---|---|---|---|")
for n, r in rows.items():
    print(f"| {n} | {med(n, 0):.2f} ({min(x[0] for x in r):.2f}-{max(x[0] for x in r):.2f}) | "
          f"{med(n, 1):.2f} | {med(n, 2):.2f} | {max(x[3] for x in r) / 1024:.1f} |")
for b in ("old", "new"):
    ratio = [d[0] / e[0] for d, e in zip(rows[f"{b}-decrypt"], rows[f"{b}-encrypt"])]
    print(f"{b}: decrypt / encrypt, round by round: median {statistics.median(ratio):.3f} "
          f"({min(ratio):.3f}-{max(ratio):.3f})")
EOF
  rm -f in.bin in.bin.zelk sealed.zelk sealed.bin
done
