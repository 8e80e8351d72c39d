#!/usr/bin/env python3
"""Generated guest programs for the unit fuzz (test_unit_fuzz.cpp).

From a seed, a program of random MIPS I functions: ALU work, loads and
stores of every width and alignment the bus takes (main RAM, mirrors of it,
the scratchpad, the stack, DMA and timer registers), words through their two
halves, load delays, forward branches of every kind with any instruction but
a transfer in their slots, counted loops, waits on a timer's counter, calls
of leaf helpers (jal, jalr, bltzal, bgezal, and tail calls) that return with
a load in their slot, switches through tables of their cases, mult/div with their results read at any distance, GTE
moves and commands. One function's code runs across a page's end; some
calls run their function through kseg1 or kuseg, some programs keep their
stack in the scratchpad. _start calls each function several times from a
table of register values and logs what it returns; at the end it copies the
GTE's registers, the I/O registers written and the scratchpad into main
RAM, where the run's RAM dump compares them.

--body FILE takes one function's code (assembly lines, labels L...) instead
of a seed's: the reduced cases of the test's table run in the same frame.

Writes OUT.s and builds OUT.exe with the mipsel tools and elf2psxexe.py.
"""
import argparse
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')

# Registers the functions compute in; the rest hold the harness's pointers:
# s0 main RAM data, s1 the scratchpad, s2 the I/O page, s3 the data through
# kseg1's mirror, s4-s6 _start's tables, s7 loop counts, fp a frame pointer.
FREE = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 28]
FRAME = 64  # a function's frame: ra at 60, the rest its locals
SCRATCH_DATA = 0x300  # the scratchpad's data; above it the stack where a program puts it there
DATA = 0x800B0000
IO_RW = [0x080 + 0x10 * n for n in range(7)] + [0x084 + 0x10 * n for n in range(7)] + [0x108, 0x118]
IO_RO = [0x100, 0x110, 0x120]  # timer counters: equal only where the cycle is
# RTPS, NCLIP, SQR, AVSZ3, AVSZ4, OP, MVMVA, RTPT: their results read back while they run, or after.
GTE_CMDS = [0x4A180001, 0x4B400006, 0x4AA00428, 0x4B58002D, 0x4B68002E, 0x4B70000C, 0x4A400012, 0x4A280030]
ALU3 = ['addu', 'subu', 'and', 'or', 'xor', 'nor', 'slt', 'sltu', 'sllv', 'srlv', 'srav']
ALUI = ['addiu', 'slti', 'sltiu', 'andi', 'ori', 'xori']
SHIFT = ['sll', 'srl', 'sra']
BRANCH = ['beq', 'bne', 'blez', 'bgtz', 'bltz', 'bgez', 'b', 'j', 'jr', 'bltzal', 'bgezal', 'jal', 'jalr']


def reg(n):
    return '$%d' % n


