#!/usr/bin/env bash
# Builds the media libraries of the portable player: FFmpeg and libmpv from Debian 12's own source
# packages, cut down to what playing movies takes. Debian's builds decode and filter everything
# and bring some two hundred libraries with them (x265, aom, codec2, OpenCV, Vulkan...); packed
# into every self-playing movie, those would outweigh most movies. These keep Debian's sonames
# (libavcodec.so.59, libmpv.so.2...), so the player loads them exactly as it loads the system's.
#
# Usage: portable-media.sh OUT    (installs OUT/lib/*.so*; OUT/work keeps sources and build trees)
# The sources come through apt-get from the distribution's deb-src archive, with a private source
# list and package lists under OUT/work, so the system's apt configuration is not touched. Once
# OUT holds the libraries of this very script, nothing is done; after a change to the script only
# what the change touches is configured and built again.
#
# FFmpeg: the demuxers, decoders, parsers and filters of scripts/lib/media-components.sh, the list
# the Windows stub's FFmpeg is built from too (scripts/windows-toolchain.sh); no external library
# but libdav1d, zlib and iconv.
# libmpv: the client and render APIs only (software and OpenGL drawing; no windows of its own), no
# scripting, no disc or archive input, ALSA for sound; libass, which libmpv cannot do without.
set -euo pipefail

# What the build needs (scripts/setup.sh can list the same): the compilers and apt's source
# tools, the assembler of FFmpeg's SIMD code, mpv's build system, ccache, patchelf for the
# libraries' search path, and the development files of the libraries the result links to.
packages=(
  build-essential pkg-config dpkg-dev xz-utils nasm meson ninja-build ccache patchelf zstd
  zlib1g-dev libdav1d-dev libass-dev libasound2-dev
)

out=$(realpath -m "$1")
script=$(realpath "${BASH_SOURCE[0]}")
here=$(dirname "$script")
# The finished result names the scripts it came from and the FFmpeg it was to match.
stamp="$out/portable-media.stamp"
expected="$(cat "$script" "$here"/lib/*.sh | sha256sum | cut -d' ' -f1) $(dpkg-query -W -f='${Version}' libavcodec-dev 2>/dev/null || true)"
[[ -f "$stamp" && "$(cat "$stamp")" == "$expected" ]] && exit 0

log_name=portable-media
# shellcheck source=lib/debian-sources.sh
. "$here/lib/debian-sources.sh"
# shellcheck source=lib/media-components.sh
. "$here/lib/media-components.sh"
install_packages "${packages[@]}"

work="$out/work"
jobs=$(nproc)
mkdir -p "$work/src"
# FFmpeg's config.h holds its whole configure line, so any change to the list of components
# touches every file; compiled through ccache, only the files whose code changed are compiled
# again. Meson takes ccache by itself when it is installed.
export CCACHE_DIR="$work/ccache"

# --- Sources -------------------------------------------------------------------------------------

# FFmpeg 5.1 as installed when the archive still has it: libavcodec.so.59 and its siblings.
fetch ffmpeg "$(dpkg-query -W -f='${Version}' libavcodec-dev 2>/dev/null || true)" '7:5.1.*'
fetch mpv "" '0.35.*'
ffmpeg_version=$(cat "$work/src/ffmpeg.version")
mpv_version=$(cat "$work/src/mpv.version")

# --- FFmpeg --------------------------------------------------------------------------------------
stage="$work/stage" # FFmpeg's and libmpv's installed files, before they go to OUT/lib
ffmpeg_config=(
  --prefix="$stage" --extra-version="${ffmpeg_version#*-}" --toolchain=hardened --optflags=-O2
  --cc="ccache gcc"
  --enable-shared --disable-static --disable-programs --disable-doc --disable-debug
  # Headers installed only when changed, so that libmpv is not compiled again for nothing.
  --install="install -C"
  "${media_ffmpeg_components[@]}"
  --enable-iconv
)
build="$work/ffmpeg-build"
mkdir -p "$build"
configured="$ffmpeg_version ${ffmpeg_config[*]}"
if [[ ! -f "$build/configured" || "$(cat "$build/configured")" != "$configured" ]]; then
  rm -f "$build/configured"
  echo "portable-media: configuring FFmpeg $ffmpeg_version"
  (cd "$build" && "$work/src/ffmpeg/configure" "${ffmpeg_config[@]}" >"$build/configure.log") ||
    { tail -30 "$build/config.log"; exit 1; }
  echo "$configured" >"$build/configured"
fi
echo "portable-media: building FFmpeg"
make -C "$build" -j"$jobs" >"$build/make.log" 2>&1 || { tail -40 "$build/make.log"; exit 1; }
make -C "$build" install >"$build/install.log" 2>&1 || { tail -40 "$build/install.log"; exit 1; }

