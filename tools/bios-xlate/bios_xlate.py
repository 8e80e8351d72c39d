#!/usr/bin/env python3
"""MIPS R3000A to C++ translator for BIOS images and guest code.

Reads a linked ELF (for its routine symbols) and the raw image the ELF was
turned into (for the instruction words), and writes native functions in the
translated-function form: one function per routine, a block charge at every
block start, a resume switch, interrupt checks at every transfer, the exit
protocol, continuation entries, the dispatch table, the kernel body rows and
the image record. See README.md beside this file for the command line.
Python 3 standard library only.
"""
import argparse
import hashlib
import json
import struct
import sys
import zlib

ROM_BASE = 0xBFC00000
ROM_SIZE = 0x80000
SEG_MASK = 0x1FFFFFFF

# Cycle charge per instruction by where the code is fetched from; loads add
# LOAD_CHARGE each.
BASE_CHARGE = {'rom': 5, 'kernel': 1, 'shell': 1}
LOAD_CHARGE = 2
POLL_BODY_MAX = 48   # instructions in the body of a loop that only polls

REG = ['zero', 'at', 'v0', 'v1', 'a0', 'a1', 'a2', 'a3', 't0', 't1', 't2', 't3', 't4', 't5', 't6', 't7',
       's0', 's1', 's2', 's3', 's4', 's5', 's6', 's7', 't8', 't9', 'k0', 'k1', 'gp', 'sp', 'fp', 'ra']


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


# ---- Decoding -----------------------------------------------------------------

LOADS = {0x20: 'LB', 0x21: 'LH', 0x22: 'LWL', 0x23: 'LW', 0x24: 'LBU', 0x25: 'LHU', 0x26: 'LWR'}
STORES = {0x28: 'SB', 0x29: 'SH', 0x2A: 'SWL', 0x2B: 'SW', 0x2E: 'SWR'}
SPECIAL = {0x00: 'SLL', 0x02: 'SRL', 0x03: 'SRA', 0x04: 'SLLV', 0x06: 'SRLV', 0x07: 'SRAV', 0x08: 'JR',
           0x09: 'JALR', 0x0C: 'SYSCALL', 0x0D: 'BREAK', 0x10: 'MFHI', 0x11: 'MTHI', 0x12: 'MFLO',
           0x13: 'MTLO', 0x18: 'MULT', 0x19: 'MULTU', 0x1A: 'DIV', 0x1B: 'DIVU', 0x20: 'ADD', 0x21: 'ADDU',
           0x22: 'SUB', 0x23: 'SUBU', 0x24: 'AND', 0x25: 'OR', 0x26: 'XOR', 0x27: 'NOR', 0x2A: 'SLT',
           0x2B: 'SLTU'}
IMM = {0x08: 'ADDI', 0x09: 'ADDIU', 0x0A: 'SLTI', 0x0B: 'SLTIU', 0x0C: 'ANDI', 0x0D: 'ORI', 0x0E: 'XORI',
       0x0F: 'LUI'}
BRANCH = {0x04: 'BEQ', 0x05: 'BNE', 0x06: 'BLEZ', 0x07: 'BGTZ'}


