#!/usr/bin/env bash
# Builds and runs every test: the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer) with all unit tests, the libFuzzer targets and
# their corpus replays, and the benchmarks (built, not run); the
# ThreadSanitizer build of the threading tests; the optimised launcher (the
# tree tools/run.sh uses) with bench_steps, its longest main-thread step with
# a year's data, checked there; and each libFuzzer target for a few seconds
# on a copy of its seed corpus. Starts Xvfb when no display is set. Prints how long
# each phase took as it ends and all of them at the close, before CTest's
# summary of the main run.
#
# All trees are built with clang (under the sanitizers about three times
# faster to compile than g++); the sanitizer trees with line tables only for
# debug information (enough for the sanitizers' stack traces). Most test
# programs run as Q9_TEST_SHARDS shares of their cases (times their folder's
# weight), each share in one process: a sanitized program's start-up costs
# more than most of the cases it runs. The end-to-end cases with a display
# server of their own, and the small window programs, run one process per
# case (see cmake/q9.cmake).
#
#   Q9_FUZZ_SECONDS   seconds per fuzz target (default 5; 0 skips fuzzing)
#   Q9_TEST_SHARDS    shares per test program (default 2; 0: one process per
#                     test case everywhere)
#   Q9_BUILD_ROOT     where the build trees go (default ./build)
#   Q9_JOBS           parallel build and test jobs (default: the CPUs this
#                     process may use)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
src=$(pwd)
start=$(date +%s)

# ---------------------------------------------------------------- phases
phases=()
phase_from=0
phase_name=""
phase() { # name: ends the running phase (if any) and begins the next
  phase_end
  phase_name=$1
  phase_from=$(date +%s)
  echo "== $phase_name"
}
phase_end() {
  [ -n "$phase_name" ] || return 0
  local took=$(( $(date +%s) - phase_from ))
  echo "== $phase_name: ${took} s"
  phases+=("$(printf '%6d s  %s' "$took" "$phase_name")")
  phase_name=""
}
summary() {
  phase_end
  echo "== time of each phase"
  local p
  for p in "${phases[@]}"; do echo "$p"; done
  printf '%6d s  in all\n' $(( $(date +%s) - start ))
}

phase "bootstrap (packages, SDL3, libchdr)"
prefix=$(bash tools/bootstrap.sh --print-prefix | tail -n 1)
root=${Q9_BUILD_ROOT:-$src/build}
jobs=${Q9_JOBS:-$(nproc)}
fuzz_seconds=${Q9_FUZZ_SECONDS:-5}
# A compiler cache, where one is used, is shared by clones in other folders.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$src} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

configure() { # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$src" -B "$dir" -G Ninja -DQ9_DEPS_PREFIX="$prefix" "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log" >&2; exit 1; }
}
build() { # dir, targets...
  local dir=$1; shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$dir" -j "$jobs" "${targets[@]}" >"$dir.build.log" 2>&1 || {
    grep -B2 -A12 -E 'error|FAILED' "$dir.build.log" | head -n 200 >&2
    echo "the build in $dir failed; its whole log is $dir.build.log" >&2; exit 1; }
  grep -E 'warning:' "$dir.build.log" | sort -u | head -n 40 || true
}
mkdir -p "$root"
# The test programs' own sources compile at -O0 and without the undefined
# behaviour checks (see cmake/q9.cmake): the code they test keeps both
# sanitizers, and those checks, in long runs of expectation macros, cost a
# third of their compile time.
clang_tree=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
            -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
            "-DQ9_TEST_COMPILE_OPTIONS=-O0;-fno-sanitize=undefined" -DQ9_TEST_SHARDS="${Q9_TEST_SHARDS:-2}")

# The benchmarks are only built here, so that none falls behind the code it
# measures; tools/bench.sh builds and runs them optimised.
phase "build: tests, fuzz targets and benchmarks (AddressSanitizer, UndefinedBehaviorSanitizer)"
configure "$root/test" "${clang_tree[@]}" -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 \
  -DQ9_SANITIZE="address;undefined" -DQ9_FUZZERS_IN_TREE=ON -DQ9_BENCH=ON
build "$root/test"

# Unoptimised: ThreadSanitizer compiles in half the time at -O0, and its few
# tests run in seconds either way.
phase "build: threading tests (ThreadSanitizer)"
configure "$root/tsan" "${clang_tree[@]}" -DQ9_SANITIZE=thread -DQ9_BENCH=OFF
build "$root/tsan" q9_all_tests

# The launcher as players get it: optimised, in the tree (and with the
# options) tools/run.sh builds and starts; and bench_steps, the check of its
# longest main-thread step, which times the optimised code.
phase "build: the launcher, optimised (Release)"
configure "$root/release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQ9_TESTS=OFF -DQ9_BENCH=ON
build "$root/release" q9launcher bench_steps

