#!/usr/bin/env python3
"""Wrap a 32-bit little-endian MIPS ELF into a PS-X EXE: a 2048-byte header
followed by the text image, padded to whole 2048-byte sectors."""
import argparse
import struct
import subprocess
import sys
import tempfile


def load_segments(elf):
    if elf[:4] != b"\x7fELF" or elf[4] != 1 or elf[5] != 1:
        sys.exit("elf2psxexe: not a 32-bit little-endian ELF")
    entry, phoff = struct.unpack_from("<II", elf, 24)
    phentsize, phnum = struct.unpack_from("<HH", elf, 42)
    lo = None
    for i in range(phnum):
        p_type, _off, vaddr, _pa, filesz, _memsz, _fl, _al = struct.unpack_from(
            "<8I", elf, phoff + i * phentsize)
        if p_type == 1 and filesz:
            lo = vaddr if lo is None else min(lo, vaddr)
    if lo is None:
        sys.exit("elf2psxexe: no loadable segment")
    return entry, lo


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objcopy", default="mipsel-linux-gnu-objcopy")
    ap.add_argument("--sp", type=lambda s: int(s, 0), default=0x801FFFF0)
    ap.add_argument("elf")
    ap.add_argument("out")
    a = ap.parse_args()
    elf = open(a.elf, "rb").read()
    entry, lo = load_segments(elf)
    with tempfile.NamedTemporaryFile() as tmp:
        subprocess.run([a.objcopy, "-O", "binary", a.elf, tmp.name], check=True)
        text = open(tmp.name, "rb").read()
    text += b"\0" * (-len(text) % 2048)
    hdr = bytearray(2048)
    hdr[0:8] = b"PS-X EXE"
    # pc0, gp0, t_addr, t_size, d_addr, d_size, b_addr, b_size, s_addr, s_size
    struct.pack_into("<10I", hdr, 0x10, entry, 0, lo, len(text), 0, 0, 0, 0, a.sp, 0)
    hdr[0x4C:0x4C + 20] = b"psxvantro test image"
    with open(a.out, "wb") as f:
        f.write(hdr + text)


if __name__ == "__main__":
    main()
