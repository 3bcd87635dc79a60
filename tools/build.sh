#!/usr/bin/env bash
# Fresh machine: install what the build needs, build the release configuration
# and run the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release

# The main job: the host driver loads the library, initialises it on a fresh
# data folder (the terminal-settings import answered with our test profile),
# prints its status, and the folder is listed. Everything lives in a scratch
# folder: its own registry store, application data and current folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/appdata" "$scratch/current" "$scratch/data"
mkdir -m 0700 "$scratch/registry"  # the store refuses a folder open to others
printf 'window "Open Settings File"\nfile "%s"\n' "$PWD/tools/samples/VisaNet.ini" \
  >"$scratch/import.script"
host="$PWD/build/release/tools/tekra-host"
# The driver writes every box the library shows to standard error: when the
# initialisation does not give 1, those lines are the reason.
status=0
(
  cd "$scratch/current"
  TEKRA_REGISTRY_ROOT="$scratch/registry" XDG_CONFIG_HOME="$scratch/appdata" \
    TEKRA_COMMON_APPDATA="$scratch/appdata/common" \
    "$host" --ui-script "$scratch/import.script" --unload \
    InitQN_TEKRA Merchant.ini Practice.ini "$scratch/data" 59999 "Front Desk" "" "" "" "" 0 "" \
    -- status
) >"$scratch/host.out" 2>"$scratch/host.err" || status=$?
cat "$scratch/host.out"
if [ "$status" -ne 0 ] || ! grep -q '^InitQN_TEKRA(.*) = 1$' "$scratch/host.out"; then
  echo "build.sh: the main job failed: InitQN_TEKRA did not give 1 (exit code $status)" >&2
  cat "$scratch/host.err" >&2
  exit 1
fi
ls -l "$scratch/data"
