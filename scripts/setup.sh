#!/bin/bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: packages already present are skipped.
set -euo pipefail

NATIVE_PKGS=(
  build-essential g++-multilib cmake ninja-build googletest python3 pkg-config
  clang-14 libclang-rt-14-dev
  fonts-dejavu-core fonts-freefont-otf fonts-urw-base35 fonts-wqy-microhei fonts-unfonts-core
)
I386_PKGS=(
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libxml2-dev libxslt1-dev
  libsqlite3-dev libfreetype-dev libharfbuzz-dev libcairo2-dev
  libjavascriptcoregtk-4.1-dev libpixman-1-dev libicu-dev libidn2-dev
  libbenchmark-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${NATIVE_PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${I386_PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p:i386" 2>/dev/null | grep -q "install ok installed" || missing+=("$p:i386")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
