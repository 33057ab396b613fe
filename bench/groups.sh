#!/usr/bin/env bash
# Packed groups against the tools that pack and encrypt in one go: `zelk encrypt` of several
# files (one CombinedFiles.zelk) against `tar c | age -r`, `7zz a -mx0 -p` and, for text,
# `tar c | gzip -6 | age -r`; the sizes of text against `zip -6`; and `zelk decrypt` of the group
# against `age -d | tar x`. Not a test: the numbers go into bench/README.md.
#
#   bench/groups.sh
#
# Three groups: 100 files of 1 MiB of random bytes, 1000 files of 4 KiB of random bytes, and
# about 100 MiB of text (the source files under TEXT_DIR, default /usr/include, taken whole in a
# fixed order until 100 MiB). Each command runs REPEAT times (default 5), the commands of a group
# in turns whose order changes from round to round, so a drift of the machine moves all alike;
# the table shows the median wall time and the ratio to the peer, taken pair by pair. As in
# bench/run.sh, every timed run reads inputs made just before it (new random bytes; the text
# copied anew), writes into memory prepared the same way (bench/lib/memory.sh) and starts after a
# sync. ZELK: the zelk to measure (default: this checkout's, built).
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/build.sh"
source "$zelk_root/bench/lib/memory.sh"
source "$zelk_root/bench/lib/stats.sh"
if [ -z "${ZELK:-}" ]; then zelk_build zelk >/dev/null; fi
zelk="$(realpath "${ZELK:-$zelk_build_dir/src/cli/zelk}")"
repeat=${REPEAT:-5}
text_dir=${TEXT_DIR:-/usr/include}
work="${BENCH_DIR:-$(mktemp -d /var/tmp/zelk-groups.XXXXXX)}"
trap 'bench_memory_end; rm -rf "$work"' EXIT
mkdir -p "$work"
cd "$work"
if [ -w /proc/sys/vm/drop_caches ]; then
  sync
  echo 1 > /proc/sys/vm/drop_caches
fi
bench_memory_start
printf 'benchmark password\n' > pw
age-keygen -o age.key 2>/dev/null
recipient=$(grep -o 'age1[0-9a-z]*' age.key | head -1)

# The text group's files, listed once: regular files in name order until 100 MiB.
python3 - "$text_dir" > text.list <<'PY'
import os, sys
total, limit = 0, 100 << 20
for root, dirs, files in os.walk(sys.argv[1]):
    dirs.sort()
    for name in sorted(files):
        path = os.path.join(root, name)
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        print(path)
        total += os.path.getsize(path)
        if total >= limit:
            sys.exit(0)
PY

# random_files COUNT SIZE: COUNT files of SIZE new random bytes each in in/.
random_files() {
  python3 - in "$1" "$2" <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    with open(os.path.join(sys.argv[1], f"f{i:04d}.bin"), "wb") as f:
        f.write(os.urandom(int(sys.argv[3])))
PY
}

# inputs KIND: the group's files in in/, made anew (none of this is timed). The text files get
# numbered names, as names in a group must differ.
inputs() {
  rm -rf in
  mkdir in
  case $1 in
    random-1m) random_files 100 1048576 ;;
    random-4k) random_files 1000 4096 ;;
    text)
      python3 - in text.list <<'PY'
import os, shutil, sys
for i, line in enumerate(open(sys.argv[2])):
    path = line.rstrip("\n")
    shutil.copyfile(path, os.path.join(sys.argv[1], f"{i:05d}_{os.path.basename(path)}"))
PY
      ;;
  esac
  sync
}

# timed LOG COMMAND...: one run, "wall_seconds cpu_seconds" appended to LOG; a failed run ends
# the benchmark.
timed() {
  local log=$1
  shift
  bench_memory_prepare "$(du -sb in | cut -f1)"
  sync
  bench_run "$log" "$@"
}

