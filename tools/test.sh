#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test through CTest in parallel; fails on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# With the benchmarks' peers: every benchmark is compiled here (none is run),
# so a change that breaks one fails the run.
bash tools/deps.sh bench
# The floor plan, the seam to the OS, the generated schema and the format
# (tools/checks.py): a breach fails the run with its file and line.
python3 tools/checks.py
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEKRA_BUILD_TESTS=ON \
  -DTEKRA_SANITIZE=ON -DTEKRA_BUILD_BENCH=ON -DTEKRA_TEST_SWITCHES=ON
# TEKRA_JOBS caps the parallel jobs on a shared machine (default: all cores).
jobs=${TEKRA_JOBS:-$(nproc)}
cmake --build build/test -j "$jobs"
# The Debian package (a release build without the test switches, in
# build/package) is compiled next, before the tests start, so that its
# compilers do not take the cores the tests' shards wait on; it is packed
# and checked after the tests, which have the machine to themselves; as
# root, where a mount namespace can be had, it is also installed on a
# scratch copy of the system and sells as a new user
# (tools/package_check.sh). Its output is shown when it fails.
TEKRA_JOBS=$jobs bash tools/package_test.sh --build-only build/package
status=0
ctest --test-dir build/test --output-on-failure -j "$jobs" --no-tests=error || status=$?
package_log=$(mktemp)
trap 'rm -f "$package_log"' EXIT
package_status=0
(
  TEKRA_JOBS=$jobs bash tools/package_test.sh build/package
  if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
    bash tools/package_check.sh
  else
    echo "test.sh: the installed package's sale is not checked (needs root and a mount namespace)"
  fi
) >"$package_log" 2>&1 || package_status=$?
if [ "$package_status" -ne 0 ]; then
  cat "$package_log" >&2
  status=1
else
  tail -n 1 "$package_log"
fi
exit "$status"