class Insn:
    __slots__ = ('pc', 'w', 'op', 'rs', 'rt', 'rd', 'sa', 'target')

    def __init__(self, pc, w):
        self.pc, self.w = pc, w
        self.rs, self.rt, self.rd, self.sa = (w >> 21) & 31, (w >> 16) & 31, (w >> 11) & 31, (w >> 6) & 31
        self.target = None
        opc = w >> 26
        self.op = None
        if opc == 0:
            self.op = SPECIAL.get(w & 63)
        elif opc == 1:
            rt = self.rt
            if (rt & 0x1E) == 0x10:
                self.op = 'BGEZAL' if rt & 1 else 'BLTZAL'
            else:
                self.op = 'BGEZ' if rt & 1 else 'BLTZ'
            self.target = u32(pc + 4 + (simm(w) << 2))
        elif opc in (2, 3):
            self.op = 'J' if opc == 2 else 'JAL'
            self.target = ((pc + 4) & 0xF0000000) | ((w & 0x3FFFFFF) << 2)
        elif opc in BRANCH:
            self.op = BRANCH[opc]
            self.target = u32(pc + 4 + (simm(w) << 2))
        elif opc in IMM:
            self.op = IMM[opc]
        elif opc in LOADS:
            self.op = LOADS[opc]
        elif opc in STORES:
            self.op = STORES[opc]
        elif opc == 0x10:
            if self.rs == 0:
                self.op = 'MFC0'
            elif self.rs == 4:
                self.op = 'MTC0'
            elif (self.rs & 0x10) and (w & 63) == 0x10:
                self.op = 'RFE'

    @property
    def is_branch(self):
        return self.op in ('BEQ', 'BNE', 'BLEZ', 'BGTZ', 'BLTZ', 'BGEZ', 'BLTZAL', 'BGEZAL')

    @property
    def always(self):
        """A branch that is always taken (B is BEQ of a register with itself)."""
        return self.op == 'BEQ' and self.rs == self.rt

    @property
    def is_transfer(self):
        return self.is_branch or self.op in ('J', 'JAL', 'JR', 'JALR')

    @property
    def is_load(self):
        return self.op in ('LB', 'LBU', 'LH', 'LHU', 'LW', 'LWL', 'LWR')

    def dest(self):
        """Register the instruction writes (0 = none)."""
        op = self.op
        if op in ('JAL', 'BLTZAL', 'BGEZAL'):
            return 31
        if op in ('JALR', 'SLL', 'SRL', 'SRA', 'SLLV', 'SRLV', 'SRAV', 'MFHI', 'MFLO', 'ADD', 'ADDU', 'SUB',
                  'SUBU', 'AND', 'OR', 'XOR', 'NOR', 'SLT', 'SLTU'):
            return self.rd
        if op in IMM.values() or op in LOADS.values() or op == 'MFC0':
            return self.rt
        return 0

    def reads(self):
        """Registers the instruction reads."""
        op = self.op
        if op in ('SLL', 'SRL', 'SRA', 'MTC0'):
            return {self.rt}
        if op in ('JR', 'JALR', 'MTHI', 'MTLO', 'BLEZ', 'BGTZ', 'BLTZ', 'BGEZ', 'BLTZAL', 'BGEZAL') or (
                op in IMM.values() and op != 'LUI') or op in ('LB', 'LBU', 'LH', 'LHU', 'LW'):
            return {self.rs}
        if op in ('SLLV', 'SRLV', 'SRAV', 'MULT', 'MULTU', 'DIV', 'DIVU', 'ADD', 'ADDU', 'SUB', 'SUBU', 'AND',
                  'OR', 'XOR', 'NOR', 'SLT', 'SLTU', 'BEQ', 'BNE', 'LWL', 'LWR') or op in STORES.values():
            return {self.rs, self.rt}
        return set()

    def text(self):
        """The instruction in assembler form, for the comments of generated code."""
        op, rs, rt, rd = self.op, REG[self.rs], REG[self.rt], REG[self.rd]
        n = (op or '?').lower()
        imm = simm(self.w)
        if op in ('SLL', 'SRL', 'SRA'):
            return '%s %s, %s, %d' % (n, rd, rt, self.sa)
        if op in ('SLLV', 'SRLV', 'SRAV'):
            return '%s %s, %s, %s' % (n, rd, rt, rs)
        if op in ('ADD', 'ADDU', 'SUB', 'SUBU', 'AND', 'OR', 'XOR', 'NOR', 'SLT', 'SLTU'):
            return '%s %s, %s, %s' % (n, rd, rs, rt)
        if op in ('MULT', 'MULTU', 'DIV', 'DIVU'):
            return '%s %s, %s' % (n, rs, rt)
        if op in ('MFHI', 'MFLO'):
            return '%s %s' % (n, rd)
        if op in ('MTHI', 'MTLO', 'JR'):
            return '%s %s' % (n, rs)
        if op == 'JALR':
            return '%s %s, %s' % (n, rd, rs)
        if op == 'LUI':
            return 'lui %s, 0x%04X' % (rt, self.w & 0xFFFF)
        if op in ('ANDI', 'ORI', 'XORI'):
            return '%s %s, %s, 0x%04X' % (n, rt, rs, self.w & 0xFFFF)
        if op in IMM.values():
            return '%s %s, %s, %d' % (n, rt, rs, imm)
        if op in LOADS.values() or op in STORES.values():
            return '%s %s, %d(%s)' % (n, rt, imm, rs)
        if op in ('BEQ', 'BNE'):
            return '%s %s, %s, 0x%08X' % (n, rs, rt, self.target)
        if self.is_branch:
            return '%s %s, 0x%08X' % (n, rs, self.target)
        if op in ('J', 'JAL'):
            return '%s 0x%08X' % (n, self.target)
        if op in ('MFC0', 'MTC0'):
            return '%s %s, $%d' % (n, rt, self.rd)
        if op == 'BREAK':
            return 'break 0x%05X' % ((self.w >> 6) & 0xFFFFF)
        return n


# ---- Routines and blocks --------------------------------------------------------

class Routine:
    def __init__(self, name, entry, end, kind):
        self.sym = name
        self.entry = entry      # body address
        self.end = end          # body address, exclusive
        self.kind = kind
        self.entries = set()    # extra ways in (from symbols and other routines)
        self.block_starts = set()
        self.resume = set()     # body addresses that get a resume case
        self.reach = set()
        self.blocks = []        # (start, [insn...], charge)
        self.restore_escape = False

    def contains(self, a):
        return self.entry <= a < self.end


