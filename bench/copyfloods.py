#!/usr/bin/env python3
"""Writes crafted photos whose scaled copy must cost in step with their size: many small blocks
that a copy walks, reads or carries one by one.

  copyfloods.py OUT_DIR [SCALE]

OUT_DIR/frames.gif       a 64 x 64 animation of 8,000 x SCALE one-pixel frames of 256 colours (204 KB)
OUT_DIR/frame-comments.gif  40,000 x SCALE one-pixel frames, each followed by a comment (2 MB)
OUT_DIR/long-comment.gif    12,000 x SCALE one-pixel frames and one comment of 4 MiB x SCALE
OUT_DIR/comments.jpg     a 64 x 64 JPEG after 16.7 million x SCALE empty comment segments (64 MB)
OUT_DIR/fotostation.jpg  a 64 x 64 JPEG followed by 1.6 million x SCALE empty FotoStation IPTC
                         records (16 MB)
OUT_DIR/fotostation-skipped.jpg  the same with records of a kind a copy leaves behind (thumbnails)
OUT_DIR/resources.psd    a 64 x 64 PSD whose resource section holds a million x SCALE empty
                         resources (12 MB)
OUT_DIR/psdtrailers.psd  a 64 x 64 PSD followed by a million x SCALE empty FotoStation records
OUT_DIR/texts.png        a 64 x 64 PNG of 4 million x SCALE empty text chunks (48 MB)
OUT_DIR/xmpbomb.png      a 64 x 64 PNG whose compressed XMP packet (its width, and a description of
                         64 MiB x SCALE) inflates about a thousand times (63 KB)
OUT_DIR/elements.dcm     a 64 x 64 DICOM picture followed by 3 million x SCALE empty private
                         elements (24 MB)
OUT_DIR/nested.dcm       a 64 x 64 DICOM picture followed by a private sequence whose one item
                         holds 3 million x SCALE empty elements (24 MB)
OUT_DIR/frame-groups.dcm  a 64 x 64 DICOM picture whose per-frame functional groups hold 500,000 x SCALE
                         items, each with its frame content and plane position (44 MB)
OUT_DIR/open-frame-groups.dcm  the same in sequences and items of undefined length (64 MB)
OUT_DIR/empty-frame-groups.dcm  the same with 7.8 million x SCALE empty items (62 MB)
OUT_DIR/one-page.dcx     a DCX of 1,023 x SCALE entries that all point at one 2000 x 2000 RLE page (133 KB)
OUT_DIR/profile.gif      a 64 x 64 GIF whose colour profile block (ICCRGBG1012) holds a profile of
                         100 MB x SCALE (101 MB)
OUT_DIR/big-frames.gif   a 2000 x 2000 animation of 1,000 x SCALE full-screen frames of one colour (3.9 MB):
                         refused before any frame is read
OUT_DIR/dots-bw.gif      40 x SCALE one-pixel frames of a black and white table on an 8000 x 8000 screen
                         (1 KB): each composed at 24 bits and alpha; copied, each frame reported
OUT_DIR/vast-screen.gif  two 2 x 2 frames on an 11000 x 11000 screen (66 bytes): shown, the screen
                         costs one bitmap, the composition only what the frames cover
OUT_DIR/bitonal-pages.tif  20 x SCALE bitonal pages of 16384 x 16384 in deflate (655 KB): more pixels
                         than its bytes can hold, refused before any page is read
OUT_DIR/deflate-pages.tif  1,000 x SCALE grey 2000 x 2000 TIFF pages, each its own deflate strip (4 MB)
OUT_DIR/bigtiff-values.tif    a 1 MiB BigTIFF page with 1,000 x SCALE tags whose values are all the
                              whole file
OUT_DIR/bigtiff-pointers.tif  a BigTIFF page with 65,526 Exif pointers, all to one directory of
                              20,000 entries (2 MB)
OUT_DIR/bigtiff-pointers20.tif  20 x SCALE such pages, all pointing at the same directory
OUT_DIR/bigtiff-chain.tif     a BigTIFF chain of 70,000 x SCALE pages of 64 x 1 (18 MB)
OUT_DIR/many-frames.gif  65,000 x SCALE one-pixel frames (1.6 MB): refused before any is read
OUT_DIR/tiny-pages.tif   a 64 x 64 page and 65,000 x SCALE one-pixel TIFF pages (8 MB): refused before
                         any is read
OUT_DIR/icon-entries.ico  an icon of 16,000 x SCALE PNG entries of 2 x 2, each of its own colour (1.5 MB)
OUT_DIR/icon-bitmaps.ico  an icon of 16,000 x SCALE 32-bit bitmap entries of 2 x 2 (1.3 MB)
OUT_DIR/cursor-entries.cur  a cursor of 16,000 x SCALE 32-bit bitmap entries of 2 x 2 (1.3 MB)
OUT_DIR/bitonal-scan.tif  not crafted: 8 x SCALE pages of 600 dpi A4 (4960 x 7016), bitonal lines of
                         text-like runs in PackBits (1.1 MB), which a copy must pass

The icons and the cursor are copied into pages (`copyresize --as tif 1`): a copy of N entries costs N
entries, its directory read once (the format holds at most 65,535 entries).
The GIFs are also copied into pages (`copyresize --as tif` and `--as dcx`): frames.gif (8,000 frames,
each page a composed frame) and big-frames.gif (refused before any frame is read); many-frames.gif
as DCX is refused by its 1,024-page limit.

SCALE (default 1, may be a fraction) sizes every count. Measure with the Release build's
`glimmerbench copyresize 32 OUT IN` under `/usr/bin/time -v`. Needs cjpeg (libjpeg-turbo-progs).
"""
import os
import struct
import subprocess
import sys
import zlib

