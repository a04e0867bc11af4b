#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in the normal build,
# then the tests of everything that reads outside input again under the address and
# undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs="${TQ_JOBS:-$(nproc)}"

echo "== build"
bash scripts/build.sh
echo "== tests"
(cd build && ctest -j "$jobs" --output-on-failure --timeout 600)

echo "== sanitizer build of the readers"
bash scripts/build.sh --sanitize --target tq_parser_tests
echo "== sanitizer tests (label: parsers)"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest -j "$jobs" -L parsers --output-on-failure --timeout 900)
echo "== all tests passed"
