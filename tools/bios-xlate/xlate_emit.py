"""The translator's code generation: one C++ function per routine."""
import re

from xlate_analyse import LOAD_CHARGE
from xlate_image import SEG_MASK, XlateError, h8, simm


# The runtime's key rule for code below 2 MiB of RAM and in the ROM: the
# kernel's ROM image is keyed by its RAM address, the shell in RAM by its ROM
# address.
KEY_ROM_KERNEL = (0x1FC1E4D4, 0x1FC22B74, 0x1FC1DFD4)
KEY_SHELL = (0x30000, 0x43D44, 0x1FBDA500)


def runtime_key(pc):
    k = pc & SEG_MASK
    if 0x200000 <= k < 0x800000:
        return None  # the key rule masks RAM by its size
    if KEY_ROM_KERNEL[0] <= k < KEY_ROM_KERNEL[1]:
        k -= KEY_ROM_KERNEL[2]
    if KEY_SHELL[0] <= k < KEY_SHELL[1]:
        k += KEY_SHELL[2]
    return k


BODY = '_body'  # a routine's body, the function its tails and calls enter

# The accesses a run may hold, by width, and the arithmetic between them:
# none of it can fault, call out or change what the road test saw.
RUN_WIDTH = {'LB': 1, 'LBU': 1, 'LH': 2, 'LHU': 2, 'LW': 4, 'SB': 1, 'SH': 2, 'SW': 4}
RUN_ALU = {'ADDU', 'SUBU', 'AND', 'OR', 'XOR', 'NOR', 'SLT', 'SLTU', 'SLL', 'SRL', 'SRA', 'SLLV', 'SRLV', 'SRAV',
           'ADDIU', 'SLTI', 'SLTIU', 'ANDI', 'ORI', 'XORI', 'LUI'}


