#!/usr/bin/env bash
# The Movie Bin at scale, each side against its reference in the same run, rounds interleaved:
#   Add to Bin of FOLDERS x FILES files (four in five of them movies) through the command,
#     against `find DIR -type f -printf '%p %s %T@\n'` (a walk with the same stats);
#   Load of the list file of those movies through the command, against Add to Bin of the same
#     files; with the memory the bin takes per entry.
# Prints every round, then medians with min-max and the ratios.
#   bash bench/bin_at_scale.sh BUILD_DIR [FOLDERS] [FILES] [ROUNDS]
# The files are made once under $BENCH_DIR (default /var/tmp) and kept for the next run.
set -euo pipefail
build=${1:?build folder}
folders=${2:-1000}
files=${3:-100}
rounds=${4:-5}
scale=$(realpath "$build/bin/bench_binscale")
dir=${BENCH_DIR:-/var/tmp}/hv-bin-${folders}x${files}
list=$dir.hmb
if [ ! -e "$dir/done" ]; then
    echo "making $folders folders of $files files in $dir"
    rm -rf "$dir"
    mkdir -p "$dir"
    "$scale" make "$dir" "$folders" "$files"
    touch "$dir/done"
fi
[ -e "$list" ] || "$scale" list "$dir" "$list" 2>/dev/null
export QT_QPA_PLATFORM=offscreen

now() { date +%s%N; }
: >/tmp/hv-scale-find.$$; : >/tmp/hv-scale-add.$$; : >/tmp/hv-scale-load.$$; : >/tmp/hv-scale-mem.$$
trap 'rm -f /tmp/hv-scale-*.$$' EXIT
# Once each first, so that every round finds the folders in the page cache.
find "$dir" -type f -printf '%p %s %T@\n' >/dev/null
"$scale" add "$dir" >/dev/null 2>&1
for round in $(seq "$rounds"); do
    t0=$(now); find "$dir" -type f -printf '%p %s %T@\n' >/dev/null; t1=$(now)
    find_ms=$(((t1 - t0) / 1000000))
    add=$("$scale" add "$dir" 2>/dev/null | grep '^add')
    load=$("$scale" load "$list" 2>/dev/null | grep '^load')
    add_ms=$(echo "$add" | awk '{print $3}')
    load_ms=$(echo "$load" | awk '{print $3}')
    echo "round $round: find $find_ms ms; $add; $load"
    echo "$find_ms" >>/tmp/hv-scale-find.$$
    echo "$add_ms" >>/tmp/hv-scale-add.$$
    echo "$load_ms" >>/tmp/hv-scale-load.$$
    echo "$load" | awk '{print $9}' >>/tmp/hv-scale-mem.$$
done
stats() { sort -n "$1" | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%d (%d-%d)", m, a[1], a[NR]}'; }
median() { sort -n "$1" | awk '{a[NR]=$1} END {print (NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2}'; }
echo "medians, ms (min-max):"
echo "  find                $(stats /tmp/hv-scale-find.$$)"
echo "  Add to Bin          $(stats /tmp/hv-scale-add.$$)"
echo "  Load                $(stats /tmp/hv-scale-load.$$)   bytes per entry $(median /tmp/hv-scale-mem.$$)"
awk -v f="$(median /tmp/hv-scale-find.$$)" -v a="$(median /tmp/hv-scale-add.$$)" -v l="$(median /tmp/hv-scale-load.$$)" \
    'BEGIN {printf "  Add to Bin / find %.2fx; Load / Add to Bin %.2fx\n", a / f, l / a}'
