#!/bin/sh
# Pictures of every dialog of the library in real windows, as the layout
# check opens them (before any card number is typed), into docs/windows/.
# Usage: tools/window_shots.sh [build folder]   (default build/test)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/test}
out=$top/docs/windows
mkdir -p "$out"
rm -f "$out"/*.png
TEKRA_KEEP_SCREENSHOTS=$out "$build/tests/test_gtk" \
  --gtest_filter='DialogLayoutTest.*DialogsFitAndAreLabelled' --gtest_brief=1
ls "$out"
