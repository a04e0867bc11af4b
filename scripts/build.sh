#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [--sanitize | --windows] [extra cmake --build args]
# The normal build goes to build/, the sanitizer build to build-asan/, the 32-bit Windows cross
# build to build-win/ (it runs the build-time tools of the normal build, which it makes first).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
opts=()
jobs="${TQ_JOBS:-$(nproc)}"
if [ "${1:-}" = "--sanitize" ]; then
  shift
  dir=build-asan
  opts+=(-DTQ_SANITIZE=ON -DTQ_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  # The sample viewer takes the light the normal build baked rather than baking it again
  # under the sanitizers.
  if [ -f build/samples/light/LightS.bin ]; then opts+=(-DTQ_SAMPLE_LIGHT_DIR="$PWD/build/samples/light"); fi
elif [ "${1:-}" = "--windows" ]; then
  shift
  bash scripts/install-deps.sh --windows
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$jobs" --target tq_make_data tq_archive ambsample
  dir=build-win
  opts+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" -DTQ_HOST_BUILD="$PWD/build"
         -DCMAKE_BUILD_TYPE=Release)
fi

cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "$@"
if [ "$dir" = build-win ] && [ -d build/dist ]; then
  # The Linux bare application exports Windows viewers from this template in its data folder.
  cp build-win/dist/Ambulor2.exe build/dist/Ambulor2.exe
fi
