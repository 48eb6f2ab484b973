#!/usr/bin/env bash
# Start to first picture of a self-playing movie made with the Windows stub and run under Wine,
# against the same movie made with the small Linux stub, rounds interleaved in the same run on a
# virtual X display. Each time is from the start of the process (wine, or the Linux movie) to the
# player's caption "movie.exe - h:mm:ss", which it sets once the first picture is drawn (xwait,
# as in runshell_start.sh). Wine's own server is kept running between the rounds (a warm start,
# as on a desktop where Wine runs already); the first start of the run, which starts it, is shown
# apart. Prints each round, the medians with min-max in milliseconds, the ratios within each
# round, and the stubs' sizes.
#   bash bench/windows_start.sh BUILD_DIR MOVIE.avi [ROUNDS]
# BUILD_DIR has xwait (bench/) and Runshell-windows.dat; needs Xvfb, wine and dbus-run-session.
set -euo pipefail
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    exec dbus-run-session -- bash "$0" "$@"
fi
build=${1:?build folder}
movie=${2:?a movie}
rounds=${3:-5}
bin=$(cd "$build/bin" && pwd)
[ -x "$bin/xwait" ] || { echo "no $bin/xwait: configure with -DHALVANTO_BUILD_BENCH=ON" >&2; exit 2; }
[ -f "$bin/Runshell-windows.dat" ] || { echo "no $bin/Runshell-windows.dat" >&2; exit 2; }
wine=$(command -v wine || command -v wine64)
work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
password=Bench-Passwort
printf '%s\n' "$password" >"$work/pw"
mkdir "$work/linux" "$work/windows"
"$bin/halvanto-cli" encrypt --self-playing "$bin/Runshell.dat" --password-file "$work/pw" "$movie" \
    "$work/linux/movie.exe" >/dev/null
"$bin/halvanto-cli" encrypt --self-playing "$bin/Runshell-windows.dat" --password-file "$work/pw" "$movie" \
    "$work/windows/movie.exe" >/dev/null

source "$(dirname "$0")/xvfb.sh"
xvfb=
start_xvfb
export QT_QPA_PLATFORM=xcb HALVANTO_MPV_AO=null XDG_CONFIG_HOME=$work/config
"$wine" wineboot -i >/dev/null 2>&1
wineserver -w
ms() { echo $((($2 - $1) / 1000000)); }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
range() { sort -g | awk 'NR==1 {min=$1} {max=$1} END {print min "-" max}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# One start of a movie (the command line in "$@"); prints the milliseconds to the first picture.
measure() {
    timed "$work/last.log" --drawn 'movie\.exe - ([0-9]+% - )?[0-9]+:[0-9]{2}:[0-9]{2}' -- "$@" -pw "$password"
    if ! next_window; then
        echo "$* ended (status ${ended:-none}) or hung before its player window" >&2
        cat "$work/last.log" >&2
        exit 1
    fi
    finish
    ms "$start" "$seen"
}
echo "first start under Wine, its server starting: $(measure "$wine" "$work/windows/movie.exe") ms"
wineserver -w
wineserver -p # kept running from now on
measure "$wine" "$work/windows/movie.exe" >/dev/null
: >"$work/linux.ms"; : >"$work/windows.ms"; : >"$work/ratio"
for round in $(seq "$rounds"); do
    linux=$(measure "$work/linux/movie.exe")
    windows=$(measure "$wine" "$work/windows/movie.exe")
    echo "round $round: Linux stub $linux ms; Windows stub under Wine $windows ms ($(ratio "$windows" "$linux")x)"
    echo "$linux" >>"$work/linux.ms"; echo "$windows" >>"$work/windows.ms"
    ratio "$windows" "$linux" >>"$work/ratio"; echo >>"$work/ratio"
done
echo "median: Linux stub $(median <"$work/linux.ms") ms ($(range <"$work/linux.ms")); Windows stub under Wine" \
     "$(median <"$work/windows.ms") ms ($(range <"$work/windows.ms")), $(median <"$work/ratio")x ($(range <"$work/ratio"))"
echo "Runshell.dat $(stat -c %s "$bin/Runshell.dat") bytes; Runshell-windows.dat" \
     "$(stat -c %s "$bin/Runshell-windows.dat") bytes"
