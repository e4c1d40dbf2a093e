#!/usr/bin/env bash
# Installs what building and running the program needs, builds the program (no test) and
# starts it.  Arguments go to the program,
# for example:  ./run.sh --simulate     ./run.sh --port /dev/ttyUSB0
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing "${PROGRAM_PACKAGES[@]}"
build_program
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)."
  exec xvfb-run -a ./build/qtam-vuroz "$@"
fi
exec ./build/qtam-vuroz "$@"