class Translator:
    def __init__(self, args):
        self.args = args
        self.image = open(args.image, 'rb').read()
        if len(self.image) != ROM_SIZE:
            raise XlateError('%s: %d bytes, a BIOS image has %d' % (args.image, len(self.image), ROM_SIZE))
        self.layout = Layout([parse_fold(f) for f in args.fold])
        self.patch = [parse_range(p) for p in args.patch_range]
        self.stubs = [parse_range(s) for s in args.stub]
        self.prefix = args.prefix
        self.restore = {int(x, 0) for x in args.restore_escape}
        self.hand_written = {int(x, 0) for x in args.hand_written}
        self.routines = []
        self.load_routines(read_elf_symbols(args.elf))

    # -- image access --
    def word(self, body):
        off = (self.layout.source(body) - ROM_BASE)
        if not 0 <= off <= ROM_SIZE - 4:
            raise XlateError('0x%08X lies outside the image' % body)
        return struct.unpack_from('<I', self.image, off)[0]

    def in_patch(self, body):
        if self.layout.kind(body) != 'kernel':
            return False
        return any(lo <= body < hi for lo, hi in self.patch)

    def load_routines(self, syms):
        by_sec = {}
        for name, value, typ, sec, sec_addr, sec_size in syms:
            if not sec.startswith('.bios.') and not self.args.any_section:
                continue
            by_sec.setdefault((sec, sec_addr, sec_size), []).append((value, typ, name))
        entries = []
        for (sec, sec_addr, sec_size), items in by_sec.items():
            items.sort()
            marks = [(v, t, n) for v, t, n in items if t in (STT_FUNC, STT_OBJECT)]
            for i, (v, t, n) in enumerate(marks):
                if t != STT_FUNC:
                    continue
                end = marks[i + 1][0] if i + 1 < len(marks) else sec_addr + sec_size
                self.routines.append(Routine(n, v, end, self.layout.kind(v)))
            entries += [(v, n) for v, t, n in items if t == STT_NOTYPE]
        self.routines.sort(key=lambda r: r.entry)
        for v, n in entries:
            r = self.routine_at(v)
            if r and v != r.entry:
                r.entries.add(v)
        for r in self.routines:
            r.restore_escape = self.layout.name_addr(r.entry) in self.restore

    def routine_at(self, a):
        for r in self.routines:
            if r.contains(a):
                return r
        return None

    def next_routine_entry(self, r):
        for o in self.routines:
            if o.entry == r.end:
                return o.entry
        return None

    # -- control flow --
    def insn(self, pc):
        return Insn(pc, self.word(pc))

    def walk(self, r):
        """Reachable instructions of r from its entry and entries; targets that land elsewhere."""
        # A delay slot is reached without being walked: when it is also a
        # branch target, the code after it is walked from there.
        reach, walked, outside = set(), set(), []
        work = [r.entry] + sorted(r.entries)
        while work:
            pc = work.pop()
            while r.contains(pc) and pc not in walked:
                walked.add(pc)
                reach.add(pc)
                i = self.insn(pc)
                if i.op is None:
                    raise XlateError('%s: unknown instruction 0x%08X at 0x%08X' % (r.sym, i.w, pc))
                if i.op == 'BREAK':  # stops the machine or enters the guest's handler
                    break
                if i.is_transfer:
                    ds = self.insn(pc + 4)
                    if not r.contains(pc + 4):
                        raise XlateError('%s: the delay slot of 0x%08X lies outside the routine' % (r.sym, pc))
                    if ds.is_transfer:
                        raise XlateError('%s: a jump in the delay slot at 0x%08X' % (r.sym, pc + 4))
                    reach.add(pc + 4)
                    if i.target is not None:
                        if r.contains(i.target) and i.op not in ('JAL', 'BLTZAL', 'BGEZAL'):
                            work.append(i.target)
                        else:
                            outside.append(i.target)
                    if (i.is_branch and not i.always) or i.op in ('JAL', 'JALR'):
                        pc += 8
                        continue
                    break
                pc += 4
        return reach, outside

    def analyse(self):
        changed = True
        while changed:
            changed = False
            for r in self.routines:
                reach, outside = self.walk(r)
                r.reach = reach
                for t in outside:
                    o = self.routine_at(t)
                    if o and t != o.entry and t not in o.entries:
                        o.entries.add(t)
                        changed = True
        for r in self.routines:
            self.blocks_of(r)

    def blocks_of(self, r):
        starts = {r.entry} | set(r.entries)
        resume = set(r.entries)
        nxt = self.next_routine_entry(r)
        for pc in sorted(r.reach):
            i = self.insn(pc)
            if not i.is_transfer:
                continue
            if i.target is not None and r.contains(i.target) and i.op not in ('JAL', 'BLTZAL', 'BGEZAL'):
                starts.add(i.target)
                if i.target != r.entry:
                    resume.add(i.target)
            if (i.is_branch and not i.always) or i.op in ('JAL', 'JALR'):
                if pc + 8 != nxt and r.contains(pc + 8):
                    starts.add(pc + 8)
                    resume.add(pc + 8)
        for lo, hi in self.patch:
            if r.contains(lo) and lo in r.reach:
                starts.add(lo)
        resume = {a for a in resume if not self.in_patch(a) and a in r.reach}
        r.block_starts = {a for a in starts if a in r.reach}
        r.resume = resume
        r.blocks = []
        base = BASE_CHARGE[r.kind]
        for s in sorted(r.block_starts):
            insns, pc = [], s
            while True:
                i = self.insn(pc)
                insns.append(i)
                if i.is_transfer:
                    insns.append(self.insn(pc + 4))
                    break
                if i.op == 'BREAK':
                    break
                pc += 4
                if pc in r.block_starts or not r.contains(pc) or pc not in r.reach:
                    break
            charge = sum(base + (LOAD_CHARGE if x.is_load else 0) for x in insns)
            self.check_hazards(r, insns)
            last = insns[-1]
            ends = last.is_transfer or last.op == 'BREAK' or (len(insns) >= 2 and insns[-2].is_transfer)
            if not ends and not r.contains(last.pc + 4) and self.next_routine_entry(r) != last.pc + 4:
                raise XlateError('%s: code at 0x%08X runs off the routine into data' % (r.sym, last.pc))
            r.blocks.append((s, insns, charge))
        self.check_block_edges(r)
        r.poll_heads = self.poll_heads(r)

    def poll_heads(self, r):
        """Heads of the loops that only poll: a backward branch or jump inside
        the routine whose short body stores nothing, loads or calls, and sets
        every register it sets before it reads it. At each the runtime may
        take turns that change nothing as time."""
        heads = set()
        for pc in sorted(r.reach):
            x = self.insn(pc)
            if not x.is_transfer or x.target is None or x.op in ('JAL', 'BLTZAL', 'BGEZAL'):
                continue
            t = x.target
            if t > pc or t not in r.block_starts or (pc + 8 - t) // 4 > POLL_BODY_MAX:
                continue
            body = range(t, pc + 8, 4)
            if any(a not in r.reach and a != pc + 4 for a in body):
                continue
            insns = [self.insn(a) for a in body]
            if any(b.op is None or b.op in STORES.values() or b.op in ('SYSCALL', 'BREAK', 'MTC0', 'RFE')
                   for b in insns):
                continue
            if not any(b.is_load or b.op in ('JAL', 'JALR') for b in insns):
                continue
            # A register the body reads before it sets it carries a value from
            # turn to turn (a pointer, a count): a loop that does work.
            sets = {b.dest() for b in insns} - {0}
            seen, carried = set(), False
            for b in insns:
                if (b.reads() & sets) - seen:
                    carried = True
                    break
                if b.dest():
                    seen.add(b.dest())
            if not carried:
                heads.add(t)
        return heads

    def successors(self, r, insns):
        """First instructions the block can run next inside the routine (not a callee's return)."""
        last = insns[-1]
        if len(insns) >= 2 and insns[-2].is_transfer:
            t = insns[-2]
            out = []
            if t.target is not None and r.contains(t.target) and t.op not in ('JAL', 'BLTZAL', 'BGEZAL'):
                out.append(t.target)
            if t.is_branch and not t.always and t.op not in ('BLTZAL', 'BGEZAL'):
                out.append(t.pc + 8)
            return out
        if last.is_transfer or last.op == 'BREAK':
            return []
        return [last.pc + 4]

    def check_block_edges(self, r):
        # The same rule across a block end: a load as the last instruction
        # (or in the delay slot) and a use as the first one that follows.
        for s, insns, c in r.blocks:
            for nxt in self.successors(r, insns):
                if r.contains(nxt) and nxt in r.reach:
                    self.check_hazards(r, [insns[-1], self.insn(nxt)])
                elif len(insns) >= 2 and insns[-2].is_branch and nxt == insns[-2].pc + 8 and not r.contains(nxt) \
                        and self.next_routine_entry(r) != nxt:
                    raise XlateError('%s: the branch at 0x%08X falls through into words that are not code'
                                     % (r.sym, insns[-2].pc))

    def check_hazards(self, r, insns):
        # Translated code has no load delay, the interpreter does: the two
        # agree only when no instruction reads the register the one before
        # it loaded.
        for a, b in zip(insns, insns[1:]):
            if not (a.is_load or a.op == 'MFC0') or a.dest() == 0:
                continue
            if a.op in ('LWL', 'LWR') and b.op in ('LWL', 'LWR') and b.rt == a.rt:
                continue
            if a.dest() in b.reads():
                raise XlateError('%s: 0x%08X reads %s, which the load at 0x%08X has not delivered yet (load '
                                 'delay slot)' % (r.sym, b.pc, REG[a.dest()], a.pc))


