#!/usr/bin/env bash
# The whole-viewer benchmark in one command:
#   bash tests/bench/run_viewer_bench.sh [build folder] [seconds|smoke|photos]
# Eight simulated 1920 x 1080 cameras at 30 fps showing the benchmark JPEG
# (make_bench_jpeg.sh), all eight tiles in the "Simulation" view, on Xvfb
# with GL: MJPG and YUY2, each without and with the focused tile recording
# (H.264 for YUY2, the JPEG frames as they come for MJPG). The last run of
# each format is the long one (memory over `seconds`, default 600). "smoke"
# runs MJPG only, for two seconds after two of warm-up (the test command's
# check that it runs). "record-all [seconds]" runs MJPG with all eight tiles
# recording (default 60 s) and compares, per file, the frames the recorder
# was given with those ffprobe counts in it, and counts the frame periods
# left empty (frames the capture never got). "photos" runs MJPG for a minute
# without and with a photo of every tile every 100 ms.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
seconds=${2:-600}
smoke=0
record_all=0
photos_only=0
if [[ $seconds == record-all ]]; then
  record_all=1
  seconds=${3:-60}
elif [[ $seconds == photos ]]; then
  photos_only=1
  seconds=60
fi
if [[ $seconds == smoke ]]; then
  smoke=1
  seconds=2
fi
short=$((seconds < 60 ? seconds : 60))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/make_bench_jpeg.sh" "$work/bench.jpg"
# The board, each camera showing the picture beside it.
python3 - "$source_dir/tests/sim/boards/usb-8-bench.json" "$work/board.json" <<'PY'
import json, sys
board = json.load(open(sys.argv[1]))
for camera in board["usbCameras"]:
    camera["stream"] = {"jpeg": "bench.jpg"}
json.dump(board, open(sys.argv[2], "w"))
PY

run() {
  local name=$1
  shift
  echo "== $name"
  rm -rf "$work/home" && mkdir -p "$work/home/Videos" "$work/home/Pictures"
  (cd "$work/home" && env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
    XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
    LD_LIBRARY_PATH="$build/sim" OPTAVO_SIM_BOARD="$work/board.json" \
    bash "$source_dir/tests/viewer/run-under-xvfb.sh" "$build/tests/bench/viewer_bench" --report "$work/report" "$@" \
    >"$work/log" 2>&1) || { tail -n 30 "$work/log"; exit 1; }
  cat "$work/report"
  ls -l "$work/home/Videos" | tail -n +2
  # Photos: each file one whole frame (decoded to its last pixel).
  local photos=0 whole=0 picture
  for picture in "$work/home/Pictures"/* "$work/home/Pictures"/.*; do
    [[ -f "$picture" ]] || continue
    photos=$((photos + 1))
    identify -regard-warnings "$picture" >/dev/null 2>&1 && whole=$((whole + 1))
  done
  ((photos == 0)) || echo "photo files: $photos, whole: $whole"
  ((photos == 0)) || echo "photo clicks refused: $(grep -c "still being saved" "$work/log" || true)"
  grep -E "\] \[(error|critical|warning)\]" "$work/log" | grep -v OpLog | sort | uniq -c | head -n 10 || true
}

if [[ $smoke == 1 ]]; then
  run "MJPG" --format mjpg --seconds 2 --warmup 2
  exit 0
fi
if [[ $record_all == 1 ]]; then
  run "MJPG, all eight tiles recording" --format mjpg --record-all --seconds "$seconds"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  for file in "$work/home/Videos"/*.avi; do
    name=$(basename "$file")
    given=$(grep -o "Video file [^ ]*$name: [0-9]* frames given, [0-9]* dropped" "$work/log" |
      sed -E 's/.*: ([0-9]+) frames given, ([0-9]+) dropped/\1 \2/')
    stored=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
      -of csv=p=0 "$file")
    # The period of the last packet + 1, less the frames stored: periods
    # with no frame.
    last=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,dts_time -of csv=p=0 "$file" |
      awk -F, '{ t = ($1 == "N/A") ? $2 : $1 } END { printf "%d", t * 30 + 0.5 }')
    echo "$name: given ${given% *}, dropped ${given#* }, stored $stored, empty periods $((last + 1 - stored))"
  done
  exit 0
fi
run "MJPG" --format mjpg --seconds "$short"
run "MJPG, a photo of every tile every 100 ms" --format mjpg --photo-every 100 --seconds "$short"
((photos_only == 0)) || exit 0
run "MJPG, tile 0 recording" --format mjpg --record --seconds "$seconds"
run "YUY2" --format yuy2 --seconds "$short"
run "YUY2, tile 0 recording" --format yuy2 --record --seconds "$seconds"
