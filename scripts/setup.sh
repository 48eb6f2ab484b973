#!/usr/bin/env bash
# Installs everything Halvanto needs to build, run, test and benchmark on Debian 12.
# Safe to run any number of times: it only asks apt when a package is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # the program; the portable self-playing stub's static launcher (zstd) and the minimal Debian
  # trees its test plays in (debootstrap)
  libzstd-dev debootstrap debian-archive-keyring
  # its trimmed FFmpeg and libmpv, built from Debian's sources (scripts/portable-media.sh)
  dpkg-dev xz-utils nasm meson ccache patchelf zstd zlib1g-dev libdav1d-dev libass-dev libasound2-dev
  # and a small stand-in for ICU's data (stub/portable/trim-icu.py)
  icu-devtools
  # the program
  qt6-base-dev libqt6opengl6-dev libmpv-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libjpeg62-turbo-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl
  python3 python3-cryptography python3-cryptography-vectors
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  ffmpeg xvfb xauth xdotool openbox x11-utils time strace libxcb1-dev libxcb-damage0-dev
  # scripts/desktop-look.py: GTK's dark theme for Qt
  qt6-gtk-platformtheme
  # gcore: the key test looks for the movie key in a dump of the running player
  gdb
  # the lock tests play logind and the screen saver on buses of their own
  dbus-daemon
  # the Wayland tests: a headless compositor that takes screenshots, and Qt's Wayland platform
  weston qt6-wayland
  # the Windows stub's tests (scripts/windows-toolchain.sh installs its own compilers)
  wine wine64
  # the reference player of bench/player_vs_mpv.sh (its x11 and gpu outputs)
  mpv
  # the installed tree and the Debian package: validators, the MIME database and its query,
  # manual pages, dpkg-shlibdeps, lintian
  desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl man-db dpkg-dev
  lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
