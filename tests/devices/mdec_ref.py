#!/usr/bin/env python3
"""A small reference MDEC encoder and decoder, kept apart from the C++ one.

mdec_ref.py frame|random SEED OUTDIR writes, for 24-bit and 15-bit output,
streamNN.bin (the words fed to the data register: scale table, quantisation
tables, one decode command) and expectNN.raw (the pixels the decoder must give).
"frame" encodes a 320x240 picture; "random" is 1,002 blocks of random codes.
"""
import math
import random
import struct
import sys

ZIGZAG = [0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40, 33, 26, 19, 12, 5, 6,
          13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 57, 58,
          51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63]
END = 0xFE00


def s32(v):
    return ((v + (1 << 31)) & 0xFFFFFFFF) - (1 << 31)


def s16(v):
    return ((v + 0x8000) & 0xFFFF) - 0x8000


def sbits(v, n):
    m = 1 << n
    return ((v + (m >> 1)) & (m - 1)) - (m >> 1)


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


# ---- decoder -------------------------------------------------------------

class Decoder:
    def __init__(self):
        self.scale = [0] * 64  # T[r][c] at 8r+c
        self.qy = [1] * 64
        self.qc = [1] * 64

    def set_scale(self, halves):
        for n, h in enumerate(halves):
            self.scale[8 * (n % 8) + n // 8] = s16(h) >> 3

    def set_quant(self, halves, both):
        b = b''.join(struct.pack('<H', h) for h in halves)
        self.qy = list(b[:64])
        self.qc = list(b[64:128]) if both else list(self.qy)

    def idct(self, blk):
        t = self.scale
        w = [[0] * 8 for _ in range(8)]
        for r in range(8):
            row = blk[8 * r:8 * r + 8]
            for j in range(8):
                acc = 0
                tj = t[8 * j:8 * j + 8]
                for c in range(8):
                    acc += tj[c] * row[c]
                w[j][r] = s16(s32(acc + 0x4000) >> 15)
        out = [0] * 64
        for j in range(8):
            wj = w[j]
            for k in range(8):
                tk = t[8 * k:8 * k + 8]
                acc = 0
                for c in range(8):
                    acc += tk[c] * wj[c]
                v = sbits(s32(acc + 0x4000) >> 15, 9)
                out[8 * j + k] = clamp(v, -128, 127)
        return out

    def block(self, table, data, pos):
        """(pixels or None, new position)"""
        end = len(data)
        while pos < end and data[pos] == END:
            pos += 1
        if pos >= end:
            return None, end
        h = data[pos]
        pos += 1
        qs = h >> 10
        c = sbits(h & 0x3FF, 10)
        blk = [0] * 64
        q = table[0]
        v = c * q * 16 + (8 if c < 0 else -8 if c > 0 else 0) if q else c * 32
        blk[0] = clamp(v, -16384, 16383)
        k = 0
        while pos < end and k != 63:
            h = data[pos]
            pos += 1
            if h == END:
                break
            k += (h >> 10) + 1
            if k > 63:
                break
            c = sbits(h & 0x3FF, 10)
            q = table[k] * qs
            if q:
                v = ((c * q) & ~7) * 2 + (8 if c < 0 else -8 if c > 0 else 0)
            else:
                v = c * 32
            blk[ZIGZAG[k]] = clamp(v, -16384, 16383)
        return self.idct(blk), pos

    def decode_color(self, data):
        """List of macroblocks, each (cr, cb, y1, y2, y3, y4) pixel blocks."""
        pos, mbs = 0, []
        while pos < len(data):
            blocks = []
            for b in range(6):
                px, pos = self.block(self.qc if b < 2 else self.qy, data, pos)
                if px is None:
                    return mbs
                blocks.append(px)
            mbs.append(blocks)
        return mbs


def rgb_of(mb):
    cr, cb = mb[0], mb[1]
    for i in range(16):
        for j in range(16):
            y = mb[2 + (i // 8) * 2 + (j // 8)][(i % 8) * 8 + (j % 8)]
            ci = (i // 2) * 8 + (j // 2)
            r_, b_ = cr[ci], cb[ci]
            r = clamp(sbits(y + ((359 * r_ + 128) >> 8), 9), -128, 127)
            g = clamp(sbits(y + ((((-88 * b_) & ~31) + (-183 * r_) + 128) >> 8), 9), -128, 127)
            b = clamp(sbits(y + ((454 * b_ + 128) >> 8), 9), -128, 127)
            yield r, g, b


def pack24(mbs, signed):
    out = bytearray()
    for mb in mbs:
        for r, g, b in rgb_of(mb):
            for v in (r, g, b):
                out.append(v & 0xFF if signed else v + 128)
    return bytes(out)


def pack15(mbs, signed, bit15):
    def five(v):
        return min(31, (((v + 128) & ~3) + 4) >> 3)
    out = bytearray()
    for mb in mbs:
        for r, g, b in rgb_of(mb):
            p = five(r) | five(g) << 5 | five(b) << 10
            if signed:
                p ^= 0x4210
            if bit15:
                p |= 0x8000
            out += struct.pack('<H', p)
    return bytes(out)


# ---- encoder -------------------------------------------------------------

def scale_halves():
    h = []
    for n in range(64):
        u, x = n // 8, n % 8
        c = 1 / math.sqrt(2) if u == 0 else 1.0
        h.append(int(round(32767 * c * math.cos((2 * x + 1) * u * math.pi / 16))) & 0xFFFF)
    return h


def quant_tables():
    qy = [min(255, 2 + (i * 3) // 4) for i in range(64)]
    qc = [min(255, 3 + i) for i in range(64)]
    return qy, qc


def rle(coefs_by_k, qscale):
    """Halfwords of one block from its 64 quantised values in stream order."""
    out = [(qscale << 10) | (coefs_by_k[0] & 0x3FF)]
    last = 0
    for k in range(1, 64):
        c = coefs_by_k[k]
        if c:
            out.append(((k - last - 1) << 10) | (c & 0x3FF))
            last = k
    out.append(END)
    return out


def fdct_block(pix, table, qscale):
    """pix: 8x8 values centred on 0; quantised values in stream order."""
    coefs = []
    for k in range(64):
        s = ZIGZAG[k]
        hf, vf = s // 8, s % 8   # storage rows are horizontal frequencies
        acc = 0.0
        for y in range(8):
            for x in range(8):
                acc += pix[y][x] * math.cos((2 * x + 1) * hf * math.pi / 16) * math.cos((2 * y + 1) * vf * math.pi / 16)
        cu = 1 / math.sqrt(2) if hf == 0 else 1.0
        cv = 1 / math.sqrt(2) if vf == 0 else 1.0
        f = acc * cu * cv / 4
        q = table[0] * 2 if k == 0 else table[k] * qscale / 4
        coefs.append(clamp(int(round(f / max(q, 1))), -512, 511))
    return coefs


def encode_frame(w, h):
    qy, qc = quant_tables()
    halves = []
    for my in range(0, h, 16):
        for mx in range(0, w, 16):
            ys = [[0] * 16 for _ in range(16)]
            cbs = [[0.0] * 8 for _ in range(8)]
            crs = [[0.0] * 8 for _ in range(8)]
            for i in range(16):
                for j in range(16):
                    x, y = mx + j, my + i
                    r = 128 + 100 * math.sin(x / 23.0)
                    g = 128 + 100 * math.cos(y / 17.0)
                    b = 255 if (x - 160) ** 2 + (y - 120) ** 2 < 60 ** 2 else (x * y) % 256
                    yy = 0.299 * r + 0.587 * g + 0.114 * b
                    ys[i][j] = yy - 128
                    cbs[i // 2][j // 2] += (b - yy) * 0.564 / 4
                    crs[i // 2][j // 2] += (r - yy) * 0.713 / 4
            blocks = [(crs, qc), (cbs, qc)]
            for by in (0, 8):
                for bx in (0, 8):
                    blocks.append(([row[bx:bx + 8] for row in ys[by:by + 8]], qy))
            for pix, table in blocks:
                halves += rle(fdct_block(pix, table, 4), 4)
    return halves


def encode_random(rng, nblocks):
    halves = []
    for _ in range(nblocks):
        while rng.random() < 0.1:
            halves.append(END)   # padding a decoder skips
        qs = rng.randrange(64)
        halves.append((qs << 10) | rng.randrange(1024))
        k = 0
        while True:
            run = rng.choice([0, 0, 0, 1, 2, 5, 20, 63])
            halves.append((run << 10) | rng.randrange(1024))
            k += run + 1
            if k >= 63:
                break   # exactly 63 ends without a marker; past 63 consumes this one
            if rng.random() < 0.15:
                halves.append(END)
                break
    return halves


def stream(halves, depth, signed, bit15, qy, qc):
    words = [0x60000000]
    sh = scale_halves()
    words += [sh[i] | (sh[i + 1] << 16) for i in range(0, 64, 2)]
    words.append(0x40000001)
    qb = bytes(qy) + bytes(qc)
    words += list(struct.unpack('<32I', qb))
    h = list(halves)
    if len(h) % 2:
        h.append(END)
    cmd = 0x20000000 | (depth << 27) | (signed << 26) | (bit15 << 25) | (len(h) // 2)
    words.append(cmd)
    words += [h[i] | (h[i + 1] << 16) for i in range(0, len(h), 2)]
    return struct.pack('<%dI' % len(words), *words), h


def main():
    kind, seed, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    if kind == 'frame':
        halves = encode_frame(320, 240)
        qy, qc = quant_tables()
        signed = 0
    else:
        halves = encode_random(rng, 1002)
        qy = [rng.randrange(256) for _ in range(64)]
        qc = [rng.randrange(256) for _ in range(64)]
        signed = 1
    dec = Decoder()
    dec.set_scale(scale_halves())
    dec.set_quant(list(struct.unpack('<64H', bytes(qy) + bytes(qc))), True)
    s24, padded = stream(halves, 2, signed, 0, qy, qc)
    mbs = dec.decode_color(padded)
    s15, _ = stream(halves, 3, signed, 1, qy, qc)
    for name, data in (('stream24.bin', s24), ('stream15.bin', s15), ('expect24.raw', pack24(mbs, signed)),
                       ('expect15.raw', pack15(mbs, signed, 1))):
        with open('%s/%s' % (outdir, name), 'wb') as f:
            f.write(data)
    print(len(mbs))


if __name__ == '__main__':
    main()
