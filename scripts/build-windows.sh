#!/usr/bin/env bash
# Builds the Windows programs (Runshell-windows.dat, the self-playing stub for Windows) into
# BUILD_DIR (default: build-windows), cross-compiled with MinGW-w64 against the libraries of
# scripts/windows-toolchain.sh, which builds them the first time (about an hour on two cores; see
# the README) into a cache outside the work tree. Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/windows-toolchain.sh >/dev/null
prefix="$(realpath -m "${HALVANTO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halvanto/windows}")/prefix"
build=${BUILD_DIR:-build-windows}
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/windows-x86_64.cmake" \
  -DHALVANTO_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Release} \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@" >/dev/null
ninja -C "$build"
