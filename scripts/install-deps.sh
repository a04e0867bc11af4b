#!/usr/bin/env bash
# Installs every Debian package the build, the viewer, the converter and the tests need.
# Idempotent: packages already present are skipped; runs as root or through sudo.
# With --windows: what the Windows cross build and its runs need instead (the mingw-w64 i686
# compiler, and 32-bit wine with 32-bit Mesa, for which the i386 architecture is added).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3 python3-glad
  libsdl2-dev libegl-dev libgl-dev libgl1-mesa-dri libgles-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libifcplusplus-dev libboost-dev libassimp-dev libstb-dev libwebp-dev
  xvfb xauth xdotool imagemagick zenity ffmpeg
  clang libclang-rt-14-dev llvm-14
)

i386=0
if [ "${1:-}" = "--windows" ]; then
  PACKAGES=(g++-mingw-w64-i686 wine wine32:i386 libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
            xvfb xauth imagemagick googletest)
  i386=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [ $i386 = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
