#!/usr/bin/env bash
# The viewer program as a user starts it, on the X server run-under-xvfb.sh
# gives it (no window manager), in a clean environment with its own home,
# XDG folders and working folder, against the library found on
# LD_LIBRARY_PATH (the test build with the board named by OPTAVO_SIM_BOARD).
#   program_test.sh CASE path/to/OptavoViewer
# Cases:
#   start-and-quit  the window, its size and colour; SIGINT ends with 0; the
#                   log lines and the settings of a first and a second start
#   second-signal   a second SIGINT during the shut-down ends at once
#   software-scene  with the software scene graph the window takes the
#                   screen's width and its height less 30 px
set -euo pipefail

case_name=$1
program=$2

work=$(mktemp -d)
viewer=
cleanup() {
  [[ -n "$viewer" ]] && kill -KILL "$viewer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime" "$work/cwd"
chmod 700 "$work/runtime"
settings_file="$work/config/Korvalin/OptavoViewer.conf"
log_file="$work/data/Korvalin/OptavoViewer/Log/optavoviewer.log"

fail() {
  echo "FAIL: $*" >&2
  for output in "$work"/out.*; do
    [[ -f "$output" ]] || continue
    echo "--- $output" >&2
    tail -n 40 "$output" >&2
  done
  exit 1
}

# Starts the viewer in the background; extra VAR=value arguments go into its
# environment.
run=0
start_viewer() {
  run=$((run + 1))
  (cd "$work/cwd" && exec env -i PATH="$PATH" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
    LD_LIBRARY_PATH="${LD_LIBRARY_PATH:-}" OPTAVO_SIM_BOARD="${OPTAVO_SIM_BOARD:-}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
    TSAN_OPTIONS="${TSAN_OPTIONS:-}" "$@" "$program") >"$work/out.$run" 2>&1 &
  viewer=$!
}

# Waits (at most 120 s) for the main window to show, and then for it to take
# the size "WIDTH HEIGHT" when one is given (the root window sets its size
# after it shows); prints "x y width height".
main_window() {
  local info="" geometry="" waited=0
  while ((waited++ < 1200)); do
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended before its window showed"
    if info=$(xwininfo -name OptavoViewer 2>/dev/null) && grep -q "Map State: IsViewable" <<<"$info"; then
      geometry=$(awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
                      /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}' <<<"$info")
      if [[ -z "${1:-}" || "${geometry#* * }" == "$1" ]]; then
        echo "$geometry"
        return
      fi
    fi
    sleep 0.1
  done
  [[ -n "$geometry" ]] || fail "no window named OptavoViewer within 120 s"
  fail "window $geometry (x y width height), expected the size $1"
}

# Waits (at most 120 s) for the viewer to end and sets `status` to its exit
# status (128 + the signal's number when a signal ended it).
wait_viewer() {
  local waited=0
  while kill -0 "$viewer" 2>/dev/null; do
    ((waited++ < 1200)) || fail "the viewer did not end within 120 s"
    sleep 0.1
  done
  status=0
  wait "$viewer" || status=$?
  viewer=
}

setting() { sed -n "s/^$1=//p" "$settings_file"; }

case "$case_name" in
  start-and-quit)
    start_viewer
    geometry=$(main_window "1125 720")
    read -r x y _ _ <<<"$geometry"
    # A pixel of the left margin, once the window has been painted.
    pixel=
    for _ in $(seq 100); do
      pixel=$(import -window root -crop "1x1+$((x + 4))+$((y + 200))" txt:- | sed -n 's/.*(\([0-9]*,[0-9]*,[0-9]*\)).*/\1/p' | head -n1)
      [[ "$pixel" == "0,58,102" ]] && break
      sleep 0.2
    done
    [[ "$pixel" == "0,58,102" ]] || fail "left margin pixel ($pixel), expected (0,58,102)"
    kill -INT "$viewer"
    wait_viewer
    [[ "$status" == 0 ]] || fail "exit status $status after SIGINT, expected 0"

    [[ $(grep -c "\] \[info\] \[thread [0-9]*\] System info: " "$log_file") == 1 ]] || fail "System info line not once"
    [[ $(grep -c "\] \[info\] \[thread [0-9]*\] Start OptavoViewer 24.11.1$" "$log_file") == 1 ]] ||
      fail "Start line not once"
    keys=$(grep -o '^[A-Za-z]*=' "$settings_file" | tr -d = | sort | tr '\n' ' ')
    [[ "$keys" == "autoCheckUpdate autoRefresh betaUpdate enableViewer gridTool imageFormat imagePath popUpUpdate preferredFormat videoPath " ]] ||
      fail "keys after the first start: $keys"
    [[ "$(setting imagePath)" == "$work/home/Pictures" ]] || fail "imagePath $(setting imagePath)"
    [[ "$(setting videoPath)" == "$work/home/Videos" ]] || fail "videoPath $(setting videoPath)"
    for pair in gridTool=0 autoRefresh=true autoCheckUpdate=true popUpUpdate=true betaUpdate=false \
      imageFormat=0 enableViewer=4 preferredFormat=0; do
      [[ "$(setting "${pair%%=*}")" == "${pair#*=}" ]] || fail "${pair%%=*} is $(setting "${pair%%=*}")"
    done

    # An emptied folder comes back, a user's beta choice is reset.
    sed -i -e 's/^imagePath=.*/imagePath=/' -e 's/^betaUpdate=.*/betaUpdate=true/' \
      -e 's/^enableViewer=.*/enableViewer=2/' "$settings_file"
    start_viewer
    main_window >/dev/null
    kill -INT "$viewer"
    wait_viewer
    [[ "$status" == 0 ]] || fail "exit status $status after the second start's SIGINT"
    [[ "$(setting imagePath)" == "$work/home/Pictures" ]] || fail "imagePath not restored: $(setting imagePath)"
    [[ "$(setting betaUpdate)" == false ]] || fail "betaUpdate not reset"
    [[ "$(setting enableViewer)" == 2 ]] || fail "enableViewer not kept"
    [[ $(grep -c "Start OptavoViewer 24.11.1$" "$log_file") == 2 ]] || fail "one start line per start"
    ;;

  second-signal)
    # The test watches the process's signal disposition in /proc; under
    # qemu-user that is the emulator's, which catches every signal.
    if [[ -n "${OPTAVO_CROSS_EMULATOR:-}" ]]; then
      echo "SKIP: the signal disposition of an emulated program cannot be observed"
      exit 77
    fi
    start_viewer
    main_window >/dev/null
    kill -INT "$viewer"
    # Once the handler has run, SIGINT is no longer caught (SigCgt bit 2):
    # the shut-down is under way, and the second signal ends it at once.
    for _ in $(seq 10000); do
      caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$viewer/status" 2>/dev/null || echo gone)
      [[ "$caught" == gone ]] && fail "the viewer ended before the second signal"
      (((16#$caught & 2) == 0)) && break
    done
    kill -INT "$viewer" 2>/dev/null || fail "the viewer ended before the second signal"
    wait_viewer
    [[ "$status" == 130 ]] || fail "exit status $status after a second SIGINT, expected 130 (killed by SIGINT)"
    ;;

  software-scene)
    read -r _ _ screen_width screen_height < <(xwininfo -root | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print 0, 0, w, h}')
    start_viewer QMLSCENE_DEVICE=softwarecontext
    main_window "$screen_width $((screen_height - 30))" >/dev/null
    kill -INT "$viewer"
    wait_viewer
    [[ "$status" == 0 ]] || fail "exit status $status after SIGINT"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS $case_name"
