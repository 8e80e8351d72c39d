"""The translator's image side: address helpers, the ELF symbol reader, the
layout that maps where code runs to where the image stores it, and the
command-line forms of layout values."""
import struct

ROM_BASE = 0xBFC00000
ROM_SIZE = 0x80000
SEG_MASK = 0x1FFFFFFF


class XlateError(Exception):
    pass


def h8(v):
    return '%08X' % (v & 0xFFFFFFFF)


def simm(w):
    v = w & 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def u32(v):
    return v & 0xFFFFFFFF


# ---- ELF symbols ----------------------------------------------------------

STT_NOTYPE, STT_OBJECT, STT_FUNC = 0, 1, 2


def read_elf_symbols(path):
    """(name, value, type, section name, section address, section size) of every global symbol."""
    data = open(path, 'rb').read()
    if data[:4] != b'\x7fELF' or data[4] != 1 or data[5] != 1:
        raise XlateError('%s: not a 32-bit little-endian ELF file' % path)
    e_shoff, = struct.unpack_from('<I', data, 0x20)
    e_shentsize, e_shnum, e_shstrndx = struct.unpack_from('<HHH', data, 0x2E)
    secs = []
    for i in range(e_shnum):
        secs.append(struct.unpack_from('<IIIIIIIIII', data, e_shoff + i * e_shentsize))
    shstr = secs[e_shstrndx]

    def sec_name(off, strsec):
        base = strsec[4] + off
        return data[base:data.index(b'\0', base)].decode()

    names = [sec_name(s[0], shstr) for s in secs]
    out = []
    for s in secs:
        if s[1] != 2:  # SHT_SYMTAB
            continue
        strtab = secs[s[6]]
        for off in range(s[4], s[4] + s[5], 16):
            st_name, st_value, st_size, st_info, st_other, st_shndx = struct.unpack_from('<IIIBBH', data, off)
            if (st_info >> 4) != 1 or st_shndx == 0 or st_shndx >= len(secs):  # global, defined
                continue
            sec = secs[st_shndx]
            out.append((sec_name(st_name, strtab), st_value, st_info & 15, names[st_shndx], sec[3], sec[5]))
    return out


# ---- Address forms ----------------------------------------------------------

class Layout:
    """Maps the address code runs at (the body address) to its place in the image."""

    def __init__(self, folds, rom_base=ROM_BASE, rom_size=ROM_SIZE):
        self.folds = folds  # (lo, hi, rom_off, kind)
        self.rom_base = rom_base
        self.rom_size = rom_size

    def kind(self, body):
        for lo, hi, off, kind in self.folds:
            if lo <= body < hi:
                return kind
        if self.rom_base <= body < self.rom_base + self.rom_size:
            return 'rom'
        raise XlateError('address 0x%08X is neither in the ROM nor in a folded image' % body)

    def source(self, body):
        """KSEG1 address of the word in the ROM image (the resume pc form)."""
        for lo, hi, off, kind in self.folds:
            if lo <= body < hi:
                return self.rom_base + off + (body - lo)
        return body

    def name_addr(self, body):
        """Native name address and dispatch key: RAM address for the kernel, ROM address otherwise."""
        if self.kind(body) == 'kernel':
            return body & SEG_MASK
        return self.source(body) & SEG_MASK

    def resume_key(self, body):
        """Dispatch key of a resume point (the trampoline's key rule applied to its resume pc)."""
        if self.kind(body) == 'kernel':
            return body & SEG_MASK
        return self.source(body) & SEG_MASK


def parse_num(s):
    return int(s, 0)


def parse_fold(s):
    parts = s.split(':')
    if len(parts) != 4 or parts[3] not in ('kernel', 'shell'):
        raise XlateError('--fold takes LO:HI:ROM_OFFSET:kernel|shell, not %r' % s)
    return parse_num(parts[0]), parse_num(parts[1]), parse_num(parts[2]), parts[3]


def parse_range(s):
    parts = s.split(':')
    if len(parts) != 2:
        raise XlateError('a range is A:B, not %r' % s)
    return parse_num(parts[0]), parse_num(parts[1])