# --- libmpv --------------------------------------------------------------------------------------
# Debian's compiler flags (hardened, as debian/rules asks), without the debugging information.
flags_env=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g)
cflags=$("${flags_env[@]}" dpkg-buildflags --get CFLAGS)
cppflags=$("${flags_env[@]}" dpkg-buildflags --get CPPFLAGS)
ldflags=$("${flags_env[@]}" dpkg-buildflags --get LDFLAGS)
# Every feature off unless named: nothing turns on because its library happens to be installed.
mpv_config=(
  --prefix="$stage" --libdir=lib --buildtype=plain -Dauto_features=disabled
  -Dlibmpv=true -Dcplayer=false -Dbuild-date=false -Dlua=disabled
  # The render API draws into the program's own widget: in software, or with the program's
  # OpenGL context (no window system of mpv's own, nothing linked for it).
  -Dgl=enabled -Dplain-gl=enabled
  -Diconv=enabled -Dzlib=enabled -Dstdatomic=enabled -Dvector=enabled
  # ALSA alone (1 MB): PulseAudio's client library would bring eleven libraries the player has
  # not already, libsndfile with FLAC, Vorbis, Opus, LAME and mpg123 among them (3.8 MB, 1.3 MB
  # packed). Sound servers take ALSA's output through ALSA's plugins.
  -Dalsa=enabled
  -Dc_args="$cppflags $cflags" -Dc_link_args="$ldflags"
)
mpv_build="$work/mpv-build"
mpv_configured=$(printf '%s\n' "$mpv_version" "${mpv_config[@]}")
export PKG_CONFIG_PATH="$stage/lib/pkgconfig"
if [[ ! -f "$mpv_build/configured" || "$(cat "$mpv_build/configured")" != "$mpv_configured" ]]; then
  # Changed values are set on the existing tree, and ninja compiles again what they touch. An
  # option no longer named would keep its old value there, so then the tree starts anew.
  setup=(--wipe)
  if [[ -f "$mpv_build/configured" && -f "$mpv_build/build.ninja" ]]; then
    names() { sed -n 's/^\(-D[^=]*\)=.*/\1/p' | sort -u; }
    [[ -z "$(comm -23 <(names <"$mpv_build/configured") <(names <<<"$mpv_configured"))" ]] && setup=(--reconfigure)
  fi
  [[ -f "$mpv_build/build.ninja" ]] || { rm -rf "$mpv_build"; setup=(); }
  rm -f "$mpv_build/configured"
  echo "portable-media: configuring libmpv $mpv_version"
  meson setup "${setup[@]}" "$mpv_build" "$work/src/mpv" "${mpv_config[@]}" >"$work/mpv-configure.log" 2>&1 ||
    { tail -40 "$work/mpv-configure.log"; exit 1; }
  echo "$mpv_configured" >"$mpv_build/configured"
fi
echo "portable-media: building libmpv"
ninja -C "$mpv_build" -j"$jobs" >"$work/mpv-make.log" 2>&1 || { tail -40 "$work/mpv-make.log"; exit 1; }
meson install -C "$mpv_build" --only-changed >"$work/mpv-install.log" 2>&1 || { tail -40 "$work/mpv-install.log"; exit 1; }

# --- OUT/lib -------------------------------------------------------------------------------------
rm -rf "$out/lib"
mkdir -p "$out/lib"
cp -a "$stage"/lib/lib{avcodec,avformat,avutil,swscale,swresample,avfilter,mpv}.so.* "$out/lib/"
for f in "$out"/lib/*; do
  [[ -L "$f" ]] && continue
  strip --strip-unneeded "$f"
  # Each library finds its siblings beside it, wherever the player unpacked them and however it
  # loaded the first one.
  patchelf --set-rpath '$ORIGIN' "$f"
done

# The table: each library, what it needs from outside OUT/lib (ldd, so the whole closure), and
# what all of it weighs packed as the self-playing movie packs it.
size() { stat -L -c %s "$1"; }
human() { numfmt --to=iec --suffix=B --format=%.1f "$1"; }
zstd_size() { tar -C "$1" -chf - "${@:2}" | zstd -19 -T0 -q -c | wc -c; }
declare -A outside=() needers=()
printf '\n%-30s %9s  %s\n' library size "needs from outside OUT/lib"
for f in "$out"/lib/*; do
  [[ -L "$f" ]] && continue
  name=$(basename "$f")
  deps=()
  while read -r dep; do
    [[ "$dep" == "$out/lib/"* ]] && continue
    outside[$dep]=1
    needers[$dep]+="${name%%.so*} "
    deps+=("$(basename "$dep")")
  done < <(LD_LIBRARY_PATH="$out/lib" ldd "$f" | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}')
  printf '%-30s %9s  %s\n' "$name" "$(human "$(size "$f")")" "${deps[*]}"
done
glibc='^(libc|libm|libpthread|libdl|librt|ld-linux-x86-64)\.so'
printf '\n%-30s %9s  %s\n' "outside library" size "needed by"
outside_total=0
outside_files=()
for dep in $(printf '%s\n' "${!outside[@]}" | sort); do
  note=""
  if [[ "$(basename "$dep")" =~ $glibc ]]; then
    note=" (glibc)"
  else
    outside_total=$((outside_total + $(size "$dep")))
    outside_files+=("${dep#/}")
  fi
  printf '%-30s %9s  %s%s\n' "$(basename "$dep")" "$(human "$(size "$dep")")" "${needers[$dep]}" "$note"
done
lib_total=$(du -bc "$out"/lib/* | tail -1 | cut -f1)
printf '\n%-44s %9s, zstd -19 %9s\n' "OUT/lib" "$(human "$lib_total")" "$(human "$(zstd_size "$out" lib)")"
if ((${#outside_files[@]})); then
  printf '%-44s %9s, zstd -19 %9s\n' "outside libraries, glibc not counted" "$(human "$outside_total")" \
    "$(human "$(zstd_size / "${outside_files[@]}")")"
fi
echo "portable-media: FFmpeg $ffmpeg_version and libmpv $mpv_version in $out/lib"
echo "$expected" >"$stamp"
