#!/usr/bin/env bash
# The viewer frame-path benchmark in one command:
#   bash tests/bench/run_viewer_frames_bench.sh [build folder] [smoke]
# Makes the 1080p 4:2:2 JPEG, runs tjbench on it (decode to planar YUV, fast
# DCT) and the viewer's benchmark (medians of 5 repetitions, interleaved in
# random order so that a busy moment of the machine does not land on one
# case only). "smoke" runs
# each part once, briefly (the test command's check that it runs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/make_bench_jpeg.sh" "$work/bench.jpg"
if [[ ${2:-} == smoke ]]; then
  tj_time=(-benchtime 0.2 -warmup 0)
  bench_options=(--benchmark_min_time=0.01)
else
  tj_time=(-benchtime 5 -warmup 1)
  bench_options=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
    --benchmark_report_aggregates_only=true --benchmark_min_time=1)
fi
echo "== tjbench: decode to planar YUV, fast DCT (Decomp Perf in megapixels/s)"
tjbench "$work/bench.jpg" -yuv -fastdct "${tj_time[@]}" -quiet
echo "== viewer frame path"
"$build/tests/bench/viewer_frames_bench" "$work/bench.jpg" "${bench_options[@]}"
