#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, ASan and UBSan and runs each for SECONDS
# (default 60), starting from the seed corpus. New inputs go to a scratch folder, so the
# committed corpus changes only by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVANTO_BUILD_FUZZ=ON -DHALVANTO_BUILD_TESTS=OFF -DHALVANTO_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" fuzz_headers fuzz_versioninfo
for h in headers versioninfo; do
  scratch=$(mktemp -d)
  echo "fuzzing $h for ${seconds}s"
  "$build/bin/fuzz_$h" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    "$scratch" "fuzz/corpus/$h" 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Done' || true
  rm -rf "$scratch"
  # libFuzzer exits non-zero and writes crash-* files on a finding.
  if ls crash-* leak-* timeout-* oom-* >/dev/null 2>&1; then
    echo "fuzz_$h found a failing input:"; ls crash-* leak-* timeout-* oom-* 2>/dev/null; exit 1
  fi
done