class Gen:
    def __init__(self, rnd, helpers, side=None):
        self.r = rnd
        self.helpers = helpers
        self.n = 0
        # The switches draw from a stream of their own: a seed's other code stays as it was.
        self.side = side
        self.tables = []  # the switches' tables, laid out after the code

    def label(self):
        self.n += 1
        return 'X%d' % self.n

    def free(self):
        return reg(self.r.choice(FREE))

    def alu(self):
        r = self.r
        k = r.random()
        if k < 0.45:
            return '%s %s, %s, %s' % (r.choice(ALU3), self.free(), self.free(), self.free())
        if k < 0.75:
            op = r.choice(ALUI)
            imm = r.randrange(0, 0x10000) if op in ('andi', 'ori', 'xori') else r.randrange(-0x8000, 0x8000)
            return '%s %s, %s, %d' % (op, self.free(), self.free(), imm)
        if k < 0.9:
            return '%s %s, %s, %d' % (r.choice(SHIFT), self.free(), self.free(), r.randrange(32))
        return 'lui %s, 0x%04X' % (self.free(), r.randrange(0x10000))

    def address(self, size, partial=False):
        """A base register and an offset a size-byte access may take there."""
        r = self.r
        k = r.random()
        if k < 0.3:
            base, lo, hi = '$16', 0, 2048
        elif k < 0.45:
            base, lo, hi = '$19', 0, 2048
        elif k < 0.6:
            base, lo, hi = '$17', 0, SCRATCH_DATA
        elif k < 0.8 or partial:
            base, lo, hi = r.choice(['$29', '$30']), 0, FRAME - 8
        else:
            return None
        off = r.randrange(lo, hi - 4)
        return base, off if partial else off - off % size

    def load(self):
        r = self.r
        op = r.choice(['lw', 'lh', 'lhu', 'lb', 'lbu', 'lw', 'lwl', 'lwr'])
        partial = op in ('lwl', 'lwr')
        size = {'lw': 4, 'lh': 2, 'lhu': 2}.get(op, 1)
        at = self.address(size, partial)
        if at is None:  # the I/O page: its registers read whole
            op = r.choice(['lw', 'lhu', 'lbu', 'lh'])
            a = r.choice(IO_RW + IO_RO)
            return '%s %s, %d($18)' % (op, self.free(), a + (r.randrange(0, 4, 2) if op[1] == 'h' else
                                                              r.randrange(4) if op[1] == 'b' else 0))
        return '%s %s, %d(%s)' % (op, self.free(), at[1], at[0])

    def store(self):
        r = self.r
        op = r.choice(['sw', 'sh', 'sb', 'sw', 'swl', 'swr'])
        partial = op in ('swl', 'swr')
        size = {'sw': 4, 'sh': 2}.get(op, 1)
        at = self.address(size, partial)
        if at is None:  # narrow stores to 32-bit registers take the whole register
            op = r.choice(['sw', 'sh', 'sb'])
            return '%s %s, %d($18)' % (op, self.free(), r.choice(IO_RW))
        return '%s %s, %d(%s)' % (op, self.free(), at[1], at[0])

    def muldiv(self):
        r = self.r
        k = r.random()
        if k < 0.6:
            op = r.choice(['mult', 'multu', 'div', 'divu'])
            return '%s %s%s, %s' % (op, '$0, ' if op[0] == 'd' else '', self.free(), self.free())  # no macro
        if k < 0.85:
            return '%s %s' % (r.choice(['mfhi', 'mflo']), self.free())
        return '%s %s' % (r.choice(['mthi', 'mtlo']), self.free())

    def gte(self):
        r = self.r
        k = r.random()
        if k < 0.3:
            return 'mtc2 %s, $%d' % (self.free(), r.randrange(32))
        if k < 0.55:
            return 'mfc2 %s, $%d' % (self.free(), r.randrange(32))
        if k < 0.65:
            return 'ctc2 %s, $%d' % (self.free(), r.randrange(32))
        if k < 0.75:
            return 'cfc2 %s, $%d' % (self.free(), r.randrange(32))
        if k < 0.9:
            base, off = r.choice([('$16', r.randrange(0, 2048, 4)), ('$17', r.randrange(0, SCRATCH_DATA, 4)),
                                  ('$29', r.randrange(0, FRAME - 8, 4))])
            return '%s $%d, %d(%s)' % (r.choice(['lwc2', 'swc2']), r.randrange(32), off, base)
        return '.word 0x%08X' % r.choice(GTE_CMDS)

    def simple(self, slot=False):
        """One instruction that is no transfer."""
        k = self.r.random()
        if k < (0.4 if slot else 0.3):
            return self.store()
        if k < 0.55:
            return self.load()
        if k < 0.8:
            return self.alu()
        if k < 0.9:
            return self.muldiv()
        return self.gte()

    def block(self, n):
        out = []
        for _ in range(n):
            if self.r.random() < 0.08:
                out += self.unaligned()
            else:
                out.append(self.simple())
        return out

    def unaligned(self):
        """A word at any address through its two halves, the second merging with the first in flight."""
        base, off = self.address(1, partial=True)
        t = self.free()
        ops = ('lwl', 'lwr') if self.r.random() < 0.6 else ('swl', 'swr')
        return ['%s %s, %d(%s)' % (ops[0], t, off + 3, base), '%s %s, %d(%s)' % (ops[1], t, off, base)]

    def branch(self, out, to):
        """A transfer to label to (forward) or to a helper, with its slot."""
        r = self.r
        op = r.choice(BRANCH)
        if op in ('beq', 'bne'):
            out.append('%s %s, %s, %s' % (op, self.free(), r.choice([self.free(), '$0']), to))
        elif op in ('blez', 'bgtz', 'bltz', 'bgez'):
            out.append('%s %s, %s' % (op, self.free(), to))
        elif op in ('b', 'j'):
            out.append('%s %s' % (op, to))
        elif op == 'jr':
            t = self.free()
            out.append('la %s, %s' % (t, to))
            out.append('jr %s' % t)
        else:
            h = r.choice(self.helpers)
            if op == 'jalr':
                t = self.free()
                out.append('la %s, %s' % (t, h))
                out.append('jalr %s' % t)
            elif op == 'jal':
                out.append('jal %s' % h)
            else:
                out.append('%s %s, %s' % (op, self.free(), h))
        out.append(self.simple(slot=True))

    def switch(self, out):
        """A switch as a compiler writes it: the index bounded, its table's word
        loaded and jumped to through a register, the cases after the jump, each
        ending at one label; the shift of the index in the bound test's slot
        or after it. Some cases stand in the table twice."""
        main, self.r = self.r, self.side
        try:
            r = self.r
            x, i, b, p = self.free(), self.free(), self.free(), self.free()
            while len({i, b, p}) < 3:
                b, p = self.free(), self.free()
            n = r.randrange(2, 6)
            tab, end, other = self.label(), self.label(), self.label()
            cases = [self.label() for _ in range(n)]
            out += ['andi %s, %s, 7' % (i, x), 'sltiu %s, %s, %d' % (b, i, n), 'beqz %s, %s' % (b, other)]
            shift, high = 'sll %s, %s, 2' % (i, i), 'lui %s, %%hi(%s)' % (p, tab)
            out += [shift, high] if r.random() < 0.5 else ['nop', shift, high]
            out += ['addiu %s, %s, %%lo(%s)' % (p, p, tab), 'addu %s, %s, %s' % (p, p, i), 'lw %s, 0(%s)' % (p, p),
                    'nop', 'jr %s' % p, self.simple(slot=True)]
            for lab in cases:
                out += ['%s:' % lab] + self.block(r.randrange(1, 4)) + ['b %s' % end, self.simple(slot=True)]
            out += ['%s:' % other] + self.block(r.randrange(1, 3)) + ['%s:' % end]
            words = [r.choice(cases) if r.random() < 0.2 else lab for lab in cases]
            self.tables += ['.align 2', '%s:' % tab] + ['.word %s' % w for w in words]
        finally:
            self.r = main

    def body(self, chunks, leaf=False):
        out = []
        pending = []  # labels ahead: (chunk at which it is placed, label)
        for c in range(chunks):
            for at, lab in [p for p in pending if p[0] == c]:
                out.append('%s:' % lab)
                pending.remove((at, lab))
            if not leaf and self.side is not None and not pending and self.side.random() < 0.15:
                self.switch(out)
            k = self.r.random()
            if k < 0.25:
                lab = self.label()
                pending.append((self.r.randrange(c + 1, chunks + 1), lab))
                (self.branch_leaf if leaf else self.branch)(out, lab)
            elif k < 0.29 and not leaf:
                # A wait on a timer's counter bit, as device waits poll.
                head, t = self.label(), self.free()
                out += ['%s:' % head, 'lhu %s, %d($18)' % (t, self.r.choice(IO_RO)), 'nop',
                        'andi %s, %s, %d' % (t, t, 1 << self.r.randrange(2, 7)),
                        '%s %s, %s' % (self.r.choice(['beqz', 'bnez']), t, head), 'nop']
            elif k < 0.32 and not leaf:
                # A counted loop: its body straight-line, its back edge's slot anything.
                head = self.label()
                out.append('li $23, %d' % self.r.randrange(1, 5))
                out.append('%s:' % head)
                out += self.block(self.r.randrange(1, 5))
                out.append('addiu $23, $23, -1')
                out.append('bgtz $23, %s' % head)
                out.append(self.simple(slot=True))
            else:
                out += self.block(self.r.randrange(1, 4))
        for at, lab in pending:
            out.append('%s:' % lab)
        return out

    def branch_leaf(self, out, to):
        r = self.r
        op = r.choice(['beq', 'bne', 'blez', 'bgtz', 'bltz', 'bgez', 'b', 'j'])
        if op in ('beq', 'bne'):
            out.append('%s %s, %s, %s' % (op, self.free(), self.free(), to))
        elif op in ('b', 'j'):
            out.append('%s %s' % (op, to))
        else:
            out.append('%s %s, %s' % (op, self.free(), to))
        out.append(self.simple(slot=True))


