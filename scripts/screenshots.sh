#!/usr/bin/env bash
# Makes the README's pictures again: the main window on the simulated sensor during RUN
# (docs/run.png) and during VIDEO (docs/video.png), as a real window on a virtual X
# server.  Installs what is missing and builds first, as run.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
install_missing
build_all
mkdir -p docs
xvfb-run -a -s "-screen 0 1280x900x24" env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ./build/qtam-screenshots docs
