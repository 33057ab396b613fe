#!/usr/bin/env bash
# `zelk checksum` against coreutils (md5sum, sha1sum, sha256sum) and `openssl dgst` on the same
# file, for each algorithm; then the window's checksum path against `zelk checksum`. Each round runs the three in turn, the order rotated from round to
# round (A B C, B C A, C A B, ..., after one unrecorded warm-up round), so that each takes each
# place equally often and a drift of the machine's speed moves all three; the ratios are taken
# round by round. The file stays in the page cache: what is measured is reading and hashing, not
# the disk. Not a test: the figures go into bench/README.md.
#
#   bench/checksum.sh [SIZE_MIB]        default: 1024; RUNS rounds (default 10)
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
zelk_build zelk zelk_bench_checksum >/dev/null
zelk="$zelk_build_dir/src/cli/zelk"
window="$zelk_build_dir/bench/zelk_bench_checksum"
size=${1:-1024}
runs=${RUNS:-10}
work="${BENCH_DIR:-$(mktemp -d /var/tmp/zelk-bench.XXXXXX)}"
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "$((size << 20))" /dev/urandom > data.bin

# One run of "$@": appends "wall user sys peak_kib" to the file named first.
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o t.out "$@" >/dev/null 2>&1
  cat t.out >> "$out"
}

# trio TITLE "A command" "B command" "C command": RUNS rounds, then medians and the ratios of A to
# B and of A to C, round by round.
trio() {
  local title=$1
  local commands=("$2" "$3" "$4") files=(a.txt b.txt c.txt)
  rm -f a.txt b.txt c.txt
  # shellcheck disable=SC2086  # each command is one string of words, split on purpose
  for c in "${commands[@]}"; do timed /dev/null $c; done
  for i in $(seq "$runs"); do
    for k in 0 1 2; do
      local j=$(((i + k) % 3))
      # shellcheck disable=SC2086
      timed "${files[j]}" ${commands[j]}
    done
  done
  python3 - "$title" a.txt b.txt c.txt <<'EOF'
import statistics, sys
title, a, b, c = sys.argv[1], *[[list(map(float, l.split())) for l in open(p)] for p in sys.argv[2:]]
med = lambda rows, i: statistics.median(r[i] for r in rows)
print(f"## {title} ({len(a)} rounds; median, min-max of the round ratios)")
print("| | wall s | user s | sys s | peak MiB |")
print("|---|---|---|---|---|")
for name, rows in (("A", a), ("B", b), ("C", c)):
    print(f"| {name} | {med(rows, 0):.2f} | {med(rows, 1):.2f} | {med(rows, 2):.2f} | "
          f"{max(r[3] for r in rows) / 1024:.1f} |")
for other, rows in (("B", b), ("C", c)):
    for i, what in ((0, "wall"), (1, "user")):
        ratios = [x[i] / y[i] for x, y in zip(a, rows) if y[i] > 0]
        if ratios:
            print(f"A/{other} {what}: {statistics.median(ratios):.3f} "
                  f"({min(ratios):.3f}-{max(ratios):.3f})")
print()
EOF
}

for algorithm in md5 sha1 sha256; do
  trio "${algorithm} of ${size} MiB: zelk checksum (A) vs ${algorithm}sum (B) vs openssl dgst (C)" \
    "$zelk checksum --algorithm $algorithm data.bin" "${algorithm}sum data.bin" \
    "openssl dgst -$algorithm data.bin"
done

# The checksum screen's path (its state hashing on its worker, as the window runs it) against
# `zelk checksum`, with openssl beside them as before.
declare -A shown=([md5]=MD5 [sha1]=SHA-1 [sha256]=SHA-256)
for algorithm in md5 sha1 sha256; do
  trio "${algorithm} of ${size} MiB: window's checksum path (A) vs zelk checksum (B) vs openssl dgst (C)" \
    "$window data.bin ${shown[$algorithm]}" "$zelk checksum --algorithm $algorithm data.bin" \
    "openssl dgst -$algorithm data.bin"
done
