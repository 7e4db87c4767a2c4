#!/usr/bin/env python3
"""Writes small pictures made for scaled copies: for every format a copy writes, the cases whose copies
have gone wrong before, each file exactly the case its name says.

  make-copy-pictures.py OUT_DIR

Cases (where the format holds them; the name is CASE.EXT, the format's own subfolder OUT_DIR/EXT):
  two-colours          two colours other than black and white at 1 bit (2 entries for formats without
                       1 bit), 117 pixels wide so that every row ends in padding
  black-white          black and white at 1 bit, 117 pixels wide
  one-entry            a palette of one entry (every pixel that colour)
  one-entry-clear      the same entry fully transparent; one-entry-half: at alpha 128
  two-entry-clear      two entries, the second fully transparent (one colour and holes)
  two-entry-alpha      two entries, the second at alpha 100
  palette-16/32/256    16, 32 and 256 flat colours in a palette (4 or 8 bits)
  rgb-16/32/256        the same colours stored as RGB
  palette-alpha        a palette with an alpha per entry (levels 0 to 255)
  alpha-levels         RGB with alpha in bands of 255, 192, 128, 64 and 0
  grey-alpha-levels    grey with those alpha bands
  orient-N-unassoc / orient-N-assoc   TIFF orientation N (1-8) with unassociated or associated alpha;
                       every file shows the same upright picture
  orient-N             JPEG orientation N, the same picture without alpha
  origin-XX            Targa 32-bit with alpha stored from each corner (bl, br, tl, tr)
  grey16 / grey16-signed               16-bit grey, unsigned and signed samples, one page
  grey16-pages / grey16-signed-pages   the same in three pages (frames), each page laid out differently
  anim-local-tables    GIF frames each with a local colour table and no global one
  anim-regions         GIF frames that change rectangles, disposal none, background and previous,
                       with transparency
  anim-local-regions   both; apng-regions: a PNG animation of regions with dispose and blend operations
  pages-mixed          DCX of three pages: two colours at 1 bit, 16 colours, RGB

Flat regions are large enough for picturecheck's COLOUR check: the first colour covers the left 40%.
Everything is written byte by byte here (stdlib only), but JPEG (cjpeg) and JPEG 2000 (opj_compress);
the output is the same on every run.
"""
import colorsys
import os
import struct
import subprocess
import sys
import tempfile
import zlib

W, H = 120, 90
ODD_W = 117  # 1-bit rows that end inside a byte (and a padded 4-byte row)
TWO = [(200, 60, 40), (40, 120, 200)]


# ---------------------------------------------------------------- pictures (index maps and colours)

def palette(n):
    """n distinct colours, none black nor white; the first is the background."""
    if n == 256:
        return [(20 + 30 * (i & 7), 20 + 30 * ((i >> 3) & 7), 30 + 60 * (i >> 6)) for i in range(256)]
    out = []
    for i in range(n):
        r, g, b = colorsys.hsv_to_rgb(i / n, (0.85, 0.55)[i & 1], (0.85, 0.6)[(i >> 1) & 1])
        out.append((int(r * 255), int(g * 255), int(b * 255)))
    return out


