#!/usr/bin/env bash
# Korvalin_8_Cam_Demo as a user starts it, on the simulated Jetson board whose
# eight cameras are named by their sensors and listed out of position order
# (jetson-8-by-sensor.json): every tile shows the camera of its own sensor
# position, started one a second in tile order, over the lower half of the
# banner; no log file anywhere; no "preferredFormat" setting; the window's
# minimum size; no Qt Quick library linked.
#   demo_program_test.sh program banner.jpg
set -euo pipefail
program=$1
banner=$2
source "$(dirname "$0")/../program_lib.sh"
start_screen_reader
settings_file="$work/config/Korvalin/Korvalin_8_Cam_Demo.conf"
cache_log="$work/cache/Korvalin/Korvalin_8_Cam_Demo/Log"
title=Korvalin_8_Cam_Demo

# The colour of each sensor position on the board (make_boards.py).
colours=("220 40 40" "40 200 40" "40 40 220" "220 200 40" "200 40 200" "40 200 200" "240 140 20" "140 140 140")

! readelf -d "$program" | grep -q 'libQt6Quick' || fail "the demo links a Qt Quick library"

start_viewer
window=""
for _ in $(seq $((1200 * wait_factor))); do
  kill -0 "$viewer" 2>/dev/null || fail "the demo ended before its window showed"
  if info=$(xwininfo -name "$title" 2>/dev/null) && grep -q "Map State: IsViewable" <<<"$info"; then
    window=$(sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$info")
    break
  fi
  nap 0.1
done
[[ -n "$window" ]] || fail "no window named $title within $((120 * wait_factor)) s"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "program specified minimum size: 1125 by 550" ||
  fail "minimum size: $(xprop -id "$window" WM_NORMAL_HINTS)"

# The eight starts, one a second in tile order, and never a ninth.
turn_on() { grep -E '\[info\] \[[0-9]+\] Turn on camera' "$work/out.1" || true; }
for _ in $(seq $((600 * wait_factor))); do
  (($(turn_on | wc -l) >= 8)) && break
  nap 0.1
done
sleep 2
mapfile -t starts < <(turn_on)
((${#starts[@]} == 8)) || fail "${#starts[@]} camera starts: ${starts[*]}"
previous=""
for tile in $(seq 0 7); do
  line=${starts[$tile]}
  [[ "$line" == *"] [info] [$tile] Turn on camera"* ]] || fail "start $tile is: $line"
  seconds=$(date -d "$(sed -E 's/^\[([^]]*)\].*/\1/' <<<"$line")" +%s)
  if [[ -n "$previous" ]]; then
    gap=$((seconds - previous))
    # One a second; a loaded machine (the sanitizer build) delays a timer
    # by seconds, so only the order and the least span are strict.
    ((gap >= 0 && gap <= 10 * wait_factor)) || fail "tile $tile started $gap s after tile $((tile - 1))"
  else
    first=$seconds
  fi
  previous=$seconds
done
span=$((previous - first))
((span >= 6 && span <= 40 * wait_factor)) || fail "the eight starts took $span s"

# What the window shows: cell n in camera n's colour, the banner above.
# Nothing covers the window (there is no other), so its pixels are the
# screen's at its place.
geometry=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$geometry")
height=$(awk '/^ *Height:/ {print $2}' <<<"$geometry")
left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
on_window() { screen pixel $((left + $1)) $((top + $2)); }
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info: | tr -dc '0-9,' | tr ',' ' '; }
near() {  # near "r g b" "r g b" tolerance
  local a=($1) b=($2) i
  for i in 0 1 2; do
    local d=$((a[i] - b[i]))
    ((d < 0)) && d=$((-d))
    ((d <= $3)) || return 1
  done
}
ok=0
for _ in $(seq $((20 * wait_factor))); do
  ok=1
  for tile in $(seq 0 7); do
    x=$(((tile % 4) * width / 4 + width / 8))
    y=$((height / 2 + (tile / 4) * height / 4 + height * 5 / 32))
    shown=$(on_window "$x" "$y")
    near "$shown" "${colours[$tile]}" 4 || { ok=0; why="cell $tile shows $shown, camera $tile is ${colours[$tile]}"; }
  done
  ((ok)) && break
  nap 0.5
done
((ok)) || fail "$why"
# Each label "Cam n" lies on a dark shade in its cell's top-left corner: the
# corner's pixel (left of and above the letters) is the camera's colour
# darkened to less than half, so the white letters read on any picture.
for tile in $(seq 0 7); do
  x=$(((tile % 4) * width / 4 + 2))
  y=$((height / 2 + (tile / 4) * height / 4 + 2))
  read -r r g b <<<"$(on_window "$x" "$y")"
  read -r cr cg cb <<<"${colours[$tile]}"
  ((2 * (r + g + b) < cr + cg + cb)) || fail "cell $tile's label has no shade: ($r $g $b) at its corner, camera ${colours[$tile]}"
done
# A window of an odd height (1061 px, a maximised window beside a panel):
# the rows of tiles meet without a seam, every row of pixels across the
# boundary shows camera 0's or camera 4's colour.
xdotool windowsize "$window" 1920 1061
seamless() {
  local info y shown
  info=$(xwininfo -id "$window") && grep -q "^ *Height: 1061$" <<<"$info" || return 1
  for y in $(seq 790 801); do
    shown=$(on_window 240 "$y")
    near "$shown" "${colours[0]}" 45 || near "$shown" "${colours[4]}" 45 || { why="row $y shows $shown"; return 1; }
  done
}
ok=0
for _ in $(seq $((100 * wait_factor))); do
  seamless && { ok=1; break; }
  nap 0.1
done
((ok)) || fail "a seam between the rows of tiles at 1920 x 1061: ${why:-the window did not take the size}"
xdotool windowsize "$window" "$width" "$height"
for _ in $(seq $((100 * wait_factor))); do
  xwininfo -id "$window" | grep -q "^ *Height: $height$" && break
  nap 0.1
done

convert "$banner" -resize "${width}x${height}!" "$work/banner.png"
for point in "$((width / 2)) $((height / 4))" "20 20" "$((width / 8)) $((height * 2 / 5))"; do
  read -r x y <<<"$point"
  shown=$(on_window "$x" "$y")
  expected=$(pixel "$work/banner.png" "$x" "$y")
  near "$shown" "$expected" 30 || fail "banner at $x,$y shows $shown, the picture has $expected"
done

# Nothing logged to a file; the settings without a preferred format.
found=$(find "$work" -name 'optavoviewer.log*')
[[ -z "$found" ]] || fail "log files: $found"
[[ -d "$cache_log" ]] || fail "no folder $cache_log"
[[ -z "$(ls -A "$cache_log")" ]] || fail "$cache_log is not empty: $(ls -A "$cache_log")"
[[ -f "$settings_file" ]] || fail "no settings file $settings_file"
! grep -q preferredFormat "$settings_file" || fail "the settings hold preferredFormat"
[[ -n "$(setting imagePath)" && "$(setting enableViewer)" == 4 ]] || fail "defaults missing: $(cat "$settings_file")"

kill -TERM "$viewer"
wait_viewer
((status == 0)) || fail "exit status $status after SIGTERM"
echo "PASS"
