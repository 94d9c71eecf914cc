#!/usr/bin/env python3
"""Writes .q9replay files for the replay tests, independently of the C++ reader.

A replay: b"Q9REPLAY", u32 format, u32 section count, the sections (four
letters, u32 length, the data), then the CRC-32 (zlib.crc32) of every byte
before it. Texts are a u16 length and the bytes; frame numbers are LEB128
varints of the difference to the previous record's frame.

  make_replay.py one OUT.q9replay [--frames N] [--recorded T] [--build TEXT]
      [--disc-size N] [--disc-digest N] [--card SAV --card-file N]
      [--info KEY=VALUE]...
  make_replay.py cases OUTDIR --card SAV
      one file per case of the reader's table, named <case>.q9replay
"""
import argparse
import os
import struct
import sys
import zlib


def u16(n):
    return struct.pack("<H", n)


def u32(n):
    return struct.pack("<I", n & 0xFFFFFFFF)


def u64(n):
    return struct.pack("<Q", n & 0xFFFFFFFFFFFFFFFF)


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def text(s):
    b = s.encode("utf-8") if isinstance(s, str) else s
    return u16(len(b)) + b


def section(ident, data):
    return ident.encode("ascii") + u32(len(data)) + data


def replay(sections, fmt=1, count=None, crc=True, tail=b""):
    body = b"Q9REPLAY" + u32(fmt) + u32(len(sections) if count is None else count) + b"".join(sections) + tail
    return body + u32(zlib.crc32(body) if crc else zlib.crc32(body) ^ 1)


def head(frames=1000, recorded=1700000000, value=7, build="1.4.0+aaaa", extra=b""):
    return section("HEAD", u64(frames) + u64(recorded) + u32(value) + text(build) + extra)


def disc(size=123456, digest=0x0123456789ABCDEF):
    return section("DISC", u64(size) + u64(digest))


def info(lines="driving=Car A\nx\n=v\nk=a=b"):
    return section("INFO", lines.encode("utf-8"))


def opts(lines="seed=1\n"):
    return section("OPTS", lines.encode("utf-8"))


def card(sav, has=1, file_number=2):
    return section("CARD", bytes([has, file_number]) + (sav if has else b""))


PAD_START = bytes(range(32))


def pad_event(diff, op, changes=None):
    """One PADS event; changes maps byte index -> value for ops 0 and 1."""
    out = varint(diff) + bytes([op])
    if op < 2:
        changes = changes or {}
        mask = 0
        for i in changes:
            mask |= 1 << i
        out += u32(mask) + bytes(changes[i] for i in sorted(changes))
    return out


def pads(events=None, count=None, start=PAD_START, tail=b""):
    if events is None:
        events = [pad_event(0, 0, {0: 0xAA, 5: 0x55}), pad_event(3, 1, {31: 9}), pad_event(2, 2), pad_event(1, 1, {})]
    return section("PADS", start + u32(len(events) if count is None else count) + b"".join(events) + tail)


def texts(records=None, count=None, tail=b""):
    records = records if records is not None else [(10, "lap 1"), (5, "lap 2")]
    data = u32(len(records) if count is None else count)
    data += b"".join(varint(d) + text(t) for d, t in records)
    return section("TEXT", data + tail)


def sets(records=None, count=None, tail=b""):
    records = records if records is not None else [(4, "volume", "7")]
    data = u32(len(records) if count is None else count)
    data += b"".join(varint(d) + text(k) + text(v) for d, k, v in records)
    return section("SETS", data + tail)


def chks(interval=300, records=None, count=None, tail=b""):
    records = records if records is not None else [(300, 0x1111), (300, 0x2222)]
    data = u32(interval) + u32(len(records) if count is None else count)
    data += b"".join(varint(d) + u64(v) for d, v in records)
    return section("CHKS", data + tail)


def good_sections(sav):
    return [head(), disc(), info(), opts(), card(sav), pads(), texts(), sets(), chks()]


def without(sav, *ids):
    return [s for s in good_sections(sav) if s[:4].decode() not in ids]


def replaced(sav, ident, new):
    return [new if s[:4].decode() == ident else s for s in good_sections(sav)]


