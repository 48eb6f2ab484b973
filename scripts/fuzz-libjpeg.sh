#!/usr/bin/env bash
# Builds the JPEG decoder of the fuzz build: Debian's libjpeg-turbo source (the version of the
# installed libjpeg62-turbo-dev while the archive has it), compiled with clang, coverage and
# sanitizers into a static library. Without it the fuzzer sees none of the decoder's branches (the system library is not
# instrumented) and mutates thumbnails blind. The normal build keeps the system library.
#
# Usage: fuzz-libjpeg.sh PREFIX    (installs PREFIX/lib/libjpeg.a and PREFIX/include/*.h)
# The source comes through apt-get from the distribution's deb-src archive, with a private
# source list and package lists under PREFIX, so the system's apt configuration is not touched.
# Nothing is fetched again once PREFIX holds the library.
set -euo pipefail
prefix=$(realpath -m "$1")
[[ -f "$prefix/lib/libjpeg.a" ]] && exit 0

version=$(dpkg-query -W -f='${Version}' libjpeg62-turbo-dev)
work="$prefix/work"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/src"
. /etc/os-release
cat >"$work/sources.list" <<EOF
deb-src http://deb.debian.org/debian $VERSION_CODENAME main
deb-src http://deb.debian.org/debian $VERSION_CODENAME-updates main
deb-src http://deb.debian.org/debian-security $VERSION_CODENAME-security main
EOF
apt_private=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
echo "fetching libjpeg-turbo $version source"
apt-get "${apt_private[@]}" -qq update
# The installed version when the archive still has it, else the archive's: the interface is the
# same within one soname, and the harnesses link the library statically.
(cd "$work/src" && { apt-get "${apt_private[@]}" -qq source --download-only "libjpeg-turbo=$version" ||
  apt-get "${apt_private[@]}" -qq source --download-only libjpeg-turbo; })
# Debian's patches applied, as in the installed library. apt checked the files against the
# signed archive index; dpkg-source's own signature check has no keyring here and only warns.
(cd "$work/src" && dpkg-source -q -x ./*.dsc tree 2>"$work/unpack.log") || { cat "$work/unpack.log"; exit 1; }

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g"
# No SIMD: the assembly would not be instrumented, and the C paths are what a fuzzer can steer.
CC=clang cmake -S "$work/src/tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_JAVA=OFF -DWITH_JPEG8=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
ninja -C "$work/build" -j2 jpeg-static >/dev/null
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/src/tree/jpeglib.h" "$work/src/tree/jmorecfg.h" "$work/src/tree/jerror.h" "$work/build/jconfig.h" \
  "$prefix/include/"
cp "$work/build/libjpeg.a" "$prefix/lib/libjpeg.a"
built=$(basename "$(ls "$work"/src/*.dsc)" .dsc)
rm -rf "$work"
echo "instrumented $built in $prefix"
