"""Reference for the game's VU1 effects (coronas, trails, popcorn particles,
sparks), written from their descriptions alone: every value is a 32-bit
pattern, every operation is done in Python's double precision on normalised
operands and cut back to a single by frexp.

Input: one case per line, "<kind> <hex word> ..."; output: one line per case
with the result words in hex, in the order the C++ test lays them out."""
import math
import struct
import sys

MAX = 0x7F7FFFFF
SIGN = 0x80000000


def value(bits):
    return struct.unpack("<f", struct.pack("<I", bits & 0xFFFFFFFF))[0]


def bits_of(f):
    return struct.unpack("<I", struct.pack("<f", f))[0]


def norm(b):
    e = (b >> 23) & 0xFF
    if e == 0:
        return b & SIGN
    if e == 255:
        return (b & SIGN) | MAX
    return b


def cut(d):
    sign = SIGN if math.copysign(1.0, d) < 0 else 0
    if math.isnan(d):
        return sign | MAX
    a = abs(d)
    if a < 2.0 ** -126:
        return sign
    if a >= 2.0 ** 128:
        return sign | MAX
    m, e = math.frexp(a)
    return sign | (e - 1 + 127) << 23 | (math.floor(m * 2 ** 24) - 2 ** 23)


def v(b):
    return value(norm(b))


def add(a, b):
    return cut(v(a) + v(b))


def sub(a, b):
    return cut(v(a) - v(b))


def mul(a, b):
    return cut(v(a) * v(b))


def vu(a):
    return cut(v(a))


def key(b):
    s = b - (1 << 32) if b & SIGN else b
    return s ^ ((s >> 31) & 0x7FFFFFFF)


def vmin(a, b):
    return b if key(b) < key(a) else a


def vmax(a, b):
    return b if key(b) > key(a) else a


def zero_exp(b):
    return (b >> 23) & 0xFF == 0


def single(d):
    if math.isinf(d) or abs(d) >= 2.0 ** 128 * (1 - 2.0 ** -25):
        return (SIGN if d < 0 else 0) | MAX
    return norm(bits_of(d))


def divs(n, d):
    if zero_exp(d):
        return ((n ^ d) & SIGN) | MAX
    return single(v(n) / v(d))


def divd(n, d):
    if zero_exp(d):
        return ((n ^ d) & SIGN) | MAX
    return cut(v(n) / v(d))


def ftoi(b, four=False):
    x = value(cut(v(b))) * (16 if four else 1)
    if x >= 2147483647.0:
        return 0x7FFFFFFF
    if x <= -2147483648.0:
        return 0x80000000
    return int(x) & 0xFFFFFFFF


def sqrt_(b):
    return cut(math.sqrt(abs(v(b))))


F = bits_of
ONE, HALF, TWO = F(1.0), F(0.5), F(2.0)


def neg(b):
    return b ^ SIGN


def fixed_xy(b):
    t = value(b) * 16.0
    if t >= 2147483647.0:
        return 0xFFFF
    if t <= -2147483648.0:
        return 0
    return int(t) & 0xFFFF


def fixed_z(b):
    t = value(b) * 16.0
    if t >= 2147483647.0:
        return 0xFFFFFF
    if t <= -2147483648.0:
        return 0
    return (int(t) >> 4) & 0xFFFFFF


def signed(b):
    return b - (1 << 32) if b & SIGN else b


class Words:
    def __init__(self, words):
        self.w = words
        self.i = 0

    def take(self, n=1):
        r = self.w[self.i:self.i + n]
        self.i += n
        return r

    def one(self):
        return self.take(1)[0]


