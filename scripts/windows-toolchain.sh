#!/usr/bin/env bash
# Builds, once, the Windows libraries of Halvanto's Windows programs: static Qt 6.4 (Core, Gui,
# Widgets, the windows platform plugin, the Fusion and Windows styles), FFmpeg, libass with
# FreeType, FriBidi and HarfBuzz, dav1d, libmpv and libjpeg-turbo, for x86-64 Windows, from
# Debian 12's own source packages, with Debian's MinGW-w64 compilers. Everything is static, so
# the programs linked against them need nothing but Windows' own DLLs.
#
# Usage: windows-toolchain.sh [CACHE]   (prints the prefix that holds the libraries)
# CACHE (default $HALVANTO_WINDOWS_CACHE, else ~/.cache/halvanto/windows) lies outside the work
# tree: a first build takes about an hour on two cores, and every later one finds it there. Each
# library is built again only when its recipe below, its source package's version, the compiler
# or a library it builds on changed; CACHE/prefix is what the CMake toolchain file
# (cmake/windows-x86_64.cmake) is pointed at.
#
# FFmpeg and libmpv are configured from scripts/lib/media-components.sh, the same lists the
# Linux portable stub's media are built from: a self-playing movie plays the same files on both.
set -euo pipefail

here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
cache=$(realpath -m "${1:-${HALVANTO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/halvanto/windows}}")
triple=x86_64-w64-mingw32
log_name=windows-toolchain

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  libz-mingw-w64-dev dpkg-dev xz-utils nasm meson ninja-build cmake pkg-config ccache python3 perl
  # Qt's host tools (moc, rcc, uic) of the same version as the Qt built here
  qt6-base-dev qt6-base-dev-tools
)
# shellcheck source=lib/debian-sources.sh
. "$here/lib/debian-sources.sh"
# shellcheck source=lib/media-components.sh
. "$here/lib/media-components.sh"
install_packages "${packages[@]}"

work="$cache/work"
prefix="$cache/prefix"
jobs=$(nproc)
mkdir -p "$work/src" "$work/stamps" "$prefix/lib/pkgconfig"
export CCACHE_DIR="$work/ccache"

compiler="$($triple-gcc-posix --version | head -1) $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev 2>/dev/null || true)"
toolchain_file="$here/../cmake/windows-x86_64.cmake"
export HALVANTO_WINDOWS_PREFIX="$prefix"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$triple/lib/pkgconfig"
export PKG_CONFIG_PATH=""
# Everything is linked statically; pkg-config hands out what a static link needs.
export PKG_CONFIG="pkg-config --static"

cross_file="$work/meson-cross.txt"
cat >"$cross_file.new" <<EOF
[binaries]
c = ['ccache', '$triple-gcc-posix']
cpp = ['ccache', '$triple-g++-posix']
ar = '$triple-ar'
strip = '$triple-strip'
windres = '$triple-windres'
nasm = 'nasm'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = '$PKG_CONFIG_LIBDIR'
needs_exe_wrapper = true

[built-in options]
c_args = ['-O2', '-fstack-protector-strong', '-D_FORTIFY_SOURCE=0']
cpp_args = ['-O2', '-fstack-protector-strong']
c_link_args = ['-static', '-fstack-protector-strong']
cpp_link_args = ['-static', '-fstack-protector-strong']

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
cmp -s "$cross_file.new" "$cross_file" || mv "$cross_file.new" "$cross_file"
rm -f "$cross_file.new"

# step NAME PACKAGE SERIES [NEEDS...]: fetches PACKAGE's source and runs build_NAME in its source
# folder unless the stamp says this recipe already built it from this source with this compiler
# on these very libraries.
declare -A built=()
step() {
  local name=$1 package=$2 series=$3
  shift 3
  fetch "$package" "" "$series"
  local key
  local recipe
  recipe=$(declare -f "build_$name")
  key=$({
    echo "$recipe"
    cat "$work/src/$package.version"
    echo "$compiler"
    cat "$toolchain_file"
    [[ "$recipe" != *meson_build* ]] || { declare -f meson_build; cat "$cross_file"; }
    [[ "$recipe" != *media_ffmpeg_components* ]] || cat "$here/lib/media-components.sh"
    for need in "$@"; do echo "${built[$need]}"; done
  } | sha256sum | cut -d' ' -f1)
  built[$name]=$key
  # HALVANTO_WINDOWS_STEPS, when set, names the only libraries to build now.
  [[ -z "${HALVANTO_WINDOWS_STEPS:-}" || " $HALVANTO_WINDOWS_STEPS " == *" $name "* ]] || return 0
  if [[ -f "$work/stamps/$name" && "$(cat "$work/stamps/$name")" == "$key" ]]; then
    return
  fi
  rm -f "$work/stamps/$name"
  echo "$log_name: building $name $(cat "$work/src/$package.version")" >&2
  local started=$SECONDS
  # In its own shell with -e in force (a command on the left of || would run without it).
  local status=0
  set +e
  (
    set -e
    cd "$work/src/$package"
    "build_$name"
  ) >"$work/$name.log" 2>&1
  status=$?
  set -e
  if ((status != 0)); then
    tail -60 "$work/$name.log" >&2
    echo "$log_name: $name failed, see $work/$name.log" >&2
    exit 1
  fi
  echo "$log_name: $name built in $((SECONDS - started)) s" >&2
  echo "$key" >"$work/stamps/$name"
}

