#!/usr/bin/env bash
# halvanto-cli against the plain tools, in the same run, on one large file from the page cache
# to a new file:
#   encrypt and decrypt against `cat IN > OUT; sync OUT` (halvanto-cli writes its output through
#   to the disk before it takes its name, so this is the like-for-like copy), plain `cat IN > OUT`,
#   `cp IN OUT` and `openssl enc -aes-256-ctr`;
#   info of a container against `file` on the same container;
#   and the peak memory of every command.
# Rounds interleave the commands, so that all of them meet the same state of the machine; each
# ratio is taken pair by pair within a round and the median over the rounds is quoted.
#   bench/crypt_vs_cp.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS]
# The work folder is $BENCH_DIR (default: a new folder under /var/tmp); it is removed after.
# The keystream alone, against OpenSSL's on 64 KiB buffers: build/bin/bench_ctr.
set -euo pipefail

build=${1:-build}
size_mib=${2:-1024}
rounds=${3:-9}
cli=$(realpath "$build/bin/halvanto-cli")
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/hvbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "creating a ${size_mib} MiB file in $work"
openssl rand -out movie.avi $((size_mib * 1024 * 1024))
printf 'benchmark password\n' > pw
key=$(openssl rand -hex 32)
iv=$(openssl rand -hex 16)
"$cli" encrypt --password-file pw movie.avi movie.hvx # what decrypt and info read; warms the caches
head -c 100000 movie.avi > small.avi
"$cli" encrypt --password-file pw small.avi small.hvx

# run_once IN OUT CMD: reads IN once so that every command starts from a warm page cache,
# removes OUT, flushes earlier writes, runs the shell command line CMD once; prints
# "microseconds peak_kib".
run_once() {
  local in=$1 out=$2; shift 2
  cat "$in" >/dev/null
  [ "$out" = - ] || rm -f "$out"
  sync
  sleep 0.2
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o rss.txt bash -c "$*" >/dev/null
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 )) $(tail -1 rss.txt)"
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

names=(cat cat+sync cp openssl encrypt decrypt file info)
declare -A cmd in out times peak ratios
cmd[cat]="cat movie.avi > copy.avi";                                        out[cat]=copy.avi
cmd[cat+sync]="cat movie.avi > synced.avi; sync synced.avi";               out[cat+sync]=synced.avi
cmd[cp]="cp movie.avi cp.avi";                                              out[cp]=cp.avi
cmd[openssl]="openssl enc -aes-256-ctr -K $key -iv $iv -in movie.avi -out ossl.bin"; out[openssl]=ossl.bin
cmd[encrypt]="$cli encrypt --password-file pw movie.avi new.hvx";          out[encrypt]=new.hvx
cmd[decrypt]="$cli decrypt --password-file pw movie.hvx back.avi";         out[decrypt]=back.avi; in[decrypt]=movie.hvx
cmd[file]="file small.hvx";                                                 out[file]=-; in[file]=small.hvx
cmd[info]="$cli info small.hvx";                                            out[info]=-; in[info]=small.hvx

pairs=("encrypt cat+sync 1.15" "decrypt cat+sync 1.15" "encrypt cat -" "decrypt cat -" "encrypt cp -"
       "decrypt cp -" "encrypt openssl -" "decrypt openssl -" "cat+sync cat -" "info file 3.00")
declare -A now
for round in $(seq "$rounds"); do
  for n in "${names[@]}"; do
    line=$(run_once "${in[$n]:-movie.avi}" "${out[$n]}" "${cmd[$n]}")
    now[$n]=${line% *}
    times[$n]+="${now[$n]} "
    (( ${line#* } > ${peak[$n]:-0} )) && peak[$n]=${line#* }
  done
  for pair in "${pairs[@]}"; do
    set -- $pair
    ratios[$1/$2]+="$(awk -v a="${now[$1]}" -v b="${now[$2]}" 'BEGIN { printf "%.3f", a / b }') "
  done
done
cmp movie.avi back.avi && echo "round trip: identical"
echo
for n in "${names[@]}"; do
  printf '%-9s median %9.1f ms  peak RSS %7d KiB  (runs, ms: %s)\n' "$n" \
    "$(printf '%s\n' ${times[$n]} | median | awk '{print $1 / 1000}')" "${peak[$n]}" \
    "$(printf '%s\n' ${times[$n]} | awk '{printf "%.0f ", $1 / 1000}')"
done
echo
echo "ratios, pair by pair within each round; median over $rounds rounds"
for pair in "${pairs[@]}"; do
  set -- $pair
  goal=""
  [ "$3" != - ] && goal="   goal <= $3"
  printf '%-17s = %s%s   (rounds: %s)\n' "$1 / $2" "$(printf '%s\n' ${ratios[$1/$2]} | median)" "$goal" "${ratios[$1/$2]}"
done
echo "peak RSS info ${peak[info]} KiB, encrypt ${peak[encrypt]} KiB, decrypt ${peak[decrypt]} KiB   (goal < 16384 each)"
