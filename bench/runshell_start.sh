#!/usr/bin/env bash
# Start to first picture: mpv playing the plain movie, a self-playing movie started with -pw, and
# Halvanto started with the same movie as a container (.hvx), rounds interleaved in the same run
# on a virtual X display; with a second build folder (an earlier build of the program), its
# self-playing movie and Halvanto too.
#   bash bench/runshell_start.sh BUILD_DIR MOVIE.avi [ROUNDS] [REFERENCE_BUILD_DIR]
# BUILD_DIR has xwait (bench/) built. Each round times each program from the start of its process
# to its first picture:
#   mpv          mpv --no-config --ao=null --vo=x11 (drawing in software, as the player does), to
#                its window shown with its title "movie.avi - mpv": mpv makes and shows the window
#                once the first picture is decoded, and draws it straight after.
#   self-playing the player's caption "NAME - h:mm:ss", which it sets once the first picture is
#                drawn and fitted to the window ("NAME - 50% - h:mm:ss" when drawn smaller).
#   Halvanto     the same caption; the password dialog is answered the moment it appears, and
#                the time until then is shown too.
# The windows are seen through the X server's notices (xwait), not by polling, so the programs
# have the processors to themselves. Prints each round, the medians with min-max in
# milliseconds, and the ratios to mpv (taken within each round, medians over the rounds).
# Needs Xvfb, xdotool (to type the password), mpv and dbus-run-session.
set -euo pipefail
# A desktop session has a session bus, and Qt connects to it at start; without one Qt tries to
# start one (dbus-launch), a path no desktop takes, so the run gets a bus of its own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    exec dbus-run-session -- bash "$0" "$@"
fi
build=${1:?build folder}
movie=${2:?an AVI movie}
rounds=${3:-5}
reference=${4:-}
bin=$(cd "$build/bin" && pwd)
[ -x "$bin/xwait" ] || { echo "no $bin/xwait: configure with -DHALVANTO_BUILD_BENCH=ON" >&2; exit 2; }
work=$(mktemp -d)
trap '[ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
password=Bench-Passwort
printf '%s\n' "$password" >"$work/pw"
cp "$movie" "$work/movie.avi"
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

