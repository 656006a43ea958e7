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

# The targets run side by side, as many at a time as there are cores: each
# is one process on one core for its fixed time. A target's output is kept
# in its own file and printed when it ends.
jobs=$(nproc)
mapfile -t targets < <(grep . "$dir/fuzz-targets.txt")

fuzz_one() {
  local target=$1 scratch="$dir/corpus/$1" seeds="tests/fuzz/corpus/$1"
  mkdir -p "$scratch"
  [[ -d $seeds ]] || seeds=""
  "$dir/$target" -max_total_time="$seconds" -runs=50000000 -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=1 \
    -artifact_prefix="$dir/$target-" "$scratch" ${seeds:+"$seeds"} >"$dir/$target.log" 2>&1
}

failed=0
passed=0
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  batch=("${targets[@]:first:jobs}")
  pids=()
  for target in "${batch[@]}"; do
    fuzz_one "$target" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    target=${batch[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    echo "-- $target: ${seconds}s"
    cat "$dir/$target.log"
    if ((status == 0)); then
      passed=$((passed + 1))
    else
      echo "$target found a failing input (saved under $dir/$target-*)"
      failed=$((failed + 1))
    fi
  done
done

echo "Fuzzing done: $passed target(s) clean, $failed with findings"
((failed == 0))
