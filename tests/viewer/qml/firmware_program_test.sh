#!/usr/bin/env bash
# The firmware windows in the viewer program, on the X server
# run-under-xvfb.sh gives it, against the simulated board usb-update.json (a
# USB camera with the USB controller inside it) and a download server on
# 127.0.0.1. The script sees the windows through the probe plugin
# (probe/UiProbe.cpp) and acts as a user does, with the mouse and keys of
# the X server.
#   firmware_program_test.sh CASE path/to/OptavoViewer
# Cases:
#   uvc-update       "Tools", "Update": the UVC window lists the manifest's
#                    stable entries; "Download to PC" saves the served image;
#                    "Confirm" flashes it into the controller (program mode,
#                    the image on its SPI flash), shows success, and the
#                    camera comes back reporting the image's version
#   sensor-mismatch  a local sensor file of another product shows the
#                    mismatch text and nothing is written to the camera
#   sensor-damaged   a local sensor file of the camera's product cut short
#                    shows that the file is damaged, nothing is written and
#                    the camera streams again
#   no-server        without a server the list asks to check the connection
#   busy-refusal     an update confirmed while the camera's tile is busy
#                    (the camera picked again, its start held by the board)
#                    is refused: the window shows the failure and unlocks,
#                    nothing is downloaded or written, and the camera streams
#                    again once its start goes on
# Needs from the environment: OPTAVO_SIM_FX3_IMAGE (the simulator's image
# writer), OPTAVO_HTTP_TEST_SERVER (the test server), QT_PLUGIN_PATH with the
# probe and CYUSB_ROOT, passed on through OPTAVO_PROGRAM_PASS.
set -euo pipefail

case_name=$1
program=$2

source "$(dirname "$0")/../program_lib.sh"
source "$(dirname "$0")/../ui_lib.sh"

transcript="$work/transcript.tsv"
version=24.02.01.07
old_version=23.03.03.08
mkdir -p "$work/home/Downloads" "$work/served/.optavoviewer" "$work/served/fw"

# --- The download server

server_pid=
start_server() {
  mkfifo "$work/server.in"
  "$python" "$OPTAVO_HTTP_TEST_SERVER" --root "$work/served" <"$work/server.in" >"$work/server.out" 2>&1 &
  server_pid=$!
  exec 7>"$work/server.in"
  # Python's start alone took 17 s on a crowded machine.
  for _ in $(seq $((600 * wait_factor))); do
    port=$(head -n1 "$work/server.out" 2>/dev/null || true)
    [[ "$port" =~ ^[0-9]+$ ]] && return
    kill -0 "$server_pid" 2>/dev/null || fail "the test server ended: $(cat "$work/server.out")"
    nap 0.1
  done
  fail "the test server did not report its port within $((60 * wait_factor)) s"
}
stop_server() {
  exec 7>&-
  wait "$server_pid" 2>/dev/null || true
}

# Starts the viewer with the probe and waits for the tools panel's Update
# buttons.
start_with_probe() {
  start_viewer $(probe_env) \
    OPTAVO_SIM_TRANSCRIPT="$transcript" OPTAVO_DOWNLOAD_SERVER="http://127.0.0.1:$port" "$@"
  main_window >/dev/null
  wait_item main toolsTab >/dev/null || fail "the probe sees no main window"
  # Every build has both Update buttons: the probe lists them once the
  # tools panel is built (a busy program builds it after the tabs).
  update_buttons() { [[ -n "$(ui_item main uvcUpdateButton)" && -n "$(ui_item main sensorUpdateButton)" ]]; }
  until_true 30 update_buttons || fail "the tools panel has no Update buttons"
}

# Picks the board's camera in the devices dropdown: its pop-up opens right
# below it with rows of its height.
# The list comes with the first poll of the focused tile; until then the
# pop-up is empty, so the pick is tried again.
select_camera() {
  local line tries=0 waited
  line=$(wait_item main devicesDropdown enabled) || fail "no devices dropdown to pick the camera from"
  read -r _ _ _ height _ <<<"$line"
  until grep -q "Turn on camera" "$log_file" 2>/dev/null; do
    ((tries++ < 20 * wait_factor)) || fail "no camera turned on after $((20 * wait_factor)) picks"
    click_line "$line"
    # The row is clicked once the pop-up shows it.
    for ((waited = 0; waited < 50 * wait_factor; waited++)); do
      first_row_shown "$line" && break
      nap 0.1
    done
    click_line "$line" "" $((height + height / 2))
    log_has "Turn on camera" 1 || true
  done
  wait_state cameraStatus 1 60
}

