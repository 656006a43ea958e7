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

    def region(x, y, w, h):
        return range(max(0, y), min(height, y + h)), range(max(0, x), min(width, x + w))

    def near(pixel, colour, tol):
        return all(abs(a - b) <= tol for a, b in zip(pixel, colour))

    if command == "pixel":
        print(*rgb(args[0], args[1]))
    elif command == "box":
        pattern, (rows, cols) = bytes(args[0:3]), region(*args[3:7])
        left, right, top, bottom = None, None, None, None
        for y in rows:
            row = data[(y * width + cols.start) * 3:(y * width + cols.stop) * 3]
            first = row.find(pattern)
            while first != -1 and first % 3:
                first = row.find(pattern, first + 1)
            if first == -1:
                continue
            last = row.rfind(pattern)
            while last % 3:
                last = row.rfind(pattern, 0, last + 2)
            left = first // 3 if left is None else min(left, first // 3)
            right = last // 3 if right is None else max(right, last // 3)
            top = y if top is None else top
            bottom = y
        if left is not None:
            print(cols.start + left, top, right - left + 1, bottom - top + 1)
    elif command == "count":
        colour, tol, (rows, cols) = args[0:3], args[3], region(*args[4:8])
        print(sum(1 for y in rows for x in cols if near(rgb(x, y), colour, tol)))
    elif command == "bands":
        colour, tol, (rows, cols) = args[0:3], args[3], region(*args[4:8])
        band = []
        for y in list(rows) + [None]:
            hits = [] if y is None else [x for x in cols if near(rgb(x, y), colour, tol)]
            if hits:
                band.append((y, min(hits)))
            elif band:
                print(min(x for _, x in band), (band[0][0] + band[-1][0]) // 2)
                band = []
    else:
        sys.exit("unknown command " + command)


main()
