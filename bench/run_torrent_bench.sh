#!/bin/sh
# Torrent throughput benchmark: the engine through its channels, a bare pair of library sessions and
# qbittorrent-nox (Debian's package), each downloading the same 256 MiB torrent from one loopback seeder.
# Usage: bench/run_torrent_bench.sh [build-dir]   (default build/dev; the bench target is built if needed)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/dev}
if ! command -v qbittorrent-nox >/dev/null 2>&1; then
  echo "installing qbittorrent-nox (reference client)"
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y qbittorrent-nox; else sudo apt-get install -y qbittorrent-nox; fi
fi
ninja -C "$build" torrent_throughput_bench
exec "$build/bench/torrent_throughput_bench"
