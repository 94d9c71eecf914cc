#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_load_font: a small TrueType font made here
(a box glyph for ".notdef" and for "A"), the same font in a collection, and
the font with its table directory cut. Run from the repository's top:
    python3 tests/ui/make_font_seeds.py tests/ui/corpus/fuzz_load_font
"""
import struct
import sys
from pathlib import Path


def checksum(data: bytes) -> int:
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def box_glyph(x0, y0, x1, y1) -> bytes:
    # One contour of four on-curve points, coordinates as 16-bit deltas.
    head = struct.pack(">hhhhh", 1, x0, y0, x1, y1)
    points = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    body = struct.pack(">H", 3) + struct.pack(">H", 0) + bytes([1] * 4)
    prev = (0, 0)
    xs = ys = b""
    for x, y in points:
        xs += struct.pack(">h", x - prev[0])
        ys += struct.pack(">h", y - prev[1])
        prev = (x, y)
    glyph = head + body + xs + ys
    return glyph + b"\0" * (-len(glyph) % 4)


def font() -> bytes:
    glyphs = [box_glyph(100, 0, 900, 1400), box_glyph(50, 0, 1150, 1400)]
    glyf = b"".join(glyphs)
    offsets = [0]
    for g in glyphs:
        offsets.append(offsets[-1] + len(g))
    loca = struct.pack(">%dI" % len(offsets), *offsets)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 2048, 0, 0,
                       0, 0, 1200, 1400, 0, 8, 2, 1, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 1900, -500, 0, 1300, 0, 0, 1200, 1, 0, 0,
                       0, 0, 0, 0, 0, 2)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">HhHh", 1000, 100, 1200, 50)
    # cmap format 4: "A" (0x41) is glyph 1, then the closing 0xFFFF segment.
    seg = struct.pack(">HHHHHHH", 4, 32, 0, 4, 4, 1, 0)
    seg += struct.pack(">HH", 0x41, 0xFFFF) + struct.pack(">H", 0)
    seg += struct.pack(">HH", 0x41, 0xFFFF) + struct.pack(">hh", 1 - 0x41, 1) + struct.pack(">HH", 0, 0)
    seg = seg[:2] + struct.pack(">H", len(seg)) + seg[4:]
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + seg
    name = struct.pack(">HHH", 0, 0, 6)
    # A "post" table of padding brings the file past the 1 KiB below which
    # the launcher does not look at a font file.
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, 0, 0, 0, 0, 0, 0, 0) + b"\0" * 700
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx,
              b"loca": loca, b"maxp": maxp, b"name": name, b"post": post}
    n = len(tables)
    out = struct.pack(">IHHHH", 0x00010000, n, 64, 2, n * 16 - 64)
    offset = 12 + 16 * n
    body = b""
    for tag in sorted(tables):
        data = tables[tag]
        out += tag + struct.pack(">III", checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def collection(face: bytes) -> bytes:
    header = b"ttcf" + struct.pack(">III", 0x00010000, 1, 16)
    # Table offsets count from the collection's start: move them by 16.
    n = struct.unpack(">H", face[4:6])[0]
    moved = bytearray(face)
    for i in range(n):
        at = 12 + 16 * i + 8
        moved[at:at + 4] = struct.pack(">I", struct.unpack(">I", face[at:at + 4])[0] + 16)
    return header + bytes(moved)


def main() -> None:
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    face = font()
    (out / "box.ttf").write_bytes(face)
    (out / "box.ttc").write_bytes(collection(face))
    cut = bytearray(face)
    cut[4:6] = struct.pack(">H", 400)  # a table directory longer than the file
    (out / "directory-past-the-end.ttf").write_bytes(bytes(cut))


main()
