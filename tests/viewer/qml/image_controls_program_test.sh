#!/usr/bin/env bash
# The "Setting" tab's image-control panel in the real viewer against the
# simulated board (a USB camera with a QAMS module), driven with the mouse as
# a user does. The panel is found on screen by its "Default" button: the
# lowest orange button of the settings column; the control-mode radios,
# the sections and their rows lie at fixed distances from it.
#   image_controls_program_test.sh CASE path/to/OptavoViewer
# Cases:
#   isp-slider  a click on the ISP zoom slider's track writes the zoom target
#               the viewer logs into the module's register (the simulator's
#               transcript)
#   mode-reset  switching to ISP control resets the UVC properties, then the
#               ISP controls; switching back resets them the other way round
#   wheel-greyed  without a camera every control is greyed; with the four
#               sections open, ten wheel turns over the greyed "UVC" radio
#               scroll the panel: the "Default" button moves up (seen through
#               the probe plugin)
set -euo pipefail

case_name=$1
program=$2

source "$(dirname "$0")/../program_lib.sh"
source "$(dirname "$0")/../ui_lib.sh"
start_screen_reader
screen_height=$(xwininfo -root | awk '/^ *Height:/ {print $2}')

transcript="$work/transcript"
# The window's corner and the "Default" button's top-left corner, both on
# the screen.
wx=0
wy=0
bx=0
by=0

