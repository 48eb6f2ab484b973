#!/usr/bin/env bash
# Times the one-pass wipe of a large file against `shred -n 1 -x` (one pass of random bytes over
# the file's length, written through to the disk) on a file of the same size, in the same run:
# the wipe loop alone (bench_wipe core) and the Delete command through the main window
# (bench_wipe command: Delete dialog, Progress window, events between chunks). Then presses
# Cancel in the Progress window half a second into a wipe and prints how long the command took
# to stop.
#   bench/wipe_vs_shred.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
# The work folder is $BENCH_DIR (default: a new folder under /var/tmp); it is removed after.
set -euo pipefail

build=${1:-build}
size_mib=${2:-1024}
runs=${3:-5}
wipe=$(realpath "$build/bin/bench_wipe")
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/hvwipe.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "creating a ${size_mib} MiB file in $work"
openssl rand -out source.bin $((size_mib * 1024 * 1024))

# time_ms CMD: a fresh copy of the source as victim.bin, written out and settled, then CMD
# once; prints milliseconds. Every command starts from the same state of the page cache.
time_ms() {
  rm -f victim.bin
  cp source.bin victim.bin
  sync
  sleep 0.3
  local t0 t1
  t0=$(date +%s%N)
  bash -c "$*" >/dev/null
  t1=$(date +%s%N)
  case "$1" in
    shred*) ;;
    *) [ -e victim.bin ] && { echo "victim.bin was not deleted by: $*" >&2; exit 1; } ;;
  esac
  echo $(( (t1 - t0) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
minimum() { sort -n | head -1; }

names=(shred core command)
declare -A cmd times ms best
cmd[shred]="shred -n 1 -x victim.bin"
cmd[core]="$wipe core victim.bin"
cmd[command]="$wipe command victim.bin"

# Rounds interleave the commands, so all of them meet the same state of the machine.
for round in $(seq "$runs"); do
  for n in "${names[@]}"; do
    times[$n]+="$(time_ms "${cmd[$n]}") "
  done
done
for n in "${names[@]}"; do
  ms[$n]=$(printf '%s\n' ${times[$n]} | median)
  best[$n]=$(printf '%s\n' ${times[$n]} | minimum)
  printf '%-8s median %6d ms  best %6d ms  (runs: %s)\n' "$n" "${ms[$n]}" "${best[$n]}" "${times[$n]}"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "ratios of medians (and of best runs)"
for n in core command; do
  printf '%-16s = %s (%s)   goal <= 1.30\n' "$n / shred" "$(ratio "${ms[$n]}" "${ms[shred]}")" "$(ratio "${best[$n]}" "${best[shred]}")"
done

cancels=""
for round in $(seq "$runs"); do
  rm -f victim.bin; cp source.bin victim.bin; sync
  c=$("$wipe" cancel victim.bin | awk '/^cancel_ms/ {print $2}')
  cmp -s <(stat -c %s victim.bin) <(stat -c %s source.bin) || { echo "cancel changed the length" >&2; exit 1; }
  cancels+="$c "
done
echo "Cancel to the command's end: median $(printf '%s\n' $cancels | median) ms, worst $(printf '%s\n' $cancels | sort -n | tail -1) ms (runs: $cancels)   goal <= 100"
