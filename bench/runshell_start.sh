#!/usr/bin/env bash
# Start to first picture: a self-playing movie started with -pw against Halvanto started with
# the same movie as a container (.hvx), in the same run, on a virtual X display; with a second
# build folder (an earlier build of the program), its self-playing movie and Halvanto too.
#   bash bench/runshell_start.sh BUILD_DIR MOVIE.avi [ROUNDS] [REFERENCE_BUILD_DIR]
# Each round times from the start of the process to the player's caption "NAME - h:mm:ss",
# which the player sets once the movie is open and fitted, just before its first frame. For
# Halvanto the password dialog is answered the moment it appears; the time until then is shown
# too. Needs Xvfb and xdotool; prints each round and the medians in milliseconds.
set -euo pipefail
build=${1:?build folder}
movie=${2:?an AVI movie}
rounds=${3:-5}
reference=${4:-}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
password=Bench-Passwort
printf '%s\n' "$password" >"$work/pw"
"$bin/halvanto-cli" encrypt --password-file "$work/pw" "$movie" "$work/movie.hvx" >/dev/null
"$bin/halvanto-cli" encrypt --self-playing "$bin/Runshell.dat" --password-file "$work/pw" "$movie" \
    "$work/movie.exe" >/dev/null
if [ -n "$reference" ]; then
    refbin=$(cd "$reference/bin" && pwd)
    mkdir "$work/ref"
    "$refbin/halvanto-cli" encrypt --self-playing "$refbin/Runshell.dat" --password-file "$work/pw" "$movie" \
        "$work/ref/movie.exe" >/dev/null
    cp "$work/movie.hvx" "$work/ref/movie.hvx"
fi

# A display number of our own, far above those servers pick for themselves (an Xvfb that searches
# for a free one removes the sockets of the numbers it tries, and a client of another server then
# finds none); -displayfd only says when the server is ready.
for display in $(shuf -i 200-900 -n 50); do
    [ -e "/tmp/.X$display-lock" ] && continue
    exec 3< <(Xvfb ":$display" -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -maxclients 1024 2>/dev/null & echo "pid $!")
    read -r _ xvfb <&3
    read -r ready <&3 || true
    [ "$ready" = "$display" ] && break
done
export DISPLAY=:$display QT_QPA_PLATFORM=xcb HALVANTO_MPV_AO=null
now() { date +%s%N; }
# Waits for a window of process $1 whose whole title matches $2; prints its id. (--all: both
# conditions; without it xdotool takes any window of the process, such as "Player" before the
# movie has opened.)
window() {
    local w
    until w=$(xdotool search --all --pid "$1" --name "^$2\$" 2>/dev/null | head -1) && [ -n "$w" ]; do
        kill -0 "$1" 2>/dev/null || { echo "process $1 ended before a window $2" >&2; wait "$1" || echo "status $?" >&2; cat "$work/last.log" >&2; exit 1; }
        sleep 0.005
    done
    echo "$w"
}
ms() { echo $((($2 - $1) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

: >"$work/self" ; : >"$work/main" ; : >"$work/dialog" ; : >"$work/refself" ; : >"$work/refmain"
# One side: the self-playing movie and Halvanto from folder $1 (programs) and $2 (movies); prints
# "self main asked" in milliseconds.
measure() {
    local programs=$1 movies=$2 start pid dialog self asked main
    export XDG_CONFIG_HOME=$(mktemp -d -p "$work") XDG_RUNTIME_DIR=$(mktemp -d -p "$work")
    start=$(now)
    "$movies/movie.exe" -pw "$password" >"$work/last.log" 2>&1 &
    pid=$!
    window "$pid" 'movie\.exe - .*' >/dev/null
    self=$(ms "$start" "$(now)")
    kill "$pid"; wait "$pid" 2>/dev/null || true

    start=$(now)
    "$programs/Halvanto" "$movies/movie.hvx" >"$work/last.log" 2>&1 &
    pid=$!
    dialog=$(window "$pid" 'movie\.hvx')
    asked=$(ms "$start" "$(now)")
    xdotool windowfocus --sync "$dialog" type --delay 0 "$password"
    xdotool key Return
    window "$pid" 'movie\.hvx - .*' >/dev/null
    main=$(ms "$start" "$(now)")
    kill -KILL "$pid"; wait "$pid" 2>/dev/null || true # a termination signal waits for the modal player
    echo "$self $main $asked"
}
for round in $(seq "$rounds"); do
    read -r self main asked < <(measure "$bin" "$work")
    echo "round $round: self-playing $self ms; Halvanto $main ms (password dialog after $asked ms)"
    echo "$self" >>"$work/self"; echo "$main" >>"$work/main"; echo "$asked" >>"$work/dialog"
    if [ -n "$reference" ]; then
        read -r self main asked < <(measure "$refbin" "$work/ref")
        echo "  reference: self-playing $self ms; Halvanto $main ms (password dialog after $asked ms)"
        echo "$self" >>"$work/refself"; echo "$main" >>"$work/refmain"
    fi
done
echo "median: self-playing $(median <"$work/self") ms; Halvanto $(median <"$work/main") ms" \
     "(password dialog after $(median <"$work/dialog") ms)"
[ -z "$reference" ] || echo "reference median: self-playing $(median <"$work/refself") ms;" \
                             "Halvanto $(median <"$work/refmain") ms"
echo "Runshell.dat: $(stat -c %s "$bin/Runshell.dat") bytes; libraries named: $(readelf -d "$bin/Runshell.dat" | grep -c NEEDED); loaded: $(ldd "$bin/Runshell.dat" | wc -l)"
