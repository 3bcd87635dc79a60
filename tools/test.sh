#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test through CTest in parallel; fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
# The floor plan, the seam to the OS, the generated schema and the format
# (tools/checks.py): a breach fails the run with its file and line.
python3 tools/checks.py
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEKRA_BUILD_TESTS=ON \
  -DTEKRA_SANITIZE=ON -DTEKRA_TEST_SWITCHES=ON
# TEKRA_JOBS caps the parallel jobs on a shared machine (default: all cores).
jobs=${TEKRA_JOBS:-$(nproc)}
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" --no-tests=error
