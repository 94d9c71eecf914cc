"""Reference for the VU float rules, computed independently of the C++ code:
operands normalised, the operation done in Python's double precision, the
result cut to a single by frexp (truncating the significand).

Input lines: "<op> <a hex> <b hex>"; output lines: the result's bits in hex
(a signed decimal for ftoi)."""
import math
import struct
import sys

MAX = 0x7F7FFFFF


def value(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def normalised(bits):
    sign, exponent = bits & 0x80000000, (bits >> 23) & 0xFF
    if exponent == 0:
        return sign
    if exponent == 255:
        return sign | MAX
    return bits


def cut(d):
    sign = 0x80000000 if math.copysign(1.0, d) < 0 else 0
    if math.isnan(d):
        return sign | MAX
    a = abs(d)
    if a < 2.0 ** -126:
        return sign
    if a >= 2.0 ** 128:
        return sign | MAX
    m, e = math.frexp(a)  # a = m 2^e, 0.5 <= m < 1
    significand = math.floor(m * 2 ** 24)
    return sign | (e - 1 + 127) << 23 | (significand - 2 ** 23)


def key(bits):
    s = bits - (1 << 32) if bits & 0x80000000 else bits
    return s ^ ((s >> 31) & 0x7FFFFFFF)


def single(d):
    """IEEE single rounding (to nearest) of a double, then normalised."""
    if math.isinf(d) or abs(d) >= 2.0 ** 128 * (1 - 2.0 ** -25):
        return (0x80000000 if d < 0 else 0) | MAX
    return normalised(struct.unpack("<I", struct.pack("<f", d))[0])


def run(op, a, b):
    x, y = value(normalised(a)), value(normalised(b))
    if op == "add":
        return cut(x + y)
    if op == "sub":
        return cut(x - y)
    if op == "mul":
        return cut(x * y)
    if op == "min":
        return b if key(b) < key(a) else a
    if op == "max":
        return b if key(b) > key(a) else a
    if op in ("divs", "divd"):
        if (b >> 23) & 0xFF == 0:
            return ((a ^ b) & 0x80000000) | MAX
        return single(x / y) if op == "divs" else cut(x / y)
    if op == "vu":
        return cut(x)
    if op in ("ftoi", "ftoi4"):
        v = value(cut(x)) * (16 if op == "ftoi4" else 1)
        if v >= 2147483647.0:
            return 2147483647
        if v <= -2147483648.0:
            return -2147483648
        return int(v)
    raise SystemExit("unknown op " + op)


for line in open(sys.argv[1]):
    op, a, b = line.split()
    r = run(op, int(a, 16), int(b, 16))
    print(r if op.startswith("ftoi") else "%08X" % r)
