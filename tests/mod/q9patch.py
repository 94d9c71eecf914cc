#!/usr/bin/env python3
"""An independent writer of .q9patch files and FNV-1a 64 for the mod tests.

  q9patch.py fnv FILE...                 the FNV-1a 64 of each file, one per line (16 hex digits)
  q9patch.py make SOURCE TARGET PATCH    a patch of COPY and INSERT ops that turns SOURCE into TARGET
  q9patch.py modhash FOLDER [--root R] [--patches P] [--code WORD=PATH]... [--script MAIN] [--tuning PRESET]
                                         the hash of a mod's identity text (every file hashed), 16 hex digits

The patch writer finds runs of the target in the source by 16-byte blocks and
inserts what it cannot find, in pieces of at most 40,000 bytes so that
lengths take one, two and three varint bytes.
"""
import os
import struct
import sys

BASIS = 0xcbf29ce484222325
PRIME = 0x100000001b3
MASK = (1 << 64) - 1


def fnv(data, state=BASIS):
    for b in data:
        state = ((state ^ b) * PRIME) & MASK
    return state


def fnv_file(path):
    state = BASIS
    with open(path, 'rb') as f:
        while True:
            piece = f.read(1 << 20)
            if not piece:
                return state
            state = fnv(piece, state)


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


def make(source, target):
    block = 16
    where = {}
    for i in range(0, max(0, len(source) - block + 1), 4):
        where.setdefault(source[i:i + block], i)
    ops = bytearray()
    pending = bytearray()

    def flush():
        for start in range(0, len(pending), 40000):
            piece = pending[start:start + 40000]
            ops.extend(b'\x02' + varint(len(piece)) + piece)
        pending.clear()

    j = 0
    while j < len(target):
        at = where.get(target[j:j + block]) if j + block <= len(target) else None
        if at is None:
            pending.append(target[j])
            j += 1
            continue
        n = block
        while j + n < len(target) and at + n < len(source) and target[j + n] == source[at + n]:
            n += 1
        flush()
        ops.extend(b'\x01' + varint(at) + varint(n))
        j += n
    flush()
    ops.append(0)
    header = b'Q9PATCH\x00' + struct.pack('<IIQQQQ', 1, 0, len(source), fnv(source), len(target), fnv(target))
    return header + bytes(ops)


def hex64(n):
    return '%016x' % n


def walk(folder):
    """Regular files below the folder, as '/'-separated relative paths, names starting with '.' skipped."""
    out = []
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames[:] = [d for d in dirnames if not d.startswith('.')]
        for name in filenames:
            if name.startswith('.') or name.lower() in ('thumbs.db', 'desktop.ini'):
                continue
            full = os.path.join(dirpath, name)
            if os.path.isfile(full):
                out.append(os.path.relpath(full, folder).replace(os.sep, '/'))
    return out


def modhash(argv):
    folder = argv[0]
    root, patches, codes, main, tuning = 'data', 'patches', [], None, None
    i = 1
    while i < len(argv):
        flag, value = argv[i], argv[i + 1]
        i += 2
        if flag == '--root':
            root = value
        elif flag == '--patches':
            patches = value
        elif flag == '--code':
            codes.append(value.split('=', 1))
        elif flag == '--script':
            main = value
        elif flag == '--tuning':
            tuning = value
    lines = []
    base = os.path.join(folder, root)
    for rel in walk(base) if os.path.isdir(base) else []:
        path = os.path.join(base, rel)
        lines.append((rel.upper(), 'file %s %d %s\n' % (rel.upper(), os.path.getsize(path), hex64(fnv_file(path)))))
    base = os.path.join(folder, patches)
    for rel in walk(base) if os.path.isdir(base) else []:
        path = os.path.join(base, rel)
        key = rel[:-len('.q9patch')].upper()
        lines.append((key, 'patch %s %d %s\n' % (key, os.path.getsize(path), hex64(fnv_file(path)))))
    text = ''.join(line for _, line in sorted(lines, key=lambda kv: kv[0].encode()))
    order = {'windows': 0, 'linux': 1, 'macos': 2}
    for word, path in sorted(codes, key=lambda wp: order[wp[0]]):
        full = os.path.join(folder, path)
        if os.path.isfile(full):
            text += 'code %s %s %d %s\n' % (word, path, os.path.getsize(full), hex64(fnv_file(full)))
        else:
            text += 'code %s %s missing\n' % (word, path)
    if main is not None:
        script_dir = main.rsplit('/', 1)[0] if '/' in main else ''
        found = False
        if script_dir and os.path.isdir(os.path.join(folder, script_dir)):
            for rel in sorted((script_dir + '/' + r for r in walk(os.path.join(folder, script_dir))),
                              key=lambda p: p.encode()):
                full = os.path.join(folder, rel)
                text += 'script %s %d %s\n' % (rel, os.path.getsize(full), hex64(fnv_file(full)))
                found = found or rel == main
        if not found:
            text += 'script %s missing\n' % main
    if tuning is not None:
        full = os.path.join(folder, tuning)
        size, h = (os.path.getsize(full), fnv_file(full)) if os.path.isfile(full) else (0, 0)
        text += 'tuning %s %d %s\n' % (tuning, size, hex64(h))
    return hex64(fnv(text.encode()))


def main(argv):
    if argv[1] == 'fnv':
        for path in argv[2:]:
            print(hex64(fnv_file(path)))
    elif argv[1] == 'make':
        with open(argv[2], 'rb') as f:
            source = f.read()
        with open(argv[3], 'rb') as f:
            target = f.read()
        with open(argv[4], 'wb') as f:
            f.write(make(source, target))
    elif argv[1] == 'modhash':
        print(modhash(argv[2:]))
    else:
        sys.exit('unknown command ' + argv[1])


if __name__ == '__main__':
    main(sys.argv)
