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
ninja -C "$build" fuzz_headers fuzz_versioninfo fuzz_thumbnail
for h in headers versioninfo thumbnail; do
  scratch=$(mktemp -d)
  echo "fuzzing $h for ${seconds}s"
  if ! "$build/bin/fuzz_$h" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$scratch/" "$scratch" "fuzz/corpus/$h" >"$scratch/log" 2>&1; then
    tail -40 "$scratch/log"
    echo "fuzz_$h found a failing input: $(ls "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-* 2>/dev/null)"
    exit 1
  fi
  grep -E '^Done|number_of_executed_units' "$scratch/log"
  rm -rf "$scratch"
done
