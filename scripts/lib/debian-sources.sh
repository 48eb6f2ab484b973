# Installs the packages the build scripts need and fetches Debian source packages for them
# (sourced, not run). Before fetching, the caller sets $work, a folder of its own; apt runs with a
# private source list and package lists under it, so the system's apt configuration is not
# touched, and the sources unpack into $work/src.

# install_packages PACKAGE...: installs those not installed yet.
install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "${log_name:-install}: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

apt_private=()
apt_ready=
apt_private_update() {
  [[ -n "$apt_ready" ]] && return
  apt_private=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$work/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  mkdir -p "$work/lists/partial"
  . /etc/os-release
  cat >"$work/sources.list" <<SOURCES
deb-src http://deb.debian.org/debian $VERSION_CODENAME main
deb-src http://deb.debian.org/debian $VERSION_CODENAME-updates main
deb-src http://deb.debian.org/debian-security $VERSION_CODENAME-security main
SOURCES
  apt-get "${apt_private[@]}" -qq update >&2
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
  echo "${log_name:-fetch}: fetching $package ${wanted:-source}" >&2
  # A mirror may list a version whose files it lacks (seen with the security archive): then the
  # others the archive lists are tried, newest first.
  local versions
  versions=$(apt-cache "${apt_private[@]}" showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -urV)
  (cd "$dl" && { { [[ -n "$wanted" ]] && apt-get "${apt_private[@]}" -qq source --download-only "$package=$wanted"; } ||
    apt-get "${apt_private[@]}" -qq source --download-only "$package" ||
    for version in $versions; do
      rm -f ./*
      apt-get "${apt_private[@]}" -qq source --download-only "$package=$version" && break
    done; })
  local dsc
  dsc=$(ls "$dl"/*.dsc)
  local version
  version=$(sed -n 's/^Version: //p' "$dsc")
  if [[ "$version" != $series ]]; then
    echo "${log_name:-fetch}: $package $version is not of the $series series this build is made for" >&2
    exit 1
  fi
  # apt checked the files against the signed archive index; dpkg-source's own signature check has
  # no keyring here and only warns.
  (cd "$dl" && dpkg-source -q -x "$dsc" "$work/src/$package" 2>"$work/unpack.log") || { cat "$work/unpack.log"; exit 1; }
  echo "$version" >"$work/src/$package.version"
  echo "$wanted" >"$work/src/$package.asked"
  rm -rf "$dl"
}
