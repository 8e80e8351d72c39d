#!/usr/bin/env python3
"""A reference MDEC encoder and decoder, written from the console's published
description of the decoder, not from ours.

Coefficients are kept in their natural place, blk[8 * v + u] with v the
vertical and u the horizontal frequency, reached through the JPEG zig-zag
walk; the inverse DCT is the published two-pass form over the scale table as
the guest uploads it (row = frequency, column = position). The rounding of
the coefficients and of each pass is this system's. A block whose
quantisation scale is 0 skips the tables and the zig-zag: its coefficients
are stored in row order, the DC included, each c x 32.

mdec_ref.py frame|random|blocks SEED OUTDIR writes streamNN.bin (the words fed
to the data register: scale table, quantisation tables, one decode command)
and expectNN.raw (the bytes the decoder must give):
  frame   a 320x240 picture, 24- and 15-bit;
  random  1,002 blocks of random codes, 24- and 15-bit;
  blocks  one block with a single coefficient at each of the 64 stream
          positions, then letter shapes, 4-bit unsigned and 8-bit signed.
"blocks" first checks its own decode against a floating-point inverse DCT of
the same coefficients and the letters against their bitmaps; a mismatch
exits with status 1.
"""
import math
import random
import struct
import sys

END = 0xFE00


def zigzag():
    """(v, u) of stream coefficient k: the anti-diagonals u + v = d, walked
    towards higher u on odd d and towards higher v on even d reversed."""
    order = []
    for d in range(15):
        vs = list(range(max(0, d - 7), min(d, 7) + 1))
        if d % 2 == 0:
            vs.reverse()
        order += [(v, d - v) for v in vs]
    return order


ZIGZAG = zigzag()
# The published order starts across the top row: coefficient 1 is the first
# horizontal frequency (vertical bands), 2 the first vertical one.
assert ZIGZAG[:6] == [(0, 0), (0, 1), (1, 0), (2, 0), (1, 1), (0, 2)] and ZIGZAG[63] == (7, 7)


def s32(v):
    return ((v + (1 << 31)) & 0xFFFFFFFF) - (1 << 31)


def sbits(v, n):
    m = 1 << n
    return ((v + (m >> 1)) & (m - 1)) - (m >> 1)


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


# ---- decoder -------------------------------------------------------------

class Decoder:
    def __init__(self):
        self.scale = [0] * 64   # as uploaded: scale[8 * freq + pos], divided by 8
        self.qy = [1] * 64
        self.qc = [1] * 64

    def set_scale(self, halves):
        self.scale = [sbits(h, 16) >> 3 for h in halves]

    def set_quant(self, halves, both):
        b = b''.join(struct.pack('<H', h) for h in halves)
        self.qy = list(b[:64])
        self.qc = list(b[64:128]) if both else list(self.qy)

    def idct(self, blk):
        """Two passes of dst[x + 8y] = sum_z src[y + 8z] * scale[x + 8z]: each
        pass turns the frequencies down the columns into positions and
        transposes, so two passes give rows of pixels."""
        def one_pass(src, last):
            dst = [0] * 64
            for x in range(8):
                for y in range(8):
                    acc = s32(sum(src[y + 8 * z] * self.scale[x + 8 * z] for z in range(8)) + 0x4000) >> 15
                    if last:
                        dst[x + 8 * y] = clamp(sbits(acc, 9), -128, 127)
                    else:
                        dst[x + 8 * y] = sbits(acc, 16)
            return dst
        return one_pass(one_pass(blk, False), True)

    def block(self, table, data, pos):
        """(coefficients, pixels) or None, and the new position."""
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
        q = table[0] if qs else 0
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
            v = (((c * q) & ~7) * 2 + (8 if c < 0 else -8 if c > 0 else 0)) if q else c * 32
            fv, fu = ZIGZAG[k] if qs else divmod(k, 8)
            blk[8 * fv + fu] = clamp(v, -16384, 16383)
        return (blk, self.idct(blk)), pos

    def decode_color(self, data):
        """List of macroblocks, each (cr, cb, y1, y2, y3, y4) pixel blocks."""
        pos, mbs = 0, []
        while pos < len(data):
            blocks = []
            for b in range(6):
                got, pos = self.block(self.qc if b < 2 else self.qy, data, pos)
                if got is None:
                    return mbs
                blocks.append(got[1])
            mbs.append(blocks)
        return mbs

    def decode_mono(self, data):
        """List of (coefficients, pixels) blocks."""
        pos, out = 0, []
        while pos < len(data):
            got, pos = self.block(self.qy, data, pos)
            if got is None:
                break
            out.append(got)
        return out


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


def pack8(pixels, signed):
    return bytes((v & 0xFF) if signed else v + 128 for v in pixels)


def pack4(pixels, signed):
    out = bytearray()
    for i in range(0, 64, 2):
        lo, hi = (min(15, (v + 136) >> 4) for v in pixels[i:i + 2])
        out.append((lo | hi << 4) ^ (0x88 if signed else 0))
    return bytes(out)


# ---- encoder -------------------------------------------------------------

def cn(f):
    return 1 / math.sqrt(2) if f == 0 else 1.0


