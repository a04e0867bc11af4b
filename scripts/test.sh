#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in the normal build,
# then the 32-bit Windows build under wine (scripts/test_windows.sh), then the whole suite again in
# the address and undefined-behaviour sanitizer build, then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

bash scripts/install-deps.sh
jobs="${TQ_JOBS:-$(nproc)}"

echo "== build"
bash scripts/build.sh
echo "== tests"
(cd build && ctest -j "$jobs" --output-on-failure --timeout 600)

# The Windows viewer runs the normal build's tools and its frame is compared with the normal
# build's, so it comes right after it.
echo "== windows build and checks under wine"
windows_start=$(date +%s)
bash scripts/test_windows.sh
echo "== windows part took $(( $(date +%s) - windows_start )) s"

echo "== sanitizer build"
bash scripts/build.sh --sanitize
echo "== sanitizer tests"
# Every library stays mapped until exit (tests/sanitizers/keep_loaded.c), so that the leak check
# scans the GL driver's globals and names its frames; what the system libraries still leak is
# suppressed by name in tests/sanitizers/lsan.supp. The preloaded library comes ahead of the
# sanitizer runtime and replaces no allocator function, hence verify_asan_link_order=0.
# Stacks are symbolized by LLVM's symbolizer: the runtime's own one crashes in the leak check's
# suppression matching after the interface tests.
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
(cd build-asan &&
   ASAN_SYMBOLIZER_PATH="$symbolizer" \
   LD_PRELOAD="$root/build-asan/tests/sanitizers/libtq_keep_loaded.so" \
   ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0 \
   LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
   ctest -j "$jobs" --output-on-failure --timeout 900)
echo "== fuzz smoke run"
# Every libFuzzer target for a short while from its seeds (scripts/fuzz.sh --time for longer).
bash scripts/fuzz.sh --time "${TQ_FUZZ_SECONDS:-20}"
echo "== all tests passed"
