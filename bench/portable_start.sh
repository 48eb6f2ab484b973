#!/usr/bin/env bash
# Start to first picture of a self-playing movie made with the small stub and with the portable
# one: the portable movie's first start (its runtime unpacked into an empty cache) and a later
# start (the runtime checked in the cache and used), rounds interleaved in the same run on a
# virtual X display. Each time is from the start of the process to the player's caption
# "movie.exe - h:mm:ss", which it sets once the first picture is drawn (xwait, as in
# runshell_start.sh). Prints each round, the medians with min-max in milliseconds, the portable
# starts against the small stub's (ratios within each round), and the stubs' sizes.
#   bash bench/portable_start.sh BUILD_DIR MOVIE.avi [ROUNDS]
# Needs Xvfb and dbus-run-session.
set -euo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    exec dbus-run-session -- bash "$0" "$@"
fi
build=${1:?build folder}
movie=${2:?an AVI movie}
rounds=${3:-5}
bin=$(cd "$build/bin" && pwd)
[ -x "$bin/xwait" ] || { echo "no $bin/xwait: configure with -DHALVANTO_BUILD_BENCH=ON" >&2; exit 2; }
[ -f "$bin/Runshell-portable.dat" ] || { echo "no $bin/Runshell-portable.dat" >&2; exit 2; }
work=$(mktemp -d)
trap '[ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
password=Bench-Passwort
printf '%s\n' "$password" >"$work/pw"
mkdir "$work/smallstub" "$work/portablestub"
"$bin/halvanto-cli" encrypt --self-playing "$bin/Runshell.dat" --password-file "$work/pw" "$movie" \
    "$work/smallstub/movie.exe" >/dev/null
"$bin/halvanto-cli" encrypt --self-playing "$bin/Runshell-portable.dat" --password-file "$work/pw" "$movie" \
    "$work/portablestub/movie.exe" >/dev/null

source "$(dirname "$0")/xvfb.sh"
xvfb=
start_xvfb
export QT_QPA_PLATFORM=xcb HALVANTO_MPV_AO=null
ms() { echo $((($2 - $1) / 1000000)); }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
range() { sort -g | awk 'NR==1 {min=$1} {max=$1} END {print min "-" max}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
failed() {
    echo "$1 ended (status ${ended:-none}) or hung before its player window" >&2
    kill -KILL "$pid" 2>/dev/null || true
    cat "$work/last.log" >&2
    exit 1
}
# One start of movie $1 with the cache folder $2; prints the milliseconds to the first picture.
measure() {
    local pid start seen win
    export XDG_CACHE_HOME=$2 XDG_CONFIG_HOME=$work/config
    timed "$work/last.log" --drawn 'movie\.exe - ([0-9]+% - )?[0-9]+:[0-9]{2}:[0-9]{2}' -- "$1" -pw "$password"
    next_window || failed "$1"
    finish
    ms "$start" "$seen"
}

warm=$work/warm-cache
measure "$work/portablestub/movie.exe" "$warm" >/dev/null # the later starts find it unpacked
for f in small first later firstx laterx firstextra; do : >"$work/$f"; done
for round in $(seq "$rounds"); do
    # All three find fontconfig's cache of the system's fonts made, as a desktop has it; the
    # first start differs from the later ones only in the runtime it unpacks.
    small=$(measure "$work/smallstub/movie.exe" "$warm")
    cold=$(mktemp -d -p "$work")
    cp -a "$warm/fontconfig" "$cold/"
    first=$(measure "$work/portablestub/movie.exe" "$cold")
    rm -rf "$cold"
    later=$(measure "$work/portablestub/movie.exe" "$warm")
    echo "round $round: small $small ms; portable first start $first ms (+$((first - small)) ms)," \
         "later start $later ms ($(ratio "$later" "$small")x)"
    echo "$small" >>"$work/small"; echo "$first" >>"$work/first"; echo "$later" >>"$work/later"
    echo $((first - small)) >>"$work/firstextra"
    ratio "$later" "$small" >>"$work/laterx"; echo >>"$work/laterx"
done
echo "median: small $(median <"$work/small") ms ($(range <"$work/small"));" \
     "portable first start $(median <"$work/first") ms ($(range <"$work/first")), +$(median <"$work/firstextra") ms" \
     "($(range <"$work/firstextra")); later start $(median <"$work/later") ms ($(range <"$work/later"))," \
     "$(median <"$work/laterx")x the small stub ($(range <"$work/laterx"))"
small_size=$(stat -c %s "$bin/Runshell.dat")
portable_size=$(stat -c %s "$bin/Runshell-portable.dat")
echo "Runshell.dat $small_size bytes; Runshell-portable.dat $portable_size bytes" \
     "(+$(awk -v a="$portable_size" -v b="$small_size" 'BEGIN {printf "%.1f", (a - b) / 1e6}') MB per movie)"