# A display for the tests that open a window or render, on a number named on
# the command line (locked before the server makes its sockets, so a number
# another server holds only fails; a server that searches from :0 itself can
# take the socket of one that runs already). It writes the number once it
# accepts connections. -noreset: an X server resets itself whenever its last
# client leaves, and a window test that connects during the reset fails with
# "No available video device" (on two cores, moments without a client are
# common).
if [ -z "${DISPLAY:-}" ]; then
  display_file=$(mktemp)
  trap 'kill ${xvfb_pid:-} 2>/dev/null || true; rm -f "$display_file"' EXIT
  n=""
  for try in $(seq 0 63); do
    number=$(( 3000 + ($$ % 500) * 4 + try ))
    [ -e "/tmp/.X$number-lock" ] && continue
    : >"$display_file"
    Xvfb ":$number" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 300); do
      { [ -s "$display_file" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; } && break
      sleep 0.1
    done
    n=$(head -n 1 "$display_file")
    [ -n "$n" ] && break
  done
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

# No step of the main thread longer than a frame (16 ms) on the road a
# player takes, with a year's data: in the optimised tree, where a step's time
# is the launcher's own (under the sanitizers it is several times that), timed
# as wall time less the time the thread stood ready while another had its
# processor, and the least of three runs, so that a busy machine does not fail
# it. It runs alone here; its verdict counts with the unit tests'.
phase "the longest main-thread step with a year's data (Release, software renderer)"
steps_status=0
"$root/release/bench/bench_steps" >"$root/steps.log" 2>&1 || steps_status=$?
grep -v '^q9launcher' "$root/steps.log" | grep -E '^(run|SDL_Init|start_up|longest|[0-9]+ (steps|iterations))' || true
[ "$steps_status" = 0 ] || echo "bench_steps failed ($steps_status); its whole log is $root/steps.log" >&2

phase "threading tests (ThreadSanitizer)"
(cd "$root/tsan" && ctest -j "$jobs" --output-on-failure --timeout 600)

if [ "$fuzz_seconds" != 0 ] && [ -s "$root/test/fuzzers.txt" ]; then
  phase "fuzzing, ${fuzz_seconds} s per target, $jobs at once"
  # One fuzz target: runs it on a copy of its corpus; on a finding prints the
  # end of its log and leaves a file named failed-<target> in the findings.
  fuzz_one() { # target corpus
    local target=$1 corpus=$2 bin work
    bin=$(find "$root/test/tests" -type f -name "$target" | head -n 1)
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    mkdir -p "$root/fuzz-findings/$target"
    if ! "$bin" -max_total_time="$fuzz_limit" -rss_limit_mb=2048 -print_final_stats=0 \
         -artifact_prefix="$root/fuzz-findings/$target/" "$work" >"$work.log" 2>&1; then
      { grep -v '^#' "$work.log" | tail -n 60
        echo "fuzz target $target failed; the input is in $root/fuzz-findings/$target/"; } >&2
      touch "$root/fuzz-findings/failed-$target"
    else
      echo "-- $target"
    fi
    rm -rf "$work" "$work.log"
  }
  # libFuzzer stops once the whole seconds since its start exceed its limit,
  # that is a second after the limit: one less runs each target the seconds
  # asked.
  fuzz_limit=$(( fuzz_seconds > 1 ? fuzz_seconds - 1 : fuzz_seconds ))
  export -f fuzz_one
  export root fuzz_limit
  rm -f "$root"/fuzz-findings/failed-*
  grep -v '^$' "$root/test/fuzzers.txt" | tr '|' '\n' | xargs -d '\n' -n 2 -P "$jobs" bash -c 'fuzz_one "$0" "$1"'
  if ls "$root"/fuzz-findings/failed-* >/dev/null 2>&1; then
    summary; exit 1
  fi
fi

phase "unit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
cd "$root/test"
status=0
ctest -j "$jobs" --output-on-failure --timeout 900 >"$root/test.ctest.log" 2>&1 || status=$?
[ "$steps_status" = 0 ] || status=1
summary
# CTest's own lines: the failures with their output, and its summary last.
grep -v -E '^ +[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$' "$root/test.ctest.log"
# The longest-step verdict again, last, where a reader of the end of the
# output finds why the run failed.
if [ "$steps_status" != 0 ]; then
  echo "bench_steps failed ($steps_status):" >&2
  grep -E '^(longest|[0-9]+ steps over|bench_steps:)' "$root/steps.log" >&2 || tail -n 20 "$root/steps.log" >&2
fi
exit $status
