#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test through CTest in parallel; fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEKRA_BUILD_TESTS=ON \
  -DTEKRA_SANITIZE=ON
cmake --build build/test
jobs=$(nproc)
ctest --test-dir build/test --output-on-failure -j "$jobs" --no-tests=error
