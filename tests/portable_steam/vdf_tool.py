#!/usr/bin/python3
"""Real shortcut lists for the Steam tests, written and read by Debian's
python3-vdf (vdf.binary_dumps and vdf.binary_loads).

  vdf_tool.py make OUT    writes a list of three other games: fields of the
                          types 01, 02, 03, 04, 06, 07 (UINT_64) and 0A
                          (INT_64), nested maps, and a 05 (UTF-16) field
                          spliced in by hand, which vdf reads but never writes
  vdf_tool.py dump FILE   prints every field of every entry, one a line:
                          <entry>.<field>[.<field>...]=<type>:<value>
"""
import sys

import vdf


def make(out):
    games = {
        "0": {
            "appid": -1234567,
            "AppName": "Other Game",
            "Exe": '"/opt/other/run.sh"',
            "StartDir": '"/opt/other/"',
            "icon": "",
            "LaunchOptions": "-fast",
            "IsHidden": 0,
            "AllowOverlay": 1,
            "Scale": 1.5,
            "Handle": vdf.POINTER(77),
            "Tint": vdf.COLOR(0x11223344),
            "LastPlayTime": 1700000000,
            "Played": vdf.UINT_64(2**63 + 5),
            "Offset": vdf.INT_64(-9),
            "tags": {"0": "Racing", "1": "Favourites"},
        },
        "1": {
            "appid": 555,
            "AppName": "Emulator",
            "Exe": '"/usr/games/emu"',
            "StartDir": '"/usr/games/"',
            "tags": {},
            "extra": {"deep": {"deeper": "x"}},
        },
        "5": {"AppName": "Browser", "Exe": '"/usr/bin/browser"', "StartDir": '"/usr/bin/"'},
    }
    raw = vdf.binary_dumps({"shortcuts": games, "after": {"note": "kept"}})
    anchor = b"\x01AppName\x00Emulator\x00"
    wide = b"\x05Wide\x00" + "Ünï wide".encode("utf-16-le") + b"\x00\x00"
    assert raw.count(anchor) == 1
    raw = raw.replace(anchor, anchor + wide)
    vdf.binary_loads(raw)  # still a list vdf reads
    with open(out, "wb") as f:
        f.write(raw)


TYPES = {"int": "int32", "POINTER": "pointer", "COLOR": "color", "UINT_64": "uint64", "INT_64": "int64",
         "float": "float", "str": "text", "dict": "map"}


def dump_node(prefix, value):
    kind = TYPES[type(value).__name__]
    if kind == "map":
        print("%s=map:" % prefix)
        for k, v in value.items():
            dump_node(prefix + "." + k, v)
    else:
        print("%s=%s:%s" % (prefix, kind, value))


def dump(path):
    with open(path, "rb") as f:
        data = vdf.binary_loads(f.read())
    for key, entry in data["shortcuts"].items():
        for k, v in entry.items():
            dump_node(key + "." + k, v)


if __name__ == "__main__":
    {"make": make, "dump": dump}[sys.argv[1]](sys.argv[2])
