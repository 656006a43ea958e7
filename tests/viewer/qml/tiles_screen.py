#!/usr/bin/env python3
"""Reads a screenshot of the X screen for the tiles' program test.

Usage: tiles_screen.py SHOT WIDTH HEIGHT COMMAND ARGUMENTS...
SHOT is raw RGB, WIDTH x HEIGHT, as `import -window root -depth 8 rgb:SHOT`
writes it. Commands:
  pixel X Y                  "r g b" of one pixel
  box R G B X Y W H          bounding box "x y w h" of the pixels of exactly
                             that colour in the region, or nothing
  count R G B TOL X Y W H    number of pixels within TOL of the colour
  bands R G B TOL X Y W H    one line "x y" per horizontal band of rows
                             holding such pixels: the leftmost such pixel
                             and the band's middle row, top to bottom
"""
import sys

from screen import box, count, near, region


def main():
    path, width, height, command = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    args = [int(float(a)) for a in sys.argv[5:]]
    with open(path, "rb") as shot:
        data = shot.read()
    if len(data) != width * height * 3:
        sys.exit("screenshot has %d bytes, expected %d" % (len(data), width * height * 3))

    def rgb(x, y):
        i = (y * width + x) * 3
        return data[i], data[i + 1], data[i + 2]

    if command == "pixel":
        print(*rgb(args[0], args[1]))
    elif command == "box":
        found = box(data, width, args[0:3], *region(args[3:7], width, height))
        if found:
            print(*found)
    elif command == "count":
        print(count(data, width, args[0:3], args[3], *region(args[4:8], width, height)))
    elif command == "bands":
        colour, tol = args[0:3], args[3]
        x0, y0, w, h = region(args[4:8], width, height)
        band = []
        for y in list(range(y0, y0 + h)) + [None]:
            hits = [] if y is None else [x for x in range(x0, x0 + w) if near(data, (y * width + x) * 3, colour, tol)]
            if hits:
                band.append((y, min(hits)))
            elif band:
                print(min(x for _, x in band), (band[0][0] + band[-1][0]) // 2)
                band = []
    else:
        sys.exit("unknown command " + command)


main()