# True while a pop-up row (an unnamed item with a text) shows right below
# the dropdown whose probe line is $1.
first_row_shown() {
  local x y height
  read -r x y _ height _ <<<"$1"
  awk -v x="$x" -v top=$((y + height)) '$1 == "item" && $3 == "-" {
    sub(/^[^|]*\| /, ""); split($0, f, " ")
    if (f[5] == 1 && f[1] >= x && f[2] >= top && f[2] <= top + 4) found = 1 }
    END { exit found ? 0 : 1 }' "$probe" 2>/dev/null
}

# Opens the firmware window behind the tools panel's Update button BUTTON.
open_firmware_window() {
  local button=$1 window=$2
  click main toolsTab
  click main "$button"
  wait_item "$window" versionList >/dev/null || fail "$window did not open"
}

# True while a file dialog's list shows, in any window.
file_dialog_shown() {
  awk '$1 == "item" && $3 == "fileDialogListView" { sub(/^[^|]*\| /, ""); split($0, f, " "); if (f[5] == 1) found = 1 }
    END { exit found ? 0 : 1 }' "$probe" 2>/dev/null
}

write_manifest() {
  cat >"$work/served/.optavoviewer/.firmware_list.json" <<EOF
{
  "uvc_firmware": { "stable": ["new", "old"], "beta": ["next"] },
  "uvc_firmware_pool": {
    "new": { "version": "$version", "date": "2024-02-01", "note": ["Faster start", "<b>plain</b>"],
             "url": "http://127.0.0.1:$port/fw/uvc-$version.img" },
    "old": { "version": "$old_version", "date": "2023-03-03", "note": [],
             "url": "http://127.0.0.1:$port/fw/uvc-$old_version.img" },
    "next": { "version": "24.03.01.01", "date": "2024-03-01", "note": [],
              "url": "http://127.0.0.1:$port/fw/next.img" }
  },
  "isp_firmware": {},
  "isp_firmware_pool": {}
}
EOF
}

case "$case_name" in
  uvc-update)
    "$OPTAVO_SIM_FX3_IMAGE" uvc "$version" "$work/served/fw/uvc-$version.img" >/dev/null
    start_server
    write_manifest
    start_with_probe
    select_camera
    wait_state uvcVersion "$old_version"
    open_firmware_window uvcUpdateButton uvcFirmwareWindow

    # The stable entries in the manifest's order, the current one marked.
    wait_text uvcFirmwareWindow versionRow0 "$version"
    wait_text uvcFirmwareWindow versionRow1 "$old_version (now)"
    [[ -z "$(ui_item uvcFirmwareWindow versionRow2)" ]] || fail "a third row: $(ui_item uvcFirmwareWindow versionRow2)"
    wait_text uvcFirmwareWindow versionText "Version: $version"
    wait_text uvcFirmwareWindow noteText 'Faster start\n<b>plain</b>'

    # "Download to PC" proposes the file in the download folder; saving it
    # writes the served image.
    click uvcFirmwareWindow downloadToPcButton
    wait_item main fileNameTextField >/dev/null || fail "no save dialog"
    save=
    for _ in $(seq $((100 * wait_factor))); do
      save=$(ui_text_item main Save)
      [[ -n "$save" ]] || save=$(ui_text_item main Open)
      [[ -n "$save" ]] && break
      nap 0.1
    done
    [[ -n "$save" ]] || fail "no save dialog"
    click_line "$save"
    saved="$work/home/Downloads/JMR_UVC_$version.img"
    for _ in $(seq $((300 * wait_factor))); do
      [[ -f "$saved" ]] && cmp -s "$saved" "$work/served/fw/uvc-$version.img" && break
      nap 0.1
    done
    cmp "$saved" "$work/served/fw/uvc-$version.img" ||
      fail "the saved file differs from the served one; the folder holds: $(ls "$work/home/Downloads")"

    # The success overlay of the download goes by itself.
    wait_hidden uvcFirmwareWindow successOverlay

    # "Confirm", then the alert's "Confirm": the flash runs and ends in
    # success once the shown progress reaches 100. A lost first click is made
    # again (a second alert replaces the first).
    click_until uvcFirmwareWindow confirmButton "" "" window_shown Alert
    click Alert confirmButton
    wait_state isUpdating true 10
    # The success picture shows for 1.5 s once the shown progress reaches
    # 100, which a crowded machine's looks at the probe can miss: the case
    # waits for the update's end in the log and for the 100 it shows.
    wait_log "\[0\] Update successful!" 1 120
    wait_text uvcFirmwareWindow progressText 'Updating ...\n100%' 60
    wait_state isUpdating false 60
    [[ "$(ui_state isUpdating)" == false ]] || fail "still updating after success"
    # The camera is opened again and reports the image's version.
    wait_state uvcVersion "$version" 60
    kill -INT "$viewer"
    wait_viewer
    [[ "$status" == 0 ]] || fail "exit status $status after SIGINT"

    # The transcript: program mode, then the served image on the SPI flash,
    # and the camera back with its version.
    grep -q "^xu	unit 3 selector 2 SET_CUR 1 -> 0" "$transcript" || fail "the camera was not put in program mode"
    "$python" - "$transcript" "$work/served/fw/uvc-$version.img" "$version" <<'EOF' || fail "the flash does not hold the served image"
