#!/usr/bin/env bash
# The "Setting" tab's camera, profile and format sections in the real viewer
# against the simulated board (a USB camera with a QAMS module), driven with
# the mouse as a user does. The panel's controls are found on screen: the
# sections' places are fixed, and a dropdown is the 1 px line of the panel's
# light colour, as long as the dropdown is wide, that tops it (grey while it
# is disabled).
#   settings_program_test.sh CASE path/to/OptavoViewer
# Cases:
#   format   picking a colour space, a resolution and a frame rate restarts
#            the stream in each chosen mode (the viewer's "Set format" lines,
#            the tile's format text and the library's capture lines)
#   profile  a stored profile saved in the ISP control mode, the format and
#            the ISP zoom changed, the profile activated: the saved format
#            and zoom come back from profiles.json (the stream's format, the
#            module's zoom register in the simulator's transcript, the
#            panel's zoom field), also in a new run that picks it
# The image-control panel and the profile buttons are found through the
# probe plugin (probe/UiProbe.cpp, on QT_PLUGIN_PATH passed on through
# OPTAVO_PROGRAM_PASS).
set -euo pipefail

case_name=$1
program=$2

source "$(dirname "$0")/../program_lib.sh"
source "$(dirname "$0")/../ui_lib.sh"
start_screen_reader

# The simulator's transcript of the run (written when the viewer ends).
transcript=

# The window's corner, set by open_camera.
wx=0
wy=0

# Prints the x of the first run of exactly LENGTH pixels of the colour
# R,G,B on the screen's row Y between X0 and X1, or nothing.
find_line() {
  local y=$1 x0=$2 x1=$3 length=$4 colour=$5
  on_screen -crop "$((x1 - x0))x1+${x0}+${y}" '
want = tuple(int(v) for v in args[0].split(","))
length, x0 = int(args[1]), int(args[2])
run = 0
for x in range(width + 1):
    same = x < width and tuple(pixels[3 * x:3 * x + 3]) == want
    if same:
        run += 1
        continue
    if run == length:
        print(x0 + x - run)
        break
    run = 0
' "$colour" "$length" "$x0"
}

# Top-left corner of section N (0 camera, 1 on-sensor profile, 2 profiles,
# 3 streaming format) of the settings panel, relative to the window.
section_x=20
section_top=(60 145 257 372)

# Waits (at most 60 s) for the enabled dropdown WIDTH wide whose top line is
# at Y (relative to the window) in the streaming-format section; prints its
# x relative to the window.
enabled_dropdown() {
  local y=$1 width=$2 x="" waited=0
  while ((waited++ < 600 * wait_factor)); do
    x=$(find_line $((wy + y)) $((wx + section_x)) $((wx + section_x + 415)) "$width" 182,204,217)
    if [[ -n "$x" ]]; then
      echo $((x - wx))
      return
    fi
    nap 0.1
  done
  fail "no enabled dropdown $width px wide at y $y"
}

# Picks row ROW of the dropdown whose top-left corner is X, Y and whose rows
# are HEIGHT high (relative to the window).
pick() {
  local x=$1 y=$2 width=$3 height=$4 row=$5
  pick_at $((wx + x + width / 2)) $((wy + y + height / 2)) \
    $((wx + x + width / 2)) $((wy + y + height + 1 + height * row + height / 2)) $((width + 2))
}

set_format_lines() { grep -o "Set format: .*" "$log_file" || true; }

# Starts the viewer, picks the first camera in the "Camera Information"
# dropdown and waits for its stream and for the format dropdowns. With
# "tall" the window is made tall enough for the open image-control sections.
open_camera() {
  transcript="$work/transcript.$((run + 1))"
  start_viewer $(probe_env) OPTAVO_SIM_TRANSCRIPT="$transcript"
  read -r wx wy _ _ < <(main_window)
  if [[ "${1:-}" == tall ]]; then
    resize_main_window 1125 1060
  fi
  local top=${section_top[0]} tries=0
  # The list comes with the first poll; until then the dropdown is empty.
  until log_has "Turn on camera" 0; do
    ((tries++ < 20 * wait_factor)) || fail "no camera opened from the devices dropdown"
    pick $((section_x + 15)) $((top + 35)) 215 28 0
    log_has "Turn on camera" 1 || true
  done
  wait_log "Set format: "
  colour_x=$(enabled_dropdown $((section_top[3] + 35)) 100)
  resolution_x=$(enabled_dropdown $((section_top[3] + 67)) 120)
  rate_x=$(enabled_dropdown $((section_top[3] + 67)) 90)
}

