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
# Waits for a shown window of process $1 whose whole title matches the extended regular expression
# $2 and prints its id; fails (status 1) when the process ends first or after 60 s. (--all: both
# conditions; without it xdotool takes any window of the process, such as the main window or the
# bare "Player" before the movie has opened.)
window() {
    local w limit=$(($(now) + 60000000000))
    until w=$(xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null | head -1) && [ -n "$w" ]; do
        kill -0 "$1" 2>/dev/null || return 1
        [ "$(now)" -lt "$limit" ] || { echo "no window \"$2\" of process $1 after 60 s" >&2; return 1; }
        sleep 0.005
    done
    echo "$w"
}
# Ends the run: process $pid did not show window $1; says how it ended and what it printed.
failed() {
    echo "$(basename "$program") ended or hung before a window \"$1\"" >&2
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || echo "status $?" >&2
    cat "$work/last.log" >&2
    exit 1
}
# launch TITLE PROGRAM ARGS...: starts the program (output to $work/last.log) and waits for its
# first window, TITLE; sets pid, start (the start, ns) and win (the window). Under a heavy load
# the X connection itself fails now and then before the program runs a line of its own (Qt then
# aborts): such a start is tried again, up to 3 times in all, and timed from the new start.
launch() {
    local title=$1 attempt
    program=$2
    shift
    for attempt in 1 2 3; do
        start=$(now)
        "$@" >"$work/last.log" 2>&1 &
        pid=$!
        win=$(window "$pid" "$title") && return 0
        if kill -0 "$pid" 2>/dev/null || ! grep -q 'could not connect to display' "$work/last.log" ||
           [ "$attempt" -eq 3 ]; then
            failed "$title"
        fi
        wait "$pid" 2>/dev/null || true
        echo "$(basename "$program"): no X connection (try $attempt of 3), started again" >&2
    done
}
# The player's caption once the movie is open and fitted: "NAME - h:mm:ss", with the zoom
# ("NAME - 50% - h:mm:ss") when the picture is drawn smaller than it is.
caption() { echo "${1//./\\.} - ([0-9]+% - )?[0-9]+:[0-9]{2}:[0-9]{2}"; }
ms() { echo $((($2 - $1) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

: >"$work/self" ; : >"$work/main" ; : >"$work/dialog" ; : >"$work/refself" ; : >"$work/refmain"
# One side: the self-playing movie and Halvanto from folder $1 (programs) and $2 (movies); prints
# "self main asked" in milliseconds, then the caption of Halvanto's player at its first picture.
measure() {
    local programs=$1 movies=$2 pid start win program self asked main shown
    export XDG_CONFIG_HOME=$(mktemp -d -p "$work") XDG_RUNTIME_DIR=$(mktemp -d -p "$work")
    launch "$(caption movie.exe)" "$movies/movie.exe" -pw "$password"
    self=$(ms "$start" "$(now)")
    kill "$pid"; wait "$pid" 2>/dev/null || true

    # The password dialog, a window of its own captioned with the file's name: the password and
    # Return are typed into it by its id (focused, so xdotool sends real key events, not synthetic
    # ones). Return closes it, so its release goes to whichever window has the focus then; in the
    # same xdotool call as the typing, straight after it, Return was seen to be lost.
    launch 'movie\.hvx' "$programs/Halvanto" "$movies/movie.hvx"
    asked=$(ms "$start" "$(now)")
    xdotool windowfocus --sync "$win" type --window "$win" --delay 0 "$password"
    xdotool keydown --window "$win" Return keyup Return
    win=$(window "$pid" "$(caption movie.hvx)") || failed "$(caption movie.hvx)"
    main=$(ms "$start" "$(now)")
    shown=$(xdotool getwindowname "$win")
    kill -KILL "$pid"; wait "$pid" 2>/dev/null || true # a termination signal waits for the modal player
    echo "$self $main $asked $shown"
}
for round in $(seq "$rounds"); do
    read -r self main asked shown < <(measure "$bin" "$work")
    echo "round $round: self-playing $self ms; Halvanto $main ms to \"$shown\" (password dialog after $asked ms)"
    echo "$self" >>"$work/self"; echo "$main" >>"$work/main"; echo "$asked" >>"$work/dialog"
    if [ -n "$reference" ]; then
        read -r self main asked shown < <(measure "$refbin" "$work/ref")
        echo "  reference: self-playing $self ms; Halvanto $main ms to \"$shown\" (password dialog after $asked ms)"
        echo "$self" >>"$work/refself"; echo "$main" >>"$work/refmain"
    fi
done
echo "median: self-playing $(median <"$work/self") ms; Halvanto $(median <"$work/main") ms" \
     "(password dialog after $(median <"$work/dialog") ms)"
[ -z "$reference" ] || echo "reference median: self-playing $(median <"$work/refself") ms;" \
                             "Halvanto $(median <"$work/refmain") ms"
echo "Runshell.dat: $(stat -c %s "$bin/Runshell.dat") bytes; libraries named: $(readelf -d "$bin/Runshell.dat" | grep -c NEEDED); loaded: $(ldd "$bin/Runshell.dat" | wc -l)"