def scale_halves():
    """Row u, column x: C(u) cos((2x + 1) u pi / 16) in 1.15 fixed point."""
    return [int(round(32767 * cn(n // 8) * math.cos((2 * (n % 8) + 1) * (n // 8) * math.pi / 16))) & 0xFFFF
            for n in range(64)]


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


def fdct(pix, v, u):
    """The DCT coefficient at vertical frequency v, horizontal u of pix[y][x]."""
    acc = 0.0
    for y in range(8):
        for x in range(8):
            acc += pix[y][x] * math.cos((2 * x + 1) * u * math.pi / 16) * math.cos((2 * y + 1) * v * math.pi / 16)
    return acc * cn(u) * cn(v) / 4


def float_idct(blk):
    """Pixels of natural-order coefficients, the decoder's coefficients being
    16 times the textbook ones."""
    out = []
    for y in range(8):
        for x in range(8):
            acc = 0.0
            for v in range(8):
                for u in range(8):
                    f = blk[8 * v + u]
                    if f:
                        acc += (cn(u) * cn(v) * f / 16 * math.cos((2 * x + 1) * u * math.pi / 16) *
                                math.cos((2 * y + 1) * v * math.pi / 16))
            out.append(acc / 4)
    return out


def fdct_block(pix, table, qscale):
    """pix: 8x8 values centred on 0; quantised values in stream order. The
    decoder makes 16 q c of a DC code and about 2 q qscale c of the others."""
    coefs = []
    for k, (v, u) in enumerate(ZIGZAG):
        f = 16 * fdct(pix, v, u)
        q = 16 * table[0] if k == 0 else 2 * table[k] * qscale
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


# Letters, asymmetric both ways so that a transposed or mirrored decode shows.
LETTERS = {
    'F': ["########",
          "########",
          "##......",
          "######..",
          "######..",
          "##......",
          "##......",
          "##......"],
    'J': ["....####",
          "......##",
          "......##",
          "......##",
          "......##",
          "##....##",
          "##....##",
          ".#####.."],
    'L': ["##......",
          "##......",
          "##......",
          "##......",
          "##......",
          "##......",
          "########",
          "########"],
}
LETTER_ON = 96
BLOCK_QY = [2] + [1] * 63   # DC: 32 c; the others: about 2 qscale c
BLOCK_QSCALE = 8


def single_coefficient_blocks():
    """Block k has its one coefficient at stream position k (a DC of 0 for k >
    0), sign alternating; block 0 is the flat DC block."""
    halves = []
    for k in range(64):
        if k == 0:
            halves += [(BLOCK_QSCALE << 10) | 50, END]
        else:
            c = 200 if k % 2 else -200
            halves += [BLOCK_QSCALE << 10, ((k - 1) << 10) | (c & 0x3FF)]
            if k != 63:
                halves.append(END)   # at k = 63 the block ends without one
    return halves


def letter_pixels(name):
    return [[LETTER_ON if ch == '#' else -LETTER_ON for ch in row] for row in LETTERS[name]]


def check_blocks(blocks):
    """The decode against its meaning; a list of complaints."""
    bad = []
    for k in range(64):
        coefs, px = blocks[k]
        want = float_idct(coefs)
        worst = max(abs(a - b) for a, b in zip(px, want))
        if worst > 2:
            bad.append('coefficient %d (v %d, u %d) is %.1f off its basis function' % ((k,) + ZIGZAG[k] + (worst,)))
    for i, name in enumerate(sorted(LETTERS)):
        px = blocks[64 + i][1]
        want = [p for row in letter_pixels(name) for p in row]
        if any((a > 0) != (b > 0) or abs(a - b) > 40 for a, b in zip(px, want)):
            bad.append('letter %s decodes as\n%s' % (name, '\n'.join(
                ''.join('#' if px[8 * y + x] > 0 else '.' for x in range(8)) for y in range(8))))
    return bad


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


def write(outdir, files):
    for name, data in files:
        with open('%s/%s' % (outdir, name), 'wb') as f:
            f.write(data)


def main_blocks(outdir):
    halves = single_coefficient_blocks()
    for name in sorted(LETTERS):
        halves += rle(fdct_block(letter_pixels(name), BLOCK_QY, BLOCK_QSCALE), BLOCK_QSCALE)
    dec = Decoder()
    dec.set_scale(scale_halves())
    dec.set_quant(list(struct.unpack('<64H', bytes(BLOCK_QY) * 2)), True)
    s4, padded = stream(halves, 0, 0, 0, BLOCK_QY, BLOCK_QY)
    s8, _ = stream(halves, 1, 1, 0, BLOCK_QY, BLOCK_QY)
    blocks = dec.decode_mono(padded)
    bad = check_blocks(blocks)
    if bad:
        sys.stderr.write('mdec_ref.py: the reference decode is wrong:\n%s\n' % '\n'.join(bad))
        sys.exit(1)
    write(outdir, (('stream4.bin', s4), ('stream8.bin', s8),
                   ('expect4.raw', b''.join(pack4(px, 0) for _, px in blocks)),
                   ('expect8.raw', b''.join(pack8(px, 1) for _, px in blocks))))
    print(len(blocks))


def main():
    kind, seed, outdir = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if kind == 'blocks':
        main_blocks(outdir)
        return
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
    write(outdir, (('stream24.bin', s24), ('stream15.bin', s15), ('expect24.raw', pack24(mbs, signed)),
                   ('expect15.raw', pack15(mbs, signed, 1))))
    print(len(mbs))


if __name__ == '__main__':
    main()
