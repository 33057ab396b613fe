#!/usr/bin/env bash
# Wall time and peak memory of `zelk encrypt` and `zelk decrypt` beside the limits of this machine
# (cp for the disk, openssl's HMAC-SHA-256 for the MAC) and beside other encryption tools, all on
# the same file in the same run. Not a test: the numbers go into bench/README.md.
#
#   bench/run.sh [SIZE_MIB...]        default: 16 256 1024
#
# Each command runs REPEAT times (default 3) with a warm page cache; the median is reported.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
root="$zelk_root"
zelk_build zelk zelk_bench_kdf >/dev/null
zelk="$zelk_build_dir/src/cli/zelk"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(16 256 1024)
repeat=${REPEAT:-3}
work="${BENCH_DIR:-$(mktemp -d /var/tmp/zelk-bench.XXXXXX)}"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
cd "$work"
printf 'benchmark password\n' > pw
export GNUPGHOME="$work/gnupg"
mkdir -m 700 -p "$GNUPGHOME"
age-keygen -o age.key 2>/dev/null
recipient=$(grep -o 'age1[0-9a-z]*' age.key | head -1)

# Runs "$@" REPEAT times after `prepare`; prints "median_seconds peak_kib".
measure() {
  local prepare=$1
  shift
  local times=() mems=()
  for _ in $(seq "$repeat"); do
    eval "$prepare"
    /usr/bin/time -f '%e %M' -o t.out "$@" >/dev/null 2>&1
    read -r t m < t.out
    times+=("$t")
    mems+=("$m")
  done
  local mt mm
  mt=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (repeat + 1) / 2 ))p")
  mm=$(printf '%s\n' "${mems[@]}" | sort -n | tail -1)
  echo "$mt $mm"
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), repeats: $repeat (median time, largest peak RSS)"
echo
echo "| size | command | time (s) | peak RSS (MiB) | time / zelk encrypt |"
echo "|---|---|---|---|---|"
for size in "${sizes[@]}"; do
  head -c "$((size * 1048576))" /dev/urandom > in.bin
  cat in.bin > /dev/null
  read -r enc encm < <(measure 'rm -f in.bin.zelk' "$zelk" encrypt --password-file pw in.bin)
  read -r dec decm < <(measure 'rm -f in.bin.bin' "$zelk" decrypt --password-file pw in.bin.zelk)
  read -r cpt cpm < <(measure 'rm -f copy.bin' cp in.bin copy.bin)
  read -r mac macm < <(measure ':' openssl dgst -sha256 -hmac key in.bin)
  read -r aget agem < <(measure 'rm -f out.age' age -r "$recipient" -o out.age in.bin)
  read -r gpgt gpgm < <(measure 'rm -f out.gpg' gpg -c --batch --yes -z 0 --cipher-algo AES256 \
    --pinentry-mode loopback --passphrase-file pw -o out.gpg in.bin)
  read -r szt szm < <(measure 'rm -f out.7z' 7zz a -pbench -mx0 out.7z in.bin)
  row() { printf '| %s MiB | %s | %s | %.0f | %s |\n' "$size" "$1" "$2" "$(echo "$3 / 1024" | bc -l)" \
    "$(echo "scale=2; $2 / $enc" | bc -l)"; }
  row "zelk encrypt" "$enc" "$encm"
  row "zelk decrypt" "$dec" "$decm"
  row "cp (disk limit)" "$cpt" "$cpm"
  row "openssl dgst -sha256 -hmac (MAC limit)" "$mac" "$macm"
  row "age -r" "$aget" "$agem"
  row "gpg -c -z 0 AES256" "$gpgt" "$gpgm"
  row "7zz a -p -mx0" "$szt" "$szm"
  rm -f in.bin in.bin.zelk in.bin.bin copy.bin out.age out.gpg out.7z
done
echo
echo "Key derivation at the bounds the reader enforces:"
"$root/build/bench/zelk_bench_kdf"
