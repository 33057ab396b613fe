#!/usr/bin/env bash
# No program or module of ours takes a library from wherever it happens to be started: every ELF
# file in the build tree and in a fresh installation is read as the loader reads it (readelf -d),
# and an RPATH or RUNPATH entry that is empty (the loader takes it for the current directory) or
# relative (resolved against the current directory) fails. Absolute entries and ones that start
# at $ORIGIN (the file's own directory) are allowed. Then the programs are started, build tree and
# installed, from a directory that holds a planted libargon2.so.1, and the loader's own trace
# (LD_DEBUG=libs) must not show it trying that directory.
#   check_run_paths.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check_run_paths.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
complain() {
  echo "FAIL: $*" >&2
  fail=1
}

# Prints the path of every ELF file under DIR: every executable file and shared object, by its
# first four bytes.
elf_files() {
  find "$1" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0 |
    while IFS= read -r -d '' file; do
      [ "$(od -An -tx1 -N4 "$file" | tr -d ' \n')" = 7f454c46 ] && printf '%s\n' "$file"
    done
}

# Checks one file's dynamic section (a file without one has nothing to check) and counts it.
checked=()
check_file() {
  local file=$1 tag value entry empty relative
  local -a entries relative
  while IFS=$'\t' read -r tag value; do
    # The loader splits the value at each colon; an empty value is one empty entry.
    entries=()
    IFS=: read -r -a entries <<<"$value:"
    [ "${#entries[@]}" -gt 0 ] || entries=("")
    empty=0 relative=()
    for entry in "${entries[@]}"; do
      # shellcheck disable=SC2016 # $ORIGIN is the loader's own token, not a variable
      case "$entry" in
      /*) ;;
      '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
      '') empty=$((empty + 1)) ;;
      *) relative+=("'$entry'") ;;
      esac
    done
    [ "$empty" = 0 ] ||
      complain "$file: $tag [$value] has $empty empty entries (the current directory)"
    [ "${#relative[@]}" = 0 ] || complain "$file: $tag [$value] has relative entries ${relative[*]}"
  done < <(LC_ALL=C readelf -d -W "$file" 2>/dev/null |
    sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\1\t\2/p')
  checked+=("$file")
}

# Checks every ELF file under DIR, and that the named ones were among them.
check_tree() {
  local dir=$1 file name
  shift
  checked=()
  while IFS= read -r file; do
    check_file "$file"
  done < <(elf_files "$dir")
  for name in "$@"; do
    printf '%s\n' "${checked[@]}" | grep -q "/$name\$" || complain "no $name under $dir"
  done
  echo "$dir: ${#checked[@]} ELF files checked"
}

check_tree "$build" zelk-suite zelk zelk-pwned.so zelk_core_tests tst_zelk_pwned zelk_bench_kdf
check_tree "$prefix" bin/zelk-suite bin/zelk zelk/zelk-pwned.so

# The loader itself, asked where it looks: from a directory with a planted library, no program
# may try a file there. (A library that is not found at all would fail the start anyway.)
planted="$work/planted"
mkdir "$planted"
printf 'planted\n' >"$planted/libargon2.so.1"
for program in "$build/src/cli/zelk" "$build/src/app/zelk-suite" "$prefix/bin/zelk" \
  "$prefix/bin/zelk-suite"; do
  trace=$(cd "$planted" && env -u LD_LIBRARY_PATH -u LD_PRELOAD LD_DEBUG=libs \
    QT_QPA_PLATFORM=offscreen "$program" --version 2>&1 >/dev/null) ||
    complain "$program --version failed: $trace"
  grep -q 'trying file=/.*libargon2\.so\.1' <<<"$trace" ||
    grep -q 'find library=libargon2\.so\.1' <<<"$trace" ||
    complain "the loader's trace of $program does not show libargon2.so.1 being looked for"
  if tried=$(grep 'trying file=' <<<"$trace" | grep -v 'trying file=/'); then
    complain "$program tried a file relative to the current directory: $tried"
  fi
  if tried=$(grep "trying file=$planted/" <<<"$trace"); then
    complain "$program tried the current directory: $tried"
  fi
done

[ "$fail" = 0 ] || exit 1
echo "run paths: all checks passed"