# ---- Code generation ----------------------------------------------------------------

class Emitter:
    def __init__(self, t, r):
        self.t, self.r = t, r
        self.lines = []
        self.name = '%s_func_%s' % (t.prefix, h8(t.layout.name_addr(r.entry)))
        if t.layout.name_addr(r.entry) in t.hand_written:
            self.name = 'psx_lle_' + self.name

    def out(self, s, ind=1):
        self.lines.append('    ' * ind + s)

    def label(self, body):
        return 'L_%s' % h8(body)

    def internal(self, a):
        return a in self.r.block_starts

    def leave_to(self, tgt_expr, ind):
        self.out('ctx->pc = %s;' % tgt_expr, ind)
        if self.r.restore_escape:
            self.out('BX_CALL(psx_restore_state_escape());', ind)
        self.out('goto L_exit;', ind)

    def call_out(self, tgt_expr, ret, ind):
        """A guest call that comes back to ret: run through a direct crossing
        when the runtime allows it, going on at ret in this frame."""
        if self.r.restore_escape or ret not in self.r.resume or not self.internal(ret):
            self.leave_to(tgt_expr, ind)
            return
        self.out('ctx->pc = %s;' % tgt_expr, ind)
        self.out('if (bx_cross(ctx, R, 0x%sU, 0x%sU)) goto %s;'
                 % (h8(ret), h8(self.t.layout.name_addr(self.r.entry)), self.label(ret)), ind)
        self.out('goto L_exit;', ind)

    def go(self, target, ind, at=None):
        """Control continues at a constant target after the flush."""
        self.out('bx_check_irq(ctx, R, 0x%su);' % h8(target), ind)
        if self.internal(target):
            if at is not None and target <= at:
                # A loop hands back to the trampoline when the session must
                # stop, so no guest loop keeps the host.
                self.out('if (bx_must_yield(R)) { ctx->pc = 0x%sU; goto L_exit; }' % h8(target), ind)
            self.out('goto %s;' % self.label(target), ind)
        else:
            self.leave_to('0x%su' % h8(target), ind)

    def emit(self):
        t, r = self.t, self.r
        self.out('// ---- routine %s (%s, body 0x%08X-0x%08X)' % (h8(t.layout.name_addr(r.entry)), r.sym,
                                                                   r.entry, r.end), 0)
        self.out('extern "C" void %s(CPUState* ctx) {' % self.name, 0)
        self.out('uint32_t* const r = ctx->gpr;')
        self.out('(void)r;')
        self.out('BxRun R;')
        self.out('bx_enter(ctx, R, 0x%su);' % h8(t.layout.name_addr(r.entry)))
        if r.resume:
            self.out('if (const uint32_t rp = ctx->pc) {')
            self.out('ctx->pc = 0;', 2)
            self.out('switch (rp) {', 2)
            for a in sorted(r.resume):
                self.out('case 0x%su: goto %s;' % (h8(t.layout.source(a)), self.label(a)), 2)
            self.out('default: break;', 2)
            self.out('}', 2)
            self.out('}')
        for start, insns, charge in r.blocks:
            self.out('%s:' % self.label(start), 0)
            for lo, hi in t.patch:
                if lo == start and t.layout.kind(start) == 'kernel':
                    words = ', '.join('0x%sU' % h8(t.word(a)) for a in range(lo, hi, 4))
                    self.out('{')
                    self.out('static const uint32_t k_words[] = {%s};' % words, 2)
                    self.out('if (!bx_ram_matches(0x%sU, k_words, %d)) {' % (h8(lo), (hi - lo) // 4), 2)
                    self.out('ctx->pc = 0x%su;  // patched in RAM: the interpreter runs it' % h8(lo), 3)
                    self.out('goto L_exit;', 3)
                    self.out('}', 2)
                    self.out('}')
            if start in r.poll_heads:
                self.out('bx_poll_head(ctx, R, 0x%sU);' % h8(start))
            self.out('bx_charge(ctx, R, %du);' % charge)
            i = 0
            while i < len(insns):
                x = insns[i]
                if x.is_transfer:
                    self.transfer(x, insns[i + 1])
                    i += 2
                    continue
                self.insn(x, 1)
                i += 1
            last = insns[-1]
            if not last.is_transfer and last.op != 'BREAK' and not (len(insns) >= 2 and insns[-2].is_transfer):
                nxt = last.pc + 4
                if nxt in r.block_starts:
                    continue
                if r.contains(nxt) and nxt not in r.reach:
                    raise XlateError('%s: code at 0x%08X runs into words that are not code' % (r.sym, last.pc))
                if not r.contains(nxt) and t.next_routine_entry(r) != nxt:
                    raise XlateError('%s: code at 0x%08X runs off the routine into data' % (r.sym, last.pc))
                # Runs into the next routine: as a jump to its entry.
                self.out('bx_flush(ctx, R);')
                self.go(nxt, 1)
        self.out('L_exit:', 0)
        self.out('bx_exit(R);')
        self.out('}', 0)
        return self.lines

    # -- one instruction --
    def insn(self, x, ind):
        o = lambda s: self.out(s, ind)
        op, S, T, D, W, P = x.op, x.rs, x.rt, x.rd, '0x%sU' % h8(x.w), '0x%sU' % h8(x.pc)
        if x.w == 0:
            return
        o('// %08X: %s' % (x.pc, x.text()))
        rr = {'ADDU': 'a + b', 'SUBU': 'a - b', 'AND': 'a & b', 'OR': 'a | b', 'XOR': 'a ^ b', 'NOR': '~(a | b)',
              'SLT': 'uint32_t(int32_t(a) < int32_t(b))', 'SLTU': 'uint32_t(a < b)'}
        if op in rr:
            if D:
                o('{ const uint32_t a = r[%d], b = r[%d]; r[%d] = %s; bx_pgxp_alu(ctx, R, %s, r[%d], a, b); }'
                  % (S, T, D, rr[op], W, D))
        elif op in ('SLL', 'SRL', 'SRA'):
            e = {'SLL': 'a << %d', 'SRL': 'a >> %d', 'SRA': 'uint32_t(int32_t(a) >> %d)'}[op] % x.sa
            if D:
                o('{ const uint32_t a = r[%d]; r[%d] = %s; bx_pgxp_alu(ctx, R, %s, r[%d], a, %du); }'
                  % (T, D, e, W, D, x.sa))
        elif op in ('SLLV', 'SRLV', 'SRAV'):
            e = {'SLLV': 'a << (b & 31)', 'SRLV': 'a >> (b & 31)', 'SRAV': 'uint32_t(int32_t(a) >> (b & 31))'}[op]
            if D:
                o('{ const uint32_t a = r[%d], b = r[%d]; r[%d] = %s; bx_pgxp_alu(ctx, R, %s, r[%d], a, b); }'
                  % (T, S, D, e, W, D))
        elif op in ('ADD', 'SUB'):
            f = '__builtin_add_overflow' if op == 'ADD' else '__builtin_sub_overflow'
            o('{ const uint32_t a = r[%d], b = r[%d]; int32_t v;' % (S, T))
            o('  if (%s(int32_t(a), int32_t(b), &v)) { ctx->pc = %s; bx_overflow(ctx, R); goto L_exit; }' % (f, P))
            if D:
                o('  r[%d] = uint32_t(v); bx_pgxp_alu(ctx, R, %s, r[%d], a, b); }' % (D, W, D))
            else:
                o('}')
        elif op == 'ADDI':
            o('{ const uint32_t a = r[%d], b = 0x%sU; int32_t v;' % (S, h8(simm(x.w))))
            o('  if (__builtin_add_overflow(int32_t(a), int32_t(b), &v)) { ctx->pc = %s; bx_overflow(ctx, R); goto L_exit; }' % P)
            if T:
                o('  r[%d] = uint32_t(v); bx_pgxp_alu(ctx, R, %s, r[%d], a, b); }' % (T, W, T))
            else:
                o('}')
        elif op in ('ADDIU', 'SLTI', 'SLTIU', 'ANDI', 'ORI', 'XORI'):
            b = h8(simm(x.w)) if op in ('ADDIU', 'SLTI', 'SLTIU') else h8(x.w & 0xFFFF)
            e = {'ADDIU': 'a + b', 'SLTI': 'uint32_t(int32_t(a) < int32_t(b))', 'SLTIU': 'uint32_t(a < b)',
                 'ANDI': 'a & b', 'ORI': 'a | b', 'XORI': 'a ^ b'}[op]
            if T:
                o('{ const uint32_t a = r[%d], b = 0x%sU; r[%d] = %s; bx_pgxp_alu(ctx, R, %s, r[%d], a, b); }'
                  % (S, b, T, e, W, T))
        elif op == 'LUI':
            if T:
                o('r[%d] = 0x%sU; bx_pgxp_alu(ctx, R, %s, r[%d], 0, 0);' % (T, h8(x.w << 16), W, T))
        elif op in ('MULT', 'MULTU', 'DIV', 'DIVU'):
            o('{ const uint32_t a = r[%d], b = r[%d];' % (S, T))
            if op == 'MULT':
                o('  const uint64_t p = uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b)));')
                o('  ctx->lo = uint32_t(p); ctx->hi = uint32_t(p >> 32);')
                o('  bx_muldiv_set(ctx, R, bx_mult_latency_s(int32_t(a)));')
            elif op == 'MULTU':
                o('  const uint64_t p = uint64_t(a) * uint64_t(b);')
                o('  ctx->lo = uint32_t(p); ctx->hi = uint32_t(p >> 32);')
                o('  bx_muldiv_set(ctx, R, bx_mult_latency_u(a));')
            elif op == 'DIV':
                o('  bx_div(ctx, a, b);')
                o('  bx_muldiv_set(ctx, R, PSX_DIV_LATENCY);')
            else:
                o('  if (b == 0) { ctx->lo = 0xFFFFFFFFu; ctx->hi = a; } else { ctx->lo = a / b; ctx->hi = a % b; }')
                o('  bx_muldiv_set(ctx, R, PSX_DIV_LATENCY);')
            o('  bx_pgxp_muldiv(ctx, R, %s, ctx->hi, ctx->lo, a, b); }' % W)
        elif op in ('MFHI', 'MFLO'):
            f = 'hi' if op == 'MFHI' else 'lo'
            if D:
                o('bx_muldiv_stall(ctx, R); r[%d] = ctx->%s; bx_pgxp_alu(ctx, R, %s, r[%d], ctx->%s, 0);' % (D, f, W, D, f))
        elif op in ('MTHI', 'MTLO'):
            f = 'hi' if op == 'MTHI' else 'lo'
            o('ctx->%s = r[%d]; bx_pgxp_alu(ctx, R, %s, ctx->%s, r[%d], 0);' % (f, S, W, f, S))
        elif x.is_load:
            self.load(x, o, W, P)
        elif op in ('SB', 'SH', 'SW', 'SWL', 'SWR'):
            self.store(x, o, W, P)
        elif op == 'MFC0':
            o('{ const uint32_t v = ctx->cop0[%d];%s ctx->ld_which = %d; ctx->ld_absorb = 0; bx_pgxp_alu(ctx, R, %s, v, 0, 0); }'
              % (D, ' r[%d] = v;' % T if T else '', T, W))
        elif op == 'MTC0':
            o('BX_CALL(bx_mtc0(ctx, %d, r[%d]));  // may open or close fast paths' % (D, T))
        elif op == 'RFE':
            o('BX_CALL(psx_rfe(ctx));')
        elif op == 'SYSCALL':
            o('ctx->pc = %s;' % P)
            o('{ int left; BX_CALL(left = psx_syscall(ctx, r[2])); if (left) goto L_exit; }')
        elif op == 'BREAK':
            o('BX_CALL(psx_break(ctx, 0x%05XU, %s));' % ((x.w >> 6) & 0xFFFFF, P))
            o('goto L_exit;')
        else:
            raise XlateError('no translation for %s at 0x%08X' % (op, x.pc))

    def load(self, x, o, W, P):
        op, S, T = x.op, x.rs, x.rt
        a = 'r[%d] + 0x%sU' % (S, h8(simm(x.w)))
        o('{ const uint32_t a = %s;' % a)
        if op in ('LW', 'LH', 'LHU'):
            o('  if (a & %d) { bx_unaligned(ctx, R, a, %s); goto L_exit; }' % (3 if op == 'LW' else 1, P))
        if op == 'LW':
            v = 'bx_load<4>(ctx, R, a)'
        elif op == 'LH':
            v = 'uint32_t(int32_t(int16_t(bx_load<2>(ctx, R, a))))'
        elif op == 'LHU':
            v = '(bx_load<2>(ctx, R, a) & 0xFFFFu)'
        elif op == 'LB':
            v = 'uint32_t(int32_t(int8_t(bx_load<1>(ctx, R, a))))'
        elif op == 'LBU':
            v = '(bx_load<1>(ctx, R, a) & 0xFFu)'
        elif op == 'LWL':
            v = 'bx_lwl(r[%d], bx_load<4>(ctx, R, a & ~3u), a)' % T
        else:
            v = 'bx_lwr(r[%d], bx_load<4>(ctx, R, a & ~3u), a)' % T
        o('  const uint32_t v = %s;' % v)
        o('  %sbx_pgxp_load(ctx, R, %s, a, v); }' % ('r[%d] = v; ' % T if T else '', W))

    def store(self, x, o, W, P):
        op, S, T = x.op, x.rs, x.rt
        o('{ const uint32_t a = r[%d] + 0x%sU;' % (S, h8(simm(x.w))))
        if op in ('SW', 'SH'):
            o('  if (a & %d) { bx_unaligned(ctx, R, a, %s); goto L_exit; }' % (3 if op == 'SW' else 1, P))
        o('  g_debug_last_store_pc = %s;' % P)
        if op == 'SW':
            o('  bx_store<4>(ctx, R, a, r[%d]);' % T)
        elif op == 'SH':
            o('  bx_store<2>(ctx, R, a, r[%d] & 0xFFFFu);' % T)
        elif op == 'SB':
            o('  bx_store<1>(ctx, R, a, r[%d] & 0xFFu);' % T)
        else:
            f = 'bx_swl' if op == 'SWL' else 'bx_swr'
            o('  bx_store<4>(ctx, R, a & ~3u, %s(bx_load<4>(ctx, R, a & ~3u), r[%d], a));'
              % (f, T))
        o('  bx_pgxp_store(ctx, R, %s, a, r[%d]); }' % (W, T))

    # -- transfers --
    def transfer(self, x, ds):
        op, S, T, P = x.op, x.rs, x.rt, x.pc
        self.out('// %08X: %s' % (x.pc, x.text()))
        self.out('{')
        cond = None
        if op in ('BEQ', 'BNE'):
            self.out('const uint32_t ca = r[%d], cb = r[%d];  // decided on these, the delay slot may change them' % (S, T), 2)
            cond = 'ca == cb' if op == 'BEQ' else 'ca != cb'
        elif op in ('BLEZ', 'BGTZ', 'BLTZ', 'BGEZ', 'BLTZAL', 'BGEZAL'):
            self.out('const int32_t ca = int32_t(r[%d]);  // decided on this, the delay slot may change it' % S, 2)
            cond = {'BLEZ': 'ca <= 0', 'BGTZ': 'ca > 0', 'BLTZ': 'ca < 0', 'BGEZ': 'ca >= 0', 'BLTZAL': 'ca < 0',
                    'BGEZAL': 'ca >= 0'}[op]
        elif op in ('JR', 'JALR'):
            self.out('const uint32_t tgt = r[%d];' % S, 2)
        link = {'JAL': 31, 'BLTZAL': 31, 'BGEZAL': 31}.get(op, x.rd if op == 'JALR' else 0)
        if link:
            self.out('r[%d] = 0x%sU;' % (link, h8(P + 8)), 2)
        self.insn(ds, 2)
        if link and ds.w != 0:
            self.out('r[%d] = 0x%sU;' % (link, h8(P + 8)), 2)
        self.out('bx_flush(ctx, R);', 2)
        r = self.r
        if cond and x.always:
            self.go(x.target, 2, P)
        elif cond:
            call = op in ('BLTZAL', 'BGEZAL')
            self.out('if (%s) {' % cond, 2)
            if call:
                self.out('bx_check_irq(ctx, R, 0x%sU);' % h8(x.target), 3)
                self.call_out('0x%sU' % h8(x.target), P + 8, 3)
            elif not self.internal(x.target):
                self.out('bx_check_irq(ctx, R, 0x%sU);' % h8(x.target), 3)
                self.leave_to('0x%sU' % h8(x.target), 3)
            else:
                self.go(x.target, 3, P)
            self.out('}', 2)
            self.go(P + 8, 2)
        elif op == 'J':
            self.go(x.target, 2, P)
        elif op == 'JAL':
            self.out('bx_check_irq(ctx, R, 0x%sU);' % h8(x.target), 2)
            self.call_out('0x%sU' % h8(x.target), P + 8, 2)
        elif op == 'JALR' and link:
            self.out('bx_check_irq(ctx, R, tgt);', 2)
            self.call_out('tgt', P + 8, 2)
        else:
            self.out('bx_check_irq(ctx, R, tgt);', 2)
            self.leave_to('tgt', 2)
        self.out('}')


# ---- Module output ----------------------------------------------------------------

HEADER = '''// Generated by tools/bios-xlate/bios_xlate.py from %s. Do not edit.
#include "bios/bios_native.h"
'''


def image_record(image):
    crc = zlib.crc32(image) & 0xFFFFFFFF
    wsum = sum(struct.unpack('<%dI' % (len(image) // 4), image)) & 0xFFFFFFFF
    return crc, wsum, hashlib.sha256(image).hexdigest()


def module_tables(t):
    p = t.prefix
    rows = []  # (key, fn name, kernel body or None)
    kernel_lo, kernel_hi = None, None
    for lo, hi, off, kind in t.layout.folds:
        if kind == 'kernel':
            kernel_lo, kernel_hi = lo, hi
    for r in t.routines:
        fn = '%s_func_%s' % (p, h8(t.layout.name_addr(r.entry)))
        body = (r.entry & SEG_MASK, r.end & SEG_MASK) if r.kind == 'kernel' else None
        rows.append((t.layout.name_addr(r.entry), fn, body))
        for a in sorted(r.resume):
            rows.append((t.layout.resume_key(a), '%s_cont_%s' % (fn, h8(t.layout.source(a))), body))
    for key, pc in t.stubs:
        body = (key, key + 4) if kernel_lo is not None and kernel_lo <= key < kernel_hi else None
        rows.append((key, '%s_func_%s' % (p, h8(key)), body))
    rows.sort()
    for a, b in zip(rows, rows[1:]):
        if a[0] == b[0]:
            raise XlateError('two dispatch rows for key 0x%08X (%s, %s)' % (a[0], a[1], b[1]))
    L = []
    L.append('// ---- the routines (in the routine files)')
    for r in t.routines:
        L.append('extern "C" void %s_func_%s(CPUState* ctx);' % (p, h8(t.layout.name_addr(r.entry))))
    L.append('// ---- continuation entries')
    for r in t.routines:
        fn = '%s_func_%s' % (p, h8(t.layout.name_addr(r.entry)))
        for a in sorted(r.resume):
            L.append('extern "C" void %s_cont_%s(CPUState* ctx) { ctx->pc = 0x%sU; %s(ctx); }'
                     % (fn, h8(t.layout.source(a)), h8(t.layout.source(a)), fn))
    L.append('// ---- entry stubs: rows for entry points without code of their own')
    for key, pc in t.stubs:
        L.append('extern "C" void %s_func_%s(CPUState* ctx) { psx_unknown_dispatch(ctx, 0x%sU, 0x%sU); }'
                 % (p, h8(key), h8(pc), h8(key)))
    L.append('')
    L.append('extern "C" const PsxDispatchEntry %s_dispatch_table[] = {' % p)
    for key, fn, body in rows:
        L.append('    {0x%sULL, %s},' % (h8(key), fn))
    L.append('};')
    L.append('extern "C" const uint32_t %s_dispatch_table_count = %d;' % (p, len(rows)))
    kb = [(k, b) for k, fn, b in rows if b is not None]
    L.append('extern "C" const PsxBiosKernelBody %s_psx_bios_kernel_bodies[] = {' % p)
    for k, b in kb:
        L.append('    {0x%sU, 0x%sU, 0x%sU},' % (h8(k), h8(b[0]), h8(b[1])))
    if not kb:
        L.append('    {0, 0, 0},')
    L.append('};')
    L.append('extern "C" const PsxBiosKernelPatchRange %s_psx_bios_kernel_patch_ranges[] = {' % p)
    for lo, hi in t.patch:
        L.append('    {0x%sU, 0x%sU},' % (h8(lo), h8(hi)))
    if not t.patch:
        L.append('    {0, 0},')
    L.append('};')
    # Routine index: what the differential harness and the charge checks walk.
    L.append('namespace {')
    for r in t.routines:
        L.append('const uint32_t k_charges_%s[] = {%s};' % (h8(t.layout.name_addr(r.entry)),
                                                          ', '.join('%d' % c for s, i, c in r.blocks)))
        L.append('const uint32_t k_starts_%s[] = {%s};' % (h8(t.layout.name_addr(r.entry)),
                                                         ', '.join('0x%sU' % h8(s) for s, i, c in r.blocks)))
    L.append('}  // namespace')
    L.append('extern "C" const PsxBiosRoutineInfo %s_psx_bios_routines[] = {' % p)
    for r in t.routines:
        n = h8(t.layout.name_addr(r.entry))
        L.append('    {0x%sU, 0x%sU, 0x%sU, %s_func_%s, %d, k_starts_%s, k_charges_%s, "%s"},'
                 % (n, h8(r.entry), h8(r.end), p, n, len(r.blocks), n, n, r.sym))
    L.append('};')
    L.append('extern "C" const uint32_t %s_psx_bios_routine_count = %d;' % (p, len(t.routines)))
    crc, wsum, sha = image_record(t.image)
    shell = 0
    for lo, hi, off, kind in t.layout.folds:
        if kind == 'shell':
            shell = lo & SEG_MASK
    klo, khi, koff = 0, 0, 0
    for lo, hi, off, kind in t.layout.folds:
        if kind == 'kernel':
            klo, khi, koff = lo, hi, off
    L.append('extern "C" const PsxBiosImage %s_psx_bios_image = {0x%sU, 0x%sU, 0x%sU, 0x%sU, 0, 0x%sU, 0x%sU, 0x%sU, "%s", "%s", 1};'
             % (p, h8(klo), h8(khi), h8(koff), h8(shell), h8(ROM_SIZE), h8(crc), h8(wsum), sha, t.args.image_id))
    shell_routines = [r for r in t.routines if r.kind == 'shell']
    slo = shi = soff = 0
    if shell_routines:
        slo = shell_routines[0].entry & SEG_MASK
        shi = max(r.end for r in shell_routines) & SEG_MASK
        soff = t.layout.source(shell_routines[0].entry) - ROM_BASE
    L.append('''
extern "C" void %(p)s_psx_dispatch(CPUState* ctx, uint32_t pc) {
    psx_dispatch_table_run(ctx, pc, 0, &%(p)s_psx_bios_module_tables);
}
extern "C" void %(p)s_psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t stop) {
    psx_dispatch_table_run(ctx, pc, stop, &%(p)s_psx_bios_module_tables);
}
extern "C" {
PsxBiosBackend %(p)s_psx_bios_backend = {
    &%(p)s_psx_bios_image, %(p)s_psx_dispatch, %(p)s_psx_dispatch_call,
    %(p)s_psx_bios_kernel_bodies, %(nkb)d, %(p)s_psx_bios_kernel_patch_ranges, %(npr)d};
}
extern "C" const PsxBiosModuleTables %(p)s_psx_bios_module_tables = {
    %(p)s_dispatch_table, %(p)s_dispatch_table_count, %(p)s_psx_bios_routines, %(p)s_psx_bios_routine_count,
    0x%(slo)sU, 0x%(shi)sU, 0x%(soff)sU};
''' % {'p': p, 'nkb': len(kb), 'npr': len(t.patch), 'slo': h8(slo), 'shi': h8(shi), 'soff': h8(soff)})
    if t.args.register:
        L.append('''extern "C" PsxBiosBackend* const psx_bios_builtin_registry[] = {&%(p)s_psx_bios_backend};
extern "C" const uint64_t psx_bios_builtin_registry_count = 1;
// The linked translated BIOS runs by continuation passing.
extern "C" void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }
namespace {
struct CpsMark {
    CpsMark() { psx_cps_mark_bios_ctor(); }
} s_cps_mark;
}  // namespace''' % {'p': p})
    return L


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


def main(argv=None):
    ap = argparse.ArgumentParser(description='Translate the routines of a linked BIOS image into C++.')
    ap.add_argument('--elf', required=True, help='the linked image (its symbols name the routines)')
    ap.add_argument('--image', required=True, help='the raw 512 KiB image the ELF was turned into')
    ap.add_argument('--fold', action='append', default=[],
                    help='LO:HI:ROM_OFFSET:KIND: code linked at LO..HI runs from RAM and is stored at ROM_OFFSET; '
                         'KIND kernel names it by its RAM address, shell by its ROM address')
    ap.add_argument('--patch-range', action='append', default=[],
                    help='LO:HI: kernel RAM that may be patched; re-checked before it runs natively')
    ap.add_argument('--stub', action='append', default=[], help='KEY:PC: an entry-stub row')
    ap.add_argument('--restore-escape', action='append', default=[],
                    help='ADDR: a routine that restores a saved register context (named by its native address)')
    ap.add_argument('--hand-written', action='append', default=[],
                    help='ADDR: the routine is named psx_lle_<PREFIX>_func_ADDR; the plain name, which the '
                         'tables call, is hand-written elsewhere')
    ap.add_argument('--prefix', default='DiraRUVO', help='name prefix of everything generated')
    ap.add_argument('--image-id', default='DIRARUVO')
    ap.add_argument('--register', action='store_true', help='also emit the built-in registry seed')
    ap.add_argument('--any-section', action='store_true', help='take routine symbols from every section')
    ap.add_argument('--out-dir', help='write UNITS routine files and a tables file here')
    ap.add_argument('--units', type=int, default=4)
    ap.add_argument('--only', help='print the code of the routine with this native address and stop')
    ap.add_argument('--list', action='store_true', help='print every routine with its blocks as JSON')
    args = ap.parse_args(argv)
    try:
        t = Translator(args)
        t.analyse()
        if args.only:
            want = parse_num(args.only)
            for r in t.routines:
                if want in (t.layout.name_addr(r.entry), r.entry, t.layout.source(r.entry)):
                    print('\n'.join(Emitter(t, r).emit()))
                    return 0
            print('bios_xlate: no routine at 0x%08X' % want, file=sys.stderr)
            return 1
        if args.list:
            out = []
            for r in t.routines:
                out.append({'name': h8(t.layout.name_addr(r.entry)), 'symbol': r.sym, 'kind': r.kind,
                            'entry': h8(r.entry), 'end': h8(r.end),
                            'resume': [h8(t.layout.source(a)) for a in sorted(r.resume)],
                            'blocks': [[h8(s), c] for s, i, c in r.blocks]})
            print(json.dumps(out, indent=1))
            return 0
        if not args.out_dir:
            ap.error('give --out-dir, --only or --list')
        units = [[] for _ in range(max(1, args.units))]
        per = (len(t.routines) + len(units) - 1) // len(units) if t.routines else 1
        for n, r in enumerate(t.routines):
            units[min(n // per, len(units) - 1)] += Emitter(t, r).emit() + ['']
        src = HEADER % args.image.split('/')[-1]
        for n, lines in enumerate(units):
            write_if_changed('%s/%s_routines_%d.cpp' % (args.out_dir, args.prefix.lower(), n), src + '\n'.join(lines) + '\n')
        write_if_changed('%s/%s_tables.cpp' % (args.out_dir, args.prefix.lower()), src + '\n'.join(module_tables(t)) + '\n')
        return 0
    except (XlateError, OSError) as e:
        print('bios_xlate: %s' % e, file=sys.stderr)
        return 1


def write_if_changed(path, text):
    try:
        if open(path).read() == text:
            return
    except OSError:
        pass
    with open(path, 'w') as f:
        f.write(text)


if __name__ == '__main__':
    sys.exit(main())