# ------------------------------------------------------------------ coronas
def corona(w):
    mem = w.take(136)
    nslots = w.one()
    slots = [w.take(8) for _ in range(nslots)]
    word = lambda at: mem[at // 4]
    cam = [0] * 36
    for r in range(4):
        at = 0xE0 + 0x10 * r
        cam[4 * r:4 * r + 3] = [word(at), word(at + 4), word(at + 8)]
        cam[4 * r + 3] = add(word(at + 8), 0)
    cam[16] = add(word(0x218), F(64.0))
    cam[17] = add(word(0x21C), F(64.0))
    for i, at in ((18, 0x198), (19, 0x188), (20, 0x170), (21, 0x174), (22, 0x178), (23, 0x168), (24, 0x218),
                  (25, 0x21C), (26, 0x200), (27, 0x204), (29, 0x21C), (30, 0x208), (31, 0x204)):
        cam[i] = word(at)
    cam[28] = F(8.0)
    cam[32:36] = [0, 0x502B4000, 0x00042412, 0]
    out = list(cam)
    kx = mul(mul(TWO, cam[24]), divd(ONE, cam[16]))
    ky = mul(mul(TWO, cam[25]), divd(ONE, cam[17]))
    hx = mul(mul(cam[24], divd(ONE, mul(TWO, cam[26]))), HALF)
    hy = mul(mul(cam[25], divd(ONE, mul(TWO, cam[27]))), HALF)
    ax, ay = mul(cam[16], HALF), mul(cam[17], HALF)
    floor = value(norm(cam[28]) & 0x7FFFFFFF)
    D = []
    for r in range(4):
        x, y, wr = cam[4 * r], cam[4 * r + 1], vu(cam[4 * r + 3])
        dz = add(mul(wr, cam[18]), cam[19]) if r == 3 else mul(wr, cam[18])
        D.append([mul(sub(x, mul(HALF, wr)), kx), mul(sub(y, mul(HALF, wr)), ky), dz, wr])
    for i, s in enumerate(slots):
        lanes = []
        for l in range(4):
            a = add(D[3][l], mul(D[0][l], s[0]))
            a = add(a, mul(D[1][l], s[1]))
            lanes.append(add(a, mul(D[2][l], s[2])))
        X, Y, Z, W = (value(b) for b in lanes)
        A = abs(W)
        if not (-A <= X <= A and -A <= Y <= A and -A <= Z <= A):
            continue
        rng = mul(cam[30], s[3])
        if not value(rng) > A:
            continue
        f = divd(lanes[3], rng)
        c = [sub(s[4 + k], mul(f, s[4 + k])) for k in range(3)]
        if not any(value(x) > floor for x in c):
            continue
        near = sub(lanes[3], mul(HALF, s[7]))
        inv = divd(ONE, lanes[3])
        n = [mul(lanes[0], inv), mul(lanes[1], inv), divd(cam[23], near)]
        k = mul(s[7], inv)
        lo, hi = [], []
        for axis, (a, h, o) in enumerate(((ax, hx, cam[20]), (ay, hy, cam[21]), (ONE, ONE, cam[22]))):
            centre = add(o, mul(n[axis], a))
            extent = mul(k, h)
            lo.append(sub(centre, extent))
            hi.append(add(centre, extent))
        q = mul(hx, k)
        ci = [ftoi(x) for x in c]
        out += [i, fixed_xy(lo[0]), fixed_xy(hi[0]), fixed_xy(lo[1]), fixed_xy(hi[1]), fixed_z(lo[2]),
                fixed_z(hi[2]), 0, 0, q, q, q, q] + ci
        out += [(ci[0] & 0xFF) | (ci[1] & 0xFF) << 8 | (ci[2] & 0xFF) << 16 | 128 << 24, lanes[3], near]
    return out


# ------------------------------------------------------------------- trails
def trail(w):
    block = w.take(20)
    time = w.one()
    count = signed(w.one())
    rec = w.take(76)
    camera = w.take(32)
    p9, p19 = block[9], block[19]
    params = [0] * 12
    params[0] = single(v(p9) * 0.5)
    d = sub(block[10], p9)
    q = single(v(d) / v(p19)) if not zero_exp(p19) else ((d ^ p19) & SIGN) | MAX
    params[1] = single(value(q) * 0.5)
    params[2] = single(1.0 / v(p19)) if not zero_exp(p19) else p19 | MAX
    for k in range(4):
        params[4 + k] = block[11 + k]
        params[8 + k] = sub(block[15 + k], block[11 + k])
    out = list(params)
    points = [rec[4 * i:4 * i + 4] for i in range(16)]
    raw = b"".join(struct.pack("<I", x) for x in rec)[256:304]
    dirs = [struct.unpack("<3b", raw[3 * i:3 * i + 3]) for i in range(16)]
    n = min(count, 16)
    used = 0
    for m in range(n, 1, -1):
        span = sub(points[m - 1][3], points[0][3])
        if span != 0 and not span & SIGN:
            used = m
            break
    verts = []
    if used >= 2:
        c = 0x3C010204
        hw0, hs, T = mul(params[0], c), mul(params[1], c), mul(time, params[2])
        for i in range(used):
            age = sub(T, mul(params[2], points[i][3]))
            a = age if key(age) < key(ONE) else ONE
            if i == 0:
                dv = [SIGN if b < 0 else 0 for b in dirs[i]]
            else:
                dv = [F(float(b)) for b in dirs[i]]
            col = [ftoi(add(params[4 + k], mul(params[8 + k], a))) for k in range(4)]
            hw = add(hw0, mul(hs, a))
            for side in range(2):
                pos = []
                for k in range(3):
                    o = mul(hw, dv[k])
                    pos.append(add(o if side == 0 else neg(o), points[i][k]))
                verts.append(pos + [F(float(i & 1)), F(float(side))] + col + [1 if len(verts) >= 2 else 0, i, side])
    out.append(used if used >= 2 else 0)
    for vt in verts:
        col = vt[5:9]
        out += vt[:9] + [sum((col[k] & 0xFF) << (8 * k) for k in range(4))] + vt[9:]
    # projection
    if used < 2:
        return out + [0]
    Dr = []
    for r in range(4):
        wr = camera[4 * r + 3]
        Dr.append([mul(sub(camera[4 * r], mul(HALF, wr)), camera[16]),
                   mul(sub(camera[4 * r + 1], mul(HALF, wr)), camera[17]), wr, wr])
    allf, anyf, gs = 63, 0, []
    for vt in verts:
        lanes = []
        for l in range(4):
            a = add(Dr[3][l], mul(Dr[0][l], vt[0]))
            a = add(a, mul(Dr[1][l], vt[1]))
            lanes.append(add(a, mul(Dr[2][l], vt[2])))
        X, Y, Z, W = lanes
        cx, cy = value(mul(camera[25], X)), value(mul(camera[29], Y))
        cz = value(add(camera[26], mul(camera[30], W)))
        A = abs(value(W))
        flags = (cx > A) | (cx < -A) << 1 | (cy > A) << 2 | (cy < -A) << 3 | (cz > A) << 4 | (cz < -A) << 5
        allf &= flags
        anyf |= flags
        inv = divd(ONE, W)
        x = fixed_xy(add(mul(X, inv), camera[20]))
        y = fixed_xy(add(mul(Y, inv), camera[21]))
        z = fixed_z(add(mul(inv, camera[18]), camera[22]))
        f = sub(mul(W, camera[19]), mul(camera[23], camera[19]))
        if key(f) <= 0:
            f = 0
        if key(f) >= key(F(255.0)):
            f = F(255.0)
        word = ftoi(f, True)
        col = vt[5:9]
        gs.append(lanes + [flags, x, y, z, (word >> 4) & 0xFF, mul(vt[3], inv), mul(vt[4], inv), inv,
                           sum((col[k] & 0xFF) << (8 * k) for k in range(4)), (word >> 15) & 1])
    result = 1 if allf else (3 if anyf else 2)
    out.append(result)
    for g in gs:
        out += g
    return out


# ------------------------------------------------------------------ popcorn
def clip_of(m, p):
    out = []
    for i in range(4):
        acc = add(m[12 + i], mul(m[i], p[0]))
        acc = add(mul(m[4 + i], p[1]), acc)
        out.append(add(mul(m[8 + i], p[2]), acc))
    return out


def culled(clip):
    h = value(norm(clip[3]) & 0x7FFFFFFF)
    x, y, z = v(clip[0]), v(clip[1]), v(clip[2])
    return z > h or z < -h or y > h or x > h or x < -h or y < -h


def popcorn(w):
    p = w.take(20)
    c = w.take(17)
    gravity = w.one()
    scale, off, off2 = w.take(4), w.take(4), w.take(4)
    time, spare = w.one(), w.one()
    ngroups = w.one()
    groups = [w.take(36) for _ in range(ngroups)]
    has_override = w.one()
    override = w.take(4)
    q = [[0] * 4 for _ in range(16)]
    n, f = c[15], vmin(c[16], p[17])
    Q = divs(ONE, sub(f, n))
    P = [mul(mul(mul(F(-2.0), n), f), Q), mul(add(n, f), Q), vu(f), vu(f)]
    for r in range(4):
        q[r] = [vu(c[3 * r]), vu(c[3 * r + 1]), P[r], vu(c[3 * r + 2])]
    q[4], q[5], q[6] = list(scale), list(off), list(off2)
    q[7] = [0, vu(gravity), 0, vu(time)]
    q[8] = [vu(c[13]), vu(c[14]), mul(p[4], add(c[12], 0x3E4CCCCD)), vu(p[3])]
    q[9] = [mul(F(128.0), p[5 + l]) for l in range(4)]
    q[10] = [mul(F(128.0), p[9 + l]) for l in range(4)]
    q[11] = [vu(p[13 + l]) for l in range(4)]
    q[12] = list(q[11])
    q[13] = [0, 0x402B4000, 0x00004124, 0]
    q[14] = [0, 0, ONE, ONE]
    q[15] = [0, 0, vu(spare), ONE]
    out = [x for row in q for x in row]
    s = [0] * 47
    P0, P1 = q[0][2], q[1][2]
    for r in range(4):
        Z = q[r][3]
        s[4 * r] = mul(TWO, sub(q[r][0], mul(HALF, Z)))
        s[4 * r + 1] = mul(TWO, sub(q[r][1], mul(HALF, Z)))
        s[4 * r + 3] = Z
    s[2], s[6], s[10] = mul(q[0][3], P1), mul(P1, q[1][3]), mul(q[2][3], P1)
    s[14] = add(P0, mul(q[3][3], P1))
    s[16], s[17], s[18] = mul(HALF, q[4][0]), mul(HALF, q[4][1]), q[4][2]
    s[19], s[20], s[21] = add(q[5][0], q[6][0]), add(q[5][1], q[6][1]), q[5][2]
    s[22:26] = [mul(HALF, q[7][0]), mul(HALF, q[7][1]), mul(HALF, q[7][2]), mul(HALF, q[7][1])]
    s[26], s[27] = q[7][3], sub(q[7][3], q[8][3])
    s[28] = mul(s[16], mul(q[8][0], q[8][2]))
    s[29] = mul(s[17], mul(q[8][1], q[8][2]))
    s[30] = q[8][2]
    L, Fd = divd(ONE, q[8][3]), divd(ONE, q[2][2])
    for l in range(4):
        s[31 + l] = q[9][l]
        s[35 + l] = mul(mul(sub(q[10][l], q[9][l]), L), L)
        s[39 + l] = mul(sub(q[11][l], ONE), Fd)
    s[43], s[44] = q[14][0], q[14][1]
    s[45], s[46] = sub(q[14][2], q[14][0]), sub(q[14][3], q[14][1])
    out += s
    parts = []
    for g, grp in enumerate(groups):
        for k in range(4):
            t = grp[k]
            d = sub(t, s[26])
            if not (d & SIGN) or sub(t, s[27]) & SIGN:
                continue
            A = override if (g == 0 and k == 1 and has_override) else grp[4 + 8 * k:8 + 8 * k]
            B = grp[8 + 8 * k:12 + 8 * k]
            a2 = mul(d, d)
            pos = [add(sub(A[l], mul(B[l], d)), mul(s[22 + l], a2)) for l in range(4)]
            pos[1] = vmax(pos[1], pos[3])
            col = [add(vu(s[31 + l]), mul(s[35 + l], a2)) for l in range(4)]
            parts.append([4 * g + k] + pos + [a2] + col)
    out.append(len(parts))
    for pt in parts:
        out += pt
    st = [s[43], s[44], 0, 0]
    sprites, cull = [], []
    first = True
    for pt in parts:
        clip = clip_of(s, pt[1:4])
        if culled(clip):
            cull.append(pt[0])
            continue
        R = divd(ONE, clip[3])
        rgba = [ftoi(mul(add(mul(s[39 + i], clip[3]), ONE), pt[6 + i])) for i in range(4)]
        root = sqrt_(clip[3])
        cx, ex = mul(s[16], clip[0]), mul(s[28], root)
        cy, ey = mul(s[17], clip[1]), mul(s[29], root)
        lo, hi = [sub(cx, ex), sub(cy, ey), vu(s[18])], [add(cx, ex), add(cy, ey), vu(s[18])]
        c0 = [ftoi(add(s[19 + j], mul(R, lo[j])), True) for j in range(3)]
        c1 = [ftoi(add(s[19 + j], mul(R, hi[j])), True) for j in range(3)]
        if first:
            st[0], st[1] = sub(s[45], st[0]), sub(s[46], st[1])
            first = False
        st0 = [st[2], st[3]]
        st[2], st[3] = st[0], st[1]
        st1 = [st[0], st[1]]
        st[0], st[1] = sub(s[45], st[0]), sub(s[46], st[1])
        sprites.append([pt[0]] + clip + c0 + c1 + st0 + st1 + rgba)
    out.append(len(sprites))
    for sp in sprites:
        out += sp
    out += [len(cull)] + cull + st
    return out


# ------------------------------------------------------------------- sparks
def spark_frame(w):
    cam = w.take(136)
    time = w.one()
    f = w.take(24)
    C = lambda n: cam[n]
    d, e = C(99), vmin(C(103), 0x3C449BA6)
    Fq = divs(ONE, sub(d, e))
    P0 = mul(mul(e, mul(F(-2.0), d)), Fq)
    P1 = mul(add(d, e), Fq)
    sx = divs(C(134), add(C(134), F(256.0)))
    sy = divs(C(135), add(C(135), F(256.0)))
    for r in range(4):
        f[4 * r + 3] = vu(C(58 + 4 * r))
        f[4 * r] = mul(sub(mul(TWO, C(56 + 4 * r)), f[4 * r + 3]), sx)
        f[4 * r + 1] = mul(sub(mul(TWO, C(57 + 4 * r)), f[4 * r + 3]), sy)
    f[2], f[6], f[10] = mul(P1, f[3]), mul(P1, f[7]), mul(P1, f[11])
    f[14] = add(P0, mul(P1, f[15]))
    f[16], f[17] = divs(C(128), sx), divs(C(129), sy)
    f[18] = mul(HALF, mul(C(134), C(130)))
    f[19] = mul(HALF, mul(C(135), C(131)))
    f[20] = vu(time)
    return f


def sparks(w):
    p = w.take(31)
    scale, caller = w.one(), w.one()
    screen, further = w.take(4), w.take(4)
    frames = [w.take(24) for _ in range(18)]
    limit = w.one()
    itop = w.one()
    ngroups = w.one()
    groups = [w.take(36) for _ in range(ngroups)]
    h = [vu(p[27]), vu(p[28]), vu(p[30]), divs(sub(p[29], p[27]), p[23]), caller, scale, p[22], p[20]]
    h += screen + further
    out = list(h)
    t0 = frames[0][20]
    count = 17
    for i in range(16):
        if not v(limit) > v(sub(frames[i + 1][20], t0)):
            count = i + 1
            break
        if v(frames[i + 1][20]) == v(frames[i + 2][20]):
            count = i + 1
            break
    out.append(count)
    for b in range(17):
        fb, fb1 = frames[b], frames[b + 1]
        tb, tb1 = fb[20], fb1[20]
        m = sub(tb, tb1)
        s = sub(tb, m)
        lt = itop & 0xFFFF
        lt = lt - 0x10000 if lt & 0x8000 else lt
        lifetime = mul(F(float(lt)), h[5])
        earliest = sub(tb, lifetime)
        hg = mul(HALF, h[7])
        G = [0, hg, 0, hg]
        segs = []
        for g, grp in enumerate(groups):
            for j in range(4):
                t = grp[j]
                x1, x2 = sub(t, earliest), sub(vu(tb1), t)
                if x1 & SIGN or x1 == 0 or x2 & SIGN or x2 == 0:
                    continue
                A, B = grp[4 + 8 * j:8 + 8 * j], grp[8 + 8 * j:12 + 8 * j]
                a0, a1 = sub(vu(tb), t), sub(s, t)
                P = [add(A[l], mul(B[l], a0)) for l in range(4)]
                e0 = [add(P[l], mul(G[l], mul(a0, a0))) for l in range(4)]
                e1 = [add(mul(G[l], mul(a1, a1)), sub(P[l], mul(B[l], m))) for l in range(4)]
                e0[1] = vmax(e0[1], e0[3])
                e1[1] = vmax(e1[1], e1[3])
                segs.append([4 * g + j] + e0 + e1)
        T0 = add(vu(h[0]), mul(h[3], sub(t0, tb)))
        T1 = add(vu(h[0]), mul(h[3], sub(t0, tb1)))
        S0, S1 = h[1], h[2]
        quads, cull = [], []
        for sg in segs:
            c0, c1 = clip_of(fb, sg[1:4]), clip_of(fb1, sg[5:8])
            if culled(c0) or culled(c1):
                cull.append(sg[0])
                continue
            e0 = [mul(c0[0], fb[16]), mul(c0[1], fb[17]), c0[3]]
            e1 = [mul(c1[0], fb1[16]), mul(c1[1], fb1[17]), c1[3]]
            dy, dx, dw = sub(e1[1], e0[1]), sub(e1[0], e0[0]), sub(e1[2], e0[2])
            nx = sub(mul(e1[0], dw), mul(e1[2], dx))
            ny = sub(mul(e1[2], dy), mul(dw, e1[1]))
            nw = sub(mul(e1[1], dx), mul(dy, e1[0]))
            len2 = add(mul(nx, nx), add(mul(ny, ny), mul(nw, nw)))
            if len2 & 0x7FFFFFFF:
                c = divd(h[6], sqrt_(len2))
            else:
                c = ((len2 ^ h[6]) & SIGN) | (MAX if norm(h[6]) & 0x7FFFFFFF else 0)
            o = [mul(ny, c), mul(nx, c), mul(nw, c)]
            corners = [[add(e0[k], o[k]) for k in range(3)], [sub(e0[k], o[k]) for k in range(3)],
                       [add(o[k], e1[k]) for k in range(3)], [sub(e1[k], o[k]) for k in range(3)]]
            quad = [sg[0]] + c0 + c1 + [x for cn in corners for x in cn]
            for i, cn in enumerate(corners):
                k = fb if i < 2 else fb1
                R = divd(ONE, cn[2])
                X = ftoi(add(screen[0], mul(R, mul(k[18], cn[0]))), True)
                Y = ftoi(add(screen[1], mul(R, mul(k[19], cn[1]))), True)
                Z = ftoi(add(screen[2], mul(R, screen[3])), True)
                quad += [X, Y, Z, T0 if i < 2 else T1, S0 if i % 2 == 0 else S1, ONE, 1 if i < 2 else 0]
            quads.append(quad)
        out.append(len(segs))
        for sg in segs:
            out += sg
        out.append(len(quads))
        for qd in quads:
            out += qd
        out += [len(cull)] + cull
    return out


KINDS = {"corona": corona, "trail": trail, "popcorn": popcorn, "sparkframe": spark_frame, "sparks": sparks}

for line in open(sys.argv[1]):
    parts = line.split()
    words = Words([int(x, 16) for x in parts[1:]])
    print(" ".join("%08X" % (x & 0xFFFFFFFF) for x in KINDS[parts[0]](words)))
