#!/usr/bin/env python3
"""Writes animations as their writers store them (each frame the rectangle where it changes the
screen), to measure what a scaled copy of them costs and weighs.

  gifanimations.py OUT_DIR [SCALE]

OUT_DIR/fourcolours.gif  800 x 450, 300 x SCALE frames of 4 colours: a ball bouncing over stripes
                         (about 130 KB)
OUT_DIR/recording.gif    1600 x 900, 750 x SCALE frames as a screen recorder writes them at 10 frames a
                         second, in one table of 256 colours: text typed into a window, a pointer
                         moving now and then, a clock (about 400 bytes a frame)
OUT_DIR/corners-D.gif    a grey gradient over 1600 x 1200, then 60 x SCALE frames of one red pixel at two
                         opposite corners in turn, each of disposal D (1, 2 and 3): the frame after one
                         of disposal 2 or 3 changes both corners
OUT_DIR/vastcorners-D.gif 8 frames of one pixel at two opposite corners of a 16384 x 16384 screen in turn,
                         of disposal D (2 and 3), in about 1 KB
OUT_DIR/widerows.gif     a 2000 x 4000 screen and 100 x SCALE one-row frames across it, each reaching one
                         column further than the screen (about 10 KB)
OUT_DIR/wideboth.gif     a 200 x 200 screen and 2000 x SCALE frames, rows and columns in turn, each reaching
                         one pixel past the screen's right or bottom edge (about 115 KB)

SCALE (default 1, may be a fraction) sizes the frame counts. Compare copies with ImageMagick's
`convert IN -coalesce -resize WxH -layers optimize OUT` and with another build's
(`glimmerbench copyresize`), and time the copy at N and 2N frames (SCALE 1 and 2).
"""
import os
import struct
import sys


