"""The instructions of a unit function, written against the unit head
(unit_head.py): the guest-only forms the BIOS decoder lacks (coprocessor 2)
and each instruction's C, with its load delay, slow-path calls and exits.
UnitEmitter (unit_xlate.py) writes the blocks and transfers around them."""
from xlate_decode import Insn
from xlate_image import simm, u32


def gte_word(ctrl, n):
    """The C of a GTE register read while the GTE is idle. The context's words
    are kept in the form they read back in, so most reads are a load; LZCR
    goes through the runtime (a zeroed context stores 0 there, reads 32)."""
    if ctrl:
        return 'c->gte_ctrl[%d]' % n
    if n == 31:
        return 'SLOT(PsxCbGteRead, PSX_SLOT_GTE_READ_DATA)(c, 31)'
    return 'c->gte_data[%d]' % (14 if n == 15 else n)  # SXYP mirrors SXY2


class Refusal(Exception):
    """A unit the loader's structural rules (or this generator) cannot take: class, detail."""

    def __init__(self, cls, detail):
        Exception.__init__(self, detail)
        self.cls = cls


def decode(pc, w):
    """bios_xlate's decoder plus what guest code has beyond the BIOS: coprocessor 2."""
    i = Insn(pc, w)
    opc = w >> 26
    if opc == 0x12:
        rs = (w >> 21) & 31
        if w & (1 << 25):
            i.op = 'COP2'
        elif rs == 0:
            i.op = 'MFC2'
        elif rs == 2:
            i.op = 'CFC2'
        elif rs == 4:
            i.op = 'MTC2'
        elif rs == 6:
            i.op = 'CTC2'
        else:
            i.op = None
    elif opc == 0x32:
        i.op = 'LWC2'
    elif opc == 0x3A:
        i.op = 'SWC2'
    return i


def dest(i):
    if i.op in ('MFC2', 'CFC2'):
        return i.rt
    return i.dest()


def reads(i):
    if i.op in ('MTC2', 'CTC2'):
        return {i.rt}
    if i.op in ('LWC2', 'SWC2'):
        return {i.rs}
    return i.reads()



# What may run between an in-line store and the publishing of its pc:
# nothing here calls the runtime on its common road (a load does only on its
# slow road, which publishes it first; a store's own road sets it).
QUIET = {'ADDU', 'SUBU', 'AND', 'OR', 'XOR', 'NOR', 'SLT', 'SLTU', 'SLL', 'SRL', 'SRA', 'SLLV', 'SRLV', 'SRAV',
         'ADDIU', 'SLTI', 'SLTIU', 'ANDI', 'ORI', 'XORI', 'LUI', 'MTHI', 'MTLO',
         'LW', 'LH', 'LHU', 'LB', 'LBU', 'SW', 'SH', 'SB'}
SEG = 0x1FFFFFFF


