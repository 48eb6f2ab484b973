#!/usr/bin/env bash
# The player playing a movie through against the mpv program playing the same movie, in the
# same run, on a virtual X display: CPU time (user + system) and peak memory of the whole
# process, and the frames dropped on the way.
#   bash bench/player_vs_mpv.sh BUILD_DIR [ROUNDS=5] [SECONDS=20] [REFERENCE_BUILD_DIR]
# The movie: SECONDS of 1280 x 720, 25 frames a second, MPEG-4 (as DivX makes it) in AVI, no
# sound; made once and kept in ${XDG_CACHE_HOME:-$HOME/.cache}/halvanto-bench/. Each run makes it
# a self-playing movie of BUILD_DIR (movie.exe, played with -pw) and plays it to its end:
#   player        the player, drawing as it chooses (HALVANTO_RENDER unset)
#   player-gl     the player with HALVANTO_RENDER=opengl (where the build knows the variable)
#   mpv-x11       mpv --no-config --ao=null --vo=x11 on the plain AVI: the software reference
#   mpv-gpu       mpv --vo=gpu --gpu-sw, OpenGL (here Mesa llvmpipe, in software): the OpenGL
#                 reference
#   before        REFERENCE_BUILD_DIR's player, an older build, drawing as it chooses
# Rounds are interleaved. The player pauses at the end instead of closing, so it is closed with
# Escape once it has gone idle. Ratios are taken pair by pair within each round (player against
# mpv-x11, player-gl against mpv-gpu, before against mpv-x11), medians over the rounds. Dropped
# frames: mpv's frame-drop-count / vo-drop-frame-count (the frames the output dropped; mpv 0.35
# has the second as the old name of the first), printed by a small script for mpv and by the
# player itself with HALVANTO_MPV_STATS=1 (n/a in builds that do not print them). Needs Xvfb,
# xdotool, mpv, ffmpeg and /usr/bin/time.
set -euo pipefail

build=${1:?usage: player_vs_mpv.sh BUILD_DIR [ROUNDS] [SECONDS] [REFERENCE_BUILD_DIR]}
rounds=${2:-5}
seconds=${3:-20}
reference=${4:-}
bin=$(cd "$build/bin" && pwd)
refbin=
[ -z "$reference" ] || refbin=$(cd "$reference/bin" && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/halvanto-bench
mkdir -p "$cache"
work=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT

# Sound would put the audio output's clock and buffers in one measure and not the other; the
# movie has none, and both sides use the null output anyway.
movie=$cache/plain-720p25-mpeg4-${seconds}s.avi
if ! [ -s "$movie" ]; then
    echo "making $movie" >&2
    ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -t "$seconds" \
        -c:v mpeg4 -q:v 4 "$movie.part.avi"
    mv "$movie.part.avi" "$movie"
fi
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of csv=p=0 "$movie")
echo "movie: $(basename "$movie"), $(stat -c %s "$movie") bytes, $frames frames"

password=Bench-Passwort
printf '%s\n' "$password" >"$work/pw"
# The window caption is "movie.exe - ...", whichever build made it.
mkdir -p "$work/now" "$work/before"
"$bin/halvanto-cli" encrypt --self-playing "$bin/Runshell.dat" --password-file "$work/pw" \
    "$movie" "$work/now/movie.exe" >/dev/null
[ -z "$refbin" ] || "$refbin/halvanto-cli" encrypt --self-playing "$refbin/Runshell.dat" \
    --password-file "$work/pw" "$movie" "$work/before/movie.exe" >/dev/null
