#!/usr/bin/env bash
# Installs the Debian packages OrbeLune needs; only what is missing.
#   scripts/deps.sh run           building and running the program (./run.sh)
#   scripts/deps.sh [test]        that and the tests, benchmarks and fuzzing (./test.sh)
#   scripts/deps.sh --check SET   installs nothing; exits 1 when a package of SET is missing
set -euo pipefail

RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libxkbcommon-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libraw-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
  # the fuzz targets: clang and its libFuzzer runtime
  clang libclang-rt-dev
  # independent tools the tests check file formats with
  libtiff-tools fitsverify python3-astropy ffmpeg pngcheck libjpeg-turbo-progs imagemagick
  python3 python3-numpy python3-scipy python3-pil python3-tifffile
  # window tests and screenshots
  xvfb xauth
)

check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi
set_name=${1:-test}
case "$set_name" in
  run) packages=("${RUN_PACKAGES[@]}") ;;
  test) packages=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: scripts/deps.sh [--check] [run|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# /usr/local/bin/convert may be a stand-in: make sure ImageMagick's own is there
[ "$set_name" = run ] || [ -x /usr/bin/convert ] || missing+=(imagemagick)

if [ "$check" = 1 ]; then
  [ ${#missing[@]} -eq 0 ]
  exit
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  if [ "$set_name" != run ] && [ ! -x /usr/bin/convert ]; then
    # imagemagick only depends on the package of this release's ImageMagick, whose
    # set-up makes /usr/bin/convert: reinstall that one.
    im=$(dpkg-query -W -f='${Depends}' imagemagick | tr ',|' '\n\n' | awk '$1 ~ /^imagemagick-/ { print $1 }')
    $SUDO apt-get install -y -qq --reinstall $im
  fi
fi
