#!/usr/bin/env python3
"""Looks at a screenshot of the X screen for the viewer's program tests.

Usage: screen.py SHOT COMMAND ARGUMENTS...
SHOT is a raw RGB screenshot, width x height, written by
    import -window root -depth 8 rgb:SHOT
(the size is read from SHOT.size, "WIDTHxHEIGHT"). Commands:
  box R G B [X Y W H]      bounding box "x y w h" of the pixels of exactly
                           that colour (in the region), or nothing
  count R G B TOL X Y W H  number of pixels within TOL of the colour in
                           the region
  circles R G B X Y W H    centres "x y" of the radio indicators of that
                           colour (filled 14-18 px round marks) in the
                           region, top to bottom, then left to right
  extent R G B TOL X Y W H horizontal extent "x0 x1" of the pixels that are
                           NOT within TOL of the colour (a text on a plain
                           background), or nothing
"""
import sys


def load(path):
    with open(path + ".size") as size:
        width, height = (int(v) for v in size.read().strip().split("x"))
    with open(path, "rb") as shot:
        data = shot.read()
    if len(data) != width * height * 3:
        sys.exit("screenshot %s has %d bytes, expected %d" % (path, len(data), width * height * 3))
    return width, height, data


def region(args, width, height):
    if not args:
        return 0, 0, width, height
    x, y, w, h = (int(float(v)) for v in args)
    x0, y0 = max(0, x), max(0, y)
    return x0, y0, min(width, x + w) - x0, min(height, y + h) - y0


def near(data, offset, colour, tol):
    return all(abs(data[offset + i] - colour[i]) <= tol for i in range(3))


def box(data, width, colour, x, y, w, h):
    """Bounding box (x, y, w, h) of the pixels of exactly the colour in the
    region (already inside the screen), or None."""
    xs, ys = [], []
    needle = bytes(colour)
    for row in range(y, y + h):
        line = data[(row * width + x) * 3:(row * width + x + w) * 3]
        at = line.find(needle)
        while at != -1:
            if at % 3 == 0:
                xs.append(x + at // 3)
                ys.append(row)
            at = line.find(needle, at + 1)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def count(data, width, colour, tol, x, y, w, h):
    """Number of pixels within tol of the colour in the region."""
    return sum(1 for row in range(y, y + h) for col in range(x, x + w)
               if near(data, (row * width + col) * 3, colour, tol))


def main():
    path, command = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    width, height, data = load(path)
    colour = tuple(int(v) for v in args[:3])
    if command == "box":
        found = box(data, width, colour, *region(args[3:], width, height))
        if found:
            print(*found)
    elif command == "count":
        print(count(data, width, colour, int(args[3]), *region(args[4:], width, height)))
    elif command == "extent":
        tol = int(args[3])
        x, y, w, h = region(args[4:], width, height)
        cols = [col for col in range(x, x + w) for row in range(y, y + h)
                if not near(data, (row * width + col) * 3, colour, tol)]
        if cols:
            print(min(cols), max(cols))
    elif command == "circles":
        x, y, w, h = region(args[3:], width, height)
        seen = set()
        found = []
        for row in range(y, y + h):
            for col in range(x, x + w):
                if (col, row) in seen or not near(data, (row * width + col) * 3, colour, 0):
                    continue
                # The connected patch of the colour from here.
                stack, patch = [(col, row)], []
                seen.add((col, row))
                while stack:
                    px, py = stack.pop()
                    patch.append((px, py))
                    for nx, ny in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                        if x <= nx < x + w and y <= ny < y + h and (nx, ny) not in seen \
                                and near(data, (ny * width + nx) * 3, colour, 0):
                            seen.add((nx, ny))
                            stack.append((nx, ny))
                xs = [p[0] for p in patch]
                ys = [p[1] for p in patch]
                pw, ph = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
                # A disc or a ring with a dot fills most of its box, a glyph
                # of text does not reach that size.
                if 13 <= pw <= 19 and 13 <= ph <= 19 and len(patch) >= 0.45 * pw * ph:
                    found.append(((min(ys) + max(ys)) // 2, (min(xs) + max(xs)) // 2))
        for cy, cx in sorted(found):
            print(cx, cy)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
