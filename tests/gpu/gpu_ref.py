#!/usr/bin/env python3
"""Reference model of the console GPU's drawing rules, written apart from the
runtime so the two can be compared pixel for pixel.

usage: gpu_ref.py WORDS.txt VRAM_OUT [DISPLAY_OUT]

WORDS.txt is the gp0run text format, or a guest program's C table (.h) of
{port, word} entries; the text format is ("gp0 W ...", "gp1 W ...", "read N",
"stat", "vblank"; '#' comments). VRAM_OUT receives the 1024x512 16-bit
little-endian VRAM; DISPLAY_OUT, when given, the displayed area as RGB bytes.

Triangle coverage is computed with exact fractions (a pixel is drawn when
top <= y < bottom and ceil(left edge) <= x < ceil(right edge)). Colours (8 bits
a channel) and texture coordinates are planes: gradients from the three
vertices over the doubled area in 1/4096 units, truncated toward zero, each
pixel's value taken from vertex 0 plus half a unit and truncated down; colours
are dithered (when the draw mode asks) and cut to 5 bits. A rectangle mirrored
in x starts one texel right of its U.
"""
import math
import re
import struct
import sys
from fractions import Fraction

W, H = 1024, 512


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def sext(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v & (1 << (bits - 1)) else v


DITHER = ((-4, 0, -3, 1), (2, -2, 3, -1), (-3, 1, -4, 0), (3, -1, 2, -2))


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def reduce8(c, d):
    return max(0, min(255, c + d)) >> 3


def c15(c):
    return ((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10)


class Gpu:
    def __init__(self):
        self.vram = [0] * (W * H)
        self.area = [0, 0, 0, 0]  # left, top, right, bottom
        self.off = [0, 0]
        self.page = 0  # texpage bits 0-8 of the environment
        self.dither = 0  # 0xE1 bit 9
        self.tex_allowed = 0  # GP1(09h) bit 0
        self.tex_off = 0  # GPUSTAT bit 15: textured primitives drawn untextured
        self.clut_key = None  # the palette cache: (x, y, depth) loaded and its entries
        self.clut = [0] * 256
        self.flip = 0  # 0xE1 bits 12-13: rectangles mirrored in x, y
        self.window = 0
        self.mask_set = 0
        self.mask_check = 0
        self.disp = dict(x=0, y=0, hres1=0, hres2=0, vres=0, pal=0, depth24=0, inter=0, y1=16, y2=256)
        self.state = "idle"
        self.buf = []
        self.need = 0

    # ---- pixel rules ----
    def px(self, x, y):
        return self.vram[(y & 511) * W + (x & 1023)]

    def put(self, x, y, v):
        self.vram[(y & 511) * W + (x & 1023)] = v & 0xFFFF

    def in_area(self, x, y):
        l, t, r, b = self.area
        return l <= x <= r and t <= y <= b and 0 <= x < W and 0 <= y < H

    @staticmethod
    def blend(b, f, mode):
        out = 0
        for sh in (0, 5, 10):
            bc, fc = (b >> sh) & 31, (f >> sh) & 31
            if mode == 0:
                v = (bc + fc) >> 1
            elif mode == 1:
                v = min(bc + fc, 31)
            elif mode == 2:
                v = max(bc - fc, 0)
            else:
                v = min(bc + (fc >> 2), 31)
            out |= v << sh
        return out

    def plain(self, x, y, c, semi, mode):
        if not self.in_area(x, y):
            return
        d = self.px(x, y)
        if self.mask_check and d & 0x8000:
            return
        if semi:
            c = self.blend(d, c, mode)
        self.put(x, y, c | (0x8000 if self.mask_set else 0))

    def textured(self, x, y, t, mod, raw, semi, mode, d=0):
        """mod: 8-bit colour channels (128 neutral); d: the dither offset."""
        if not self.in_area(x, y) or t == 0:
            return
        dst = self.px(x, y)
        if self.mask_check and dst & 0x8000:
            return
        if raw:
            c = t & 0x7FFF
        else:
            c = 0
            for sh, m in zip((0, 5, 10), mod):
                c |= reduce8((((t >> sh) & 31) * m) >> 4, d) << sh
        if t & 0x8000 and semi:
            c = self.blend(dst, c, mode)
        self.put(x, y, c | (0x8000 if self.mask_set else (t & 0x8000)))

    def load_clut(self, page, cx, cy):
        """A textured primitive reloads the palette cache when it names another CLUT or
        needs more entries than were loaded (256 loaded for 8-bit texels serve 4-bit ones)."""
        depth = (page >> 7) & 3
        if depth >= 2 or self.clut_key == (cx, cy, depth) or (depth == 0 and self.clut_key == (cx, cy, 1)):
            return
        self.clut_key = (cx, cy, depth)
        for i in range(16 if depth == 0 else 256):
            self.clut[i] = self.px(cx + i, cy)

    def texel(self, u, v, page, cx, cy):
        mx, my = self.window & 31, (self.window >> 5) & 31
        ox, oy = (self.window >> 10) & 31, (self.window >> 15) & 31
        u, v = u & 255, v & 255
        u = (u & ~(mx * 8)) | ((ox & mx) * 8)
        v = (v & ~(my * 8)) | ((oy & my) * 8)
        bx = (page & 15) * 64
        row = ((256 if page & 16 else 0) + v) & 511
        depth = (page >> 7) & 3
        if depth >= 2:
            return self.px(bx + u, row)
        if depth == 1:
            idx = (self.px(bx + (u >> 1), row) >> ((u & 1) * 8)) & 255
        else:
            idx = (self.px(bx + (u >> 2), row) >> ((u & 3) * 4)) & 15
        return self.clut[idx]

    # ---- triangles ----
    def triangle(self, vs, kind, semi, mode, tex=None, mod=(128, 128, 128), raw=0):
        """vs: list of (x, y, attrs dict). kind: flat/gouraud/tex/shadedtex."""
        X = [v[0] for v in vs]
        Y = [v[1] for v in vs]
        area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0])
        if kind in ("tex", "shadedtex"):
            if area == 0:
                return
            self.load_clut(*tex)
        order = sorted(range(3), key=lambda k: Y[k])
        t, m, b = order
        if Y[t] >= Y[b]:
            return

        def edge_x(a, e, y):
            return Fraction(X[a]) + Fraction(X[e] - X[a]) * Fraction(y - Y[a], Y[e] - Y[a])

        keys = []
        if kind in ("gouraud", "shadedtex"):
            keys += ["r", "g", "b"]
        if kind in ("tex", "shadedtex"):
            keys += ["u", "v"]
        grad = {}
        for k in keys:
            d1, d2 = vs[1][2][k] - vs[0][2][k], vs[2][2][k] - vs[0][2][k]
            x1, y1, x2, y2 = X[1] - X[0], Y[1] - Y[0], X[2] - X[0], Y[2] - Y[0]
            grad[k] = (tdiv((d1 * y2 - d2 * y1) << 12, area), tdiv((d2 * x1 - d1 * x2) << 12, area)) if area else (0, 0)

        def at(k, x, y):
            gx, gy = grad[k]
            return ((vs[0][2][k] << 12) + 0x800 + gx * (x - X[0]) + gy * (y - Y[0])) >> 12

        dithered = self.dither and (kind == "gouraud" or (kind in ("tex", "shadedtex") and not raw))
        for y in range(Y[t], Y[b]):
            if y < self.area[1] or y > self.area[3] or y < 0 or y >= H:
                continue
            sa, se = (t, m) if y < Y[m] else (m, b)
            xl_long = math.ceil(edge_x(t, b, y))
            xl_short = math.ceil(edge_x(sa, se, y))
            xl, xr = min(xl_long, xl_short), max(xl_long, xl_short)
            for x in range(xl, xr):
                if kind == "flat":
                    self.plain(x, y, vs[0][2]["c"], semi, mode)
                    continue
                d = DITHER[y & 3][x & 3] if dithered else 0
                if kind == "gouraud":
                    col = 0
                    for sh, k in zip((0, 5, 10), "rgb"):
                        col |= reduce8(max(0, min(255, at(k, x, y))), d) << sh
                    self.plain(x, y, col, semi, mode)
                    continue
                texel = self.texel(at("u", x, y), at("v", x, y), *tex)
                if kind == "shadedtex":
                    m3 = [max(0, min(255, at(k, x, y))) for k in "rgb"]
                    self.textured(x, y, texel, m3, raw, semi, mode, d)
                else:
                    self.textured(x, y, texel, mod, raw, semi, mode, d)

    # ---- commands ----
    def vertex(self, w):
        return sext(w, 11), sext(w >> 16, 11)

    def polygon(self, words):
        op = words[0] >> 24
        textured, quad, gouraud = op & 4, op & 8, op & 16
        semi, raw = (op >> 1) & 1, op & 1
        n = 4 if quad else 3
        stride = 1 + (1 if gouraud else 0) + (1 if textured else 0)
        verts = []
        for k in range(n):
            base = k * stride
            x, y = self.vertex(words[base + 1])
            col = (words[base] if gouraud else words[0]) & 0xFFFFFF
            a = {"c": c15(col), "r": col & 0xFF, "g": (col >> 8) & 0xFF, "b": (col >> 16) & 0xFF}
            if textured:
                tw = words[base + 2]
                a.update(u=tw & 0xFF, v=(tw >> 8) & 0xFF)
            verts.append([x, y, a])
        tex = None
        if textured:
            t0, t1 = words[2], words[2 + stride]
            page = (t1 >> 16) & 0x1FF
            self.page = page
            if self.tex_allowed:
                self.tex_off = (t1 >> 27) & 1
            tex = (page, (t0 >> 12) & 0x3F0, (t0 >> 22) & 0x1FF)
            if self.tex_off:
                textured, tex = 0, None
        mode = (self.page >> 5) & 3

        def too_big(ids):
            xs = [verts[i][0] for i in ids]
            ys = [verts[i][1] for i in ids]
            return max(xs) - min(xs) > 1023 or max(ys) - min(ys) > 511

        tris = [(0, 1, 2)] + ([(2, 1, 3)] if quad else [])
        tris = [tr for tr in tris if not too_big(tr)]
        if not tris:
            return
        for v in verts:
            v[0] += self.off[0]
            v[1] += self.off[1]
        xs = [v[0] for v in verts]
        ys = [v[1] for v in verts]
        l, t, r, b = self.area
        if max(xs) < l or min(xs) > r or max(ys) < t or min(ys) > b:
            return
        mod = tuple(((words[0] >> sh) & 0xFF) for sh in (0, 8, 16))
        kind = "flat"
        if textured:
            kind = "shadedtex" if gouraud else "tex"
        elif gouraud:
            kind = "gouraud"
        for tr in tris:
            self.triangle([verts[i] for i in tr], kind, semi, mode, tex, mod, raw)

    def line_points(self, x0, y0, x1, y1):
        dx, dy = abs(x1 - x0), abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx - dy
        tie_x = 1 if dy > dx else 0  # half-way between two columns a steep line keeps to the first
        x, y = x0, y0
        pts = []
        while True:
            pts.append((x, y))
            if x == x1 and y == y1:
                return pts
            e2 = 2 * err
            if e2 <= dx:
                y += sy
                err += dx
            if e2 >= -dy + tie_x:
                x += sx
                err -= dy

    def line(self, a, b, ca, cb, semi, shaded=False):
        """ca, cb: 24-bit colours; shaded lines step 8-bit channels evenly in 1/4096 units
        from half a unit up; flat lines are dithered too when the draw mode asks."""
        if abs(b[0] - a[0]) > 1023 or abs(b[1] - a[1]) > 511:
            return
        mode = (self.page >> 5) & 3
        pts = self.line_points(a[0], a[1], b[0], b[1])
        n = max(abs(b[0] - a[0]), abs(b[1] - a[1])) or 1
        for k, (x, y) in enumerate(pts):
            if not shaded and not self.dither:
                self.plain(x, y, c15(ca), semi, mode)
                continue
            if not shaded:
                cb = ca
            d = DITHER[y & 3][x & 3] if self.dither else 0
            col = 0
            for i, sh in enumerate((0, 5, 10)):
                c0, c1 = (ca >> (8 * i)) & 0xFF, (cb >> (8 * i)) & 0xFF
                col |= reduce8(((c0 << 12) + 0x800 + k * tdiv((c1 - c0) << 12, n)) >> 12, d) << sh
            self.plain(x, y, col, semi, mode)

    def rect(self, words):
        op = words[0] >> 24
        textured, semi, raw = op & 4, (op >> 1) & 1, op & 1
        x, y = self.vertex(words[1])
        size = (op >> 3) & 3
        if size == 0:
            sw = words[3] if textured else words[2]
            if textured:
                w, h = sw & 0x3FF, (sw >> 16) & 0x1FF
            else:
                w, h = min(sw & 0xFFFF, 1023), min(sw >> 16, 511)
        else:
            w = h = (1, 8, 16)[size - 1]
        x += self.off[0]
        y += self.off[1]
        if w <= 0 or h <= 0:
            return
        mode = (self.page >> 5) & 3
        mod = tuple(((words[0] >> sh) & 0xFF) for sh in (0, 8, 16))
        textured = textured and not self.tex_off
        if textured:
            self.load_clut(self.page, (words[2] >> 12) & 0x3F0, (words[2] >> 22) & 0x1FF)
        for j in range(h):
            for i in range(w):
                if textured:
                    t = words[2]
                    du, dv = (1 - i if self.flip & 1 else i), (-j if self.flip & 2 else j)
                    texel = self.texel((t & 0xFF) + du, ((t >> 8) & 0xFF) + dv, self.page, (t >> 12) & 0x3F0, (t >> 22) & 0x1FF)
                    self.textured(x + i, y + j, texel, mod, raw, semi, mode)
                else:
                    self.plain(x + i, y + j, c15(words[0]), semi, mode)

    def execute(self, words):
        op = words[0] >> 24
        if op == 0x02:
            c = c15(words[0])
            x, y = words[1] & 0x3F0, (words[1] >> 16) & 0x1FF
            w, h = ((words[2] & 0x3FF) + 15) & ~15, (words[2] >> 16) & 0x1FF
            for j in range(h):
                for i in range(w):
                    self.put(x + i, y + j, c)
        elif 0x20 <= op <= 0x3F:
            self.polygon(words)
        elif 0x40 <= op <= 0x47 or 0x50 <= op <= 0x57:
            a, b = list(self.vertex(words[1])), list(self.vertex(words[3 if op & 0x10 else 2]))
            for p in (a, b):
                p[0] += self.off[0]
                p[1] += self.off[1]
            cb = words[2] if op & 0x10 else words[0]
            self.line(a, b, words[0] & 0xFFFFFF, cb & 0xFFFFFF, (op >> 1) & 1, bool(op & 0x10))
        elif 0x60 <= op <= 0x7F:
            self.rect(words)
        elif 0x80 <= op <= 0x9F:
            sx, sy = words[1] & 0x3FF, (words[1] >> 16) & 0x1FF
            dx, dy = words[2] & 0x3FF, (words[2] >> 16) & 0x1FF
            w, h = (words[3] & 0x3FF) or 1024, ((words[3] >> 16) & 0x1FF) or 512
            for j in range(h):
                row = [self.px(sx + i, sy + j) for i in range(w)]
                for i in range(w):
                    if self.mask_check and self.px(dx + i, dy + j) & 0x8000:
                        continue
                    self.put(dx + i, dy + j, row[i] | (0x8000 if self.mask_set else 0))
        elif 0xA0 <= op <= 0xBF:
            self.up = dict(x=words[1] & 0x3FF, y=(words[1] >> 16) & 0x1FF, w=(words[2] & 0x3FF) or 1024,
                           h=((words[2] >> 16) & 0x1FF) or 512, col=0, row=0)
            self.up["left"] = (self.up["w"] * self.up["h"] + 1) // 2
            self.state = "upload"
        elif op == 0xE1:
            self.page = words[0] & 0x1FF
            self.dither = (words[0] >> 9) & 1
            self.tex_off = (words[0] >> 11) & 1 if self.tex_allowed else 0
            self.flip = (words[0] >> 12) & 3
        elif op == 0xE2:
            self.window = words[0] & 0xFFFFF
        elif op == 0xE3:
            self.area[0], self.area[1] = words[0] & 0x3FF, (words[0] >> 10) & 0x3FF
        elif op == 0xE4:
            self.area[2], self.area[3] = words[0] & 0x3FF, (words[0] >> 10) & 0x3FF
        elif op == 0xE5:
            self.off = [sext(words[0], 11), sext(words[0] >> 11, 11)]
        elif op == 0xE6:
            self.mask_set, self.mask_check = words[0] & 1, (words[0] >> 1) & 1

    def upload_word(self, w):
        u = self.up
        for half in (w & 0xFFFF, w >> 16):
            x, y = (u["x"] + u["col"]) & 1023, (u["y"] + u["row"]) & 511
            if not (self.mask_check and self.px(x, y) & 0x8000):
                self.put(x, y, half | (0x8000 if self.mask_set else 0))
            u["col"] += 1
            if u["col"] == u["w"]:
                u["col"] = 0
                u["row"] += 1
                if u["row"] == u["h"]:
                    self.state = "idle"
                    return
        u["left"] -= 1
        if u["left"] == 0:
            self.state = "idle"

    @staticmethod
    def length(op):
        if op == 0x02:
            return 3
        if op < 0x20 or 0xE0 <= op <= 0xEF or op == 0xFF:
            return 1
        if op < 0x40:
            return [4, 7, 5, 9, 6, 9, 8, 12][(op - 0x20) >> 2]
        if op < 0x60:
            if 0x48 <= op <= 0x4F or 0x58 <= op <= 0x5F:
                return -1
            return 4 if op & 0x10 else 3
        if op < 0x80:
            return [3, 4, 2, 3, 2, 3, 2, 3][(op - 0x60) >> 2]
        if op < 0xA0:
            return 4
        if op < 0xE0:
            return 3
        return 0

    def gp0(self, w):
        if self.state == "upload":
            self.upload_word(w)
            return
        if self.state == "params":
            self.buf.append(w)
            if len(self.buf) == self.need:
                self.state = "idle"
                self.execute(self.buf)
            return
        if self.state == "poly":
            self.poly_word(w)
            return
        op = w >> 24
        n = self.length(op)
        if n == 0:
            return
        if n < 0:
            self.poly = dict(shaded=bool(op & 0x10), semi=(op >> 1) & 1, color=w & 0xFFFFFF, n=0, prev=None, pc=w & 0xFFFFFF,
                             phase=0)
            self.state = "poly"
            return
        self.buf, self.need = [w], n
        if n == 1:
            self.execute(self.buf)
        else:
            self.state = "params"

    def poly_word(self, w):
        p = self.poly
        term = (w & 0xF000F000) == 0x50005000
        if not p["shaded"]:
            if term and p["n"] >= 2:
                self.state = "idle"
                return
            x, y = self.vertex(w)
            pt = (x + self.off[0], y + self.off[1])
            if p["prev"] is not None:
                self.line(p["prev"], pt, p["color"], p["color"], p["semi"])
            p["prev"] = pt
            p["n"] += 1
            return
        ph = p["phase"]
        if ph in (0, 2):
            x, y = self.vertex(w)
            pt = (x + self.off[0], y + self.off[1])
            if ph == 2:
                self.line(p["prev"], pt, p["pc"], p["color"], p["semi"], True)
            p["prev"], p["pc"] = pt, p["color"]
            p["phase"] = 1 if ph == 0 else 3
        else:
            if ph == 3 and term:
                self.state = "idle"
                return
            p["color"] = w & 0xFFFFFF
            p["phase"] = 2

    def gp1(self, w):
        cmd = (w >> 24) & 0x3F
        d = self.disp
        if cmd == 0x00:
            self.tex_allowed = self.tex_off = 0
        elif cmd == 0x09:
            self.tex_allowed = w & 1
        elif cmd == 0x05:
            d["x"], d["y"] = w & 0x3FF, (w >> 10) & 0x1FF
        elif cmd == 0x07:
            d["y1"], d["y2"] = w & 0x3FF, (w >> 10) & 0x3FF
        elif cmd == 0x08:
            d.update(hres1=w & 3, vres=(w >> 2) & 1, pal=(w >> 3) & 1, depth24=(w >> 4) & 1, inter=(w >> 5) & 1,
                     hres2=(w >> 6) & 1)

    def display_rgb(self):
        d = self.disp
        width = 368 if d["hres2"] else (256, 320, 512, 640)[d["hres1"]]
        full = 288 if d["pal"] else 240
        if d["vres"] and d["inter"]:
            full *= 2
        h = max(0, d["y2"] - d["y1"]) * (2 if d["vres"] and d["inter"] else 1)
        if h <= 0 or h > full:
            h = full
        out = bytearray()
        raw = struct.pack("<%dH" % (W * H), *self.vram)
        for y in range(h):
            row = ((d["y"] + y) & 511) * 2048
            for x in range(width):
                if d["depth24"]:
                    c = 3 * x + 2 * (d["x"] & 1023)
                    out += raw[row + c:row + c + 3] if c <= 2045 else b"\0\0\0"
                else:
                    p = self.px(d["x"] + x, d["y"] + y)
                    out += bytes(((p >> sh) & 31) << 3 | ((p >> sh) & 31) >> 2 for sh in (0, 5, 10))
        return width, h, bytes(out)


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    g = Gpu()
    text = open(sys.argv[1]).read()
    if sys.argv[1].endswith(".h"):
        # A guest program's C table of {port, word} entries.
        for port, word in re.findall(r"\{\s*([01])\s*,\s*(0x[0-9A-Fa-f]+)\s*\}", text):
            (g.gp1 if port == "1" else g.gp0)(int(word, 16))
    for line in ([] if sys.argv[1].endswith(".h") else text.splitlines()):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        if line[0] in ("gp0", "gp1"):
            for t in line[1:]:
                (g.gp0 if line[0] == "gp0" else g.gp1)(int(t, 0))
    with open(sys.argv[2], "wb") as f:
        f.write(struct.pack("<%dH" % (W * H), *g.vram))
    if len(sys.argv) == 4:
        w, h, rgb = g.display_rgb()
        with open(sys.argv[3], "wb") as f:
            f.write(struct.pack("<II", w, h) + rgb)
    return 0


if __name__ == "__main__":
    sys.exit(main())
