#!/usr/bin/env python3
"""Guest code from captures to native overlay units.

The second front end of the MIPS translator: where bios_xlate.py reads the
BIOS ELF and writes code against the BIOS module interface, this one reads
the windows of a capture (RAM bytes with the PCs the interpreter executed and
the dispatch entries it saw) and writes C++ against the unit ABI header
(psx_overlay_abi.h): everything a unit does to the machine goes through the
callback record. The decoder is the BIOS translator's (xlate_decode).

A unit is a cluster of code reachable from its entries (the dispatch entries,
the return points after calls, the heads of loops) without leaving through a
call or a jump out of the window. Each entry is exported as func_XXXXXXXX.
Blocks are charged the way the interpreter charges them: a run from where
control arrives up to the next transfer and its delay slot, cut at the page
end, one cycle an instruction and four more a load (two in the kernel), after the instruction
cache fetch of each line and the load-use absorb.
"""
import struct
import zlib

import unit_guard
import unit_table
from unit_cost import PAGE, SEG_MASK, block_cost, load_charge, poll_loop, refill_at, refill_call, sets_ldr
from unit_head import UNIT_HEAD
from unit_insn import QUIET, InsnEmitter, Refusal, decode, dest, reads  # noqa: F401
from unit_table import slot_loads
from xlate_image import simm, u32

MAX_RANGES = 16
LOOP_TURNS = 1 << 20  # backward branches taken before the unit hands back to the dispatcher


# Instructions that end the native run right there: the interpreter executes
# them (and raises their exception) from that pc on.
LEAVE_OPS = {'SYSCALL', 'BREAK', 'RFE'}

def forbidden(w):
    """The loader's forms a unit may never hold: branch-likely and coprocessor branches."""
    op = w >> 26
    return 20 <= op <= 23 or (16 <= op <= 19 and ((w >> 21) & 31) == 8)


def loader_branch(w):
    op = w >> 26
    if op == 0:
        return (w & 0x3F) in (8, 9)
    return 1 <= op <= 7


class Window:
    def __init__(self, obj):
        self.load = int(obj['load_addr'], 16)
        self.phys = self.load & SEG_MASK
        import base64
        data = base64.b64decode(obj['bytes_b64'])
        self.guard = int(obj.get('guard_bytes', 0))
        self.data = data
        self.size = len(data) - self.guard
        self.executed = {int(x, 16) & SEG_MASK for x in obj.get('executed_pcs', [])}
        self.entries = sorted({int(x, 16) for x in obj.get('dispatch_entry_pcs', [])})
        segs = obj.get('dispatch_entry_segments', {})
        self.entry_segs = {}
        for key, bits in (('kuseg', 0x00000000), ('kseg0', 0x80000000), ('kseg1', 0xA0000000)):
            for x in segs.get(key, []):
                self.entry_segs.setdefault(int(x, 16) & SEG_MASK, set()).add(bits)

    def contains(self, phys):
        return self.phys <= phys < self.phys + self.size

    def word(self, phys):
        return struct.unpack_from('<I', self.data, phys - self.phys)[0]

    def crc(self):
        return zlib.crc32(self.data[:self.size]) & 0xFFFFFFFF


class Cluster:
    def __init__(self, win, seg):
        self.win = win
        self.seg = seg           # segment bits of the code's addresses
        self.entries = set()     # physical entry addresses
        self.code = {}           # physical pc -> Insn
        self.starts = set()      # block starts (where control arrives)
        self.land_after = set()  # block starts reached with a load still in flight
        self.call_exits = set()  # calls the unit leaves for instead of calling
        self.cases = set()       # the targets switches' tables name (unit_table)
        self.refusal = None

    def va(self, phys):
        return phys | self.seg


def return_slot_loads(win, t):
    """Registers a function at t loads in the delay slot of a jr ra."""
    out = set()
    pc = t
    for _ in range(4096):
        if not win.contains(pc + 4) or pc not in win.executed:
            break
        w = win.word(pc)
        if w == 0x03E00008:
            d = decode(pc + 4, win.word(pc + 4))
            if d.is_load or d.op in ('MFC0', 'MFC2', 'CFC2'):
                out.add(dest(d))
        pc += 4
    out.discard(0)
    return out