# Every side reads its file from the page cache.
cat "$movie" "$work"/*/movie.exe >/dev/null

# Whether the build has the render switch at all: the variable's name is in the program.
if grep -qa HALVANTO_RENDER "$bin/Runshell.dat"; then
    glnote=
else
    glnote=" (HALVANTO_RENDER unknown to this build: the default path again)"
fi

# mpv's counters, read where the movie ends: at end-file the output may already be gone, so the
# last values seen are kept.
cat >"$work/drops.lua" <<'EOF'
local seen = {}
for _, name in ipairs({"frame-drop-count", "vo-drop-frame-count"}) do
    mp.observe_property(name, "number", function(_, value)
        if value then seen[name] = value end
    end)
end
local told = false
local function tell()
    if told then return end
    told = true
    io.stderr:write(string.format("mpv-drops: frame-drop-count=%s vo-drop-frame-count=%s\n",
        tostring(seen["frame-drop-count"] or "n/a"), tostring(seen["vo-drop-frame-count"] or "n/a")))
end
mp.register_event("end-file", tell)
mp.register_event("shutdown", tell)
EOF

source "$(dirname "$0")/xvfb.sh"
start_xvfb
export QT_QPA_PLATFORM=xcb HALVANTO_MPV_AO=null HALVANTO_MPV_STATS=1
unset HALVANTO_RENDER HALVANTO_MPV_VO
# mpv's OpenGL output finds no context without it; the player keeps no settings, so one
# configuration folder does for every run.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# CPU time of a process so far, in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)

# player NAME FOLDER [ENV=VALUE...]: plays FOLDER/movie.exe through, closes it, and appends
# "NAME cpu_s rss_kib frame_drops vo_drops" to $work/round.
player() {
    local name=$1 folder=$2; shift 2
    local log=$work/$name.log
    local timer pid w started
    env "$@" /usr/bin/time -f '%U %S %M' -o "$work/time" "$folder/movie.exe" -pw "$password" \
        >/dev/null 2>"$log" &
    timer=$! pid= w=
    until [ -n "$pid" ]; do
        kill -0 "$timer" 2>/dev/null || break
        pid=$(pgrep -P "$timer" || true)
        sleep 0.01
    done
    started=$(date +%s)
    # --all: xdotool takes a window matching any one condition otherwise, and Qt's first window
    # of the process carries the bare name "Player" until the movie is open.
    until [ -z "$pid" ] ||
          { w=$(xdotool search --all --onlyvisible --pid "$pid" --name '^movie\.exe - .*' 2>/dev/null | head -1) &&
            [ -n "$w" ]; }; do
        kill -0 "$pid" 2>/dev/null || break
        [ $(($(date +%s) - started)) -lt 60 ] || { echo "$name: no player window after 60 s" >&2; exit 1; }
        sleep 0.05
    done
    if [ -z "$w" ]; then
        wait "$timer" 2>/dev/null || true
        echo "$name: the player ended before its window showed" >&2; cat "$log" >&2; exit 1
    fi
    local caption shown
    caption=$(xdotool getwindowname "$w")
    shown=$(date +%s)
    # The movie plays for SECONDS; after that the player is at its end once it stops using the
    # processor (paused: no frames, no timer). A player that falls behind keeps working and is
    # waited for, up to SECONDS more.
    sleep "$seconds"
    local before now waited=0
    before=$(ticks "$pid")
    while :; do
        sleep 1
        now=$(ticks "$pid")
        # Idle: under 10 % of one core over the second (a tick is 1 % at 100 Hz).
        [ $(((now - before) * 10)) -ge "$hz" ] || break
        before=$now
        waited=$((waited + 1))
        [ "$waited" -lt "$seconds" ] || { echo "$name: still busy $seconds s after the end; closing it" >&2; break; }
    done
    local how=Escape
    xdotool windowfocus --sync "$w" key Escape 2>/dev/null || true
    local i
    for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
        how="Escape ignored, killed (its counters are lost)"
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$timer" 2>/dev/null || true
    local drops
    drops=$(sed -n 's/.*halvanto-player: frame-drop-count=\([0-9]*\) vo-drop-frame-count=\([0-9]*\).*/\1 \2/p' "$log" | tail -1)
    record "$name" "${drops:-n/a n/a}"
    echo "  $name: caption \"$caption\", closed by $how $(($(date +%s) - shown)) s after it"
}

# mpv_run NAME VO_OPTIONS...: plays the plain AVI through with mpv, which ends by itself at the
# end. No terminal, as the player has none: mpv's status line would be work of its own.
mpv_run() {
    local name=$1 log=$work/$1.log; shift
    /usr/bin/time -f '%U %S %M' -o "$work/time" mpv --no-terminal --no-config --ao=null "$@" \
        --script="$work/drops.lua" "$movie" >/dev/null 2>"$log" ||
        { echo "$name: mpv failed (run it without --no-terminal to see why)" >&2; cat "$log" >&2; exit 1; }
    local drops
    drops=$(sed -n 's/.*mpv-drops: frame-drop-count=\([0-9a-z/]*\) vo-drop-frame-count=\([0-9a-z/]*\).*/\1 \2/p' "$log" | tail -1)
    record "$name" "${drops:-n/a n/a}"
}

