"""The targets of a jump through a register that a switch's table gives:
the code the units' walk (unit_xlate.py) takes in with the jump, so that a
switch and its cases become one unit.

A compiler writes a dense switch as a bound test (sltiu t, i, N; beq t,
zero, default), then the table's address from a lui and an addiu, the
index times four added, the word loaded and jumped to. Reading that shape
back over the jump's own block gives the table; its words that name code
of the window that ran are the cases (where the table lies beyond the
window, the entries after the jump stand for them). Which case runs is decided at run
time all the same: the unit's switch over its blocks takes any target.
"""
from unit_insn import decode, dest
from xlate_image import simm, u32

SEG_MASK = 0x1FFFFFFF
PAGE = 4096
BACK = 16      # instructions before the jump its block may start at
MAX_CASES = 512
CALLS = ('JAL', 'JALR', 'BLTZAL', 'BGEZAL')


def slot_loads(ds):
    """A delay slot that may leave a load in flight where its transfer lands."""
    return ds.is_load or ds.op in ('MFC0', 'MFC2', 'CFC2')


def block_start(win, pc):
    """Where the straight-line code before the transfer at pc starts."""
    start = pc
    for _ in range(BACK):
        p = start - 4
        if not win.contains(p) or not win.contains(p - 4) or p not in win.executed:
            break
        if decode(p, win.word(p)).is_transfer or decode(p - 4, win.word(p - 4)).is_transfer:
            break
        start = p
    return start


def table_of(win, start, jr):
    """The table address the jump's register was loaded from, or None.
    Each register is tracked as ('k', value), ('x4', None) for an index
    times four, ('t', base) for base plus such an index, ('w', address) for
    the word loaded from there."""
    regs = {0: ('k', 0)}
    for p in range(start, jr, 4):
        i = decode(p, win.word(p))
        op, got = i.op, None
        a, b = regs.get(i.rs), regs.get(i.rt)
        imm = i.w & 0xFFFF
        if op == 'LUI':
            got, d = ('k', imm << 16), i.rt
        elif op == 'ADDIU':
            d = i.rt
            if a and a[0] in ('k', 't'):
                got = (a[0], u32(a[1] + simm(i.w)))
        elif op == 'ORI':
            d = i.rt
            if a and a[0] == 'k':
                got = ('k', a[1] | imm)
        elif op == 'SLL':
            d = i.rd
            if i.sa == 2 and not (b and b[0] == 'k'):
                got = ('x4', None)
        elif op == 'ADDU':
            d = i.rd
            pair = {a[0] if a else None: a, b[0] if b else None: b}
            if 'k' in pair and 'x4' in pair:
                got = ('t', pair['k'][1])
        elif op == 'LW':
            d = i.rt
            if a and a[0] == 't':
                got = ('w', u32(a[1] + simm(i.w)))
        else:
            d = dest(i) if i.op is not None and not i.is_transfer else None  # unknown after it
        if d and got is None:
            regs.pop(d, None)
        elif d:
            regs[d] = got
    r = regs.get(decode(jr, win.word(jr)).rs)
    return r[1] if r and r[0] == 'w' else None


def bound_of(win, start):
    """N of the bound test (sltiu t, i, N; beq t, zero, ...) just before the block, or None."""
    for p in range(start - 4, start - 20, -4):
        if not win.contains(p):
            return None
        i = decode(p, win.word(p))
        if i.op == 'SLTIU':
            return i.w & 0xFFFF
    return None


def targets(win, seg, jr):
    """The physical addresses of code that ran which the switch whose jump is
    at jr may go to: the words of its table, or where the table lies
    outside the window, the entries the dispatcher saw between the jump and
    the function's return (a compiler not optimising lays the cases out
    there, each ending in a jump to the one return)."""
    start = block_start(win, jr)
    table = table_of(win, start, jr)
    n = bound_of(win, start)
    if table is None or n is None:
        return []
    out = []
    at = table & SEG_MASK
    if win.contains(at) and win.contains(at + 4 * min(n, MAX_CASES) - 1):
        for k in range(min(n, MAX_CASES)):
            t = win.word(at + 4 * k)
            tp = t & SEG_MASK
            if (t & ~SEG_MASK) == seg and not t & 3 and win.contains(tp) and tp in win.executed and tp not in out:
                out.append(tp)
        return out
    end = jr + 8
    while win.contains(end) and end - jr < 4 * MAX_CASES * 8 and win.word(end) != 0x03E00008:
        end += 4
    for e in win.entries:
        ep = e & SEG_MASK
        if jr < ep <= end and ep in win.executed and seg in win.entry_segs.get(ep, {0x80000000}) and ep not in out:
            out.append(ep)
    return out


def jump_cases(c, loads, sets_ldr):
    """The blocks of cluster c a jump through a register goes on at inside
    its unit: the cases of its switches and its entries (each a target the
    compiler of the unit function has to take from its start already; a
    jump to any block would make every block one and cost the whole
    function its registers), but the return points after calls (a callee
    that jumped there would go on in its caller's code inside its own call).
    After a delay slot that loads (loads), only those that take a load in
    flight: a load in the slot of a jump there, or an instruction before
    them whose result lands after them (sets_ldr)."""
    rets = {p + 8 for p, i in c.code.items() if i.is_transfer and i.op in CALLS}
    out = []
    for s in sorted((c.cases | c.entries) & c.starts):
        if s not in c.code or s in rets:
            continue
        before = c.code.get(s - 4)
        if loads and not (s in c.land_after or (before is not None and sets_ldr(before))):
            continue
        out.append(s)
    return out


def dispatch_label(loads, page):
    return 'ux_jr%s_%05X' % ('_ld' if loads else '', page)


def dispatch(c, loads, page, cases, loop_turns):
    """The lines (indent, C) of the one switch of a unit function's jumps
    through registers in a page: the landing's interrupt check as at any
    jump, the loop bound as at a branch back, a target in another page
    noted; a target outside the unit leaves it. The switch is over the
    target's word index from the first case, rotated so that a misaligned
    target falls outside: dense enough for the compiler's own jump table,
    one indirect jump as the guest's."""
    base = c.va(cases[0])
    out = [(0, '%s:' % dispatch_label(loads, page)), (1, 'IRQ_JUMP(tgt);'),
           (1, 'if (++turns >= %du) EXIT(tgt, ldr, ldv);' % loop_turns),
           (1, 'tgt -= 0x%08XU;' % base), (1, 'switch ((tgt >> 2) | (tgt << 30)) {')]
    for s in cases:
        note = '' if s // PAGE == page else 'EXEC_PAGE(0x%08XU); ' % s
        out.append((2, 'case %du: %sgoto L_%08X;' % ((c.va(s) - base) >> 2, note, s)))
    return out + [(2, 'default: tgt += 0x%08XU; EXIT(tgt, ldr, ldv);' % base), (1, '}')]