def lzw(indexes, bits):
    """GIF LZW data of the indexes at BITS bits a pixel: code size byte, sub-blocks, terminator."""
    size = max(bits, 2)
    clear, end = 1 << size, (1 << size) + 1
    out = bytearray()
    acc = nbits = 0
    width = size + 1

    def put(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    table = {}
    following = end + 1
    put(clear)
    prefix = None
    for c in indexes:
        if prefix is None:
            prefix = c
            continue
        key = (prefix, c)
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        put(prefix)
        if following < 4096:
            table[key] = following
            following += 1
            if following > (1 << width) and width < 12:
                width += 1
        else:
            put(clear)
            table = {}
            following = end + 1
            width = size + 1
        prefix = c
    if prefix is not None:
        put(prefix)
        if following >= (1 << width) and width < 12:
            width += 1
    put(end)
    if nbits:
        out.append(acc & 0xFF)
    blocks = bytearray([size])
    for at in range(0, len(out), 255):
        piece = out[at:at + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b"\x00")


class Screen:
    """A screen of palette indexes; each frame is written as the rectangle where it changed."""

    def __init__(self, path, width, height, table, delay, fill=0):
        self.width, self.height, self.delay = width, height, delay
        self.pixels = bytearray([fill]) * (width * height)
        self.shown = None  # the screen as the file shows it so far
        bits = max(1, (len(table) - 1).bit_length())
        self.bits = bits
        self.file = open(path, "wb")
        table = list(table) + [(0, 0, 0)] * ((1 << bits) - len(table))
        self.file.write(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | (bits - 1) << 4 | (bits - 1), 0, 0))
        self.file.write(b"".join(bytes(c) for c in table))
        self.file.write(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")

    def rect(self, x0, y0, x1, y1, index):
        x0, y0, x1, y1 = max(x0, 0), max(y0, 0), min(x1, self.width), min(y1, self.height)
        for y in range(y0, y1):
            self.pixels[y * self.width + x0:y * self.width + x1] = bytes([index]) * (x1 - x0)

    def put(self, x, y, index):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = index

    def frame(self):
        w = self.width
        if self.shown is None:
            box = (0, 0, w, self.height)
        else:
            rows = [y for y in range(self.height) if self.pixels[y * w:(y + 1) * w] != self.shown[y * w:(y + 1) * w]]
            if not rows:
                box = (0, 0, 1, 1)
            else:
                left, right = w, 0
                for y in rows:
                    a, b = self.pixels[y * w:(y + 1) * w], self.shown[y * w:(y + 1) * w]
                    first = next(x for x in range(w) if a[x] != b[x])
                    last = next(x for x in range(w - 1, -1, -1) if a[x] != b[x])
                    left, right = min(left, first), max(right, last + 1)
                box = (left, rows[0], right, rows[-1] + 1)
        x0, y0, x1, y1 = box
        data = b"".join(bytes(self.pixels[y * w + x0:y * w + x1]) for y in range(y0, y1))
        self.file.write(b"\x21\xf9\x04\x04" + struct.pack("<H", self.delay) + b"\x00\x00")
        self.file.write(b"\x2c" + struct.pack("<HHHHB", x0, y0, x1 - x0, y1 - y0, 0))
        self.file.write(lzw(data, self.bits))
        self.shown = bytearray(self.pixels)

    def close(self):
        self.file.write(b"\x3b")
        self.file.close()


def four_colours(path, count):
    white, black, red, blue = 0, 1, 2, 3
    s = Screen(path, 800, 450, [(255, 255, 255), (0, 0, 0), (220, 30, 30), (40, 60, 200)], 4)
    for x in range(0, 800, 80):
        s.rect(x, 0, x + 40, 450, blue)
    s.rect(0, 380, 800, 450, black)
    x, y, dx, dy, r = 100, 100, 9, 6, 30
    for i in range(count):
        if i:
            # the ball's old place gets its stripes back
            for px in range(x - r, x + r + 1):
                s.rect(px, y - r, px + 1, min(y + r + 1, 380), blue if (px // 40) % 2 == 0 else white)
            x, y = x + dx, y + dy
            if x - r < 0 or x + r >= 800:
                dx = -dx
                x += 2 * dx
            if y - r < 0 or y + r >= 380:
                dy = -dy
                y += 2 * dy
        for py in range(y - r, y + r + 1):
            for px in range(x - r, x + r + 1):
                if (px - x) ** 2 + (py - y) ** 2 <= r * r:
                    s.put(px, py, red if (px - x) * (py - y) >= 0 else black)
        s.frame()
    s.close()


def recording(path, count):
    # A table of 256 colours as recorders make them: a cube of 6 x 7 x 6 and greys.
    table = [(r * 51, g * 42, b * 51) for r in range(6) for g in range(7) for b in range(6)]
    table += [(v * 255 // 3, v * 255 // 3, v * 255 // 3) for v in range(4)]
    grey = lambda v: 252 + min(v, 3)
    index = lambda r, g, b: r * 42 + g * 6 + b
    s = Screen(path, 1600, 900, table, 10, index(1, 2, 3))
    for y in range(0, 860, 20):  # a wallpaper of bands
        s.rect(0, y, 1600, y + 20, index(1, 2 + y // 300, 3 + (y // 100) % 3))
    s.rect(0, 860, 1600, 900, grey(1))  # the task bar
    s.rect(300, 150, 1300, 750, grey(3))  # a window
    s.rect(300, 150, 1300, 180, index(0, 2, 4))
    glyph = [0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110]
    col, row = 0, 0
    px, py = 200, 200
    for i in range(count):
        if i % 3 == 0:  # a character typed
            gx, gy = 310 + col * 8, 190 + row * 12
            for k, bits in enumerate(glyph):
                for b in range(5):
                    s.put(gx + b, gy + k, index(0, 0, 0) if bits >> (4 - b) & (1 + i % 2) else grey(3))
            col += 1
            if col == 120:
                col, row = 0, (row + 1) % 45
                if row == 0:
                    s.rect(300, 180, 1300, 750, grey(3))
        if i % 10 == 0:  # the clock
            s.rect(1520, 868, 1590, 892, grey(1))
            for d in range(4):
                s.rect(1524 + d * 16, 872, 1534 + d * 16, 874 + (i // 10 + d) % 16, grey(3))
        # the pointer rests while a line is typed, then moves a little; drawn over the screen and
        # taken away again
        if i % 150 >= 70:
            px = 200 + (i * 7) % 1000
            py = 200 + (i * 3) % 500
        under = [(x, y, s.pixels[y * 1600 + x]) for y in range(py, py + 19) for x in range(px, px + 12)]
        for y in range(19):
            for x in range(min(y, 12)):
                s.put(px + x, py + y, grey(3) if x in (0, y - 1) else index(0, 0, 0))
        s.frame()
        for x, y, c in under:
            s.pixels[y * 1600 + x] = c
    s.close()


def corners(path, width, height, count, disposal, gradient):
    """One-pixel frames at the top left and bottom right corners in turn, of DISPOSAL, after a first
    frame of a diagonal grey gradient over the screen when GRADIENT (the screen transparent
    otherwise); a table of 255 greys and red."""
    table = [(v, v, v) for v in range(0, 255)] + [(220, 30, 30)]
    red = 255
    f = open(path, "wb")
    f.write(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0))
    f.write(b"".join(bytes(c) for c in table))
    f.write(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")

    def frame(x, y, w, h, indexes, action):
        f.write(b"\x21\xf9\x04" + bytes([action << 2]) + struct.pack("<H", 5) + b"\x00\x00")
        f.write(b"\x2c" + struct.pack("<HHHHB", x, y, w, h, 0))
        f.write(lzw(indexes, 8))

    if gradient:
        span = width + height - 2
        frame(0, 0, width, height, bytes((x + y) * 254 // span for y in range(height) for x in range(width)), 1)
    for i in range(count):
        x, y = (0, 0) if i % 2 == 0 else (width - 1, height - 1)
        frame(x, y, 1, 1, bytes([red]), disposal)
    f.write(b"\x3b")
    f.close()


def widening(path, width, height, count, both):
    """COUNT frames of one row (and, when BOTH, of one column in turn) across a screen of WIDTH x
    HEIGHT, each one pixel longer than the screen it finds, so that every frame widens it; black
    background, rows and columns of white, red and blue."""
    f = open(path, "wb")
    f.write(b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0))
    f.write(bytes([0, 0, 0, 255, 255, 255, 220, 30, 30, 40, 60, 200]))
    f.write(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")
    for i in range(count):
        colour = 1 + i % 3
        if both and i % 2:
            x, y, w, h = 97 * i % width, 0, 1, height + 1
            height += 1
        else:
            x, y, w, h = 0, 53 * i % height, width + 1, 1
            width += 1
        f.write(b"\x21\xf9\x04\x04" + struct.pack("<H", 5) + b"\x00\x00")
        f.write(b"\x2c" + struct.pack("<HHHHB", x, y, w, h, 0))
        f.write(lzw(bytes([colour]) * (w * h), 2))
    f.write(b"\x3b")
    f.close()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) == 3 else 1.0
    os.makedirs(out, exist_ok=True)
    four_colours(os.path.join(out, "fourcolours.gif"), max(int(300 * scale), 2))
    recording(os.path.join(out, "recording.gif"), max(int(750 * scale), 2))
    for disposal in (1, 2, 3):
        corners(os.path.join(out, "corners-%d.gif" % disposal), 1600, 1200, max(int(60 * scale), 2), disposal, True)
    for disposal in (2, 3):
        corners(os.path.join(out, "vastcorners-%d.gif" % disposal), 16384, 16384, 8, disposal, False)
    widening(os.path.join(out, "widerows.gif"), 2000, 4000, max(int(100 * scale), 2), False)
    widening(os.path.join(out, "wideboth.gif"), 200, 200, max(int(2000 * scale), 2), True)


if __name__ == "__main__":
    main()
