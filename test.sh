#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing
build_all
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4
# The end-to-end tests run the program against the simulated sensor in real time; a
# test that fails is run once more before it counts, so that a machine busy with
# something else does not fail the whole run.  A test that passed only when run again
# is named at the end: it may be an intermittent fault, in the program or in the test,
# and is to be looked into, not taken as noise.  The exit status stays ctest's: it
# fails only when a test failed twice.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --test-dir build --output-on-failure -j"$jobs" --repeat until-pass:2 2>&1 | tee "$log" || status=$?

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
exit "$status"
