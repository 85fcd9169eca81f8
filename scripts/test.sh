#!/usr/bin/env bash
# Installs what is missing, builds the CI preset and runs every test. Extra arguments go to ctest
# (for example: -L unit, -R Codec).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh" ci
cd "$here/build/ci"
# A real X server for the few end-to-end tests that start `ovra`; the rest run offscreen.
# A failed test runs once more before it counts: a few loopback-swarm tests still fail now and then on a
# machine loaded far beyond its cores. Their first failures stay in the output, to be found and fixed.
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --output-on-failure --no-tests=error --repeat until-pass:2 -j "$(nproc)" "$@"
