#!/usr/bin/env bash
# Installs what is missing, builds, and starts the viewer on the bundled sample building (the
# stand-alone viewer build/dist/SampleBuilding; pass --bare to start the bare application).
#
# With a display it runs full screen (Z + Esc quits). Without one (neither DISPLAY nor
# WAYLAND_DISPLAY set) it runs the same viewer off screen for a few seconds, saves a
# screenshot, quits, and prints where the screenshot and the log are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

# The build packages the bare application with its system resources, and the sample building
# as a stand-alone viewer, in build/dist/; the off-screen run keeps its user folder and script
# in build/run/.
run_dir="$PWD/build/run"
mkdir -p "$run_dir"
viewer="$PWD/build/dist/SampleBuilding"
log="$PWD/build/dist/Amb2_Log.txt"
if [ "${1:-}" = "--bare" ]; then
  shift
  viewer="$PWD/build/dist/Ambulor2"
  log=""
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the viewer full screen; Z + Esc quits."
  exec "$viewer" "$@"
fi

# Off screen: the user folder goes beside the viewer so that the run leaves nothing elsewhere.
documents="$run_dir/documents"
user_dir="$documents/Ambulor2"
mkdir -p "$user_dir/Screenshots"
script="$run_dir/headless-script.txt"
cat > "$script" <<'SCRIPT'
# Three seconds of the viewer, a screenshot (F5), then Z + Esc.
3s
1 F5
2
1 Z
1 Z ESCAPE
SCRIPT

echo "No display: running the viewer off screen for a few seconds."
status=0
XDG_DOCUMENTS_DIR="$documents" timeout 120 "$viewer" --script "$script" "$@" || status=$?

shot="$(ls -t "$user_dir/Screenshots/"*.bmp "$run_dir/"*.bmp 2>/dev/null | head -n 1 || true)"
# A stand-alone viewer logs beside itself, the bare application in its user folder.
echo "Log:        ${log:-$user_dir/Amb2_Log.txt}"
if [ -n "$shot" ]; then
  echo "Screenshot: $shot"
else
  echo "Screenshot: none was saved (see the log)"
fi
exit "$status"
