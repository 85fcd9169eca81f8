#!/usr/bin/env bash
# Installs what is missing, builds the CI preset and runs every test. Extra arguments go to ctest
# (for example: -L unit, -R Codec).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh" ci
cd "$here/build/ci"
# A real X server for the few end-to-end tests that start `ovra`; the rest run offscreen.
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