# record NAME "FRAME_DROPS VO_DROPS": the last line of /usr/bin/time's output (a line before it
# tells of a signal) as "NAME cpu_s rss_kib drops vo_drops".
record() {
    tail -1 "$work/time" | awk -v n="$1" -v d="$2" '{ printf "%s %.2f %d %s\n", n, $1 + $2, $3, d }' >>"$work/round"
}

: >"$work/all"
for round in $(seq "$rounds"); do
    echo "round $round:"
    : >"$work/round"
    player player "$work/now"
    mpv_run mpv-x11 --vo=x11
    player player-gl "$work/now" HALVANTO_RENDER=opengl
    # llvmpipe is a software renderer, which mpv's OpenGL output refuses unless told.
    mpv_run mpv-gpu --vo=gpu --gpu-sw
    [ -z "$refbin" ] || player before "$work/before"
    awk '{ printf "  %-10s %6.2f s CPU  %7.1f MB  dropped %s / %s\n", $1, $2, $3 / 1024, $4, $5 }' "$work/round"
    sed "s/^/$round /" "$work/round" >>"$work/all"
done

# The table: medians over the rounds; ratios pair by pair within a round, then their median.
echo
echo "medians of $rounds round(s), $seconds s of 1280x720 at 25 fps ($frames frames); load: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v glnote="$glnote" '
    function median(list,   n, a, i, j, t) {
        n = split(list, a, " ")
        for (i = 1; i <= n; i++) a[i] += 0
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        if (n == 0) return "n/a"
        return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    # Drop counts are numbers or n/a; any n/a makes the row n/a.
    function drops(list,   n, a, i) {
        n = split(list, a, " ")
        for (i = 1; i <= n; i++) if (a[i] !~ /^[0-9]+$/) return "n/a"
        return median(list)
    }
    { cpu[$1, $2] = $3; rss[$1, $2] = $4; fd[$2] = fd[$2] " " $5; vd[$2] = vd[$2] " " $6
      c[$2] = c[$2] " " $3; r[$2] = r[$2] " " $4 / 1024; rounds[$1] = 1; seen[$2] = 1 }
    END {
        against["player"] = "mpv-x11"; against["player-gl"] = "mpv-gpu"; against["before"] = "mpv-x11"
        split("player mpv-x11 player-gl mpv-gpu before", order, " ")
        printf "%-10s %8s %10s %8s %10s %16s\n", "", "CPU s", "CPU ratio", "RSS MB", "RSS ratio", "dropped fd/vo"
        for (k = 1; k <= 5; k++) {
            name = order[k]
            if (!(name in seen)) continue
            cr = rr = "-"
            if (name in against) {
                cl = rl = ""
                for (round in rounds) {
                    cl = cl " " cpu[round, name] / cpu[round, against[name]]
                    rl = rl " " rss[round, name] / rss[round, against[name]]
                }
                cr = sprintf("%.2f", median(cl)); rr = sprintf("%.2f", median(rl))
                ratio_cpu[name] = cr; ratio_rss[name] = rr
            }
            dd[name] = drops(fd[name]); dv[name] = drops(vd[name])
            printf "%-10s %8.2f %10s %8.1f %10s %16s\n", name, median(c[name]), cr, median(r[name]), rr, dd[name] " / " dv[name]
        }
        print ""
        print "ratios: player against mpv-x11, player-gl against mpv-gpu" glnote \
            (("before" in seen) ? ", before against mpv-x11" : "")
        goal("CPU ratio <= 1.3, software path", ratio_cpu["player"] + 0 <= 1.3, ratio_cpu["player"])
        goal("CPU ratio <= 1.3, OpenGL path", ratio_cpu["player-gl"] + 0 <= 1.3, ratio_cpu["player-gl"])
        goal("RSS ratio <= 1.3, software path", ratio_rss["player"] + 0 <= 1.3, ratio_rss["player"])
        goal("RSS ratio <= 1.3, OpenGL path", ratio_rss["player-gl"] + 0 <= 1.3, ratio_rss["player-gl"])
        if (dd["player"] == "n/a")
            printf "goal: 0 dropped frames, software path: n/a (this build does not print its counters)\n"
        else
            goal("0 dropped frames, software path", dd["player"] + dv["player"] == 0, dd["player"] " / " dv["player"])
    }
    function goal(what, met, value) { printf "goal: %-34s %-12s %s\n", what ":", value, met ? "met" : "MISSED" }
' "$work/all"
