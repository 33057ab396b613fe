#!/usr/bin/env bash
# The window's job path against `zelk` on the same file, paired in one run (farm-bench), and the
# job with a progress listener against the job without one. Not a test: the figures go into
# bench/README.md.
#
#   bench/job_path.sh [SIZE_MIB]        default: 1024
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
zelk_build zelk zelk_bench_job >/dev/null
zelk="$zelk_build_dir/src/cli/zelk"
job="$zelk_build_dir/bench/zelk_bench_job"
size=${1:-1024}
runs=${RUNS:-5}
work="${BENCH_DIR:-$(mktemp -d /var/tmp/zelk-bench.XXXXXX)}"
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'benchmark password\n' > pw
head -c "$((size << 20))" /dev/urandom > plain.bin
"$zelk" encrypt --password-file pw plain.bin >/dev/null
cp plain.bin.zelk sealed.zelk

echo "## encrypt ${size} MiB: window job path (A) vs zelk (B)"
farm-bench -n "$runs" --timeout 3600 --vs "$zelk encrypt --password-file pw plain.bin" -- \
  "$job" encrypt plain.bin pw
echo "## decrypt ${size} MiB: window job path (A) vs zelk (B)"
farm-bench -n "$runs" --timeout 3600 --vs "$zelk decrypt --password-file pw sealed.zelk" -- \
  "$job" decrypt sealed.zelk pw
echo "## encrypt ${size} MiB: job with a progress listener (A) vs without (B)"
farm-bench -n "$runs" --timeout 3600 --vs "$job encrypt plain.bin pw" -- \
  "$job" encrypt plain.bin pw --watch
