# Sourced by the benchmarks, never run: what their tables are made of. A LOG holds one timed run
# a line, its wall time first (then, where kept, its CPU time).
#   bench_median LOG        the median wall time, three decimals
#   bench_ratios A B        "median (min-max)" of the wall-time ratios A/B, pair by pair
#   bench_machine EXTRA     the machine line: cores, memory, processor, then EXTRA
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
