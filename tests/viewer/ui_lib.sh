#!/usr/bin/env bash
# Steps of the program tests that look at the viewer's user interface and act
# on it as a user does, through the mouse and keys of the X server. Sourced
# after program_lib.sh.
#
# The probe plugin (qml/probe/UiProbe.cpp), loaded into the program by
# start_viewer $(probe_env) with QT_PLUGIN_PATH passed on, writes the
# windows and named items it shows to the file `probe`:
#   ui_item WINDOW NAME          "x y width height visible enabled | text" of
#                                the item (WINDOW "*": any window)
#   ui_item_in WINDOW PARENT NAME   the first item NAME listed after the
#                                item PARENT (its own children come first)
#   ui_state NAME                a plain property of the main window
#   ui_text_item WINDOW TEXT     the first visible item showing TEXT
#   shown WINDOW NAME            true while the item is visible
#   window_shown WINDOW          true while the window is visible
#   wait_item WINDOW NAME [enabled] [SECONDS]
#                                waits until the item is visible (and
#                                enabled) and settled where the X server
#                                has its window; prints its line
#   wait_hidden, wait_state, wait_text   wait for what they name
#   next_write                   waits for the probe's next write
#   click_line LINE [DX DY]      clicks an item line's middle (or DX DY in it)
#   click WINDOW NAME            clicks the item once it is shown and enabled
#   click_until WINDOW NAME DX DY CHECK...
#                                clicks the item (its middle for empty DX or
#                                DY) and waits for the command CHECK to hold;
#                                clicks again only when it did not come
# Without the probe, on the screen:
#   pick_at X Y RX RY [W]        clicks a drop-down at X Y, and the row at
#                                RX RY once its list is drawn (W: the
#                                drop-down's width plus 2)
#   window_named NAME            waits for a viewable window; prints
#                                "x y width height"
#   window_gone NAME             waits until no such window is viewable
#   wait_log PATTERN [COUNT] [SECONDS] [AFTER]
#                                waits for COUNT lines of the viewer's log
#                                after line AFTER that match PATTERN
#   log_lines                    the number of lines of the viewer's log
#   log_has PATTERN SECONDS      true once a line of the log matches PATTERN,
#                                false when none did within SECONDS
#   on_screen [-crop WxH+X+Y] SNIPPET ARGS...
#                                runs a Python snippet on the screen (or the
#                                part of it) in the screen reader (which the
#                                script starts): it finds `args`,
#                                `pixels` (RGB bytes), `width`, `height` and
#                                `pixel(x, y)` (an "r,g,b" text) defined
#   quit_viewer                  ends the viewer as a user's interrupt does;
#                                it must end with 0
# Every limit in seconds is a native one: the waits allow wait_factor times
# as long (program_lib.sh).

probe="$work/ui.txt"
probe_env() { echo QT_QPA_GENERIC_PLUGINS=optavouiprobe OPTAVO_UI_PROBE_FILE="$probe"; }

# --- The user interface as the probe sees it

ui_item() {
  local window=$1 name=$2
  awk -v w="$window" -v n="$name" '$1 == "item" && (w == "*" || $2 == w) && $3 == n {
    sub(/^[^|]*\| /, ""); print; exit }' "$probe" 2>/dev/null || true
}
ui_item_in() {
  awk -v w="$1" -v p="$2" -v n="$3" '$1 == "item" && $2 == w && $3 == p { seen = 1; next }
    seen && $1 == "item" && $2 == w && $3 == n { sub(/^[^|]*\| /, ""); print; exit }' "$probe" 2>/dev/null || true
}
ui_state() {
  awk -v n="$1" '$1 == "state" && $2 == n { sub(/^[^|]*\| ?/, ""); print; exit }' "$probe" 2>/dev/null || true
}
ui_text_item() {
  local window=$1 text=$2
  awk -v w="$window" -v t="$text" '$1 == "item" && $2 == w {
    line = $0; sub(/^[^|]*\| /, "", line); split(line, parts, " \\| ")
    if (parts[2] == t && split(parts[1], f, " ") && f[5] == 1) { print line; exit } }' "$probe" 2>/dev/null || true
}
shown() {
  local visible
  read -r _ _ _ _ visible _ <<<"$(ui_item "$1" "$2")"
  [[ "${visible:-0}" == 1 ]]
}
window_shown() {
  awk -v w="$1" '$1 == "window" && $2 == w { sub(/^[^|]*\| /, ""); split($0, f, " "); found = f[5] == 1 }
    END { exit found ? 0 : 1 }' "$probe" 2>/dev/null
}

