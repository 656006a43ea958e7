#!/usr/bin/env bash
# The video area of the viewer program as a user drives it: clicks with
# xdotool on the X server run-under-xvfb.sh gives it, checked on the screen
# and on the files the viewer writes; the tabs and the tile count are seen
# through the probe plugin. Cameras are bound to tiles through the
# "Available Camera" pop-up of the "Simulation" tab.
#   viewer_program_test.sh CASE path/to/OptavoViewer
# Cases:
#   photo        four tiles streaming; the photo button writes one PNG of
#                the frame's size per tile
#   photo-quit   a quit 0 to 0.5 s after a photo ends the viewer with 0, and
#                the photo is whole or absent; photo-quit-TILES-HOW the same
#                with 1, 4 or 8 tiles and SIGINT, SIGTERM or the window's close
#   record-mjpg  a recording of an MJPG stream, stopped once its file holds a
#                frame, is MJPEG
#   record-yuy2  the same of a YUY2 stream is H.264
#   no-library   without the library the log says so and an alert window
#                (530 px wide, empty title) of the viewer's process shows
#   alert-keys   the alert of a missing library opens with its OK button
#                framed (a dark ring, a white one inside it), and closes on
#                Return, and in a second run on Escape, pressed on the X
#                server's keyboard
#   markup-name  a camera whose name holds markup is listed as plain text
#   alert-on-top under a window manager (openbox), the alert of a missing
#                library is the top-most window, transient for the main
#                window, centred on it once it is maximised, and drawn there
#   dialog-returns  under openbox, the Options window makes way for its
#                folder dialog (drawn in the main window, which is then the
#                top-most window) and comes back as the top-most window, drawn,
#                once the dialog is cancelled
#   long-image-path  with a photo folder path of 1 MB in the settings, the
#                photo button's "Folder not found" alert is of bounded size,
#                the log holds the whole path, and the alert's OK closes it
set -euo pipefail

case_name=$1
program=$2
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../program_lib.sh"
source "$here/../ui_lib.sh"
start_screen_reader

# Whether the pixel at x y is within TOLERANCE (default 12) of the colour
# "r g b": pixel_is X Y R G B [TOLERANCE].
pixel_is() {
  local r g b t=${6:-12}
  read -r r g b <<<"$(screen pixel "$1" "$2")"
  [[ -n "$b" ]] && ((r - $3 <= t && $3 - r <= t && g - $4 <= t && $4 - g <= t && b - $5 <= t && $5 - b <= t))
}

# The window's geometry and the video area's place in it. The user's home
# has the usual folders for photos and videos. The window is waited for at
# its own 1125 x 720, or at $window_size ("WIDTH HEIGHT") when that is set (a
# window manager maximises it).
start() {
  mkdir -p "$work/home/Pictures" "$work/home/Videos"
  start_viewer $(probe_env) "$@"
  read -r wx wy ww wh <<<"$(main_window "${window_size:-1125 720}")"
  # Clicks count once the window is painted (its left margin's colour).
  until_true 60 pixel_is $((wx + 4)) $((wy + 200)) 0 58 102 || fail "the window is not painted"
}

# Clicks a tab and waits for what it shows: the settings, the tools, or the
# preview mode (a click the program lost is made again).
tab() {
  case "$1" in
    Setting) click_until main settingTab "" "" eval '[[ "$(ui_state previewMode)" == false ]] && shown main settingsStack' ;;
    Tools) click_until main toolsTab "" "" shown main fileExpander ;;
    Simulation) click_until main simulationTab "" "" eval '[[ "$(ui_state previewMode)" == true ]]' ;;
  esac
}

# The video area in preview mode: x, width; the grid starts 47 px down and
# is the window's height less 120 high.
preview_area() {
  area_x=$((wx + 10))
  area_w=$((ww - 20))
}

# Centre "x y" of tile `index` of `split` tiles in preview mode.
tile_centre() {
  local index=$1 split=$2 columns rows column row cell_w cell_h
  columns=$([[ $split == 8 ]] && echo 4 || echo 2)
  ((split < columns)) && columns=$split
  rows=$(((split + columns - 1) / columns))
  column=$((index % columns))
  row=$((index / columns))
  cell_w=$(((area_w - 5 * (columns - 1)) / columns))
  cell_h=$(((wh - 120 - 5 * (rows - 1)) / rows))
  echo $((area_x + column * (cell_w + 5) + cell_w / 2)) $((wy + 47 + row * (cell_h + 5) + cell_h / 2))
}