def walk(win, seg, entries):
    """The code reachable from the entries inside the window, as clusters of shared code."""
    owner = {}
    clusters = []
    extra = set()
    for e in sorted(entries):
        if e in owner:
            continue
        c = Cluster(win, seg)
        work = [e]
        c.entries.add(e)
        while work:
            pc = work.pop()
            c.starts.add(pc)
            while win.contains(pc) and pc not in c.code:
                if pc in owner and owner[pc] is not c:
                    # Shared code: merge the other cluster into this one.
                    o = owner[pc]
                    for p in o.code:
                        owner[p] = c
                    c.code.update(o.code)
                    c.entries |= o.entries
                    c.starts |= o.starts
                    c.land_after |= o.land_after
                    c.refusal = c.refusal or o.refusal
                    c.call_exits |= o.call_exits
                    c.cases |= o.cases
                    clusters.remove(o)
                    break
                w = win.word(pc)
                if forbidden(w):
                    c.refusal = c.refusal or Refusal('branch-likely', 'a branch-likely or coprocessor branch at 0x%08X'
                                                     % c.va(pc))
                i = decode(c.va(pc), w)
                if i.op is None:
                    if pc in win.executed:
                        c.refusal = c.refusal or Refusal('data', 'code runs into data (word 0x%08X) at 0x%08X'
                                                         % (w, c.va(pc)))
                    break  # never executed: left to the interpreter
                if (w >> 26) == 1 and ((w >> 16) & 0xE):
                    c.refusal = c.refusal or Refusal('regimm', 'an undefined REGIMM form at 0x%08X' % c.va(pc))
                if i.is_transfer and not win.contains(pc + 4):
                    break  # a slot in a page that never ran: the interpreter takes the transfer
                c.code[pc] = i
                owner[pc] = c
                if i.is_transfer:
                    ds_pc = pc + 4
                    ds = decode(c.va(ds_pc), win.word(ds_pc))
                    if ds.is_transfer or loader_branch(ds.w) or forbidden(ds.w):
                        c.refusal = c.refusal or Refusal('branch-in-delay-slot', 'a branch in the delay slot at 0x%08X'
                                                         % c.va(ds_pc))
                    if ds.op is None:
                        c.refusal = c.refusal or Refusal('data', 'the delay slot at 0x%08X holds data' % c.va(ds_pc))
                    c.code[ds_pc] = ds
                    owner[ds_pc] = c
                    t = i.target & SEG_MASK if i.target is not None else None
                    calls = i.op in ('JAL', 'JALR', 'BLTZAL', 'BGEZAL')
                    if t is not None and not calls and win.contains(t):
                        work.append(t)
                        if t <= pc:
                            extra.add(t)  # a loop head: an entry of its own
                    if calls and t is not None and win.contains(t) and t in win.executed:
                        extra.add(t)  # a function of the window: its own entry
                    if i.op == 'JR' and i.rs != 31:
                        # A switch's cases join the unit of its jump.
                        for tp in unit_table.targets(win, seg, pc):
                            work.append(tp)
                            c.cases.add(tp)
                            if slot_loads(ds):
                                c.land_after.add(tp)
                    if calls:
                        if t is not None and win.contains(t) and \
                                reads(decode(c.va(pc + 8), win.word(pc + 8))) & return_slot_loads(win, t):
                            c.call_exits.add(pc)  # the caller reads what the callee's return still loads
                        elif win.contains(pc + 8):
                            work.append(pc + 8)  # the call comes back here
                    elif i.is_branch and not i.always:
                        work.append(pc + 8)
                    if slot_loads(ds):
                        if t is not None:
                            c.land_after.add(t)
                        c.land_after.add(pc + 8)
                    break
                if i.op in LEAVE_OPS:
                    break
                pc += 4
                if pc % PAGE == 0:
                    c.starts.add(pc)  # the interpreter starts a block at every page
        if c not in clusters and all(owner.get(p) is c for p in c.code):
            clusters.append(c)
    # Entries that lie in code walked from another entry join that cluster.
    for e in entries:
        if e in owner:
            owner[e].entries.add(e)
            owner[e].starts.add(e)
    return clusters, extra


def clusters_of(win, seg):
    entries = {e & SEG_MASK for e in win.entries if win.contains(e & SEG_MASK)}
    entries = {e for e in entries if seg in win.entry_segs.get(e, {0x80000000})}
    if not entries:
        return []
    # Loop heads and return points become entries too; walk until nothing new.
    while True:
        clusters, extra = walk(win, seg, entries)
        if extra <= entries:
            break
        entries |= extra
    out = []
    for c in clusters:
        if c.refusal:
            out.append(c)  # reported, whatever it holds
            continue
        c.entries &= set(c.code)
        if c.entries:
            out.append(c)
    return out


def spans(cluster):
    """Runs of consecutive code words as (start phys, length)."""
    out = []
    for pc in sorted(cluster.code):
        if out and out[-1][0] + out[-1][1] == pc:
            out[-1][1] += 4
        else:
            out.append([pc, 4])
    while len(out) > MAX_RANGES:
        # Close the smallest gap.
        g = min(range(len(out) - 1), key=lambda k: out[k + 1][0] - (out[k][0] + out[k][1]))
        out[g][1] = out[g + 1][0] + out[g + 1][1] - out[g][0]
        del out[g + 1]
    return [tuple(s) for s in out]


