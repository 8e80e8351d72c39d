#!/usr/bin/env python3
"""The shell song's instruments: synthesised here and encoded into the SPU's
ADPCM blocks for the BIOS build.

    spu_adpcm.py --inc OUT.inc [--json OUT.json]

OUT.inc is included by bios/shell/shell_music.s: SAMPLE_<NAME>_BYTES for
each instrument's sample record and the macro SHELL_SAMPLES that places the
blocks, in instrument order. OUT.json holds, per instrument, the input PCM
and the encoded bytes, for the tests that decode them again.

A block is 16 bytes for 28 samples: byte 0 the filter (high nibble, 0-4)
and the shift (low nibble, 0-12), byte 1 the loop flags (1 end, 2 repeat,
4 loop start), then 14 bytes of 4-bit residuals, low nibble first. A sample
is the residual << 12, shifted right by the shift, plus the filter's
prediction from the two samples before it. Standard library only.
"""
import argparse
import json
import math
import sys

FILTERS = ((0, 0), (60, 0), (115, -52), (98, -55), (122, -60))
SAMPLES_PER_BLOCK = 28
LOOP_END, REPEAT, LOOP_START = 1, 2, 4


def clamp16(x):
    return -0x8000 if x < -0x8000 else 0x7FFF if x > 0x7FFF else x


