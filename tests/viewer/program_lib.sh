#!/usr/bin/env bash
# Shared steps of the tests that run the viewer program as a user starts it,
# on the X server run-under-xvfb.sh gives it (no window manager), in a clean
# environment with its own home, XDG folders and working folder, against the
# library found on LD_LIBRARY_PATH (the test build with the board named by
# OPTAVO_SIM_BOARD). A test script sets `program` and sources this file:
#   work            the test's folder (home, config, data, cache, cwd)
#   settings_file   the viewer's settings file; log_file its log file
#   start_viewer [VAR=value...]   starts the viewer in the background
#   wait_factor     how many times its native limit a wait allows (more
#                   under emulation)
#   main_window [WIDTH HEIGHT]    waits for the main window (and its size)
#   viewable_window NAME          "x y width height" of a shown window
#   main_window_id                the X id of the main window
#   resize_main_window W H        gives the main window that size
#   wait_viewer     waits for the end; sets `status`
#   start_window_manager          starts openbox on the test's X server
#   top_most ID     true while the window ID is the window manager's
#                   top-most client
#   window_geometry ID            "x y width height" of the window ID
#   screen_size     the screen's "width height"
#   setting KEY     a value of the settings file
#   until_true S CHECK...         retries CHECK until it holds, at most S s
#                   times wait_factor
#   nap S           pauses S seconds between two looks of a poll loop
#   fail TEXT       ends the test with the outputs of the runs
#   python          the system's Python (a version manager's shim costs a
#                   second or more per start)
#   start_screen_reader   starts the helper that reads the X screen
#   screen QUESTION ARGS...   its answer (see qml/screen.py)
#   add_button_drawn X Y  true while an idle tile's add button shows there
#   move_pointer X Y      moves the pointer there and waits until it is
#   click_at X Y          clicks a point of the screen (after the move)
#   board_colours   the colours of the simulated board's cameras
# Extra variables named in OPTAVO_PROGRAM_PASS (space separated) are passed
# from the test's environment into the viewer's.

# The waits allow this many times their native limits: the build sets
# OPTAVO_WAIT_FACTOR where the program runs several times slower than a
# native optimised build (under the sanitizers, under emulation). Under
# emulation (OPTAVO_CROSS_EMULATOR set: an arm64 program under qemu-user) it
# is at least 4.
wait_factor=${OPTAVO_WAIT_FACTOR:-1}
[[ -z "${OPTAVO_CROSS_EMULATOR:-}" ]] || ((wait_factor >= 4)) || wait_factor=4

# The pause between two looks of a poll loop: read's time-out on a pipe of
# the script's own that nothing writes to. A `sleep` there is a fork and an
# exec ten times a second, a good share of a case's CPU beside the viewer's
# on two busy cores; this pause costs no process.
exec {nap_fd}<> <(:)
nap() { read -r -t "$1" -u "$nap_fd" _ || true; }

