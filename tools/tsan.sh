#!/usr/bin/env bash
# Builds the link and platform tests with ThreadSanitizer (build/tsan) and
# runs the link tests and the serial-port tests; fails on any race report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEKRA_BUILD_TESTS=ON -DTEKRA_TSAN=ON
cmake --build build/tsan --target test_links test_platform
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp"
build/tsan/tests/test_links
build/tsan/tests/test_platform --gtest_filter='SerialPort*:ComMap*'
