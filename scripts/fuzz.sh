#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang and runs each for a short,
# bounded time from its seed corpus. New inputs go to a scratch corpus in the
# build folder; the seeds in the tree are only read.
#   scripts/fuzz.sh [seconds per target]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
dir=build-fuzz
cmake -S tests/fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++
cmake --build "$dir" --parallel "$(nproc)"

# GLib and GStreamer keep process-wide caches that the leak checker would
# report; GStreamer keeps its plugin registry in the build folder.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export GST_REGISTRY="$PWD/$dir/gst-registry.bin"

failed=0
passed=0
while read -r target; do
  [[ -n $target ]] || continue
  scratch="$dir/corpus/$target"
  mkdir -p "$scratch"
  seeds="tests/fuzz/corpus/$target"
  [[ -d $seeds ]] || seeds=""
  echo "-- $target: ${seconds}s"
  if "$dir/$target" -max_total_time="$seconds" -runs=50000000 -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=1 \
      -artifact_prefix="$dir/$target-" "$scratch" ${seeds:+"$seeds"}; then
    passed=$((passed + 1))
  else
    echo "$target found a failing input (saved under $dir/$target-*)"
    failed=$((failed + 1))
  fi
done <"$dir/fuzz-targets.txt"

echo "Fuzzing done: $passed target(s) clean, $failed with findings"
((failed == 0))
