# Sourced by the benchmarks after scripts/lib/build.sh (for $zelk_root), never run: gives every
# timed run the same memory to write into.
#
# On a virtual machine that reports freed memory to its host (free page reporting, as on the
# machines these figures come from), the host takes reported pages back, and the first write into
# such a page costs a fault in the host: `cp` of a cached 1 GiB file took 0.40-0.57 s right after
# an equal file was removed, and 0.91-1.02 s after 20-30 s without writing. So a run's time
# depended on what the run before it freed, and how long ago: the same build decrypted 1 GiB in
# 1.49 times its encryption's time in runs ordered one way and in 0.85 times with every run
# prepared as below (on two machines of the same kind).
#
#   bench_memory_start        once, as root: freed memory stays unreported while the benchmark
#                             runs (restored by bench_memory_end; a no-op elsewhere)
#   bench_memory_end          from the script's EXIT trap
#   bench_memory_prepare N    just before a timed run that writes N bytes: N bytes of new content
#                             written, synced and removed, so that the run writes into pages the
#                             guest has just freed, whatever ran before it
#   bench_memory_mode         one line for the report: what was done

bench_memory_param=/sys/module/page_reporting/parameters/min_free_ms
bench_memory_saved=""

bench_memory_start() {
  [ -w "$bench_memory_param" ] || return 0
  bench_memory_saved=$(cat "$bench_memory_param")
  # The longest delay the kernel accepts, up to five minutes: a page freed by the preparation is
  # still the guest's when the run writes into it.
  local ms
  for ms in 300000 120000 60000; do
    if echo "$ms" > "$bench_memory_param" 2>/dev/null; then return 0; fi
  done
}

bench_memory_end() {
  if [ -n "$bench_memory_saved" ]; then
    echo "$bench_memory_saved" > "$bench_memory_param" 2>/dev/null || true
  fi
}

bench_memory_prepare() {
  local bytes=$1
  [ "$bytes" -gt 0 ] || return 0
  # New bytes every time, made as the benchmarks' inputs are, so no page of the spacer equals a
  # page of anything else in memory.
  python3 "$zelk_root/bench/sealed_random.py" --plain .memory-spacer "$bytes"
  sync
  rm -f .memory-spacer
}

bench_memory_mode() {
  if [ -n "$bench_memory_saved" ]; then
    echo "memory: freed pages held from the host for $(cat "$bench_memory_param") ms (was" \
      "$bench_memory_saved); before every timed run as many new bytes as it writes are written," \
      "synced and removed"
  elif [ -e "$bench_memory_param" ]; then
    echo "memory: this machine reports freed pages to its host and the script cannot hold them" \
      "(not root): figures spread; before every timed run as many new bytes as it writes are" \
      "written, synced and removed"
  else
    echo "memory: before every timed run as many new bytes as it writes are written, synced and" \
      "removed"
  fi
}
