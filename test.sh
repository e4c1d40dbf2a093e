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
# something else does not fail the whole run.
ctest --test-dir build --output-on-failure -j"$jobs" --repeat until-pass:2
