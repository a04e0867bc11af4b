#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer on the bundled sample building.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

if [ ! -x build/Ambulor2 ]; then
  echo "The viewer executable is not part of this build yet: only the foundation libraries"
  echo "(log, memory, timer, folders, archive, images, strings, geometry, settings) exist."
  echo "Running their tests instead:"
  (cd build && ctest -j "$(nproc)" --output-on-failure)
  exit 0
fi
exec build/Ambulor2 "$@"
