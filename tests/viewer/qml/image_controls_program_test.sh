#!/usr/bin/env bash
# The "Setting" tab's image-control panel in the real viewer against the
# simulated board (a USB camera with a QAMS module), driven with the mouse as
# a user does; the panel's controls are found through the probe plugin.
#   image_controls_program_test.sh CASE path/to/OptavoViewer
# Cases:
#   isp-slider  a click on the ISP zoom slider's track writes the zoom target
#               the viewer logs into the module's register (the simulator's
#               transcript)
#   mode-reset  switching to ISP control resets the UVC properties, then the
#               ISP controls; switching back resets them the other way round
#   wheel-greyed  without a camera every control is greyed; with the four
#               sections open, ten wheel turns over the greyed "UVC" radio
#               scroll the panel: the "Default" button moves up
set -euo pipefail

case_name=$1
program=$2

source "$(dirname "$0")/../program_lib.sh"
source "$(dirname "$0")/../ui_lib.sh"
start_screen_reader
read -r _ screen_height < <(screen_size)

transcript="$work/transcript"

# Starts the viewer with a tall window (so the open sections stay in view),
# picks the first camera in the devices dropdown and waits for its stream,
# for the panel and for the camera's ISP to be known.
open_camera() {
  start_viewer $(probe_env) OPTAVO_SIM_TRANSCRIPT="$transcript"
  local wx tries=0 devices=""
  read -r wx _ _ _ < <(main_window)
  resize_main_window 1125 1060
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
    nap 0.1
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
  # The panel takes clicks once the camera streams ("Default" is enabled);
  # the "ISP" radio once the camera has reported its ISP.
  wait_item main defaultButton enabled >/dev/null ||
    fail "the Default button is not shown, enabled and settled: $(ui_item main defaultButton); main $(window_places main)"
  wait_state isOptavoCam true
  wait_state controlISP true
}

# Whether the log has a line matching PATTERN after line AFTER.
logged_after() { tail -n +$(($1 + 1)) "$log_file" | grep -q -- "$2"; }

# Clicks the control-mode radio NAME ("uvcRadio", "ispRadio") and waits for
# the reset it causes: the log's line LAST after line AFTER.
click_mode() { click_until main "$1" "" "" logged_after "$2" "$3"; }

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
    before=$(log_lines)
    click_mode ispRadio "$before" "Set ISP control to default"
    # "Region of Interest" opens on a click on its header and shows "Zoom",
    # its first row: a slider whose track a click 180 px in sets.
    click_until main ispRegionSection "" 15 shown main ispZoom
    row=$(wait_item main ispZoom) || fail "no ISP zoom row"
    slider=$(ui_item_in main ispZoom slider)
    read -r row_x _ <<<"$row"
    read -r slider_x _ <<<"$slider"
    before=$(log_lines)
    click_until main ispZoom $((slider_x - row_x + 180)) 15 logged_after "$before" "Set ISP zoom to "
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
    # Whatever mode the camera came up in, ISP then UVC.
    for round in isp uvc isp; do
      before=$(log_lines)
      if [[ "$round" == isp ]]; then
        last="Set ISP control to default"
        first="Set image adjust to default"
      else
        last="Set image adjust to default"
        first="Set ISP control to default"
      fi
      click_mode "${round}Radio" "$before" "$last"
      in_order "$before" "$first" "$last"
    done
    quit_viewer
    ;;

  wheel-greyed)
    start_viewer $(probe_env)
    main_window >/dev/null
    # The sections open from the lowest up: a section that opens moves the
    # headers below it, none above, so each header is clicked where it
    # stands (and all four stand in the window while closed). A click is
    # made again when its section did not open (a click the starting
    # program lost).
    section_open() {
      local height
      read -r _ _ _ height _ <<<"$(ui_item main "$1")"
      ((${height:-0} > 30))
    }
    for section in uvcRegionSection uvcImageAdjustSection uvcExposureSection uvcWhiteBalanceSection; do
      click_until main "$section" "" 15 section_open "$section"
    done
    # Every section open, the panel is taller than its view.
    read -r _ top0 _ <<<"$(wait_item main defaultButton)"
    radio=$(wait_item main uvcRadio) || fail "no UVC radio"
    read -r rx ry rw rh _ <<<"$radio"
    move_pointer $((rx + rw / 2)) $((ry + rh / 2))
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
      nap 0.1
    done
    quit_viewer
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS $case_name"