source "$(dirname "$0")/xvfb.sh"
xvfb=
start_xvfb
export QT_QPA_PLATFORM=xcb HALVANTO_MPV_AO=null
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
range() { sort -g | awk 'NR==1 {min=$1} {max=$1} END {print min "-" max}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Ends the run: the program did not show window $1; says how it ended and what it printed.
failed() {
    echo "$(basename "$program") ended (status ${ended:-none}) or hung before a window \"$1\"" >&2
    kill -KILL "$pid" 2>/dev/null || true
    cat "$work/last.log" >&2
    exit 1
}
# The player's caption once the movie is open and fitted: "NAME - h:mm:ss", with the zoom
# ("NAME - 50% - h:mm:ss") when the picture is drawn smaller than it is.
caption() { echo "${1//./\\.} - ([0-9]+% - )?[0-9]+:[0-9]{2}:[0-9]{2}"; }

# One side: the self-playing movie and Halvanto from folder $1 (programs) and $2 (movies); prints
# "self main asked" in milliseconds, then the caption of Halvanto's player at its first picture.
measure() {
    local programs=$1 movies=$2 pid start program seen win self asked main shown
    export XDG_CONFIG_HOME=$(mktemp -d -p "$work") XDG_RUNTIME_DIR=$(mktemp -d -p "$work")
    chmod 700 "$XDG_RUNTIME_DIR"
    program=$movies/movie.exe
    timed "$work/last.log" --drawn "$(caption movie.exe)" -- "$program" -pw "$password"
    next_window || failed "$(caption movie.exe)"
    self=$(ms "$start" "$seen")
    finish

    # The password dialog, a window of its own captioned with the file's name: the password and
    # Return are typed into it by its id (focused, so xdotool sends real key events, not synthetic
    # ones). Return closes it, so its release goes to whichever window has the focus then; in the
    # same xdotool call as the typing, straight after it, Return was seen to be lost.
    program=$programs/Halvanto
    timed "$work/last.log" 'movie\.hvx' --drawn "$(caption movie.hvx)" -- "$program" "$movies/movie.hvx"
    next_window || failed 'movie\.hvx'
    asked=$(ms "$start" "$seen")
    xdotool windowfocus --sync "$win" type --window "$win" --delay 0 "$password"
    xdotool keydown --window "$win" Return keyup Return
    next_window || failed "$(caption movie.hvx)"
    main=$(ms "$start" "$seen")
    shown=$(xdotool getwindowname "$win")
    finish KILL # a termination signal waits for the modal player
    echo "$self $main $asked $shown"
}
# mpv on the plain movie; prints the milliseconds.
measure_mpv() {
    local pid start program=mpv seen win
    timed "$work/last.log" --drawn 'movie\.avi - mpv' -- mpv --no-config --ao=null --vo=x11 "$work/movie.avi"
    next_window || failed 'movie\.avi - mpv'
    finish
    ms "$start" "$seen"
}

: >"$work/mpv"; : >"$work/self"; : >"$work/main"; : >"$work/dialog"; : >"$work/selfx"; : >"$work/mainx"
: >"$work/refself"; : >"$work/refmain"; : >"$work/refselfx"; : >"$work/refmainx"
for round in $(seq "$rounds"); do
    mpv=$(measure_mpv)
    read -r self main asked shown < <(measure "$bin" "$work")
    echo "round $round: mpv $mpv ms; self-playing $self ms ($(ratio "$self" "$mpv")x);" \
         "Halvanto $main ms ($(ratio "$main" "$mpv")x) to \"$shown\" (password dialog after $asked ms)"
    echo "$mpv" >>"$work/mpv"; echo "$self" >>"$work/self"; echo "$main" >>"$work/main"; echo "$asked" >>"$work/dialog"
    ratio "$self" "$mpv" >>"$work/selfx"; echo >>"$work/selfx"
    ratio "$main" "$mpv" >>"$work/mainx"; echo >>"$work/mainx"
    if [ -n "$reference" ]; then
        read -r self main asked shown < <(measure "$refbin" "$work/ref")
        echo "  reference: self-playing $self ms ($(ratio "$self" "$mpv")x); Halvanto $main ms" \
             "($(ratio "$main" "$mpv")x) (password dialog after $asked ms)"
        echo "$self" >>"$work/refself"; echo "$main" >>"$work/refmain"
        ratio "$self" "$mpv" >>"$work/refselfx"; echo >>"$work/refselfx"
        ratio "$main" "$mpv" >>"$work/refmainx"; echo >>"$work/refmainx"
    fi
done
echo "median: mpv $(median <"$work/mpv") ms ($(range <"$work/mpv"));" \
     "self-playing $(median <"$work/self") ms ($(range <"$work/self")), $(median <"$work/selfx")x mpv ($(range <"$work/selfx"));" \
     "Halvanto $(median <"$work/main") ms ($(range <"$work/main")), $(median <"$work/mainx")x mpv ($(range <"$work/mainx"))," \
     "password dialog after $(median <"$work/dialog") ms"
[ -z "$reference" ] || echo "reference median: self-playing $(median <"$work/refself") ms, $(median <"$work/refselfx")x mpv" \
                             "($(range <"$work/refselfx")); Halvanto $(median <"$work/refmain") ms," \
                             "$(median <"$work/refmainx")x mpv ($(range <"$work/refmainx"))"
echo "Runshell.dat: $(stat -c %s "$bin/Runshell.dat") bytes; libraries named: $(readelf -d "$bin/Runshell.dat" | grep -c NEEDED); loaded: $(ldd "$bin/Runshell.dat" | wc -l)"
