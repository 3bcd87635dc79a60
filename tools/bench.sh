#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them (never part of the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh bench
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEKRA_BUILD_BENCH=ON
cmake --build build/bench
for b in build/bench/bench/bench_*; do [ -x "$b" ] && "$b" "$@"; done