split_shown() { [[ "$(ui_state enableViewer)" == "$1" ]]; }
# Clicks the split button of N tiles until the viewer shows N tiles (at
# most three times, each click given 15 s times wait_factor).
split_button() {
  local index tries=0
  case "$1" in 1) index=0 ;; 2) index=1 ;; 4) index=2 ;; 8) index=3 ;; esac
  until split_shown "$1"; do
    ((tries++ < 3)) || fail "the viewer shows $(ui_state enableViewer) tiles after three clicks on the split button of $1"
    click_at $((area_x + area_w - 320 - 183 + index * 47 + 21)) $((wy + wh - 21))
    until_true 15 split_shown "$1" || true
  done
}

# The camera-selection pop-up's inside, "x y w h", when it shows.
popup_box() {
  popup=$(screen box 17 51 85 "$area_x" "$wy" "$area_w" "$wh")
  [[ -n "$popup" ]]
}

# Opens the pop-up with the add button of a tile, picks the first camera
# free for it and confirms.
bind_first_free_camera() {
  local x y px py pw ph
  read -r x y <<<"$(tile_centre "$1" "$2")"
  # The tile shows its add button once the device list has come.
  until_true 60 add_button_drawn "$x" "$y" ||
    fail "tile $1 shows no add button at $x $y within $((60 * wait_factor)) s (the window measured" \
      "${ww}x$wh at $wx $wy)"
  # A click while a slow program (the sanitizer build under load) still lays
  # out its window can be lost: it is repeated when no pop-up came.
  local tries=0
  until click_at "$x" "$y" && until_true 15 popup_box; do
    ((++tries < 3)) || fail "no camera-selection pop-up after $tries clicks on tile $1"
  done
  read -r px py pw ph <<<"$popup"
  # The first white (enabled) radio mark is the first free camera's.
  read -r x y <<<"$(screen circles 255 255 255 "$px" "$py" "$pw" "$ph" | head -n1)"
  [[ -n "$x" ]] || fail "no free camera listed for tile $1"
  click_at "$x" "$y"
  # The chosen camera's profile box opens below the rows: the pop-up grows
  # (Confirm moves down with its bottom edge).
  popup_grown() { popup_box && ((${popup##* } > ph)); }
  until_true 3 popup_grown || until_true 30 popup_box || fail "the pop-up closed on choosing a camera"
  read -r px py pw ph <<<"$popup"
  click_at $((px + pw - 55)) $((py + ph - 21))
  until_true 30 eval '! popup_box' || fail "the pop-up stays after Confirm"
}

# The picture's centre of a tile of the four-tile preview (the information
# column takes the tile's left 210 px).
picture_centre() {
  local x y cell_w
  read -r x y <<<"$(tile_centre "$1" 4)"
  cell_w=$(((area_w - 5) / 2))
  echo $((x - cell_w / 2 + 210 + (cell_w - 212) / 2)) "$y"
}

# The cameras' colours, in the device list's order (the cases that look at
# pictures run on the eight-camera board).
mapfile -t colours < <(board_colours)

# An alert window of the viewer's process (530 px wide, empty title); sets
# alert_id. On X a window without a title is named after the application
# alone; a titled one reads "TITLE — OptavoViewer".
alert_found() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$viewer" 2>/dev/null); do
    [[ "$(xdotool getwindowname "$id")" == "OptavoViewer" ]] || continue
    xwininfo -id "$id" | grep -q "^ *Width: 530$" && alert_id=$id && return 0
  done
  return 1
}

# The record button outside preview mode: the area is right of the 460 px
# settings panel; under 800 px it is in its small variant.
record_button() {
  local viewer_width=$((ww - 460)) bottom=20
  ((viewer_width < 800)) && bottom=30
  local vx=$((wx + ww - 22 - (viewer_width - 30)))
  echo $((vx + (viewer_width - 30 - 130) / 2 + 75 + 27)) $((wy + wh - bottom - 27))
}

record_case() {
  # preferredFormat: 0 opens a camera in MJPG, 2 in YUY2.
  mkdir -p "$(dirname "$settings_file")"
  printf '[General]\npreferredFormat=%s\n' "$1" >"$settings_file"
  start
  preview_area
  tab Simulation
  split_button 1
  bind_first_free_camera 0 1
  tab Setting
  local x y
  read -r x y <<<"$(record_button)"
  # The button is orange once the focused camera streams.
  until_true 60 pixel_is "$x" $((y - 22)) 244 99 35 || fail "the record button stays disabled"
  click_at "$x" "$y"
  # The file is made at the recording's first frame, and its frames reach it
  # later (the writer holds a few; the H.264 encoder opens and then holds a
  # few more): the stop comes once the file holds a frame's chunk, an "00dc"
  # after the start of the "movi" list (the header names the chunk id too).
  has_frame() {
    local file
    file=$(find "$work/home/Videos" -type f 2>/dev/null | head -n1)
    [[ -n "$file" ]] && grep -abo "movi\|00dc" "$file" |
      awk -F: '$2 == "movi" && !m {m = $1} $2 == "00dc" && m && $1 > m {found = 1} END {exit !found}'
  }
  until_true 60 has_frame || fail "no frame in a video file within 60 s of the record button"
  click_at "$x" "$y"
  local video=""
  for _ in $(seq $((100 * wait_factor))); do
    video=$(find "$work/home/Videos" -type f -size +0 2>/dev/null | head -n1 || true)
    [[ -n "$video" ]] && break
    nap 0.2
  done
  [[ -n "$video" ]] || fail "no recording in $work/home/Videos"
  # The file is read once its writer has ended it.
  codec=""
  read_codec() {
    video=$(find "$work/home/Videos" -type f -size +0 2>/dev/null | head -n1 || true)
    codec=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$video" 2>/dev/null) &&
      [[ -n "$codec" ]]
  }
  until_true 30 read_codec || true
  [[ "$codec" == "$2" ]] || fail "the recording $video is $codec, expected $2"
}

case "$case_name" in
  photo)
    start
    preview_area
    tab Simulation
    split_button 4
    for tile in 0 1 2 3; do
      bind_first_free_camera "$tile" 4
    done
    for tile in 0 1 2 3; do
      read -r x y <<<"$(picture_centre "$tile")"
      # The camera's colour, give or take the rounding of its frames.
      until_true 60 pixel_is "$x" "$y" ${colours[$tile]} 4 || fail "tile $tile does not show camera $tile's colour"
    done
    click_at $((area_x + area_w / 2)) $((wy + wh - 10 - 27))
    pictures=()
    for _ in $(seq $((100 * wait_factor))); do
      mapfile -t pictures < <(find "$work/home/Pictures" -type f -name "*.png" 2>/dev/null || true)
      ((${#pictures[@]} >= 4)) && break
      nap 0.2
    done
    # Every photo's writer has ended (its line comes once the file has its
    # name): none of their files is half written or under a temporary name.
    photos_logged() { (($(grep -c "\[info\] .*\] Save image to " "$work/out.$run" || true) >= 4)); }
    until_true 60 photos_logged || fail "fewer than four photos in the log: $(grep "Save image to" "$work/out.$run")"
    mapfile -t pictures < <(find "$work/home/Pictures" -type f 2>/dev/null || true)
    ((${#pictures[@]} == 4)) || fail "${#pictures[@]} pictures, expected 4: ${pictures[*]}"
    # Each photo in the colour of its camera (the names carry no tile).
    unseen=" 0 1 2 3 " found=""
    for picture in "${pictures[@]}"; do
      size=$(identify -format '%m %wx%h' "$picture")
      [[ "$size" == "PNG 1920x1200" ]] || fail "$picture is $size, expected PNG 1920x1200"
      read -r r g b _ <<<"$(identify -format '%[pixel:p{960,600}]' "$picture" | tr -dc '0-9,' | tr ',' ' ')"
      found+=" ($r $g $b)"
      for tile in 0 1 2 3; do
        read -r wr wg wb <<<"${colours[$tile]}"
        if ((r - wr <= 4 && wr - r <= 4 && g - wg <= 4 && wg - g <= 4 && b - wb <= 4 && wb - b <= 4)); then
          unseen=${unseen/ $tile / }
        fi
      done
    done
    [[ "$unseen" == " " ]] || fail "no photo in the colour of camera(s)$unseen; the photos show$found"
    ;;

  photo-quit | photo-quit-*)
    # A quit just after a photo, while the photos are still being saved when
    # the event loop ends, 0 and 0.1 s after the click: "photo-quit" by
    # SIGINT with one tile (and 0.25 and 0.5 s too), "photo-quit-TILES-HOW"
    # with 1, 4 or 8 tiles by SIGINT ("INT"), SIGTERM ("TERM") or the
    # window's close through the window manager ("close", as a user closes
    # it). Every run ends with 0 and leaves only whole photos.
    tiles=1 how=INT
    rows=("INT 0" "INT 0.1" "INT 0.25" "INT 0.5")
    if [[ "$case_name" == photo-quit-* ]]; then
      IFS=- read -r _ _ tiles how <<<"$case_name"
      rows=("$how 0" "$how 0.1")
    fi
    if [[ "$how" == close ]]; then
      start_window_manager
      window_size="1920 1080"
    fi
    for row in "${rows[@]}"; do
      read -r how delay <<<"$row"
      rm -rf "$work/home/Pictures"
      start
      main=$(main_window_id)
      preview_area
      tab Simulation
      split_button "$tiles"
      for ((tile = 0; tile < tiles; tile++)); do
        bind_first_free_camera "$tile" "$tiles"
      done
      # Every tile streams (shows its camera's colour) before the first photo.
      for ((tile = 0; tile < tiles; tile++)); do
        read -r x y <<<"$(tile_centre "$tile" "$tiles")"
        until_true 60 pixel_is $((x + 105)) "$y" ${colours[$tile]} 40 ||
          fail "tile $tile does not show camera $tile's colour ($row)"
      done
      photo_x=$((area_x + area_w / 2))
      photo_y=$((wy + wh - 10 - 27))
      # A first photo of every tile, saved while the viewer runs: the button
      # takes clicks, and every tile streams.
      saved_lines() { grep -c "\[info\] .*\] Save image to " "$work/out.$run" || true; }
      every_tile_saved() {
        local t
        for ((t = 0; t < tiles; t++)); do
          grep -q "\[info\] \[$t\] Save image to " "$work/out.$run" || return 1
        done
      }
      # A tile whose camera has only just been chosen may not capture yet
      # and then takes no photo: the button is clicked again (at most three
      # times; a tile still saving refuses the click) until every tile has
      # saved one.
      tries=0
      until click_at "$photo_x" "$photo_y" && until_true 30 every_tile_saved; do
        ((++tries < 3)) || fail "no first photo of each of $tiles tiles after $tries clicks ($row)"
      done
      before=$(saved_lines)
      click_at "$photo_x" "$photo_y"
      sleep "$delay"
      if [[ "$how" == close ]]; then
        # The window manager's close key, as a user closes the window.
        xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4
      else
        kill -"$how" "$viewer"
      fi
      wait_viewer
      [[ "$status" == 0 ]] || fail "exit status $status after $how $delay s after a photo of $tiles tiles, expected 0"
      # A sanitizer's report from another thread can race the exit's status.
      ! grep -q "ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error:\|WARNING: ThreadSanitizer" \
        "$work/out.$run" || fail "a sanitizer report after $how $delay s after a photo of $tiles tiles"
      mapfile -t pictures < <(find "$work/home/Pictures" -type f 2>/dev/null || true)
      ((${#pictures[@]} >= tiles && ${#pictures[@]} <= before + tiles)) ||
        fail "${#pictures[@]} files after $how $delay s after a photo of $tiles tiles: ${pictures[*]}"
      # Every file a whole photo: decoded to its last pixel, warnings (a
      # cut file) as errors, in the same read that gives its size.
      for picture in "${pictures[@]}"; do
        [[ "$picture" == *.png ]] || fail "$picture is no photo's name ($row, $tiles tiles)"
        size=$(identify -regard-warnings -format '%m %wx%h' "$picture" 2>"$work/identify") ||
          fail "$picture is no whole image ($row, $tiles tiles): $(cat "$work/identify")"
        # The first camera streams 1920 x 1200; the others at their own sizes.
        [[ "$size" == "PNG 1920x1200" || ($tiles -gt 1 && "$size" == PNG\ *) ]] ||
          fail "$picture is $size, expected PNG 1920x1200"
      done
      (($(saved_lines) == ${#pictures[@]})) ||
        fail "the log's $(saved_lines) saved photos differ from the ${#pictures[@]} files ($row, $tiles tiles)"
    done
    ;;

  record-mjpg)
    record_case 0 mjpeg
    ;;

  record-yuy2)
    record_case 2 h264
    ;;

  no-library)
    # The alert may show before the main window is found: its size is not
    # used here.
    LD_LIBRARY_PATH="" start_viewer
    main_window >/dev/null
    until_true 60 grep -q "Load OptavoSDK Fail" "$work/out.$run" || fail "no \"Load OptavoSDK Fail\" in the log"
    until_true 60 alert_found || fail "no 530 px alert window with an empty title of the viewer's process"
    ;;

  alert-keys)
    for key in Return Escape; do
      LD_LIBRARY_PATH="" start_viewer
      until_true 60 alert_found || fail "$key run: no 530 px alert window with an empty title of the viewer's process"
      alert_open() { xwininfo -id "$alert_id" 2>/dev/null | grep -q "IsViewable"; }
      # OK (70 x 30) ends 10 px above the alert's bottom, in the middle of
      # the 500 px column 17 px in; its focus frame lies 4 px around it:
      # the dark ring outside, the white one inside.
      read -r ax ay aw ah <<<"$(window_geometry "$alert_id")"
      ok_top=$((ay + ah - 40))
      ok_left=$((ax + 17 + 215))
      framed() {
        pixel_is $((ok_left + 35)) $((ok_top - 3)) 0 58 102 40 && pixel_is $((ok_left + 35)) $((ok_top - 1)) 255 255 255 40 &&
          pixel_is $((ok_left - 3)) $((ok_top + 15)) 0 58 102 40
      }
      # A loaded machine draws the new window late: its light body first.
      until_true $((60 * wait_factor)) pixel_is $((ax + 8)) $((ay + 40)) 182 204 217 ||
        fail "the alert's body is not drawn: $(screen pixel $((ax + 8)) $((ay + 40)))"
      until_true $((10 * wait_factor)) framed || fail "no focus frame around OK: $(screen pixel $((ok_left + 35)) $((ok_top - 3)))," \
        "$(screen pixel $((ok_left + 35)) $((ok_top - 1))), $(screen pixel $((ok_left - 3)) $((ok_top + 15)))"
      xdotool key "$key"
      until_true 30 eval '! alert_open' || fail "the alert stays open after $key"
      kill -0 "$viewer" || fail "the viewer ended with the alert"
      kill -INT "$viewer"
      wait_viewer
    done
    ;;

  alert-on-top)
    start_window_manager
    LD_LIBRARY_PATH="" start_viewer
    # The alert and the main window are both named after the application
    # (the alert has no title of its own): told apart by their widths, the
    # main window maximised to the whole 1920 x 1080 screen.
    alert=
    main=
    windows_found() {
      local id info
      for id in $(xdotool search --onlyvisible --pid "$viewer" 2>/dev/null); do
        [[ "$(xdotool getwindowname "$id" 2>/dev/null)" == "OptavoViewer" ]] || continue
        info=$(xwininfo -id "$id" 2>/dev/null) || continue
        grep -q "^ *Width: 530$" <<<"$info" && alert=$id
        grep -q "^ *Width: 1920$" <<<"$info" && grep -q "^ *Height: 1080$" <<<"$info" && main=$id
      done
      [[ -n "$alert" && -n "$main" ]]
    }
    until_true 60 windows_found || fail "no 530 px alert ($alert) and maximised main window ($main) of the viewer"
    until_true 30 top_most "$alert" || fail "the alert is not the top-most window: $(xprop -root _NET_CLIENT_LIST_STACKING)," \
      "alert $(printf '0x%x' "$alert"), main window $(printf '0x%x' "$main")"
    xprop -id "$alert" WM_TRANSIENT_FOR | grep -q "$(printf '0x%x' "$main")" \
      || fail "the alert is not transient for the main window: $(xprop -id "$alert" WM_TRANSIENT_FOR)"
    centred() {
      read -r ax ay aw ah <<<"$(window_geometry "$alert")"
      ((ax + aw / 2 - 960 <= 2 && 960 - ax - aw / 2 <= 2 && ay + ah / 2 - 540 <= 2 && 540 - ay - ah / 2 <= 2))
    }
    # The viewer centres the alert again when it handles the main window's
    # maximise, which a busy machine's viewer, still starting, may do many
    # seconds after the window manager maximised it.
    until_true 30 centred || fail "the alert at $ax $ay (${aw} x $ah) is not centred on the 1920 x 1080 main window"
    # What the screen shows there is the alert's light body, left of its
    # column, below its title bar.
    until_true 30 pixel_is $((ax + 8)) $((ay + 40)) 182 204 217 \
      || fail "the alert's body is not drawn at $((ax + 8)) $((ay + 40)): $(screen pixel $((ax + 8)) $((ay + 40)))"
    ;;

  markup-name)
    start
    preview_area
    tab Simulation
    split_button 1
    read -r x y <<<"$(tile_centre 0 1)"
    click_at "$x" "$y"
    until_true 30 popup_box || fail "no camera-selection pop-up"
    read -r px py pw ph <<<"$popup"
    read -r cx cy <<<"$(screen circles 255 255 255 "$px" "$py" "$pw" "$ph" | head -n1)"
    [[ -n "$cx" ]] || fail "the camera is not listed"
    # Drawn as markup the name would be a short red word; as text it is a
    # long white line with no red.
    [[ $(screen count 255 0 0 90 "$px" "$py" "$pw" "$ph") == 0 ]] || fail "red text in the pop-up"
    read -r x0 x1 <<<"$(screen extent 17 51 85 40 $((cx + 12)) $((cy - 8)) $((px + pw - cx - 12)) 16)"
    ((x1 - x0 > 150)) || fail "the name is $((x1 - x0)) px wide, too short for the literal text"
    ;;

  dialog-returns)
    start_window_manager
    window_size="1920 1080" start
    main=$(main_window_id)
    tab Tools
    # The "File" expander of the Tools tab, then its "Options" row; a click
    # a busy program loses is repeated.
    options_shown() { viewable_window Options >/dev/null; }
    shown main optionsRow || click_until main fileExpander "" 15 shown main optionsRow
    click_until main optionsRow "" "" options_shown
    options=$(xwininfo -name Options | awk '/Window id:/ {print $4; exit}')
    until_true 30 top_most "$options" || fail "the Options window is not the top-most window"
    # The folder button of the "Image" line opens the folder dialog in the
    # main window: the Options window no longer covers it.
    # Clicks and keys a busy program loses are repeated.
    read -r ox oy ow oh <<<"$(window_geometry "$options")"
    tries=0
    until top_most "$main"; do
      ((tries++ < 3)) || fail "the Options window stays over the folder dialog:" \
        "$(xprop -root _NET_CLIENT_LIST_STACKING), main window $main, Options $options"
      click_at $((ox + ow - 24)) $((oy + 227))
      until_true 10 top_most "$main" || true
    done
    # Cancelled with Escape (the dialog has the keyboard), it comes back to
    # the front, its light body drawn.
    tries=0
    until top_most "$options"; do
      ((tries++ < 3)) || fail "the Options window is not the top-most window after the dialog:" \
        "$(xprop -root _NET_CLIENT_LIST_STACKING), main window $main, Options $options"
      xdotool key Escape
      until_true 10 top_most "$options" || true
    done
    options_shown || fail "the Options window is not shown after the dialog"
    read -r ox oy ow oh <<<"$(window_geometry "$options")"
    until_true 30 pixel_is $((ox + 8)) $((oy + 40)) 182 204 217 \
      || fail "the Options window is not drawn at $((ox + 8)) $((oy + 40)): $(screen pixel $((ox + 8)) $((oy + 40)))"
    ;;

  long-image-path)
    # Set by hand: the folder does not exist, and its path is 1 MB long.
    mkdir -p "$(dirname "$settings_file")"
    printf '[General]\nimagePath=/nonexistent/%s\n' "$(head -c 1048576 /dev/zero | tr '\0' p)" >"$settings_file"
    start
    preview_area
    tab Simulation
    split_button 4
    bind_first_free_camera 0 4
    read -r x y <<<"$(picture_centre 0)"
    until_true 60 pixel_is "$x" "$y" ${colours[0]} 40 || fail "tile 0 does not show camera 0's colour"
    click_at $((area_x + area_w / 2)) $((wy + wh - 10 - 27))
    until_true 30 alert_found || fail "no alert window within 30 s of the photo button"
    read -r ax ay aw ah <<<"$(window_geometry "$alert_id")"
    ((ah < 600)) || fail "the alert is $ah px high"
    "$python" - "$log_file" <<'PY' || fail "the log lacks the whole folder path"
import sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
sys.exit(0 if "Folder not found: /nonexistent/" + "p" * 1048576 + " Please" in text else 1)
PY
    # The viewer answers: OK (centred, 25 px above the bottom) closes the
    # alert; a click a busy program loses is repeated.
    alert_open() { xwininfo -id "$alert_id" 2>/dev/null | grep -q "IsViewable"; }
    tries=0
    while alert_open; do
      ((tries++ < 5)) || fail "the alert stays open after $tries clicks on OK"
      click_at $((ax + aw / 2)) $((ay + ah - 25))
      until_true 5 eval '! alert_open' || true
    done
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac
