#!/usr/bin/env bash
# Start to a drawn main window: Halvanto against a bare Qt Widgets window with a menu, a toolbar,
# a folder tree and a list (bench_bare_window), rounds interleaved in the same run on a virtual
# X display; with a second build folder (an earlier build), its Halvanto too.
#   bash bench/start_vs_qt.sh BUILD_DIR [ROUNDS] [REFERENCE_BUILD_DIR]
# BUILD_DIR is configured with -DHALVANTO_BUILD_BENCH=ON and has Halvanto and bench_bare_window
# built. Each round times both programs from the start of the process to their main window
# mapped on the screen (bench/xwait, from the X server's notices), the same way for both; Qt
# draws a window on the expose event that follows its mapping. Each run has settings and a
# runtime folder of its own, so no earlier run is found as a running instance. Prints each round, the medians with
# min-max in milliseconds, the ratio of the medians and the shared objects each program has
# loaded with its window up.
set -euo pipefail
build=${1:?build folder}
rounds=${2:-11}
reference=${3:-}
bin=$(cd "$build/bin" && pwd)
[ -x "$bin/bench_bare_window" ] && [ -x "$bin/xwait" ] ||
    { echo "no $bin/bench_bare_window or $bin/xwait: configure with -DHALVANTO_BUILD_BENCH=ON" >&2; exit 2; }
refbin=
[ -z "$reference" ] || refbin=$(cd "$reference/bin" && pwd)
work=$(mktemp -d)
trap '[ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

source "$(dirname "$0")/xvfb.sh"
xvfb=
start_xvfb
export QT_QPA_PLATFORM=xcb
now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }
range() { sort -n | awk 'NR==1 {min=$1} {max=$1} END {print min "-" max}'; }

# Starts program $1 and waits for its visible window titled $2 (xwait: from the X server's notices,
# nothing polls); prints the milliseconds and the number of shared objects mapped into the process
# then. An early end stops the run, with what the program printed.
measure() {
    local program=$1 title=$2 start pid seen win ended
    export XDG_CONFIG_HOME=$(mktemp -d -p "$work") XDG_RUNTIME_DIR=$(mktemp -d -p "$work")
    chmod 700 "$XDG_RUNTIME_DIR"
    timed "$work/last.log" "$title" -- "$program"
    if ! next_window; then
        echo "$program ended (status ${ended:-none}) or hung before its window \"$title\":" >&2
        kill -KILL "$pid" 2>/dev/null || true
        cat "$work/last.log" >&2
        exit 1
    fi
    echo "$(((seen - start) / 1000000)) $(grep -c '\.so' <(awk '{print $6}' "/proc/$pid/maps" | sort -u))"
    finish KILL
}

: >"$work/qt"; : >"$work/hv"; : >"$work/ref"
for round in $(seq "$rounds"); do
    # The order alternates, so neither side always runs right after the other.
    if ((round % 2)); then
        read -r qt qtlibs < <(measure "$bin/bench_bare_window" "Bare Qt window")
        read -r hv hvlibs < <(measure "$bin/Halvanto" "Halvanto [0-9.]*")
    else
        read -r hv hvlibs < <(measure "$bin/Halvanto" "Halvanto [0-9.]*")
        read -r qt qtlibs < <(measure "$bin/bench_bare_window" "Bare Qt window")
    fi
    line="round $round: Qt $qt ms; Halvanto $hv ms"
    echo "$qt" >>"$work/qt"; echo "$hv" >>"$work/hv"
    if [ -n "$refbin" ]; then
        read -r ref reflibs < <(measure "$refbin/Halvanto" "Halvanto [0-9.]*")
        line+="; reference Halvanto $ref ms"
        echo "$ref" >>"$work/ref"
    fi
    echo "$line"
done
qtm=$(median <"$work/qt"); hvm=$(median <"$work/hv")
echo "median: Qt window $qtm ms ($(range <"$work/qt")); Halvanto $hvm ms ($(range <"$work/hv"));" \
     "Halvanto/Qt $(awk -v a="$hvm" -v b="$qtm" 'BEGIN {printf "%.2f", a / b}')x"
if [ -n "$refbin" ]; then
    refm=$(median <"$work/ref")
    echo "reference median: Halvanto $refm ms ($(range <"$work/ref"));" \
         "reference/Qt $(awk -v a="$refm" -v b="$qtm" 'BEGIN {printf "%.2f", a / b}')x"
fi
echo "shared objects mapped with the window up: Qt window $qtlibs, Halvanto $hvlibs${refbin:+, reference Halvanto $reflibs}"
echo "libraries ldd lists: Qt window $(ldd "$bin/bench_bare_window" | wc -l), Halvanto $(ldd "$bin/Halvanto" | wc -l)${refbin:+, reference Halvanto $(ldd "$refbin/Halvanto" | wc -l)}"