class InsnEmitter:
    """Instruction emission; the emitter supplies c, o, r, w, trap, pr_, fl and slot_of."""

    # The pc of the last in-line store, not yet published. The runtime reads
    # it only when it is called, so a straight run of quiet instructions
    # publishes it once, at its end or on a slow road.
    st_pend = None

    def quiet_on(self, p):
        """Whether the straight-line code at physical p leaves the store's pc pending."""
        while True:
            i = self.c.code.get(p)
            if i is None or p in self.c.starts or i.is_transfer:
                return False
            if i.w != 0:
                return i.op in QUIET
            p += 4

    def published(self):
        """The C that publishes the pending pc on a slow road ('' when none); it stays pending on the others."""
        if self.st_pend is None:
            return ''
        return 'last_store(0x%08XU); ' % self.st_pend

    def publish(self):
        """The C that publishes the pending pc, no longer pending."""
        s = self.published()
        self.st_pend = None
        return s

    # Loads are delayed: the value lands after the next instruction. The
    # generator keeps one load in flight in (ldr, ldv) and lands it there.
    def insn(self, x, ind):
        o = lambda s: self.o(s, ind)
        op, S, T, D = x.op, x.rs, x.rt, x.rd
        P = '0x%08XU' % x.pc
        if x.w == 0:
            return
        o('// %08X: %s' % (x.pc, x.text() if op not in ('MFC2', 'CFC2', 'MTC2', 'CTC2', 'LWC2', 'SWC2') else op.lower()))
        if op not in QUIET and self.st_pend is not None:
            o(self.publish().rstrip())
        self.insn_body(x, o, op, S, T, D, P)
        if self.st_pend is not None and (self.slot_of is not None or not self.quiet_on((x.pc & SEG) + 4)):
            o(self.publish().rstrip())

    def insn_body(self, x, o, op, S, T, D, P):
        r, w = self.r, self.w
        rr = {'ADDU': 'a + b', 'SUBU': 'a - b', 'AND': 'a & b', 'OR': 'a | b', 'XOR': 'a ^ b', 'NOR': '~(a | b)',
              'SLT': 'U32(S32(a) < S32(b))', 'SLTU': 'U32(a < b)'}
        if op in rr:
            if D:
                o('{ const uint32_t a = %s, b = %s; %s = %s; }' % (r(S), r(T), w(D), rr[op]))
        elif op in ('SLL', 'SRL', 'SRA'):
            e = {'SLL': '%s << %d', 'SRL': '%s >> %d', 'SRA': 'U32(S32(%s) >> %d)'}[op] % (r(T), x.sa)
            if D:
                o('%s = %s;' % (w(D), e))
        elif op in ('SLLV', 'SRLV', 'SRAV'):
            e = {'SLLV': 'a << (b & 31)', 'SRLV': 'a >> (b & 31)', 'SRAV': 'U32(S32(a) >> (b & 31))'}[op]
            if D:
                o('{ const uint32_t a = %s, b = %s; %s = %s; }' % (r(T), r(S), w(D), e))
        elif op in ('ADD', 'SUB', 'ADDI'):
            sign = '-' if op == 'SUB' else '+'
            b = r(T) if op != 'ADDI' else '0x%08XU' % u32(simm(x.w))
            dst = D if op != 'ADDI' else T
            o('{ const int64_t v = S64(S32(%s)) %s S64(S32(%s)); if (v != S64(S32(v))) %s' % (r(S), sign, b, self.trap(P)))
            o('  %s }' % ('%s = U32(v);' % w(dst) if dst else ''))
        elif op in ('ADDIU', 'SLTI', 'SLTIU', 'ANDI', 'ORI', 'XORI'):
            b = '0x%08XU' % (u32(simm(x.w)) if op in ('ADDIU', 'SLTI', 'SLTIU') else x.w & 0xFFFF)
            e = {'ADDIU': 'a + %s', 'SLTI': 'U32(S32(a) < S32(%s))', 'SLTIU': 'U32(a < %s)',
                 'ANDI': 'a & %s', 'ORI': 'a | %s', 'XORI': 'a ^ %s'}[op] % b
            if T:
                o('{ const uint32_t a = %s; %s = %s; }' % (r(S), w(T), e))
        elif op == 'LUI':
            if T:
                o('%s = 0x%08XU;' % (w(T), u32(x.w << 16)))
        elif op in ('MULT', 'MULTU'):
            # The multiply unit's clock only: its setter touches no guest register.
            o('{ const uint32_t a = %s, b = %s; %s(c, a, %du);'
              % (r(S), r(T), 'ux_mult_s' if op == 'MULT' else 'ux_mult_u', max(self.after(x) - 1, 0)))
            if op == 'MULT':
                o('  const uint64_t p = U64(S64(S32(a)) * S64(S32(b)));')
            else:
                o('  const uint64_t p = U64(a) * U64(b);')
            o('  c->lo = U32(p); c->hi = U32(p >> 32); }')
        elif op in ('DIV', 'DIVU'):
            o('{ const uint32_t a = %s, b = %s; ux_muldiv_set(c, 37u, %du);' % (r(S), r(T), max(self.after(x) - 1, 0)))
            if op == 'DIV':
                o('  const int32_t n = S32(a), d = S32(b);')
                o('  if (d == 0) { c->lo = n >= 0 ? 0xFFFFFFFFu : 1u; c->hi = a; }')
                o('  else if (a == 0x80000000u && d == -1) { c->lo = 0x80000000u; c->hi = 0; }')
                o('  else { c->lo = U32(n / d); c->hi = U32(n % d); } }')
            else:
                o('  if (b == 0) { c->lo = 0xFFFFFFFFu; c->hi = a; } else { c->lo = a / b; c->hi = a % b; } }')
        elif op in ('MFHI', 'MFLO'):
            o('ux_muldiv_stall(c, %du);%s' % (self.after(x), ' %s = c->%s;' % (w(D), op[2:].lower()) if D else ''))
        elif op in ('MTHI', 'MTLO'):
            o('c->%s = %s;' % (op[2:].lower(), r(S)))
        elif x.is_load:
            self.load(x, o, P)
        elif op in ('SB', 'SH', 'SW', 'SWL', 'SWR'):
            self.store(x, o, P)
        elif op == 'MFC0':
            o('{ const uint32_t v = c->cop0[%d]; c->ld_which = %d; c->ld_absorb = 0; UNCALM;' % (D, T))
            self.delay(o, T, 'v')
        elif op == 'MTC0':
            if D in (3, 5, 6, 7, 9, 11):
                o('c->cop0[%d] = %s;' % (D, r(T)))
            elif D == 12:
                o('c->cop0[12] = %s; CLK_LOAD;' % r(T))
            elif D == 13:
                # A software interrupt raised here is taken at the next block, as a device's is.
                o('c->cop0[13] = (c->cop0[13] & ~0x300u) | (%s & 0x300u); CLK_LOAD;' % r(T))
        elif op in ('MFC2', 'CFC2'):
            o('if (!(c->cop0[12] & (1u << 30))) %s' % self.trap(P))
            o('{ if (GTE_IDLE(%du)) { c->ld_absorb = 0; c->ld_which = %d; UNCALM; ev = %s; }'
              % (self.after(x), T, gte_word(op == 'CFC2', D)))
            o('  else ev = ux_gte_read(c, %du, %d, %d, %du);' % (op == 'CFC2', T, D, self.after(x)))
            o('  PGXP_COP2(0x%08XU, ev, 0);' % x.w)
            self.delay(o, T, 'ev')
        elif op in ('MTC2', 'CTC2'):
            fn = 'PSX_SLOT_GTE_WRITE_DATA' if op == 'MTC2' else 'PSX_SLOT_GTE_WRITE_CTRL'
            o('if (!(c->cop0[12] & (1u << 30))) %s' % self.trap(P))
            o('{ ev = %s;' % r(T))
            o('  if (GTE_IDLE(%du)) SLOT(PsxCbGteWrite, %s)(c, %d, ev);' % (self.after(x), fn, D))
            o('  else ux_gte_write(c, %du, %d, ev, %du);' % (op == 'CTC2', D, self.after(x)))
            o('  PGXP_COP2(0x%08XU, ev, 0); }' % x.w)
        elif op == 'LWC2':
            o('if (!(c->cop0[12] & (1u << 30))) %s' % self.trap(P))
            o('{ ea = %s + 0x%08XU; if (ea & 3) %s' % (r(S), u32(simm(x.w)), self.trap(P)))
            o('  RD32(ev, ea, %du);' % self.placed(x))
            o('  if (GTE_IDLE(%du)) SLOT(PsxCbGteWrite, PSX_SLOT_GTE_WRITE_DATA)(c, %d, ev);' % (self.after(x), T))
            o('  else ux_gte_write(c, 0u, %d, ev, %du);' % (T, self.after(x)))
            o('  PGXP_COP2(0x%08XU, ev, ea); }' % x.w)
        elif op == 'SWC2':
            o('if (!(c->cop0[12] & (1u << 30))) %s' % self.trap(P))
            o('{ ea = %s + 0x%08XU; if (ea & 3) %s' % (r(S), u32(simm(x.w)), self.trap(P)))
            o('  if (GTE_IDLE(%du)) ev = %s;' % (self.after(x), gte_word(False, T)))
            o('  else ev = ux_gte_read_stalled(c, %d, %du);' % (T, self.after(x)))
            o('  WR32(ea, ev, %s, %du); PGXP_COP2(0x%08XU, ev, ea);' % (P, self.placed(x), x.w))
            if 12 <= T <= 15:  # the precise screen positions follow only these
                o('  SLOT(PsxCbPrecisionStore, PSX_SLOT_GTE_PRECISION_STORE)(ea, %d);' % T)
            o('}')
        elif op == 'COP2':
            # Run as the interpreter runs it (ux_gte_command in the unit head), at
            # its place in the block it charged, once its own cycle is over:
            # nothing here reads or writes a guest register.
            cmd = x.w & 0x1FFFFFF
            o('if (!(c->cop0[12] & (1u << 30))) %s' % self.trap(P))
            o('ux_gte_command(c, 0x%07XU, %du);' % (cmd, max(self.after(x) - 1, 0)))
        else:
            raise Refusal('unsupported', 'no translation for %s at 0x%08X' % (op, x.pc))

    def delay(self, o, T, v):
        """A delayed write of v to register T: lands after the next instruction."""
        o('  ldr = %d; ldv = %s; }' % (T if T else 32, v))
        self.fl = T if T else None

    # The hot copy of a guarded block (unit_guard): its frame accesses are
    # made at their place past the guard's local; another access that may
    # not be made in line leaves for the cold copy before it ran.
    def guarded(self, x):
        return self.guard.access.get(x.pc) if self.guard is not None else None

    def load(self, x, o, P):
        op, S, T = x.op, x.rs, x.rt
        o('{ ea = %s + 0x%08XU;' % (self.r(S), u32(simm(x.w))))
        g = self.guarded(x)
        if op in ('LW', 'LH', 'LHU', 'LBU', 'LB'):
            k = {'LW': '32', 'LH': '16', 'LHU': '16', 'LBU': '8', 'LB': '8'}[op]
            if g is not None:
                o({'8': '  ev = %s[%d];', '32': '  memcpy(&ev, %s + %d, 4);',
                   '16': '  { uint16_t h_; memcpy(&h_, %s + %d, 2); ev = h_; }'}[k] % g)
            elif self.guard is not None:
                o({'8': '  if (LIKELY(UX_KN(ea, K->kw, 3u))) ev = *UX_RAM(ea);',
                   '32': '  if (LIKELY(UX_KW(ea, K->kw))) memcpy(&ev, UX_RAM(ea), 4);',
                   '16': '  if (LIKELY(UX_KN(ea, K->kw, 2u))) { uint16_t h_; memcpy(&h_, UX_RAM(ea), 2); '
                         'ev = h_; }'}[k])
                o('  else { lq = ux_lp%s_slow(ea); if (UNLIKELY(lq >> 32)) %s ev = U32(lq); }' % (k, self.to_cold(x.pc & SEG)))
            # The stack and the data of a game's code: read in line.
            elif k == '8':
                o('  if (LIKELY(UX_KN(ea, K->kw, 3u))) ev = *UX_RAM(ea);')
                o('  else { %sev = ux_ld8_slow(c, ea, %du); }' % (self.published(), self.placed(x)))
            elif k == '32':
                o('  if (LIKELY(UX_KW(ea, K->kw))) memcpy(&ev, UX_RAM(ea), 4);')
                o('  else { %slq = ux_ld32_slow(c, ea, %du); if (UNLIKELY(lq >> 32)) %s ev = U32(lq); }'
                  % (self.published(), self.placed(x), self.trap(P)))
            else:
                o('  if (LIKELY(UX_KN(ea, K->kw, 2u))) { uint16_t h_; memcpy(&h_, UX_RAM(ea), 2); ev = h_; }')
                o('  else { %slq = ux_ld16_slow(c, ea, %du); if (UNLIKELY(lq >> 32)) %s ev = U32(lq); }'
                  % (self.published(), self.placed(x), self.trap(P)))
            if op == 'LH':
                o('  ev = U32(S32(S16(ev)));')
            elif op == 'LB':
                o('  ev = U32(S32(S8(ev)));')
        else:
            # A load still in flight to the same register is merged, not the stale value.
            held = self.pr_[0]
            if not T or held == '32u':
                cur = self.r(T)
            elif held == 'pr':
                cur = '(pr == %d ? pv : %s)' % (T, self.r(T))
            else:
                cur = 'pv' if held == '%du' % T else self.r(T)
            lanes = '(2u << (ea & 3)) - 1u' if op == 'LWL' else '(0xFu << (ea & 3)) & 0xFu'
            o('  ev = ux_ld32_lanes(c, ea & ~3u, %s, %du); ev = %s(%s, ev, ea);'
              % (lanes, self.placed(x), op.lower(), cur))
        self.delay(o, T, 'ev')

    def ra(self):
        """The return address a store's record holds: the hot copy's local once it wrote it, and
        in a listening copy from its start (read again after each of its stores to main RAM, which
        the compiler may not tell from the CPU state)."""
        if self.hot is not None and (self.listen or 31 in self.hot.written):
            return self.hot.read(31)
        return 'c->gpr[31]'

    def store(self, x, o, P):
        op, S, T = x.op, x.rs, x.rt
        o('{ ea = %s + 0x%08XU;' % (self.r(S), u32(simm(x.w))))
        t = self.r(T)
        if op in ('SW', 'SH', 'SB'):
            # The whole register goes to the accessors, as the interpreter
            # hands it to the bus: the I/O page's 32-bit files take all of it.
            k, v = {'SW': '32', 'SH': '16', 'SB': '8'}[op], t
            # In line while nothing watches the page (as ux_st32, ux_st16 and
            # ux_st8 make it; only a word can be the noted one). A game's
            # stores to its own globals meet watched pages all the time: that
            # road is no cold one.
            g = self.guarded(x)
            if g is not None or self.guard is not None:
                put = {'32': 'ev = %s; memcpy(%%s, &ev, 4);' % v, '8': '%%s = U8(%s);' % t,
                       '16': 'const uint16_t h_ = (uint16_t)(%s); memcpy(%%s, &h_, 2);' % t}[k]
                # The hot copy counts its stores where control leaves it.
                sc = '' if self.hot is not None else '++K->sc; '
                # A copy holding its registers in locals moves the hook's
                # count where control leaves it; one without, at each record.
                n = self.guard.stores
                seq = '' if self.hot is not None else ' wg_->seq = sq_ + %du;' % (n + 1)
                if not self.listen:
                    pass  # the copy runs while the hook does not listen
                elif g is not None:
                    # While the store hook listens its ring takes the record
                    # first (the guard saw that it wants none of them).
                    o('  st_put(wr_ + %d, o%s + %du, %su, %s, %s, %s);%s'
                      % (4 * n, g[0][1:], g[1], {'32': 4, '16': 2, '8': 1}[k], v, P, self.ra(), seq))
                if g is not None:
                    o('  %s%s }' % (sc, put % ('%s[%d]' % g if k == '8' else '%s + %d' % g)))
                else:
                    # As a load's test, and the page's plain byte (the mode,
                    # its watch, the trap word): a load and a store of one
                    # address share the first. A page where code ran or holding
                    # the game's text takes the store too: its write generation
                    # moves, as the bus's store moves it. A listening hook's
                    # ring takes the record first.
                    test = {'32': 'UX_KW(ea, K->kw)', '16': 'UX_KN(ea, K->kw, 2u)', '8': 'UX_KN(ea, K->kw, 3u)'}[k]
                    o('  if (LIKELY(%s && UX_PLAIN(ea))) {' % test)
                    rec = ''
                    if self.listen:
                        rec = 'if (!ux_lg%s(wr_ + %d, wg_, ea, %s, %s, %s)) %s%s ' % (
                            k, 4 * n, v, P, self.ra(), self.to_cold(x.pc & SEG), seq)
                        o('    ' + rec.rstrip())
                    o('    UX_PLAIN_GEN(ea);')
                    o('    %s%s }' % (sc, put % ('*UX_RAM(ea)' if k == '8' else 'UX_RAM(ea)')))
                    # Off the in-line test the ring takes the record at the hook's
                    # next place: a copy that moves the count only where control
                    # leaves it puts the count at this store's place first.
                    at = ' wg_->seq = sq_ + %du;' % n if self.hot is not None and self.listen else ''
                    # The trap word's page, the record first where the hook listens.
                    o('  else if (%s && UX_TRAP_PAGE(ea, %su)) { %sUX_TRAP_PAGE_GEN(ea); %s%s }'
                      % (test, {'32': 4, '16': 2, '8': 1}[k], rec, sc, put % ('*UX_RAM(ea)' if k == '8' else 'UX_RAM(ea)')))
                    o('  else {%s if (UNLIKELY(!ux_sp%s_slow(ea, %s, %s%s, %s))) %s } }'
                      % (at, k, v, P, ', 0' if self.hot is not None else ', 1', self.ra(), self.to_cold(x.pc & SEG)))
                if self.hot is not None:
                    self.hot.stores += 1
                if self.guard is not None:
                    self.guard.stores += 1
                self.st_pend = x.pc
                return
            put = {'32': '++K->sc; ev = %s; memcpy(UX_RAM(ea), &ev, 4); }' % v,
                   '8': '++K->sc; *UX_RAM(ea) = U8(%s); }' % t,
                   '16': '++K->sc; const uint16_t h_ = (uint16_t)(%s); memcpy(UX_RAM(ea), &h_, 2); }' % t}[k]
            # Nothing watches its page, it is not the trap word.
            ok = {'32': 'UX_KW(ea, %s) && UX_BARE(ea, 4u)',
                  '16': 'UX_KN(ea, %s, 2u) && UX_BARE(ea, 2u)',
                  '8': 'UX_KN(ea, %s, 3u) && UX_BARE(ea, 1u)'}[k]
            o('  if (LIKELY(%s)) {' % (ok % 'K->kwq'))
            o('    %s' % put)
            # While the hook listens (wl: kwq is 4) its ring takes the record
            # in line where the accessor's road would make it.
            o('  else if (UNLIKELY(K->wl) && %s && st_log(UX_KO(ea), %su, %s, %s, %s)) {'
              % (ok % '0x80000000u', {'32': 4, '16': 2, '8': 1}[k], v, P, self.ra()))
            o('    %s' % put)
            # The accessor's road notes this store's pc itself, unless the
            # store is misaligned: the one before it is then the last.
            o('  else { sq = ux_st%s(c, ea, %s, %s, %du); if (UNLIKELY(sq > 1)) { %s%s } } }'
              % (k, v, P, self.placed(x), self.published(), self.trap(P)))
            self.st_pend = x.pc
        elif op == 'SWL':
            o('  al = ea & ~3u; sh = (ea & 3) * 8; RD32(em, al, %du);' % self.placed(x))
            o('  WR32(al, (em & ~(0xFFFFFFFFu >> (24 - sh))) | (%s >> (24 - sh)), %s, %du); }' % (t, P, self.placed(x)))
        else:
            o('  al = ea & ~3u; sh = (ea & 3) * 8; RD32(em, al, %du);' % self.placed(x))
            o('  WR32(al, (em & ~(0xFFFFFFFFu << sh)) | (%s << sh), %s, %du); }' % (t, P, self.placed(x)))
