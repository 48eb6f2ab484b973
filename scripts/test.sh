#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh -DHALVANTO_WERROR=ON "$@"
# Every test has a time limit of its own, so a hang fails the run instead of stalling it.
python3 scripts/check-test-timeouts.py "${BUILD_DIR:-build}"
cd "${BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j2 --timeout 600