work=$(mktemp -d)
viewer=
watchdog=
cleanup() {
  [[ -n "$viewer" ]] && kill -KILL "$viewer" 2>/dev/null || true
  if [[ -n "$watchdog" ]]; then
    pkill -P "$watchdog" 2>/dev/null || true
    kill "$watchdog" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime" "$work/cwd"
chmod 700 "$work/runtime"
settings_file="$work/config/Korvalin/OptavoViewer.conf"
python=/usr/bin/python3
[[ -x "$python" ]] || python=python3
screen_in=
screen_out=
log_file="$work/data/Korvalin/OptavoViewer/Log/optavoviewer.log"

# The outputs of every run are printed whole: the cause of a failure is
# often far from the end (a warning at start-up, a thread's error). Then
# the X server's windows with their places and sizes: what the script
# measured is checked against what was there, and whether a window still
# shows tells a close that never came from a shut-down that hangs.
print_outputs() {
  local output
  for output in "$work"/out.*; do
    [[ -f "$output" ]] || continue
    echo "--- $output" >&2
    cat "$output" >&2
  done
  if [[ -n "${DISPLAY:-}" ]]; then
    echo "--- windows" >&2
    timeout 15 xwininfo -root -tree </dev/null >&2 || true
  fi
}
fail() {
  echo "FAIL: $*" >&2
  print_outputs
  exit 1
}

# What a viewer that should have ended is doing, for the outputs: the
# stacks of its threads (when gdb is there) in out.stacks. The outputs
# list the X server's windows after them, while the viewer still runs.
save_stacks() {
  [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null || return 0
  if command -v gdb >/dev/null; then
    timeout 45 gdb -p "$1" -batch -ex "thread apply all bt" >"$work/out.stacks" 2>&1 </dev/null || true
  fi
}

# ctest ends a case that runs out of its time (OPTAVO_TEST_TIMEOUT, set by
# the build) without a word of what it was waiting for. A minute before
# that, this watchdog fails the case itself: the running viewer's stacks
# (save_stacks), the outputs of every run and the windows, then the viewer is
# ended so that the script's own wait returns.
out_of_time() {
  local pid
  pid=$(cat "$work/viewer.pid" 2>/dev/null || true)
  echo "FAIL: the case did not end within $1 s (ctest ends it at $OPTAVO_TEST_TIMEOUT s)" >&2
  save_stacks "$pid"
  print_outputs
  [[ -z "$pid" ]] || kill -KILL "$pid" 2>/dev/null || true
  kill -TERM $$
}
if [[ -n "${OPTAVO_TEST_TIMEOUT:-}" ]] && ((OPTAVO_TEST_TIMEOUT > 120)); then
  trap 'exit 1' TERM
  # The sleep is the deadline itself; it holds none of ctest's pipes, so a
  # case that ends early is not kept waiting for it, and the clean-up's end
  # of it (a signal) ends the watchdog without a report.
  { sleep $((OPTAVO_TEST_TIMEOUT - 60)) </dev/null >/dev/null 2>&1 || exit 0; out_of_time $((OPTAVO_TEST_TIMEOUT - 60)); } &
  watchdog=$!
fi

# The VAR=value words of the variables named in OPTAVO_PROGRAM_PASS.
pass_through() {
  local name
  for name in ${OPTAVO_PROGRAM_PASS:-}; do
    [[ -n "${!name+x}" ]] && printf '%s=%s\n' "$name" "${!name}"
  done
}

# Starts the viewer in the background; extra VAR=value arguments go into its
# environment.
run=0
start_viewer() {
  run=$((run + 1))
  # The viewer gets none of the screen reader's pipes, nor the pauses' one.
  (cd "$work/cwd" && exec {nap_fd}<&- && { [[ -z "$screen_in" ]] || exec {screen_in}>&- {screen_out}<&-; } && exec env -i PATH="$PATH" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
    LD_LIBRARY_PATH="${LD_LIBRARY_PATH:-}" OPTAVO_SIM_BOARD="${OPTAVO_SIM_BOARD:-}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
    TSAN_OPTIONS="${TSAN_OPTIONS:-}" $(pass_through) "$@" "$program") >"$work/out.$run" 2>&1 &
  viewer=$!
  echo "$viewer" >"$work/viewer.pid"
}

# "x y width height" of the viewable window named $1; fails when there is
# none.
viewable_window() {
  local info
  info=$(xwininfo -name "$1" 2>/dev/null) && grep -q "Map State: IsViewable" <<<"$info" || return 1
  awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
       /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}' <<<"$info"
}

# Waits (at most 120 s, times wait_factor) for the main window to show, and
# then for it to take the size "WIDTH HEIGHT" when one is given (the root
# window sets its size after it shows); prints "x y width height".
main_window() {
  local geometry="" waited=0
  while ((waited++ < 1200 * wait_factor)); do
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended before its window showed"
    if geometry=$(viewable_window OptavoViewer); then
      if [[ -z "${1:-}" || "${geometry#* * }" == "$1" ]]; then
        echo "$geometry"
        return
      fi
    fi
    nap 0.1
  done
  [[ -n "$geometry" ]] || fail "no window named OptavoViewer within $((120 * wait_factor)) s"
  fail "window $geometry (x y width height), expected the size $1"
}

# The X id of the main window. A window that goes away while the tree of
# windows is walked (Qt makes and drops helper windows at start-up) fails a
# lookup, and xdotool's search ends its process on that error, so the id
# comes from xwininfo, retried.
main_window_id() {
  local info tries=0
  until info=$(xwininfo -name OptavoViewer 2>/dev/null); do
    ((tries++ < 300 * wait_factor)) || fail "no window named OptavoViewer within $((30 * wait_factor)) s"
    nap 0.1
  done
  awk '/Window id:/ {print $4; exit}' <<<"$info"
}

# Gives the main window the size W x H and waits until it has it.
resize_main_window() {
  xdotool windowsize "$(main_window_id)" "$1" "$2"
  main_window "$1 $2" >/dev/null
}

# Waits (at most 120 s, times wait_factor) for the viewer to end and sets
# `status` to its exit status (128 + the signal's number when a signal ended
# it). A viewer that does not end fails the case with its stacks and
# windows (save_stacks).
wait_viewer() {
  local waited=0
  while kill -0 "$viewer" 2>/dev/null; do
    if ((waited++ >= 1200 * wait_factor)); then
      save_stacks "$viewer"
      fail "the viewer did not end within $((120 * wait_factor)) s"
    fi
    nap 0.1
  done
  status=0
  wait "$viewer" || status=$?
  viewer=
  rm -f "$work/viewer.pid"
}

# A window manager of the test's own on the test's X server; it ends with
# the test.
wm=
start_window_manager() {
  openbox --sm-disable >"$work/out.openbox" 2>&1 &
  wm=$!
  trap 'kill "$wm" 2>/dev/null || true; cleanup' EXIT
  local waited=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    ((waited++ < 300 * wait_factor)) || fail "openbox did not start"
    nap 0.1
  done
}

# Whether the window $1 is the top-most of the window manager's clients
# (its stacking order lists them bottom to top).
top_most() {
  local list
  list=$(xprop -root _NET_CLIENT_LIST_STACKING) || return 1
  list=${list##* }
  [[ $((list)) -eq $(($1)) ]]
}

# "x y width height" of the window $1.
window_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4}
    /Absolute upper-left Y:/ {y=$4} /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}'
}

