"""The translator's analysis: routines from the image's symbols, their
reachable code, blocks and charges, resume points, the loops that only poll
and the load-delay checks."""
import struct

from xlate_decode import REG, STORES, Insn
from xlate_image import ROM_BASE, ROM_SIZE, XlateError, Layout, parse_fold, parse_range, read_elf_symbols, \
    STT_FUNC, STT_NOTYPE, STT_OBJECT


# Cycle charge per instruction by where the code is fetched from; loads add
# LOAD_CHARGE each.
BASE_CHARGE = {'rom': 5, 'kernel': 1, 'shell': 1}
LOAD_CHARGE = 2
POLL_BODY_MAX = 48   # instructions in the body of a loop that only polls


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
