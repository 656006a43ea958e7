#!/usr/bin/env bash
# The tools panel and its small windows in the viewer program as a user
# drives it (xdotool on the X server run-under-xvfb.sh gives it, no window
# manager), against the simulated board.
#   tools_program_test.sh CASE path/to/OptavoViewer
# Cases:
#   header-reader     Ctrl+H opens the window "HeaderReader", 410 x 380
#   image-format      choosing "JPG" in the options window stores
#                     imageFormat=1 in the settings file
#   options-keep      opening and closing the options window leaves the
#                     stored formats (preferredFormat=3) as they were
set -euo pipefail

case_name=$1
program=$2

source "$(dirname "$0")/../program_lib.sh"

# Waits (at most 30 s) for a viewable window named $1; prints
# "x y width height".
window_named() {
  local info waited=0
  while ((waited++ < 300)); do
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended while waiting for the window $1"
    if info=$(xwininfo -name "$1" 2>/dev/null) && grep -q "Map State: IsViewable" <<<"$info"; then
      awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
           /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}' <<<"$info"
      return
    fi
    sleep 0.1
  done
  fail "no window named $1 within 30 s"
}

# Waits (at most 10 s) until no viewable window is named $1.
window_gone() {
  local waited=0
  while ((waited++ < 100)); do
    xwininfo -name "$1" 2>/dev/null | grep -q "Map State: IsViewable" || return 0
    sleep 0.1
  done
  fail "the window $1 is still open"
}

click() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool click 1
  sleep 0.4
}

# The colour "r,g,b" of the screen's pixel at x y.
pixel() {
  import -window root -crop "1x1+$1+$2" txt:- | sed -n 's/.*(\([0-9]*,[0-9]*,[0-9]*\)).*/\1/p' | head -n1
}

# The top of the "File" expander in the tools panel: the first tall run of
# the border colour (182,204,217) in the pixel column of the expanders' left
# edge below the tab bar (the sections above cross that column with 1 px
# lines only).
file_expander_top() {
  local column=$(($1 + 10 + 10 + 7)) tries=0 top
  while ((tries++ < 50)); do
    top=$(import -window root -crop "1x$(($3 - 50))+$column+$(($2 + 50))" txt:- |
      awk -F'[,:]' '/^[0-9]/ { y = $2; if ($0 ~ /\(182,204,217\)/) { if (run == 0) start = y; if (++run >= 20) { print start; exit } } else run = 0 }')
    if [[ -n "$top" ]]; then
      echo $(($2 + 50 + top))
      return
    fi
    sleep 0.2
  done
  fail "the tools panel's expanders were not found"
}

# Opens the options window from the "Tools" tab ("File", "Options"); prints
# its "x y width height". With "expanded" the "File" rows are shown already.
open_options() {
  local x y width height top
  read -r x y width height < <(main_window "1125 720")
  # The "Tools" tab, the second of the bar (140 px items 7 px apart). A
  # click that comes before a busy machine's viewer takes input is lost, and
  # the settings panel's sections would pass for the expanders: the tab is
  # clicked again once the first click had time to land (a second selection
  # changes nothing).
  click $((x + 10 + 147 + 70)) $((y + 13))
  sleep 1
  click $((x + 10 + 147 + 70)) $((y + 13))
  sleep 1
  top=$(file_expander_top "$x" "$y" "$height")
  [[ "${1:-}" == expanded ]] || click $((x + 100)) $((top + 15))
  # Its five rows are laid out once the "Log" expander's border shows below
  # them; a click on the header that was lost is made once more.
  local tries=0
  until [[ "$(pixel $((x + 27)) $((top + 30 + 5 * 30 + 10 + 5)))" == "182,204,217" ]]; do
    ((tries++ < 300)) || fail "the File rows did not show"
    if [[ "${1:-}" != expanded ]] && ((tries == 50)); then click $((x + 100)) $((top + 15)); fi
    sleep 0.2
  done
  # "Options", the fifth row below the header.
  click $((x + 100)) $((top + 30 + 4 * 30 + 15))
  window_named Options
}

close_options() {
  local x y width
  read -r x y width _ <<<"$1"
  click $((x + width - 15)) $((y + 15))
  window_gone Options
}

case "$case_name" in
  header-reader)
    start_viewer
    read -r x y _ _ < <(main_window "1125 720")
    click $((x + 700)) $((y + 300))
    xdotool key --clearmodifiers ctrl+h
    read -r _ _ width height < <(window_named HeaderReader)
    [[ "$width $height" == "410 380" ]] || fail "HeaderReader is $width x $height, expected 410 x 380"
    ;;

  image-format)
    start_viewer
    options=$(open_options)
    read -r ox oy _ _ <<<"$options"
    [[ "$(setting imageFormat)" == 0 ]] || fail "imageFormat $(setting imageFormat) before the choice"
    # The "Image format" dropdown (third row, 190 x 22 at 110 px into the
    # row) opens its list at the click; "JPG" is the entry below "PNG". The
    # keys follow the click in the program's event queue, so they reach the
    # open list however slowly it is drawn.
    click $((ox + 10 + 110 + 95)) $((oy + 45 + 2 * 50 + 20))
    xdotool key Down Return
    for _ in $(seq 50); do
      [[ "$(setting imageFormat)" == 1 ]] && break
      sleep 0.1
    done
    [[ "$(setting imageFormat)" == 1 ]] || fail "imageFormat $(setting imageFormat) after choosing JPG, expected 1"
    [[ "$(setting preferredFormat)" == 0 ]] || fail "preferredFormat changed to $(setting preferredFormat)"
    close_options "$options"
    kill -INT "$viewer"
    wait_viewer
    [[ "$(setting imageFormat)" == 1 ]] || fail "imageFormat $(setting imageFormat) after the end"
    ;;

  options-keep)
    mkdir -p "$(dirname "$settings_file")"
    printf '[General]\npreferredFormat=3\nimageFormat=2\n' >"$settings_file"
    start_viewer
    options=$(open_options)
    close_options "$options"
    options=$(open_options expanded)
    close_options "$options"
    kill -INT "$viewer"
    wait_viewer
    [[ "$(setting preferredFormat)" == 3 ]] || fail "preferredFormat $(setting preferredFormat), expected 3 kept"
    [[ "$(setting imageFormat)" == 2 ]] || fail "imageFormat $(setting imageFormat), expected 2 kept"
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS $case_name"