SIDE = 64


def repeated(f, unit, count):
    block = 100000
    for _ in range(count // block):
        f.write(unit * block)
    f.write(unit * (count % block))


def grey_jpeg():
    pgm = b"P5\n%d %d\n255\n" % (SIDE, SIDE) + bytes((x * 4) & 255 for x in range(SIDE)) * SIDE
    return subprocess.run(["cjpeg", "-grayscale"], input=pgm, stdout=subprocess.PIPE, check=True).stdout


def lzw_codes(codes, width):
    bits = sum(code << (width * i) for i, code in enumerate(codes))
    return bits.to_bytes((width * len(codes) + 7) // 8, "little")


def comment(text):
    blocks = b"".join(bytes([len(text[i:i + 255])]) + text[i:i + 255] for i in range(0, len(text), 255))
    return b"\x21\xfe" + blocks + b"\x00"


def frames_gif(path, count, comments=(lambda i: b""), last=b""):
    with open(path, "wb") as f:
        # A global table of 256 colours: every frame of the copy is written with a table of its own.
        table = b"".join(bytes([i, 255 - i, (i * 7) & 255]) for i in range(256))
        f.write(b"GIF89a" + struct.pack("<HH", SIDE, SIDE) + bytes([0xF7, 0, 0]) + table)
        f.write(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")
        for i in range(count):
            x, y = i % SIDE, (i // SIDE) % SIDE
            # Graphic control (delay 1), a 1 x 1 frame, LZW: clear, one index, end (min code size 8).
            data = lzw_codes([256, i & 255, 257], 9)
            f.write(b"\x21\xf9\x04\x00\x01\x00\x00\x00")
            f.write(b"\x2c" + struct.pack("<HHHH", x, y, 1, 1) + b"\x00")
            f.write(b"\x08" + bytes([len(data)]) + data + b"\x00")
            f.write(comments(i))
        f.write(last)
        f.write(b"\x3b")


def comments_jpeg(path, count):
    jpeg = grey_jpeg()
    with open(path, "wb") as f:
        f.write(jpeg[:2])
        repeated(f, b"\xff\xfe\x00\x02", count)
        f.write(jpeg[2:])


def fotostation_record(kind=1):
    return struct.pack(">HI", kind, 10) + b"\xa1\xb2\xc3\xd4"


def fotostation_jpeg(path, count, kind=1):
    with open(path, "wb") as f:
        f.write(grey_jpeg())
        repeated(f, fotostation_record(kind), count)


def psd(path, resources, trailers):
    with open(path, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H6xHIIHH", 1, 1, SIDE, SIDE, 8, 1))
        f.write(struct.pack(">I", 0))  # colour-mode data
        f.write(struct.pack(">I", 12 * resources))
        repeated(f, b"8BIM" + struct.pack(">H", 1000) + b"\x00\x00" + struct.pack(">I", 0), resources)
        f.write(struct.pack(">I", 0))  # layers
        f.write(struct.pack(">H", 0) + bytes((x * 4) & 255 for x in range(SIDE)) * SIDE)
        repeated(f, fotostation_record(), trailers)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(path, chunks=b"", texts=0):
    rows = b"".join(b"\x00" + bytes((x * 4) & 255 for x in range(SIDE)) for _ in range(SIDE))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 0, 0, 0, 0)))
        f.write(chunks)
        repeated(f, png_chunk(b"tEXt", b""), texts)
        f.write(png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def xmp_bomb(size):
    packet = (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
              b"<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/' "
              b"tiff:ImageWidth='%d' dc:description='" % SIDE)
    end = b"'/></rdf:RDF></x:xmpmeta>"
    z = zlib.compressobj(9)
    packed = z.compress(packet)
    block = b"a" * (1 << 20)
    for _ in range(size >> 20):
        packed += z.compress(block)
    packed += z.compress(b"a" * (size & ((1 << 20) - 1))) + z.compress(end) + z.flush()
    return png_chunk(b"iTXt", b"XML:com.adobe.xmp\x00\x01\x00\x00\x00" + packed)


def dicom_element(group, element, vr, value):
    if vr in (b"OB", b"OW", b"SQ", b"UN", b"UT"):
        return struct.pack("<HH2sHI", group, element, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, element, vr, len(value)) + value


def dicom(path, elements, nested):
    ts = b"1.2.840.10008.1.2.1\0"
    meta = dicom_element(2, 0x10, b"UI", ts)
    with open(path, "wb") as f:
        f.write(bytes(128) + b"DICM" + dicom_element(2, 0, b"UL", struct.pack("<I", len(meta))) + meta)
        f.write(dicom_element(8, 0x16, b"UI", b"1.2.840.10008.5.1.4.1.1.7\0"))
        f.write(dicom_element(0x28, 2, b"US", struct.pack("<H", 1)) + dicom_element(0x28, 4, b"CS", b"MONOCHROME2 "))
        for e, v in ((0x10, SIDE), (0x11, SIDE), (0x100, 8), (0x101, 8), (0x102, 7), (0x103, 0)):
            f.write(dicom_element(0x28, e, b"US", struct.pack("<H", v)))
        f.write(dicom_element(0x7FE0, 0x10, b"OB", bytes((x * 4) & 255 for x in range(SIDE)) * SIDE))
        repeated(f, dicom_element(0x0009, 0x1010, b"LO", b""), elements)
        if nested:
            f.write(struct.pack("<HH2sHI", 0x0009, 0x1020, b"SQ", 0, 0xFFFFFFFF) + struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF))
            repeated(f, dicom_element(0x0009, 0x1010, b"LO", b""), nested)
            f.write(struct.pack("<HHIHHI", 0xFFFE, 0xE00D, 0, 0xFFFE, 0xE0DD, 0))


def sequence(group, element, items, undefined=False):
    """A sequence of the given items' bytes: of defined lengths, or of undefined lengths ended by delimiters."""
    if undefined:
        body = b"".join(struct.pack("<HHI", 0xFFFE, 0xE000, 0xFFFFFFFF) + i + struct.pack("<HHI", 0xFFFE, 0xE00D, 0)
                        for i in items) + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)
        return struct.pack("<HH2sHI", group, element, b"SQ", 0, 0xFFFFFFFF) + body
    body = b"".join(struct.pack("<HHI", 0xFFFE, 0xE000, len(i)) + i for i in items)
    return struct.pack("<HH2sHI", group, element, b"SQ", 0, len(body)) + body


def frame_groups_dicom(path, items, empty, undefined=False):
    """A one-frame enhanced picture whose per-frame functional groups sequence holds ITEMS items: empty
    ones, or each with a frame content and a plane position, as scanners write them; the sequences
    and items of defined lengths, or of undefined lengths."""
    ts = b"1.2.840.10008.1.2.1\0"
    meta = dicom_element(2, 0x10, b"UI", ts)
    with open(path, "wb") as f:
        f.write(bytes(128) + b"DICM" + dicom_element(2, 0, b"UL", struct.pack("<I", len(meta))) + meta)
        f.write(dicom_element(8, 0x16, b"UI", b"1.2.840.10008.5.1.4.1.1.4.1\0"))
        f.write(dicom_element(0x20, 0x37, b"DS", b"1\\0\\0\\0\\1\\0 "))
        f.write(dicom_element(0x28, 2, b"US", struct.pack("<H", 1)) + dicom_element(0x28, 4, b"CS", b"MONOCHROME2 "))
        for e, v in ((0x10, SIDE), (0x11, SIDE), (0x100, 8), (0x101, 8), (0x102, 7), (0x103, 0)):
            f.write(dicom_element(0x28, e, b"US", struct.pack("<H", v)))
        spacing = sequence(0x0028, 0x9110, [dicom_element(0x28, 0x30, b"DS", b"0.5\\0.5 ")], undefined)
        f.write(sequence(0x5200, 0x9229, [spacing], undefined))
        def item(i):
            if empty:
                return b""
            content = sequence(0x0020, 0x9111, [dicom_element(0x20, 0x9157, b"UL", struct.pack("<II", 1, i + 1))], undefined)
            position = dicom_element(0x20, 0x32, b"DS", b"-120\\-120\\%-6d" % (i % 100000))
            return content + sequence(0x0020, 0x9113, [position], undefined)
        f.write(sequence(0x5200, 0x9230, (item(i) for i in range(items)), undefined))
        f.write(dicom_element(0x7FE0, 0x10, b"OB", bytes((x * 4) & 255 for x in range(SIDE)) * SIDE))


def lzw_run(index, count, min_size=8):
    """GIF LZW codes for COUNT pixels of one INDEX: each code one pixel longer than the last, a clear
    code when the table is full."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    bits, nbits, out = 0, 0, bytearray()

    def put(code, width):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 255)
            bits >>= 8
            nbits -= 8

    width = min_size + 1
    put(clear, width)
    left, length, next_code = count, 1, end + 1
    while left > 0:
        n = min(length, left)
        # a run of n pixels: the pixel itself, or the code added for a run of n
        put(index if n == 1 else end + n - 1, width)
        left -= n
        if next_code < 4096:
            next_code += 1
            if next_code == (1 << width) + 1 and width < 12:
                width += 1
            length += 1
        else:
            put(clear, width)
            width, length, next_code = min_size + 1, 1, end + 1
    put(end, width)
    if nbits:
        out.append(bits & 255)
    return bytes(out)


def profile_gif(path, size):
    """A 64 x 64 picture of one colour after a colour profile of SIZE bytes over sub-blocks: a header
    that states its length and signature, then filler."""
    profile = struct.pack(">I", size) + bytes(32) + b"acsp" + bytes(88)
    filler = bytes(range(256)) * 4096
    data = lzw_run(1, SIDE * SIDE)
    with open(path, "wb") as f:
        table = b"".join(bytes([i, 255 - i, (i * 7) & 255]) for i in range(256))
        f.write(b"GIF89a" + struct.pack("<HH", SIDE, SIDE) + bytes([0xF7, 0, 0]) + table)
        f.write(b"\x21\xff\x0bICCRGBG1012")
        pending, left = profile, size - len(profile)
        while pending:
            while len(pending) < 255 * 4096 and left > 0:
                n = min(left, len(filler))
                pending += filler[:n]
                left -= n
            whole = len(pending) - len(pending) % 255 if left > 0 else len(pending)
            f.write(b"".join(bytes([len(pending[i:i + 255])]) + pending[i:i + 255] for i in range(0, whole, 255)))
            pending = pending[whole:]
        f.write(b"\x00")
        f.write(b"\x2c" + struct.pack("<HHHH", 0, 0, SIDE, SIDE) + b"\x00")
        f.write(b"\x08" + b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)))
        f.write(b"\x00\x3b")


def big_frames_gif(path, count, side=2000):
    data = lzw_run(1, side * side)
    with open(path, "wb") as f:
        table = b"".join(bytes([i, 255 - i, (i * 7) & 255]) for i in range(256))
        f.write(b"GIF89a" + struct.pack("<HH", side, side) + bytes([0xF7, 0, 0]) + table)
        f.write(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")
        blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
        for _ in range(count):
            f.write(b"\x21\xf9\x04\x00\x01\x00\x00\x00")
            f.write(b"\x2c" + struct.pack("<HHHH", 0, 0, side, side) + b"\x00")
            f.write(b"\x08" + blocks + b"\x00")
        f.write(b"\x3b")


def dots_gif(path, count, side, table):
    """COUNT one-pixel frames of index 1 along the top row of a SIDE x SIDE screen whose global table is
    TABLE (two colours)."""
    data = lzw_run(1, 1, 2)
    with open(path, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HH", side, side) + bytes([0x80, 0, 0]) + table)
        for i in range(count):
            f.write(b"\x21\xf9\x04\x00\x01\x00\x00\x00")
            f.write(b"\x2c" + struct.pack("<HHHH", i % side, 0, 1, 1) + b"\x00")
            f.write(b"\x02" + bytes([len(data)]) + data + b"\x00")
        f.write(b"\x3b")


def vast_screen_gif(path, side=11000):
    """Two 2 x 2 frames at two corners of a SIDE x SIDE screen, of a table of red and blue (so that the
    picture shown is in colour, as the composition is)."""
    data = lzw_run(1, 4, 2)
    with open(path, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HH", side, side) + bytes([0x80, 0, 0]) + b"\xff\x00\x00\x00\x00\xff")
        for x, y in ((0, 0), (side - 2, side - 2)):
            f.write(b"\x21\xf9\x04\x04\x01\x00\x00\x00")
            f.write(b"\x2c" + struct.pack("<HHHH", x, y, 2, 2) + b"\x00")
            f.write(b"\x02" + bytes([len(data)]) + data + b"\x00")
        f.write(b"\x3b")


def one_page_dcx(path, entries, side=2000):
    """ENTRIES entries of a DCX all at one 8-bit PCX page of SIDE x SIDE of one colour."""
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, side - 1, side - 1, 72, 72) + bytes(48)
    header += struct.pack("<BBHH", 0, 1, side, 1) + bytes(58)
    row = b"\xff\x05" * (side // 63) + (bytes([0xC0 | side % 63, 5]) if side % 63 else b"")
    page = header + row * side + b"\x0c" + bytes(768)
    with open(path, "wb") as f:
        f.write(struct.pack("<I", 0x3ADE68B1))
        f.write(struct.pack("<I", 4 + 4 * (entries + 1)) * entries + struct.pack("<I", 0))
        f.write(page)


def strip_pages_tif(path, pages):
    """A little-endian TIFF of one strip a page. PAGES yields each page as (strip, entries): the strip's
    bytes, written before the page's directory, and the page's tags (tag, type 3 or 4, one value), to
    which the strip's offset and byte count are added."""
    data = bytearray(b"II*\x00\x00\x00\x00\x00")
    link = 4
    for strip, entries in pages:
        at = len(data)
        data += strip
        if len(data) % 2:
            data += b"\x00"
        struct.pack_into("<I", data, link, len(data))
        entries = sorted(list(entries) + [(273, 4, at), (279, 4, len(strip))])
        data += struct.pack("<H", len(entries))
        for tag, typ, v in entries:
            data += struct.pack("<HHI", tag, typ, 1) + (struct.pack("<H", v) + b"\x00\x00" if typ == 3 else struct.pack("<I", v))
        link = len(data)
        data += b"\x00" * 4
    with open(path, "wb") as f:
        f.write(data)


def deflate_pages_tif(path, pages, side=2000):
    """PAGES grey pages of SIDE x SIDE of zeros, each its own one deflate strip."""
    page = (zlib.compress(bytes(side * side), 9),
            [(256, 4, side), (257, 4, side), (258, 3, 8), (259, 3, 8), (262, 3, 1), (277, 3, 1), (278, 4, side)])
    strip_pages_tif(path, [page] * pages)


def bitonal_pages_tif(path, pages, side=16384):
    """PAGES blank bitonal pages of SIDE x SIDE, each its own one deflate strip."""
    page = (zlib.compress(bytes((side + 7) // 8 * side), 9),
            [(256, 4, side), (257, 4, side), (258, 3, 1), (259, 3, 8), (262, 3, 0), (277, 3, 1), (278, 4, side)])
    strip_pages_tif(path, [page] * pages)


# ---- BigTIFF: the classic view of its directories that a copy's metadata steps read ----------------

def bigtiff(path, pages, extra=b"", size=0):
    """A little-endian BigTIFF of grey pages of 64 x 1, PAGES a list of each page's own entries
    (tag, type, count, 8-byte field). EXTRA is appended and its offset passed to PAGES when PAGES is a
    function; the file is padded with zeros to SIZE."""
    data = bytearray(b"II+\x00\x08\x00\x00\x00" + bytes(8))
    where = len(data)
    data += extra
    if callable(pages):
        pages = pages(where)
    link = 8
    for entries in pages:
        pixel = len(data)
        data += bytes(range(0, 256, 4))
        if len(data) % 2:
            data += b"\x00"
        struct.pack_into("<Q", data, link, len(data))
        own = [(256, 3, 1, struct.pack("<Q", SIDE)), (257, 3, 1, struct.pack("<Q", 1)), (258, 3, 1, struct.pack("<Q", 8)),
               (259, 3, 1, struct.pack("<Q", 1)), (262, 3, 1, struct.pack("<Q", 1)), (273, 16, 1, struct.pack("<Q", pixel)),
               (277, 3, 1, struct.pack("<Q", 1)), (278, 3, 1, struct.pack("<Q", 1)), (279, 16, 1, struct.pack("<Q", SIDE))]
        all_entries = sorted(own + list(entries), key=lambda e: e[0])
        data += struct.pack("<Q", len(all_entries))
        for tag, typ, count, field in all_entries:
            data += struct.pack("<HHQ", tag, typ, count) + field
        link = len(data)
        data += bytes(8)
    data += bytes(max(0, size - len(data)))
    with open(path, "wb") as f:
        f.write(data)


def tiny_pages_tif(path, pages):
    """A grey page of SIDE x SIDE (so that the file is scaled), then PAGES - 1 one-pixel pages, each its
    own directory and strip."""
    def page(side):
        return (bytes((x * 4) & 255 for x in range(side)) * side,
                [(256, 3, side), (257, 3, side), (258, 3, 8), (259, 3, 1), (262, 3, 1), (277, 3, 1), (278, 3, side)])
    first, tiny = page(SIDE), page(1)
    strip_pages_tif(path, (first if i == 0 else tiny for i in range(pages)))


def bigtiff_floods(out, scale):
    size = 1 << 20
    # Each value is the whole file: the file read again for every tag.
    bigtiff(os.path.join(out, "bigtiff-values.tif"),
            [[(50000 + i, 7, size, struct.pack("<Q", 0)) for i in range(min(int(1000 * scale), 15000))]], size=size)
    # One directory reached through every pointer of a page: read and written again for each.
    exif = struct.pack("<Q", 20000) + struct.pack("<HHQQ", 40000, 0, 1, 0) * 20000 + bytes(8)
    pointers = lambda count: lambda at: [[(34665, 18, 1, struct.pack("<Q", at))] * 65526] * count
    bigtiff(os.path.join(out, "bigtiff-pointers.tif"), pointers(1), extra=exif)
    bigtiff(os.path.join(out, "bigtiff-pointers20.tif"), pointers(max(1, int(20 * scale))), extra=exif)
    # More pages than a TIFF may have.
    bigtiff(os.path.join(out, "bigtiff-chain.tif"), [[]] * int(70000 * scale))


def packbits_row(row):
    """PackBits of one row: literal runs of up to 128 bytes and repeats of up to 128."""
    out, i = bytearray(), 0
    while i < len(row):
        j = i
        while j < len(row) and j - i < 128 and row[j] == row[i]:
            j += 1
        if j - i >= 3:
            out += bytes([257 - (j - i), row[i]])
            i = j
            continue
        j = i
        while j < len(row) and j - i < 128 and not (j + 2 < len(row) and row[j] == row[j + 1] == row[j + 2]):
            j += 1
        out += bytes([j - i - 1]) + row[i:j]
        i = j
    return bytes(out)


def bitonal_scan_tif(path, pages, width=4960, height=7016):
    """PAGES bitonal pages of 600 dpi A4 with lines of text-like black runs (WhiteIsZero, PackBits)."""
    stride = (width + 7) // 8
    blank = packbits_row(bytes(stride))
    inked = []
    for k in range(8):
        row = bytearray(stride)
        for x in range(600 // 8, stride - 600 // 8):
            if (x + 3 * k) % (20 + k) < 8:
                row[x] = 0xFF
        inked.append(packbits_row(bytes(row)))
    strip = b"".join(inked[(y // 3) % 8] if (y % 100) < 16 and 600 <= y < height - 600 else blank
                     for y in range(height))
    entries = [(256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, 32773), (262, 3, 0), (277, 3, 1),
               (278, 4, height)]
    strip_pages_tif(path, [(strip, entries)] * pages)


def icon_entries(path, count, kind):
    """An icon (KIND "png" or "bmp") or cursor ("cur") of COUNT entries of 2 x 2 at 32 bits, each of
    its own colour, after a directory of COUNT entries."""
    def colour(i):
        return bytes(((i * 7) & 255, (i * 13) & 255, (i * 29) & 255))

    def entry(i):
        if kind == "png":
            row = b"\x00" + (colour(i) + b"\xff") * 2
            return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 6, 0, 0, 0)) +
                    png_chunk(b"IDAT", zlib.compress(row * 2)) + png_chunk(b"IEND", b""))
        header = struct.pack("<IiiHHIIiiII", 40, 2, 4, 1, 32, 0, 0, 0, 0, 0, 0)
        return header + (colour(i)[::-1] + b"\xff") * 4 + bytes(8)  # blue, green, red, alpha; AND rows

    entries = [entry(i) for i in range(count)]
    hot_spot = (0, 0) if kind == "cur" else (1, 32)
    directory = bytearray(struct.pack("<HHH", 0, 2 if kind == "cur" else 1, count))
    offset = 6 + 16 * count
    for data in entries:
        directory += struct.pack("<BBBBHHII", 2, 2, 0, 0, hot_spot[0], hot_spot[1], len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(directory)
        f.write(b"".join(entries))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) == 3 else 1.0
    os.makedirs(out, exist_ok=True)
    frames_gif(os.path.join(out, "frames.gif"), int(8000 * scale))
    frames_gif(os.path.join(out, "frame-comments.gif"), int(40000 * scale), lambda i: comment(b"comment %022d" % i))
    frames_gif(os.path.join(out, "long-comment.gif"), int(12000 * scale),
               last=comment(b"c" * int((4 << 20) * scale)))
    comments_jpeg(os.path.join(out, "comments.jpg"), int(16700000 * scale))
    fotostation_jpeg(os.path.join(out, "fotostation.jpg"), int(1600000 * scale))
    fotostation_jpeg(os.path.join(out, "fotostation-skipped.jpg"), int(1600000 * scale), kind=3)
    psd(os.path.join(out, "resources.psd"), int(1000000 * scale), 0)
    psd(os.path.join(out, "psdtrailers.psd"), 0, int(1000000 * scale))
    png(os.path.join(out, "texts.png"), texts=int(4000000 * scale))
    png(os.path.join(out, "xmpbomb.png"), chunks=xmp_bomb(int((64 << 20) * scale)))
    dicom(os.path.join(out, "elements.dcm"), int(3000000 * scale), 0)
    dicom(os.path.join(out, "nested.dcm"), 0, int(3000000 * scale))
    frame_groups_dicom(os.path.join(out, "frame-groups.dcm"), int(500000 * scale), False)
    frame_groups_dicom(os.path.join(out, "open-frame-groups.dcm"), int(500000 * scale), False, undefined=True)
    frame_groups_dicom(os.path.join(out, "empty-frame-groups.dcm"), int(7800000 * scale), True)
    one_page_dcx(os.path.join(out, "one-page.dcx"), min(int(1023 * scale), 1023))
    profile_gif(os.path.join(out, "profile.gif"), int(100000000 * scale))
    big_frames_gif(os.path.join(out, "big-frames.gif"), int(1000 * scale))
    dots_gif(os.path.join(out, "dots-bw.gif"), max(int(40 * scale), 2), 8000, bytes(3) + b"\xff" * 3)
    vast_screen_gif(os.path.join(out, "vast-screen.gif"))
    deflate_pages_tif(os.path.join(out, "deflate-pages.tif"), int(1000 * scale))
    bitonal_pages_tif(os.path.join(out, "bitonal-pages.tif"), max(int(20 * scale), 2))
    bigtiff_floods(out, scale)
    frames_gif(os.path.join(out, "many-frames.gif"), int(65000 * scale))
    tiny_pages_tif(os.path.join(out, "tiny-pages.tif"), int(65000 * scale))
    bitonal_scan_tif(os.path.join(out, "bitonal-scan.tif"), max(int(8 * scale), 1))
    icons = min(max(int(16000 * scale), 1), 65535)
    icon_entries(os.path.join(out, "icon-entries.ico"), icons, "png")
    icon_entries(os.path.join(out, "icon-bitmaps.ico"), icons, "bmp")
    icon_entries(os.path.join(out, "cursor-entries.cur"), icons, "cur")


if __name__ == "__main__":
    main()
