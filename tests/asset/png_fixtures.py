#!/usr/bin/python3
"""Writes PNG files of every colour type, bit depth and interlacing into the
folder given as the argument, made by Pillow and ImageMagick, each with the
pixels libpng decodes from it (through ImageMagick's `convert`, 16 bits per
sample, of which the reader must keep the high byte).

For each NAME it writes NAME.png and NAME.rgba (width x height x 4 bytes),
and one line "NAME WIDTH HEIGHT" per file into list.txt.
"""
import os
import random
import subprocess
import sys

from PIL import Image

out = sys.argv[1]
rnd = random.Random(7)


def picture(w, h, mode):
    """Smooth gradients with noisy patches, so that every filter type pays."""
    im = Image.new("RGBA", (w, h))
    px = []
    for y in range(h):
        for x in range(w):
            if (x // 5 + y // 4) % 3 == 0:
                px.append(tuple(rnd.randrange(256) for _ in range(4)))
            else:
                px.append(((x * 255) // max(1, w - 1), (y * 255) // max(1, h - 1), (x * y) & 255, (x + y * 7) & 255))
    im.putdata(px)
    return im if mode == "RGBA" else im.convert(mode)


made = []


def pil(name, im, **kw):
    im.save(os.path.join(out, name + ".png"), **kw)
    made.append(name)


def magick(name, src, *args, prefix=""):
    src.save(os.path.join(out, name + ".src.png"))
    subprocess.run(["convert", os.path.join(out, name + ".src.png"), *args, prefix + os.path.join(out, name + ".png")],
                   check=True, stderr=subprocess.DEVNULL)
    made.append(name)


def magick16(name, w, h, grey, alpha, *args):
    """A 16-bit picture whose low bytes are noise, from raw samples."""
    raw = bytearray()
    for y in range(h):
        for x in range(w):
            v = [rnd.randrange(65536) for _ in range(4)]
            if (x + y) % 3 == 0:
                v = [x * 1700 + y * 13, y * 2800 + x, (x * y * 97) & 0xFFFF, 65535 - x * 500]
            if grey:
                v[1] = v[2] = v[0]
            if not alpha:
                v[3] = 65535
            raw += b"".join(int(c).to_bytes(2, "big") for c in v)
    src = os.path.join(out, name + ".raw")
    with open(src, "wb") as f:
        f.write(raw)
    subprocess.run(["convert", "-size", f"{w}x{h}", "-depth", "16", "rgba:" + src, *([] if alpha else ["-alpha", "off"]), *args, "-depth", "16",
                    os.path.join(out, name + ".png")], check=True, stderr=subprocess.DEVNULL)
    made.append(name)


W, H = 37, 23
for interlace in (False, True):
    il = ["-interlace", "PNG"] if interlace else ["-interlace", "none"]
    s = "i" if interlace else "n"
    for depth in (1, 2, 4, 8):
        magick(f"grey{depth}_{s}", picture(W, H, "L"), "-colorspace", "gray", "-depth", str(depth), *il)
    magick16(f"grey16_{s}", W, H, True, False, *il)
    magick(f"greyalpha8_{s}", picture(W, H, "LA"), "-depth", "8", *il)
    magick16(f"greyalpha16_{s}", W, H, True, True, *il)
    magick(f"rgb8_{s}", picture(W, H, "RGB"), "-depth", "8", *il, prefix="PNG24:")
    magick16(f"rgb16_{s}", W, H, False, False, *il)
    magick(f"rgba8_{s}", picture(W, H, "RGBA"), "-depth", "8", *il, prefix="PNG32:")
    magick16(f"rgba16_{s}", W, H, False, True, *il)
    for depth, colours in ((2, 3), (4, 11), (8, 200)):
        magick(f"palette{depth}_{s}", picture(W, H, "RGB"), "-colors", str(colours), "-depth", "8",
               "-define", f"png:bit-depth={depth}", "-define", "png:color-type=3", *il)
    # Small pictures leave some Adam7 passes empty.
    for w, h in ((1, 1), (3, 2), (9, 1)):
        magick(f"rgba8_{w}x{h}_{s}", picture(w, h, "RGBA"), "-depth", "8", *il, prefix="PNG32:")

# Transparency chunks and 1-bit pictures, from Pillow.
pil("grey1", picture(W, H, "1"))
pil("grey8_trns", picture(W, H, "L"), transparency=0x40)
g = picture(W, H, "L").point(lambda v: v & 0xF0)
pil("grey8_trns_hit", g, transparency=0x40)
pil("grey16", picture(W, H, "I").point(lambda v: v * 257).convert("I;16"))
rgb = picture(W, H, "RGB")
key = rgb.getpixel((3, 2))
pil("rgb8_trns", rgb, transparency=key)
pal = picture(W, H, "RGB").quantize(16)
pil("palette4_trns", pal, bits=4, transparency=bytes(rnd.randrange(256) for _ in range(16)))
pil("palette8_trns_short", picture(W, H, "RGB").quantize(200), transparency=bytes(range(0, 200, 2))[:50])
pil("palette1", picture(W, H, "RGB").quantize(2), bits=1)

with open(os.path.join(out, "list.txt"), "w") as lst:
    for name in made:
        path = os.path.join(out, name + ".png")
        w, h = Image.open(path).size
        ref = subprocess.run(["convert", path, "-endian", "MSB", "-depth", "16", "rgba:-"], check=True, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
        # Big-endian 16-bit samples: keep the high byte of each.
        hi = ref[0::2]
        with open(os.path.join(out, name + ".rgba"), "wb") as f:
            f.write(hi)
        lst.write(f"{name} {w} {h}\n")
