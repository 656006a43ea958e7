#!/usr/bin/env bash
# The service window in the viewer program, as a user reaches it: on the X
# server run-under-xvfb.sh gives it (no window manager), against the test
# build of the library and the board of usb-update.json (a USB camera with
# the USB controller inside it).
#   service_program_test.sh CASE path/to/OptavoViewer
# Cases:
#   rescue  Ctrl+D, Ctrl+E, Ctrl+V open "RescueTool" (410 x 240); the camera
#           is picked in the window; a rescue flash of a local image runs to
#           success, the controller's flash holds the image, the camera
#           comes back with its version and is opened again
#   script  a register script of GW and GR lines reaches the camera's
#           registers; a read with data length 3 stops the run
# Needs OPTAVO_SIM_FX3_IMAGE (the simulator's image writer) and CYUSB_ROOT
# (the folder with the controller's flash programmer).
set -euo pipefail

case_name=$1
program=$2

source "$(dirname "$0")/../program_lib.sh"
source "$(dirname "$0")/../ui_lib.sh"
start_screen_reader

export OPTAVO_SIM_TRANSCRIPT="$work/transcript.tsv"
export OPTAVO_PROGRAM_PASS="OPTAVO_SIM_TRANSCRIPT CYUSB_ROOT QT_PLUGIN_PATH"

# Opens the service window with its key sequence and picks the board's
# camera in it; sets sx and sy to the window's corner.
open_service() {
  start_viewer $(probe_env)
  main_window >/dev/null
  local main tries=0 waited
  main=$(main_window_id)
  # Keys that come before a busy program's window takes them are lost: the
  # sequence is typed again (at most three times) when no window came within
  # 15 s (times wait_factor) of it.
  until viewable_window RescueTool >/dev/null; do
    ((tries++ < 3)) || fail "Ctrl+D, Ctrl+E, Ctrl+V typed three times, and no RescueTool"
    xdotool windowfocus --sync "$main" 2>/dev/null || true
    xdotool key --delay 100 ctrl+d ctrl+e ctrl+v
    for ((waited = 0; waited < 150 * wait_factor; waited++)); do
      viewable_window RescueTool >/dev/null && break
      nap 0.1
    done
  done
  local geometry
  geometry=$(window_named RescueTool)
  read -r sx sy sw sh <<<"$geometry"
  [[ "$sw $sh" == "410 240" ]] || fail "RescueTool is $sw x $sh, expected 410 x 240"
  # The camera list comes with the first refresh of the device list, which
  # a loaded machine delays, and a slow program may lose a click: the
  # pop-up's first row is picked until the camera is turned on, each pick
  # given two seconds (times wait_factor) to show in the log.
  local tries=0
  until grep -q "Turn on camera" "$log_file" 2>/dev/null; do
    ((tries++ < 20 * wait_factor)) || fail "picking the camera in RescueTool did not turn it on"
    xdotool key Escape
    pick_at $((sx + 205)) $((sy + 79)) $((sx + 205)) $((sy + 101))
    log_has "Turn on camera" 2 || true
  done
}

# Types PATH into the open file dialog's path field (Ctrl+L) once the
# dialog shows, and waits until the field shows it; keys a busy program
# lost are typed again (at most three times).
type_path() {
  local tries=0 waited
  wait_item main fileDialogListView >/dev/null || fail "no file dialog in the main window"
  while ((tries++ < 3)); do
    xdotool key ctrl+l
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    for ((waited = 0; waited < 150 * wait_factor; waited++)); do
      [[ -n "$(ui_text_item main "$1")" ]] && return
      nap 0.1
    done
  done
  fail "the file dialog's path field does not show $1 after typing it three times"
}

case "$case_name" in
  rescue | quit-during-rescue)
    if [[ "$case_name" == quit-during-rescue ]]; then
      # The controller's transfers wait while the hold file is there, so
      # that the flash is being written when the quit comes, however slow
      # the machine.
      hold="$work/usb-hold"
      "$python" - "$OPTAVO_SIM_BOARD" "$work/held-board.json" "$hold" <<'PY'
