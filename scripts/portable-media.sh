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
# FFmpeg: demuxers, decoders and parsers of the usual movie files (AVI, MP4/MOV, Matroska/WebM,
# ASF/WMV, MPEG program and transport streams, FLV, Ogg and the raw streams), AV1 through libdav1d,
# the filters libmpv's filter bridge needs, the file and pipe protocols; no encoder, muxer,
# network, device or hardware decoder; no external library but libdav1d and zlib.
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
# The finished result names the script it came from and the FFmpeg it was to match.
stamp="$out/portable-media.stamp"
expected="$(sha256sum <"$script" | cut -d' ' -f1) $(dpkg-query -W -f='${Version}' libavcodec-dev 2>/dev/null || true)"
[[ -f "$stamp" && "$(cat "$stamp")" == "$expected" ]] && exit 0

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "portable-media: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work="$out/work"
jobs=$(nproc)
mkdir -p "$work/src"
# FFmpeg's config.h holds its whole configure line, so any change to the list of components
# touches every file; compiled through ccache, only the files whose code changed are compiled
# again. Meson takes ccache by itself when it is installed.
export CCACHE_DIR="$work/ccache"

# --- Sources -------------------------------------------------------------------------------------
apt_private=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
apt_ready=
apt_private_update() {
  [[ -n "$apt_ready" ]] && return
  mkdir -p "$work/lists/partial"
  . /etc/os-release
  cat >"$work/sources.list" <<EOF
deb-src http://deb.debian.org/debian $VERSION_CODENAME main
deb-src http://deb.debian.org/debian $VERSION_CODENAME-updates main
deb-src http://deb.debian.org/debian-security $VERSION_CODENAME-security main
EOF
  apt-get "${apt_private[@]}" -qq update
  apt_ready=1
}

# fetch PACKAGE WANTED SERIES: unpacks the source package into $work/src/PACKAGE, Debian's patches
# applied, unless it is there already from an earlier call asking for the same. WANTED (a version,
# or nothing) is taken when the archive still has it, else the archive's newest, which must be of
# SERIES: within one upstream series the interfaces and sonames stay. $work/src/PACKAGE.version
# names what is unpacked.
fetch() {
  local package=$1 wanted=$2 series=$3
  if [[ -d "$work/src/$package" && -f "$work/src/$package.version" && -f "$work/src/$package.asked" &&
    "$(cat "$work/src/$package.asked")" == "$wanted" ]]; then
    return
  fi
  apt_private_update
  local dl="$work/src/download"
  rm -rf "$dl" "$work/src/$package" "$work/src/$package.asked"
  mkdir -p "$dl"
  echo "portable-media: fetching $package ${wanted:-source}"
  (cd "$dl" && { { [[ -n "$wanted" ]] && apt-get "${apt_private[@]}" -qq source --download-only "$package=$wanted"; } ||
    apt-get "${apt_private[@]}" -qq source --download-only "$package"; })
  local dsc
  dsc=$(ls "$dl"/*.dsc)
  local version
  version=$(sed -n 's/^Version: //p' "$dsc")
  if [[ "$version" != $series ]]; then
    echo "portable-media: $package $version is not of the $series series this build is made for" >&2
    exit 1
  fi
  # apt checked the files against the signed archive index; dpkg-source's own signature check has
  # no keyring here and only warns.
  (cd "$dl" && dpkg-source -q -x "$dsc" "$work/src/$package" 2>"$work/unpack.log") || { cat "$work/unpack.log"; exit 1; }
  echo "$version" >"$work/src/$package.version"
  echo "$wanted" >"$work/src/$package.asked"
  rm -rf "$dl"
}

# FFmpeg 5.1 as installed when the archive still has it: libavcodec.so.59 and its siblings.
fetch ffmpeg "$(dpkg-query -W -f='${Version}' libavcodec-dev 2>/dev/null || true)" '7:5.1.*'
fetch mpv "" '0.35.*'
ffmpeg_version=$(cat "$work/src/ffmpeg.version")
mpv_version=$(cat "$work/src/mpv.version")

# --- FFmpeg --------------------------------------------------------------------------------------
stage="$work/stage" # FFmpeg's and libmpv's installed files, before they go to OUT/lib
list() { local IFS=,; echo "$*"; }
demuxers=(avi mov matroska asf mpegps mpegts mpegvideo flv ogg mp3 wav aac ac3 m4v h264 hevc ivf)
video_decoders=(mpeg1video mpeg2video mpeg4 msmpeg4v1 msmpeg4v2 msmpeg4v3 h263 h264 hevc vp8 vp9
  wmv1 wmv2 wmv3 vc1 mjpeg flv theora cinepak msvideo1 indeo3 indeo4 indeo5 rawvideo libdav1d)
audio_decoders=(aac mp3 mp3float mp2 mp2float mp1 mp1float ac3 eac3 vorbis opus flac 'pcm_*'
  adpcm_ms adpcm_ima_wav wmav1 wmav2 alac)
# The demuxers of MPEG streams and raw streams find frames and times through the parsers; the
# decoders pull in the few they need themselves (vp9's with its superframe splitter).
parsers=(aac ac3 av1 flac h263 h264 hevc mjpeg mpeg4video mpegaudio mpegvideo opus vc1 vorbis vp3 vp8
  vp9)
# libmpv's filter bridge: its graphs start and end in the buffer sources and sinks, which
# libavfilter always has, and lavfi converts between formats with scale and aresample.
filters=(format aformat aresample scale anull null)
ffmpeg_config=(
  --prefix="$stage" --extra-version="${ffmpeg_version#*-}" --toolchain=hardened --optflags=-O2
  --cc="ccache gcc"
  --enable-shared --disable-static --disable-programs --disable-doc --disable-debug
  --disable-avdevice --disable-postproc --disable-network --disable-autodetect
  # Headers installed only when changed, so that libmpv is not compiled again for nothing.
  --install="install -C"
  --disable-everything
  --enable-zlib --enable-iconv --enable-libdav1d
  --enable-protocol=file,pipe
  --enable-demuxer="$(list "${demuxers[@]}")"
  --enable-decoder="$(list "${video_decoders[@]}" "${audio_decoders[@]}")"
  --enable-parser="$(list "${parsers[@]}")"
  # Every decoder's packets pass the null filter unless it asks for others. libavformat takes
  # the parameter sets out of MPEG and raw streams with extract_extradata while it probes them;
  # without them its parsers know no picture parameters after a seek in a transport stream.
  --enable-bsf=null,extract_extradata
  --enable-filter="$(list "${filters[@]}")"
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
