#!/usr/bin/env bash
# Builds and runs every test: the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer) with all unit tests and corpus replays, the
# ThreadSanitizer build of the threading tests, the optimised launcher, and
# each libFuzzer target for a few seconds on a copy of its seed corpus.
# Starts Xvfb when no display is set. The last lines are CTest's summary of
# the main run.
#   Q9_FUZZ_SECONDS   seconds per fuzz target (default 5; 0 skips fuzzing)
#   Q9_BUILD_ROOT     where the build trees go (default ./build)
#   Q9_JOBS           parallel build and test jobs (default: the number of CPUs)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
src=$(pwd)
prefix=$(bash tools/bootstrap.sh --print-prefix | tail -n 1)
root=${Q9_BUILD_ROOT:-$src/build}
jobs=${Q9_JOBS:-$(nproc)}
fuzz_seconds=${Q9_FUZZ_SECONDS:-5}
export CCACHE_DIR=${CCACHE_DIR:-/var/cache/q9launcher-deps/ccache}

configure() { # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$src" -B "$dir" -G Ninja -DQ9_DEPS_PREFIX="$prefix" "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log" >&2; exit 1; }
}
mkdir -p "$root"

echo "== building (AddressSanitizer, UndefinedBehaviorSanitizer)"
configure "$root/test" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DQ9_SANITIZE="address;undefined"
cmake --build "$root/test" -j "$jobs"

echo "== building (ThreadSanitizer)"
configure "$root/tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" -DQ9_SANITIZE=thread -DQ9_BENCH=OFF
cmake --build "$root/tsan" -j "$jobs" --target q9_all_tests

# The optimised launcher as tools/run.sh builds it: its link is the only one
# against the release flags, and a player's first command.
echo "== building the launcher (Release)"
configure "$root/release" -DCMAKE_BUILD_TYPE=Release -DQ9_TESTS=OFF -DQ9_BENCH=OFF
cmake --build "$root/release" -j "$jobs" --target q9launcher

if [ "$fuzz_seconds" != 0 ]; then
  echo "== building the fuzz targets (clang, libFuzzer)"
  configure "$root/fuzz" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQ9_FUZZ=ON
  cmake --build "$root/fuzz" -j "$jobs" --target q9_all_fuzzers
fi

# A display for the tests that open a window or render. Xvfb picks a free
# display number itself and writes it once it accepts connections.
if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 300); do [ -s "$display_file" ] && break; sleep 0.1; done
  n=$(head -n 1 "$display_file")
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$n"
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}

echo "== threading tests (ThreadSanitizer)"
if [ -n "$(ls "$root/tsan"/tests/*/q9_*_tests 2>/dev/null)" ]; then
  (cd "$root/tsan" && ctest -j "$jobs" --output-on-failure --timeout 600)
else
  echo "(none yet)"
fi

if [ "$fuzz_seconds" != 0 ] && [ -s "$root/fuzz/fuzzers.txt" ]; then
  echo "== fuzzing, ${fuzz_seconds}s per target"
  while IFS='|' read -r target corpus; do
    [ -n "$target" ] || continue
    bin=$(find "$root/fuzz/tests" -type f -name "$target" | head -n 1)
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "-- $target"
    mkdir -p "$root/fuzz-findings/$target"
    if ! "$bin" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
         -artifact_prefix="$root/fuzz-findings/$target/" "$work" >"$work.log" 2>&1; then
      grep -v '^#' "$work.log" | tail -n 60 >&2
      echo "fuzz target $target failed; the input is in $root/fuzz-findings/$target/" >&2
      exit 1
    fi
    rm -rf "$work" "$work.log"
  done < "$root/fuzz/fuzzers.txt"
fi

echo "== unit tests"
cd "$root/test"
ctest -j "$jobs" --output-on-failure --timeout 900
