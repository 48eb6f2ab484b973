#!/usr/bin/env bash
# Times halvanto-cli encrypt and decrypt of one large file against a plain copy (`cat IN > OUT`),
# the same copy written through to the disk (`cat IN > OUT; sync OUT`, what halvanto-cli does
# before its output takes its name) and `openssl enc -aes-256-ctr` of the same file, in the same
# run, and prints the ratios and the peak memory of each command.
#   bench/crypt_vs_cp.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
# The work folder is $BENCH_DIR (default: a new folder under /var/tmp); it is removed after.
set -euo pipefail

build=${1:-build}
size_mib=${2:-1024}
runs=${3:-9}
cli=$(realpath "$build/bin/halvanto-cli")
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/hvbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "creating a ${size_mib} MiB file in $work"
openssl rand -out movie.avi $((size_mib * 1024 * 1024))
printf 'benchmark password\n' > pw
key=$(openssl rand -hex 32)
iv=$(openssl rand -hex 16)

# time_ms IN OUT CMD: reads IN once so that every command starts from a warm page cache,
# removes OUT, flushes earlier writes, runs the shell command line CMD once; prints
# "milliseconds peak_kib". Every command writes a new file, none replaces one.
time_ms() {
  local in=$1 out=$2; shift 2
  cat "$in" >/dev/null
  rm -f "$out"
  sync
  sleep 0.3
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o rss.txt bash -c "$*" >/dev/null
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000000 )) $(tail -1 rss.txt)"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
minimum() { sort -n | head -1; }

names=(cat cat+sync openssl encrypt decrypt)
declare -A cmd in out times peak ms best
cmd[cat]="cat movie.avi > copy.avi";                                      out[cat]=copy.avi
cmd[cat+sync]="cat movie.avi > synced.avi; sync synced.avi";             out[cat+sync]=synced.avi
cmd[openssl]="openssl enc -aes-256-ctr -K $key -iv $iv -in movie.avi -out ossl.bin"; out[openssl]=ossl.bin
cmd[encrypt]="$cli encrypt --password-file pw movie.avi new.hvx";        out[encrypt]=new.hvx
cmd[decrypt]="$cli decrypt --password-file pw movie.hvx back.avi";       out[decrypt]=back.avi; in[decrypt]=movie.hvx

"$cli" encrypt --password-file pw movie.avi movie.hvx # what decrypt reads; warms the caches

# Rounds interleave the commands, so all of them meet the same state of the machine.
for round in $(seq "$runs"); do
  for n in "${names[@]}"; do
    line=$(time_ms "${in[$n]:-movie.avi}" "${out[$n]}" "${cmd[$n]}")
    times[$n]+="${line% *} "
    (( ${line#* } > ${peak[$n]:-0} )) && peak[$n]=${line#* }
  done
done
for n in "${names[@]}"; do
  ms[$n]=$(printf '%s\n' ${times[$n]} | median)
  best[$n]=$(printf '%s\n' ${times[$n]} | minimum)
  printf '%-9s median %6d ms  best %6d ms  peak RSS %7d KiB  (runs: %s)\n' "$n" "${ms[$n]}" "${best[$n]}" "${peak[$n]}" "${times[$n]}"
done
cmp movie.avi back.avi && echo "round trip: identical"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "ratios of medians (and of best runs); a virtual machine's page cache makes single runs noisy"
# The outputs are written through to the disk before they take their names: cat+sync is the
# like-for-like reference, the plain cat shows what that costs.
for pair in "encrypt cat+sync 1.25" "decrypt cat+sync 1.25" "encrypt cat -" "decrypt cat -" \
            "cat+sync cat -" "encrypt openssl 1.00" "decrypt openssl 1.00"; do
  set -- $pair
  goal=""
  [ "$3" != - ] && goal="   goal <= $3"
  printf '%-19s = %s (%s)%s\n' "$1 / $2" "$(ratio "${ms[$1]}" "${ms[$2]}")" "$(ratio "${best[$1]}" "${best[$2]}")" "$goal"
done
echo "peak RSS encrypt ${peak[encrypt]} KiB, decrypt ${peak[decrypt]} KiB   (goal < 32768)"
