#!/usr/bin/env bash
# Builds the 32-bit Windows viewer (scripts/build.sh --windows) and checks it under 32-bit wine
# and a virtual X server:
#  - SampleBuilding.exe starts, logs its whole start-up with the WGL renderer and extension
#    report, draws, writes an F5 screenshot, quits on Z + Esc with every shutdown line and no
#    leak; the screenshot matches the Linux build's frame of the same script;
#  - a bare application without Version.bin stops with "!InitEngine" (exit status 8);
#  - the readers' tests and the process runner's pass.
# A wine that cannot run 32-bit programs starts them and exits silently: every check reads the
# log or the test report the program itself writes, never the exit status alone.
# Needs the normal build in build/ (its tools and its SampleBuilding for the reference frame).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
started=$(date +%s)

bash scripts/build.sh --windows

work="$root/build-win/checks"
rm -rf "$work"
mkdir -p "$work/app" "$work/linux" "$work/docs" "$work/linux-docs"
failures=0
passes=0
fail() { echo "windows: FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "windows: ok: $*"; passes=$((passes + 1)); }

# A display of our own, on the first free number from 90.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k >/dev/null 2>&1 || true; kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

wineboot -i >/dev/null 2>&1
wineserver -w
# The documents folder of the prefix's user is made ours, so that screenshots land here.
for d in "$WINEPREFIX"/drive_c/users/*/Documents; do
  case "$d" in */Public/*) continue ;; esac
  rm -rf "$d"
  ln -s "$work/docs" "$d"
done

# Frames are counted in reads; the screenshot is taken after 30, then Z + Esc quits.
printf '30\n1 F5\n10\n2 Z\n1 Z ESCAPE\n' > "$work/quit.txt"
cp -r build-win/dist/. "$work/app/"

# Two frames match when they have one size and at most 0.5% of their pixels are further apart
# than 4% in any channel (rounding in the two builds' drivers). Prints the differing count.
frames_match() {
  local differing total
  [ "$(identify -format '%wx%h' "$1")" = "$(identify -format '%wx%h' "$2")" ] || { echo "size"; return 1; }
  differing=$(compare -metric AE -fuzz 4% "$1" "$2" null: 2>&1 || true)
  total=$(identify -format '%[fx:w*h]' "$2")
  echo "$differing of $total"
  awk -v d="$differing" -v t="$total" 'BEGIN { exit !(d + 0 == d && d <= t * 0.005) }'
}

run_wine() {  # program args...: runs under wine with a time limit, prints nothing
  timeout 300 wine "$@" >/dev/null 2>&1 || return $?
}

# --- the sample viewer ---
status=0
(cd "$work/app" && run_wine SampleBuilding.exe --script "$work/quit.txt") || status=$?
log="$work/app/Amb2_Log.txt"
if [ ! -s "$log" ]; then
  fail "SampleBuilding.exe wrote no log (status $status): is 32-bit wine installed (wine32:i386)?"
else
  [ "$status" = 0 ] || fail "SampleBuilding.exe exit status $status"
  at=0
  for line in "Initializing memory manager" "Initializing window" "Video driver = wgl" \
              "Initializing input" "Playing input script" "Initializing opengl" "Renderer = " \
              "Opengl 2.1 support = Yes" "EXT_framebuffer_object = Yes" "WGL_EXT_swap_control = " \
              "Initializing strings" "Initializing engine" "Running a stand alone .exe" \
              "Initializing world" "World was successfully loaded" "---Entering main loop---" \
              "Screenshot successfully saved" "---Exiting main loop---" "Shutting down world" \
              "Shutting down engine" "Shutting down opengl" "Shutting down input" \
              "Shutting down window" "Shutting down memory manager" "Shutting down core"; do
    found=$(tail -n +"$((at + 1))" "$log" | grep -n -m1 -F "  $line" | cut -d: -f1 || true)
    if [ -z "$found" ]; then fail "log line missing or out of order: '$line'"; break; fi
    at=$((at + found))
  done
  grep -q "Leaking" "$log" && fail "the log reports a leak"
  grep -q "\[error\]" "$log" && fail "the log has error lines: $(grep -A1 '\[error\]' "$log" | head -4)"
  [ "$failures" = 0 ] && pass "SampleBuilding.exe: whole start-up, main loop and shutdown logged, no leak"
  grep -m1 "Renderer = " "$log" | sed 's/^ */windows: /'
fi

shot_win=$(ls "$work"/docs/Ambulor2/Screenshots/*.bmp 2>/dev/null | head -1 || true)

# --- the keyboard through DirectInput: keys typed on the virtual X server ---
wait_for_line() {  # file text seconds
  for _ in $(seq $(( $3 * 10 ))); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
mkdir -p "$work/typed"
cp -r build-win/dist/. "$work/typed/"
shots_before=$(ls "$work"/docs/Ambulor2/Screenshots/ 2>/dev/null | wc -l)
(cd "$work/typed" && timeout 120 wine SampleBuilding.exe >/dev/null 2>&1; echo $? > "$work/typed/status") &
typed_pid=$!
log="$work/typed/Amb2_Log.txt"
if ! wait_for_line "$log" "---Entering main loop---" 90; then
  fail "typed keys: SampleBuilding.exe did not reach its main loop"
else
  sleep 1
  # Keys are read as device states once a frame: each is held long enough to be seen.
  for _ in 1 2 3 4 5; do
    xdotool keydown F5; sleep 0.5; xdotool keyup F5
    wait_for_line "$log" "Screenshot successfully saved" 3 && break
  done
  # Escape again until the viewer ends.
  xdotool keydown z
  for _ in $(seq 30); do
    sleep 0.3; xdotool keydown Escape; sleep 0.5; xdotool keyup Escape
    [ -s "$work/typed/status" ] && break
  done
  xdotool keyup z
  wait_for_line "$work/typed/status" "" 30 || true
  shots_after=$(ls "$work"/docs/Ambulor2/Screenshots/ 2>/dev/null | wc -l)
  if [ "$(cat "$work/typed/status" 2>/dev/null)" = 0 ] && grep -q "Shutting down core" "$log" &&
     [ "$shots_after" -gt "$shots_before" ]; then
    pass "typed F5 takes a screenshot and Z + Esc quits (DirectInput keyboard)"
  else
    fail "typed keys: status '$(cat "$work/typed/status" 2>/dev/null)', screenshots $shots_before -> $shots_after"
  fi
fi
wait "$typed_pid" || true

# --- the same frame from the Linux build ---
cp -r build/dist/. "$work/linux/"
(cd "$work/linux" && XDG_DOCUMENTS_DIR="$work/linux-docs" timeout 300 ./SampleBuilding --script "$work/quit.txt" \
   >/dev/null 2>&1) || fail "the Linux SampleBuilding for the reference frame"
shot_linux=$(ls "$work"/linux-docs/Ambulor2/Screenshots/*.bmp 2>/dev/null | head -1 || true)
if [ -z "$shot_win" ] || [ -z "$shot_linux" ]; then
  fail "screenshot missing (windows '${shot_win}', linux '${shot_linux}')"
else
  if result=$(frames_match "$shot_win" "$shot_linux"); then
    pass "F5 screenshot matches the Linux frame ($result pixels differ)"
  else
    fail "the Windows frame differs from the Linux frame ($result pixels differ)"
  fi
fi

# --- a bare application without Version.bin ---
mkdir -p "$work/bare" "$work/resources"
cp -r build-win/dist/Data "$work/bare/"
build/data/tq_archive extract-all build-win/dist/Ambulor2.exe "$work/resources" >/dev/null
files=()
for name in $(build/data/tq_archive list build-win/dist/Ambulor2.exe | awk 'NR > 2 { print $4 }'); do
  [ "$name" = Master ] || [ "$name" = Version.bin ] || files+=("$work/resources/$name")
done
build/data/tq_archive create "$work/bare/Ambulor2.exe" --image build-win/Ambulor2.exe --master "${files[@]}" >/dev/null
rm -rf "$work/docs/Ambulor2"
status=0
(cd "$work/bare" && run_wine Ambulor2.exe --script "$work/quit.txt") || status=$?
log="$work/docs/Ambulor2/Amb2_Log.txt"
if [ ! -s "$log" ]; then
  fail "Ambulor2.exe without Version.bin wrote no log"
elif [ "$status" != 8 ] || ! grep -q "!InitEngine" "$log" || ! grep -q "Shutting down core" "$log" ||
     grep -q "Entering main loop" "$log"; then
  fail "Ambulor2.exe without Version.bin: status $status, log: $(grep -A1 '\[error\]' "$log" | head -6)"
else
  pass "a missing Version.bin stops start-up with !InitEngine"
fi

# --- a viewer packaged with the archive tool: the Windows executable's image and the entries
# of the sample viewer (model, settings, sky box, system resources) ---
mkdir -p "$work/packaged" "$work/sample"
cp -r build-win/dist/Data "$work/packaged/"
build/data/tq_archive extract-all build-win/dist/SampleBuilding.exe "$work/sample" >/dev/null
files=()
for name in $(build/data/tq_archive list build-win/dist/SampleBuilding.exe | awk 'NR > 2 { print $4 }'); do
  files+=("$work/sample/$name")
done
build/data/tq_archive create "$work/packaged/House.exe" --image build-win/Ambulor2.exe "${files[@]}" >/dev/null
rm -rf "$work/docs/Ambulor2"
status=0
(cd "$work/packaged" && run_wine House.exe --script "$work/quit.txt") || status=$?
log="$work/packaged/Amb2_Log.txt"
shot=$(ls "$work"/docs/Ambulor2/Screenshots/*.bmp 2>/dev/null | head -1 || true)
if [ ! -s "$log" ] || [ "$status" != 0 ] || ! grep -q "Running a stand alone .exe" "$log" ||
   ! grep -q "World was successfully loaded" "$log" || ! grep -q "Shutting down core" "$log" || [ -z "$shot" ]; then
  fail "the packaged House.exe: status $status, screenshot '${shot}'"
elif [ -z "$shot_linux" ] || ! result=$(frames_match "$shot" "$shot_linux"); then
  fail "the packaged House.exe shows another frame than the Linux SampleBuilding (${result:-no reference})"
else
  pass "a viewer packaged by the archive tool from Ambulor2.exe and the sample model shows the same frame"
fi

# --- a Windows viewer exported by the Linux bare application from the template Ambulor2.exe
# (build/dist/Ambulor2.exe, copied there by the build) and the sample viewer ---
mkdir -p "$work/exported" "$work/linuxdocs"
status=0
XDG_DOCUMENTS_DIR="$work/linuxdocs" timeout 300 build/dist/Ambulor2 --export-viewer windows \
  "$work/exported/House" build/dist/SampleBuilding >"$work/export.txt" 2>&1 || status=$?
if [ "$status" != 0 ] || [ ! -s "$work/exported/House.exe" ]; then
  fail "the Linux bare application's Windows export: status $status, $(head -3 "$work/export.txt")"
else
  rm -rf "$work/docs/Ambulor2"
  (cd "$work/exported" && run_wine House.exe --script "$work/quit.txt") || status=$?
  log="$work/exported/Amb2_Log.txt"
  shot=$(ls "$work"/docs/Ambulor2/Screenshots/*.bmp 2>/dev/null | head -1 || true)
  if [ ! -s "$log" ] || [ "$status" != 0 ] || ! grep -q "Running a stand alone .exe" "$log" ||
     ! grep -q "World was successfully loaded" "$log" || [ -z "$shot" ]; then
    fail "the exported House.exe: status $status, screenshot '${shot}'"
  elif [ -z "$shot_linux" ] || ! result=$(frames_match "$shot" "$shot_linux"); then
    fail "the exported House.exe shows another frame than the Linux SampleBuilding (${result:-no reference})"
  else
    pass "a Windows viewer exported by the Linux bare application shows the sample's frame"
  fi
fi

# --- the readers' tests and the process runner's ---
for t in tests/resources/tq_tests_resources tests/model/parsers/tq_tests_model \
         tests/platform/tq_tests_platform_win32; do
  report="$work/$(basename "$t").txt"
  (cd "build-win/$(dirname "$t")" && timeout 600 wine "./$(basename "$t").exe" >"$report" 2>&1) || true
  if grep -q "^\[  PASSED  \]" "$report" && ! grep -q "^\[  FAILED  \]" "$report"; then
    pass "$(basename "$t"): $(grep "^\[  PASSED  \]" "$report")"
  else
    fail "$(basename "$t"):"; grep -E "Failure|FAILED" "$report" | head -20
  fi
done

echo "windows: checks took $(( $(date +%s) - started )) s in all (build included)"
echo "windows: $passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  echo "windows: $failures check(s) failed"
  exit 1
fi
echo "windows: all checks passed"
