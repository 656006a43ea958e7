#!/usr/bin/env python3
"""Draws the viewer's artwork: every icon and logo of the QML bundle as SVG
Tiny 1.2, and the demo's banner picture as a JPEG (through ImageMagick).

Each icon is one row of ICONS: a file name, a glyph and the palette colours
of its states. The output is committed in viewer/qml/assets; the artwork test
runs this script again and compares, so edit the table here, run

    python3 viewer/qml/artwork/generate.py

and commit both. Only plain shapes, strokes and text are used: the SVG
renderer of Qt draws SVG Tiny (no filters, masks, gradients or CSS).
"""

import os
import subprocess
import sys

# The palette of the control library (components/Colors.qml).
PRIMARY = "#003A66"
PRIMARY_HOVER = "#6688A3"
PRIMARY_CLICK = "#326184"
DARK_BLUE = "#113355"
SECONDARY = "#B6CCD9"
TERTIARY = "#F46323"
TERTIARY_HOVER = "#FF823C"
TERTIARY_CLICK = "#D44A1A"
WHITE = "#FFFFFF"
WHITE_HOVER = "#EAEAEA"
WHITE_CLICK = "#C8C8C8"
DISABLE_GRAY = "#707D8E"
ALERT = "#E50012"

# State colours of the icon families: glyphs on the dark panels, on the light
# child windows, the white glyphs of the spin boxes and the orange actions.
ON_DARK = {"normal": SECONDARY, "mouseover": WHITE, "click": WHITE_CLICK,
           "selected": TERTIARY, "disable": DISABLE_GRAY}
ON_LIGHT = {"normal": PRIMARY, "mouseover": PRIMARY_HOVER, "click": PRIMARY_CLICK,
            "disable": DISABLE_GRAY}
WHITE_STATES = {"normal": WHITE, "mouseover": WHITE_HOVER, "click": WHITE_CLICK}
ACTION = {"normal": TERTIARY, "mouseover": TERTIARY_HOVER, "click": TERTIARY_CLICK,
          "disable": DISABLE_GRAY}


def stroke(colour, width=2):
    return f'fill="none" stroke="{colour}" stroke-width="{width}" stroke-linecap="round" stroke-linejoin="round"'


# Glyphs: each takes the state colour and returns the shapes of a drawing on
# a 32 x 32 grid (the tab on its own 140 x 41); the file's size scales it.
def g_close(c):
    return f'<path d="M9 9 L23 23 M23 9 L9 23" {stroke(c)}/>'


def g_minimise(c):
    return f'<path d="M9 16 L23 16" {stroke(c)}/>'


def g_maximise(c):
    return f'<rect x="9" y="9" width="14" height="14" {stroke(c, 1.5)}/>'


def g_restore(c):
    return (f'<rect x="8" y="12" width="12" height="12" {stroke(c, 1.5)}/>'
            f'<path d="M12 12 L12 8 L24 8 L24 20 L20 20" {stroke(c, 1.5)}/>')


def g_chevron(c):
    return f'<path d="M6 11 L16 21 L26 11" {stroke(c, 4)}/>'


def g_plus(c):
    return f'<path d="M16 6 L16 26 M6 16 L26 16" {stroke(c, 3.5)}/>'


def g_minus(c):
    return f'<path d="M6 16 L26 16" {stroke(c, 3.5)}/>'


def g_pencil(c):
    return (f'<path d="M6 26 L8 19 L21 6 L26 11 L13 24 Z" {stroke(c, 2.5)}/>'
            f'<path d="M18 9 L23 14" {stroke(c, 2.5)}/>')


def g_folder(c):
    return f'<path d="M4 9 L12 9 L15 12 L28 12 L28 25 L4 25 Z" {stroke(c, 2)}/>'


def g_info(c):
    return (f'<circle cx="16" cy="16" r="13" {stroke(c, 2.5)}/>'
            f'<path d="M16 14 L16 23" {stroke(c, 3)}/>'
            f'<circle cx="16" cy="9.5" r="2" fill="{c}"/>')


def g_camera(c):
    return (f'<circle cx="16" cy="16" r="15" fill="{c}"/>'
            f'<path d="M8 12 L12 12 L13.5 9.5 L18.5 9.5 L20 12 L24 12 L24 23 L8 23 Z" fill="{WHITE}"/>'
            f'<circle cx="16" cy="17" r="3.5" fill="{c}"/>')


