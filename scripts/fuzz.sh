#!/usr/bin/env bash
# Builds the libFuzzer drivers with clang (build-fuzz/, address and undefined-behaviour
# sanitizers) and runs every target from the seeds the build wrote, for SECONDS each (20 by
# default). Fails on the first finding and names the saved input; replay it with
#   build/tests/fuzz/tq_fuzz_replay --reader <target> <input>
# and keep it under tests/fuzz/inputs/<target>/, where the ordinary tests replay it.
# Usage: scripts/fuzz.sh [--time SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

seconds=20
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(tga bmp dds image strings archive settings model gallery lightinit lightsort lighteq lights lightm)
jobs="${TQ_JOBS:-$(nproc)}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTQ_FUZZ=ON -DTQ_BUILD_TESTS=OFF \
  -DTQ_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs" --target tq_fuzz_all

out="$root/build-fuzz/fuzz"
mkdir -p "$out/findings"
# The viewer's GL driver keeps what it allocates for the life of the process; the fuzzer's own
# leak check would report it, so blocks left in the memory manager are checked per input instead.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
unset DISPLAY WAYLAND_DISPLAY
status=0
for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  cp -n "$out/seeds/$t"/* "$corpus/" 2>/dev/null || true
  echo "== fuzz $t (${seconds} s)"
  if ! "$root/build-fuzz/tests/fuzz/tq_fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=65536 -print_final_stats=0 -artifact_prefix="$out/findings/$t-" "$corpus" \
       >"$out/$t.log" 2>&1; then
    echo "fuzz: a finding in $t:" >&2
    tail -40 "$out/$t.log" >&2
    ls "$out/findings/$t-"* >&2 2>/dev/null || true
    status=1
    break
  fi
  grep -E '^#[0-9]+.*DONE|Done [0-9]+ runs' "$out/$t.log" | tail -1 || true
done
exit $status
