#!/bin/sh
# A new user's first start: `./run.sh --simulate` in a fresh clone builds the program
# alone (no test, benchmark or fuzz target) and starts its window.
#
#   check_lean_start.sh SOURCE_DIR WORK
#
# SOURCE_DIR  the project's git checkout (its last commit is cloned; not a checkout: skipped)
# WORK        a folder for the clone (emptied first)
set -u
src=$1
work=$2
if ! git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  echo "$src is no git checkout: the fresh-clone check is skipped"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work" || exit 1
if ! git clone -q "$src" "$work/clone" 2>"$work/clone.log"; then
  cat "$work/clone.log"
  echo "FAIL: cannot clone $src"
  exit 1
fi
cd "$work/clone" || exit 1
mkdir -p "$work/home"
start=$(date +%s)
# no display: the program runs offscreen; neither the user's settings nor documents
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
  nice -n 10 ./run.sh --simulate >"$work/run.log" 2>&1 &
pid=$!
# run.sh ends in `exec` of the program: the same process then is the program
started=0
while kill -0 "$pid" 2>/dev/null; do
  if [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$work/clone/build/qtam-vuroz" ]; then
    started=1
    break
  fi
  sleep 1
done
fail=0
if [ "$started" -eq 1 ]; then
  sleep 3
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended at once"; fail=1; }
  kill "$pid" 2>/dev/null
  echo "the window was up $(($(date +%s) - start)) s after ./run.sh --simulate"
else
  tail -30 "$work/run.log"
  echo "FAIL: ./run.sh --simulate did not start the program"
  fail=1
fi
wait "$pid" 2>/dev/null

# what was built: the program, its forms and logo; no test, benchmark or fuzz target
grep -qx 'QTAM_TESTS:BOOL=OFF' build/CMakeCache.txt || { echo "FAIL: the build folder has the tests on"; fail=1; }
[ -d build/tests ] && { echo "FAIL: the tests were configured"; fail=1; }
for f in build/test_* build/bench-* build/qtam-screenshots build-fuzz; do
  [ -e "$f" ] && { echo "FAIL: $f was built"; fail=1; }
done
[ -x build/qtam-vuroz ] && [ -f build/Q-TAM-VM-RaravI303.uir ] && [ -f build/ov.bmp ] ||
  { echo "FAIL: the program, its forms or its logo are missing"; fail=1; }
ctest --test-dir build -N 2>/dev/null | grep -qx 'Total Tests: 0' || { echo "FAIL: ctest finds tests"; fail=1; }
[ "$fail" -eq 0 ] && echo "ok: the program alone was built"
exit "$fail"
