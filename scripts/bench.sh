#!/usr/bin/env bash
# Builds and runs the benchmarks (not part of CI). Every program repeats its rows with
# the repetitions interleaved and prints each ratio as median (range); arguments go to
# every program (e.g. --benchmark_repetitions=15).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --bench
build_root=${VNT_BUILD_ROOT:-build}
cmake -S . -B "$build_root/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVNT_BUILD_TESTS=OFF -DVNT_BUILD_BENCH=ON
cmake --build "$build_root/bench" -j "$(nproc)"
for b in "$build_root"/bench/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
