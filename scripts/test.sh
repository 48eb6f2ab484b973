#!/usr/bin/env bash
# Sets up the machine, builds with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The Windows stub, cross-built first (its toolchain, the first time, takes about an hour; see the
# README), so that the Linux build carries it and its tests run under Wine. HALVANTO_WINDOWS=0
# leaves it out.
windows=()
if [[ "${HALVANTO_WINDOWS:-1}" != 0 ]]; then
  BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows} bash scripts/build-windows.sh -DHALVANTO_WERROR=ON
  windows=(-DHALVANTO_WINDOWS_STUB="$PWD/${WINDOWS_BUILD_DIR:-build-windows}/bin/Runshell-windows.dat")
  export HV_REQUIRE_WINDOWS=1
fi
BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh -DHALVANTO_WERROR=ON "${windows[@]}" "$@"
# Every test has a time limit of its own, so a hang fails the run instead of stalling it.
python3 scripts/check-test-timeouts.py "${BUILD_DIR:-build}"
cd "${BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j2 --timeout 600
