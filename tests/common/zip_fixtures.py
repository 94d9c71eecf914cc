#!/usr/bin/env python3
"""Writes the zip fixtures that Python's zipfile makes for the zip reader and
installer tests into the folder given as the only argument:

  names.zip      one entry per name the name rule must judge, plus mod.ini
  case.zip       A/B.TXT and a/b.txt, plus mod.ini
  file_dir.zip   a file x beside a file x/y, plus mod.ini
  links.zip      a Unix link (host 3, mode 0o120777), a DOS reparse point
                 (host 0, attribute 0x400), and host 0 with a Unix link mode
  special.zip    Unix modes that name no file: a FIFO, a character and a block
                 device, a socket, and a FIFO whose name holds a line feed
  control.zip    names holding a line feed, a tab and an escape sequence
  comment.zip    one entry and a comment of 65,535 bytes
  stream.zip     written to an unseekable stream (data descriptors, flag bit 3)
  plain.zip      stored.bin (stored, 100,000 bytes), text.txt (deflated),
                 empty (stored, 0 bytes), empty.z (deflated, 0 bytes)
"""
import io
import sys
import zipfile

NAMES = [
    "../x", "a//b", "a/b//", "/abs", "\\x", "C:/x", "a\\..\\b", "x/./y", "a<b", "a\x01b",
    "x/NUL.txt", "x/com1", "x/lpt1 .txt", "x/con.",
    # safe ones
    "a/b/", "x/com10", "x/.con", "x/ a",
]

MANIFEST = b"[mod]\nid = fixture\nversion = 1\napi = 3\n"


def pattern(n, seed):
    x = (seed * 2654435761 + 12345) & 0xFFFFFFFF
    out = bytearray(n)
    for i in range(n):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out[i] = (x >> 11) & 0xFF
    return bytes(out)


def entry(name, system=3, attr=0o100644 << 16, method=zipfile.ZIP_STORED):
    info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
    info.create_system = system
    info.external_attr = attr
    info.compress_type = method
    return info


def main(out):
    with zipfile.ZipFile(f"{out}/names.zip", "w") as z:
        z.writestr(entry("mod.ini"), MANIFEST)
        for name in NAMES:
            z.writestr(entry(name), b"" if name.endswith("/") else name.encode("utf-8", "surrogateescape"))

    with zipfile.ZipFile(f"{out}/case.zip", "w") as z:
        z.writestr(entry("mod.ini"), MANIFEST)
        z.writestr(entry("A/B.TXT"), b"upper")
        z.writestr(entry("a/b.txt"), b"lower")

    with zipfile.ZipFile(f"{out}/file_dir.zip", "w") as z:
        z.writestr(entry("mod.ini"), MANIFEST)
        z.writestr(entry("x"), b"file")
        z.writestr(entry("x/y"), b"inside")

    with zipfile.ZipFile(f"{out}/links.zip", "w") as z:
        z.writestr(entry("mod.ini"), MANIFEST)
        z.writestr(entry("unix-link", 3, 0o120777 << 16), b"mod.ini")
        z.writestr(entry("dos-link", 0, 0x400), b"mod.ini")
        z.writestr(entry("dos-mode", 0, 0o120777 << 16), b"plain")

    with zipfile.ZipFile(f"{out}/special.zip", "w") as z:
        z.writestr(entry("mod.ini"), MANIFEST)
        z.writestr(entry("fifo", 3, 0o010644 << 16), b"")
        z.writestr(entry("chardev", 3, 0o020644 << 16), b"")
        z.writestr(entry("blockdev", 19, 0o060644 << 16), b"")
        z.writestr(entry("socket", 3, 0o140644 << 16), b"")
        z.writestr(entry("dos-fifo", 0, 0o010644 << 16), b"plain")
        z.writestr(entry("fi\nfo", 3, 0o010644 << 16), b"")
        z.writestr(entry("plain.txt", 3, 0o100644 << 16), b"plain")

    with zipfile.ZipFile(f"{out}/control.zip", "w") as z:
        z.writestr(entry("mod.ini"), MANIFEST)
        z.writestr(entry("two\nlines.txt"), b"x")
        z.writestr(entry("tab\t.txt"), b"x")
        z.writestr(entry("esc\x1b[2J.txt"), b"x")

    with zipfile.ZipFile(f"{out}/comment.zip", "w") as z:
        z.writestr(entry("a.txt"), b"comment fixture")
        z.comment = b"c" * 65535

    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()

        def writable(self):
            return True

        def seekable(self):
            return False

        def tell(self):
            raise OSError("unseekable")

        def write(self, b):
            self.data += b
            return len(b)

    sink = Unseekable()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(entry("mod.ini", method=zipfile.ZIP_DEFLATED), MANIFEST)
        z.writestr(entry("data/DATA/STREAM.BIN", method=zipfile.ZIP_DEFLATED), pattern(5000, 3) * 4)
    with open(f"{out}/stream.zip", "wb") as f:
        f.write(sink.data)

    text = b"".join(b"line %d of the deflated fixture, some words repeat\n" % i for i in range(4000))
    with zipfile.ZipFile(f"{out}/plain.zip", "w") as z:
        z.writestr(entry("stored.bin"), pattern(100000, 1))
        z.writestr(entry("text.txt", method=zipfile.ZIP_DEFLATED), text)
        z.writestr(entry("empty"), b"")
        z.writestr(entry("empty.z", method=zipfile.ZIP_DEFLATED), b"")


if __name__ == "__main__":
    main(sys.argv[1])