def check_ranges(win, rs):
    """The loader's structural rule over the ranges: no forbidden word, every branch's delay slot inside."""
    for s, n in rs:
        for a in range(s, s + n, 4):
            w = win.word(a)
            if forbidden(w):
                raise Refusal('branch-likely', 'a forbidden word at 0x%08X inside the unit' % a)
            if not loader_branch(w):
                continue
            if (w >> 26) == 1 and ((w >> 16) & 0xE):
                raise Refusal('regimm', 'an undefined REGIMM form at 0x%08X inside the unit' % a)
            ds = a + 4
            if not any(s2 <= ds <= s2 + n2 - 4 for s2, n2 in rs):
                raise Refusal('delay-slot', 'the delay slot of 0x%08X lies outside the unit' % a)
            dw = win.word(ds)
            if loader_branch(dw) or forbidden(dw) or 1 <= (dw >> 26) <= 7 or 20 <= (dw >> 26) <= 23:
                raise Refusal('branch-in-delay-slot', 'a branch in the delay slot at 0x%08X' % ds)


def ranges_crc(win, rs):
    crc = 0
    for s, n in rs:
        crc = zlib.crc32(win.data[s - win.phys:s - win.phys + n], crc)
    return crc & 0xFFFFFFFF


# ---- Code generation -----------------------------------------------------------


# What an access place packs (PSX_PLACE_* in the units' interface).
PLACE_AFTER_MASK = 0x3FFFF
ACCESS_OPS = ('LB', 'LBU', 'LH', 'LHU', 'LW', 'LWL', 'LWR', 'SB', 'SH', 'SW', 'SWL', 'SWR', 'LWC2', 'SWC2')


class HotRegs:
    """The guest registers of a hot copy (straight-line code that calls
    nothing) held in locals: read once where the copy starts, written back,
    with the count of the stores it made in line (and of their records in
    the write hook's ring), wherever control leaves it."""

    def __init__(self, listen=True):
        self.loaded, self.written, self.stores = [], [], 0
        self.listen = listen  # the copy puts its stores' records while the hook listens

    def read(self, n):
        if n not in self.written and n not in self.loaded:
            self.loaded.append(n)
        return 'r%d_' % n

    def write(self, n):
        if n not in self.written:
            self.written.append(n)
        return 'r%d_' % n

    def sync(self):
        s = ''.join('c->gpr[%d] = r%d_; ' % (n, n) for n in self.written)
        # Each store also put its record while the hook listened: its count moves past them.
        if not self.stores:
            return s
        return s + 'K->sc += %du; ' % self.stores + ('wg_->seq = sq_ + %du; ' % self.stores if self.listen else '')

    def decls(self):
        out = ['uint32_t r%d_ = c->gpr[%d];' % (n, n) for n in self.loaded]
        rest = [n for n in self.written if n not in self.loaded]
        if rest:
            out.append('uint32_t %s;' % ', '.join('r%d_' % n for n in rest))
        return out