def flat(n, w=W, h=H):
    """Index rows: colour 0 on the left 40%, the other n - 1 colours in a grid of flat cells on the rest."""
    left = w * 2 // 5
    cells = max(1, n - 1)
    cols = 1
    while cols * cols < cells * (w - left) / h:
        cols += 1
    rows = -(-cells // cols)
    out = []
    for y in range(h):
        row = []
        for x in range(w):
            if x < left or n == 1:
                row.append(0)
            else:
                cx = (x - left) * cols // (w - left)
                cy = y * rows // h
                row.append(1 + (cy * cols + cx) % cells)
        out.append(row)
    return out


def rgb_of(indices, pal, alpha=None):
    return [[pal[i] + ((alpha[i],) if alpha else ()) for i in row] for row in indices]


def alpha_levels(w=W, h=H):
    """RGBA rows: red-brown above, blue below, alpha in five bands across."""
    levels = (255, 192, 128, 64, 0)
    return [[TWO[0 if y < h // 2 else 1] + (levels[x * 5 // w],) for x in range(w)] for y in range(h)]


def upright(w=W, h=H):
    """The RGBA picture every orientation file shows: a marker at the top left, a half-transparent bar
    on the right, a faint band at the bottom and a clear bottom-right corner."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if x >= w * 5 // 6:
                p = (0, 0, 0, 0) if y >= h * 7 // 9 else (240, 200, 40, 160)
            elif y >= h * 7 // 9:
                p = (90, 180, 90, 64)
            elif x < w // 3 and y < h // 3:
                p = (220, 80, 40, 255)
            else:
                p = (60, 120, 190, 255)
            row.append(p)
        rows.append(row)
    return rows


def stored(rows, orientation):
    """The rows to store so that a reader applying ORIENTATION shows ROWS."""
    h, w = len(rows), len(rows[0])
    d = lambda r, c: rows[r][c]
    if orientation in (5, 6, 7, 8):
        sw, sh = h, w
        f = {5: lambda y, x: d(x, y), 6: lambda y, x: d(x, w - 1 - y),
             7: lambda y, x: d(h - 1 - x, w - 1 - y), 8: lambda y, x: d(h - 1 - x, y)}[orientation]
    else:
        sw, sh = w, h
        f = {1: lambda y, x: d(y, x), 2: lambda y, x: d(y, w - 1 - x),
             3: lambda y, x: d(h - 1 - y, w - 1 - x), 4: lambda y, x: d(h - 1 - y, x)}[orientation]
    return [[f(y, x) for x in range(sw)] for y in range(sh)]


def grey16(page=0, signed=False, w=W, h=H):
    """16-bit values in flat regions; each page has its own layout and values."""
    values = [(-20000, 0, 12000, 30000), (-30000, -5000, 20000, 32000), (25000, -25000, 5000, -12000)][page] \
        if signed else [(12000, 40000, 60000, 26000), (3000, 52000, 21000, 64000), (45000, 8000, 33000, 58000)][page]
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if page == 0:
                k = 0 if x < w * 2 // 5 else 1 if y < h // 2 else 2 if x < w * 4 // 5 else 3
            elif page == 1:
                k = 0 if y < h * 2 // 5 else 1 if x < w // 2 else 2 if y < h * 4 // 5 else 3
            else:
                k = 0 if x >= w * 3 // 5 else 1 if y >= h // 2 else 2 if x >= w // 5 else 3
            row.append(values[k])
        rows.append(row)
    return rows


def premultiplied(rows):
    return [[tuple((c * p[3] + 127) // 255 for c in p[:3]) + (p[3],) for p in row] for row in rows]


def grey_of(p):
    return (p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) // 1000


# ---------------------------------------------------------------- helpers

def pack_bits(indices, depth):
    """One row of indices packed MSB first, padded to a whole byte."""
    out, acc, n = bytearray(), 0, 0
    for i in indices:
        acc = (acc << depth) | i
        n += depth
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def depth_for(n):
    return 1 if n <= 2 else 4 if n <= 16 else 8


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- GIF

def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, nbits = bytearray(), 0, 0
    size = min_size + 1

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 255)
            acc >>= 8
            nbits -= 8

    table, nxt = {}, end + 1
    emit(clear)
    prefix = indices[0]
    for k in indices[1:]:
        key = (prefix, k)
        if key in table:
            prefix = table[key]
            continue
        emit(prefix)
        prefix = k
        if nxt == 4096:  # table full: start again
            emit(clear)
            table, nxt, size = {}, end + 1, min_size + 1
            continue
        table[key] = nxt
        nxt += 1
        if nxt > (1 << size) and size < 12:
            size += 1
    emit(prefix)
    emit(end)
    if nbits:
        out.append(acc & 255)
    return bytes(out)


def gif_table(pal):
    bits = max(1, (len(pal) - 1).bit_length())
    return bits, b"".join(bytes(c) for c in pal) + bytes(3 * ((1 << bits) - len(pal)))


def gif_frame(rows, x0, y0, local=None, delay=0, disposal=0, transparent=None, min_bits=2):
    out = b""
    if delay or disposal or transparent is not None:
        flags = (disposal << 2) | (1 if transparent is not None else 0)
        out += b"\x21\xf9\x04" + struct.pack("<BHB", flags, delay, transparent or 0) + b"\x00"
    h, w = len(rows), len(rows[0])
    flag, table = 0, b""
    if local:
        bits, table = gif_table(local)
        flag = 0x80 | (bits - 1)
        min_bits = bits
    out += b"\x2c" + struct.pack("<HHHHB", x0, y0, w, h, flag) + table
    code = max(2, min_bits)
    data = lzw([i for row in rows for i in row], code)
    out += bytes([code]) + b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                                    for i in range(0, len(data), 255)) + b"\x00"
    return out


def gif(rows, pal, transparent=None, frames=None, background=0, w=None, h=None):
    """A GIF of one picture (rows over pal), or of FRAMES (already made) with pal as global table."""
    w, h = w or len(rows[0]), h or len(rows)
    head = b"GIF89a" + struct.pack("<HH", w, h)
    if pal:
        bits, table = gif_table(pal)
        head += bytes([0x80 | 0x70 | (bits - 1), background, 0]) + table
    else:
        bits = 8
        head += bytes([0x70, 0, 0])
    if frames is None:
        body = gif_frame(rows, 0, 0, transparent=transparent, min_bits=bits)
    else:
        body = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00" + b"".join(frames)
    return head + body + b"\x3b"


def sub(rows, x0, y0, w, h):
    return [row[x0:x0 + w] for row in rows[y0:y0 + h]]


def gif_animations(out):
    pal = palette(8)
    base = flat(8)
    # Local tables only: three full frames, each in colours of its own, indices into its own table.
    frames = []
    for f in range(3):
        local = palette(6 + 4 * f)[::-1] if f else palette(5)
        rows = flat(len(local))
        frames.append(gif_frame(rows, 0, 0, local=local, delay=20))
    write(out("gif", "anim-local-tables.gif"), gif(None, None, frames=frames, w=W, h=H))
    # Regions over a global table: a full first frame, then rectangles with disposal none (1),
    # background (2) and previous (3), transparent index 7 in the changed rectangles.
    t = 7
    pal_t = pal[:7] + [(0, 0, 0)]
    first = [[min(i, 6) for i in row] for row in base]
    frames = [gif_frame(first, 0, 0, delay=20, disposal=1, min_bits=3)]
    specs = [(10, 10, 40, 30, 1, 2), (60, 20, 50, 40, 2, 3), (30, 50, 60, 30, 3, 4), (0, 0, 30, 20, 1, 5)]
    for x0, y0, w, h, disposal, colour in specs:
        rows = [[t if (x + y) % 7 == 0 or x < 4 else colour for x in range(w)] for y in range(h)]
        frames.append(gif_frame(rows, x0, y0, delay=20, disposal=disposal, transparent=t, min_bits=3))
    write(out("gif", "anim-regions.gif"), gif(None, pal_t, frames=frames, w=W, h=H))
    # Both: rectangles each with a local table, over a global one, with a transparent entry.
    frames = [gif_frame(first, 0, 0, delay=20, disposal=1, min_bits=3)]
    for n, (x0, y0, w, h, disposal, _) in enumerate(specs):
        local = palette(4 + 4 * n)
        lt = len(local) - 1
        rows = [[lt if x < 6 else 1 + (x * 3 // w + y * 2 // h) % (lt - 1) for x in range(w)] for y in range(h)]
        frames.append(gif_frame(rows, x0, y0, local=local, delay=20, disposal=disposal, transparent=lt))
    write(out("gif", "anim-local-regions.gif"), gif(None, pal_t, frames=frames, w=W, h=H))


# ---------------------------------------------------------------- PNG

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_rows(raw_rows):
    return zlib.compress(b"".join(b"\x00" + r for r in raw_rows), 9)


def png(w, h, depth, colour_type, raw_rows, plte=None, trns=None, extra=b""):
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 0))
    if plte:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in plte))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    return out + extra + chunk(b"IDAT", png_rows(raw_rows)) + chunk(b"IEND", b"")


def png_palette(indices, pal, trns=None, depth=None):
    depth = depth or depth_for(len(pal))
    return png(len(indices[0]), len(indices), depth, 3, [pack_bits(r, depth) for r in indices], pal, trns)


def png_rgba(rows):
    return png(len(rows[0]), len(rows), 8, 6, [bytes(c for p in r for c in p) for r in rows])


def png_rgb(rows):
    return png(len(rows[0]), len(rows), 8, 2, [bytes(c for p in r for c in p[:3]) for r in rows])


def apng_regions():
    """Three frames: a full first one, then regions with dispose background / previous and blend over."""
    pal_rows = rgb_of(flat(6), palette(6))
    full = [[p + (255,) for p in r] for r in pal_rows]

    def fctl(seq, w, h, x, y, dispose, blend):
        return chunk(b"fcTL", struct.pack(">IIIIIHHBB", seq, w, h, x, y, 1, 5, dispose, blend))

    def data(rows):
        return png_rows([bytes(c for p in r for c in p) for r in rows])

    seq = 0
    body = chunk(b"acTL", struct.pack(">II", 3, 0)) + fctl(0, W, H, 0, 0, 0, 0)
    body_idat = chunk(b"IDAT", data(full))
    seq = 1
    frames = b""
    for x0, y0, w, h, dispose, blend, colour in ((20, 10, 50, 40, 1, 1, (230, 40, 180, 255)),
                                                  (50, 40, 60, 40, 2, 0, (40, 200, 120, 128))):
        rows = [[(0, 0, 0, 0) if (x // 5 + y // 5) % 3 == 0 else colour for x in range(w)] for y in range(h)]
        frames += fctl(seq, w, h, x0, y0, dispose, blend)
        frames += chunk(b"fdAT", struct.pack(">I", seq + 1) + data(rows))
        seq += 2
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) + body
            + body_idat + frames + chunk(b"IEND", b""))


# ---------------------------------------------------------------- BMP

def bmp(rows, pal=None, depth=None, alpha=False):
    """Bottom-up BMP: palette depths with a BITMAPINFOHEADER, 24-bit, or 32-bit v5 with an alpha mask."""
    h, w = len(rows), len(rows[0])
    if pal is not None:
        depth = depth or depth_for(len(pal))
        raw = [pack_bits(r, depth) for r in rows]
        header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, depth, 0, 0, 2835, 2835, len(pal), len(pal))
        colours = b"".join(bytes((c[2], c[1], c[0], 0)) for c in pal)
    elif alpha:
        raw = [bytes(v for p in r for v in (p[2], p[1], p[0], p[3])) for r in rows]
        header = struct.pack("<IiiHHIIiiII", 124, w, h, 1, 32, 3, 0, 2835, 2835, 0, 0)
        header += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
        header += b"BGRs" + bytes(36) + struct.pack("<III", 0, 0, 0) + struct.pack("<IIII", 4, 0, 0, 0)
        colours = b""
    else:
        raw = [bytes(v for p in r for v in (p[2], p[1], p[0])) for r in rows]
        header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 2835, 2835, 0, 0)
        colours = b""
    stride = (len(raw[0]) + 3) & ~3
    pixels = b"".join(r.ljust(stride, b"\0") for r in reversed(raw))
    offset = 14 + len(header) + len(colours)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + header + colours + pixels


# ---------------------------------------------------------------- TIFF

def tiff(pages):
    """Little-endian TIFF, one uncompressed strip a page. Each page: (width, height, data, tags), tags
    {tag: (type, [values])}; the layout tags are added here."""
    out = bytearray(b"II*\x00\0\0\0\0")
    link = 4
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 8: 2}
    codes = {1: "B", 2: "B", 3: "H", 4: "I", 8: "h"}
    for n, (w, h, data, tags) in enumerate(pages):
        if len(out) & 1:
            out.append(0)
        strip = len(out)
        out += data
        if len(out) & 1:
            out.append(0)
        tags = dict(tags)
        tags.update({256: (4, [w]), 257: (4, [h]), 259: (3, [1]), 273: (4, [strip]), 278: (4, [h]),
                     279: (4, [len(data)]), 282: (5, [(72, 1)]), 283: (5, [(72, 1)]), 296: (3, [2])})
        if len(pages) > 1:
            tags[297] = (3, [n, len(pages)])
        ifd = len(out)
        struct.pack_into("<I", out, link, ifd)
        entries = sorted(tags.items())
        extra_at = ifd + 2 + 12 * len(entries) + 4
        head, extra = struct.pack("<H", len(entries)), bytearray()
        for tag, (typ, values) in entries:
            if typ == 5:
                blob = b"".join(struct.pack("<II", *v) for v in values)
            else:
                blob = struct.pack("<%d%s" % (len(values), codes[typ]), *values)
            if len(blob) <= 4:
                head += struct.pack("<HHI", tag, typ, len(values)) + blob.ljust(4, b"\0")
            else:
                head += struct.pack("<HHII", tag, typ, len(values), extra_at + len(extra))
                extra += blob
                if len(extra) & 1:
                    extra.append(0)
        link = ifd + 2 + 12 * len(entries)
        out += head + b"\0\0\0\0" + extra
    return bytes(out)


def tiff_palette_page(indices, pal, depth=None):
    depth = depth or depth_for(len(pal))
    full = list(pal) + [(0, 0, 0)] * ((1 << depth) - len(pal))
    cmap = [c[k] * 257 for k in range(3) for c in full]
    data = b"".join(pack_bits(r, depth) for r in indices)
    return (len(indices[0]), len(indices), data, {258: (3, [depth]), 262: (3, [3]), 277: (3, [1]), 320: (3, cmap)})


def tiff_rgb_page(rows, alpha=None, orientation=1):
    """RGB, or RGBA with alpha 'unassoc' (ExtraSamples 2) or 'assoc' (1, colours premultiplied)."""
    if alpha == "assoc":
        rows = premultiplied(rows)
    n = 4 if alpha else 3
    data = bytes(c for r in rows for p in r for c in p[:n])
    tags = {258: (3, [8] * n), 262: (3, [2]), 277: (3, [n]), 284: (3, [1])}
    if alpha:
        tags[338] = (3, [1 if alpha == "assoc" else 2])
    if orientation != 1:
        tags[274] = (3, [orientation])
    return (len(rows[0]), len(rows), data, tags)


def tiff_grey16_page(rows, signed):
    data = b"".join(struct.pack("<%d%s" % (len(r), "h" if signed else "H"), *r) for r in rows)
    return (len(rows[0]), len(rows), data, {258: (3, [16]), 262: (3, [1]), 277: (3, [1]),
                                            339: (3, [2 if signed else 1])})


def tiff_bilevel_page(indices, white_is_zero=False):
    data = b"".join(pack_bits(r, 1) for r in indices)
    return (len(indices[0]), len(indices), data, {258: (3, [1]), 262: (3, [0 if white_is_zero else 1]),
                                                  277: (3, [1])})


def tiff_grey_alpha_page(rows):
    data = bytes(c for r in rows for p in r for c in (grey_of(p), p[3]))
    return (len(rows[0]), len(rows), data, {258: (3, [8, 8]), 262: (3, [1]), 277: (3, [2]), 338: (3, [2])})


# ---------------------------------------------------------------- PSD

def psd(w, h, depth, mode, planes, colour_data=b"", resources=b"", layers=b""):
    return (b"8BPS" + struct.pack(">H6xHIIHH", 1, len(planes), h, w, depth, mode)
            + struct.pack(">I", len(colour_data)) + colour_data
            + struct.pack(">I", len(resources)) + resources
            + struct.pack(">I", len(layers)) + layers
            + struct.pack(">H", 0) + b"".join(planes))


def psd_resource(ident, data):
    data = data + (b"\0" if len(data) & 1 else b"")
    return b"8BIM" + struct.pack(">HHI", ident, 0, len(data)) + data


def psd_indexed(indices, pal, transparent=None):
    table = bytes(c[k] for k in range(3) for c in (list(pal) + [(0, 0, 0)] * (256 - len(pal))))
    res = psd_resource(1046, struct.pack(">H", len(pal)))
    if transparent is not None:
        res += psd_resource(1047, struct.pack(">H", transparent))
    return psd(len(indices[0]), len(indices), 8, 2, [b"".join(bytes(r) for r in indices)], table, res)


def psd_rgb(rows):
    return psd(len(rows[0]), len(rows), 8, 3, [bytes(p[k] for r in rows for p in r) for k in range(3)])


def psd_rgba(rows):
    """One layer with transparency (negative layer count: the merged picture's fourth channel is its
    transparency); the merged colours laid over white where partly transparent."""
    h, w = len(rows), len(rows[0])
    chans = [(-1, bytes(p[3] for r in rows for p in r))] + \
        [(k, bytes(p[k] for r in rows for p in r)) for k in range(3)]
    rec = struct.pack(">iiiiH", 0, 0, h, w, len(chans))
    rec += b"".join(struct.pack(">hI", cid, len(d) + 2) for cid, d in chans)
    name = b"\x05layer" + b"\0\0"
    rec += b"8BIMnorm" + bytes([255, 0, 0, 0]) + struct.pack(">I", 8 + len(name)) + struct.pack(">II", 0, 0) + name
    info = struct.pack(">h", -1) + rec + b"".join(struct.pack(">H", 0) + d for _, d in chans)
    if len(info) & 1:
        info += b"\0"
    layers = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    over_white = [[tuple((c * p[3] + 255 * (255 - p[3]) + 127) // 255 for c in p[:3]) + (p[3],) for p in r]
                  for r in rows]
    planes = [bytes(p[k] for r in over_white for p in r) for k in range(4)]
    return psd(w, h, 8, 3, planes, layers=layers)


def psd_grey16(rows):
    return psd(len(rows[0]), len(rows), 16, 1, [b"".join(struct.pack(">%dH" % len(r), *r) for r in rows)])


# ---------------------------------------------------------------- PCX, DCX

def pcx_rle(row):
    out, i = bytearray(), 0
    while i < len(row):
        j = i
        while j < len(row) and j - i < 63 and row[j] == row[i]:
            j += 1
        if j - i > 1 or row[i] >= 0xC0:
            out += bytes([0xC0 | (j - i), row[i]])
        else:
            out.append(row[i])
        i = j
    return bytes(out)


def pcx(indices=None, pal=None, rgb=None):
    """1 bit (2 colours in the header palette), 4 planes of 1 bit (16 colours), 8 bits with the
    256-colour palette at the end, or 3 planes of 8 bits."""
    rows = indices or rgb
    h, w = len(rows), len(rows[0])
    header_pal, tail = bytes(48), b""
    if rgb:
        planes, bits = 3, 8
        lines = [[bytes(p[k] for p in r) for k in range(3)] for r in rgb]
    elif len(pal) <= 2:
        planes, bits = 1, 1
        lines = [[pack_bits(r, 1)] for r in indices]
        header_pal = b"".join(bytes(c) for c in pal).ljust(48, b"\0")
    elif len(pal) <= 16:
        planes, bits = 4, 1
        lines = [[pack_bits([(i >> k) & 1 for i in r], 1) for k in range(4)] for r in indices]
        header_pal = b"".join(bytes(c) for c in pal).ljust(48, b"\0")
    else:
        planes, bits = 1, 8
        lines = [[bytes(r)] for r in indices]
        tail = b"\x0c" + b"".join(bytes(c) for c in pal).ljust(768, b"\0")
    per_line = len(lines[0][0]) + (len(lines[0][0]) & 1)
    head = struct.pack("<BBBBHHHHHH", 10, 5, 1, bits, 0, 0, w - 1, h - 1, 72, 72) + header_pal
    head += struct.pack("<BBHHHH", 0, planes, per_line, 1, 0, 0).ljust(128 - 64, b"\0")
    body = b"".join(pcx_rle(plane.ljust(per_line, b"\0")) for line in lines for plane in line)
    return head + body + tail


def dcx(pages):
    table_len = 4 + 4 * 1024 + 4
    offsets, at = [], table_len
    for p in pages:
        offsets.append(at)
        at += len(p)
    table = struct.pack("<I", 0x3ADE68B1) + b"".join(struct.pack("<I", o) for o in offsets)
    return table.ljust(table_len, b"\0") + b"".join(pages)


# ---------------------------------------------------------------- TGA

def tga(rows=None, pal=None, indices=None, alpha=False, origin="bl"):
    if indices is not None:
        h, w = len(indices), len(indices[0])
        head = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, len(pal), 24, 0, 0, w, h, 8, 0x20)
        cmap = b"".join(bytes((c[2], c[1], c[0])) for c in pal)
        return head + cmap + b"".join(bytes(r) for r in indices)
    h, w = len(rows), len(rows[0])
    n = 4 if alpha else 3
    flags = (8 if alpha else 0) | (0x10 if origin[1] == "r" else 0) | (0x20 if origin[0] == "t" else 0)
    head = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 8 * n, flags)
    order = rows if origin[0] == "t" else rows[::-1]
    body = b"".join(bytes(v for p in (r[::-1] if origin[1] == "r" else r) for v in (p[2], p[1], p[0]) + tuple(p[3:n]))
                    for r in order)
    return head + body


# ---------------------------------------------------------------- ICO

def ico_entry(rows, pal=None, mask=None):
    """A BMP icon picture (double height, AND mask); rows are indices with pal, else RGBA."""
    h, w = len(rows), len(rows[0])
    if pal is not None:
        depth = depth_for(len(pal))
        if depth == 1 and len(pal) < 2:
            pal = list(pal) + [(0, 0, 0)]
        raw = [pack_bits(r, depth) for r in rows]
        colours = b"".join(bytes((c[2], c[1], c[0], 0)) for c in pal)
        ncol = len(pal)
    else:
        depth = 32
        raw = [bytes(v for p in r for v in (p[2], p[1], p[0], p[3])) for r in rows]
        colours, ncol = b"", 0
        mask = mask or [[1 if p[3] == 0 else 0 for p in r] for r in rows]
    mask = mask or [[0] * w for _ in range(h)]
    stride = (len(raw[0]) + 3) & ~3
    mraw = [pack_bits(r, 1) for r in mask]
    mstride = (len(mraw[0]) + 3) & ~3
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, depth, 0, 0, 0, 0, ncol if depth < 32 else 0, 0)
    data = header + colours + b"".join(r.ljust(stride, b"\0") for r in reversed(raw)) + \
        b"".join(r.ljust(mstride, b"\0") for r in reversed(mraw))
    return w, h, (ncol if depth < 8 else 0), depth, data


def ico(entries):
    head = struct.pack("<HHH", 0, 1, len(entries))
    at, dirs, blobs = 6 + 16 * len(entries), b"", b""
    for w, h, ncol, depth, data in entries:
        dirs += struct.pack("<BBBBHHII", w & 255, h & 255, ncol & 255, 0, 1, depth, len(data), at)
        at += len(data)
        blobs += data
    return head + dirs + blobs


def ico_png(rows):
    data = png_rgba(rows)
    return len(rows[0]), len(rows), 0, 32, data


# ---------------------------------------------------------------- PNM

def pnm_grey16(rows):
    return b"P5\n%d %d\n65535\n" % (len(rows[0]), len(rows)) + \
        b"".join(struct.pack(">%dH" % len(r), *r) for r in rows)


def ppm(rows):
    return b"P6\n%d %d\n255\n" % (len(rows[0]), len(rows)) + bytes(c for r in rows for p in r for c in p[:3])


def pbm(indices):
    return b"P4\n%d %d\n" % (len(indices[0]), len(indices)) + b"".join(pack_bits(r, 1) for r in indices)


# ---------------------------------------------------------------- DICOM

def dcm_element(group, element, vr, value):
    if len(value) & 1:
        value += b"\0" if vr in (b"UI", b"OB") else b" "
    if vr in (b"OB", b"OW", b"SQ", b"UN", b"UT"):
        return struct.pack("<HH2sHI", group, element, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, element, vr, len(value)) + value


def dicom(w, h, pixels, samples=1, bits=8, signed=False, frames=1, photometric=b"MONOCHROME2", serial=1):
    sop_class = b"1.2.840.10008.5.1.4.1.1.7" if frames == 1 else \
        b"1.2.840.10008.5.1.4.1.1.7.%d" % (3 if bits == 16 else 4 if samples == 3 else 2)
    instance = b"2.25.%d" % (271828182845904523536 + serial)
    meta = (dcm_element(2, 1, b"OB", b"\0\1") + dcm_element(2, 2, b"UI", sop_class)
            + dcm_element(2, 3, b"UI", instance) + dcm_element(2, 0x10, b"UI", b"1.2.840.10008.1.2.1")
            + dcm_element(2, 0x12, b"UI", b"2.25.1"))
    out = bytes(128) + b"DICM" + dcm_element(2, 0, b"UL", struct.pack("<I", len(meta))) + meta
    out += dcm_element(8, 0x16, b"UI", sop_class) + dcm_element(8, 0x18, b"UI", instance)
    out += dcm_element(8, 0x60, b"CS", b"OT") + dcm_element(0x10, 0x10, b"PN", b"Test^Copy")
    out += dcm_element(0x20, 0x0D, b"UI", instance + b".1") + dcm_element(0x20, 0x0E, b"UI", instance + b".2")
    out += dcm_element(0x28, 2, b"US", struct.pack("<H", samples))
    out += dcm_element(0x28, 4, b"CS", photometric)
    if samples == 3:
        out += dcm_element(0x28, 6, b"US", struct.pack("<H", 0))
    if frames > 1:
        out += dcm_element(0x28, 8, b"IS", b"%d" % frames)
    for e, v in ((0x10, h), (0x11, w), (0x100, bits), (0x101, bits), (0x102, bits - 1), (0x103, int(signed))):
        out += dcm_element(0x28, e, b"US", struct.pack("<H", v))
    return out + dcm_element(0x7FE0, 0x10, b"OW" if bits == 16 else b"OB", pixels)


def dicom_grey16(pages, signed, serial):
    pixels = b"".join(struct.pack("<%d%s" % (len(r), "h" if signed else "H"), *r) for rows in pages for r in rows)
    return dicom(W, H, pixels, bits=16, signed=signed, frames=len(pages), serial=serial)


# ---------------------------------------------------------------- JPEG, JPEG 2000 (through tools)

def jpeg(rows, orientation=1, grey=False):
    if grey:
        src = b"P5\n%d %d\n255\n" % (len(rows[0]), len(rows)) + bytes(grey_of(p) for r in rows for p in r)
    else:
        src = ppm(rows)
    data = subprocess.run(["cjpeg", "-quality", "95"] + (["-grayscale"] if grey else []), input=src,
                          stdout=subprocess.PIPE, check=True).stdout
    if orientation == 1:
        return data
    tiff_head = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", 1) + \
        struct.pack("<HHIHH", 0x112, 3, 1, orientation, 0) + struct.pack("<I", 0)
    app1 = b"Exif\0\0" + tiff_head
    segment = b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1
    at = 2 + 2 + struct.unpack(">H", data[4:6])[0] if data[2:4] == b"\xff\xe0" else 2
    return data[:at] + segment + data[at:]


def jp2(path, source_bytes, suffix):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in" + suffix)
        with open(src, "wb") as f:
            f.write(source_bytes)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["opj_compress", "-i", src, "-o", path], stdout=subprocess.DEVNULL, check=True)


# ---------------------------------------------------------------- the cases

def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    root = argv[0]

    def out(fmt, name):
        return os.path.join(root, fmt, name)

    two = flat(2, ODD_W)
    bw = [(0, 0, 0), (255, 255, 255)]
    one = [[0] * W for _ in range(H)]
    holes = [[1 if (x // 10 + y // 10) % 3 == 0 else 0 for x in range(W)] for y in range(H)]
    flats = {n: (flat(n, 240, 180) if n == 256 else flat(n), palette(n)) for n in (16, 32, 256)}
    trns_levels = bytes(255 - (255 * k) // 15 for k in range(16))
    levels = alpha_levels()
    grey_levels = [[(grey_of(p),) * 3 + (p[3],) for p in r] for r in levels]
    pic = upright()

    # GIF
    write(out("gif", "two-colours.gif"), gif(two, TWO))
    write(out("gif", "black-white.gif"), gif(two, bw))
    write(out("gif", "one-entry.gif"), gif(one, TWO[:1]))
    write(out("gif", "one-entry-clear.gif"), gif(one, TWO[:1], transparent=0))
    write(out("gif", "two-entry-clear.gif"), gif(holes, TWO, transparent=1))
    for n, (idx, pal) in flats.items():
        write(out("gif", "palette-%d.gif" % n), gif(idx, pal))
    gif_animations(out)

    # PNG
    write(out("png", "two-colours.png"), png_palette(two, TWO))
    write(out("png", "black-white.png"), png(ODD_W, H, 1, 0, [pack_bits(r, 1) for r in two]))
    write(out("png", "one-entry.png"), png_palette(one, TWO[:1]))
    write(out("png", "one-entry-clear.png"), png_palette(one, TWO[:1], trns=b"\x00"))
    write(out("png", "one-entry-half.png"), png_palette(one, TWO[:1], trns=b"\x80"))
    write(out("png", "two-entry-clear.png"), png_palette(holes, TWO, trns=b"\xff\x00"))
    write(out("png", "two-entry-alpha.png"), png_palette(holes, TWO, trns=b"\xff\x64"))
    for n, (idx, pal) in flats.items():
        write(out("png", "palette-%d.png" % n), png_palette(idx, pal))
        write(out("png", "rgb-%d.png" % n), png_rgb(rgb_of(idx, pal)))
    write(out("png", "palette-alpha.png"), png_palette(flats[16][0], flats[16][1], trns=trns_levels))
    write(out("png", "alpha-levels.png"), png_rgba(levels))
    write(out("png", "grey-alpha-levels.png"),
          png(W, H, 8, 4, [bytes(c for p in r for c in (p[0], p[3])) for r in grey_levels]))
    write(out("png", "grey16.png"), png(W, H, 16, 0, [struct.pack(">%dH" % W, *r) for r in grey16()]))
    write(out("png", "apng-regions.png"), apng_regions())

    # BMP
    write(out("bmp", "two-colours.bmp"), bmp(two, TWO))
    write(out("bmp", "black-white.bmp"), bmp(two, bw))
    write(out("bmp", "one-entry.bmp"), bmp(one, TWO[:1], depth=1))
    for n, (idx, pal) in flats.items():
        write(out("bmp", "palette-%d.bmp" % n), bmp(idx, pal))
        write(out("bmp", "rgb-%d.bmp" % n), bmp(rgb_of(idx, pal)))
    write(out("bmp", "alpha-levels.bmp"), bmp(levels, alpha=True))
    write(out("bmp", "orient-alpha.bmp"), bmp(pic, alpha=True))

    # TIFF
    write(out("tif", "two-colours.tif"), tiff([tiff_palette_page(two, TWO)]))
    write(out("tif", "black-white.tif"), tiff([tiff_bilevel_page(two)]))
    write(out("tif", "black-white-miniswhite.tif"), tiff([tiff_bilevel_page(two, white_is_zero=True)]))
    write(out("tif", "one-entry.tif"), tiff([tiff_palette_page(one, TWO[:1], depth=1)]))
    for n, (idx, pal) in flats.items():
        write(out("tif", "palette-%d.tif" % n), tiff([tiff_palette_page(idx, pal)]))
        write(out("tif", "rgb-%d.tif" % n), tiff([tiff_rgb_page(rgb_of(idx, pal))]))
    write(out("tif", "alpha-levels-unassoc.tif"), tiff([tiff_rgb_page(levels, "unassoc")]))
    write(out("tif", "alpha-levels-assoc.tif"), tiff([tiff_rgb_page(levels, "assoc")]))
    write(out("tif", "grey-alpha-levels.tif"), tiff([tiff_grey_alpha_page(grey_levels)]))
    for o in range(1, 9):
        for kind in ("unassoc", "assoc"):
            write(out("tif", "orient-%d-%s.tif" % (o, kind)), tiff([tiff_rgb_page(stored(pic, o), kind, o)]))
    for signed in (False, True):
        name = "grey16-signed" if signed else "grey16"
        write(out("tif", name + ".tif"), tiff([tiff_grey16_page(grey16(0, signed), signed)]))
        write(out("tif", name + "-pages.tif"),
              tiff([tiff_grey16_page(grey16(p, signed), signed) for p in range(3)]))

    # JPEG
    for n in (16, 32):
        write(out("jpg", "rgb-%d.jpg" % n), jpeg(rgb_of(*flats[n])))
    write(out("jpg", "grey-16.jpg"), jpeg(rgb_of(*flats[16]), grey=True))
    for o in range(1, 9):
        write(out("jpg", "orient-%d.jpg" % o), jpeg(stored([[p[:3] for p in r] for r in pic], o), o))

    # PSD
    write(out("psd", "two-colours.psd"), psd_indexed(two, TWO))
    write(out("psd", "one-entry.psd"), psd_indexed(one, TWO[:1]))
    write(out("psd", "two-entry-clear.psd"), psd_indexed(holes, TWO, transparent=1))
    for n, (idx, pal) in flats.items():
        write(out("psd", "palette-%d.psd" % n), psd_indexed(idx, pal))
        write(out("psd", "rgb-%d.psd" % n), psd_rgb(rgb_of(idx, pal)))
    write(out("psd", "alpha-levels.psd"), psd_rgba(levels))
    write(out("psd", "grey16.psd"), psd_grey16(grey16()))

    # PCX and DCX
    write(out("pcx", "two-colours.pcx"), pcx(two, TWO))
    write(out("pcx", "black-white.pcx"), pcx(two, bw))
    for n, (idx, pal) in flats.items():
        if n <= 16:
            write(out("pcx", "palette-%d.pcx" % n), pcx(idx, pal))
        else:
            write(out("pcx", "palette-%d.pcx" % n), pcx(idx, pal + [(0, 0, 0)] * (256 - n)))
        write(out("pcx", "rgb-%d.pcx" % n), pcx(rgb=rgb_of(idx, pal)))
    write(out("dcx", "two-colours.dcx"), dcx([pcx(two, TWO)]))
    write(out("dcx", "pages-mixed.dcx"),
          dcx([pcx(two, TWO), pcx(*flats[16]), pcx(rgb=rgb_of(*flats[32]))]))

    # TGA
    write(out("tga", "two-colours.tga"), tga(pal=TWO, indices=two))
    write(out("tga", "one-entry.tga"), tga(pal=TWO[:1], indices=one))
    for n, (idx, pal) in flats.items():
        write(out("tga", "palette-%d.tga" % n), tga(pal=pal, indices=idx))
        write(out("tga", "rgb-%d.tga" % n), tga(rgb_of(idx, pal)))
    write(out("tga", "alpha-levels.tga"), tga(levels, alpha=True, origin="tl"))
    for origin in ("bl", "br", "tl", "tr"):
        write(out("tga", "origin-%s.tga" % origin), tga(pic, alpha=True, origin=origin))

    # ICO
    write(out("ico", "two-colours.ico"), ico([ico_entry(two, TWO)]))
    write(out("ico", "two-colours-mask.ico"), ico([ico_entry(two, TWO, mask=[r[:ODD_W] for r in holes])]))
    write(out("ico", "one-entry.ico"), ico([ico_entry(one, TWO[:1])]))
    write(out("ico", "palette-16.ico"), ico([ico_entry(*flats[16])]))
    write(out("ico", "palette-32.ico"), ico([ico_entry(*flats[32])]))
    write(out("ico", "alpha-levels.ico"), ico([ico_entry(levels)]))
    write(out("ico", "alpha-levels-png.ico"), ico([ico_png(levels)]))

    # PNM
    write(out("pnm", "black-white.pbm"), pbm(two))
    write(out("pnm", "grey16.pgm"), pnm_grey16(grey16()))
    for n in (16, 32, 256):
        write(out("pnm", "rgb-%d.ppm" % n), ppm(rgb_of(*flats[n])))

    # DICOM
    write(out("dcm", "grey16.dcm"), dicom_grey16([grey16(0)], False, 1))
    write(out("dcm", "grey16-signed.dcm"), dicom_grey16([grey16(0, True)], True, 2))
    write(out("dcm", "grey16-pages.dcm"), dicom_grey16([grey16(p) for p in range(3)], False, 3))
    write(out("dcm", "grey16-signed-pages.dcm"), dicom_grey16([grey16(p, True) for p in range(3)], True, 4))
    idx, pal = flats[16]
    write(out("dcm", "rgb-16.dcm"), dicom(W, H, bytes(c for r in rgb_of(idx, pal) for p in r for c in p),
                                          samples=3, photometric=b"RGB", serial=5))

    # JPEG 2000
    jp2(out("jp2", "rgb-16.jp2"), ppm(rgb_of(*flats[16])), ".ppm")
    jp2(out("jp2", "alpha-levels.jp2"), png_rgba(levels), ".png")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