# Chooses colour space row C, then resolution row R when given, then frame
# rate row F when given, each waiting for the stream to restart; checks the
# last "Set format" line against EXPECTED.
choose() {
  local expected=$1 colour=$2 resolution=${3:-} rate=${4:-} before
  before=$(set_format_lines | wc -l)
  if [[ "$colour" != - ]]; then
    pick "$colour_x" $((section_top[3] + 35)) 100 22 "$colour"
    before=$((before + 1))
    wait_log "Set format: " "$before"
    enabled_dropdown $((section_top[3] + 35)) 100 >/dev/null
  fi
  if [[ -n "$resolution" && "$resolution" != - ]]; then
    pick "$resolution_x" $((section_top[3] + 67)) 120 22 "$resolution"
    before=$((before + 1))
    wait_log "Set format: " "$before"
    enabled_dropdown $((section_top[3] + 67)) 120 >/dev/null
  fi
  if [[ -n "$rate" ]]; then
    pick "$rate_x" $((section_top[3] + 67)) 90 22 "$rate"
    before=$((before + 1))
    wait_log "Set format: " "$before"
    enabled_dropdown $((section_top[3] + 67)) 90 >/dev/null
  fi
  local last
  last=$(set_format_lines | tail -n1)
  [[ "$last" == "Set format: $expected" ]] || fail "last format line '$last', expected 'Set format: $expected'"
  wait_tile_format "$expected"
}

# Waits (at most 30 s) for the focused tile's format text (its information
# panel's first line, read through the probe: the panel shows only in the
# preview mode) to name the format EXPECTED, given as the viewer logs it
# ("width:1280, height:720, framerate:60, format:UYVY").
wait_tile_format() {
  local width height rate format want text=""
  read -r width height rate format < <(sed -E 's/width:([0-9]+), height:([0-9]+), framerate:([0-9]+), format:(.*)/\1 \2 \3 \4/' <<<"$1")
  want="Format: $format / ${width}x$height / ${rate}fps"
  for _ in $(seq $((300 * wait_factor))); do
    text=$(ui_item main formatInfo | sed 's/^[^|]*| //')
    [[ "$text" == "$want" ]] && return
    nap 0.1
  done
  fail "the tile's format text is '$text', expected '$want'"
}

# The ISP control mode: its radio is clicked unless its sections show.
isp_mode() {
  shown main ispSections && return
  local after
  after=$(log_lines)
  click_until main ispRadio "" "" shown main ispSections
  wait_log "Set ISP control to default" 1 60 "$after"
}

# Types VALUE into the ISP zoom field and ends the edit; the write is
# awaited in the log (the typing is made again when it did not come).
set_isp_zoom() {
  local value=$1 line after tries=0
  until ((tries++ == 3)); do
    line=$(wait_item main ispZoom enabled) || fail "no enabled ISP zoom row"
    line=$(ui_item_in main ispZoom field)
    after=$(log_lines)
    click_line "$line"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 "$value"
    xdotool key Return
    for _ in $(seq $((150 * wait_factor))); do
      tail -n +$((after + 1)) "$log_file" | grep -q "Set ISP zoom to $value\$" && return
      nap 0.1
    done
  done
  fail "typing $value into the zoom field wrote no zoom"
}

# Waits (at most 30 s) for the ISP zoom field to show VALUE.
wait_zoom_field() {
  local shown_text
  for _ in $(seq $((300 * wait_factor))); do
    shown_text=$(ui_item_in main ispZoom field | sed 's/^[^|]*| //')
    [[ "$shown_text" == "$1" ]] && return
    nap 0.1
  done
  fail "the zoom field shows '$shown_text', expected $1"
}

# The writes of the run's transcript to the module's zoom target register
# 0x3168 (8.8 fixed point), oldest first: "0380 0680 ...".
zoom_writes() {
  grep -oP "^i2c\tusb-bus 0x48 write\t3168\K[0-9a-f]{4}" "$transcript" | tr '\n' ' ' || true
}

