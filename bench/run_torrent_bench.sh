#!/bin/sh
# Torrent throughput benchmark: the engine through its channels (both outgoing encryption settings), a bare
# pair of library sessions and qbittorrent-nox (Debian's package), each downloading the same torrents
# (256 MiB and 1 GiB by default; OVRA_BENCH_SIZES=256,1024) from one loopback seeder.
# Usage: bench/run_torrent_bench.sh [build-dir]   (default build/bench, an optimised build made if needed)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
if ! command -v qbittorrent-nox >/dev/null 2>&1; then
  echo "installing qbittorrent-nox (reference client)"
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y qbittorrent-nox; else sudo apt-get install -y qbittorrent-nox; fi
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache
fi
cmake --build "$build" -j3 --target torrent_throughput_bench
echo "machine load before the run: $(cat /proc/loadavg)"
exec "$build/bench/torrent_throughput_bench"
