#!/usr/bin/python3
"""Decodes a picture of BCn blocks with Pillow, for comparison.

usage: bcn_pillow.py FORMAT WIDTH HEIGHT BLOCKS_FILE RGBA_FILE
FORMAT is 1 (BC1), 2 (BC2), 3 (BC3) or 7 (BC7).
"""
import sys

from PIL import Image

fmt, w, h = (int(a) for a in sys.argv[1:4])
names = {1: "DXT1", 2: "DXT3", 3: "DXT5", 7: "BC7"}
with open(sys.argv[4], "rb") as f:
    data = f.read()
im = Image.frombytes("RGBA", (w, h), data, "bcn", fmt, names[fmt])
with open(sys.argv[5], "wb") as f:
    f.write(im.tobytes())
