# Sourced by the scripts, never run: installs what is missing and builds into build/.
#   zelk_build [cmake configure options...] -- TARGET...
# Without "--", everything given is a target. Sets zelk_root (the checkout) and zelk_build_dir
# (ZELK_BUILD_DIR, default build/). zelk_deps holds what install-deps.sh is given (empty: all).
zelk_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
zelk_build_dir="${ZELK_BUILD_DIR:-$zelk_root/build}"
zelk_deps=""

zelk_build() {
  local options=() targets=()
  if [[ " $* " == *" -- "* ]]; then
    while [ "$1" != "--" ]; do options+=("$1"); shift; done
    shift
  fi
  targets=("$@")
  # shellcheck disable=SC2086 # empty or one option
  "$zelk_root/scripts/install-deps.sh" $zelk_deps
  cmake -S "$zelk_root" -B "$zelk_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${options[@]}" >/dev/null
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$zelk_build_dir" -j "$jobs" --target "${targets[@]}"
  else
    cmake --build "$zelk_build_dir" -j "$jobs"
  fi
}
