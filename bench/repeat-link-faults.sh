#!/usr/bin/env bash
# The two link faults that a rerun of failed tests used to hide: a full output buffer
# that closed the port, and a reply right behind a self-sent frame that was thrown
# away.  Their tests must pass 50 runs in a row each; this runs them so, one at a time.
# Usage: bench/repeat-link-faults.sh [runs]   (from the repository, after a build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-50}
export QT_QPA_PLATFORM=offscreen
for t in test_link_port test_params_transfer test_link_framing; do
  echo "== $t: $runs runs in a row"
  ctest --test-dir build -R "^${t}\$" --repeat until-fail:"$runs" --output-on-failure | tail -3
done
