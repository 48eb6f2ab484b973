#!/usr/bin/env bash
# The thumbnail dialogs against the player on a long 720p movie, in the same run: opening the
# movie, and moving to its last frame, in the dialog and in the player's media player. Two forms
# of the same movie: MPEG-2 in an MPEG program stream (.mpg, the dialog for every movie but AVI)
# and MPEG-4 Part 2 in AVI (.avi, the AVI dialog); 1280 x 720, 25 frames a second, with sound.
# Key frames as such movies have them: every 15 frames in the MPEG-2 (as on a DVD), every 250 in
# the MPEG-4 (as DivX and Xvid make them). Every frame carries its number within the minute in a band of
# 16 black or white cells along the bottom, so the benchmark can tell which frame is on display.
#   bench/thumb_vs_player.sh BUILD_DIR [MINUTES=60] [ROUNDS=5]
# The movies are made once and kept in ${XDG_CACHE_HOME:-$HOME/.cache}/halvanto-bench/: a
# minute is encoded from a test source and repeated without re-encoding. Runs offscreen, where
# the player decodes without drawing; QT_QPA_PLATFORM=xcb (with DISPLAY) lets it draw.
set -euo pipefail

build=${1:?usage: thumb_vs_player.sh BUILD_DIR [MINUTES] [ROUNDS]}
minutes=${2:-60}
rounds=${3:-5}
bench=$(realpath "$build/bin/bench_thumbdialog")
cache=${XDG_CACHE_HOME:-$HOME/.cache}/halvanto-bench
mkdir -p "$cache"

rate=25
frames=$((minutes * 60 * rate))

# The frame number within the minute, bit k white in cell k.
band="drawbox=x=0:y=672:w=1280:h=48:color=black:t=fill"
for k in $(seq 0 15); do
  band+=",drawbox=x=$((k * 80)):y=672:w=80:h=48:color=white:t=fill:enable='gt(bitand(n\\,$((1 << k)))\\,0)'"
done
source="testsrc2=size=1280x720:rate=$rate,$band"

# check MOVIE: the video has the expected number of frames, decoded one every 1/25 s without a
# gap or a jump. (Decoding times: a program stream need not give every picture its display time.)
check() {
  ffprobe -v error -select_streams v:0 -show_entries packet=dts_time -of csv=p=0 "$1" |
    awk -v want="$frames" -v step=$(awk -v r=$rate 'BEGIN { print 1 / r }') '
      NR > 1 && ($1 - prev > step * 1.01 || $1 - prev < step * 0.99) { gaps++ }
      { prev = $1 }
      END { if (NR != want || gaps) { printf "%d frames (want %d), %d gaps\n", NR, want, gaps; exit 1 } }'
}

# make EXT GOP VIDEO_CODEC_ARGS...: the movie of $minutes minutes, a key frame every GOP frames,
# made once.
make_movie() {
  local ext=$1 gop=$2; shift 2
  local movie=$cache/movie-${minutes}min-720p-g$gop.$ext piece=$cache/minute-720p-g$gop.$ext
  if [ -s "$movie" ] && [ -s "$movie.ok" ]; then echo "$movie"; return; fi
  echo "making $movie" >&2
  [ -s "$piece" ] || ffmpeg -nostdin -v error -y -f lavfi -i "$source" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 60 "$@" -g "$gop" -b:v 2M -maxrate 4M -bufsize 2M \
    -c:a mp2 -b:a 128k "$piece"
  ffmpeg -nostdin -v error -y -stream_loop $((minutes - 1)) -i "$piece" -c copy "$movie"
  if ! why=$(check "$movie"); then
    echo "  -stream_loop gave $why; joining with the concat demuxer" >&2
    local list=$cache/list.txt
    for _ in $(seq "$minutes"); do echo "file '$piece'"; done > "$list"
    ffmpeg -nostdin -v error -y -f concat -safe 0 -i "$list" -c copy "$movie"
    rm -f "$list"
    why=$(check "$movie") || { echo "  $movie: $why" >&2; exit 1; }
  fi
  echo "$frames" > "$movie.ok"
  echo "$movie"
}

mpg=$(make_movie mpg 15 -c:v mpeg2video)
avi=$(make_movie avi 250 -c:v mpeg4 -vtag xvid)
ls -l "$mpg" "$avi"
for m in "$mpg" "$avi"; do
  printf '%s: %s s, ' "$(basename "$m")" "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$m")"
  ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate -of csv=p=0 "$m" | head -1 | sed "s/,$//"
done
# Both movies in the page cache, as a movie just played or listed would be.
cat "$mpg" "$avi" > /dev/null

# On a display (QT_QPA_PLATFORM=xcb), an Xvfb of your own needs -noreset: without it the server
# starts over whenever its last client leaves, and a program connecting meanwhile is refused.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} HALVANTO_MPV_AO=${HALVANTO_MPV_AO:-null} \
  exec "$bench" "$mpg" "$avi" "$rounds"
