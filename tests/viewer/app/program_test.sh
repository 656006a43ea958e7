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
#   root-fails      a root window that cannot be built (a copy of the program
#                   whose qt.conf points the QML imports at an empty folder)
#                   ends the viewer with status 255 after its shut-down
set -euo pipefail

case_name=$1
program=$2

source "$(dirname "$0")/../program_lib.sh"

case "$case_name" in
  start-and-quit)
    start_viewer
    geometry=$(main_window "1125 720")
    read -r x y _ _ <<<"$geometry"
    # A pixel of the left margin, once the window has been painted.
    start_screen_reader
    pixel=
    for _ in $(seq $((200 * wait_factor))); do
      pixel=$(screen pixel $((x + 4)) $((y + 200)))
      [[ "$pixel" == "0 58 102" ]] && break
      nap 0.1
    done
    [[ "$pixel" == "0 58 102" ]] || fail "left margin pixel ($pixel), expected (0 58 102)"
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

    # SIGINT while the root window is still being built (the start line is
    # logged once the signals are caught, just before) ends the viewer
    # through its normal shut-down too.
    start_viewer
    waited=0
    until [[ $(grep -c "Start OptavoViewer 24.11.1$" "$log_file") == 3 ]]; do
      ((waited++ < 600 * wait_factor)) || fail "no third start line"
      nap 0.01
    done
    kill -INT "$viewer"
    wait_viewer
    [[ "$status" == 0 ]] || fail "exit status $status after SIGINT during start-up, expected 0"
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
    for _ in $(seq $((10000 * wait_factor))); do
      caught=$(awk '/^SigCgt:/ {print $2}' "/proc/$viewer/status" 2>/dev/null || echo gone)
      [[ "$caught" == gone ]] && fail "the viewer ended before the second signal"
      (((16#$caught & 2) == 0)) && break
    done
    kill -INT "$viewer" 2>/dev/null || fail "the viewer ended before the second signal"
    wait_viewer
    [[ "$status" == 130 ]] || fail "exit status $status after a second SIGINT, expected 130 (killed by SIGINT)"
    ;;

  software-scene)
    read -r screen_width screen_height < <(screen_size)
    start_viewer QMLSCENE_DEVICE=softwarecontext
    main_window "$screen_width $((screen_height - 30))" >/dev/null
    kill -INT "$viewer"
    wait_viewer
    [[ "$status" == 0 ]] || fail "exit status $status after SIGINT"
    ;;

  root-fails)
    # The copy finds Qt's plugins where the build's Qt keeps them
    # (OPTAVO_QT_PLUGINS), but no QML module at all.
    mkdir -p "$work/app" "$work/empty"
    cp "$program" "$work/app/"
    printf '[Paths]\nPrefix=/usr\nPlugins=%s\nQmlImports=%s\n' "$OPTAVO_QT_PLUGINS" "$work/empty" >"$work/app/qt.conf"
    program="$work/app/$(basename "$program")"
    start_viewer
    wait_viewer
    [[ "$status" == 255 ]] || fail "exit status $status, expected 255"
    grep -q "is not installed" "$work/out.$run" || fail "no missing-module message"
    [[ $(grep -c "Start OptavoViewer 24.11.1$" "$log_file") == 1 ]] || fail "no start line"
    grep -qi "AddressSanitizer\|runtime error" "$work/out.$run" && fail "sanitizer report"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS $case_name"
