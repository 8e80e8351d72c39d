#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the test fixtures use.
# Idempotent: packages already present are skipped, so a warm machine pays nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config ninja-build
  # libraries
  libsdl2-dev libimgui-dev libtoml11-dev libfmt-dev nlohmann-json3-dev libstb-dev
  libwebp-dev libxxhash-dev zlib1g-dev liblzma-dev libzstd-dev libflac-dev
  libgl-dev libegl-dev libx11-dev libxrandr-dev
  googletest libgtest-dev libbenchmark-dev
  # outside tools the program starts
  xdelta3 tcc python3
  # the launcher's fonts (ImGui's own is the fallback) and colour emoji through FreeType
  fonts-lato fonts-dejavu-core fonts-noto-core fonts-vlgothic fonts-noto-color-emoji libfreetype-dev
  # test tools and fixtures (webp, libjpeg-turbo-progs, python3-xxhash and python3-yaml check texture packs;
  # python3-numpy checks the smooth-motion rotation fit)
  xvfb xauth libgl1-mesa-dri libegl-mesa0 x11-utils xdotool imagemagick pngcheck openbox sox xorriso mame-tools
  binutils-mipsel-linux-gnu gcc-mipsel-linux-gnu time zip genisoimage
  webp libjpeg-turbo-progs python3-xxhash python3-yaml python3-numpy
  # fuzzing (scripts/fuzz.sh): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-dev
  # the source layout (scripts/format.sh)
  clang-format
  # the linker: the test programs are large and lld links them several times faster
  lld
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
