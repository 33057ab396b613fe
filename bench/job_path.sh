#!/usr/bin/env bash
# The window's job path against `zelk` on the same file and on a packed group of 100 files, and
# the job with a progress listener against the job without one. Each pair runs in turn (A B B A ..., after one unrecorded warm-up
# pair) so that a drift of the machine's speed moves both; the ratio is taken pair by pair.
# Not a test: the figures go into bench/README.md.
#
#   bench/job_path.sh [SIZE_MIB]        default: 1024; RUNS pairs (default 10)
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
zelk_build zelk zelk_bench_job >/dev/null
zelk="$zelk_build_dir/src/cli/zelk"
job="$zelk_build_dir/bench/zelk_bench_job"
size=${1:-1024}
runs=${RUNS:-10}
work="${BENCH_DIR:-$(mktemp -d /var/tmp/zelk-bench.XXXXXX)}"
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'benchmark password\n' > pw
head -c "$((size << 20))" /dev/urandom > plain.bin
"$zelk" encrypt --password-file pw plain.bin >/dev/null
cp plain.bin.zelk sealed.zelk
# A group as the screen makes it from several files: 100 files of 1 MiB, packed into one
# container; its decryption unpacks the members beside the container, in a folder of their own.
mkdir -p group unpacked
for i in $(seq -w 1 100); do head -c 1048576 /dev/urandom > "group/m$i"; done
members=$(echo group/m*)
"$zelk" encrypt --password-file pw $members >/dev/null
mv group/CombinedFiles.zelk unpacked/group.zelk

# One run of "$@": appends "wall user sys peak_kib" to the file named first.
timed() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o t.out "$@" >/dev/null 2>&1
  cat t.out >> "$out"
}

# Qt's own start, which the window has paid before a job begins: the job path started on a
# missing file (it fails at once), RUNS runs, the median wall time.
timed /dev/null "$job" encrypt missing.bin pw || true  # a warm-up: Qt's libraries into the cache
for i in $(seq "$runs"); do timed start.txt "$job" encrypt missing.bin pw || true; done
# (/usr/bin/time puts a line about the exit status before its figures.)
qt_start=$(grep -v '^Command' start.txt | python3 -c \
  'import statistics, sys; print(statistics.median(float(l.split()[0]) for l in sys.stdin))')
echo "Qt's start (the job path on a missing file), median of $runs: ${qt_start} s"
echo

# pair TITLE OUTPUT "A command" "B command" [START]: RUNS pairs, then medians and the paired
# ratios; with START (seconds of Qt's start that A pays and B does not), also A's wall time
# without it against B's.
# OUTPUT (a file, or a pattern of files) is removed before every run: replacing a file flushes it
# to the disk first, and the disk's time, the same for both commands, would drown what is
# measured here in its spread.
pair() {
  local title=$1 output=$2 a=$3 b=$4 start=${5:-0}
  rm -f a.txt b.txt
  # shellcheck disable=SC2086  # each command and the output are strings of words, split on purpose
  { rm -f $output; timed /dev/null $a; rm -f $output; timed /dev/null $b; }
  # A B, then B A: a run's speed can depend on the one before it (the page cache it left behind),
  # so each command takes the first and the second place equally often.
  for i in $(seq "$runs"); do
    # shellcheck disable=SC2086
    if ((i % 2)); then
      rm -f $output; timed a.txt $a; rm -f $output; timed b.txt $b
    else
      rm -f $output; timed b.txt $b; rm -f $output; timed a.txt $a
    fi
  done
  python3 - "$title" "$start" a.txt b.txt <<'EOF'
import statistics, sys
title, start = sys.argv[1], float(sys.argv[2])
a, b = ([list(map(float, l.split())) for l in open(p)] for p in sys.argv[3:])
med = lambda rows, i: statistics.median(r[i] for r in rows)
print(f"## {title} ({len(a)} pairs; median, min-max of the pair ratios)")
print("| | wall s | user s | sys s | peak MiB |")
print("|---|---|---|---|---|")
for name, rows in (("A", a), ("B", b)):
    print(f"| {name} | {med(rows, 0):.2f} | {med(rows, 1):.2f} | {med(rows, 2):.2f} | "
          f"{max(r[3] for r in rows) / 1024:.1f} |")
for i, what in ((0, "wall"), (1, "user"), (2, "sys")):
    ratios = [x[i] / y[i] for x, y in zip(a, b) if y[i] > 0]
    if ratios:
        print(f"A/B {what}: {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})")
# What the window adds to a job once it is running: the job path's wall time without Qt's start.
ratios = [(x[0] - start) / y[0] for x, y in zip(a, b) if y[0] > 0]
if start > 0 and ratios:
    print(f"(A - Qt's start)/B wall: {statistics.median(ratios):.3f} "
          f"({min(ratios):.3f}-{max(ratios):.3f})")
print()
EOF
}

pair "encrypt ${size} MiB: window job path (A) vs zelk (B)" plain.bin.zelk \
  "$job encrypt plain.bin pw" "$zelk encrypt --password-file pw plain.bin" "$qt_start"
pair "decrypt ${size} MiB: window job path (A) vs zelk (B)" sealed.bin \
  "$job decrypt sealed.zelk pw" "$zelk decrypt --password-file pw sealed.zelk" "$qt_start"
pair "encrypt ${size} MiB: job with a progress listener (A) vs without (B)" plain.bin.zelk \
  "$job encrypt plain.bin pw --watch" "$job encrypt plain.bin pw"
pair "encrypt a group of 100 x 1 MiB: window job path (A) vs zelk (B)" group/CombinedFiles.zelk \
  "$job encrypt pw --group $members" "$zelk encrypt --password-file pw $members" "$qt_start"
pair "decrypt and unpack that group: window job path (A) vs zelk (B)" "unpacked/m*" \
  "$job decrypt unpacked/group.zelk pw" \
  "$zelk decrypt --password-file pw unpacked/group.zelk" "$qt_start"