class UnitEmitter(InsnEmitter):
    def __init__(self, cluster, name):
        self.c = cluster
        self.name = name
        self.lines = []
        self.refills = {}  # (start, run) of each cached block: its record's index
        self.refill_cost = {}  # a record's block cycles, which its refill charges
        self.poll = {s: p for s in cluster.starts if (p := poll_loop(cluster, s)) is not None}
        self.poll_from = None  # the block whose transfer is being written
        self.here = None       # the transfer being written (physical)
        self.charged_to = None  # the end of the code the block being written charged (physical)
        # The load in flight where code is being written: None (none), a
        # register, or 'dyn' (known only at run time: ldr). pr_ is how the
        # instruction being written names the one it took over.
        self.fl = None
        self.pr_ = ('32u', '0u')
        self.slot_of = None  # the transfer whose delay slot is being written
        self.guard = None  # the frame guard of the hot copy being written (unit_guard)
        self.listen = True  # the copy being written puts the records of a listening hook
        self.listening = False  # the function being written runs while the hook listens
        self.cold_at = set()  # the instructions that copy leaves to the cold one at
        self.labels = set()  # the instructions of the cold copy being written that get a label
        self.block_at = None
        self.hot = None  # the guest registers the hot copy being written holds in locals (HotRegs)
        self.jr_used = set()  # the switches of jumps through registers the code goes to (jr_dispatch)

    def trap(self, at):
        """The interpreter takes the instruction at (and its exception) from here, charging its block from at again."""
        p = int(at.rstrip('U'), 16) & SEG_MASK
        if self.slot_of is not None:
            # Only the interpreter running the branch knows its slot as one: it
            # takes the exception as the branch's (EPC the branch, Cause BD).
            # The branch changed only its link, which it writes again; taken
            # or not, its slot traps.
            at = '0x%08XU' % self.slot_of
            p = self.slot_of & SEG_MASK
        run, cost = self.rest(p)
        return '%sTRAP(%s, %du, %du, %s, %s);' % (self.synced(), at, cost, run, self.pr_[0], self.pr_[1])

    def rest(self, p):
        """The instructions from p to the end of what the block charged, and their charge."""
        run = cost = 0
        if self.charged_to is not None:
            for a in range(p, self.charged_to, 4):
                run += 1
                cost += 1 + load_charge(self.c.code.get(a) or decode(self.va(a), self.c.win.word(a)))
        return run, cost

    def after(self, x):
        """What the block charged from access x on: off the clock while a device answers it."""
        return self.rest(x.pc & SEG_MASK)[1]

    def placed(self, x):
        """after(x) for a device access, with its cache line and the lines of its block after it:
        the refills of those that the block's refill fetched are off the clock too."""
        after = self.after(x)
        assert after <= PLACE_AFTER_MASK, 'a block too long for an access place'
        p = x.pc & SEG_MASK
        lines = 0
        if self.slot_of is None and self.charged_to is not None and self.va(p) < 0xA0000000:
            lines = min(63, ((self.charged_to - 4) >> 4) - (p >> 4))
        return after | ((p >> 4) & 255) << 18 | lines << 26

    def o(self, s, ind=1):
        self.lines.append('    ' * ind + s)

    def va(self, phys):
        return self.c.va(phys)

    def label(self, phys):
        return 'L_%08X' % phys

    # Guest register n, where the CPU state holds it (a local of the hot copy's).
    def r(self, n):
        if n == 0:
            return '0u'
        if self.hot is not None:
            return self.hot.read(n)
        return 'c->gpr[%d]' % n

    def w(self, n):
        if self.hot is not None and n:
            return self.hot.write(n)
        return 'c->gpr[%d]' % n

    def synced(self):
        """The C that hands the hot copy's registers and store count back before control leaves it ('' outside)."""
        return self.hot.sync() if self.hot is not None else ''

    def sync(self, ind):
        if self.synced():
            self.o(self.synced().rstrip(), ind)

    def reads_tail(self, start, run):
        """A load or store of the block lies on a line before its last."""
        last = (start + 4 * (run - 1)) >> 4
        for a in range(start, start + 4 * run, 4):
            i = self.c.code.get(a)
            if a >> 4 < last and i is not None and i.op in ACCESS_OPS:
                return True
        return False

    def rec(self, k):
        """The refill record of the unit's k-th cached block."""
        return 'ux_rb_%s[%d]' % (self.name, k)

    def emit_charge(self, start, run, cost, ind):
        if self.va(start) < 0xA0000000:
            # The lines a block found held stay so until the cache's epoch
            # moves: the block refills only then. The refill probes the
            # block's lines itself and charges what it fetched with the
            # block, as the interpreter charges them. Most blocks of a
            # program larger than the cache miss when they test, so the call
            # is the common road then, and a probe or a charge written out
            # after it would only make the unit's code longer.
            k = self.refills.setdefault((start, run), len(self.refills))
            self.refill_cost[k] = cost
            self.o(refill_call(self.va(start), run, cost, self.rec(k), self.reads_tail(start, run)), ind)
        else:
            self.o('CHARGE(%du, %du);' % (run, cost), ind)

    def leave(self, expr, ind, check=True):
        """Control leaves the unit for expr: the interrupt check first (a jump's
        where the interpreter makes one), a load in flight staged."""
        self.o(('IRQ_AT(%s);' if check else 'IRQ_JUMP(%s);') % expr, ind)
        self.o('EXIT(%s, ldr, ldv);' % expr, ind)

    def exec_page(self, t, ind, here=None):
        """Code runs on at t: its page is noted unless control stays in the page of here."""
        if here is None or t // PAGE != here // PAGE:
            self.o('EXEC_PAGE(0x%08XU);' % t, ind)

    def goto(self, t, ind, back=False, check=True):
        """Control continues at constant physical target t (after the delay slot)."""
        tv = '0x%08XU' % self.va(t)
        if t in self.c.code and t in self.c.starts:
            self.o(('IRQ_AT(%s);' if check else 'IRQ_JUMP(%s);') % tv, ind)
            if back:
                self.o('if (++turns >= %du) EXIT(%s, ldr, ldv);' % (LOOP_TURNS, tv), ind)
                poll = self.poll.get(t)
                if poll is not None and self.poll_from == t:
                    run, cost, earlier = poll
                    k = self.refills.get((t, run))
                    cached = self.va(t) < 0xA0000000
                    if not cached or k is not None:
                        # A turn charges its run alone while the block's lines are held.
                        held = '%s.epoch == K->icache_epoch && ' % self.rec(k) if cached else ''
                        ram = 'pm && ' if earlier else ''
                        # No store in the turn: ea is still where its last load read.
                        self.o('if (%s%sldr == 32 && poll_ok(c)) CALLOUT(V->poll_turns(c, %s, %du, %du, ea));'
                               % (held, ram, tv, run, cost), ind)
            self.exec_page(t, ind, self.here)
            self.o('goto %s;' % self.label(t), ind)
        else:
            self.leave(tv, ind, check)

    def jr_cases(self, loads, page):
        """The blocks a jump through a register in page goes on at (unit_table.jump_cases)."""
        out = unit_table.jump_cases(self.c, loads, sets_ldr)
        if out:
            self.jr_used.add((loads, page))
        return out

    def emit(self):
        c = self.c
        fn = 'unit_%s' % self.name
        # The one function for a quiet hook and the one for a listening hook:
        # an entry takes the one its clock block last found (a call that
        # finds the other state runs its cold copies, which serve both).
        self.listening = False
        self.function(fn)
        self.listening = True
        self.function(fn + '_l')
        if self.refills:
            recs = []
            for (start, run), k in sorted(self.refills.items(), key=lambda e: e[1]):
                at = refill_at(self.va(start), run, self.reads_tail(start, run)) or (0, 0)
                recs.append('{0, 0x%08XU, 0x%08XU, %du, %du}' % (at + (run, self.refill_cost[k])))
            self.lines[0:0] = ['static PsxRefillBlock ux_rb_%s[%d] = {%s};' % (self.name, len(recs), ', '.join(recs))]
        self.o('')
        for e in sorted(c.entries):
            self.o('UX void func_%08X(CPUState* c) {' % self.va(e), 0)
            # Resumes inside the unit are not offered: the interpreter runs them.
            self.o('if (c->pc != 0 && c->pc != 0x%08XU) { SLOT(PsxCbBadEntry, PSX_SLOT_BAD_ENTRY)((void*)&cb, 0, '
                   'S32(c->pc)); return; }' % self.va(e))
            self.o('if (ux_k->wl) %s_l(c, 0x%08XU); else %s(c, 0x%08XU);' % (fn, e, fn, e))
            self.o('}', 0)
        return self.lines

    def function(self, fn):
        c = self.c
        self.o('static void %s(CPUState* c, uint32_t entry) {' % fn, 0)
        self.o('uint32_t turns = 0, ldr = 32, ldv = 0, xpc = 0, xr = 32, xv = 0;')
        self.o('uint32_t pr = 32, pv = 0, ea = 0, ev = 0, em = 0, al = 0, sh = 0, ca = 0, cb2 = 0, tgt = 0, fc = 0;')
        self.o('int32_t sca = 0;')
        self.o('bool pm = false;')
        self.o('uint64_t lq = 0;')
        self.o('uint32_t sq = 0;')
        self.o('PsxUnitClock* const ux_kl = ux_k;')
        # A bound call's callee finds the clock block as its caller left it.
        self.o('if (!K->bound_in) CLK_LOAD;')
        # Main RAM is one buffer for the whole run: held in a local, its
        # address is not read again from the clock block after each store the
        # guest makes there, which the compiler must assume could change it.
        self.o('uint8_t* const ux_ram = K->ram;')
        # The same less KSEG0's segment: an address that passed its in-line test indexes it as it is.
        self.o('uint8_t* ux_rb = (uint8_t*)((uintptr_t)ux_ram - 0x80000000u);')
        self.o('UX_OPAQUE(ux_rb);')
        self.o('uint32_t pq = 0;')
        self.o('(void)turns; (void)ldr; (void)ldv; (void)pr; (void)pv; (void)sca; (void)lq; (void)sq; (void)fc; (void)pm; '
               '(void)ux_ram; (void)ux_rb; (void)pq;')
        # Only the entries' exports call the function, each with its own
        # entry: one note of its page serves them all.
        self.o('EXEC_PAGE(entry);')
        self.o('switch (entry) {')
        for e in sorted(c.entries):
            self.o('case 0x%08XU: goto %s;' % (e, self.label(e)), 2)
        self.o('default: return;', 2)
        self.o('}')
        for s in sorted(c.starts):
            if s not in c.code:
                continue
            self.block(s)
        for loads, page in sorted(self.jr_used):
            for ind, line in unit_table.dispatch(self.c, loads, page, self.jr_cases(loads, page), LOOP_TURNS):
                self.o(line, ind)
        # The one exit: the registers and the clock handed back, a load in flight staged.
        self.o('ux_out:', 0)
        self.o('CLK_STORE;')
        self.o('if (xr != 32) stage(c, xr, xv, xpc);')
        self.o('c->pc = xpc;')
        self.o('}', 0)
        self.jr_used = set()

    def block(self, s):
        c = self.c
        self.o('%s:' % self.label(s), 0)
        run, cost = block_cost(c, s)
        pc = s
        # A stop inside the block (an instruction left to the interpreter) charges only what runs here.
        stop = None
        p = s
        for k in range(run):
            i = c.code.get(p)
            if i is None or i.op in LEAVE_OPS:
                stop = p
                break
            p += 4
        if stop is not None:
            n = (stop - s) // 4
            cost = sum(1 + load_charge(c.code[s + 4 * k]) for k in range(n))
            run = n
        if run:
            self.emit_charge(s, run, cost, 1)
        self.charged_to = s + 4 * run
        # Reached by straight-line code, the block is part of the one before (charged there).
        self.o('%s_body:' % self.label(s), 0)
        # Control arrives with no load in flight, but for a load in the delay
        # slot of a jump here or in the instruction before.
        before = c.code.get(s - 4)
        self.fl = 'dyn' if s in c.land_after or (before is not None and sets_ldr(before)) else None
        if s in self.poll:
            self.body(s, pc, stop)
            return
        # The hot copy first: its straight runs of instructions that call
        # nothing are guarded segments. Then, when it has any, the cold copy
        # from the same state, with a label at each instruction a segment
        # leaves to it.
        saved = self.state()
        self.segs, self.cold_at = [], set()
        # Each of the unit's two functions writes one hot copy: the quiet
        # one's runs while the store hook does not listen, the listening
        # one's puts its stores' records (each falls to the cold copy in the
        # other state). Apart, each function's hot code lies together.
        self.listen = self.listening
        self.body(s, pc, stop, hot=True)
        self.guard = self.hot = None
        self.listen = True
        if not self.segs:
            return
        self.close_segments(s)
        self.o('UX_TO_COLD;')
        self.labels = self.cold_at
        self.set_state(saved)
        self.body(s, pc, stop)
        self.labels = set()

    def close_segments(self, s):
        """The hot copy's locals and the closing of its segments."""
        for spc, at, hot in reversed(self.segs):
            if hot is not None:
                self.lines[at:at] = ['    ' * 3 + d for d in hot.decls()]
        # Past a segment's closing, its guard failed: the cold copy takes its first instruction.
        for k in range(len(self.segs) - 1, -1, -1):
            self.o('}', 2)
            self.o('}')
            if self.segs[k][0] != s:
                self.o(self.to_cold(self.segs[k][0]))

    def open_segment(self, pc, g):
        """The guard g of the straight-line code from pc, its locals and its test.
        With no load of unknown register landing, the copy holds the registers
        it names in locals, read where it starts."""
        self.o('{')
        for d in g.decls:
            self.o(d, 2)
        self.o('if (LIKELY(%s)) {' % ' && '.join('(%s)' % t for t in g.test), 2)
        self.guard = g
        self.hot = HotRegs(self.listen) if self.fl != 'dyn' else None
        self.segs.append((pc, len(self.lines), self.hot))

    # The emitter's state where a block's code starts: both copies are written from it.
    STATE = ('fl', 'pr_', 'st_pend', 'slot_of', 'here', 'poll_from', 'charged_to')

    def state(self):
        return {k: getattr(self, k) for k in self.STATE}

    def set_state(self, st):
        for k, v in st.items():
            setattr(self, k, v)

    def segment(self, s, stop):
        """The straight-line instructions of the block's code from s and its (transfer, slot) or None."""
        c, pc, out = self.c, s, []
        while True:
            i = c.code.get(pc)
            if i is None or pc == stop:
                return out, None
            if i.is_transfer:
                return out, (i, c.code[pc + 4])
            out.append(i)
            pc += 4
            if pc in c.starts and pc in c.code:
                return out, None

    def cold(self, pc):
        """The label of the cold copy's instruction at pc (the block being written)."""
        return 'C_%08X_%08X' % (self.block_at, pc)

    def to_cold(self, pc):
        """The C that leaves the hot copy for the cold one at pc, before that instruction ran."""
        self.cold_at.add(pc)
        return '{ UX_TO_COLD; %sgoto %s; }' % (self.synced(), self.cold(pc))

    def body(self, s, pc, stop, hot=False):
        """The block's code from pc: its hot copy (guarded segments, the rest
        with its tests) when hot, else the code with every test."""
        c = self.c
        self.block_at = s
        want = hot  # a segment may start here
        while True:
            i = c.code.get(pc)
            if want and i is not None and pc != stop and not i.is_transfer:
                want = False
                g = unit_guard.plan(*self.segment(pc, stop), self.fl is not None, self.listen)
                if g is not None:
                    self.open_segment(pc, g)
            if self.guard is not None and pc == self.guard.end:
                # The copy goes on with that instruction's checked code, its registers handed back first.
                self.sync(1)
                self.guard = self.hot = None
            if hot and self.guard is None and i is not None and i.w != 0 and i.op not in QUIET:
                want = True  # past an instruction that may call out, the next segment may start
            if pc in self.labels:
                self.o('%s:;' % self.cold(pc), 0)
            if i is None or pc == stop:
                self.sync(1)
                self.o('EXIT(0x%08XU, ldr, ldv);' % self.va(pc))
                return
            if i.is_transfer:
                self.poll_from = s
                self.transfer(i, c.code[pc + 4])
                self.poll_from = None
                return
            self.wrapped(i, 1)
            poll = self.poll.get(s)
            if poll is not None and pc in poll[2]:
                # A pointer to the polled register: the turns are the same only while it is read from main RAM.
                first = pc == min(poll[2])
                self.o('pm = %sram_at(K->direct, ea);' % ('' if first else 'pm && '))
            pc += 4
            if pc in c.starts and pc in c.code:
                self.sync(1)
                # Straight into another block: the interpreter starts one at every page.
                if pc % PAGE == 0:
                    self.o('IRQ_AT(0x%08XU);' % self.va(pc))
                    self.exec_page(pc, 1)
                    self.o('goto %s;' % self.label(pc))
                else:
                    self.o('goto %s_body;' % self.label(pc))
                return

    def wrapped(self, i, ind):
        """One instruction with the landing of the load in flight after it."""
        st = self.fl
        self.fl = None
        if i.w == 0:
            self.land(st, None, ind)
            return
        if st == 'dyn':
            self.o('{ pr = ldr; pv = ldv; ldr = 32;', ind)
            self.pr_ = ('pr', 'pv')
        elif st is None:
            self.o('{', ind)
            self.pr_ = ('32u', '0u')
        else:
            self.o('{ pv = ldv; ldr = 32;', ind)
            self.pr_ = ('%du' % st, 'pv')
        self.insn(i, ind + 1)
        if st == 'dyn':
            self.o('if (pr != 32 && pr != %du) SETR(pr, pv); }' % dest(i), ind)
        elif st is not None and st != dest(i):
            self.o('%s = pv; }' % self.w(st), ind)
        else:
            self.o('}', ind)
        self.pr_ = ('32u', '0u')

    def land(self, st, keep, ind):
        """The load in flight (state st) lands now, unless it loads register keep."""
        if st == 'dyn':
            self.o('if (ldr != 32) { %sSETR(ldr, ldv); ldr = 32; }' % ('' if keep is None else 'if (ldr != %d) ' % keep),
                   ind)
        elif st is not None:
            self.o('%sldr = 32;' % ('' if st == keep else '%s = ldv; ' % self.w(st)), ind)

    def transfer(self, x, ds):
        """x and its delay slot."""
        op, S, T, P = x.op, x.rs, x.rt, x.pc
        pc = x.pc & SEG_MASK
        self.here = pc
        self.o('// %08X: %s' % (x.pc, x.text()))
        self.o('{')
        cond = None
        if op in ('BEQ', 'BNE'):
            self.o('ca = %s; cb2 = %s;' % (self.r(S), self.r(T)), 2)
            cond = 'ca == cb2' if op == 'BEQ' else 'ca != cb2'
        elif op in ('BLEZ', 'BGTZ', 'BLTZ', 'BGEZ', 'BLTZAL', 'BGEZAL'):
            self.o('sca = S32(%s);' % self.r(S), 2)
            cond = {'BLEZ': 'sca <= 0', 'BGTZ': 'sca > 0', 'BLTZ': 'sca < 0', 'BGEZ': 'sca >= 0', 'BLTZAL': 'sca < 0',
                    'BGEZAL': 'sca >= 0'}[op]
        elif op in ('JR', 'JALR'):
            self.o('tgt = %s;' % self.r(S), 2)
        link = {'JAL': 31, 'BLTZAL': 31, 'BGEZAL': 31}.get(op, x.rd if op == 'JALR' else 0)
        if link:
            self.o('%s = 0x%08XU;' % (self.w(link), u32(P + 8)), 2)
        # A load in flight from before the transfer lands now, unless the transfer wrote its register.
        self.land(self.fl, link, 2)
        self.fl = None
        if (ds.pc & SEG_MASK) % PAGE == 0:
            # A delay slot on the next page runs and is charged alone.
            self.exec_page(ds.pc & SEG_MASK, 2)
            self.emit_charge(ds.pc & SEG_MASK, 1, 1 + load_charge(ds), 2)
            self.charged_to = (ds.pc & SEG_MASK) + 4
        # The hot copy leaves for the slot here, the transfer's link, operands and landing made.
        if ds.pc & SEG_MASK in self.labels:
            self.o('%s:;' % self.cold(ds.pc & SEG_MASK), 0)
        self.slot_of = x.pc
        self.wrapped(ds, 2)
        self.slot_of = None
        # Every road from here leaves the block: the hot copy hands its registers back.
        self.sync(2)
        self.hot = None
        c = self.c
        nxt = pc + 8
        back = x.target is not None and (x.target & SEG_MASK) <= pc
        to = lambda t, ind, backward=False: self.goto(t, ind, backward)
        leave_dyn = self.leave

        calls = op in ('JAL', 'JALR', 'BLTZAL', 'BGEZAL')
        native_call = calls and pc not in c.call_exits and nxt in c.code

        def call(expr, ind):
            # A guest call: run to its return through the dispatcher, then on
            # here; the site's storage lets the runtime bind it to its callee.
            # Where a jump lands the interpreter's check is IRQ_JUMP's: at the
            # callee's entry and at the return point. A bound site calls its
            # callee through the clock block's call, which answers 0 for a
            # plain return and 2 after the runtime's turn (the block loaded
            # again).
            ret = '0x%08XU' % self.va(nxt)
            self.o('IRQ_JUMP(%s);' % expr, ind)
            self.o('STAGE(%s);' % expr, ind)
            self.o('{ static PsxCallSite cs; int q_ = 2;', ind)
            self.o('if (LIKELY(cs.epoch == K->bind)) q_ = K->call(c, %s, %s, &cs);' % (expr, ret), ind + 1)
            self.o('else CALLOUT(V->call_site(c, %s, %s, &cs));' % (expr, ret), ind + 1)
            self.o('if (q_ > 1 && (c->pc != 0 || *SLOT(int32_t*, PSX_SLOT_CALL_BAIL))) EXIT(c->pc, 32u, 0u); }', ind + 1)
            self.goto(nxt, ind, check=False)

        if op in ('J', 'JAL'):
            t = x.target & SEG_MASK
            if op == 'J' and c.win.contains(t):
                self.goto(t, 2, back, check=False)
            elif native_call:
                call('0x%08XU' % x.target, 2)
            else:
                self.o('IRQ_JUMP(0x%08XU);' % x.target, 2)
                self.o('EXIT(0x%08XU, ldr, ldv);' % x.target, 2)
        elif op in ('JR', 'JALR'):
            if native_call and op == 'JALR':
                call('tgt', 2)
            elif op == 'JR' and S != 31 and self.jr_cases(slot_loads(ds), pc // PAGE):
                # A jump through a register other than the return address (a
                # switch's table, a tail call through a pointer): where the
                # unit holds its target it goes on there.
                self.o('goto %s;' % unit_table.dispatch_label(slot_loads(ds), pc // PAGE), 2)
            else:
                self.o('IRQ_JUMP(tgt);', 2)
                self.o('EXIT(tgt, ldr, ldv);', 2)
        elif cond:
            t = x.target & SEG_MASK
            self.o('if (%s) {' % cond, 2)
            if native_call:
                call('0x%08XU' % x.target, 3)
            elif calls or not c.win.contains(t):
                leave_dyn('0x%08XU' % x.target, 3)
            else:
                to(t, 3, back)
            self.o('}', 2)
            if x.always:
                self.o('EXIT(0x%08XU, 32u, 0u);' % self.va(nxt), 2)
            else:
                to(nxt, 2)
        self.o('}')


def unit_source(clusters_named):
    # The unit functions reach the clock block through a local.
    out = [UNIT_HEAD, '#undef K', '#define K ux_kl']
    for name, cl in clusters_named:
        out.append('\n'.join(UnitEmitter(cl, name).emit()))
    return '\n'.join(out) + '\n'


def linked_source(clusters_named, manifest_text, name):
    """The clusters as one module linked into a program: nothing exported, a
    table of the entries and a constructor that hands it to the loader."""
    entries = sorted({e | cl.seg for _n, cl in clusters_named for e in cl.entries})
    out = ['#define UX static', '#include "psx_overlay_linked.h"', unit_source(clusters_named)]
    out.append('static const PsxLinkedEntry linked_entries[] = {')
    out += ['    {0x%08XU, func_%08X},' % (e, e) for e in entries]
    out.append('};')
    text = ''.join('%s\\n' % line for line in manifest_text.splitlines())
    out.append('static const char linked_manifest[] = "%s";' % text)
    out.append('static const PsxLinkedModule linked_module = {PSX_OVERLAY_ABI_TAG, overlay_init, overlay_flush_cycles,')
    out.append('    linked_manifest, sizeof linked_manifest - 1, linked_entries, %d, "%s"};' % (len(entries), name))
    out.append('__attribute__((constructor)) static void linked_register(void) { psx_overlay_link_module(&linked_module); }')
    return '\n'.join(out) + '\n'


def manifest(cluster, rs, crc):
    seg = cluster.seg
    lines = ['S %08X' % seg]
    for e in sorted(cluster.entries):
        lines.append('F %08X %08X' % (e | seg, crc))
        for s, n in rs:
            lines.append('R %08X %08X' % (s | 0x80000000, n))
    return '\n'.join(lines) + '\n'
