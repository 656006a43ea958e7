#!/usr/bin/env bash
# The tools panel and its small windows in the viewer program as a user
# drives it (xdotool on the X server run-under-xvfb.sh gives it, no window
# manager), against the simulated board. The items are found through the
# probe plugin (probe/UiProbe.cpp, on QT_PLUGIN_PATH passed on through
# OPTAVO_PROGRAM_PASS).
#   tools_program_test.sh CASE path/to/OptavoViewer
# Cases:
#   header-reader     Ctrl+H opens the window "HeaderReader", 410 x 380
#   image-format      choosing "JPG" in the options window stores
#                     imageFormat=1 in the settings file
#   options-keep      opening and closing the options window leaves the
#                     stored formats (preferredFormat=3) as they were
#   panel-bottom      the tools and the settings panel both end 10 px above
#                     the window's bottom, as drawn
set -euo pipefail

case_name=$1
program=$2

source "$(dirname "$0")/../program_lib.sh"
source "$(dirname "$0")/../ui_lib.sh"

file_rows_shown() { shown main optionsRow; }
options_shown() { shown optionsWindow imageFormatDropdown; }

# Opens the options window from the "Tools" tab ("File", "Options"). Each
# click waits for its item to be shown in place and is followed by the
# state it causes: the tools panel, the "File" rows, the window.
open_options() {
  start_viewer_once
  click_until main toolsTab "" "" shown main fileExpander
  # The header is the expander's top 30 px; the rows stay shown once opened.
  file_rows_shown || click_until main fileExpander "" 15 file_rows_shown
  click_until main optionsRow "" "" options_shown
}

close_options() {
  click_until optionsWindow closeButton "" "" eval '! window_shown optionsWindow'
  window_gone Options
}

started=
start_viewer_once() {
  [[ -n "$started" ]] && return
  start_viewer $(probe_env)
  main_window "1125 720" >/dev/null
  started=1
}

case "$case_name" in
  header-reader)
    start_viewer
    read -r x y _ _ < <(main_window "1125 720")
    click_at $((x + 700)) $((y + 300))
    xdotool key --clearmodifiers ctrl+h
    read -r _ _ width height < <(window_named HeaderReader)
    [[ "$width $height" == "410 380" ]] || fail "HeaderReader is $width x $height, expected 410 x 380"
    ;;

  image-format)
    open_options
    [[ "$(setting imageFormat)" == 0 ]] || fail "imageFormat $(setting imageFormat) before the choice"
    # The "Image format" dropdown opens its list; "JPG" is picked in it once
    # the list stands still (a pick lost while the list is still open is
    # made again).
    click_until optionsWindow imageFormatDropdown "" "" eval '[[ -n "$(ui_text_item optionsWindow JPG)" ]]'
    for ((tries = 0; tries < 300 * wait_factor; tries++)); do
      [[ "$(setting imageFormat)" == 1 ]] && break
      if ((tries % 100 == 0)); then
        jpg=$(ui_text_item optionsWindow JPG)
        sleep 0.2
        [[ -n "$jpg" && "$jpg" == "$(ui_text_item optionsWindow JPG)" ]] && click_line "$jpg"
      fi
      sleep 0.1
    done
    [[ "$(setting imageFormat)" == 1 ]] || fail "imageFormat $(setting imageFormat) after choosing JPG, expected 1"
    [[ "$(setting preferredFormat)" == 0 ]] || fail "preferredFormat changed to $(setting preferredFormat)"
    close_options
    kill -INT "$viewer"
    wait_viewer
    [[ "$(setting imageFormat)" == 1 ]] || fail "imageFormat $(setting imageFormat) after the end"
    ;;

  options-keep)
    mkdir -p "$(dirname "$settings_file")"
    printf '[General]\npreferredFormat=3\nimageFormat=2\n' >"$settings_file"
    open_options
    close_options
    # The second time the "File" rows are shown already.
    open_options
    close_options
    kill -INT "$viewer"
    wait_viewer
    [[ "$(setting preferredFormat)" == 3 ]] || fail "preferredFormat $(setting preferredFormat), expected 3 kept"
    [[ "$(setting imageFormat)" == 2 ]] || fail "imageFormat $(setting imageFormat), expected 2 kept"
    ;;

  panel-bottom)
    # Both panels of the left side end 10 px above the window's bottom: the
    # screen's last 10 rows of the window under them hold none of their
    # frame's colour, the row above them does.
    start_screen_reader
    start_viewer_once
    read -r x y _ _ < <(main_window "1125 720")
    for pair in "toolsTab toolsScroll" "settingTab settingsScroll"; do
      read -r tab panel <<<"$pair"
      click_until main "$tab" "" "" shown main "$panel"
      frame_ends() {
        [[ $(screen count 182 204 217 24 $((x + 10)) $((y + 710)) 450 10) == 0 ]] &&
          [[ $(screen count 182 204 217 24 $((x + 10)) $((y + 709)) 450 1) -gt 100 ]]
      }
      for ((tries = 0; tries < 100 * wait_factor; tries++)); do
        frame_ends && break
        sleep 0.1
      done
      frame_ends || fail "with $tab the panel's frame does not end 10 px above the bottom: " \
        "$(screen count 182 204 217 24 $((x + 10)) $((y + 710)) 450 10) frame pixels in the last 10 rows"
    done
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS $case_name"
