#!/usr/bin/env python3
"""Makes IPS and BPS patches for the launcher's patch tests.

  patch_encoder.py ips SOURCE TARGET OUT     records for every changed run
  patch_encoder.py bps SOURCE TARGET OUT     target-read and source-read actions
  patch_encoder.py ips32-huge OUT            one IPS32 record at 4 GiB - 16
"""
import struct
import sys
import zlib


def changed_runs(src, dst):
    i, n = 0, len(dst)
    while i < n:
        if i < len(src) and src[i] == dst[i]:
            i += 1
            continue
        j = i
        while j < n and j - i < 0xFFFF and not (j < len(src) and src[j] == dst[j]):
            j += 1
        yield i, dst[i:j]
        i = j


def ips(src, dst):
    out = bytearray(b"PATCH")
    for off, run in changed_runs(src, dst):
        if len(set(run)) == 1 and len(run) > 3:
            out += struct.pack(">I", off)[1:] + b"\0\0" + struct.pack(">H", len(run)) + run[:1]
        else:
            out += struct.pack(">I", off)[1:] + struct.pack(">H", len(run)) + run
    out += b"EOF"
    if len(dst) < len(src):
        out += struct.pack(">I", len(dst))[1:]
    return bytes(out)


def number(v):
    out = bytearray()
    while True:
        x = v & 0x7F
        v >>= 7
        if v == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        v -= 1


def bps(src, dst):
    out = bytearray(b"BPS1") + number(len(src)) + number(len(dst)) + number(0)
    i = 0
    while i < len(dst):
        same = i < len(src) and src[i] == dst[i]
        j = i
        while j < len(dst) and (j < len(src) and src[j] == dst[j]) == same:
            j += 1
        out += number(((j - i - 1) << 2) | (0 if same else 1))
        if not same:
            out += dst[i:j]
        i = j
    out += struct.pack("<I", zlib.crc32(src)) + struct.pack("<I", zlib.crc32(dst))
    out += struct.pack("<I", zlib.crc32(bytes(out)))
    return bytes(out)


def main():
    kind = sys.argv[1]
    if kind == "ips32-huge":
        data = b"IPS32" + struct.pack(">I", 0xFFFFFFF0) + struct.pack(">H", 1) + b"\x01" + b"EEOF"
        open(sys.argv[2], "wb").write(data)
        return
    src = open(sys.argv[2], "rb").read()
    dst = open(sys.argv[3], "rb").read()
    open(sys.argv[4], "wb").write(ips(src, dst) if kind == "ips" else bps(src, dst))


if __name__ == "__main__":
    main()