# Waits (at most 60 s, times wait_factor) for the enabled "Default" button (an orange run 78 px
# wide inside its 1 px border; the lowest such button of the settings
# column) and sets bx, by to its top-left corner.
find_default() {
  local found="" waited=0
  while ((waited++ < 600 * wait_factor)); do
    found=$(on_screen -crop "420x$screen_height+$((wx + 20))+0" '
x0 = int(args[0])
orange = bytes((244, 99, 35))
run = orange * 78
rows = []
for y in range(height):
    line = pixels[3 * y * width:3 * (y + 1) * width]
    at = line.find(run)
    while at != -1:
        # Exactly 78: neither neighbour is orange.
        if at % 3 == 0 and line[at - 3:at] != orange and line[at + len(run):at + len(run) + 3] != orange:
            rows.append((y, x0 + at // 3))
            break
        at = line.find(run, at + 3)
if rows:
    # The lowest button (22 px high, its fill inside a 1 px border): its
    # last row of fill lies 20 px below its top.
    y, x = rows[-1]
    print(x - 1, y - 20)
' $((wx + 20)))
    if [[ -n "$found" ]]; then
      read -r bx by <<<"$found"
      return
    fi
    sleep 0.1
  done
  fail "no enabled Default button in the settings column"
}

# Starts the viewer with a tall window (so the open sections stay in view),
# picks the first camera in the devices dropdown and waits for its stream
# and for the panel.
open_camera() {
  start_viewer OPTAVO_SIM_TRANSCRIPT="$transcript"
  read -r wx wy _ _ < <(main_window)
  resize_main_window 1125 1060
  local tries=0 devices=""
  # The devices dropdown (215 x 28) is the topmost one of the column; its
  # top border is a run of the panel's light colour as wide as it.
  for _ in $(seq $((600 * wait_factor))); do
    devices=$(on_screen -crop "420x$screen_height+$((wx + 20))+0" '
x0 = int(args[0])
light = bytes((182, 204, 217))
run = light * 215
for y in range(height):
    line = pixels[3 * y * width:3 * (y + 1) * width]
    at = line.find(run)
    while at != -1:
        if at % 3 == 0 and line[at - 3:at] != light and line[at + len(run):at + len(run) + 3] != light:
            print(x0 + at // 3, y)
            sys.exit()
        at = line.find(run, at + 3)
' $((wx + 20)))
    [[ -n "$devices" ]] && break
    sleep 0.1
  done
  [[ -n "$devices" ]] || fail "no devices dropdown"
  read -r dx dy <<<"$devices"
  # The list comes with the first poll; until then the dropdown is empty.
  until log_has "Turn on camera" 0; do
    ((tries++ < 20 * wait_factor)) || fail "no camera opened from the devices dropdown"
    pick_at $((dx + 107)) $((dy + 14)) $((dx + 107)) $((dy + 28 + 1 + 14))
    log_has "Turn on camera" 1 || true
  done
  wait_log "Set format: "
  find_default
}

# The control-mode radios, left of "Default": "ISP" ends 41 px before it,
# "UVC" 25 px before "ISP" (each click lands on the radio's text).
click_isp() { click_at $((bx - 50)) $((by + 11)); }
click_uvc() { click_at $((bx - 135)) $((by + 11)); }

# Line numbers in the log of the last lines matching each pattern; fails
# unless both come after line AFTER and the first comes before the second.
in_order() {
  local after=$1 first=$2 second=$3 a b
  a=$(grep -n -- "$first" "$log_file" | tail -n1 | cut -d: -f1)
  b=$(grep -n -- "$second" "$log_file" | tail -n1 | cut -d: -f1)
  [[ -n "$a" && -n "$b" && "$a" -gt "$after" && "$b" -gt "$a" ]] ||
    fail "expected '$first' (line ${a:-none}) then '$second' (line ${b:-none}) after line $after"
}

case "$case_name" in
  isp-slider)
    open_camera
    sleep 1
    before=$(log_lines)
    click_isp
    wait_log "Set ISP control to default" 1 60 "$before"
    sleep 1
    # The ISP sections: four headers 30 px high, 10 px apart, the first
    # 38.5 px below the button's top; "Region of Interest" is the fourth.
    region_top=$((by + 158))
    click_at $((bx - 100)) $((region_top + 15))
    sleep 0.5
    # The section's left border, 3 px below its top edge.
    edge=$(on_screen '
x, y = int(args[0]), int(args[1])
while x > 0 and pixel(x, y) != "182,204,217":
    x -= 1
print(x)
' $((bx - 100)) $((region_top + 3)))
    # "Zoom", the first row: a 265 px slider 68 px into the content, which
    # sits 10 px from the border and 30 px below the top.
    before=$(log_lines)
    click_at $((edge + 10 + 68 + 180)) $((region_top + 30 + 15))
    wait_log "Set ISP zoom to " 1 60 "$before"
    zoom=$(grep -o "Set ISP zoom to [0-9.]*" "$log_file" | tail -n1 | awk '{print $5}')
    quit_viewer
    [[ -s "$transcript" ]] || fail "no transcript"
    # The zoom target register 0x3168 of the module at 0x48 takes the value
    # in 8.8 fixed point.
    word=$("$python" -c 'import sys; print("%04x" % round(float(sys.argv[1]) * 256))' "$zoom")
    [[ "$word" != 0100 ]] || fail "the click left the zoom at 1.0"
    grep -P "^i2c\tusb-bus 0x48 write\t3168$word" "$transcript" >/dev/null ||
      fail "no write of $word (zoom $zoom) to register 0x3168 in the transcript: $(grep -P '\t3168' "$transcript" | tail -n3)"
    ;;

  mode-reset)
    open_camera
    sleep 1
    # Whatever mode the camera came up in, ISP then UVC.
    for round in isp uvc isp; do
      before=$(log_lines)
      if [[ "$round" == isp ]]; then
        click_isp
        last="Set ISP control to default"
        first="Set image adjust to default"
      else
        click_uvc
        last="Set image adjust to default"
        first="Set ISP control to default"
      fi
      wait_log "$last" 1 60 "$before"
      sleep 1
      in_order "$before" "$first" "$last"
    done
    quit_viewer
    ;;

  wheel-greyed)
    start_viewer $(probe_env)
    main_window >/dev/null
    for section in uvcWhiteBalanceSection uvcExposureSection uvcImageAdjustSection uvcRegionSection; do
      line=$(ui_item_in main "$section" expanderHeader)
      [[ -n "$line" ]] || fail "no header of $section"
      click_line "$line"
      sleep 0.3
    done
    # Every section open, the panel is taller than its view.
    read -r _ top0 _ <<<"$(wait_item main defaultButton)"
    radio=$(wait_item main uvcRadio) || fail "no UVC radio"
    read -r rx ry rw rh _ <<<"$radio"
    xdotool mousemove --sync $((rx + rw / 2)) $((ry + rh / 2))
    for _ in $(seq 10); do
      xdotool click 5
    done
    moved() {
      local y
      read -r _ y _ <<<"$(ui_item main defaultButton)"
      ((y < top0 - 20))
    }
    waited=0
    until moved; do
      ((waited++ < 100 * wait_factor)) || fail "ten wheel turns over the greyed UVC radio left the panel where it was" \
        "(Default at y $top0, now $(ui_item main defaultButton | cut -d' ' -f2))"
      sleep 0.1
    done
    quit_viewer
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS $case_name"
