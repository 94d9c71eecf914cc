#!/usr/bin/python3
"""PNG files that stretch the artwork's PNG reader, made with python3's zlib,
written into the folder given as the argument. For each NAME it writes
NAME.png; for those that must decode also NAME.rgba (width x height x 4
bytes), and one line "NAME ok|refused" per file into list.txt.

  filters     RGBA rows under each filter type 0 to 4, then again
  rgb         an RGB picture (alpha 255 when read)
  split       the zlib stream spread over three IDAT chunks, with ancillary
              chunks between them
  no_iend     the last chunk is the IDAT (no IEND)
  bad_crc     every CRC wrong (CRCs are not checked)
  short       the data inflate to one row too few
  long        the data inflate to one row too many
  filter5     a row filter byte 5
  bomb        60 bytes that claim 16384 x 16384 pixels
"""
import os
import random
import struct
import sys
import zlib

out = sys.argv[1]
rnd = random.Random(41)
made = []


def chunk(kind, body, crc=None):
    c = zlib.crc32(kind + body) if crc is None else crc
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", c)


def ihdr(w, h, colour):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0))


SIG = b"\x89PNG\r\n\x1a\n"


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(rows, bpp, types):
    """The raw stream of the rows under the given filter type of each row."""
    stream = bytearray()
    prev = bytes(len(rows[0]))
    for row, f in zip(rows, types):
        line = bytearray()
        for i, v in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            p = [0, a, b, (a + b) // 2, paeth(a, b, c)][f]
            line.append((v - p) & 255)
        stream.append(f)
        stream += line
        prev = row
    return bytes(stream)


def picture(w, h, bpp):
    return [bytes(rnd.randrange(256) if (x + y) % 3 else (x * 40 + y * 9) & 255 for x in range(w * bpp))
            for y in range(h)]


def write(name, data, rows=None, bpp=4, decodes=True):
    with open(os.path.join(out, name + ".png"), "wb") as f:
        f.write(data)
    if decodes:
        rgba = bytearray()
        for row in rows:
            for i in range(0, len(row), bpp):
                rgba += row[i:i + bpp] + (b"\xff" if bpp == 3 else b"")
        with open(os.path.join(out, name + ".rgba"), "wb") as f:
            f.write(rgba)
    made.append("%s %s" % (name, "ok" if decodes else "refused"))


rows = picture(7, 10, 4)
stream = filtered(rows, 4, [0, 1, 2, 3, 4, 4, 3, 2, 1, 0])
write("filters", SIG + ihdr(7, 10, 6) + chunk(b"IDAT", zlib.compress(stream)) + chunk(b"IEND", b""), rows)

rgb = picture(5, 6, 3)
write("rgb", SIG + ihdr(5, 6, 2) + chunk(b"IDAT", zlib.compress(filtered(rgb, 3, [4, 1, 0, 2, 3, 4])))
      + chunk(b"IEND", b""), rgb, bpp=3)

z = zlib.compress(stream)
parts = [z[:5], z[5:len(z) // 2], z[len(z) // 2:]]
write("split", SIG + ihdr(7, 10, 6) + chunk(b"IDAT", parts[0]) + chunk(b"tEXt", b"Comment\x00between")
      + chunk(b"IDAT", parts[1]) + chunk(b"pHYs", bytes(9)) + chunk(b"IDAT", parts[2]) + chunk(b"IEND", b""), rows)

write("no_iend", SIG + ihdr(7, 10, 6) + chunk(b"IDAT", z), rows)

write("bad_crc", SIG + chunk(b"IHDR", struct.pack(">IIBBBBB", 7, 10, 8, 6, 0, 0, 0), crc=1)
      + chunk(b"IDAT", z, crc=2) + chunk(b"IEND", b"", crc=3), rows)

short = filtered(rows[:9], 4, [0] * 9)
write("short", SIG + ihdr(7, 10, 6) + chunk(b"IDAT", zlib.compress(short)) + chunk(b"IEND", b""), decodes=False)

long = filtered(rows + [rows[0]], 4, [0] * 11)
write("long", SIG + ihdr(7, 10, 6) + chunk(b"IDAT", zlib.compress(long)) + chunk(b"IEND", b""), decodes=False)

bad = bytearray(stream)
bad[1 * (1 + 7 * 4)] = 5
write("filter5", SIG + ihdr(7, 10, 6) + chunk(b"IDAT", zlib.compress(bytes(bad))) + chunk(b"IEND", b""),
      decodes=False)

bomb = SIG + ihdr(16384, 16384, 6) + chunk(b"IDAT", b"\x78\x9c\x03") + chunk(b"IEND", b"")
assert len(bomb) == 60
write("bomb", bomb, decodes=False)

with open(os.path.join(out, "list.txt"), "w") as f:
    f.write("\n".join(made) + "\n")
