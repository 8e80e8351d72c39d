"""The frame guard of a unit block: one test where the block's code starts,
in place of a test at each of its stack and frame accesses.

Code built without optimisation keeps its locals in the frame: about two in
five of a game's instructions load or store at a constant offset from sp or
fp. Where those registers hold at the block's start a main RAM address every
such access of the block may read (and write) in line, the block runs a copy
of its code (the hot copy) that makes them with no test at all. Any other
road of that copy (a test of another access failing, an instruction that may
call the runtime) goes on in the block's checked code (the cold copy) at the
instruction it reached, before that instruction did anything: the hot copy
never calls out, so nothing the guard tested changes under it."""
from unit_insn import QUIET, dest
from xlate_image import simm

FRAME_REGS = (29, 30)  # sp, fp
SIZES = {'LW': 4, 'LH': 2, 'LHU': 2, 'LB': 1, 'LBU': 1, 'SW': 4, 'SH': 2, 'SB': 1}
STORES = {'SW', 'SH', 'SB'}
SPAN = 4096  # a group's accesses lie within this many bytes: two pages at most
# A listening copy is entered only while the hook listens; one that stopped
# meanwhile (a call out between two segments) leaves for the cold copy, so
# that the segment's stores put their records with no test of their own.
LISTENING = 'wl_ && st_room(wg_, sq_, %du)'


def link(x):
    """The register a transfer links in (0: none)."""
    return {'JAL': 31, 'BLTZAL': 31, 'BGEZAL': 31}.get(x.op, x.rd if x.op == 'JALR' else 0)


class Guard:
    """What the hot copy of a block needs: the C test, the locals it sets, the
    guarded accesses (pc -> (local, offset from it)) and where the copy ends
    (the pc of the first instruction it leaves to the cold copy, or None)."""

    def __init__(self, test, decls, access, end):
        self.test, self.decls, self.access, self.end = test, decls, access, end
        self.stores = 0  # the copy's stores written so far: the next one's record is at sq_ + stores


def plan(insns, transfer, entry_lands, listen=True):
    """The guard of the straight-line code insns (and transfer: (branch, slot)
    or None), or None where it would test more than it saves. entry_lands:
    a load from before the block lands after its first instruction. Without
    listen, the copy runs only while the store hook does not listen, and
    puts no records."""
    sym = {r: (r, 0) for r in FRAME_REGS}
    found, end, stores = [], None, 0
    seq = list(insns) + ([transfer[1]] if transfer else [])
    if transfer and not insns:
        sym.pop(link(transfer[0]), None)
    for n, i in enumerate(seq):
        # A slot on the next page is charged alone, and its charge may run the devices.
        slot_alone = transfer and n == len(seq) - 1 and (i.pc & 0xFFF) == 0
        if (i.w != 0 and i.op not in QUIET) or slot_alone:
            # The hot copy stops before it (before the branch for its slot).
            end = (transfer[0].pc if transfer and n == len(seq) - 1 else i.pc) & 0x1FFFFFFF
            break
        if i.w == 0:
            continue
        stores += i.op in STORES
        size = SIZES.get(i.op)
        if size and i.rs in sym:
            base, delta = sym[i.rs]
            off = delta + simm(i.w)
            if off % size == 0:
                found.append((i.pc, base, off, size, i.op in STORES))
        d = dest(i)
        if i.op == 'ADDIU' and i.rs in sym and d:
            sym[d] = (sym[i.rs][0], sym[i.rs][1] + simm(i.w))
        elif i.op in ('OR', 'ADDU') and d and 0 in (i.rs, i.rt) and (i.rs or i.rt) in sym:
            sym[d] = sym[i.rs or i.rt]
        elif d:
            sym.pop(d, None)
        if n == 0 and entry_lands:
            sym.clear()  # the landing load may have written any register
        if transfer and n == len(seq) - 2:
            sym.pop(link(transfer[0]), None)  # the branch writes its link before its slot runs
    groups = {}
    for pc, base, off, size, st in found:
        groups.setdefault(base, []).append((pc, off, size, st))
    tests, decls, access = [], [], {}
    for base, acc in sorted(groups.items()):
        lo = min(a[1] for a in acc)
        hi = max(a[1] + a[2] - 1 for a in acc)
        if hi - lo >= SPAN:
            continue
        align = max(a[2] for a in acc)
        st = [a for a in acc if a[3]]
        ld = [a for a in acc if not a[3]]
        # A store group of words is tested against the window in words, which
        # also holds its alignment: from a word-aligned offset, a misaligned
        # base wraps past any window once rotated.
        words = bool(st) and align == 4
        if words:
            lo &= ~3
        x = 'x%d_' % base
        o = 'o%d_' % base
        g = 'g%d_' % base
        decls.append('const uint32_t %s = c->gpr[%d], %s = UX_KO(%s + 0x%08XU);' % (x, base, o, x, lo & 0xFFFFFFFF))
        t = []
        if align > 1 and not words:
            t.append('!(%s & %du)' % (x, align - 1))
        if words:
            # fw_hw is 0 while the hook listens: a listening copy reads the window's words from fw_n.
            t.append('U64(UX_ROR2(U32(%s - K->fw_lo))) + %du < %s'
                     % (o, (hi - lo) >> 2, '(K->fw_n >> 2)' if listen else 'K->fw_hw'))
            if listen:
                t.append(LISTENING % stores)
        elif st and not listen:
            t.append('U64(U32(%s - K->fw_lo)) + %du < U64(K->fw_hw) * 4u' % (o, hi - lo))
        elif st:
            # Both ends in the clock block's frame window: in main RAM, loads
            # and stores in line, no page watched, the trap word elsewhere.
            # One compare: below fw_lo the difference wraps past any window's size.
            t.append('U64(U32(%s - K->fw_lo)) + %du < K->fw_n' % (o, hi - lo))
            # A listening hook wants none of the block's records (the window
            # holds no page of interest): its ring takes them in line.
            if listen:
                t.append(LISTENING % stores)
        else:
            t.append('!((%s | (%s + %du)) & (K->kwm & ~3u)) && K->direct' % (o, o, hi - lo))
        tests.append(' && '.join(t))
        decls.append('uint8_t* const %s = ux_ram + %s;' % (g, o))
        for pc, off, size, s in acc:
            access[pc] = (g, off - lo)
    if len(access) < 2:
        return None
    if stores and not listen:
        # fw_hw is 0 while the hook listens.
        if not any('fw_hw' in t for t in tests):
            tests.insert(0, '!K->wl')
        return Guard(tests, decls, access, end)
    if stores and not any('st_room' in t for t in tests):
        # Stores off every guarded group still put their records at places
        # fixed from sq_: the block of the ring must have room for them all.
        tests.append(LISTENING % stores)
    if stores:
        # The hook listens: the stores' records, the first at sq_, put from
        # wr_ on (a store's place a constant past it).
        decls[0:0] = ['const uint32_t wl_ = K->wl;', 'PsxUnitWriteLog* const wg_ = K->wlog;',
                      'const uint64_t sq_ = wl_ ? wg_->seq : 0;', 'uint32_t* const wr_ = wl_ ? st_first(wg_, sq_) : 0;']
    return Guard(tests, decls, access, end)