meson_build() { # meson_build NAME [OPTIONS...]: a static library into the prefix
  local dir="$work/build-$1"
  shift
  rm -rf "$dir"
  meson setup "$dir" . --cross-file "$cross_file" --prefix="$prefix" --libdir=lib --buildtype=release \
    --default-library=static --wrap-mode=nodownload "$@"
  ninja -C "$dir" -j"$jobs"
  meson install -C "$dir"
}

# --- Qt ------------------------------------------------------------------------------------------
build_qt() {
  local dir="$work/build-qt"
  rm -rf "$dir"
  mkdir -p "$dir"
  # Debian's source leaves out the Wacom tablet header (src/3rdparty/wintab), hence no tablet
  # events. Qt's own copies of zlib, libpng, PCRE2, HarfBuzz and double-conversion go in; the
  # fonts come from DirectWrite and GDI. No OpenGL: the player draws in software on Windows.
  (cd "$dir" && ./../src/qt6-base/configure -prefix "$prefix" -release -static -static-runtime \
    -xplatform win32-g++ -qt-host-path /usr -nomake examples -nomake tests -no-pch \
    -no-opengl -no-dbus -no-icu -no-fontconfig -no-freetype -no-feature-vulkan \
    -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-doubleconversion \
    -no-feature-tabletevent -no-feature-sql -no-feature-network -no-feature-printsupport \
    -no-feature-concurrent -no-feature-xml -no-feature-dbus -no-feature-sessionmanager \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF)
  cmake --build "$dir" --parallel "$jobs"
  cmake --install "$dir"
}

# --- libass and what it needs -------------------------------------------------------------------
# Subtitles of the movies, which libmpv cannot do without; only plain TrueType and OpenType fonts.
build_freetype() {
  meson_build freetype -Dbrotli=disabled -Dbzip2=disabled -Dharfbuzz=disabled -Dpng=disabled \
    -Dzlib=disabled -Dtests=disabled
}
build_fribidi() {
  meson_build fribidi -Ddocs=false
}
build_harfbuzz() {
  meson_build harfbuzz -Dfreetype=enabled -Dglib=disabled -Dgobject=disabled -Dcairo=disabled \
    -Dchafa=disabled -Dicu=disabled -Dgraphite2=disabled -Dgdi=disabled -Ddirectwrite=disabled \
    -Dcoretext=disabled -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled \
    -Dbenchmark=disabled
}
build_libass() {
  local dir="$work/build-libass"
  rm -rf "$dir"
  mkdir -p "$dir"
  # The fonts of the system come through DirectWrite, which libass loads when it is asked to.
  (cd "$dir" && CC="ccache $triple-gcc-posix" "$OLDPWD/configure" --host=$triple --prefix="$prefix" \
    --enable-static --disable-shared --disable-fontconfig --disable-require-system-font-provider \
    --disable-libunibreak CFLAGS="-O2 -fstack-protector-strong")
  make -C "$dir" -j"$jobs"
  make -C "$dir" install
}
step freetype freetype '2.12.*'
step fribidi fribidi '1.0.*'
step harfbuzz harfbuzz '6.0.*' freetype
step libass libass '1:0.17.*' freetype fribidi harfbuzz

# --- FFmpeg and libmpv ---------------------------------------------------------------------------
build_dav1d() {
  meson_build dav1d -Denable_tools=false -Denable_tests=false -Denable_examples=false -Denable_docs=false
}
build_ffmpeg() {
  local dir="$work/build-ffmpeg"
  rm -rf "$dir"
  mkdir -p "$dir"
  local version
  version=$(cat "$work/src/ffmpeg.version")
  (cd "$dir" && "$OLDPWD/configure" --prefix="$prefix" --extra-version="${version#*-}" \
    --enable-cross-compile --target-os=mingw32 --arch=x86_64 --cross-prefix=$triple- \
    --cc="ccache $triple-gcc-posix" --cxx="ccache $triple-g++-posix" \
    --pkg-config=pkg-config --pkg-config-flags=--static \
    --enable-static --disable-shared --disable-programs --disable-doc --disable-debug \
    --enable-w32threads --optflags=-O2 --extra-cflags=-fstack-protector-strong \
    --extra-ldflags=-fstack-protector-strong \
    "${media_ffmpeg_components[@]}")
  make -C "$dir" -j"$jobs"
  make -C "$dir" install
}
build_mpv() {
  # Every feature off unless named. The render API draws in software into the player's own
  # widget; sound goes out through WASAPI.
  meson_build mpv -Dauto_features=disabled -Dlibmpv=true -Dcplayer=false -Dbuild-date=false \
    -Dlua=disabled -Dgl=disabled -Dzlib=enabled -Dstdatomic=enabled -Dwasapi=enabled \
    -Dwin32-internal-pthreads=enabled
}
step dav1d dav1d '1.0.*'
step ffmpeg ffmpeg '7:5.1.*' dav1d
step mpv mpv '0.35.*' ffmpeg libass

# --- libjpeg-turbo -------------------------------------------------------------------------------
build_jpeg() {
  local dir="$work/build-jpeg"
  rm -rf "$dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DCMAKE_C_COMPILER_LAUNCHER=ccache
  cmake --build "$dir" --parallel "$jobs"
  cmake --install "$dir"
}
step jpeg libjpeg-turbo '1:2.1.*'

# --- Qt ------------------------------------------------------------------------------------------
step qt qt6-base '6.4.*'

echo "$prefix"