def g_video(c):
    return (f'<circle cx="16" cy="16" r="15" fill="{c}"/>'
            f'<rect x="7" y="11" width="12" height="10" rx="1.5" fill="{WHITE}"/>'
            f'<polygon points="19,16 25,11.5 25,20.5" fill="{WHITE}"/>')


def g_stop(c):
    return (f'<circle cx="16" cy="16" r="15" fill="{c}"/>'
            f'<rect x="11" y="11" width="10" height="10" rx="1" fill="{WHITE}"/>')


def g_tab(c):
    return f'<path d="M0 41 L0 5 Q0 0 5 0 L135 0 Q140 0 140 5 L140 41 Z" fill="{c}"/>'


def g_pip(c):
    return (f'<rect x="4" y="6" width="24" height="20" {stroke(c, 2)}/>'
            f'<rect x="15" y="15" width="10" height="8" fill="{c}"/>')


def g_popout(c):
    return (f'<path d="M14 6 L6 6 L6 26 L26 26 L26 18" {stroke(c, 2.5)}/>'
            f'<path d="M18 6 L26 6 L26 14 M26 6 L15 17" {stroke(c, 2.5)}/>')


def g_enlarge(c):
    return (f'<path d="M5 12 L5 5 L12 5 M20 5 L27 5 L27 12 M27 20 L27 27 L20 27 M12 27 L5 27 L5 20" '
            f'{stroke(c, 2.5)}/>')


def g_close_round(c):
    return (f'<circle cx="16" cy="16" r="13" {stroke(c, 2.5)}/>'
            f'<path d="M11 11 L21 21 M21 11 L11 21" {stroke(c, 2.5)}/>')


def g_edit_round(c):
    return (f'<circle cx="16" cy="16" r="13" {stroke(c, 2.5)}/>'
            f'<path d="M10 22 L11 18 L19 10 L22 13 L14 21 Z" {stroke(c, 2)}/>')


def g_grid(columns, rows, line=1.5):
    def draw(c):
        width, height = 24 / columns, 20 / rows
        cells = "".join(
            f'<rect x="{4 + x * width:g}" y="{6 + y * height:g}" width="{width:g}" height="{height:g}" {stroke(c, line)}/>'
            for y in range(rows) for x in range(columns))
        return cells
    return draw


def g_grid_selected(columns, rows):
    # The chosen split: a filled tile in the state colour with the grid cut
    # out in the panel's colour, so it stands apart from the outlined ones.
    def draw(c):
        return f'<rect x="0" y="0" width="32" height="32" rx="3" fill="{c}"/>' + g_grid(columns, rows, 1)(PRIMARY)
    return draw


def g_add_round(c):
    return (f'<circle cx="16" cy="16" r="14" {stroke(c, 1.5)}/>'
            f'<path d="M16 9 L16 23 M9 16 L23 16" {stroke(c, 2)}/>')


def g_no_camera(c):
    return (f'<path d="M5 11 L10 11 L12 8 L20 8 L22 11 L27 11 L27 25 L5 25 Z" {stroke(c, 1.5)}/>'
            f'<circle cx="16" cy="17.5" r="4" {stroke(c, 1.5)}/>'
            f'<path d="M4 4 L28 28" {stroke(c, 1.5)}/>')


def g_warning(c):
    return (f'<polygon points="16,3 30,28 2,28" fill="{c}"/>'
            f'<path d="M16 11 L16 20" {stroke(WHITE, 3)}/>'
            f'<circle cx="16" cy="24" r="1.8" fill="{WHITE}"/>')


def g_error(c):
    return (f'<circle cx="16" cy="16" r="15" fill="{c}"/>'
            f'<path d="M16 8 L16 18" {stroke(WHITE, 3.5)}/>'
            f'<circle cx="16" cy="23" r="2" fill="{WHITE}"/>')


def g_success(c):
    return (f'<circle cx="16" cy="16" r="15" fill="{c}"/>'
            f'<path d="M9 16.5 L14 21.5 L23 11" {stroke(WHITE, 3.5)}/>')


def g_replug(c):
    return (f'<rect x="10" y="12" width="12" height="10" rx="2" fill="{c}"/>'
            f'<path d="M13 12 L13 6 M19 12 L19 6 M16 22 L16 29" {stroke(c, 2.5)}/>'
            f'<path d="M26 6 A11 11 0 0 1 26 26" {stroke(TERTIARY, 2)}/>')


