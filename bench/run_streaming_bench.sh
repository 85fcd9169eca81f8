#!/usr/bin/env bash
# Builds and runs the 边下边播 latency benchmark under Xvfb. OVRA_BENCH_MIB (200) sets the file size,
# OVRA_BENCH_CAP_MIB (4) the seeder's cap, OVRA_BENCH_PLAY_SECONDS (60) the playback watched for stalls.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/ci}"
cmake --build "$build" --target streaming_latency_bench
xvfb-run -a "$build/bench/streaming_latency_bench"
