#!/bin/sh
# Player latency benchmark: our layer (open → first frame drawn by the video view, seek → next frame,
# route push → first frame) against the mpv command-line player from Debian on the same files under the
# same X server (driven over its JSON IPC, timed to its "playback-restart" event). The two take turns
# iteration by iteration, so the load of a shared machine falls on both.
# Usage: bench/run_player_bench.sh [build-dir]   (default build/dev; the bench target is built if needed)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/dev}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! command -v mpv >/dev/null 2>&1; then
  echo "installing mpv (reference player)"
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq mpv >/dev/null; else sudo apt-get install -y -qq mpv >/dev/null; fi
fi
echo "making the 60 s 1080p24 files"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=24:duration=60 \
  -f lavfi -i sine=frequency=440:duration=60 -c:v libx264 -threads 3 -preset veryfast -pix_fmt yuv420p -g 48 \
  -c:a aac -b:a 128k -movflags +faststart "$work/bench.mp4"
printf '[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: Default,Arial,40,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,20,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\nDialogue: 0,0:00:01.00,0:00:59.00,Default,,0,0,0,,Benchmark subtitle line\n' > "$work/bench.ass"
ffmpeg -hide_banner -loglevel error -i "$work/bench.mp4" -i "$work/bench.ass" -map 0 -map 1 -c copy -c:s ass "$work/bench.mkv"
ninja -C "$build" player_latency_bench
export OVRA_BENCH_MP4="$work/bench.mp4" OVRA_BENCH_MKV="$work/bench.mkv"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/player_latency_bench" --benchmark_counters_tabular=true \
  --benchmark_filter="${OVRA_BENCH_FILTER:-.}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
