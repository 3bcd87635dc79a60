#!/usr/bin/env bash
# Fresh machine: install what the build needs, build the release configuration
# and run the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
# The library has no main job of its own yet: the build is the job.
