#!/usr/bin/env bash
# `zelk encrypt` and `zelk decrypt` against the limits of this machine and against other
# encryption tools, all on the same file in the same run. Not a test: the numbers go into
# bench/README.md.
#
#   bench/run.sh [SIZE_MIB...]        default: 16 256 1024 4096
#
# The limits: the MAC's and the cipher's own speed (`openssl speed` over 1 MiB blocks, in memory,
# one core) and the disk's (`cp` of the same file). zelk's three threads overlap the three, so its
# floor is the largest of them; every zelk figure is shown as a ratio to that floor. Each command
# runs REPEAT times (default 5) with a warm page cache; the median wall time and the largest peak
# resident memory are shown. zelk's encryption and decryption take turns (E D, D E, ..., PAIRS
# pairs, default 7), so a drift of the machine moves both alike. Outputs are removed before each
# run (replacing a file flushes it to the disk first) and again after it, and each run starts
# after a sync. Every run of the size table reads an input made just before it (new bytes, written
# the same way for a file to encrypt and a container to decrypt) and writes into memory prepared
# the same way (bench/lib/memory.sh), so that every command, and zelk's two directions, have the
# same history.
#
# Run as root, it first drops the clean page cache: with the memory full of earlier files' pages,
# every run has to reclaim pages as it writes, and the times spread by a factor of two.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
source "$zelk_root/bench/lib/memory.sh"
zelk_build zelk zelk_bench_kdf >/dev/null
# ZELK: another build's zelk to measure instead (an older commit's, for a before and after).
zelk="${ZELK:-$zelk_build_dir/src/cli/zelk}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 256 1024 4096)
repeat=${REPEAT:-5}
# zelk's encryption and decryption: their ratio is taken pair by pair, from more pairs.
pairs=${PAIRS:-7}
work="${BENCH_DIR:-$(mktemp -d /var/tmp/zelk-bench.XXXXXX)}"
trap 'bench_memory_end; rm -rf "$work"' EXIT
mkdir -p "$work"
cd "$work"
if [ -w /proc/sys/vm/drop_caches ]; then
  sync
  echo 1 > /proc/sys/vm/drop_caches
fi
bench_memory_start
printf 'benchmark password\n' > pw
export GNUPGHOME="$work/gnupg"
mkdir -m 700 -p "$GNUPGHOME"
age-keygen -o age.key 2>/dev/null
recipient=$(grep -o 'age1[0-9a-z]*' age.key | head -1)

# One run of "$@" that writes OUTPUT, removed before and after it; appends "wall_seconds
# peak_kib" to LOG. The wall time to the microsecond (a 1-byte run takes a few hundredths), from
# starting the process to reaping it; the peak from /usr/bin/time, whose own few pages are not the
# command's. Before it, memory for the $bytes it writes is prepared (bench/lib/memory.sh).
timed() {
  local log=$1 output=$2
  shift 2
  rm -f "$output"
  bench_memory_prepare "$bytes"
  # Every run starts with nothing left to write back: the kernel's writeback of the run before
  # would otherwise compete with this one.
  sync
  python3 - /usr/bin/time -f %M -o t.out "$@" <<'EOF' >> "$log"
import subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.perf_counter() - start
print(f"{wall:.6f} {open('t.out').read().split()[-1]}")
EOF
  rm -f "$output"
}

# fresh CONTAINER: a container of new random bytes ($bytes), made without its plaintext ever being
# in memory (bench/sealed_random.py). On this kind of machine, writing bytes that are already in
# memory was up to three times as slow as writing new ones (five containers decrypted for the
# first time: 0.80-0.99 s a GiB, like encryption's 0.78-0.88 s; the same five again: 1.86-2.64 s,
# the extra all in the kernel's copy into the page cache); the host apparently merges pages of
# equal content. Decrypting one container again and again writes the same plaintext every run,
# and a container encrypted from a plain file just removed writes what the file's freed pages
# still hold; so each decryption gets a container of its own, whose plaintext exists nowhere.
# Encryption's output is new every run (a new salt and IV). cp's copy is not new: see the README.
fresh() {
  python3 "$zelk_root/bench/sealed_random.py" "$1" "$bytes" pw
}

# fresh_plain FILE: $bytes new bytes, written as `fresh` writes a container, for every run that
# reads a plain file: every input, whichever command reads it, has then just been written and
# synced, as the container of a decryption has.
fresh_plain() {
  python3 "$zelk_root/bench/sealed_random.py" --plain "$1" "$bytes"
}

# "median_wall largest_peak_kib" of a LOG.
summary() {
  python3 - "$1" <<'EOF'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
print(f"{statistics.median(r[0] for r in rows):.3f} {max(r[1] for r in rows):.0f}")
EOF
}

# "median largest" of the pair ratios A/B, pair by pair.
ratios() {
  python3 - "$1" "$2" <<'EOF'
import statistics, sys
a, b = ([float(l.split()[0]) for l in open(p)] for p in sys.argv[1:])
r = [x / y for x, y in zip(a, b)]
print(f"{statistics.median(r):.3f} ({min(r):.3f}-{max(r):.3f})")
EOF
}

# Bytes per second of one openssl speed measurement over 1 MiB blocks.
speed() {
  openssl speed -mr -seconds 3 -bytes 1048576 "$@" 2>/dev/null | awk -F: '/^\+F:/ {print $4}'
}
mac_speed=$(speed -hmac sha256)
aes_speed=$(speed -evp aes-256-ctr)

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')," \
  "$(grep -q sha_ni /proc/cpuinfo && echo 'SHA extensions' || echo 'no SHA extensions')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), repeats: $repeat, zelk pairs: $pairs (median wall time, largest peak RSS)"
