#!/usr/bin/env bash
# Bakes the light of a model file, package or stand-alone viewer with N local worker
# processes: each computes one share (--shard I/N) into its own folder, then one merge puts
# the shares together into the five light files a single process would write.
#
#   bash scripts/bake.sh MODEL [--jobs N] [--out DIR] [bake options ...]
#
# The bake options (--quality, --range, --precision, --write-into) are those of
# "Ambulor2 --bake"; --write-into adds the merged files to MODEL. An interrupt (Ctrl+C) stops
# every worker after its current sample with its light saved; the same command goes on from there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
viewer="${TQ_VIEWER:-$root/build/dist/Ambulor2}"
if [ $# -lt 1 ]; then
  echo "usage: bash scripts/bake.sh MODEL [--jobs N] [--out DIR] [--quality 0|1|2] [--range M] [--precision low|high] [--write-into]" >&2
  exit 2
fi
model="$1"
shift
jobs="$(nproc 2>/dev/null || echo 1)"
out="$model.light"
write_into=0
options=()
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) jobs="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --write-into) write_into=1; shift ;;
    --quality|--range|--precision) options+=("$1" "$2"); shift 2 ;;
    *) echo "bake.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if ! [ "$jobs" -ge 1 ] 2>/dev/null; then
  echo "bake.sh: --jobs needs a number of at least 1" >&2
  exit 2
fi
[ -x "$viewer" ] || { echo "bake.sh: no viewer at $viewer (build first: bash scripts/build.sh)" >&2; exit 1; }
mkdir -p "$out"
# Each worker keeps its log and settings in a user folder of its own.
export XDG_DOCUMENTS_DIR="${XDG_DOCUMENTS_DIR:-$out/documents}"
mkdir -p "$XDG_DOCUMENTS_DIR"

# llvmpipe draws with a thread per core in every process: N workers share the cores.
cores="$(nproc 2>/dev/null || echo 1)"
threads=$(( cores / jobs ))
[ "$threads" -ge 1 ] || threads=1
export LP_NUM_THREADS="${LP_NUM_THREADS:-$threads}"

pids=()
trap 'kill -INT "${pids[@]}" 2>/dev/null || true' INT TERM
for ((i = 0; i < jobs; i++)); do
  "$viewer" --bake "$model" --out "$out/share-$i" --shard "$i/$jobs" "${options[@]}" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=$?
done
trap - INT TERM
if [ "$status" -ne 0 ]; then
  echo "bake.sh: a worker stopped (status $status); run the same command again to go on" >&2
  exit "$status"
fi
shares=()
for ((i = 0; i < jobs; i++)); do shares+=("$out/share-$i"); done
merge=("$viewer" --merge "$model" --out "$out" "${options[@]}")
[ "$write_into" = 1 ] && merge+=(--write-into)
"${merge[@]}" "${shares[@]}"
