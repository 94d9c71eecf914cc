#!/usr/bin/python3
"""Draws the launcher's Steam logo, portable_steam/steam_logo.png: the word
"VANTOR" and a large "3" in the launcher's orange (#FF7A1A) with a dark
outline, slanting forwards, with three speed bars under the word, on a
transparent background. 920 x 459 pixels, 8-bit RGBA, one IDAT chunk.

Every letter is a polygon or rounded rectangle drawn here (no font). Needs
Pillow (python3-pil) and ImageMagick's `convert` (for the outline's disk
dilation). Run it from anywhere; it writes beside itself, or to the path
given as its argument.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image, ImageDraw

W, H = 920, 459
SS = 4                      # supersampling of the drawn mask
ORANGE = (0xFF, 0x7A, 0x1A)
LIGHT = (0xFF, 0xB0, 0x5C)  # the top of the letters
DEEP = (0xE0, 0x58, 0x08)   # their foot
DARK = (0x16, 0x10, 0x0C)   # the outline
OUTLINE = 7                 # pixels
SLANT = 0.24                # forward lean: x shift per unit of height
MARGIN = 100                # room around the picture while drawing

# Letters in units of a cap height of 100 (y down), each a list of
# ("poly", points) or ("rrect", box, radius) parts, positive or cut ("-").
STROKE = 24
LETTERS = {
    "V": (78, [("+", "poly", [(0, 0), (25, 0), (39, 68), (53, 0), (78, 0), (52, 100), (26, 100)])]),
    "A": (80, [("+", "poly", [(27, 0), (53, 0), (80, 100), (55, 100), (50, 80), (30, 80), (25, 100), (0, 100)]),
               ("-", "poly", [(34, 60), (46, 60), (40, 33)])]),
    "N": (74, [("+", "poly", [(0, 0), (23, 0), (51, 54), (51, 0), (74, 0), (74, 100), (51, 100), (23, 46),
                               (23, 100), (0, 100)])]),
    "T": (72, [("+", "poly", [(0, 0), (72, 0), (72, 23), (48, 23), (48, 100), (24, 100), (24, 23), (0, 23)])]),
    "O": (78, [("+", "rrect", (0, 0, 78, 100), 30), ("-", "rrect", (STROKE, STROKE, 78 - STROKE, 100 - STROKE), 8)]),
    "R": (78, [("+", "rrect", (0, 0, 76, 62), 28), ("+", "poly", [(0, 0), (40, 0), (40, 62), (0, 62)]),
               ("+", "poly", [(0, 0), (STROKE, 0), (STROKE, 100), (0, 100)]),
               ("+", "poly", [(36, 56), (62, 56), (78, 100), (52, 100)]),
               ("-", "rrect", (STROKE, 21, 76 - STROKE, 41), 7)]),
    "3": (74, [("+", "rrect", (10, 0, 74, 100), 28),
               ("+", "poly", [(0, 0), (40, 0), (40, STROKE - 2), (0, STROKE - 2)]),
               ("+", "poly", [(0, 102 - STROKE), (40, 102 - STROKE), (40, 100), (0, 100)]),
               ("-", "poly", [(0, STROKE - 2), (44, STROKE - 2), (44, 39), (0, 39)]),
               ("-", "rrect", (20, STROKE - 2, 74 - STROKE, 39), 7),
               ("-", "poly", [(0, 39), (26, 39), (26, 61), (0, 61)]),
               ("-", "poly", [(0, 61), (44, 61), (44, 102 - STROKE), (0, 102 - STROKE)]),
               ("-", "rrect", (20, 61, 74 - STROKE, 102 - STROKE), 7)]),
}


def draw_word(draw, text, x0, base, scale, gap):
    """Draws the letters' shapes into the mask; returns the x after the word."""
    x = x0
    top = base - 100 * scale
    for ch in text:
        width, parts = LETTERS[ch]
        for sign, kind, *geom in parts:
            fill = 255 if sign == "+" else 0
            if kind == "poly":
                pts = [(SS * (x + px * scale), SS * (top + py * scale)) for px, py in geom[0]]
                draw.polygon(pts, fill=fill)
            else:
                (bx0, by0, bx1, by1), r = geom
                box = [SS * (x + bx0 * scale), SS * (top + by0 * scale), SS * (x + bx1 * scale),
                       SS * (top + by1 * scale)]
                draw.rounded_rectangle(box, radius=SS * r * scale, fill=fill)
        x += (width + gap) * scale
    return x