def program(seed, body=None):
    """The assembly text of the seed's program (body: one function's lines instead)."""
    r = random.Random(seed)
    helpers = ['H0', 'H1']
    g = Gen(r, helpers, random.Random('switch %d' % seed))
    funcs = []
    if body is not None:
        funcs.append(('F0', body))
        nf = 1
    else:
        nf = 5
        for k in range(nf):
            funcs.append(('F%d' % k, g.body(r.randrange(6, 14))))
    # The data again through kseg1's mirror of it, kuseg's, or kseg0's.
    mirror = r.choice([0x20200000, 0x80000000, 0x00200000]) + DATA & 0xFFFFFFFF
    lines = ['.set noreorder', '.set noat', '.section .text.start', '.globl _start', '_start:']
    # The GTE on (SR bit 30), the harness's pointers.
    lines += ['mfc0 $8, $12', 'lui $9, 0x4000', 'or $8, $8, $9', 'mtc0 $8, $12', 'nop',
              'la $16, data', 'li $17, 0x1F800000', 'li $18, 0x1F801000', 'li $19, 0x%08X' % mirror,
              'la $20, calls', 'la $21, inits', 'la $22, log', 'move $30, $29']
    if r.random() < 0.3:
        lines += ['li $29, 0x1F8003F0']  # the stack in the scratchpad: frame accesses off main RAM
    lines += ['Lnext:', 'lw $23, 0($20)', 'nop', 'beqz $23, Ldone', 'nop']
    lines += ['lw %s, %d($21)' % (reg(n), 4 * k) for k, n in enumerate(FREE)]
    lines += ['jalr $23', 'nop']
    lines += ['sw %s, %d($22)' % (reg(n), 4 * k) for k, n in enumerate(FREE)]
    lines += ['mfhi $8', 'mflo $9', 'sw $8, %d($22)' % (4 * len(FREE)), 'sw $9, %d($22)' % (4 * len(FREE) + 4),
              'sw $29, %d($22)' % (4 * len(FREE) + 8), 'sw $30, %d($22)' % (4 * len(FREE) + 12),
              'addiu $20, $20, 4', 'addiu $21, $21, %d' % (4 * len(FREE)), 'b Lnext',
              'addiu $22, $22, %d' % (4 * len(FREE) + 16)]
    lines += ['Ldone:']
    for n in range(32):
        lines += ['mfc2 $8, $%d' % n, 'cfc2 $9, $%d' % n, 'sw $8, %d($22)' % (8 * n), 'sw $9, %d($22)' % (8 * n + 4)]
    # The I/O registers the functions wrote.
    lines += ['addiu $22, $22, 256']
    for k, a in enumerate(IO_RW):
        lines += ['lw $8, %d($18)' % a, 'nop', 'sw $8, %d($22)' % (4 * k)]
    lines += ['addiu $22, $22, %d' % (4 * len(IO_RW)), 'li $10, 256', 'Lcopy:', 'lw $8, 0($17)',
              'addiu $17, $17, 4', 'sw $8, 0($22)', 'addiu $10, $10, -1', 'bgtz $10, Lcopy', 'addiu $22, $22, 4',
              'jr $0', 'nop']
    across = 0 if body is None else -1  # first, where the page's end lies ahead
    for k, (name, code) in enumerate(funcs):
        if k == across:
            # Its code across a page's end, maybe a transfer and its slot on either side.
            lines += ['.org 0x%X' % (0x1000 - 4 * r.randrange(1, 24))]
        lines += ['.align 2' if k == across else '.align 4', '%s:' % name, 'addiu $29, $29, -%d' % FRAME,
                  'sw $31, %d($29)' % (FRAME - 4), 'move $30, $29']
        lines += code
        lines += ['lw $31, %d($29)' % (FRAME - 4), 'nop']
        if body is None and r.random() < 0.3:
            # A tail call: the helper returns to this function's caller.
            lines += ['addiu $29, $29, %d' % FRAME, 'j %s' % r.choice(helpers), g.simple(slot=True)]
        else:
            lines += ['jr $31', 'addiu $29, $29, %d' % FRAME]
    for h in helpers:
        # A leaf helper: its return's slot may load what its caller reads next.
        lines += ['.align 4', '%s:' % h] + g.body(r.randrange(2, 6), leaf=True) + ['jr $31', g.simple(slot=True)]
    lines += g.tables
    reps = 3
    order = [k for _ in range(reps) for k in range(nf)]
    r.shuffle(order)
    lines += ['.org 0x10000', 'data:']
    lines += ['.word 0x%08X' % r.getrandbits(32) for _ in range(512)]
    # Some calls through kseg1 or kuseg: the functions' code runs in that segment.
    seg = lambda: r.choice(['', '', '', '', '+ 0x20000000', '- 0x80000000'])
    lines += ['calls:'] + ['.word F%d %s' % (k, seg()) for k in order] + ['.word 0']
    lines += ['inits:']
    for _ in order:
        vals = [r.choice([0, 1, -1, 0x7FFFFFFF, -0x80000000, r.randrange(-64, 64)]) if r.random() < 0.3
                else r.getrandbits(32) for _ in FREE]
        lines += ['.word 0x%08X' % (v & 0xFFFFFFFF) for v in vals]
    lines += ['log:', '.space %d' % (len(order) * (4 * len(FREE) + 16) + 256 + 4 * len(IO_RW) + 1024)]
    return '\n'.join('        ' + x if not x.endswith(':') else x for x in lines) + '\n'