case "$case_name" in
  format)
    open_camera
    # The camera starts in MJPG 1920 x 1200 at 60. The colour spaces come
    # in the map's order: MJPG (one size, at 60 and 30), UYVY (1920 x 1200
    # at 30; 1280 x 720 at 60 and 30).
    choose "width:1920, height:1200, framerate:30, format:MJPG" - - 1
    # The rate already shown applies the format again.
    choose "width:1920, height:1200, framerate:30, format:MJPG" - - 1
    choose "width:1920, height:1200, framerate:30, format:UYVY" 1
    choose "width:1280, height:720, framerate:60, format:UYVY" - 1
    choose "width:1280, height:720, framerate:30, format:UYVY" - - 1
    choose "width:1920, height:1200, framerate:60, format:MJPG" 0
    # Each restart set the library's capture pipeline up again, and none
    # failed.
    formats=$(grep -c "Set format: " "$log_file")
    pipelines=$(grep -c "\[SetCaptureFormat\].*Using source name" "$work/out.$run" || true)
    ((pipelines == formats)) || fail "$pipelines capture set-ups in the library's log for $formats formats"
    if grep -E "Failed to start the pipeline|Element link failed|Can't set camera capture format" "$work/out.$run"; then
      fail "a format did not start"
    fi
    quit_viewer
    ;;

  profile)
    open_camera tall
    choose "width:1920, height:1200, framerate:30, format:UYVY" 1
    choose "width:1280, height:720, framerate:60, format:UYVY" - 1
    # The ISP control mode, the "Region of Interest" section open, and the
    # zoom typed into its field.
    isp_mode
    click_until main ispRegionSection "" 15 shown main ispZoom
    set_isp_zoom 3.5
    # "Add" makes and selects Profile_1; "Save" stores the running format
    # and controls.
    click main profileAddButton
    wait_log "Add profile successful"
    click main profileSaveButton
    store=$(find "$work/data" -name profiles.json | head -n1)
    for _ in $(seq $((100 * wait_factor))); do
      [[ -n "$store" ]] && grep -q '"CameraProfile"' "$store" && break
      nap 0.2
      store=$(find "$work/data" -name profiles.json | head -n1)
    done
    [[ -n "$store" ]] || fail "no profiles.json under the data folder"
    "$python" - "$store" <<'PY' || fail "profiles.json does not hold the saved format and zoom: $(cat "$store")"
import json, sys
store = json.load(open(sys.argv[1]))
profiles = [p for entry in store.values() if isinstance(entry, dict) for p in entry.get("profiles", [])]
saved = [p for p in profiles if p.get("ProfileName") == "Profile_1"]
assert saved, "no Profile_1"
camera = saved[0]["CameraProfile"]
assert (camera["Width"], camera["Height"], camera["Framerate"], camera["PixelFormat"]) == (1280, 720, 60, "UYVY"), camera
assert saved[0]["ControlMode"] == "ISP", saved[0]["ControlMode"]
assert saved[0]["ISPProfiles"]["ZoomTarget"] == 3.5, saved[0]["ISPProfiles"]
PY
    # Another format and zoom, then "Activate": the saved ones come back.
    choose "width:1920, height:1200, framerate:60, format:MJPG" 0
    set_isp_zoom 6.5
    before=$(set_format_lines | wc -l)
    after=$(log_lines)
    click main profileActivateButton
    wait_log "Set format: " $((before + 1))
    wait_log "Activate Profile_1 profile"
    wait_log "Activate profile control settings successful" 1 60 "$after"
    last=$(set_format_lines | tail -n1)
    [[ "$last" == "Set format: width:1280, height:720, framerate:60, format:UYVY" ]] ||
      fail "after the activation: '$last'"
    wait_tile_format "width:1280, height:720, framerate:60, format:UYVY"
    # The panel reads the camera's zoom again.
    wait_zoom_field 3.5
    quit_viewer
    # The module's zoom target register: 3.5, then 6.5, and 3.5 again last.
    [[ "$(zoom_writes)" =~ 0380\ .*0680\ .*0380\ $ ]] || fail "zoom target writes: $(zoom_writes)"

    # The next run has only profiles.json: the camera opens with its own
    # format and zoom, and picking Profile_1 in the list activates it. The
    # first run's log is put aside.
    mv "$log_file" "$work/first-run.log"
    open_camera tall
    after=$(log_lines)
    click_until main profileDropdown 60 "" eval '[[ -n "$(ui_text_item main Profile_1)" ]]'
    click_line "$(ui_text_item main Profile_1)"
    wait_log "Activate Profile_1 profile" 1 60 "$after"
    wait_log "Activate profile control settings successful" 1 60 "$after"
    last=$(set_format_lines | tail -n1)
    [[ "$last" == "Set format: width:1280, height:720, framerate:60, format:UYVY" ]] ||
      fail "after the activation in a new run: '$last'"
    wait_tile_format "width:1280, height:720, framerate:60, format:UYVY"
    wait_item main ispSections >/dev/null || fail "the profile's ISP control mode is not shown"
    click_until main ispRegionSection "" 15 shown main ispZoom
    wait_zoom_field 3.5
    quit_viewer
    [[ "$(zoom_writes)" =~ ^(0100\ )*0380\ $ ]] || fail "zoom target writes in the new run: $(zoom_writes)"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS $case_name"
