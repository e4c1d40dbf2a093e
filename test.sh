#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing
build_all
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
ctest --test-dir build --output-on-failure -j"$jobs"