# The item's line once it is visible (and enabled with "enabled") and
# settled: the X server has its window where the program placed it (no move
# or resize on its way, by the program or by a window manager) and the item
# and its window are in the same place in two writes of the probe. A click
# made then lands on the item, not where it was before its window moved.
wait_item() {
  local window=$1 name=$2 want=${3:-shown} seconds=${4:-30} waited=0 found written frame line
  local wx wy ww wh id visible enabled place last="" last_written=""
  while ((waited++ < seconds * 10 * wait_factor)); do
    found=$(probe_item_and_window "$window" "$name")
    IFS=$'\t' read -r written frame line <<<"${found:-0}"
    read -r _ _ _ _ visible enabled _ <<<"${line:-0 0 0 0 0 0}"
    if [[ "$visible" == 1 && ("$want" != enabled || "$enabled" == 1) ]]; then
      read -r wx wy ww wh _ id <<<"$frame"
      place="${line%%|*}| $wx $wy $ww $wh"
      if [[ -n "$id" && "$id" != 0 && "$(window_geometry "$id" 2>/dev/null)" == "$wx $wy $ww $wh" ]]; then
        if [[ "$place" == "$last" && "$written" != "$last_written" ]]; then
          echo "$line"
          return
        fi
        [[ "$place" == "$last" ]] || { last=$place; last_written=$written; }
      else
        last=""
      fi
    else
      last=""
    fi
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended while waiting for $name"
    nap 0.1
  done
  return 1
}
# From one write of the probe: "WRITTEN<tab>FRAME<tab>LINE", the count of
# writes, the item's window's "x y width height visible id" and the item's
# line (ui_item); nothing while there is no such item.
probe_item_and_window() {
  awk -v w="$1" -v n="$2" '$1 == "written" { written = $2 }
    $1 == "window" { frame = $0; sub(/^[^|]*\| /, "", frame) }
    $1 == "item" && (w == "*" || $2 == w) && $3 == n {
      sub(/^[^|]*\| /, ""); print written "\t" frame "\t" $0; exit }' "$probe" 2>/dev/null || true
}
# Waits for the probe's next write: what is read after it is the program's
# state at least one of its looks later (a busy program writes seldom, so a
# wait of fixed length may see the same write twice).
next_write() {
  local written
  written=$(awk '$1 == "written" { print $2; exit }' "$probe" 2>/dev/null)
  while [[ "$(awk '$1 == "written" { print $2; exit }' "$probe" 2>/dev/null)" == "$written" ]]; do
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended while waiting for the probe's next write"
    nap 0.05
  done
}
# Where the X server has the window of the probe's WINDOW and where the
# program placed it, for a failure's message.
window_places() {
  local frame id
  frame=$(awk -v w="$1" '$1 == "window" && $2 == w { sub(/^[^|]*\| /, ""); print; exit }' "$probe" 2>/dev/null)
  read -r _ _ _ _ _ id <<<"$frame"
  # (xwininfo asks for a click on a window when given the id 0)
  local server=none
  [[ -z "$id" || "$id" == 0 ]] || server=$(window_geometry "$id" 2>/dev/null)
  echo "program: ${frame:-none} (x y width height visible id); X server: $server"
}
# Waits (at most 30 s, times wait_factor) until the item is hidden.
wait_hidden() {
  local waited=0 visible
  while ((waited++ < 300 * wait_factor)); do
    read -r _ _ _ _ visible _ <<<"$(ui_item "$1" "$2")"
    [[ "$visible" == 0 ]] && return
    nap 0.1
  done
  fail "$2 of $1 still shown"
}
wait_state() {
  local name=$1 value=$2 seconds=${3:-30} waited=0
  while ((waited++ < seconds * 10 * wait_factor)); do
    [[ "$(ui_state "$name")" == "$value" ]] && return
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended while waiting for $name = $value"
    nap 0.1
  done
  fail "$name is $(ui_state "$name"), expected $value; main window: $(grep '^state' "$probe" | tr '\n' ';')"
}
wait_text() {
  local window=$1 name=$2 text=$3 seconds=${4:-30} waited=0
  while ((waited++ < seconds * 10 * wait_factor)); do
    [[ "$(ui_item "$window" "$name" | sed 's/^[^|]*| //')" == "$text" ]] && return
    nap 0.1
  done
  fail "$name of $window shows '$(ui_item "$window" "$name" | sed 's/^[^|]*| //')', expected '$text'"
}

