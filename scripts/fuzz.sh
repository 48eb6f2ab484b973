#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, ASan and UBSan and runs each for SECONDS
# (default 60), starting from the seed corpus; with HARNESS names (headers, thumbnail, runtime, ...)
# only those. New inputs go to a scratch folder, so the committed corpus changes only by hand.
# The JPEG decoder is an instrumented libjpeg-turbo built into the build folder
# (scripts/fuzz-libjpeg.sh); FUZZ_SYSTEM_JPEG=1 takes the system library instead, whose
# branches the fuzzer cannot see.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
harnesses=("$@")
[[ ${#harnesses[@]} -gt 0 ]] || harnesses=(headers versioninfo thumbnail moviefile settings mediasource binlist runtime)
build=${FUZZ_BUILD_DIR:-build-fuzz}
jpeg=()
# A source archive out of reach only costs the decoder's coverage, not the run.
if [[ ${FUZZ_SYSTEM_JPEG:-0} != 1 ]] && ! bash scripts/fuzz-libjpeg.sh "$build/jpeg"; then
  echo "fuzz: the instrumented libjpeg-turbo could not be built; fuzzing with the system library"
  FUZZ_SYSTEM_JPEG=1
fi
if [[ ${FUZZ_SYSTEM_JPEG:-0} != 1 ]]; then
  jpeg=(-DJPEG_INCLUDE_DIR="$PWD/$build/jpeg/include" -DJPEG_LIBRARY="$PWD/$build/jpeg/lib/libjpeg.a"
    -DJPEG_LIBRARY_RELEASE="$PWD/$build/jpeg/lib/libjpeg.a")
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHALVANTO_BUILD_FUZZ=ON -DHALVANTO_BUILD_TESTS=OFF -DHALVANTO_BUILD_BENCH=OFF "${jpeg[@]}" >/dev/null
ninja -C "$build" -j2 "${harnesses[@]/#/fuzz_}"
# Undefined behaviour is a finding like a crash, not a line in the log.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
for h in "${harnesses[@]}"; do
  scratch=$(mktemp -d)
  echo "fuzzing $h for ${seconds}s"
  if ! "$build/bin/fuzz_$h" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
      -artifact_prefix="$scratch/" "$scratch" "fuzz/corpus/$h" >"$scratch/log" 2>&1; then
    tail -40 "$scratch/log"
    echo "fuzz_$h found a failing input: $(ls "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-* 2>/dev/null)"
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^Done' "$scratch/log"
  rm -rf "$scratch"
done
