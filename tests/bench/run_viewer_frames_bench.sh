#!/usr/bin/env bash
# The viewer frame-path benchmark in one command:
#   bash tests/bench/run_viewer_frames_bench.sh [build folder]
# Makes the 1080p 4:2:2 JPEG, runs tjbench on it (decode to planar YUV, fast
# DCT) and the viewer's benchmark (medians of 3 repetitions).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/make_bench_jpeg.sh" "$work/bench.jpg"
echo "== tjbench: decode to planar YUV, fast DCT (Decomp Perf in megapixels/s)"
tjbench "$work/bench.jpg" -yuv -fastdct -benchtime 5 -warmup 1 -quiet
echo "== viewer frame path"
"$build/tests/bench/viewer_frames_bench" "$work/bench.jpg" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_min_time=2