import json, sys
board = json.load(open(sys.argv[1]))
board["usb_controller"]["hold_transfers_while"] = sys.argv[3]
json.dump(board, open(sys.argv[2], "w"))
PY
      export OPTAVO_SIM_BOARD="$work/held-board.json"
      : >"$hold"
    fi
    version=24.02.01.07
    "$OPTAVO_SIM_FX3_IMAGE" uvc "$version" "$work/cwd/rescue.img" || fail "cannot write the image"
    open_service
    # "Manual update which device is already in Cypress Mode"; the dialog
    # shows in the main window: its path field (Ctrl+L) takes the file.
    # The dialog shows once the service window has made way for it.
    click_at $((sx + 205)) $((sy + 163))
    window_gone RescueTool
    type_path "$work/cwd/rescue.img"
    xdotool key Return
    if [[ "$case_name" == quit-during-rescue ]]; then
      # A quit while the controller's flash is written waits for the write:
      # the whole image reaches the flash and the viewer ends with 0.
      until_true 60 grep -q "^held usb" "$hold" ||
        fail "the update reached no USB transfer within $((60 * wait_factor)) s"
      kill -TERM "$viewer"
      wait_log "Waiting for 1 firmware update(s) to finish before closing"
      # The write goes on, and the viewer ends once it is whole.
      rm -f "$hold"
      wait_viewer
      [[ "$status" == 0 ]] || fail "exit status $status after SIGTERM during the flash"
      grep -q "usb-camera	back on the bus, firmware $version" "$OPTAVO_SIM_TRANSCRIPT" ||
        fail "the flash was not written whole: the camera did not come back with the image's version"
      echo "PASS $case_name"
      exit 0
    fi
    wait_log "Update successful!" 1 90
    # The glide to 100 % and the success picture, then the camera is opened
    # again: a second open of the device.
    opens_before=$(grep -c "Turn on camera" "$log_file" || true)
    wait_log "Turn on camera" $((opens_before + 1))
    quit_viewer
    grep -q "usb-camera	back on the bus, firmware $version" "$OPTAVO_SIM_TRANSCRIPT" ||
      fail "the camera did not come back with the image's version"
    if grep -q "Update error!" "$log_file"; then fail "an update error was logged"; fi
    ;;

  script)
    open_service
    # "Camera control", then the script and "Run".
    # The window takes the page's size, centred again on the main window.
    click_at $((sx + 196)) $((sy + 119))
    read -r mx my mw mh <<<"$(viewable_window OptavoViewer)"
    centred="$((mx + mw / 2 - 550)) $((my + mh / 2 - 300)) 1100 600"
    for ((waited = 0; waited < 300 * wait_factor; waited++)); do
      [[ "$(window_named RescueTool)" == "$centred" ]] && break
      nap 0.1
    done
    read -r sx sy sw sh <<<"$(window_named RescueTool)"
    [[ "$sx $sy $sw $sh" == "$centred" ]] ||
      fail "Camera control page at $sx $sy, $sw x $sh, expected $centred (x y width height)"
    click_at $((sx + 100)) $((sy + 360))
    for line in "GW, 3c, 2, 0a1c, 2, 1234" "GR,3c,2,0a1c,2" "GR,3c,2,0a1c,3" "GW,3c,2,0a1e,2,5678"; do
      xdotool type --delay 20 "$line"
      xdotool key Return
    done
    click_at $((sx + 135)) $((sy + 298))
    # The run ends (the whole script runs at once) when its results show,
    # the refused read's line the last one run.
    ran() { [[ "$(ui_item serviceWindow resultArea)" == *"GR,3c,2,0a1c,3-->FALSE"* ]]; }
    for ((waited = 0; waited < 300 * wait_factor; waited++)); do
      ran && break
      nap 0.1
    done
    ran || fail "the script's results do not show: $(ui_item serviceWindow resultArea)"
    quit_viewer
    # On the camera's bus, for the script's registers: the write (its fields
    # had blanks after the commas) and the read of the same register with
    # what it answered; the read of three bytes, which the viewer refuses,
    # ended the run before the last write.
    bus=$(grep -P "^i2c\tusb-bus 0x3C" "$OPTAVO_SIM_TRANSCRIPT" | cut -f2- |
      grep -A1 -P "\t0a1[ce]" | grep -v -- "^--$")
    expected=$(printf 'usb-bus 0x3C write\t0a1c1234\nusb-bus 0x3C write\t0a1c\nusb-bus 0x3C read\t1234')
    [[ "$bus" == "$expected" ]] || fail "register traffic of the script: $bus"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS $case_name"