class Emitter:
    def __init__(self, t, r):
        self.t, self.r = t, r
        self.lines = []
        self.decls = set()  # other routines' functions this one leaves for directly
        self.has_rfe = any(x.op == 'RFE' for s, insns, c in r.blocks for x in insns)
        self.outside = self.outside_ram_regs()
        self.io = self.io_accesses()
        self.name = '%s_func_%s' % (t.prefix, h8(t.layout.name_addr(r.entry)))
        if t.layout.name_addr(r.entry) in t.hand_written:
            self.name = 'psx_lle_' + self.name

    @staticmethod
    def step_outside(known, x):
        """known (registers that hold an address outside RAM: an I/O port or
        the scratchpad) after x."""
        d = x.dest()
        if not d or (x.op in ('ORI', 'ADDIU') and x.rs == d):
            return known  # no write, or a step within the page
        v = (x.w << 16) & 0xFFFFFFFF if x.op == 'LUI' else None
        if v is not None and (v >= 0xC0000000 or v & 0x1F800000):
            return known | {d}
        return known - {d}

    def outside_ram_regs(self):
        """For each block, the registers outside RAM on every way into it: a
        run off one would always fail its test. Ways in from outside the
        routine and back from a call know nothing. Only speed depends on it:
        a resume point is taken as its ways in from the routine show it."""
        known = self.flow(frozenset(), self.step_outside, lambda a, b: a & b)
        return {s: k or frozenset() for s, k in known.items()}

    def flow(self, none, step, meet):
        """What holds at each block's start on every way into it from the
        routine (step: after one instruction, meet: of two ways); none at
        the entries and the blocks nothing in the routine leads to."""
        t, r = self.t, self.r
        blocks = {s: insns for s, insns, c in r.blocks}
        succ = {s: [n for n in t.successors(r, insns) if n in blocks] for s, insns in blocks.items()}
        fed = {n for ns in succ.values() for n in ns}
        known = {s: (none if s == r.entry or s in r.entries or s not in fed else None) for s in blocks}
        work = [s for s in blocks if known[s] is not None]
        while work:
            s = work.pop()
            k = known[s]
            for x in blocks[s]:
                k = step(k, x)
            for n in succ[s]:
                m = k if known[n] is None else meet(known[n], k)
                if m != known[n]:
                    known[n] = m
                    work.append(n)
        return known

    @staticmethod
    def step_values(known, x):
        """known (register: value set by LUI, and ORI or ADDIU onto itself)
        after x."""
        d = x.dest()
        if not d:
            return known
        v = None
        if x.op == 'LUI':
            v = (x.w << 16) & 0xFFFFFFFF
        elif x.op == 'ORI' and x.rs == d and d in known:
            v = known[d] | (x.w & 0xFFFF)
        elif x.op == 'ADDIU' and x.rs == d and d in known:
            v = (known[d] + simm(x.w)) & 0xFFFFFFFF
        k = dict(known)
        k.pop(d, None)
        if v is not None:
            k[d] = v
        return k

    def io_accesses(self):
        """The loads and stores (by pc) whose address lies in the I/O page on
        every way into their block from the routine, each with whether it is
        its block's last: they take the direct road when its test at run time
        passes. Only speed depends on it."""
        known = self.flow({}, self.step_values, lambda a, b: {g: v for g, v in a.items() if b.get(g) == v})
        io = {}
        for s, insns, c in self.r.blocks:
            k = known[s] or {}
            last = None
            for x in insns:
                w = RUN_WIDTH.get(x.op)
                if w and x.rs in k:
                    a = (k[x.rs] + simm(x.w)) & 0xFFFFFFFF
                    if a < 0xC0000000 and 0x1F801000 <= a & SEG_MASK < 0x1F804000 and a % w == 0:
                        io[x.pc] = False
                        last = x.pc
                k = self.step_values(k, x)
            if last is not None:
                io[last] = True
        return io

    # A read of register 0 is the constant: the compiler folds the address of
    # an access off it, and no reload follows every call out.
    ZERO_READ = re.compile(r'\br\[0\](?!\s*=(?!=))')

    def out(self, s, ind=1):
        self.lines.append('    ' * ind + self.ZERO_READ.sub('0u', s))

    def label(self, body):
        return 'L_%s' % h8(body)

    def internal(self, a):
        return a in self.r.block_starts

    def tail_row(self, target):
        """(key, function, resume pc or 0) of the row a jump to target runs when
        it is another routine's entry or resume point, else None."""
        t = self.t
        if target is None or self.r.restore_escape:
            return None
        if not self.row_pc(target):
            return None  # the pcs a crossing leaves to the trampoline
        phys = target & SEG_MASK
        o = t.routine_at(target)
        if o is None or o is self.r or t.layout.name_addr(o.entry) in t.hand_written:
            return None
        fn = '%s_func_%s' % (t.prefix, h8(t.layout.name_addr(o.entry)))
        if target == o.entry:
            key, rp = t.layout.name_addr(o.entry), 0
        elif target in o.resume:
            key, rp = t.layout.resume_key(target), t.layout.source(target)
        else:
            return None
        # The runtime's own tests for ROM code and the shell in RAM, in line,
        # when the key and segment are the row's and this routine returns
        # from no exception; anything else is tested out of line.
        check = 'BX_TAIL_CHECKED'
        if not self.has_rfe and runtime_key(target) == key:
            if o.kind == 'rom' and target >> 29 == 5:
                check = 'BX_TAIL_ROM'
            elif o.kind == 'shell' and target >> 29 == 4 and phys < 0x200000:
                check = 'BX_TAIL_SHELL'
        return key, fn, rp, check

    def leave_to(self, tgt_expr, ind, target=None):
        self.out('ctx->pc = %s;' % tgt_expr, ind)
        if self.r.restore_escape:
            self.out('BX_CALL(psx_restore_state_escape());', ind)
        row = self.tail_row(target)
        if row:
            # Another routine of the module: its pass is made here and this
            # routine leaves for it directly when the runtime allows it.
            key, fn, rp, check = row
            if check == 'BX_TAIL_CHECKED':
                self.decls.add(fn)
                self.out('if (bx_tail(R, 0x%sU, 0x%sU, &%s_psx_bios_module_tables)) { ctx->pc = 0x%sU; %s(ctx); return; }'
                         % (h8(target), h8(key), self.t.prefix, h8(rp), fn), ind)
            else:
                # Tested in line: the row's body is entered with this routine's
                # count and view in registers.
                self.decls.add(fn + BODY)
                self.out('if (bx_tail_in<%s>(R, 0x%sU, 0x%sU, &%s_psx_bios_module_tables)) '
                         '{ ctx->pc = 0x%sU; %s%s(ctx, R.cyc, R.due, R.attn); return; }'
                         % (check, h8(target), h8(key), self.t.prefix, h8(rp), fn, BODY), ind)
        self.out('goto L_exit;', ind)

    def call_out(self, tgt_expr, ret, ind, target=None):
        """A guest call that comes back to ret: run through a direct crossing
        when the runtime allows it, going on at ret in this frame."""
        if self.r.restore_escape or ret not in self.r.resume or not self.internal(ret):
            self.leave_to(tgt_expr, ind, target)
            return
        self.out('ctx->pc = %s;' % tgt_expr, ind)
        name = h8(self.t.layout.name_addr(self.r.entry))
        row = self.tail_row(target)
        back = self.back_check(ret)
        if row and not row[2] and row[3] == back and back in ('BX_TAIL_ROM', 'BX_TAIL_SHELL'):
            # The ROM's or the shell's own routine: both passes in line.
            key, fn, rp, check = row
            self.decls.add(fn + BODY)
            self.out('if (bx_call_row<%s>(ctx, R, %s, 0x%sU, %s%s, 0x%sU, 0x%sU, 0x%sU, &%s_psx_bios_module_tables)) goto %s;'
                     % (check, tgt_expr, h8(key), fn, BODY, h8(ret), h8(self.t.layout.resume_key(ret)), name,
                        self.t.prefix, self.label(ret)), ind)
        elif (row or target is None) and self.row_pc(ret) and runtime_key(ret) == self.t.layout.resume_key(ret):
            # Another routine's entry, or a row the runtime keeps for the pc:
            # its pass and the way back made directly when nothing needs more.
            # The keys the translator knows go in as constants.
            rk = h8(self.t.layout.resume_key(ret))
            if row and runtime_key(target) == row[0] and not row[2]:
                # Another routine's entry: both passes tested in line against
                # the row cache, its body entered directly.
                self.decls.add(row[1] + BODY)
                self.out('if (bx_call_row<BX_TAIL_KEPT>(ctx, R, %s, 0x%sU, %s%s, 0x%sU, 0x%sU, 0x%sU, '
                         '&%s_psx_bios_module_tables)) goto %s;'
                         % (tgt_expr, h8(row[0]), row[1], BODY, h8(ret), rk, name, self.t.prefix, self.label(ret)), ind)
            elif row and runtime_key(target) == row[0]:
                self.out('if (bx_call_key(ctx, R, %s, 0x%sU, 0x%sU, 0x%sU, 0x%sU, &%s_psx_bios_module_tables)) goto %s;'
                         % (tgt_expr, h8(row[0]), h8(ret), rk, name, self.t.prefix, self.label(ret)), ind)
            else:
                self.out('if (bx_call(ctx, R, %s, 0x%sU, 0x%sU, 0x%sU, &%s_psx_bios_module_tables)) goto %s;'
                         % (tgt_expr, h8(ret), rk, name, self.t.prefix, self.label(ret)), ind)
        else:
            self.out('if (bx_cross(ctx, R, 0x%sU, 0x%sU)) goto %s;' % (h8(ret), name, self.label(ret)), ind)
        self.out('goto L_exit;', ind)

    @staticmethod
    def row_pc(pc):
        """Not a pc a pass leaves to the trampoline: one the function trace
        always records, or a vector stub."""
        phys = pc & SEG_MASK
        return phys >= 0x40 and (pc & 0x1FFFFFEF) != 0xA0 and phys != 0xC0

    def back_check(self, ret):
        """The RAM check of the row a call's return to ret runs, as tail_row picks it."""
        if self.has_rfe or runtime_key(ret) != self.t.layout.resume_key(ret):
            return None
        if self.r.kind == 'rom' and ret >> 29 == 5:
            return 'BX_TAIL_ROM'
        if self.r.kind == 'shell' and ret >> 29 == 4 and (ret & SEG_MASK) < 0x200000:
            return 'BX_TAIL_SHELL'
        return None

    def go(self, target, ind, at=None, checked=False):
        """Control continues at a constant target after the flush (checked:
        the interrupt check at target was made with it)."""
        if not checked:
            self.out('bx_check_irq(ctx, R, 0x%su);' % h8(target), ind)
        if self.internal(target):
            if at is not None and target <= at:
                # A loop hands back to the trampoline when the session must
                # stop, so no guest loop keeps the host.
                self.out('if (bx_must_yield(R)) { ctx->pc = 0x%sU; goto L_exit; }' % h8(target), ind)
            self.out('goto %s;' % self.label(target), ind)
        else:
            self.leave_to('0x%su' % h8(target), ind, target)

    def emit(self):
        t, r = self.t, self.r
        self.out('// ---- routine %s (%s, body 0x%08X-0x%08X)' % (h8(t.layout.name_addr(r.entry)), r.sym,
                                                                   r.entry, r.end), 0)
        # The body, entered by the routine's function below and by other
        # routines' tails, which hand their count and view on in registers.
        self.out('BX_BODY void %s%s(CPUState* ctx, uint64_t cyc, uint64_t due, uint32_t attn) {' % (self.name, BODY), 0)
        self.out('uint32_t* const r = ctx->gpr;')
        self.out('(void)r;')
        self.out('BxRun R{cyc, due, attn};')
        self.out('bx_enter_body(0x%su);' % h8(t.layout.name_addr(r.entry)))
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
            self.block_rest(insns, charge)
            outside = self.outside[start]
            i = 0
            while i < len(insns):
                x = insns[i]
                n = 0 if x.rs in outside else self.run_length(insns, i)
                for y in insns[i:i + max(n, 1)]:
                    outside = self.step_outside(outside, y)
                if n:
                    xs = insns[i:i + n]
                    only_stores = all(y.w == 0 or (y.op in RUN_WIDTH and not y.is_load) for y in xs)
                    (self.store_run if only_stores else self.run)(xs)
                    i += n
                    continue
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
        self.out('extern "C" void %s(CPUState* ctx) {' % self.name, 0)
        self.out('BxRun R;')
        self.out('bx_enter(R);')
        self.out('%s%s(ctx, R.cyc, R.due, R.attn);' % (self.name, BODY))
        self.out('}', 0)
        return self.lines

    def block_rest(self, insns, charge):
        """What the block charges from each of its instructions on: a device
        sees an access off main RAM with that off the clock."""
        base = (charge - LOAD_CHARGE * sum(1 for x in insns if x.is_load)) // len(insns)
        self.base = base
        self.rest = {}
        for x in insns:
            self.rest[x.pc] = charge
            charge -= base + (LOAD_CHARGE if x.is_load else 0)

    def after(self, x):
        return '%du' % self.rest[x.pc]

    def early(self, x):
        """What the block charges after x's own cycles: work the multiply unit
        does before the block ends."""
        return '%du' % max(self.rest[x.pc] - self.base, 0)

    # -- runs of accesses off one base --
    def run_length(self, insns, i):
        """How many instructions from insns[i] on form a run: loads and stores
        of bytes, halves and words off one base register, each offset a
        multiple of its width, with only plain register arithmetic that
        leaves the base alone between them; a load into the base ends it.
        0 below two accesses. Delay slots are left to their transfers."""
        x = insns[i]
        if x.op not in RUN_WIDTH:
            return 0
        S = x.rs
        n = accesses = last = 0
        for y in insns[i:]:
            if y.is_transfer:
                break
            if y.op in RUN_WIDTH:
                if y.rs != S or simm(y.w) % RUN_WIDTH[y.op]:
                    break
                n += 1
                accesses += 1
                last = n
                if y.is_load and y.rt == S:
                    break
            elif y.w == 0 or (y.op in RUN_ALU and y.dest() != S):
                n += 1
            else:
                break
        return last if accesses >= 2 else 0

    def run(self, xs):
        """One road test for the whole run, then plain moves between its
        arithmetic; when it fails, each instruction takes its own road, so
        faults and slow accesses fall where they would one by one."""
        S = xs[0].rs
        acc = [x for x in xs if x.op in RUN_WIDTH]
        offs = [simm(x.w) for x in acc]
        lo, hi = min(offs), max(offs)
        widest = max(RUN_WIDTH[x.op] for x in acc)
        opens = sorted(set(('BX_LD%d' if x.is_load else 'BX_ST%d') % RUN_WIDTH[x.op] for x in acc))
        self.out('{ const uint32_t rb = r[%d];  // %d accesses off one base' % (S, len(acc)))
        base = '' if all(o % widest == 0 for o in offs) else 'rb, '
        self.out('if (bx_run_road<%d>(R, %s, %srb + 0x%sU, rb + 0x%sU)) [[likely]] {'
                 % (widest, ' | '.join(opens), base, h8(lo), h8(hi)), 2)
        self.run_moves(xs, 'bx_run_store')
        self.heard(xs, lo, hi, widest, base)
        for x in xs:
            self.insn(x, 3)
        self.out('}', 2)
        self.out('}')

    def run_moves(self, xs, store):
        for x in xs:
            if x.op not in RUN_WIDTH:
                self.insn(x, 3)
                continue
            self.out('// %08X: %s' % (x.pc, x.text()), 3)
            w, off = RUN_WIDTH[x.op], h8(simm(x.w))
            if x.is_load:
                if x.rt:
                    self.out('r[%d] = bx_run_load<%d, %s>(rb + 0x%sU);'
                             % (x.rt, w, 'true' if x.op in ('LB', 'LH') else 'false', off), 3)
            else:
                self.out('%s<%d>(rb + 0x%sU, r[%d], 0x%sU);' % (store, w, off, x.rt, h8(x.pc)), 3)

    def heard(self, xs, lo, hi, widest, base, span=0):
        """The road of a run while a debug server listens: its loads counted
        and its stores logged, one test for all; then the roads one by one,
        rare: kept off the hot code. A run of stores alone (span: its bytes)
        whose span of RAM the store run's test passes with no turn watched
        puts each store's bytes after its record."""
        acc = [x for x in xs if x.op in RUN_WIDTH]
        count = lambda load, w: sum(1 for x in acc if x.is_load == load and RUN_WIDTH[x.op] == w)
        lds = sorted(set('BX_LD%d' % RUN_WIDTH[x.op] for x in acc if x.is_load)) or ['0u']
        b = base[:-2] if base else 'rb + 0x%sU' % h8(lo)
        self.out('} else if (bx_run_heard<%d>(R, %s, %du, %s, rb + 0x%sU, rb + 0x%sU)) {'
                 % (widest, ' | '.join(lds), sum(1 for x in acc if not x.is_load), b, h8(lo), h8(hi)), 2)
        if span:
            self.span_stores(acc, lo, span, 'bx_store_run_heard_at', lambda x:
                             'bx_store_put_heard<%d>(p + %d, rb + 0x%sU, r[%d], 0x%sU);  // %s'
                             % (RUN_WIDTH[x.op], simm(x.w) - lo, h8(simm(x.w)), x.rt, h8(x.pc), x.text()),
                             'bx_run_store_heard')
        else:
            self.run_moves(xs, 'bx_run_store_heard')
        self.out('bx_run_heard_done(R, %s);' % ', '.join('%du' % count(ld, w) for ld in (True, False) for w in (1, 2, 4)),
                 3)
        self.out('} else {', 2)
        self.out('bx_rare();', 3)

    def span_stores(self, acc, lo, span, at, put, one):
        """A store run's stores over its span found in place (at): each put
        there, then the run's marks; else each stored on its own (one)."""
        self.out('if (uint8_t* const p = %s(rb + 0x%sU, %du)) [[likely]] {' % (at, h8(lo), span), 3)
        for x in acc:
            self.out(put(x), 4)
        self.out('bx_store_run_done(rb + 0x%sU, %du, 0x%sU);' % (h8(lo), len(acc), h8(acc[-1].pc)), 4)
        self.out('} else {', 3)
        for x in acc:
            self.out('%s<%d>(rb + 0x%sU, r[%d], 0x%sU);' % (one, RUN_WIDTH[x.op], h8(simm(x.w)), x.rt, h8(x.pc)), 4)
        self.out('}', 3)

    def store_run(self, xs):
        """A run of stores alone, as a routine saves its registers: its road
        open, one span test, then each store only its bytes; else the run's
        stores one by one as run() makes them."""
        S = xs[0].rs
        acc = [x for x in xs if x.op in RUN_WIDTH]
        offs = [simm(x.w) for x in acc]
        lo = min(offs)
        span = max(o + RUN_WIDTH[x.op] for o, x in zip(offs, acc)) - lo
        widest = max(RUN_WIDTH[x.op] for x in acc)
        opens = ' | '.join(sorted(set('BX_ST%d' % RUN_WIDTH[x.op] for x in acc)))
        base = '' if all(o % widest == 0 for o in offs) else 'rb, '
        self.out('{ const uint32_t rb = r[%d];  // %d stores off one base' % (S, len(acc)))
        self.out('if (bx_run_road<%d>(R, %s, %srb + 0x%sU, rb + 0x%sU)) [[likely]] {'
                 % (widest, opens, base, h8(lo), h8(max(offs))), 2)
        self.span_stores(acc, lo, span, 'bx_store_run_at', lambda x: 'bx_store_put<%d>(p + %d, r[%d]);  // %08X: %s'
                         % (RUN_WIDTH[x.op], simm(x.w) - lo, x.rt, x.pc, x.text()), 'bx_run_store')
        self.heard(xs, lo, max(offs), widest, base, span)
        for x in xs:
            self.insn(x, 3)
        self.out('}', 2)
        self.out('}')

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
                o('  bx_muldiv_set(ctx, R, bx_mult_latency_s(int32_t(a)), %s);' % self.early(x))
            elif op == 'MULTU':
                o('  const uint64_t p = uint64_t(a) * uint64_t(b);')
                o('  ctx->lo = uint32_t(p); ctx->hi = uint32_t(p >> 32);')
                o('  bx_muldiv_set(ctx, R, bx_mult_latency_u(a), %s);' % self.early(x))
            elif op == 'DIV':
                o('  bx_div(ctx, a, b);')
                o('  bx_muldiv_set(ctx, R, PSX_DIV_LATENCY, %s);' % self.early(x))
            else:
                o('  if (b == 0) { ctx->lo = 0xFFFFFFFFu; ctx->hi = a; } else { ctx->lo = a / b; ctx->hi = a % b; }')
                o('  bx_muldiv_set(ctx, R, PSX_DIV_LATENCY, %s);' % self.early(x))
            o('  bx_pgxp_muldiv(ctx, R, %s, ctx->hi, ctx->lo, a, b); }' % W)
        elif op in ('MFHI', 'MFLO'):
            f = 'hi' if op == 'MFHI' else 'lo'
            # A move into r0 still waits for the unit, as in the other engines.
            o('bx_muldiv_stall(ctx, R, %s);' % self.after(x))
            if D:
                o('r[%d] = ctx->%s; bx_pgxp_alu(ctx, R, %s, r[%d], ctx->%s, 0);' % (D, f, W, D, f))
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
            o('bx_mtc0_step(ctx, R, %d, r[%d]);' % (D, T))
        elif op == 'RFE':
            o('bx_rfe(ctx, R);')
        elif op == 'SYSCALL':
            o('ctx->pc = %s;' % P)
            o('{ int left; BX_CALL(left = psx_syscall(ctx, r[2])); if (left) goto L_exit; }')
        elif op == 'BREAK':
            o('BX_CALL(psx_break(ctx, 0x%05XU, %s));' % ((x.w >> 6) & 0xFFFFF, P))
            o('goto L_exit;')
        else:
            raise XlateError('no translation for %s at 0x%08X' % (op, x.pc))

    def load(self, x, o, W, P):
        op, S, T, A = x.op, x.rs, x.rt, self.after(x)
        a = 'r[%d] + 0x%sU' % (S, h8(simm(x.w)))
        o('{ const uint32_t a = %s;' % a)
        set_t = 'r[%d] = v; ' % T if T else ''
        if op in ('LWL', 'LWR'):
            # The merged register is what is reported.
            v = '%s(r[%d], bx_load<4>(ctx, R, a & ~3u, %s), a)' % ('bx_lwl' if op == 'LWL' else 'bx_lwr', T, A)
            o('  const uint32_t v = %s;' % v)
            o('  %sbx_pgxp_load(ctx, R, %s, a, v); }' % (set_t, W))
            return
        # The others extend, report and (words and halves) raise the address
        # error themselves, off the inline road.
        w, sign = {'LW': (4, 'false'), 'LH': (2, 'true'), 'LHU': (2, 'false'), 'LB': (1, 'true'),
                   'LBU': (1, 'false')}[op]
        if x.pc in self.io:
            o('  uint32_t v;')
            o('  if (bx_io_road<%d>(R, BX_LD%d, a)) [[likely]] v = bx_io_load<%d, %s, %s>(ctx, R, a, %s);'
              % (w, w, w, sign, 'true' if self.io[x.pc] else 'false', A))
            o('  else if (bx_io_road<%d>(R, BX_LDC, a)) v = bx_io_load_counted<%d, %s, %s>(ctx, R, a, %s);'
              % (w, w, sign, 'true' if self.io[x.pc] else 'false', A))
            if w > 1:
                o('  else if (!bx_load_at<%d, %s>(ctx, R, a, %s, %s, v, %s)) goto L_exit;' % (w, sign, P, W, A))
            else:
                o('  else v = bx_load_to<1, %s>(ctx, R, a, %s, %s);' % (sign, W, A))
        elif w > 1:
            o('  uint32_t v;')
            o('  if (!bx_load_at<%d, %s>(ctx, R, a, %s, %s, v, %s)) goto L_exit;' % (w, sign, P, W, A))
        else:
            o('  const uint32_t v = bx_load_to<1, %s>(ctx, R, a, %s, %s);' % (sign, W, A))
        o('  %s}' % set_t)

    def store(self, x, o, W, P):
        op, S, T, A = x.op, x.rs, x.rt, self.after(x)
        o('{ const uint32_t a = r[%d] + 0x%sU;' % (S, h8(simm(x.w))))
        # A word or half store raises the address error itself and notes
        # its pc once it is known to store; the whole register goes in, the
        # store takes its low bytes and reports it.
        if x.pc in self.io:
            w = RUN_WIDTH[op]
            o('  if (bx_io_road<%d>(R, BX_ST%d, a)) [[likely]] {' % (w, w))
            o('    g_debug_last_store_pc = %s;' % P)
            o('    bx_io_store<%d, %s>(ctx, R, a, r[%d], %s);' % (w, 'true' if self.io[x.pc] else 'false', T, A))
            if op == 'SB':
                o('  } else {')
                o('    g_debug_last_store_pc = %s;' % P)
                o('    bx_store_to<1>(ctx, R, a, r[%d], %s, %s);' % (T, W, A))
                o('  } }')
            else:
                o('  } else if (!bx_store_at<%d>(ctx, R, a, r[%d], %s, %s, %s)) goto L_exit; }' % (w, T, P, W, A))
        elif op == 'SW':
            o('  if (!bx_store_at<4>(ctx, R, a, r[%d], %s, %s, %s)) goto L_exit; }' % (T, P, W, A))
        elif op == 'SH':
            o('  if (!bx_store_at<2>(ctx, R, a, r[%d], %s, %s, %s)) goto L_exit; }' % (T, P, W, A))
        elif op == 'SB':
            o('  g_debug_last_store_pc = %s;' % P)
            o('  bx_store_to<1>(ctx, R, a, r[%d], %s, %s); }' % (T, W, A))
        else:
            o('  g_debug_last_store_pc = %s;' % P)
            f = 'bx_swl' if op == 'SWL' else 'bx_swr'
            o('  bx_store<4>(ctx, R, a & ~3u, %s(bx_load<4>(ctx, R, a & ~3u, %s), r[%d], a), %s);' % (f, A, T, A))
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
        # The block end's flush and the interrupt check at the pc control
        # goes on at, one test while neither has anything to do.
        if cond and not x.always:
            resume = '(%s) ? 0x%sU : 0x%sU' % (cond, h8(x.target), h8(P + 8))
        elif op in ('JR', 'JALR'):
            resume = 'tgt'
        else:
            resume = '0x%sU' % h8(x.target)
        self.out('bx_block_end(ctx, R, %s);' % resume, 2)
        if cond and x.always:
            self.go(x.target, 2, P, checked=True)
        elif cond:
            call = op in ('BLTZAL', 'BGEZAL')
            self.out('if (%s) {' % cond, 2)
            if call:
                self.call_out('0x%sU' % h8(x.target), P + 8, 3, x.target)
            elif not self.internal(x.target):
                self.leave_to('0x%sU' % h8(x.target), 3, x.target)
            else:
                self.go(x.target, 3, P, checked=True)
            self.out('}', 2)
            self.go(P + 8, 2, checked=True)
        elif op == 'J':
            self.go(x.target, 2, P, checked=True)
        elif op == 'JAL':
            self.call_out('0x%sU' % h8(x.target), P + 8, 2, x.target)
        elif op == 'JALR' and link:
            self.call_out('tgt', P + 8, 2)
        else:
            if op == 'JR' and S != 31 and not self.r.restore_escape:
                # Through a table or a saved address: to whatever row is there.
                self.out('ctx->pc = tgt;', 2)
                check = 'BX_TAIL_CHECKED' if self.has_rfe else 'BX_TAIL_KEPT'
                self.out('if (bx_tail_to<%s>(ctx, R, tgt, &%s_psx_bios_module_tables, %s_psx_bios_bodies)) return;'
                         % (check, self.t.prefix, self.t.prefix), 2)
                self.out('goto L_exit;', 2)
            else:
                self.leave_to('tgt', 2)
        self.out('}')