def g_progress(c):
    return (f'<circle cx="16" cy="16" r="13" {stroke(SECONDARY, 3)}/>'
            f'<path d="M16 3 A13 13 0 0 1 29 16" {stroke(c, 3)}/>')


def g_flip_normal(c):
    return (f'<polygon points="6,26 14,26 14,8" fill="{c}"/>'
            f'<polygon points="18,26 26,26 18,8" {stroke(c, 1.5)}/>')


def g_flip_horizontal(c):
    return (f'<polygon points="14,26 14,8 6,26" {stroke(c, 1.5)}/>'
            f'<polygon points="18,26 18,8 26,26" fill="{c}"/>'
            f'<path d="M16 4 L16 29" {stroke(c, 1)}/>')


def g_flip_vertical(c):
    return (f'<polygon points="6,14 26,14 6,6" {stroke(c, 1.5)}/>'
            f'<polygon points="6,18 26,18 6,26" fill="{c}"/>'
            f'<path d="M3 16 L29 16" {stroke(c, 1)}/>')


def g_flip_rotate(c):
    return (f'<polygon points="8,24 16,24 16,10" fill="{c}"/>'
            f'<path d="M24 12 A9 9 0 1 0 25 20" {stroke(c, 2)}/>'
            f'<polygon points="21,9 27,10 25,15" fill="{c}"/>')


def wordmark(text, colour, size):
    def draw(_):
        return (f'<text x="0" y="{size * 0.8:g}" font-family="Liberation Sans, Arial, sans-serif" '
                f'font-size="{size:g}" font-weight="bold" fill="{colour}">{text}</text>')
    return draw


ICON_VIEW = "0 0 32 32"
TAB = (140, 41)


def one(name, glyph, colour, size, view=ICON_VIEW):
    """A row of the table: the file name, its glyph, the colour, the size in
    pixels (width, height) and the drawing's own coordinates."""
    return [(name, glyph, colour, size, view)]


def states(stem, glyph, colours, size=(32, 32), names=None, view=ICON_VIEW):
    """One row per state: stem + the state's ending, in the state's colour."""
    names = names or {"normal": "_normal", "mouseover": "_mouseover", "click": "_click"}
    return [(stem + suffix + ".svg", glyph, colours[state], size, view) for state, suffix in names.items()]


def wordmarks(stem, text, size):
    width, height = size
    view = f"0 0 {width} {height}"
    return (one(stem + ".svg", wordmark(text, WHITE, height), None, size, view)
            + one(stem + "_blue.svg", wordmark(text, PRIMARY, height), None, size, view))


MOUSE = {"normal": "_normal", "mouseover": "_mouse", "click": "_click"}


def split_states(stem, columns, rows):
    """A split button: outlined while not chosen; its press image, which is
    also its image while chosen, filled."""
    return (states(stem, g_grid(columns, rows), ON_DARK, names={"normal": "_normal", "mouseover": "_mouse"})
            + one(stem + "_click.svg", g_grid_selected(columns, rows), SECONDARY, (32, 32)))
FLIP = {"normal": "_normal", "mouseover": "_mouseover", "click": "_click",
        "selected": "_selected", "disable": "_disable"}

