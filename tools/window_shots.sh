#!/bin/sh
# Pictures of every dialog of the library in real windows, as the layout
# check opens them on a front desk's data (a merchant, patients and a few
# card transactions; the authorization dialog after an approval, its card
# number masked), each under its window's title, and the print preview with
# its toolbar: into docs/windows/ on a 1280x900 screen and into
# docs/windows/1024x768/ on a small one. No picture shows a card number whole.
# Beside each folder's pictures, "pictures.manifest" names the code that drew
# each one with its content hash: WindowPicturesTest fails once that code
# changes until the pictures are taken again with this command.
# Usage: tools/window_shots.sh [build folder]   (default build/test)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/test}
filter='DialogLayoutTest.*DialogsFitAndAreLabelled:GtkWindowsTest.PrintPreviewShowsThePage'
# GTK's transitions off (a check box pictured as it fades in would show
# neither state): its system-wide settings, in a folder of the run's own.
gtk=$(mktemp -d)
trap 'rm -rf "$gtk"' EXIT
mkdir -p "$gtk/gtk-3.0"
printf '[Settings]\ngtk-enable-animations=false\n' >"$gtk/gtk-3.0/settings.ini"
for screen in 1280x900 1024x768; do
  out=$top/docs/windows
  [ "$screen" = 1280x900 ] || out=$out/$screen
  mkdir -p "$out"
  rm -f "$out"/*.png "$out"/pictures.manifest
  XDG_CONFIG_DIRS=$gtk TEKRA_TEST_SCREEN=$screen TEKRA_KEEP_SCREENSHOTS=$out "$build/tests/test_gtk" \
    --gtest_filter="$filter" --gtest_brief=1
done
ls "$top/docs/windows" "$top/docs/windows/1024x768"