import sys
transcript, image_path, version = sys.argv[1:]
flash = bytearray()
back = []
for line in open(transcript, encoding="utf-8", errors="replace"):
    fields = line.rstrip("\n").split("\t")
    if len(fields) >= 2 and fields[0] == "usb-camera":
        back.append(fields[1])
    if len(fields) < 3 or fields[0] != "usb" or not fields[1].startswith("ctrl 40 C2 "):
        continue
    detail = fields[1]
    if int(detail[detail.index("-> ") + 3:].split()[0]) < 0:
        continue
    page = int(detail[detail.index("index=") + 6:][:4], 16)
    data = bytes.fromhex(fields[2])
    offset = page * 256
    if len(flash) < offset + len(data):
        flash.extend(b"\xff" * (offset + len(data) - len(flash)))
    flash[offset:offset + len(data)] = data
image = open(image_path, "rb").read()
ok = flash[:len(image)] == image and back == ["back on the bus, firmware " + version]
print("flash", len(flash), "image", len(image), "camera", back, file=sys.stderr)
sys.exit(0 if ok else 1)
EOF
    # Only the server on 127.0.0.1 was asked: the two manifests at start,
    # then the image twice (saved to disk, then flashed).
    requests=$(tail -n +2 "$work/server.out" | sort | tr '\n' ';')
    [[ "$requests" == "GET /.optavoviewer/.firmware_list.json;GET /.optavoviewer/.optavoviewer.json;GET /fw/uvc-$version.img;GET /fw/uvc-$version.img;" ]] ||
      fail "requests: $requests"
    stop_server
    ;;

  sensor-mismatch | sensor-damaged)
    if [[ "$case_name" == sensor-mismatch ]]; then
      # A boot-data file whose header names another product than the
      # camera's ("OPTAVO-AP1302-AR1335").
      product=OPTAVO-QAMS-AR0234 content=1024 carried=1024
      logged="The firmware file does not match the device. Please verify that the file is correct."
      shown='The firmware file does not match the device.\nPlease verify that the file is correct.'
    else
      # The camera's own product, its content cut short of what the header
      # says.
      product=OPTAVO-AP1302-AR1335 content=4096 carried=1000
      logged="The firmware file is damaged or incomplete"
      shown='The firmware file is damaged or incomplete.\nPlease verify that the file is correct.'
    fi
    "$python" - "$work/home/sensor.bin" "$product" "$content" "$carried" <<'EOF'
