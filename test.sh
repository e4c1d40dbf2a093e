#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing "${PROGRAM_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
make_test_locale
# ./test.sh             the plain build in build/, every test, then each fuzz target a few seconds
# ./test.sh --sanitize  the same tests built into build-asan/ with AddressSanitizer and
#                       UndefinedBehaviorSanitizer, leak detection on; then the plant link's
#                       tests built into build-tsan/ with ThreadSanitizer; any report fails
#                       the run
builddir=build
if [ "${1:-}" = "--sanitize" ]; then
  builddir=build-asan
  san="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$san" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DQTAM_TESTS=ON -DQTAM_EXTRAS=OFF >/dev/null
  cmake --build build-asan -j"$(nproc)"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
else
  build_all
fi
export QT_QPA_PLATFORM=offscreen
# Most tests wait on paced sensors: four run side by side a core (two in the sanitizer
# build, whose tests use two to three times the processor time); a test that keeps a core
# busy runs niced and takes two (tests/CMakeLists.txt).
per_core=4; [ "$builddir" = build-asan ] && per_core=2
jobs=$((per_core * $(nproc))); [ "$jobs" -gt 16 ] && jobs=16
# The end-to-end tests run the program against the simulated sensor in real time; a
# test that fails is run once more before it counts, so that a machine busy with
# something else does not fail the whole run.  A test that passed only when run again
# is named at the end: it may be an intermittent fault, in the program or in the test,
# and is to be looked into, not taken as noise.  The exit status stays ctest's: it
# fails only when a test failed twice.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# The fresh-clone check (label fresh_clone) builds a clone of its own, as long as the
# build above: .ci/run runs it once, after both runs (ctest --test-dir build -L fresh_clone).
ctest --test-dir "$builddir" --output-on-failure -j"$jobs" -LE fresh_clone --repeat until-pass:2 2>&1 | tee "$log" ||
  status=$?

# ctest prints one result line a run: "12/47 Test #6: name ....***Failed  1.2 sec" for
# the first, the same without "12/47" for the run again; a failed run's output follows
# its line, with gtest's "[  FAILED  ] Suite.Case" for each case that failed in it.
awk '
  /^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: / {
    line = $0
    sub(/^ *([0-9]+\/[0-9]+ +)?Test +#/, "", line)
    id = line; sub(/:.*/, "", id); id += 0
    if (id > last) last = id
    name = line; sub(/^[0-9]+: /, "", name); sub(/ \.+.*$/, "", name); sub(/ +\*\*\*.*$/, "", name)
    names[id] = name
    cur = ""
    if (line ~ /\*\*\*/) { failed[id] = 1; cur = id }
    else if (line ~ / Passed /) { if (failed[id]) rerun[id] = 1 }
    next
  }
  /^ *Start +[0-9]+: / { cur = ""; next }
  cur != "" && /^\[  FAILED  \] [^ ]+.* \([0-9]+ ms\)$/ {
    c = $4; sub(/,$/, "", c)
    if (index(" " cases[cur] " ", " " c " ") == 0) cases[cur] = cases[cur] " " c
  }
  END {
    n = 0
    for (id in rerun) n++
    if (n == 0) exit
    printf "\nPassed only when run again (%d) - an intermittent fault to find, not noise:\n", n
    for (id = 1; id <= last; id++) {
      if (!(id in rerun)) continue
      printf "  %s", names[id]
      if (cases[id] != "") printf "  (failed first:%s)", cases[id]
      printf "\n"
    }
  }
' "$log"

# The plant link's tests once more, built with ThreadSanitizer (build-tsan/, only what
# they need): the link's thread, the library's locks and the program's thread meet
# there.  A report ends the test program (or the command it runs) with an error.
if [ "$builddir" = build-asan ] && [ "$status" -eq 0 ]; then
  tsan_tests="test_plant_link test_plant_queue test_publish test_publish_faults test_publish_settings test_window_publish"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DQTAM_EXTRAS=OFF >/dev/null
  # shellcheck disable=SC2086
  cmake --build build-tsan -j"$(nproc)" --target $tsan_tests
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build-tsan -R "^($(echo $tsan_tests | tr ' ' '|'))\$" --output-on-failure -j"$jobs" \
    || status=$?
fi

# Each fuzz target for a few seconds (built with clang into build-fuzz/), so that a reader
# or the receive path that starts to crash shows here; bench/fuzz.sh runs them long.
if [ "$builddir" = build ] && [ "$status" -eq 0 ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-5} bench/fuzz.sh --seconds || status=$?
fi
exit "$status"
