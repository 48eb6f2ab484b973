#!/usr/bin/env bash
# Times the one-pass wipe of a large file against `shred -n 1 -x -u` (one pass of random bytes
# over the file's length, written through to the disk, then the file deleted) on a file of the
# same size, in the same run: the wipe loop alone (bench_wipe core) and the Delete command
# through the main window (bench_wipe command: Delete dialog, Progress window, events between
# chunks). Each side's wall time and CPU time (user + sys of the process and its children), rounds
# interleaved, medians with min-max. Then presses Cancel in the Progress window a tenth of a
# second into a wipe and prints how long the command took to stop.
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

# timed CMD: a fresh copy of the source as victim.bin, written out and settled, then CMD once;
# prints "WALL_MS CPU_MS". Every command starts from the same state of the page cache.
timed() {
  rm -f victim.bin
  cp source.bin victim.bin
  sync
  sleep 0.3
  local TIMEFORMAT='%R %U %S'
  if ! { time bash -c "$*" >/dev/null 2>&3; } 3>&2 2>time.txt; then echo "failed: $*" >&2; exit 1; fi
  [ -e victim.bin ] && { echo "victim.bin was not deleted by: $*" >&2; exit 1; }
  awk '{ printf "%d %d\n", $1 * 1000 + 0.5, ($2 + $3) * 1000 + 0.5 }' time.txt
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
span() { sort -n | awk 'NR==1 {lo=$1} {hi=$1} END {printf "%d-%d", lo, hi}'; }

names=(shred core command)
declare -A cmd wall cpu wall_ms cpu_ms
cmd[shred]="shred -n 1 -x -u victim.bin"
cmd[core]="$wipe core victim.bin"
cmd[command]="$wipe command victim.bin"

# Rounds interleave the commands, so all of them meet the same state of the machine.
for round in $(seq "$runs"); do
  for n in "${names[@]}"; do
    r=$(timed "${cmd[$n]}")
    read -r w c <<<"$r"
    wall[$n]+="$w "
    cpu[$n]+="$c "
  done
done
echo "$runs rounds, ms: median (min-max)"
for n in "${names[@]}"; do
  wall_ms[$n]=$(printf '%s\n' ${wall[$n]} | median)
  cpu_ms[$n]=$(printf '%s\n' ${cpu[$n]} | median)
  printf '%-8s wall %6d (%s)   cpu %6d (%s)\n' "$n" "${wall_ms[$n]}" "$(printf '%s\n' ${wall[$n]} | span)" \
    "${cpu_ms[$n]}" "$(printf '%s\n' ${cpu[$n]} | span)"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "ratios of medians   goal: wall <= 1.00, cpu <= 1.00"
for n in core command; do
  printf '%-16s wall %s   cpu %s\n' "$n / shred" "$(ratio "${wall_ms[$n]}" "${wall_ms[shred]}")" \
    "$(ratio "${cpu_ms[$n]}" "${cpu_ms[shred]}")"
done

cancels=""
for round in $(seq "$runs"); do
  rm -f victim.bin; cp source.bin victim.bin; sync
  c=$("$wipe" cancel victim.bin | awk '/^cancel_ms/ {print $2}') ||
    { echo "the wipe was not cancelled (it ended before Cancel was pressed, or it failed)" >&2; exit 1; }
  cmp -s <(stat -c %s victim.bin) <(stat -c %s source.bin) || { echo "cancel changed the length" >&2; exit 1; }
  cancels+="$c "
done
echo "Cancel to the command's end: median $(printf '%s\n' $cancels | median) ms, worst $(printf '%s\n' $cancels | sort -n | tail -1) ms (runs: $cancels)   goal <= 100"
