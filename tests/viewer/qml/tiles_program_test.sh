#!/usr/bin/env bash
# The video tiles of the viewer program as a user sees them, on the X server
# run-under-xvfb.sh gives it (GL by Mesa), against the test build of the
# library with a simulated board whose cameras each stream a solid colour.
# The user opens the "Simulation" tab (four tiles), binds a camera to each
# tile in the "Available Camera" pop-up (the tile's add button, a device
# row, "Confirm"), and then:
#   - the middle of each tile's picture shows its camera's colour, and the
#     header's texts leave the picture clear;
#   - the enlarge button of tile 0 opens a pop-out window that shows the
#     colour while the tile shows the PiP text instead;
#   - closing the pop-out brings the picture back to the tile;
#   - at full HD, too, the header's texts leave the pictures clear.
#   tiles_program_test.sh CASE path/to/OptavoViewer
# Cases: default (the default scene graph), software (QMLSCENE_DEVICE=
# softwarecontext).
set -euo pipefail

case_name=$1
program=$2
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../program_lib.sh"
start_screen_reader

# The window shows at its own 1125 x 720 first. With the software scene
# graph the viewer then sizes it to the screen less 30 px: the layout is
# measured once it has that size, not from the first one.
case "$case_name" in
  default)
    start_viewer
    size="1125 720"
    ;;
  software)
    start_viewer QMLSCENE_DEVICE=softwarecontext
    read -r screen_width screen_height < <(screen_size)
    size="$screen_width $((screen_height - 30))"
    ;;
  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

read -r wx wy ww wh < <(main_window "$size")

# Every click is followed by a wait for what it brings.
click() { click_at "$1" "$2"; }