ICONS = (
    # title bar, tabs, logos
    states("zoomout", g_minimise, ON_DARK)
    + states("zoomin", g_maximise, ON_DARK)
    + states("maxwindow", g_restore, ON_DARK)
    + states("close", g_close, ON_DARK)
    + states("close_childwindow", g_close, {"normal": SECONDARY, "mouseover": ALERT, "click": ALERT},
             names={"normal": "_normal", "mouseover": "_mouseover"})
    + states("navItem", g_tab, {"normal": SECONDARY, "mouseover": WHITE_HOVER, "click": WHITE_CLICK},
             TAB, view="0 0 140 41")
    + states("navItem_selected", g_tab, ACTION, TAB, view="0 0 140 41")
    + one("navItem_disable.svg", g_tab, PRIMARY_CLICK, TAB, "0 0 140 41")
    + wordmarks("logo_Korvalin", "KORVALIN", (124, 20))
    + wordmarks("logo_OptavoViewer", "OptavoViewer", (128, 16))
    # control library
    + states("dropdown_blue", g_chevron, ON_DARK, (14, 14))
    + states("dropdown_darkblue", g_chevron, ON_LIGHT, (14, 14))
    + one("dropdown_gray_normal.svg", g_chevron, DISABLE_GRAY, (14, 14))
    + states("edit", g_pencil, ON_DARK, (12, 12),
             names={"normal": "_normal", "mouseover": "_mouseover", "click": "_click", "disable": "_disable"})
    + states("addition_white", g_plus, WHITE_STATES, (16, 16))
    + one("addition_gray_normal.svg", g_plus, DISABLE_GRAY, (16, 16))
    + states("subtraction_white", g_minus, WHITE_STATES, (16, 16))
    + one("subtraction_gray_normal.svg", g_minus, DISABLE_GRAY, (16, 16))
    + states("tooltip", g_info, ON_DARK, (14, 14), names={"normal": "_normal", "mouseover": "_mouseover"})
    + states("folder", g_folder, ON_LIGHT, (22, 22))
    # video area and tiles
    + states("camera", g_camera, ACTION, (55, 55),
             names={"normal": "_normal", "mouseover": "_mouseover", "click": "_click", "disable": "_disable"})
    + states("video", g_video, ACTION, (55, 55),
             names={"normal": "_normal", "mouseover": "_mouseover", "disable": "_disable"})
    + one("video_click.svg", g_stop, TERTIARY_CLICK, (55, 55))
    + one("video_click_mouseover.svg", g_stop, TERTIARY_HOVER, (55, 55))
    + states("pip", g_pip, ON_DARK)
    + states("popup_viewer", g_popout, ON_DARK, (30, 30))
    + states("enlarge", g_enlarge, ON_DARK, names=MOUSE)
    + states("close_camera", g_close_round, ON_DARK, names=MOUSE)
    + states("edit_camera", g_edit_round, ON_DARK, names=MOUSE)
    + split_states("window1", 1, 1)
    + split_states("window2", 2, 1)
    + split_states("window4", 2, 2)
    + split_states("window8", 4, 2)
    + states("+", g_add_round, ON_DARK, (70, 70),
             names={"normal": "_01_normal", "mouseover": "_02_mouse", "click": "_03_click"})
    + one("noconnected.svg", g_no_camera, DISABLE_GRAY, (180, 180))
    + one("error_message.svg", g_warning, TERTIARY, (180, 180))
    # firmware and alert windows
    + one("update_error.svg", g_error, ALERT, (80, 80))
    + one("update_successful.svg", g_success, PRIMARY, (80, 80))
    + one("update_replug.svg", g_replug, PRIMARY, (80, 80))
    + one("update_circle_progress.svg", g_progress, TERTIARY, (80, 80))
    # flip buttons of the image-control panel
    + states("flip_normal", g_flip_normal, ON_DARK, names=FLIP)
    + states("flip_horizontal", g_flip_horizontal, ON_DARK, names=FLIP)
    + states("flip_vertical", g_flip_vertical, ON_DARK, names=FLIP)
    + states("flip_rotate", g_flip_rotate, ON_DARK, names=FLIP)
)


def svg(glyph, colour, size, view):
    width, height = size
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" '
            f'width="{width}" height="{height}" viewBox="{view}">\n'
            f'{glyph(colour)}\n</svg>\n')


BANNER = "orin_Banner_WUX.jpg"


def banner(path):
    """The demo's 1280 x 720 banner: a dark-blue drawing of a lens and the
    eight camera ports in the upper half, plain black below."""
    draw = [
        "-fill", DARK_BLUE, "-draw", "rectangle 0,0 1279,359",
        "-fill", PRIMARY, "-draw", "circle 640,180 640,40",
        "-fill", DARK_BLUE, "-draw", "circle 640,180 640,80",
        "-fill", PRIMARY_CLICK, "-draw", "circle 640,180 640,120",
        "-fill", PRIMARY_HOVER, "-draw", "circle 612,152 612,140",
        "-stroke", SECONDARY, "-strokewidth", "3", "-fill", "none",
        "-draw", "line 80,320 1200,320",
    ]
    for port in range(8):
        x = 180 + port * 130
        draw += ["-draw", f"roundrectangle {x},290 {x + 60},310 4,4"]
    subprocess.run(["convert", "-size", "1280x720", "xc:black", *draw,
                    "-strip", "-quality", "92", "-sampling-factor", "4:4:4", path], check=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets")
    os.makedirs(out, exist_ok=True)
    names = set()
    for name, glyph, colour, size, view in ICONS:
        if name in names:
            sys.exit(f"{name} is drawn twice")
        names.add(name)
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(svg(glyph, colour, size, view))
    banner(os.path.join(out, BANNER))


if __name__ == "__main__":
    main()