click_line() {
  local line=$1 dx=${2:-} dy=${3:-} x y width height
  read -r x y width height _ <<<"$line"
  click_at $((x + ${dx:-width / 2})) $((y + ${dy:-height / 2}))
}
click() {
  local line
  line=$(wait_item "$1" "$2" enabled) ||
    fail "$2 of $1 not shown, enabled and settled: '$(ui_item "$1" "$2")'; $1 $(window_places "$1");" \
      "windows: $(grep '^window' "$probe" | tr '\n' ';')"
  click_line "$line" "${3:-}" "${4:-}"
}
# A click that comes before a busy machine's viewer takes input is lost:
# the click is made again (at most three times) when CHECK has not held
# within 15 s (times wait_factor) of it.
click_until() {
  local window=$1 name=$2 dx=$3 dy=$4 tries=0 waited
  shift 4
  while ((tries++ < 3)); do
    click "$window" "$name" "$dx" "$dy"
    for ((waited = 0; waited < 150 * wait_factor; waited++)); do
      "$@" && return
      nap 0.1
    done
  done
  fail "$name of $window clicked three times, and still not: $*; item: $(ui_item "$window" "$name");" \
    "$window $(window_places "$window")"
}

# --- The screen without the probe

# Clicks a drop-down at X Y and then its list's row at RX RY, once the list
# is drawn there: the strip W px wide (default 81) and 9 px high around RX RY
# has changed (the screen reader must run). A row other than the current one
# is drawn in the colour of the panel under it, so one pixel of it may not
# change; its text and the list's frame at the strip's ends (W the
# drop-down's width plus 2) do. A busy program may lose the first click:
# after 100 looks at the strip (10 s or more, times wait_factor) without a
# list the row is clicked all the same, and the caller, which checks what
# the pick caused, picks again.
pick_at() {
  local width=${5:-81} strip before waited=0
  strip=("$(($3 - width / 2))" "$(($4 - 4))" "$width" 9)
  before=$(screen digest "${strip[@]}")
  click_at "$1" "$2"
  while [[ "$(screen digest "${strip[@]}")" == "$before" ]] && ((waited++ < 100 * wait_factor)); do
    nap 0.1
  done
  click_at "$3" "$4"
}

window_named() {
  local waited=0
  while ((waited++ < 300 * wait_factor)); do
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended while waiting for the window $1"
    viewable_window "$1" && return
    nap 0.1
  done
  fail "no window named $1 within $((30 * wait_factor)) s"
}

window_gone() {
  local waited=0
  while ((waited++ < 300 * wait_factor)); do
    viewable_window "$1" >/dev/null || return 0
    nap 0.1
  done
  fail "the window $1 is still open after $((30 * wait_factor)) s"
}

on_screen() {
  local crop=-
  if [[ "$1" == -crop ]]; then
    crop=$2
    shift 2
  fi
  local snippet=$1
  shift
  screen snippet "$(printf '%s' "$snippet" | base64 -w0)" "$crop" "$@"
}

log_lines() { if [[ -f "$log_file" ]]; then wc -l <"$log_file"; else echo 0; fi; }

log_has() {
  local waited=0
  until grep -q -- "$1" "$log_file" 2>/dev/null; do
    ((waited++ < $2 * 10 * wait_factor)) || return 1
    nap 0.1
  done
}

wait_log() {
  local pattern=$1 count=${2:-1} seconds=${3:-60} after=${4:-0} waited=0
  while ((waited++ < seconds * 10 * wait_factor)); do
    if [[ -f "$log_file" ]] && (($(tail -n +$((after + 1)) "$log_file" | grep -c -- "$pattern" || true) >= count)); then
      return
    fi
    nap 0.1
  done
  fail "the log has not $count line(s) matching '$pattern' after line $after within $((seconds * wait_factor)) s"
}

quit_viewer() {
  kill -INT "$viewer"
  wait_viewer
  [[ "$status" == 0 ]] || fail "exit status $status after SIGINT"
}