# The colours of the board's cameras, in the order of their video nodes
# (the device list's order).
mapfile -t colours < <(board_colours)
((${#colours[@]} >= 8)) || fail "the board has ${#colours[@]} coloured cameras, expected eight"

# Waits (at most 30 s, times wait_factor) for the pixel (x, y) to be within 32 of "r g b" (the
# colour goes through YUV on its way);
# `not` as a fourth argument waits for it to differ instead.
wait_colour() {
  local x=$1 y=$2 want=$3 mode=${4:-} pixel="" r g b wr wg wb near
  read -r wr wg wb <<<"$want"
  for _ in $(seq $((300 * wait_factor))); do
    pixel=$(screen pixel "$x" "$y")
    read -r r g b <<<"$pixel"
    near=$((r - wr <= 32 && wr - r <= 32 && g - wg <= 32 && wg - g <= 32 && b - wb <= 32 && wb - b <= 32))
    [[ "$mode" == not ]] && near=$((!near))
    ((near)) && return 0
    nap 0.1
  done
  fail "${step:-}: pixel ($x, $y) is ($pixel), expected ${mode:+not }about ($want)"
}

# The "Simulation" tab: third of the tab bar's 140 px items, 7 px apart.
# Clicked until it is the selected tab: the window may not take input at
# once, so a click that selected nothing within 15 s (times wait_factor) is
# made again, at most three times. An unselected tab is light blue, the
# selected one orange; the "Setting" tab, selected at the start, is light
# blue once another one is. (The frames of the settings panel and of the
# preview's video area are the same light blue at the same place, so they
# cannot tell the two apart.)
tab_light() { (($(screen count 182 204 217 24 $((wx + 10 + $1 * 147 + 10)) $((wy + 30)) 3 3) == 9)); }
preview_shown() { tab_light 0 && ! tab_light 2; }
for ((tries = 0; ; tries++)); do
  ((tries < 3)) || fail "no preview mode after clicking the Simulation tab three times"
  click $((wx + 10 + 2 * 147 + 70)) $((wy + 18))
  for ((waited = 0; waited < 150 * wait_factor; waited++)); do
    preview_shown && break 2
    nap 0.1
  done
done

# The preview layout: the video area 10 px in from both sides, its grid 47 px
# from the top and 120 px shorter than the window, four tiles in two columns.
tile_w=$(((ww - 20 - 5) / 2))
tile_h=$(((wh - 120 - 5) / 2))
tile_x() { echo $((wx + 10 + ($1 % 2) * (tile_w + 5))); }
tile_y() { echo $((wy + 47 + ($1 / 2) * (tile_h + 5))); }
# The middle of a tile's picture: with four tiles the output leaves the left
# 208 px to the information column.
picture_x() { echo $(($(tile_x "$1") + 208 + (tile_w - 210) / 2)); }
picture_y() { echo $(($(tile_y "$1") + tile_h / 2)); }

# The pop-up is dark blue (#113355); prints its box "x y w h".
popup_box() {
  local box=""
  for _ in $(seq $((80 * wait_factor))); do
    box=$(screen box 17 51 85 "$wx" "$wy" "$ww" "$wh")
    [[ -n "$box" ]] && break
    nap 0.1
  done
  echo "$box"
}

for tile in 0 1 2 3; do
  # The add button sits in the middle of an idle tile, which shows it once
  # the device list has come: it is clicked once it is drawn.
  cx=$(($(tile_x $tile) + tile_w / 2)) cy=$(($(tile_y $tile) + tile_h / 2))
  until_true 60 add_button_drawn "$cx" "$cy" ||
    fail "tile $tile shows no add button at $cx $cy within $((60 * wait_factor)) s (the window measured" \
      "${ww}x$wh at $wx $wy)"
  # A click the program lost while it still laid out its window is made
  # again; three lost in a row are a fault, not a reason to skip the case.
  box=""
  for _ in $(seq 3); do
    click "$cx" "$cy"
    box=$(popup_box)
    [[ -n "$box" ]] && break
  done
  [[ -n "$box" ]] || fail "no camera-selection pop-up for tile $tile after three clicks on its add button"
  read -r px py pw ph <<<"$box"
  # The white indicators of the pop-up's left column below its 42 px title
  # row: the free ones of the device rows 0, 2, 4, ... (the rows other tiles
  # show are grey); each tile takes the first free one, so tile t takes
  # device 2t.
  mapfile -t rows < <(screen bands 255 255 255 24 $((px + 8)) $((py + 44)) 30 $((ph - 44)))
  ((${#rows[@]} > 0)) || fail "no free device row in the pop-up for tile $tile"
  read -r rx ry <<<"${rows[0]}"
  click $((rx + 8)) "$ry"
  # The profile box opens below the rows (the pop-up grows); "Confirm" is the
  # bottom-right button, 90 x 22, 10 px in from the pop-up's edges.
  height=$ph
  for _ in $(seq $((30 * wait_factor))); do
    read -r px py pw ph <<<"$(popup_box)"
    ((ph > height)) && break
    nap 0.1
  done
  # Under emulation the box may grow after it was measured and the click miss
  # Confirm: the pop-up is measured and Confirm clicked again (at most
  # wait_factor times) while it stays open.
  closed=0
  for _ in $(seq "$wait_factor"); do
    click $((px + pw - 12 - 45)) $((py + ph - 12 - 11))
    for _ in $(seq $((80 * wait_factor))); do
      [[ -z "$(screen box 17 51 85 "$wx" "$wy" "$ww" "$wh")" ]] && closed=1 && break
      nap 0.1
    done
    ((closed)) && break
    read -r px py pw ph <<<"$(popup_box)"
    [[ -n "${ph:-}" ]] || { closed=1 && break; }
  done
  ((closed)) || fail "the camera-selection pop-up stayed open after Confirm for tile $tile"
done

step="tiles streaming"
for tile in 0 1 2 3; do
  wait_colour "$(picture_x $tile)" "$(picture_y $tile)" "${colours[tile * 2]}"
done

# The header's texts (camera name, profile) lie clear of the picture: from
# the picture's top edge down to the header's bottom (65 px), left of the
# header's buttons, every pixel is the camera's colour. Drawn over it, the
# white letters would show there.
header_code='
tx, ty, tw, r, g, b = (int(v) for v in args)
def near(x, y):
    pr, pg, pb = (int(v) for v in pixel(x, y).split(","))
    return abs(pr - r) <= 40 and abs(pg - g) <= 40 and abs(pb - b) <= 40
# The picture starts beside the 208 px information column.
left, right = tx + 208 + 3, tx + tw - 15 - 3 * 32 - 2 * 5 - 3
middle = (left + right) // 2
top = ty
while top < ty + 65 and not near(middle, top):
    top += 1
odd = [(x, y) for y in range(top + 1, ty + 65) for x in range(left, right) if not near(x, y)]
print(top - ty, len(odd), *(odd[0] if odd else ()))
'
headers_clear() {
  local tile top odd ox oy
  for tile in 0 1 2 3; do
    read -r top odd ox oy <<<"$(screen snippet "$(printf '%s' "$header_code" | base64 -w0)" - \
      "$(tile_x $tile)" "$(tile_y $tile)" "$tile_w" ${colours[tile * 2]})"
    ((odd == 0)) || fail "${ww}x$wh, tile $tile: $odd pixels of its header's texts over its picture (which" \
      "starts $top px down the tile), the first at $ox $oy: $(screen pixel "$ox" "$oy")"
  done
}
headers_clear

# The pop-out: the first of the header's three 32 px buttons (5 px apart,
# 15 px from the tile's right edge, in the middle of the 65 px header).
click $(($(tile_x 0) + tile_w - 15 - 3 * 32 - 2 * 5 + 16)) $(($(tile_y 0) + 32))
popout=""
for _ in $(seq $((50 * wait_factor))); do
  popout=$(xwininfo -root -tree | grep -m1 '(/dev/video' | awk '{print $1}') || true
  [[ -n "$popout" ]] && break
  nap 0.2
done
[[ -n "$popout" ]] || fail "no pop-out window named after the camera"
geometry() {
  xwininfo -id "$popout" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
                                /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w, h, x, y}'
}
# It opens over the middle of the main window: moved left until only its
# right 200 px (with the close button) show, it leaves the tiles' pictures
# in sight.
read -r ow oh ox oy <<<"$(geometry)"
xdotool windowmove "$popout" $((200 - ow)) "$oy"
for _ in $(seq $((50 * wait_factor))); do
  read -r ow oh ox oy <<<"$(geometry)"
  ((ox == 200 - ow)) && break
  nap 0.1
done
# Below its 30 px title bar the pop-out is the picture.
step="pop-out open"
wait_colour $((ox + ow - 100)) $((oy + 30 + (oh - 30) / 2)) "${colours[0]}"
wait_colour "$(picture_x 0)" "$(picture_y 0)" "${colours[0]}" not
# The PiP text: light lines across the tile's middle (right of the pop-out).
text=$(screen count 182 204 217 40 $(($(tile_x 0) + 200)) $(($(tile_y 0) + tile_h / 2 - 60)) $((tile_w - 200)) 100)
((text > 100)) || fail "no PiP text in tile 0 while the pop-out is open ($text light pixels)"
for tile in 1 2 3; do
  wait_colour "$(picture_x $tile)" "$(picture_y $tile)" "${colours[tile * 2]}"
done

# Its close button, the square at the right end of the title bar.
click $((ox + ow - 15)) $((oy + 15))
for _ in $(seq $((50 * wait_factor))); do
  xwininfo -root -tree | grep -q '(/dev/video' || break
  nap 0.2
done
xwininfo -root -tree | grep -q '(/dev/video' && fail "the pop-out did not close"
step="pop-out closed"
wait_colour "$(picture_x 0)" "$(picture_y 0)" "${colours[0]}"

# At full HD the pictures of four tiles reach up into the header's height.
step="full HD"
xdotool windowsize "$(xwininfo -name OptavoViewer | awk '/Window id:/ {print $4; exit}')" 1920 1080
read -r wx wy ww wh < <(main_window "1920 1080")
tile_w=$(((ww - 20 - 5) / 2))
tile_h=$(((wh - 120 - 5) / 2))
for tile in 0 1 2 3; do
  wait_colour "$(picture_x $tile)" "$(picture_y $tile)" "${colours[tile * 2]}"
done
headers_clear

kill -INT "$viewer"
wait_viewer
[[ "$status" == 0 ]] || fail "exit status $status after SIGINT"
echo "PASS $case_name"
