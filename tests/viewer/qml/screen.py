#!/usr/bin/env python3
"""Answers questions about the X screen for the viewer's program tests.

Usage: screen.py serve
Runs as one long-lived helper of a test script (program_lib.sh starts it):
it reads one question a line, tab-separated, captures the part of the
screen of $DISPLAY the question needs (straight from the X server, fresh
for every question) and writes the answer's lines, then "--end 0" (or
"--end 1" when the question failed; its error goes to stderr). Questions:
  pixel X Y                  "r g b" of one pixel
  digest X Y W H             a digest of the region's pixels, which changes
                             when any of them does
  box R G B [X Y W H]        bounding box "x y w h" of the pixels of exactly
                             that colour (in the region), or nothing
  count R G B TOL X Y W H    number of pixels within TOL of the colour in
                             the region
  bands R G B TOL X Y W H    one line "x y" per horizontal band of rows
                             holding such pixels: the leftmost such pixel
                             and the band's middle row, top to bottom
  circles R G B X Y W H      centres "x y" of the radio indicators of that
                             colour (filled 14-18 px round marks) in the
                             region, top to bottom, then left to right
  extent R G B TOL X Y W H   horizontal extent "x0 x1" of the pixels that
                             are NOT within TOL of the colour (a text on a
                             plain background), or nothing
  snippet CODE CROP ARGS...  runs the Python CODE (base64) on the screen, or
                             on its part CROP ("WxH+X+Y", "-" for all): it
                             finds `args`, `pixels` (RGB bytes), `width`,
                             `height` and `pixel(x, y)` (an "r,g,b" text)
Coordinates are the screen's; a region is clipped to the screen.
"""
import base64
import contextlib
import ctypes
import hashlib
import io
import sys
import traceback


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class Screen:
    """The X screen, read with XGetImage (what a screenshot tool does, without
    starting a process per look)."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        # An X error (a capture the server refuses) fails the question
        # instead of ending the helper.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.handler = handler_type(lambda display, event: 0)
        self.x11.XSetErrorHandler(self.handler)
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("screen.py: cannot open the display")
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.width = self.x11.XDisplayWidth(self.display, 0)
        self.height = self.x11.XDisplayHeight(self.display, 0)

    def grab(self, x, y, w, h):
        """RGB bytes of the region (inside the screen), row by row."""
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, ctypes.c_ulong(-1).value, 2)
        if not image:
            raise RuntimeError("XGetImage of %dx%d+%d+%d failed" % (w, h, x, y))
        try:
            info = image.contents
            if info.bits_per_pixel != 32 or info.byte_order != 0 or \
                    (info.red_mask, info.green_mask, info.blue_mask) != (0xff0000, 0xff00, 0xff):
                raise RuntimeError("unexpected screen format: %d bits per pixel, byte order %d" %
                                   (info.bits_per_pixel, info.byte_order))
            raw = ctypes.string_at(info.data, info.bytes_per_line * h)
        finally:
            self.x11.XDestroyImage(image)
        if info.bytes_per_line != 4 * w:
            raw = b"".join(raw[row * info.bytes_per_line:row * info.bytes_per_line + 4 * w] for row in range(h))
        # Each pixel is B, G, R, unused.
        rgb = bytearray(3 * w * h)
        rgb[0::3] = raw[2::4]
        rgb[1::3] = raw[1::4]
        rgb[2::3] = raw[0::4]
        return bytes(rgb)

    def clip(self, args):
        """The region "X Y W H" (or the whole screen for none) within the
        screen."""
        if not args:
            return 0, 0, self.width, self.height
        x, y, w, h = (int(float(v)) for v in args)
        x0, y0 = max(0, x), max(0, y)
        return x0, y0, max(0, min(self.width, x + w) - x0), max(0, min(self.height, y + h) - y0)


def near(data, offset, colour, tol):
    return all(abs(data[offset + i] - colour[i]) <= tol for i in range(3))


def box(data, width, colour, w, h):
    """Bounding box (x, y, w, h) of the pixels of exactly the colour in a
    capture width wide (the region its first w columns, h rows), or None."""
    xs, ys = [], []
    needle = bytes(colour)
    for row in range(h):
        line = data[row * width * 3:(row * width + w) * 3]
        at = line.find(needle)
        while at != -1:
            if at % 3 == 0:
                xs.append(at // 3)
                ys.append(row)
            at = line.find(needle, at + 1)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def circles(data, w, h, colour):
    """Centres (x, y) of the filled round marks of the colour, in the
    capture's coordinates, top to bottom, then left to right."""
    # The pixels of exactly the colour, found a row at a time by the bytes'
    # own search (a look at every pixel in Python costs a fifth of a second
    # for a pop-up).
    needle = bytes(colour)
    hits = set()
    for row in range(h):
        line = data[row * w * 3:(row + 1) * w * 3]
        at = line.find(needle)
        while at != -1:
            if at % 3 == 0:
                hits.add((at // 3, row))
            at = line.find(needle, at + 1)
    seen = set()
    found = []
    for start in sorted(hits, key=lambda p: (p[1], p[0])):
        if start in seen:
            continue
        # The connected patch of the colour from here.
        stack, patch = [start], []
        seen.add(start)
        while stack:
            px, py = stack.pop()
            patch.append((px, py))
            for near_pixel in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                if near_pixel in hits and near_pixel not in seen:
                    seen.add(near_pixel)
                    stack.append(near_pixel)
        xs = [p[0] for p in patch]
        ys = [p[1] for p in patch]
        pw, ph = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
        # A disc or a ring with a dot fills most of its box, a glyph of
        # text does not reach that size.
        if 13 <= pw <= 19 and 13 <= ph <= 19 and len(patch) >= 0.45 * pw * ph:
            found.append(((min(ys) + max(ys)) // 2, (min(xs) + max(xs)) // 2))
    return [(cx, cy) for cy, cx in sorted(found)]


def snippet(screen, code, crop, args):
    """Runs a snippet on the capture of the crop "WxH+X+Y" (or the screen)."""
    if crop == "-":
        x, y, w, h = screen.clip([])
    else:
        size, x, y = crop.split("+")
        w, h = size.split("x")
        x, y, w, h = screen.clip([x, y, w, h])
    pixels = screen.grab(x, y, w, h)

    def pixel(px, py):
        i = 3 * (py * w + px)
        return "%d,%d,%d" % tuple(pixels[i:i + 3])

    scope = {"sys": sys, "args": args, "pixels": pixels, "width": w, "height": h, "pixel": pixel}
    try:
        exec(base64.b64decode(code).decode(), scope)
    except SystemExit as end:
        if end.code not in (None, 0):
            raise


def answer(screen, command, args):
    """Prints the answer to one question."""
    if command == "snippet":
        snippet(screen, args[0], args[1], args[2:])
        return
    if command == "pixel":
        x, y, _, _ = screen.clip([args[0], args[1], 1, 1])
        print(*screen.grab(x, y, 1, 1))
        return
    if command == "digest":
        x, y, w, h = screen.clip(args[:4])
        print(hashlib.sha1(screen.grab(x, y, w, h) if w and h else b"").hexdigest())
        return
    colour = tuple(int(v) for v in args[:3])
    if command == "box":
        x, y, w, h = screen.clip(args[3:7])
        found = box(screen.grab(x, y, w, h), w, colour, w, h) if w and h else None
        if found:
            print(x + found[0], y + found[1], found[2], found[3])
        return
    tol = int(args[3]) if command != "circles" else 0
    x, y, w, h = screen.clip(args[4:8] if command != "circles" else args[3:7])
    data = screen.grab(x, y, w, h) if w and h else b""
    if command == "count":
        print(sum(1 for row in range(h) for col in range(w) if near(data, (row * w + col) * 3, colour, tol)))
    elif command == "extent":
        cols = [col for col in range(w) for row in range(h) if not near(data, (row * w + col) * 3, colour, tol)]
        if cols:
            print(x + min(cols), x + max(cols))
    elif command == "bands":
        band = []
        for row in list(range(h)) + [None]:
            hits = [] if row is None else [col for col in range(w) if near(data, (row * w + col) * 3, colour, tol)]
            if hits:
                band.append((row, min(hits)))
            elif band:
                print(x + min(col for _, col in band), y + (band[0][0] + band[-1][0]) // 2)
                band = []
    elif command == "circles":
        for cx, cy in circles(data, w, h, colour):
            print(x + cx, y + cy)
    else:
        raise ValueError("unknown question " + command)


def main():
    if sys.argv[1:] != ["serve"]:
        sys.exit(__doc__)
    screen = Screen()
    for line in sys.stdin:
        fields = line.rstrip("\n").split("\t")
        out = io.StringIO()
        status = 0
        try:
            with contextlib.redirect_stdout(out):
                answer(screen, fields[0], fields[1:])
        except Exception:
            sys.stderr.write("screen.py: question %s failed:\n%s" % (fields[0], traceback.format_exc()))
            status = 1
        sys.stdout.write(out.getvalue() + "--end %d\n" % status)
        sys.stdout.flush()


main()