def letter_mask():
    """The letters and bars at twice the final size, on a canvas larger than
    the picture by MARGIN on every side."""
    mask = Image.new("L", ((W + 2 * MARGIN) * SS, (H + 2 * MARGIN) * SS), 0)
    d = ImageDraw.Draw(mask)
    # VANTOR on one baseline, the 3 larger beside it, its foot a little lower.
    base = MARGIN + 300
    word_scale = 1.30
    end = draw_word(d, "VANTOR", MARGIN + 20, base, word_scale, 9)
    draw_word(d, "3", end + 24, base + 22, 2.22, 0)
    # Three speed bars under the word, shortening towards the left.
    right = end - 9 * word_scale
    for i, x0 in enumerate((MARGIN + 70, MARGIN + 170, MARGIN + 270)):
        y0 = base + 18 + i * 22
        y1 = y0 + 12
        d.polygon([(SS * x0, SS * y0), (SS * right, SS * y0), (SS * (right - 3), SS * y1), (SS * (x0 - 3), SS * y1)],
                  fill=255)
    # The forward lean: shear about the baseline.
    shear = (1, SLANT, -SLANT * base * SS, 0, 1, 0)
    mask = mask.transform(mask.size, Image.AFFINE, shear, resample=Image.BICUBIC)
    return mask.resize(((W + 2 * MARGIN) * 2, (H + 2 * MARGIN) * 2), Image.BOX)


def dilated(mask2x):
    """The mask grown by the outline's width (a disk), through ImageMagick."""
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "m.png"), os.path.join(tmp, "d.png")
        mask2x.save(src)
        subprocess.run(["convert", src, "-morphology", "Dilate", "Disk:%d" % (OUTLINE * 2), dst], check=True)
        return Image.open(dst).convert("L")


def compose():
    fill2 = letter_mask()
    outline2 = dilated(fill2)
    full = (W + 2 * MARGIN, H + 2 * MARGIN)
    fill = fill2.resize(full, Image.BOX)
    outline = outline2.resize(full, Image.BOX)
    # Centred in the picture, by whole pixels.
    x0, y0, x1, y1 = outline.getbbox()
    left = (x0 + x1 - W) // 2
    top = (y0 + y1 - H) // 2
    if x1 - x0 > W - 16 or y1 - y0 > H - 16:
        sys.exit("the logo does not fit: %d x %d" % (x1 - x0, y1 - y0))
    fill = fill.crop((left, top, left + W, top + H))
    outline = outline.crop((left, top, left + W, top + H))
    fp, op = fill.load(), outline.load()
    out = Image.new("RGBA", (W, H))
    px = out.load()
    # Where the letters' colour runs from light to deep.
    top, bottom = y0 - top, y1 - top
    for y in range(H):
        t = min(1.0, max(0.0, (y - top) / (bottom - top)))
        if t < 0.4:
            k = t / 0.4
            c = [LIGHT[i] + (ORANGE[i] - LIGHT[i]) * k for i in range(3)]
        else:
            k = (t - 0.4) / 0.6
            c = [ORANGE[i] + (DEEP[i] - ORANGE[i]) * k for i in range(3)]
        for x in range(W):
            a_fill = fp[x, y] / 255.0
            a_line = op[x, y] / 255.0
            # The fill over the outline, both with straight alpha.
            a = a_fill + a_line * (1 - a_fill)
            if a <= 0:
                px[x, y] = (0, 0, 0, 0)
                continue
            rgb = [(c[i] * a_fill + DARK[i] * a_line * (1 - a_fill)) / a for i in range(3)]
            px[x, y] = (round(rgb[0]), round(rgb[1]), round(rgb[2]), round(a * 255))
    return out


def png_bytes(image):
    """8-bit RGBA, one IDAT, no ancillary chunks; Paeth-or-better filters."""
    w, h = image.size
    raw = image.tobytes()
    stride = w * 4
    rows = bytearray()
    prev = bytes(stride)
    for y in range(h):
        cur = raw[y * stride:(y + 1) * stride]
        best = None
        for f in (0, 1, 2, 4):
            line = bytearray(stride)
            for i in range(stride):
                a = cur[i - 4] if i >= 4 else 0
                b = prev[i]
                if f == 0:
                    p = 0
                elif f == 1:
                    p = a
                elif f == 2:
                    p = b
                else:
                    c = prev[i - 4] if i >= 4 else 0
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (cur[i] - p) & 255
            score = sum(v if v < 128 else 256 - v for v in line)
            if best is None or score < best[0]:
                best = (score, f, line)
        rows.append(best[1])
        rows += best[2]
        prev = cur

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    head = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            chunk(b"IEND", b""))


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                               "steam_logo.png")
    data = png_bytes(compose())
    with open(target, "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (target, len(data)))


if __name__ == "__main__":
    main()