bench_memory_mode
printf 'openssl speed, 1 MiB blocks: HMAC-SHA-256 %.0f MiB/s, AES-256-CTR %.0f MiB/s\n' \
  "$(echo "$mac_speed / 1048576" | bc -l)" "$(echo "$aes_speed / 1048576" | bc -l)"
echo

# The fixed cost: a 1-byte file with the defaults, against the same PBKDF2 work in openssl, and
# against its floor: one of the key's two PBKDF2 blocks (they run side by side), derived by a
# process of its own on the same libraries.
bytes=0
printf 'x' > one.bin
rm -f e1.txt k1.txt b1.txt
for i in $(seq $((repeat * 3))); do
  timed e1.txt one.bin.zelk "$zelk" encrypt --password-file pw one.bin
  timed k1.txt no-output openssl kdf -keylen 64 -kdfopt digest:SHA256 -kdfopt pass:x \
    -kdfopt salt:y -kdfopt iter:100000 PBKDF2
  timed b1.txt no-output "$zelk_build_dir/bench/zelk_bench_kdf" one-block
done
read -r e1 e1m < <(summary e1.txt)
read -r k1 k1m < <(summary k1.txt)
read -r b1 b1m < <(summary b1.txt)
echo "| 1 byte, $((repeat * 3)) runs in turn | time (s) | peak RSS (MiB) |"
echo "|---|---|---|"
printf '| zelk encrypt | %.3f | %.0f |\n' "$e1" "$(echo "$e1m / 1024" | bc -l)"
printf '| openssl kdf, PBKDF2 100000 iterations, 64 bytes | %.3f | %.0f |\n' "$k1" \
  "$(echo "$k1m / 1024" | bc -l)"
printf '| one PBKDF2 block, 100000 iterations, a process of its own | %.3f | %.0f |\n' "$b1" \
  "$(echo "$b1m / 1024" | bc -l)"
echo "zelk / openssl kdf, pair by pair: $(ratios e1.txt k1.txt)"
echo "zelk / one PBKDF2 block, pair by pair: $(ratios e1.txt b1.txt)"
echo

echo "| size | command | time (s) | peak RSS (MiB) | time / floor |"
echo "|---|---|---|---|---|"
for size in "${sizes[@]}"; do
  bytes=$((size * 1048576))
  rm -f enc.txt dec.txt cp.txt
  for i in $(seq "$pairs"); do
    order="encrypt decrypt"
    ((i % 2)) || order="decrypt encrypt"
    for direction in $order; do
      if [ "$direction" = encrypt ]; then
        fresh_plain in.bin
        timed enc.txt in.bin.zelk "$zelk" encrypt --password-file pw in.bin
      else
        fresh sealed.zelk
        timed dec.txt sealed.bin "$zelk" decrypt --password-file pw sealed.zelk
      fi
      rm -f in.bin sealed.zelk
    done
  done
  for i in $(seq "$repeat"); do
    fresh_plain in.bin
    timed cp.txt copy.bin cp in.bin copy.bin
  done
  read -r enc encm < <(summary enc.txt)
  read -r dec decm < <(summary dec.txt)
  read -r cpt cpm < <(summary cp.txt)
  mac=$(echo "$bytes / $mac_speed" | bc -l)
  aes=$(echo "$bytes / $aes_speed" | bc -l)
  floor=$(printf '%s\n' "$mac" "$aes" "$cpt" | sort -g | tail -1)
  for tool in age gpg 7zz; do rm -f "$tool.txt"; done
  for i in $(seq "$repeat"); do
    fresh_plain in.bin
    timed age.txt out.age age -r "$recipient" -o out.age in.bin
    fresh_plain in.bin
    timed gpg.txt out.gpg gpg -c --batch --yes -z 0 --cipher-algo AES256 --pinentry-mode loopback \
      --passphrase-file pw -o out.gpg in.bin
    fresh_plain in.bin
    timed 7zz.txt out.7z 7zz a -pbench -mx0 out.7z in.bin
  done
  read -r aget agem < <(summary age.txt)
  read -r gpgt gpgm < <(summary gpg.txt)
  read -r szt szm < <(summary 7zz.txt)
  row() {
    local ratio="$4"
    [ -n "$ratio" ] || ratio=$(printf '%.2f' "$(echo "$2 / $floor" | bc -l)")
    printf '| %s MiB | %s | %.2f | %s | %s |\n' "$size" "$1" "$2" "$3" "$ratio"
  }
  mib() { printf '%.0f' "$(echo "$1 / 1024" | bc -l)"; }
  row "zelk encrypt" "$enc" "$(mib "$encm")" ""
  row "zelk decrypt" "$dec" "$(mib "$decm")" ""
  row "HMAC-SHA-256 (openssl speed)" "$mac" "-" ""
  row "AES-256-CTR (openssl speed)" "$aes" "-" ""
  row "cp" "$cpt" "$(mib "$cpm")" ""
  row "age -r" "$aget" "$(mib "$agem")" ""
  row "gpg -c -z 0 AES256" "$gpgt" "$(mib "$gpgm")" ""
  row "7zz a -p -mx0" "$szt" "$(mib "$szm")" ""
  echo "| $size MiB | zelk decrypt / encrypt, pair by pair | | | $(ratios dec.txt enc.txt) |"
  rm -f in.bin in.bin.zelk sealed.zelk sealed.bin copy.bin out.age out.gpg out.7z
done
echo
echo "Key derivation at the bounds the reader enforces:"
"$zelk_build_dir/bench/zelk_bench_kdf"
