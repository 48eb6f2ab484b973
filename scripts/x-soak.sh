#!/usr/bin/env bash
# The X tests over and over, two at a time (ctest -j2), beside a build that never stops: what
# makes a test that depends on timing or on the X server fail now and then show itself.
#   bash scripts/x-soak.sh BUILD_DIR [RUNS=50] [SECOND_BUILD_DIR]
# BUILD_DIR is a configured and built tree whose X tests are run; SECOND_BUILD_DIR (default
# build-soak, configured on the first use) is rebuilt from clean in a loop meanwhile. Prints a line
# per run; the output of a failed run is kept in RUN-N.log in the current folder.
set -uo pipefail
build=${1:?build folder}
runs=${2:-50}
second=${3:-build-soak}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$second/build.ninja" ] || cmake -S "$source_dir" -B "$second" -G Ninja >/dev/null
stop=$(mktemp)
rm -f "$stop"
# The builder runs in a process group of its own, so that its end takes the build under way along.
setsid bash -c 'while [ ! -e "$1" ]; do cmake --build "$2" --clean-first -j2 >/dev/null 2>&1; done' _ "$stop" "$second" &
builder=$!
trap 'touch "$stop"; kill -- -$builder 2>/dev/null; wait $builder 2>/dev/null; rm -f "$stop"' EXIT
pass=0 fail=0
for i in $(seq "$runs"); do
    if (cd "$build" && ctest -R '^(x11\.|e2e\.test_halvanto_x11|e2e\.test_runshell_x11)' -j2 --timeout 600 \
        --output-on-failure) >"RUN-$i.log" 2>&1; then
        pass=$((pass + 1))
        rm -f "RUN-$i.log"
    else
        fail=$((fail + 1))
    fi
    echo "$(date +%T) run $i: passed $pass, failed $fail"
done
[ "$fail" -eq 0 ]
