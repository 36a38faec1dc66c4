#!/bin/bash
# Installs every Debian 12 package that the build, the tests, the benchmarks
# and the fuzz build need (the i386 architecture and 32-bit libraries
# included). Safe to run again: when everything is there it does nothing.
# Runs as root, or as a user who may use sudo; otherwise it says what to
# install and how, and fails.
set -euo pipefail

NATIVE_PKGS=(
  build-essential g++-multilib cmake ninja-build googletest python3 pkg-config perl-modules-5.36
  clang-14 libclang-rt-14-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-freefont-otf fonts-urw-base35 fonts-wqy-microhei
  fonts-unfonts-core fonts-kacst-one fonts-tlwg-loma-ttf fonts-lohit-deva
)
I386_PKGS=(
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libxml2-dev libxslt1-dev
  libsqlite3-dev libfreetype-dev libharfbuzz-dev libcairo2-dev
  libjavascriptcoregtk-4.1-dev libpixman-1-dev libicu-dev libidn2-dev
  libbenchmark-dev libssl-dev libfribidi-dev libthai-dev
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${NATIVE_PKGS[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${I386_PKGS[@]}"; do installed "$p:i386" || missing+=("$p:i386"); done
[ ${#missing[@]} -eq 0 ] && exit 0

need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

cannot_install() {
  {
    echo "setup: these Debian packages are missing: ${missing[*]}"
    echo "setup: $1"
    echo "setup: as root, run this script again (su -c 'bash scripts/setup.sh'), or have these commands run:"
    [ $need_i386 -eq 1 ] && echo "    dpkg --add-architecture i386"
    echo "    apt-get update"
    echo "    apt-get install --no-install-recommends ${missing[*]}"
  } >&2
  exit 1
}

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    cannot_install "installing them needs root, and sudo is not installed."
  fi
  echo "setup: installing packages with sudo" >&2
  sudo -v || cannot_install "installing them needs root, and sudo refused $(id -un)."
  SUDO=(sudo)
fi

if [ $need_i386 -eq 1 ]; then
  "${SUDO[@]}" dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}" >&2
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