def build(text, out, gcc, objcopy):
    with open(out + '.s', 'w') as f:
        f.write(text)
    flags = ['-march=r3000', '-mabi=32', '-msoft-float', '-nostdlib', '-nostartfiles', '-ffreestanding', '-fno-pic',
             '-fno-pie', '-no-pie', '-static', '-mno-abicalls', '-G0', '-Wl,--build-id=none']
    ld = os.path.join(HERE, 'programs', 'overlay.ld')
    subprocess.run([gcc] + flags + ['-T', ld, '-o', out + '.elf', out + '.s'], check=True)
    subprocess.run([sys.executable, os.path.join(ROOT, 'scripts', 'elf2psxexe.py'), '--objcopy', objcopy,
                    out + '.elf', out + '.exe'], check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--body', help='a file of one function\'s assembly lines')
    ap.add_argument('--out', required=True, help='OUT.s, OUT.elf and OUT.exe are written')
    ap.add_argument('--gcc', default='mipsel-linux-gnu-gcc')
    ap.add_argument('--objcopy', default='mipsel-linux-gnu-objcopy')
    a = ap.parse_args()
    body = None
    if a.body:
        with open(a.body) as f:
            body = [x.strip() for x in f.read().replace(';', '\n').splitlines() if x.strip()]
    try:
        build(program(a.seed, body), a.out, a.gcc, a.objcopy)
    except (OSError, subprocess.CalledProcessError) as e:
        sys.exit('unit_fuzz: %s' % e)


if __name__ == '__main__':
    main()