screen_size() { xwininfo -root | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w, h}'; }

setting() { sed -n "s/^$1=//p" "$settings_file"; }

# Retries "$@" (a check) every 0.1 s for at most $1 s times the wait factor.
until_true() {
  local end=$((SECONDS + $1 * wait_factor))
  shift
  while ((SECONDS < end)); do
    "$@" && return 0
    nap 0.1
  done
  return 1
}

# The colours "r g b" of the simulated board's cameras, one a line, in the
# order of their video nodes (the device list's order).
board_colours() {
  "$python" - "$OPTAVO_SIM_BOARD" <<'EOF'
import json, sys
def walk(node):
    if isinstance(node, dict):
        if "colour" in node:
            print(*node["colour"])
        for value in node.values():
            walk(value)
    elif isinstance(node, list):
        for value in node:
            walk(value)
walk(json.load(open(sys.argv[1])))
EOF
}

# The screen reader: one helper for the whole test answers every look at the
# screen from a fresh capture of the part it needs, so a poll costs
# milliseconds instead of a screenshot tool's and an interpreter's start.
# Started in the test's own shell (a subshell's helper would go with the
# subshell); its pipes are copied to plain descriptors, which every subshell
# keeps (bash closes a coprocess's own in a pipeline's).
screen_reader_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/qml"
start_screen_reader() {
  coproc SCREEN_READER { exec "$python" "$screen_reader_dir/screen.py" serve; }
  exec {screen_in}>&"${SCREEN_READER[1]}" {screen_out}<&"${SCREEN_READER[0]}"
}
# The whole answer is read before any of it is printed: a reader of the
# output that stops early (`| head -n1`) leaves nothing for the next question.
screen() {
  [[ -n "$screen_in" ]] || fail "screen $1: the screen reader was not started"
  local IFS=$'\t' line answer=""
  printf '%s\n' "$*" >&"$screen_in"
  while IFS= read -r line <&"$screen_out"; do
    case "$line" in
      "--end "*)
        printf '%s' "$answer"
        [[ "$line" == "--end 0" ]]
        return
        ;;
    esac
    answer+="$line"$'\n'
  done
  fail "the screen reader ended (question: $*)"
}

# xdotool's --sync waits for the pointer's motion, and a move to where the
# pointer already is makes none (xdotool gives up after about 15 s): such a
# move is skipped. `pointer_at X Y` tells whether the pointer is there.
pointer_at() {
  [[ "$(xdotool getmouselocation --shell)" == "X=$1"$'\n'"Y=$2"$'\n'* ]]
}
move_pointer() {
  pointer_at "$1" "$2" || xdotool mousemove --sync "$1" "$2"
}
# The pointer's move and the click reach the program in this order (one
# xdotool run does both); what a click causes is waited for by the caller.
click_at() {
  if pointer_at "$1" "$2"; then
    xdotool click 1
  else
    xdotool mousemove --sync "$1" "$2" click 1
  fi
}

# True while the add button of an idle tile in preview mode is drawn with its
# middle at X Y: its 70 x 70 px ring and cross in light blue (#B6CCD9), or
# white under the pointer. A tile shows the button only once the device list
# has come, which takes long on a loaded machine; a click before that opens
# nothing, so the scripts wait for the button before they click it.
add_button_drawn() {
  local normal hover
  normal=$(screen count 182 204 217 40 $(($1 - 35)) $(($2 - 35)) 70 70) || return 1
  hover=$(screen count 255 255 255 40 $(($1 - 35)) $(($2 - 35)) 70 70) || return 1
  ((normal + hover > 200))
}
