#!/usr/bin/env bash
# Installs the Debian packages OrbeLune builds, runs and tests with; only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libxkbcommon-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libraw-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  # independent tools the tests check file formats with
  libtiff-tools fitsverify python3-astropy ffmpeg pngcheck libjpeg-turbo-progs imagemagick
  python3 python3-numpy python3-scipy python3-pil python3-tifffile
  # window tests and screenshots
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# /usr/local/bin/convert may be a stand-in: make sure ImageMagick's own is there
[ -x /usr/bin/convert ] || missing+=(imagemagick)

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  [ -x /usr/bin/convert ] || $SUDO apt-get install -y -qq --reinstall imagemagick-6.q16
fi