def _try_block(pcm, s1, s2, f0, f1, shift):
    """Encodes 28 samples with one filter and shift from the history s1, s2.
    Returns (squared error, fits, nibbles, s1, s2); fits is False when a
    residual had to be clipped to the nibble's range or the sum to 16 bits."""
    unit = 1 << (12 - shift)
    err = 0
    fits = True
    nibs = []
    for x in pcm:
        pred = (f0 * s1 + f1 * s2 + 32) >> 6
        n = (x - pred + unit // 2) // unit if unit > 1 else x - pred
        if n < -8 or n > 7:
            fits = False
            n = -8 if n < -8 else 7
        t = n * unit
        d = clamp16(t + pred)
        if d != t + pred:
            fits = False
        err += (d - x) * (d - x)
        nibs.append(n & 0xF)
        s2, s1 = s1, d
    return err, fits, nibs, s1, s2


def encode(pcm, flags, plain=()):
    """PCM (ints, -32768..32767) into blocks; flags[i] is block i's flag byte.
    Blocks whose index is in plain use filter 0, which needs no history (a
    loop's first block: it is reached again from the loop's last one).
    Each block takes the filter and shift that decode closest to the input
    among those that need no clipping."""
    blocks = (len(pcm) + SAMPLES_PER_BLOCK - 1) // SAMPLES_PER_BLOCK
    pcm = list(pcm) + [0] * (blocks * SAMPLES_PER_BLOCK - len(pcm))
    out = bytearray()
    s1 = s2 = 0
    for b in range(blocks):
        part = pcm[b * SAMPLES_PER_BLOCK:(b + 1) * SAMPLES_PER_BLOCK]
        best = None
        for f in ((0,) if b in plain else range(5)):
            f0, f1 = FILTERS[f]
            for shift in range(13):
                err, fits, nibs, n1, n2 = _try_block(part, s1, s2, f0, f1, shift)
                key = (not fits, err)
                if best is None or key < best[0]:
                    best = (key, f, shift, nibs, n1, n2)
        _, f, shift, nibs, s1, s2 = best
        out.append((f << 4) | shift)
        out.append(flags[b] if b < len(flags) else 0)
        for i in range(0, SAMPLES_PER_BLOCK, 2):
            out.append(nibs[i] | (nibs[i + 1] << 4))
    return bytes(out)


def decode(data):
    """The blocks back into PCM, from a zero history (for checks here)."""
    s1 = s2 = 0
    out = []
    for b in range(0, len(data), 16):
        shift = min(data[b] & 0xF, 12)
        f = data[b] >> 4
        f0, f1 = FILTERS[f] if f < 5 else FILTERS[0]
        for i in range(SAMPLES_PER_BLOCK):
            nib = (data[b + 2 + i // 2] >> (4 * (i & 1))) & 0xF
            t = ((nib ^ 8) - 8) * 4096 >> shift
            d = clamp16(t + ((f0 * s1 + f1 * s2 + 32) >> 6))
            out.append(d)
            s2, s1 = s1, d
    return out


def worst_error(pcm, data):
    """How far the worst sample decodes beyond half its block's step (0 when
    every sample is within it)."""
    dec = decode(data)
    worst = 0
    for i, x in enumerate(pcm):
        half = (1 << (12 - min(data[16 * (i // SAMPLES_PER_BLOCK)] & 0xF, 12))) // 2
        worst = max(worst, abs(dec[i] - x) - half)
    return worst


class Noise:
    """A small deterministic generator, so every build makes the same song."""

    def __init__(self, seed):
        self.x = seed

    def next(self):
        self.x = (self.x * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.x >> 8) / float(1 << 22) - 1.0


# Every tonal instrument repeats every 28 samples: one cycle per block, so a
# note plays at the pitch the song's periods were written for.
CYCLE = SAMPLES_PER_BLOCK


def harmonic_cycle(amps, phase_step=0.0):
    return [sum(a * math.sin(2 * math.pi * (k + 1) * i / CYCLE + phase_step * k) for k, a in enumerate(amps))
            for i in range(CYCLE)]


def lead():
    """A reed-like tone: bright at the onset, settling into a looped cycle
    of odd and even harmonics."""
    attack_blocks, loop_blocks = 8, 2
    steady = [1.0, 0.45, 0.3, 0.18, 0.1, 0.06]
    bright = [1.0, 0.6, 0.5, 0.4, 0.3, 0.25, 0.2, 0.15]
    pcm = []
    for b in range(attack_blocks):
        w = 1.0 - b / attack_blocks
        amps = [w * (bright[k] if k < len(bright) else 0) + (1 - w) * (steady[k] if k < len(steady) else 0)
                for k in range(len(bright))]
        cyc = harmonic_cycle(amps)
        rise = min(1.0, (b + 1) / 2.0)
        pcm += [rise * v for v in cyc]
    cyc = harmonic_cycle(steady)
    pcm += cyc * loop_blocks
    flags = [0] * (attack_blocks + loop_blocks)
    flags[attack_blocks] |= LOOP_START
    flags[-1] |= LOOP_END | REPEAT
    return scale(pcm, 14000), flags, {attack_blocks}


def bass():
    """A round, looped tone: the fundamental with a little second and third."""
    cyc = harmonic_cycle([1.0, 0.35, 0.12])
    flags = [LOOP_START, LOOP_END | REPEAT]
    return scale(cyc * 2, 14000), flags, {0}


def pluck():
    """A plucked string: a burst of noise in a 28-sample delay line, averaged
    a little more each pass, dying away."""
    rng = Noise(0x2545F491)
    line = [rng.next() for _ in range(CYCLE)]
    pcm = []
    blocks = 80
    for i in range(blocks * SAMPLES_PER_BLOCK):
        j = i % CYCLE
        v = line[j]
        line[j] = 0.996 * 0.5 * (v + line[(j + 1) % CYCLE])
        pcm.append(v)
    flags = [0] * blocks
    flags[-1] |= LOOP_END
    return scale(pcm, 12000), flags, set()


def hat():
    """A short bright noise burst."""
    rng = Noise(0x13579BDF)
    blocks = 14
    n = blocks * SAMPLES_PER_BLOCK
    prev = 0.0
    pcm = []
    for i in range(n):
        x = rng.next()
        pcm.append((x - prev) * math.exp(-6.0 * i / n))
        prev = x
    flags = [0] * blocks
    flags[-1] |= LOOP_END
    return scale(pcm, 9000), flags, set()


def scale(pcm, peak):
    m = max(abs(v) for v in pcm) or 1.0
    return [int(round(v * peak / m)) for v in pcm]


INSTRUMENTS = (("lead", lead), ("bass", bass), ("pluck", pluck), ("hat", hat))


def build():
    out = []
    for name, make in INSTRUMENTS:
        pcm, flags, plain = make()
        data = encode(pcm, flags, plain)
        out.append({"name": name, "pcm": pcm, "flags": flags, "data": data})
    return out


def write_inc(path, instruments):
    lines = ["# Generated by bios/tools/spu_adpcm.py: the shell song's instruments",
             "# in SPU ADPCM blocks. Not to be edited."]
    for ins in instruments:
        lines.append("        .set    SAMPLE_%s_BYTES, %d" % (ins["name"].upper(), len(ins["data"])))
    lines.append(".macro SHELL_SAMPLES")
    for ins in instruments:
        lines.append("        # %s" % ins["name"])
        d = ins["data"]
        for b in range(0, len(d), 16):
            lines.append("        .byte   " + ", ".join("0x%02X" % v for v in d[b:b + 16]))
    lines.append(".endm")
    write_if_changed(path, "\n".join(lines) + "\n")


def write_json(path, instruments):
    doc = [{"name": i["name"], "pcm": i["pcm"], "flags": i["flags"], "data": i["data"].hex()} for i in instruments]
    write_if_changed(path, json.dumps({"instruments": doc}) + "\n")


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--inc", required=True)
    ap.add_argument("--json")
    a = ap.parse_args(argv)
    instruments = build()
    for ins in instruments:
        worst = worst_error(ins["pcm"], ins["data"])
        if worst > 0:
            sys.exit("spu_adpcm: %s decodes %d beyond half a step" % (ins["name"], worst))
    write_inc(a.inc, instruments)
    if a.json:
        write_json(a.json, instruments)


if __name__ == "__main__":
    main(sys.argv[1:])
