#!/usr/bin/env bash
# Renders the gallery's clips of a viewer (or a ".tqp" package) off screen into an H.264 MP4,
# frame by frame at fixed time steps, so that the video plays at its true speed however slowly
# the frames were drawn. Progress lines on standard output.
#
#   bash scripts/video.sh VIEWER OUT.mp4 [--size WxH] [--fps N] [--clip N] [--encoder PROGRAM]
#
# Default: 1280x720 at 30 frames per second, every clip of the gallery once in list order;
# --clip N only the N-th clip (from 1). Example, the sample building's walk:
#   bash scripts/video.sh build/dist/SampleBuilding walk.mp4 --clip 1
# Needs the encoder program (ffmpeg, installed by scripts/install-deps.sh) and a build
# (scripts/build.sh); the raw frames of one chunk (width x height x 3 x 120 bytes) stand beside
# OUT while it is written.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ $# -lt 2 ]; then
  sed -n '5,6p' "$0" | sed 's/^# *//' >&2
  exit 1
fi
if [ ! -x "$root/build/tq_video" ]; then
  bash "$root/scripts/install-deps.sh"
  bash "$root/scripts/build.sh"
fi
command -v ffmpeg >/dev/null 2>&1 || bash "$root/scripts/install-deps.sh"

# Off screen, with a user folder of its own that goes again afterwards.
documents="$(mktemp -d)"
trap 'rm -rf "$documents"' EXIT
unset DISPLAY WAYLAND_DISPLAY
SDL_VIDEODRIVER=offscreen XDG_DOCUMENTS_DIR="$documents" "$root/build/tq_video" "$@"
