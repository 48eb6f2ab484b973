#!/usr/bin/env bash
# Times halvanto-cli encrypt and decrypt of one large file against cp and
# `openssl enc -aes-256-ctr` of the same file, in the same run, and prints the ratios and the
# peak memory of each command.
#   bench/crypt_vs_cp.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
# The work folder is $BENCH_DIR (default: a new folder under /var/tmp); it is removed after.
set -euo pipefail

build=${1:-build}
size_mib=${2:-1024}
runs=${3:-5}
cli=$(realpath "$build/bin/halvanto-cli")
work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/hvbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "creating a ${size_mib} MiB file in $work"
openssl rand -out movie.avi $((size_mib * 1024 * 1024))
printf 'benchmark password\n' > pw
key=$(openssl rand -hex 32)
iv=$(openssl rand -hex 16)

# time_ms CMD...: runs CMD once after flushing earlier writes; prints "milliseconds peak_kib".
time_ms() {
  sync
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o rss.txt "$@" >/dev/null
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000000 )) $(tail -1 rss.txt)"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A ms rss
run() { # name CMD...
  local name=$1; shift
  local times=() peak=0 line
  for _ in $(seq "$runs"); do
    line=$(time_ms "$@")
    times+=("${line% *}")
    (( ${line#* } > peak )) && peak=${line#* }
  done
  ms[$name]=$(printf '%s\n' "${times[@]}" | median)
  rss[$name]=$peak
  printf '%-10s median %6d ms   peak RSS %7d KiB   (runs: %s)\n' "$name" "${ms[$name]}" "$peak" "${times[*]}"
}

"$cli" encrypt --password-file pw --force movie.avi warm.hvx # warm the page cache and the binary
rm -f warm.hvx

run cp       cp movie.avi copy.avi
run openssl  openssl enc -aes-256-ctr -K "$key" -iv "$iv" -in movie.avi -out ossl.bin
run encrypt  "$cli" encrypt --password-file pw --force movie.avi movie.hvx
run decrypt  "$cli" decrypt --password-file pw --force movie.hvx back.avi
cmp movie.avi back.avi && echo "round trip: identical"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "encrypt / cp      = $(ratio "${ms[encrypt]}" "${ms[cp]}")   (goal <= 1.25)"
echo "decrypt / cp      = $(ratio "${ms[decrypt]}" "${ms[cp]}")   (goal <= 1.25)"
echo "encrypt / openssl = $(ratio "${ms[encrypt]}" "${ms[openssl]}")   (goal <= 1.00)"
echo "decrypt / openssl = $(ratio "${ms[decrypt]}" "${ms[openssl]}")   (goal <= 1.00)"
echo "peak RSS encrypt ${rss[encrypt]} KiB, decrypt ${rss[decrypt]} KiB   (goal < 32768)"
