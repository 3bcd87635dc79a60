#!/usr/bin/env bash
# Builds the link, platform device and card tests with ThreadSanitizer (build/tsan)
# and runs the link tests, the serial-port tests, the refund vendor web
# client and the authorization dialog flows (sales over the modem and HTTPS,
# the refund vendor lookup over the REST library's thread pool); fails on any
# race report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEKRA_BUILD_TESTS=ON -DTEKRA_TSAN=ON
cmake --build build/tsan -j 4 --target test_links test_platform_devices test_cards test_quillon
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp"
build/tsan/tests/test_links
build/tsan/tests/test_platform_devices --gtest_filter='SerialPort*:ComMap*'
build/tsan/tests/test_quillon
build/tsan/tests/test_cards --gtest_filter='AuthorizationFlowTest.*'