import struct, sys
path, product, content, carried = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), int(sys.argv[4])
header = bytearray(144)
header[0] = 2
header[1:3] = struct.pack("<H", 144)
header[3:3 + len(product)] = product
header[138:142] = struct.pack("<I", content)
open(path, "wb").write(bytes(header) + (bytes(range(256)) * 16)[:carried])
EOF
    start_server
    write_manifest
    start_with_probe
    select_camera
    turned_on=$(grep -c "Turn on camera" "$log_file" || true)
    open_firmware_window sensorUpdateButton sensorFirmwareWindow
    # The keys go to the file dialog once it shows (a click lost before a
    # busy machine's viewer takes input is made again).
    click_until sensorFirmwareWindow customUpdateButton "" "" file_dialog_shown
    # The dialog takes a typed path (Ctrl+L), and a file's path is its
    # choice.
    xdotool key --clearmodifiers ctrl+l
    xdotool type --delay 20 "$work/home/sensor.bin"
    xdotool key Return
    # The error picture shows for 1.5 s, which a crowded machine's looks at
    # the probe can miss: the case waits for the failure in the log and for
    # the text the window shows with it.
    wait_log "$logged" 1 30
    wait_text sensorFirmwareWindow progressText "$shown" 5
    [[ "$(ui_state isUpdating)" == false ]] || fail "still updating"
    # The camera selected in the dropdown is opened again and streams.
    wait_log "Turn on camera" $((turned_on + 1)) 60
    wait_state cameraStatus 1 60
    kill -INT "$viewer"
    wait_viewer
    [[ "$status" == 0 ]] || fail "exit status $status after SIGINT"
    grep -q -- "$logged" "$log_file" || fail "no line '$logged' in the log"
    # Nothing reached the module: no boot-data download, no program mode, no
    # USB-controller traffic.
    if grep -E "^usb	|selector 2 SET_CUR|selector 12 SET_CUR" "$transcript" >&2; then
      fail "the camera was written"
    fi
    stop_server
    ;;

  no-server)
    # A port where nothing listens: the server has gone.
    start_server
    stop_server
    start_with_probe
    select_camera
    open_firmware_window uvcUpdateButton uvcFirmwareWindow
    wait_item uvcFirmwareWindow emptyListText >/dev/null || fail "the empty list's text is not shown"
    wait_text uvcFirmwareWindow emptyListText "Please check your internet connection..."
    wait_item uvcFirmwareWindow refreshListButton enabled >/dev/null || fail "no Refresh List"
    [[ "$(ui_item uvcFirmwareWindow versionRow0)" == "" ]] || fail "a row without a manifest"
    kill -INT "$viewer"
    wait_viewer
    ;;

  busy-refusal)
    # The board's camera holds its start while the hold file is there: a
    # pick of the camera keeps the tile's task running until the case lets
    # it go.
    hold="$work/hold"
    "$python" - "$OPTAVO_SIM_BOARD" "$work/busy-board.json" "$hold" <<'EOF'
import json, sys
board = json.load(open(sys.argv[1]))
board["usbCameras"][0]["stream"] = {"holdStartWhile": sys.argv[3]}
json.dump(board, open(sys.argv[2], "w"))
EOF
    OPTAVO_SIM_BOARD="$work/busy-board.json"
    "$OPTAVO_SIM_FX3_IMAGE" uvc "$version" "$work/served/fw/uvc-$version.img" >/dev/null
    start_server
    write_manifest
    start_with_probe
    select_camera
    open_firmware_window uvcUpdateButton uvcFirmwareWindow
    wait_text uvcFirmwareWindow versionRow0 "$version"

    # "Confirm" while the camera streams opens the alert; then the camera is
    # picked again and its start held: the tile is busy.
    click_until uvcFirmwareWindow confirmButton "" "" window_shown Alert
    : >"$hold"
    click main settingTab
    line=$(wait_item main devicesDropdown enabled) ||
      fail "no devices dropdown to pick the camera again: $(ui_item main devicesDropdown); $(grep "^state" "$probe" | tr "\n" ";")"
    read -r _ _ _ height _ <<<"$line"
    tries=0
    until grep -qx "held /dev/video0" "$hold"; do
      ((tries++ < 20 * wait_factor)) || fail "the camera's start was not held after $((20 * wait_factor)) picks"
      click_line "$line"
      for _ in $(seq $((50 * wait_factor))); do
        first_row_shown "$line" && break
        nap 0.1
      done
      click_line "$line" "" $((height + height / 2))
      for _ in $(seq $((20 * wait_factor))); do
        grep -qx "held /dev/video0" "$hold" && break
        nap 0.1
      done
    done

    # The alert's "Confirm" asks for the update: it is refused, the window
    # shows the failure and gives the controls back.
    click Alert confirmButton
    # The error picture shows for 1.5 s (see sensor-mismatch): the refusal
    # is awaited in the log, then the text the window shows with it.
    wait_log "The camera is busy; the firmware update was not started" 1 30
    wait_text uvcFirmwareWindow progressText "Download failed, Please check your internet connection!" 5
    [[ "$(ui_state isUpdating)" == false ]] || fail "still updating after the refusal"
    wait_hidden uvcFirmwareWindow errorOverlay
    ! shown uvcFirmwareWindow spinnerOverlay || fail "the spinner still runs"

    # The start goes on: the camera streams again and the settings panel
    # takes a pick.
    rm "$hold"
    wait_state cameraStatus 1 60
    wait_item main devicesDropdown enabled 60 >/dev/null || fail "the devices dropdown stays locked"
    kill -INT "$viewer"
    wait_viewer
    [[ "$status" == 0 ]] || fail "exit status $status after SIGINT"
    # Nothing was downloaded and nothing written to the camera.
    requests=$(tail -n +2 "$work/server.out" | sort | tr '\n' ';')
    [[ "$requests" != *"/fw/"* ]] || fail "requests: $requests"
    if grep -E "^usb	|selector 2 SET_CUR" "$transcript" >&2; then
      fail "the camera was written"
    fi
    stop_server
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS $case_name"
