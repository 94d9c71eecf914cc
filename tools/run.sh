#!/usr/bin/env bash
# Builds the launcher (optimised) and starts it; arguments go to the launcher.
# The tree is the one tools/test.sh and tools/bench.sh use too (only the
# launcher is built here).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
src=$(pwd)
prefix=$(bash tools/bootstrap.sh --print-prefix | tail -n 1)
dir=${Q9_BUILD_ROOT:-$src/build}/release
mkdir -p "$dir"
cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQ9_DEPS_PREFIX="$prefix" -DQ9_TESTS=OFF -DQ9_BENCH=ON >"$dir.configure.log" 2>&1 || {
  cat "$dir.configure.log" >&2; exit 1; }
cmake --build "$dir" -j "$(nproc)" --target q9launcher
exec "$dir/app/q9launcher" "$@"
