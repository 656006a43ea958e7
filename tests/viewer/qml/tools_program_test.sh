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
#   service-pages, service-pages-wm
#                     on a 1125 x 720 screen (OPTAVO_XVFB_SCREEN), without
#                     and with a window manager (openbox): the service window
#                     lies whole on the screen, drawn, on each of its pages
#   report-dialog, report-dialog-wm
#                     without and with a window manager: the report window
#                     makes way for its save dialog (drawn in the main
#                     window) and comes back, drawn, once it is cancelled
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

# Whether the viewable window named $1 is "$2 $3" large and lies whole on
# the screen; sets `geometry`.
whole_on_screen() {
  local x y w h sw sh
  geometry=$(viewable_window "$1") || return 1
  read -r x y w h <<<"$geometry"
  read -r sw sh <<<"$(screen_size)"
  [[ "$w $h" == "$2 $3" ]] && ((x >= 0 && y >= 0 && x + w <= sw && y + h <= sh))
}

# Whether the viewable window named $1 is "$2 $3" large.
window_size_is() { [[ "$(viewable_window "$1" | cut -d' ' -f3-)" == "$2 $3" ]]; }

# Whether the pixel at x y is within 12 of the colour "r g b".
pixel_is() {
  local r g b
  read -r r g b <<<"$(screen pixel "$1" "$2")"
  [[ -n "$b" ]] && ((r - $3 <= 12 && $3 - r <= 12 && g - $4 <= 12 && $4 - g <= 12 && b - $5 <= 12 && $5 - b <= 12))
}

# Waits (at most 30 s, times wait_factor) for the command "$@" to hold.
wait_for() {
  local waited=0
  until "$@"; do
    ((waited++ < 300 * wait_factor)) || return 1
    nap 0.1
  done
}

case "$case_name" in
  service-pages | service-pages-wm)
    start_screen_reader
    [[ "$case_name" == *-wm ]] && start_window_manager
    start_viewer $(probe_env)
    read -r x y _ _ < <(main_window)
    # The service window's key sequence, in the video area; keys a busy
    # program loses are given again.
    for ((tries = 0; tries < 3; tries++)); do
      click_at $((x + 700)) $((y + 300))
      xdotool key --delay 100 ctrl+d ctrl+e ctrl+v
      wait_item serviceWindow controlTab shown 10 >/dev/null && break
    done
    wait_for whole_on_screen RescueTool 410 240 || fail "RescueTool at $geometry, screen $(screen_size)"
    # Each page in turn (the largest twice, from both smaller ones): the
    # window takes the page's size and lies whole on the screen, its
    # bottom-right corner drawn in the window's colour.
    for page in "controlTab 1100 600" "otherTab 410 340" "controlTab 1100 600" "updaterTab 410 240"; do
      read -r tab width height <<<"$page"
      click_until serviceWindow "$tab" "" "" window_size_is RescueTool "$width" "$height"
      wait_for whole_on_screen RescueTool "$width" "$height" ||
        fail "with $tab RescueTool is at $geometry (x y width height), screen $(screen_size)"
      read -r wx wy ww wh <<<"$geometry"
      wait_for pixel_is $((wx + ww - 3)) $((wy + wh - 3)) 182 204 217 ||
        fail "with $tab the bottom-right corner of RescueTool is not drawn: $(screen pixel $((wx + ww - 3)) $((wy + wh - 3)))"
    done
    ;;

  report-dialog | report-dialog-wm)
    start_screen_reader
    [[ "$case_name" == *-wm ]] && start_window_manager
    start_viewer $(probe_env)
    main_window >/dev/null
    main=$(main_window_id)
    # "Tools", "Help", "Report Issue".
    click_until main toolsTab "" "" shown main helpExpander
    shown main reportIssueRow || click_until main helpExpander "" 15 shown main reportIssueRow
    click_until main reportIssueRow "" "" window_shown reportWindow
    report=$(xwininfo -name "Report issue" | awk '/Window id:/ {print $4; exit}')
    [[ "$case_name" != *-wm ]] || wait_for top_most "$report" || fail "the report window is not the top-most window"
    # "Export" opens the save dialog in the main window: the report window
    # no longer covers it.
    dialog_shown() { [[ -n "$(ui_text_item main Save)" ]]; }
    click_until reportWindow reportExportButton "" "" dialog_shown
    wait_for eval '! viewable_window "Report issue" >/dev/null' ||
      fail "the report window stays over its save dialog at $(viewable_window "Report issue")"
    [[ "$case_name" != *-wm ]] || wait_for top_most "$main" ||
      fail "the main window with the dialog is not the top-most window: $(xprop -root _NET_CLIENT_LIST_STACKING)"
    # Cancelled with Escape (the dialog has the keyboard), the report window
    # comes back, in front and drawn.
    for ((tries = 0; tries < 3; tries++)); do
      xdotool key Escape
      wait_item reportWindow reportExportButton shown 10 >/dev/null && break
    done
    wait_for viewable_window "Report issue" >/dev/null || fail "the report window is not shown after its dialog"
    [[ "$case_name" != *-wm ]] || wait_for top_most "$report" ||
      fail "the report window is not the top-most window after its dialog: $(xprop -root _NET_CLIENT_LIST_STACKING)"
    read -r rx ry _ _ <<<"$(viewable_window "Report issue")"
    wait_for pixel_is $((rx + 8)) $((ry + 40)) 182 204 217 ||
      fail "the report window is not drawn at $((rx + 8)) $((ry + 40)): $(screen pixel $((rx + 8)) $((ry + 40)))"
    ;;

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
    # the list stands still, its row in the same place in two of the probe's
    # writes (a pick lost while the list is still open is made again).
    click_until optionsWindow imageFormatDropdown "" "" eval '[[ -n "$(ui_text_item optionsWindow JPG)" ]]'
    for ((tries = 0; tries < 300 * wait_factor; tries++)); do
      [[ "$(setting imageFormat)" == 1 ]] && break
      if ((tries % 100 == 0)); then
        jpg=$(ui_text_item optionsWindow JPG)
        next_write
        [[ -n "$jpg" && "$jpg" == "$(ui_text_item optionsWindow JPG)" ]] && click_line "$jpg"
      fi
      nap 0.1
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
        nap 0.1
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
