#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need.
# Only what is missing is installed; nothing is fetched from outside Debian.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  # translation catalogues (msgfmt)
  gettext
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  qt6-base-dev qt6-translations-l10n libsqlite3-dev libpcre2-dev libssl-dev liblcms2-dev libjpeg-dev libpng-dev
  zlib1g-dev libraw-dev libpugixml-dev libopenjp2-7-dev libjxr-dev libwmf-dev
  # video frames (AVI, MPEG, Windows Media) through FFmpeg
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # sharing: HTTPS through libcurl over OpenSSL, the sign-in window's embedded browser
  libcurl4-openssl-dev qt6-webengine-dev
  # the e-mail tests' local SMTP server
  python3-aiosmtpd
  # test oracles
  libimage-exiftool-perl exiv2 libjpeg-turbo-progs libtiff-tools netpbm icoutils libxml2-utils
  # the suite also runs under a locale with a decimal comma (de_DE.UTF-8)
  locales-all
  gifsicle libraw-bin libopenjp2-tools dcmtk libjxr-tools
  qpdf ghostscript poppler-utils
  # trying the program as a user: a real window on a virtual screen (xvfb-run), keys and clicks
  xvfb xdotool
  # benchmark input (make-bench-photos)
  imagemagick
  # benchmark tools
  libvips-tools time
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
