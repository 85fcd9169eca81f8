#!/usr/bin/env bash
# Installs what is missing, builds what it runs (ovra, the app module and the local service stand-in) in the
# dev flavour, and starts the application. Tests and benchmarks are built by scripts/test.sh, not here.
# The build is the "run" preset: a debug build in unity batches of 16 through ccache, without the tests and
# benchmarks, so the first start is quick and later ones rebuild only what changed (the "dev" preset stays
# the plain build for daily work).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
cd "$here"
cmake --preset run >/dev/null
targets=(ovra app)
# The stand-in needs Qt's HTTP server; without it the dev flavour talks to whatever OVRA_API_BASE_URL names.
if cmake --build "$here/build/run" --target help | grep '^ovra-local-service:' >/dev/null; then
  targets+=(ovra-local-service)
fi
cmake --build "$here/build/run" -j "$(nproc)" --target "${targets[@]}"
bin="$here/build/run/bin"
# The dev flavour talks to a local stand-in of the service on loopback when one is built.
if [ -x "$here/build/run/tools/ovra-local-service" ]; then
  state="${XDG_DATA_HOME:-$HOME/.local/share}/orvane-local-service"
  mkdir -p "$state"
  "$here/build/run/tools/ovra-local-service" --port 18080 --state "$state/state.json" &
  service=$!
  trap 'kill $service 2>/dev/null || true' EXIT
  # The app reads the service's configuration at start: wait (up to 10 s) until the stand-in listens.
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/18080) 2>/dev/null && break
    sleep 0.1
  done
fi
"$bin/ovra" "$@"