def cases(sav):
    """The reader's cases by name; the C++ test holds what each must give."""
    good = good_sections(sav)
    c = {}
    c["good"] = replay(good)
    c["short"] = replay([])[:19]
    c["bad_magic"] = b"Q9REPLAX" + replay(good)[8:]
    c["empty"] = replay([])  # 20 bytes: no sections at all
    c["version_2"] = replay(good, fmt=2)
    c["version_0"] = replay(good, fmt=0)
    c["version_negative"] = replay(good, fmt=0xFFFFFFFF)
    c["crc_wrong"] = replay(good, crc=False)
    c["section_past_end"] = replay(good[:-1] + [b"CHKS" + u32(1000) + good[-1][8:]])
    c["count_too_large"] = replay(good, count=len(good) + 1)
    c["bytes_after_sections"] = replay(good, tail=b"\0\0\0")
    c["count_too_small"] = replay(good, count=len(good) - 1)
    for ident in ("HEAD", "DISC", "OPTS", "CARD", "PADS"):
        c["no_" + ident.lower()] = replay(without(sav, ident))
    c["no_opts_no_card"] = replay(without(sav, "OPTS", "CARD"))
    c["two_heads"] = replay([head(build="1.4.0+first")] + good[1:] + [head(build="1.4.0+second")])
    c["unknown_section"] = replay(good + [section("ZZZZ", b"anything")])
    c["head_short"] = replay(replaced(sav, "HEAD", section("HEAD", u64(1) + u64(2) + u32(3) + u16(9) + b"abc")))
    c["head_trailing"] = replay(replaced(sav, "HEAD", head(extra=b"more")))
    c["disc_short"] = replay(replaced(sav, "DISC", section("DISC", u64(1) + b"\0\0\0")))
    c["no_info"] = replay(without(sav, "INFO"))
    c["card_1_byte"] = replay(replaced(sav, "CARD", section("CARD", b"\1")))
    c["card_0_0"] = replay(replaced(sav, "CARD", section("CARD", b"\0\0")))
    c["card_0_6"] = replay(replaced(sav, "CARD", section("CARD", b"\0\6")))
    c["card_1_6"] = replay(replaced(sav, "CARD", card(sav, 1, 6)))
    c["card_1_0"] = replay(replaced(sav, "CARD", card(sav, 1, 0)))
    c["card_bad_sav"] = replay(replaced(sav, "CARD", section("CARD", b"\1\1" + b"not a save file")))
    c["pads_32"] = replay(replaced(sav, "PADS", section("PADS", PAD_START)))
    c["pads_35"] = replay(replaced(sav, "PADS", section("PADS", PAD_START + b"\0\0\0")))
    c["pads_36_none"] = replay(replaced(sav, "PADS", pads(events=[])))
    c["pads_trailing"] = replay(replaced(sav, "PADS", pads(tail=b"\0")))
    c["pads_op_8_last"] = replay(replaced(sav, "PADS", pads(events=[pad_event(0, 2), varint(1) + b"\x08"])))
    c["pads_op_8_first"] = replay(replaced(sav, "PADS", pads(events=[varint(0) + b"\x08"] + [pad_event(1, 2)])))
    c["pads_count_past_length"] = replay(replaced(sav, "PADS", pads(events=[], count=37)))
    c["pads_count_short"] = replay(replaced(sav, "PADS", pads(count=5)))
    c["pads_mask_bytes_short"] = replay(replaced(sav, "PADS", pads(events=[varint(0) + b"\x00" + u32(3) + b"\1"])))
    c["pads_varint_10_top_bit"] = replay(replaced(sav, "PADS", pads(events=[b"\x80" * 9 + b"\x81" + b"\x02"])))
    c["pads_varint_bit_63"] = replay(replaced(sav, "PADS", pads(events=[b"\x80" * 9 + b"\x7f" + b"\x02"])))
    c["text_short"] = replay(replaced(sav, "TEXT", texts(count=3)))
    c["text_trailing"] = replay(replaced(sav, "TEXT", texts(tail=b"junk")))
    # The second record lacks its value.
    c["sets_short"] = replay(replaced(sav, "SETS", section("SETS", u32(2) + varint(1) + text("k") + text("v") +
                                                             varint(1) + text("k"))))
    c["chks_short"] = replay(replaced(sav, "CHKS", chks(count=3)))
    c["chks_trailing"] = replay(replaced(sav, "CHKS", chks(tail=b"\1\2\3")))
    c["no_optional"] = replay(without(sav, "INFO", "TEXT", "SETS", "CHKS"))
    return c


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="mode", required=True)
    one = sub.add_parser("one")
    one.add_argument("out")
    one.add_argument("--frames", type=int, default=1000)
    one.add_argument("--recorded", type=int, default=1700000000)
    one.add_argument("--build", default="1.4.0+aaaa")
    one.add_argument("--disc-size", type=int, default=123456)
    one.add_argument("--disc-digest", type=lambda s: int(s, 0), default=0x0123456789ABCDEF)
    one.add_argument("--card")
    one.add_argument("--card-file", type=int, default=1)
    one.add_argument("--info", action="append", default=[])
    many = sub.add_parser("cases")
    many.add_argument("outdir")
    many.add_argument("--card", required=True)
    a = p.parse_args()

    if a.mode == "one":
        sav = open(a.card, "rb").read() if a.card else b""
        parts = [head(frames=a.frames, recorded=a.recorded, build=a.build),
                 disc(a.disc_size, a.disc_digest)]
        if a.info:
            parts.append(info("\n".join(a.info)))
        parts += [opts(), card(sav, 1 if a.card else 0, a.card_file if a.card else 0), pads()]
        with open(a.out, "wb") as f:
            f.write(replay(parts))
        return 0
    sav = open(a.card, "rb").read()
    os.makedirs(a.outdir, exist_ok=True)
    for name, data in cases(sav).items():
        with open(os.path.join(a.outdir, name + ".q9replay"), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
