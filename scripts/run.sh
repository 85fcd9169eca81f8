#!/usr/bin/env bash
# Installs what is missing, builds the dev flavour and starts the application.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/build.sh" dev
bin="$here/build/dev/bin"
# The dev flavour talks to a local stand-in of the service on loopback when one is built.
if [ -x "$here/build/dev/tools/ovra-local-service" ]; then
  state="${XDG_DATA_HOME:-$HOME/.local/share}/orvane-local-service"
  mkdir -p "$state"
  "$here/build/dev/tools/ovra-local-service" --port 18080 --state "$state/state.json" &
  service=$!
  trap 'kill $service 2>/dev/null || true' EXIT
  # The app reads the service's configuration at start: wait (up to 10 s) until the stand-in listens.
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/18080) 2>/dev/null && break
    sleep 0.1
  done
fi
"$bin/ovra" "$@"
