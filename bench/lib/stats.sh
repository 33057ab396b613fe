# Sourced by the benchmarks, never run: what their tables are made of. A LOG holds one timed run
# a line, its wall time first (then, where kept, its CPU time).
#   bench_median LOG        the median wall time, three decimals
#   bench_ratios A B        "median (min-max)" of the wall-time ratios A/B, pair by pair
#   bench_machine EXTRA     the machine line: cores, memory, processor, then EXTRA
#   bench_run LOG CMD...    runs CMD once, appending "wall_seconds cpu_seconds" to LOG (the CPU
#                           time, user and system, of CMD and all it started); a failed run ends
#                           the benchmark
bench_median() {
  python3 -c 'import statistics, sys; print(f"{statistics.median(float(l.split()[0]) for l in open(sys.argv[1])):.3f}")' "$1"
}
bench_ratios() {
  python3 - "$1" "$2" <<'PY'
import statistics, sys
a, b = ([float(l.split()[0]) for l in open(p)] for p in sys.argv[1:])
r = [x / y for x, y in zip(a, b)]
print(f"{statistics.median(r):.2f} ({min(r):.2f}-{max(r):.2f})")
PY
}
bench_machine() {
  echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)," \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $1"
}
bench_run() {
  local log=$1
  shift
  python3 - "$@" <<'PY' >> "$log"
import resource, subprocess, sys, time
start = time.perf_counter()
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
wall = time.perf_counter() - start
if done.returncode != 0:
    sys.exit(f"failed: {' '.join(sys.argv[1:])}: {done.stderr.decode(errors='replace')}")
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.6f} {used.ru_utime + used.ru_stime:.6f}")
PY
}