# The commands timed. Each packs the files of in/ (named in the order of their names) into one
# output in out/.
zelk_pack() { "$zelk" encrypt --force --password-file pw in/* > /dev/null && mv in/CombinedFiles.zelk out/; }
tar_age() { tar -C in -cf - . | age -r "$recipient" -o out/group.tar.age; }
tar_gzip_age() { tar -C in -cf - . | gzip -6 | age -r "$recipient" -o out/group.tgz.age; }
seven_zip() { 7zz a -bd -pbench -mx0 out/group.7z ./in/* > /dev/null; }
zip_6() { zip -q -j -6 out/group.zip in/*; }
# The fixed cost every container pays (process start, key derivation, header): `zelk encrypt` of
# a file of one new byte, beside the group's files, in the same rounds.
zelk_one_byte() {
  head -c 1 /dev/urandom > one/byte
  "$zelk" encrypt --force --password-file pw one/byte > /dev/null
}
# Unpacking, each into an empty folder: the group's container, and the tar file sealed by age.
zelk_unpack() { "$zelk" decrypt --force --password-file pw unpack/CombinedFiles.zelk > /dev/null; }
age_untar() { age -d -i age.key sealed.tar.age | tar -C unpack -xf -; }
# What every container costs to decrypt whatever it holds (starting the program, the key
# derivations of its header and of its payload key): a container of one byte.
zelk_unpack_one_byte() { "$zelk" decrypt --force --password-file pw unpack/one.bin.zelk > /dev/null; }
export -f zelk_pack tar_age tar_gzip_age seven_zip zip_6 zelk_one_byte zelk_unpack age_untar \
  zelk_unpack_one_byte
export zelk recipient


bench_machine "disk: $(df -h --output=source . | tail -1)"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), repeats: $repeat in turns (median wall time)"
bench_memory_mode
echo

# group KIND PACKERS...: REPEAT rounds of packing the group with each packer in turn (rotated
# from round to round), then of unpacking it with zelk and with age | tar.
group() {
  local kind=$1 round i n
  shift
  local packers=("$@")
  rm -f "$kind".*.txt
  for round in $(seq "$repeat"); do
    n=${#packers[@]}
    for i in $(seq 0 $((n - 1))); do
      local packer=${packers[$(((i + round) % n))]}
      inputs "$kind"
      rm -rf out && mkdir out
      timed "$kind.$packer.txt" bash -c "$packer"
      stat -c %s out/* >> "$kind.$packer.size"
    done
    rm -rf one && mkdir one
    timed "$kind.zelk_one_byte.txt" bash -c zelk_one_byte
    rm -rf one
    # Unpacking: both sealed from the same new files, untimed; then each in turn.
    inputs "$kind"
    rm -rf out unpack && mkdir out unpack
    zelk_pack
    tar -C in -cf - . | age -r "$recipient" -o sealed.tar.age
    head -c 1 /dev/urandom > one.bin
    "$zelk" encrypt --force --password-file pw one.bin > /dev/null
    local order=(zelk_unpack age_untar zelk_unpack_one_byte)
    [ $((round % 3)) -eq 1 ] && order=(age_untar zelk_unpack_one_byte zelk_unpack)
    [ $((round % 3)) -eq 2 ] && order=(zelk_unpack_one_byte zelk_unpack age_untar)
    for unpacker in "${order[@]}"; do
      rm -rf unpack && mkdir unpack
      [ "$unpacker" = zelk_unpack ] && cp out/CombinedFiles.zelk unpack/
      [ "$unpacker" = zelk_unpack_one_byte ] && cp one.bin.zelk unpack/
      sync
      timed "$kind.$unpacker.txt" bash -c "$unpacker"
    done
    rm -rf unpack out sealed.tar.age one.bin one.bin.zelk
  done
}

size_median() {
  python3 -c 'import statistics, sys; print(int(statistics.median(int(l) for l in open(sys.argv[1]))))' "$1"
}

row() {  # row KIND PACKER LABEL PEER
  local kind=$1 packer=$2 label=$3 peer=${4:-}
  local ratio=""
  [ -n "$peer" ] && ratio=$(bench_ratios "$kind.$packer.txt" "$kind.$peer.txt")
  printf '| %s | %s | %s | %s |\n' "$label" "$(bench_median "$kind.$packer.txt")" \
    "$(size_median "$kind.$packer.size")" "$ratio"
}
# fixed_line KIND PEER: the 1-byte file's median, its share of the group's `zelk encrypt`, and the
# group's ratio to PEER without it, pair by pair.
fixed_line() {
  python3 - "$1.zelk_one_byte.txt" "$1.zelk_pack.txt" "$1.$2.txt" <<'PY'
import statistics, sys
one, group, peer = ([float(l.split()[0]) for l in open(p)] for p in sys.argv[1:])
r = sorted((g - o) / p for o, g, p in zip(one, group, peer))
print(f"fixed cost, zelk encrypt of a 1-byte file in the same rounds: {statistics.median(one):.3f} s, "
      f"{statistics.median(one) / statistics.median(group):.2f} of the group's; the group without it / peer, "
      f"pair by pair: {statistics.median(r):.2f} ({r[0]:.2f}-{r[-1]:.2f})")
PY
}
unpack_row() {
  local kind=$1
  printf '| zelk decrypt (unpacks) | %s | | %s |\n' "$(bench_median "$kind.zelk_unpack.txt")" \
    "$(bench_ratios "$kind.zelk_unpack.txt" "$kind.age_untar.txt")"
  printf '| age -d \\| tar x | %s | | |\n' "$(bench_median "$kind.age_untar.txt")"
  printf '| zelk decrypt of a 1-byte container, same rounds | %s | | %s of the group'"'"'s, %s of age -d \\| tar x |\n' \
    "$(bench_median "$kind.zelk_unpack_one_byte.txt")" \
    "$(bench_ratios "$kind.zelk_unpack_one_byte.txt" "$kind.zelk_unpack.txt")" \
    "$(bench_ratios "$kind.zelk_unpack_one_byte.txt" "$kind.age_untar.txt")"
}

for kind in random-1m random-4k; do
  group "$kind" zelk_pack tar_age seven_zip
  label="100 x 1 MiB random"
  [ "$kind" = random-4k ] && label="1000 x 4 KiB random"
  echo "| $label | time (s) | output (bytes) | zelk / peer, pair by pair |"
  echo "|---|---|---|---|"
  row "$kind" zelk_pack "zelk encrypt (group)" tar_age
  row "$kind" tar_age "tar \\| age -r"
  row "$kind" seven_zip "7zz a -mx0 -p"
  unpack_row "$kind"
  echo
  fixed_line "$kind" tar_age
  echo
done

group text zelk_pack tar_gzip_age zip_6 tar_age
text_bytes=$(du -sb in | cut -f1)
echo "| text, $(wc -l < text.list) files, $text_bytes bytes | time (s) | output (bytes) | zelk / peer, pair by pair |"
echo "|---|---|---|---|"
row text zelk_pack "zelk encrypt (group)" tar_gzip_age
row text tar_gzip_age "tar \\| gzip -6 \\| age -r"
row text zip_6 "zip -6 (no encryption)"
row text tar_age "tar \\| age -r"
unpack_row text
echo
fixed_line text tar_gzip_age
echo
python3 - text.zelk_pack.size text.zip_6.size <<'PY'
import statistics, sys
z, p = (statistics.median(int(l) for l in open(f)) for f in sys.argv[1:])
print(f"zelk's container / zip -6's archive: {z / p:.3f} (the container adds its header, a few hundred bytes)")
PY
