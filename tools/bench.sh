#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs them; never part of the tests.
# Arguments name the benchmarks to run (default: all of bench/).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
src=$(pwd)
prefix=$(bash tools/bootstrap.sh --print-prefix | tail -n 1)
# The Release tree that tools/run.sh and tools/test.sh use as well.
dir=${Q9_BUILD_ROOT:-$src/build}/release
mkdir -p "$dir"
cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQ9_DEPS_PREFIX="$prefix" -DQ9_TESTS=OFF -DQ9_BENCH=ON >"$dir.configure.log" 2>&1 || {
  cat "$dir.configure.log" >&2; exit 1; }
cmake --build "$dir" -j "$(nproc)"
list=("$@")
if [ ${#list[@]} -eq 0 ]; then
  for b in "$dir"/bench/bench_*; do [ -x "$b" ] && list+=("$(basename "$b")"); done
fi
for b in "${list[@]}"; do
  echo "== $b"
  "$dir/bench/$b"
done
