"""What the units' translator (unit_xlate.py) works out of a block before it
writes it: the interpreter's charge of its instructions, the call that
refills its cache lines, and whether it has the shape of a poll loop."""

from xlate_analyse import LOAD_CHARGE
from unit_insn import decode, dest

PAGE = 4096
SEG_MASK = 0x1FFFFFFF
PROGRAM_RAM = 0x10000  # the kernel below keeps the BIOS's load charge
PROGRAM_LOAD_CHARGE = 4  # main RAM answers a load of the program's in five cycles


def load_charge(i):
    """A load's cycles beyond its issue, as the interpreter charges them."""
    if not i.is_load:
        return 0
    return LOAD_CHARGE if (i.pc & SEG_MASK) < PROGRAM_RAM else PROGRAM_LOAD_CHARGE


REFILL_TAIL = 1 << 16  # PSX_REFILL_TAIL
REFILL_WALKS = 16  # the clock block's refill_charge


def refill_at(va, run, tail):
    """(at, tag) of the record (PsxRefillBlock) of a block of run words from va that lies inside
    one page and before the cache's last line, of at most 64 lines: its index, line count and
    whether its accesses read the tail, and its tag; None for a block the runtime's refill takes
    by pc and count."""
    phys = va & 0x1FFFFFFF
    idx = (phys >> 2) & 1023
    after = ((phys + run * 4 - 1) >> 4) - (phys >> 4)
    if after > (1023 - idx) >> 2 or after > 63:
        return None
    return idx | after << 10 | (REFILL_TAIL if tail else 0), (phys & 0xFFFFF000) | 1


def refill_call(va, run, cost, rec, tail):
    """The C of the head of a block of run words from va that costs cost cycles, whose record
    is rec: while the cache's epoch is not the record's, its refill and the charge with the
    cycles of the lines it fetched, else the charge alone. tail: the block's accesses read
    what the refill fetched past its first line, and its record takes the epoch only where
    that was nothing."""
    test = 'if (%s.epoch != K->icache_epoch)' % rec
    at = refill_at(va, run, tail)
    if at is not None:
        # The record holds the charge: the call is the whole head.
        return '%s K->refill_charge[%d](c, &%s); else CHARGE(%du, %du);' % (
            test, min(at[0] >> 10 & 63, REFILL_WALKS - 1), rec, run, cost)
    keep = 'K->tail ? 0 : K->icache_epoch' if tail else 'K->icache_epoch'
    return '%s { fc = K->refill(0x%08XU, %du); %s.epoch = %s; } CHARGE(%du, %du + fc); fc = 0;' % (
        test, va, run, rec, keep, run, cost)


def sets_ldr(i):
    """An instruction whose result lands after the next one."""
    return (i.is_load or i.op in ('MFC0', 'MFC2', 'CFC2')) and i.op not in ('LWC2',) and dest(i) != 0


def block_cost(cluster, start):
    """(run, cost, loads, line fetch addresses) of the interpreter's block starting at start."""
    run, cost, pc = 0, 0, start
    while True:
        i = cluster.code.get(pc) or decode(cluster.va(pc), cluster.win.word(pc)) if cluster.win.contains(pc) else None
        if i is None:
            break
        run += 1
        cost += 1 + load_charge(i)
        if i.is_transfer:
            nxt = pc + 4
            if nxt % PAGE == 0:
                break  # the delay slot on the next page is charged alone
            d = cluster.code.get(nxt) or decode(cluster.va(nxt), cluster.win.word(nxt))
            run += 1
            cost += 1 + load_charge(d)
            break
        pc += 4
        if pc % PAGE == 0:
            break
    return run, cost


POLL_ALU = {'SLL', 'SRL', 'SRA', 'SLLV', 'SRLV', 'SRAV', 'ADDU', 'SUBU', 'AND', 'OR', 'XOR', 'NOR', 'SLT', 'SLTU',
            'ADDIU', 'SLTI', 'SLTIU', 'ANDI', 'ORI', 'XORI', 'LUI'}
POLL_LOADS = {'LB', 'LBU', 'LH', 'LHU', 'LW'}
POLL_BRANCHES = {'BEQ', 'BNE', 'BLEZ', 'BGTZ', 'BLTZ', 'BGEZ'}


def poll_reads(i):
    if i.w == 0 or i.op == 'LUI':
        return 0
    if i.op in ('SLL', 'SRL', 'SRA'):
        return 1 << i.rt
    if i.op in ('ADDIU', 'SLTI', 'SLTIU', 'ANDI', 'ORI', 'XORI', 'BLEZ', 'BGTZ', 'BLTZ', 'BGEZ') or i.op in POLL_LOADS:
        return 1 << i.rs
    return (1 << i.rs) | (1 << i.rt)


POLL_LOADS_MAX = 3  # the register read and the pointers to it that -O0 code reloads each turn


def poll_loop(cluster, start):
    """(run, cost, earlier loads) when the block at start has the shape of
    the interpreter's poll loops: it branches back to itself, reads memory
    and otherwise only computes from registers each turn sets before it reads
    them: every turn that reads the same values leaves the same state. The
    last load reads the register polled; the earlier ones (the pointer to it,
    reloaded from the stack or a global) must read main RAM, which no turn
    writes. Each load's value lands inside the turn."""
    run, cost = block_cost(cluster, start)
    if run < 3 or run > 16 or (start % PAGE) + 4 * run > PAGE:
        return None
    ops = [cluster.code.get(start + 4 * k) for k in range(run)]
    if any(i is None for i in ops):
        return None
    br = ops[run - 2]
    if br.op not in POLL_BRANCHES or br.target is None or (br.target & SEG_MASK) != start:
        return None
    loads, written = [], 0
    for k, i in enumerate(ops):
        if k == run - 2:
            continue
        if i.w != 0 and i.op not in POLL_ALU and i.op not in POLL_LOADS:
            return None
        if i.op in POLL_LOADS:
            if k + 2 >= run:
                return None
            loads.append(k)
        if i.w != 0 and dest(i):
            written |= 1 << dest(i)
    if not loads or len(loads) > POLL_LOADS_MAX:
        return None
    visible = 1
    for k, i in enumerate(ops):
        if k >= 2 and ops[k - 2].op in POLL_LOADS:
            visible |= 1 << dest(ops[k - 2])
        if poll_reads(i) & written & ~visible:
            return None
        if i.w != 0 and i.op in POLL_ALU and dest(i):
            visible |= 1 << dest(i)
    return run, cost, frozenset(start + 4 * k for k in loads[:-1])
