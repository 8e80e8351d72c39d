// The MIPS R3000A interpreter. Code pages of RAM and ROM are predecoded once
// into flat op records and re-decoded when the bus's store watch shows that
// the page was written. Blocks (a run up to a branch and its delay slot) are
// charged like translated code, by where they are fetched from (ROM 5 cycles
// per instruction, RAM 1, plus 2 per load; psx_code_charge), at block entry,
// so interpreted and translated runs of one routine cost the same. Interrupts are taken at control transfers, as translated code does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/interp_ops.h"
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_ws_interp.h"

namespace {

constexpr uint32_t PAGE_BYTES = 4096;
constexpr uint32_t PAGE_OPS = PAGE_BYTES / 4;
constexpr uint32_t RAM_PAGES = PSX_RAM_8MB / PAGE_BYTES;
constexpr uint32_t ROM_PAGES = PSX_BIOS_BYTES / PAGE_BYTES;
constexpr uint32_t ROM_BASE = 0x1FC00000u;
constexpr uint32_t SEG_MASK = 0x1FFFFFFFu;

constexpr uint32_t SR_IEC = 1u << 0;
constexpr uint32_t SR_IM_SW = 0x300u;
constexpr uint32_t SR_IM2 = 1u << 10;
constexpr uint32_t SR_CU2 = 1u << 30;
constexpr uint32_t CAUSE_CE_SHIFT = 28;

struct InterpPage {
    uint32_t gen;    // store-watch generation the ops were decoded at
    uint32_t base;   // RAM offset of the page, or its physical ROM address
    uint32_t key;    // page_key() of the page
    InterpOp ops[PAGE_OPS + 1];  // + the page-end sentinel
    uint32_t words[PAGE_OPS];    // the instruction words the ops were decoded from
};

struct InterpState {
    std::unique_ptr<InterpPage> ram[RAM_PAGES];
    std::unique_ptr<InterpPage> rom[ROM_PAGES];
    uint64_t insns = 0;
};
InterpState s_interp;

// ---- Decoding ----

inline uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

InterpOp decode(uint32_t w) {
    InterpOp o{};
    const uint32_t opc = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    const uint32_t sa = (w >> 6) & 31, fn = w & 63;
    o.s = uint8_t(rs);
    o.t = uint8_t(rt);
    auto alu_r = [&](uint8_t k) { o.kind = rd ? k : uint8_t(OP_NOP); o.d = uint8_t(rd); };
    auto alu_i = [&](uint8_t k, uint32_t imm) { o.kind = rt ? k : uint8_t(OP_NOP); o.d = uint8_t(rt); o.imm = imm; };
    switch (opc) {
    case 0x00:
        switch (fn) {
        case 0x00: alu_r(OP_SLL); o.imm = sa; break;
        case 0x02: alu_r(OP_SRL); o.imm = sa; break;
        case 0x03: alu_r(OP_SRA); o.imm = sa; break;
        case 0x04: alu_r(OP_SLLV); break;
        case 0x06: alu_r(OP_SRLV); break;
        case 0x07: alu_r(OP_SRAV); break;
        case 0x08: o.kind = OP_JR; break;
        case 0x09: o.kind = OP_JALR; o.d = uint8_t(rd); break;
        case 0x0C: o.kind = OP_SYSCALL; break;
        case 0x0D: o.kind = OP_BREAK; o.imm = (w >> 6) & 0xFFFFF; break;
        case 0x10: alu_r(OP_MFHI); break;
        case 0x11: o.kind = OP_MTHI; break;
        case 0x12: alu_r(OP_MFLO); break;
        case 0x13: o.kind = OP_MTLO; break;
        case 0x18: o.kind = OP_MULT; break;
        case 0x19: o.kind = OP_MULTU; break;
        case 0x1A: o.kind = OP_DIV; break;
        case 0x1B: o.kind = OP_DIVU; break;
        case 0x20: o.kind = OP_ADD; o.d = uint8_t(rd); break;  // traps even with rd = 0
        case 0x21: alu_r(OP_ADDU); break;
        case 0x22: o.kind = OP_SUB; o.d = uint8_t(rd); break;
        case 0x23: alu_r(OP_SUBU); break;
        case 0x24: alu_r(OP_AND); break;
        case 0x25: alu_r(OP_OR); break;
        case 0x26: alu_r(OP_XOR); break;
        case 0x27: alu_r(OP_NOR); break;
        case 0x2A: alu_r(OP_SLT); break;
        case 0x2B: alu_r(OP_SLTU); break;
        default: o.kind = OP_RESERVED; o.imm = w; break;
        }
        break;
    case 0x01:
        // The R3000A links for rt = 0x10/0x11 only; other rt values alias BLTZ/BGEZ.
        o.kind = (rt & 1) ? OP_BGEZ : OP_BLTZ;
        if ((rt & 0x1E) == 0x10) { o.kind = (rt & 1) ? OP_BGEZAL : OP_BLTZAL; o.d = 31; }
        o.imm = simm(w) << 2;
        break;
    case 0x02: o.kind = OP_J; o.imm = (w & 0x3FFFFFF) << 2; break;
    case 0x03: o.kind = OP_JAL; o.imm = (w & 0x3FFFFFF) << 2; o.d = 31; break;
    case 0x04: o.kind = OP_BEQ; o.imm = simm(w) << 2; break;
    case 0x05: o.kind = OP_BNE; o.imm = simm(w) << 2; break;
    case 0x06: o.kind = OP_BLEZ; o.imm = simm(w) << 2; break;
    case 0x07: o.kind = OP_BGTZ; o.imm = simm(w) << 2; break;
    case 0x08: o.kind = OP_ADDI; o.d = uint8_t(rt); o.imm = simm(w); break;
    case 0x09: alu_i(OP_ADDIU, simm(w)); break;
    case 0x0A: alu_i(OP_SLTI, simm(w)); break;
    case 0x0B: alu_i(OP_SLTIU, simm(w)); break;
    case 0x0C: alu_i(OP_ANDI, w & 0xFFFF); break;
    case 0x0D: alu_i(OP_ORI, w & 0xFFFF); break;
    case 0x0E: alu_i(OP_XORI, w & 0xFFFF); break;
    case 0x0F: alu_i(OP_LUI, w << 16); break;
    case 0x10:
        if (rs == 0x00) { o.kind = OP_MFC0; o.d = uint8_t(rt); o.imm = rd; }
        else if (rs == 0x04) { o.kind = OP_MTC0; o.imm = rd; }
        else if ((rs & 0x10) && fn == 0x10) o.kind = OP_RFE;
        else { o.kind = OP_RESERVED; o.imm = w; }
        break;
    case 0x12:
        if (rs & 0x10) { o.kind = OP_COP2_CMD; o.imm = w & 0x1FFFFFF; }
        else if (rs == 0x00) { o.kind = OP_MFC2; o.d = uint8_t(rt); o.imm = rd; }
        else if (rs == 0x02) { o.kind = OP_CFC2; o.d = uint8_t(rt); o.imm = rd; }
        else if (rs == 0x04) { o.kind = OP_MTC2; o.imm = rd; }
        else if (rs == 0x06) { o.kind = OP_CTC2; o.imm = rd; }
        else { o.kind = OP_RESERVED; o.imm = w; }
        break;
    case 0x11: case 0x13: o.kind = OP_COP_UNUSABLE; o.imm = opc & 3; break;
    case 0x20: o.kind = OP_LB; o.d = uint8_t(rt); o.imm = simm(w); break;
    case 0x21: o.kind = OP_LH; o.d = uint8_t(rt); o.imm = simm(w); break;
    case 0x22: o.kind = OP_LWL; o.d = uint8_t(rt); o.imm = simm(w); break;
    case 0x23: o.kind = OP_LW; o.d = uint8_t(rt); o.imm = simm(w); break;
    case 0x24: o.kind = OP_LBU; o.d = uint8_t(rt); o.imm = simm(w); break;
    case 0x25: o.kind = OP_LHU; o.d = uint8_t(rt); o.imm = simm(w); break;
    case 0x26: o.kind = OP_LWR; o.d = uint8_t(rt); o.imm = simm(w); break;
    case 0x28: o.kind = OP_SB; o.imm = simm(w); break;
    case 0x29: o.kind = OP_SH; o.imm = simm(w); break;
    case 0x2A: o.kind = OP_SWL; o.imm = simm(w); break;
    case 0x2B: o.kind = OP_SW; o.imm = simm(w); break;
    case 0x2E: o.kind = OP_SWR; o.imm = simm(w); break;
    case 0x32: o.kind = OP_LWC2; o.imm = simm(w); break;
    case 0x3A: o.kind = OP_SWC2; o.imm = simm(w); break;
    case 0x30: case 0x31: case 0x33: case 0x38: case 0x39: case 0x3B:
        o.kind = OP_COP_UNUSABLE; o.imm = opc & 3; break;
    default: o.kind = OP_RESERVED; o.imm = w; break;
    }
    return o;
}

inline bool op_is_transfer(uint8_t k) { return k >= OP_FIRST_TRANSFER && k <= OP_LAST_TRANSFER; }
inline bool op_is_load(uint8_t k) { return k >= OP_LB && k <= OP_LWR; }

// What the block lengths depend on: transfers end blocks, loads cost more.
inline uint32_t op_class(uint8_t k) { return op_is_transfer(k) ? 2u : op_is_load(k) ? 1u : 0u; }

// Gives every op the length and charge of the block that starts at it
// (through the delay slot of the next transfer, cut at the page end). A block
// whose run changed is marked again and probes the cache again.
void block_runs(InterpPage* pg) {
    const uint32_t insn = psx_insn_cycles(pg->base);   // a RAM offset or a physical ROM address
    uint32_t run = 0, cost = 0;
    for (int i = int(PAGE_OPS) - 1; i >= 0; i--) {
        InterpOp& o = pg->ops[i];
        if (op_is_transfer(o.kind) && uint32_t(i) + 1 < PAGE_OPS) {
            const InterpOp& ds = pg->ops[i + 1];
            run = 2;
            cost = 2 * insn + (op_is_load(ds.kind) ? PSX_CYCLES_PER_LOAD : 0);
        } else {
            run += 1;
            cost += insn + (op_is_load(o.kind) ? PSX_CYCLES_PER_LOAD : 0);
        }
        if ((o.run & OP_RUN_MASK) != run || o.cost != cost) {
            o.run = uint16_t(run);
            o.cost = uint16_t(cost);
            o.ic_epoch = 0;
        }
    }
}

// Decodes a whole page.
void decode_page(InterpPage* pg, const uint8_t* src) {
    std::memcpy(pg->words, src, PAGE_BYTES);
    for (uint32_t i = 0; i < PAGE_OPS; i++) pg->ops[i] = decode(pg->words[i]);
    InterpOp& end = pg->ops[PAGE_OPS];
    end = InterpOp{};
    end.kind = OP_PAGE_END;
    block_runs(pg);
}

// After a store into the page: only the words that changed are decoded again
// (data sharing a page with a loop must not cost a page decode per turn), and
// the block lengths only when a change can move a block boundary or charge.
void refresh_page(InterpPage* pg, const uint8_t* src) {
    bool reclass = false;
    for (uint32_t i = 0; i < PAGE_OPS; i++) {
        uint32_t w;
        std::memcpy(&w, src + i * 4, 4);
        if (w == pg->words[i]) continue;
        pg->words[i] = w;
        InterpOp o = decode(w);
        InterpOp& old = pg->ops[i];
        if (op_class(o.kind) != op_class(old.kind)) reclass = true;
        o.run = old.run;
        o.cost = old.cost;
        o.ic_epoch = old.ic_epoch;
        old = o;
    }
    if (reclass) block_runs(pg);
}

inline bool pc_in_ram(uint32_t pc) { return (pc & SEG_MASK) < PSX_RAM_8MB && pc < 0xC0000000u; }
// RAM pages by RAM offset (mirrors share one), ROM pages by physical address.
inline uint32_t page_key(uint32_t pc) {
    return pc_in_ram(pc) ? ((pc & SEG_MASK & g_psx_ram_mask) & ~(PAGE_BYTES - 1))
                         : (0x80000000u | ((pc & SEG_MASK) & ~(PAGE_BYTES - 1)));
}

// The predecoded page of pc, re-decoded when the page was written; null when
// pc is not in RAM or ROM.
InterpPage* page_for(uint32_t pc) {
    const uint32_t phys = pc & SEG_MASK;
    if (phys < PSX_RAM_8MB && pc < 0xC0000000u) {
        const uint32_t off = phys & g_psx_ram_mask;
        const uint32_t idx = off / PAGE_BYTES;
        InterpPage* pg = s_interp.ram[idx].get();
        const uint32_t gen = g_psx_ram_page_gen[idx];
        if (pg && pg->gen == gen && g_psx_ram_page_watch[idx]) [[likely]] return pg;
        if (pg && pg->gen && gen && g_psx_ram_page_watch[idx]) {
            // Written since it was decoded, often only in data beside the code:
            // the block at pc runs as decoded while its own words are unchanged.
            const uint32_t i = (off / 4) & (PAGE_OPS - 1);
            const uint32_t n = pg->ops[i].run & OP_RUN_MASK;
            if (!std::memcmp(g_psx_ram + pg->base + i * 4, pg->words + i, n * 4)) return pg;
        }
        if (!pg) {
            s_interp.ram[idx] = std::make_unique<InterpPage>();
            pg = s_interp.ram[idx].get();
        }
        // Generation 0 is what a bus reset leaves: a page decoded at 1 or later
        // is decoded again after one.
        const bool fresh = !pg->gen || !g_psx_ram_page_gen[idx] || !g_psx_ram_page_watch[idx];
        if (g_psx_ram_page_gen[idx] == 0) {
            g_psx_ram_page_gen[idx] = 1;
            ++g_psx_ram_guard_gen;
        }
        dirty_ram_note_exec_page(off);
        pg->gen = g_psx_ram_page_gen[idx];
        pg->base = off & ~(PAGE_BYTES - 1);
        pg->key = pg->base;
        if (fresh) decode_page(pg, g_psx_ram + pg->base);
        else refresh_page(pg, g_psx_ram + pg->base);
        return pg;
    }
    if (phys >= ROM_BASE && phys < ROM_BASE + PSX_BIOS_BYTES && pc < 0xC0000000u) {
        const uint32_t idx = (phys - ROM_BASE) / PAGE_BYTES;
        InterpPage* pg = s_interp.rom[idx].get();
        if (pg) [[likely]] return pg;
        const uint8_t* rom = memory_get_bios_ptr();
        if (!rom) return nullptr;
        s_interp.rom[idx] = std::make_unique<InterpPage>();
        pg = s_interp.rom[idx].get();
        pg->gen = 0;
        pg->base = phys & ~(PAGE_BYTES - 1);
        pg->key = 0x80000000u | pg->base;
        decode_page(pg, rom + idx * PAGE_BYTES);
        return pg;
    }
    return nullptr;
}

// ---- Memory ----

struct InterpMem {
    bool direct;  // default read accessors: main RAM is read straight from the buffer
};

inline bool ram_addr(uint32_t a, uint32_t& off) {
    const uint32_t p = a & SEG_MASK;
    off = p & g_psx_ram_mask;
    return p < PSX_RAM_8MB && a < 0xC0000000u;
}

inline uint32_t rd32(CPUState* c, const InterpMem& m, uint32_t a) {
    uint32_t off, v;
    if (m.direct && ram_addr(a, off)) [[likely]] { std::memcpy(&v, g_psx_ram + off, 4); return v; }
    return c->read_word(a);
}
inline uint32_t rd16(CPUState* c, const InterpMem& m, uint32_t a) {
    uint32_t off;
    if (m.direct && ram_addr(a, off)) [[likely]] { uint16_t v; std::memcpy(&v, g_psx_ram + off, 2); return v; }
    return c->read_half(a) & 0xFFFF;
}
inline uint32_t rd8(CPUState* c, const InterpMem& m, uint32_t a) {
    uint32_t off;
    if (m.direct && ram_addr(a, off)) [[likely]] return g_psx_ram[off];
    return c->read_byte(a) & 0xFF;
}

// ---- I_STAT poll loops ----

// A block that branches back to its own start, reads I_STAT once and
// otherwise only computes from registers that each turn sets before it reads
// them: every turn that reads the same value leaves the same registers, so
// turns that cannot see a change may be skipped.
inline bool poll_alu(uint8_t k) { return k == OP_NOP || (k >= OP_SLL && k <= OP_LUI); }
inline uint32_t poll_reads(const InterpOp& o) {
    const uint32_t rs = 1u << o.s, rt = 1u << o.t;
    switch (o.kind) {
    case OP_NOP: case OP_LUI: return 0;
    case OP_SLL: case OP_SRL: case OP_SRA: return rt;
    case OP_ADDIU: case OP_SLTI: case OP_SLTIU: case OP_ANDI: case OP_ORI: case OP_XORI: return rs;
    case OP_BLEZ: case OP_BGTZ: case OP_BLTZ: case OP_BGEZ: return rs;
    case OP_LB: case OP_LBU: case OP_LH: case OP_LHU: case OP_LW: return rs;
    default: return rs | rt;   // register-register ALU operations, BEQ, BNE
    }
}

struct PollLoop {
    uint32_t pc, key, gen;
    int ok;
    uint32_t load;   // index of the I_STAT load in the block
};
PollLoop s_poll = {1, 0, 0, 0, 0};

// Whether the block of run instructions at ops (starting at pc) is such a loop.
bool poll_loop_shape(const InterpOp* ops, uint32_t run, uint32_t pc, uint32_t* load_at) {
    if (run < 3 || run > 16) return false;
    const InterpOp& br = ops[run - 2];
    if (br.kind < OP_BEQ || br.kind > OP_BGEZ || pc + 4 * (run - 2) + 4 + br.imm != pc) return false;
    uint32_t written = 0, loads = 0;
    for (uint32_t i = 0; i < run; ++i) {
        const InterpOp& o = ops[i];
        if (i != run - 2 && !poll_alu(o.kind) && !(o.kind >= OP_LB && o.kind <= OP_LW)) return false;
        if (o.kind >= OP_LB && o.kind <= OP_LW) {
            if (++loads > 1 || i + 2 >= run) return false;   // its value lands inside the turn
            *load_at = i;
        }
    }
    // Visible-before-read: a register read at i must have been set earlier in
    // the same turn if the turn sets it at all (a load's value shows two later).
    for (uint32_t i = 0; i < run; ++i) {
        const InterpOp& o = ops[i];
        if (o.kind == OP_NOP || i == run - 2 || !o.d) continue;
        written |= 1u << o.d;
    }
    uint32_t visible = 1;   // r0
    for (uint32_t i = 0; i < run; ++i) {
        const InterpOp& o = ops[i];
        if (i >= 2 && ops[i - 2].kind >= OP_LB && ops[i - 2].kind <= OP_LW) visible |= 1u << ops[i - 2].d;
        if (poll_reads(o) & written & ~visible) return false;
        if (poll_alu(o.kind) && o.d) visible |= 1u << o.d;
    }
    return true;
}

const char* exception_name(uint32_t code) {
    switch (code) {
    case PSX_EXC_ADEL: return "ADEL";
    case PSX_EXC_ADES: return "ADES";
    case PSX_EXC_SYSCALL: return "SYSCALL";
    case PSX_EXC_BREAK: return "BREAK";
    case PSX_EXC_RI: return "RESERVED INSTRUCTION";
    case PSX_EXC_CPU: return "COPROCESSOR UNUSABLE";
    case PSX_EXC_OVF: return "OVERFLOW";
    default: return "EXCEPTION";
    }
}

// Enters a guest exception; with no handler behind the vector the machine
// stops with a report instead of running whatever the vector holds.
// In a delay slot EPC is the branch's address, normally the word before pc.
[[gnu::noinline]] void interp_exception(CPUState* cpu, uint32_t code, uint32_t pc, int in_ds, uint32_t branch_pc,
                                        uint32_t bad, uint32_t detail) {
    if (!psx_exception_vector_ready(cpu)) {
        char msg[128];
        if (code == PSX_EXC_BREAK)
            std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X (no exception handler)", pc, detail);
        else if (code == PSX_EXC_ADEL || code == PSX_EXC_ADES)
            std::snprintf(msg, sizeof msg, "%s: addr=0x%08X PC=0x%08X (no exception handler)", exception_name(code), bad,
                          pc);
        else
            std::snprintf(msg, sizeof msg, "%s @ PC=0x%08X (no exception handler)", exception_name(code), pc);
        psx_fatal_halt(msg);
    }
    psx_exception_enter(cpu, code, in_ds ? branch_pc : pc, in_ds, bad);
}

uint32_t mult_latency_u(uint32_t v) { return psx_mult_latency_u(v); }

inline uint32_t absorb_slot(const CPUState* cpu) {
    return cpu->read_absorb_which > PSX_NO_REG ? PSX_NO_REG : cpu->read_absorb_which;
}

// Load-use timing at block granularity: each instruction of the block may
// absorb one cycle from the counter read_absorb_which names, then a pending
// delayed load (MFC0, a GTE read) lands its absorb count in its register's
// counter. Returns the block charge left.
[[gnu::noinline]] uint32_t absorb_read_timing(CPUState* cpu, uint32_t cost, uint32_t run) {
    uint8_t& c = cpu->read_absorb[absorb_slot(cpu)];
    uint32_t a = c < run ? c : run;
    if (a > cost) a = cost;
    c = uint8_t(c - a);
    cost -= a;
    if (cpu->ld_which != PSX_NO_REG) {
        const uint32_t w = cpu->ld_which > PSX_NO_REG ? PSX_NO_REG : cpu->ld_which;
        cpu->read_absorb[w] = uint8_t(cpu->ld_absorb);
        cpu->read_fudge = uint8_t(w);
        cpu->read_absorb_which = uint8_t(cpu->read_absorb_which | (w & 31));
        cpu->ld_which = PSX_NO_REG;
    }
    return cost;
}

// The block charge: unscaled with nothing batched and no slow mode it is an
// addition and a deadline test; everything else goes through the clock.
inline void interp_charge(uint32_t n) {
    if (((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
         uint32_t(g_event_step_conservative)) != 0) [[unlikely]] {
        psx_cyc_charge(n);
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}

// Precision tracking of the instruction just executed: its word, the operand
// values it read (rs and rt before it ran), the delayed load pending from the
// previous instruction (ld_r) and the one this instruction started (nld_r).
// The load-delay window keeps a loaded register's shadow out of the delay
// slot, as the register itself is.
[[gnu::noinline]] void interp_pgxp_after(CPUState* cpu, const InterpOp* op, uint32_t w, uint32_t pa, uint32_t pb,
                                         uint32_t ld_r, uint32_t nld_r, uint32_t nld_v) {
    const uint8_t k = op->kind;
    const uint32_t* r = cpu->gpr;
    if (nld_r) psx_pgxp_load_delay_prepare(nld_r);
    if (k >= OP_SLL && k <= OP_ADDI) {
        uint32_t a = pa, b = pb;
        if (k <= OP_SRA) { a = pb; b = op->imm; }
        else if (k <= OP_SRAV) { a = pb; b = pa; }
        else if (k >= OP_ADDIU && k <= OP_XORI) b = op->imm;
        else if (k == OP_LUI) a = b = 0;
        else if (k == OP_ADDI) b = op->imm;
        psx_pgxp_alu(cpu, w, r[op->d], a, b);
    } else if (k == OP_MFHI || k == OP_MFLO) {
        psx_pgxp_alu(cpu, w, r[op->d], k == OP_MFHI ? cpu->hi : cpu->lo, 0);
    } else if (k == OP_MTHI || k == OP_MTLO) {
        psx_pgxp_alu(cpu, w, k == OP_MTHI ? cpu->hi : cpu->lo, pa, 0);
    } else if (k >= OP_MULT && k <= OP_DIVU) {
        psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo, pa, pb);
    } else if (k >= OP_LB && k <= OP_LWR) {
        psx_pgxp_load(cpu, w, pa + op->imm, nld_v);
    } else if (k >= OP_SB && k <= OP_SWR) {
        psx_pgxp_store(cpu, w, pa + op->imm, pb);
    } else if (k == OP_MFC0) {
        psx_pgxp_alu(cpu, w, nld_v, 0, 0);
    } else if (k == OP_MFC2 || k == OP_CFC2) {
        psx_pgxp_cop2(cpu, w, nld_v, 0);
    } else if (k == OP_MTC2 || k == OP_CTC2) {
        psx_pgxp_cop2(cpu, w, pb, 0);
    }
    if (ld_r) psx_pgxp_load_delay_end(ld_r, op->d == ld_r);
    if (nld_r) {
        psx_pgxp_load_delay_arm(nld_r);
        psx_pgxp_load_delay_begin(nld_r);
    }
}

// At the start of another turn of an I_STAT poll loop, with the interrupt
// test behind it: the turns whose reads come before anything can change
// I_STAT are taken at once. Returns the turns taken.
[[gnu::noinline]] uint64_t poll_skip(CPUState* cpu, const InterpPage* pg, const InterpOp* op, uint32_t pc,
                                     uint32_t run, uint32_t cost, const InterpMem& mem) {
    // Replays, recordings and the careful clock see every read: no skips under them.
    if (((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
         uint32_t(g_ls_mode) | uint32_t(g_ds_recording) | uint32_t(g_event_step_conservative) |
         uint32_t(g_psx_stop_request)) != 0 || !mem.direct)
        return 0;
    const uint32_t gen = pg->key & 0x80000000u ? 0 : g_psx_ram_page_gen[pg->key / PAGE_BYTES];
    if (s_poll.pc != pc || s_poll.key != pg->key || s_poll.gen != gen) {
        s_poll = {pc, pg->key, gen, 0, 0};
        s_poll.ok = poll_loop_shape(op, run, pc, &s_poll.load);
    }
    if (!s_poll.ok) return 0;
    const InterpOp& ld = op[s_poll.load];
    // The base register is not set inside the turn (or the turn would not be
    // a poll loop), so the address is the one every turn reads.
    const uint32_t a = cpu->gpr[ld.s] + ld.imm;
    if ((a & SEG_MASK & ~3u) != PSX_I_STAT_ADDR || a >= 0xC0000000u) return 0;
    if (cpu->read_word != psx_read_word) return 0;
    uint64_t room = ~uint64_t(0);
    if (g_psx_cycle_limit) room = g_psx_cycle_limit > psx_cycle_count ? (g_psx_cycle_limit - psx_cycle_count - 1) / cost : 0;
    return psx_sched_istat_poll_skip(cost, room);
}

}  // namespace

extern "C" {

PsxInterpSpan g_psx_interp_span = {};
const PsxWsInterpSeam* g_psx_ws_interp = nullptr;

uint64_t psx_interp_instructions(void) { return s_interp.insns; }

void psx_interp_flush_all(void) {
    for (auto& p : s_interp.ram) p.reset();
    for (auto& p : s_interp.rom) p.reset();
}

void psx_interp_forget_marks(uint32_t ram_off, uint32_t len) {
    if (!len) return;
    const uint32_t first = (ram_off & (PSX_RAM_8MB - 1)) / PAGE_BYTES;
    const uint64_t last = (uint64_t(ram_off & (PSX_RAM_8MB - 1)) + len - 1) / PAGE_BYTES;
    for (uint64_t i = first; i <= last && i < RAM_PAGES; i++)
        if (InterpPage* pg = s_interp.ram[i].get())
            for (InterpOp& o : pg->ops) o.run &= OP_RUN_MASK;
}

int psx_interp_run(CPUState* cpu, uint32_t pc, uint32_t stop) {
    if (!g_psx_ram) return 0;
    if (!(pc & 3) && !page_for(pc)) return 0;

    uint32_t* const r = cpu->gpr;
    InterpMem mem{cpu->read_word == psx_read_word && cpu->read_half == psx_read_half &&
                  cpu->read_byte == psx_read_byte};
    int icache_on = psx_icache_active();

    // Pending delayed load (from the previous instruction) and the one this
    // instruction starts.
    uint32_t ld_r = 0, ld_v = 0, nld_r = 0, nld_v = 0;
    PsxLoadDelayState lds;
    dirty_ram_ld_delay_save(&lds);
    if (lds.armed) {
        if (lds.next_pc == pc && lds.target > 0 && lds.target < 32) { ld_r = lds.target; ld_v = lds.value; }
        else if (lds.target > 0 && lds.target < 32) r[lds.target] = lds.value;
        lds.armed = 0;
        dirty_ram_ld_delay_restore(&lds);
    }

    uint32_t br = 0, br_target = 0;  // br: 2 = branch just decided, 1 = in its delay slot
    uint32_t chain_pc = 0;           // a branch in a delay slot whose own delay slot runs now
    // A confined run stops at its stop address even in the middle of a block,
    // so every instruction takes the slow tail then.
    // Precision tracking takes the slow tail too: its hooks run there.
    const uint32_t span_only = g_psx_interp_span.active ? 1u : 0u;
    const bool pgxp_mode = g_pgxp_active != 0;
    // Mod instruction and memory-address hooks run per instruction: the slow tail as well.
    const bool mod_hooks = g_psx_mod_instruction_hooks != 0;
    // So do the widescreen layer's widened comparisons, which need the operands before the instruction.
    const PsxWsInterpSeam* const ws_seam = g_psx_ws_interp;
    const bool operand_mode = pgxp_mode || ws_seam;
    const uint32_t span_mode = span_only | (operand_mode || mod_hooks ? 1u : 0u);
    uint32_t pa = 0, pb = 0;  // operand values of the instruction about to run (precision tracking)
    uint32_t slow = ld_r | span_mode;
    bool jumped = false;      // a J-class transfer happened since entry
    bool rfe_exit = false;
    uint64_t insns = 0, blocks = 0;
    InterpOp* op = nullptr;
    const bool other_roads = psx_dispatch_other_roads_active() != 0;
    InterpPage* pg = nullptr;
    bool first = true;
    uint32_t loop_pc = 1;     // start of the block charged last (never a real pc)

    // Raises a guest exception at the current instruction and continues at
    // the vector.
#define BRANCH_PC (chain_pc ? chain_pc : pc - 4)
#define RAISE(code, bad)                                                                   \
    do {                                                                                   \
        const int in_ds = (br == 1);                                                       \
        if (ld_r) { r[ld_r] = ld_v; ld_r = 0; }                                            \
        interp_exception(cpu, (code), pc, in_ds, BRANCH_PC, (bad), op->imm);               \
        br = 0;                                                                            \
        pc = cpu->pc;                                                                      \
        slow = span_mode;                                                                  \
        goto block;                                                                        \
    } while (0)

#define STORE_PREP(a)                                                                      \
    g_debug_last_store_pc = pc;

#define AFTER_STORE(a)                                                                     \
    do {                                                                                   \
        if ((a) >= 0xFFFE0000u) icache_on = psx_icache_active();                           \
    } while (0)

    // A load's or store's address, as a mod's memory-address hook may redirect it.
#define EFFECTIVE_ADDRESS()                                                                \
    (mod_hooks ? psx_mod_memory_address(cpu, pc, pg->words[op - pg->ops], r[op->s] + op->imm) \
               : r[op->s] + op->imm)
    // Before each instruction: the mod's instruction hooks, then the operands precision tracking records.
#define BEFORE_OP()                                                                        \
    do {                                                                                   \
        if (mod_hooks && op->kind != OP_PAGE_END) [[unlikely]]                             \
            psx_mod_instruction(cpu, pc, pg->words[op - pg->ops]);                         \
        if (operand_mode) [[unlikely]] { pa = r[op->s]; pb = r[op->t]; }                   \
    } while (0)

block:
    // A control transfer (or entry): stop tests, interrupts, then the block charge.
    chain_pc = 0;
    if (!first) {
        if (g_psx_stop_request | (psx_cycle_count >= g_psx_cycle_limit)) goto leave;
        if (pc == 0 || (stop && pc == stop) || rfe_exit) goto leave;
        if (jumped && other_roads) goto leave;
        // An overlay unit's entry: the trampoline offers it to the loader.
        if (jumped && g_overlay_entries_live && overlay_loader_is_candidate(pc)) goto leave;
        if (g_psx_interp_span.active) [[unlikely]] {
            const PsxInterpSpan& sp = g_psx_interp_span;
            if (pc != stop && (pc < sp.lo || pc >= sp.hi)) goto leave;
            if (sp.budget && sp.used + insns >= sp.budget) goto leave;
        }
        const uint32_t sr = cpu->cop0[PSX_COP0_SR];
        if ((sr & SR_IEC) &&
            (((i_stat & i_mask) && (sr & SR_IM2)) || (sr & cpu->cop0[PSX_COP0_CAUSE] & SR_IM_SW))) {
            if (ld_r) { r[ld_r] = ld_v; ld_r = 0; slow = span_mode; }
            if (psx_interrupt_deliver_pending(cpu, pc)) pc = cpu->pc;
        }
        // The entry was the dispatcher's, which saw it already.
        if (g_psx_debug_block_interest & 6u) [[unlikely]] debug_server_dispatch_watch(cpu, pc);
    }
    first = false;
    g_psx_last_block = pc;  // where the guest profile finds interpreted code
lookup:
    if (pc & 3) [[unlikely]] {
        // A fetch from a misaligned pc: address error with BadVaddr = pc.
        if (ld_r) { r[ld_r] = ld_v; ld_r = 0; slow = span_mode; }
        br = 0;
        interp_exception(cpu, PSX_EXC_ADEL, pc, 0, 0, pc, 0);
        pc = cpu->pc;
        if (pc & 3) { cpu->pc = pc; goto leave_fail; }
        goto block;
    }
    {
        const uint32_t key = page_key(pc);
        if (!pg || pg->key != key || (!(key & 0x80000000u) && g_psx_ram_page_gen[key / PAGE_BYTES] != pg->gen)) {
            pg = page_for(pc);
            if (!pg) goto leave;  // the trampoline hands pc to the next road
        }
    }
    op = &pg->ops[(pc >> 2) & (PAGE_OPS - 1)];
    if (br) [[unlikely]] goto lone_delay_slot;
    {
        uint32_t cost = op->cost;
        const uint32_t run = op->run & OP_RUN_MASK;
        if (icache_on && pc < 0xA0000000u && op->ic_epoch != g_psx_icache_epoch) {
            // One probe per line the block touches; a miss refills out of line.
            // Until the cache changes again the block needs no probe.
            const uint32_t phys = pc & SEG_MASK, end = phys + run * 4u;
            for (uint32_t a = phys; a < end; a = (a | 15u) + 1) {
                if (g_psx_icache_tv[(a >> 2) & 1023] != ((a & 0xFFFFF000u) | 1u)) [[unlikely]] {
                    cost += psx_icache_fetch_block(a | (pc & ~SEG_MASK), (end - a) / 4);
                    break;
                }
            }
            op->ic_epoch = g_psx_icache_epoch;
        }
        if (cpu->read_absorb[absorb_slot(cpu)] | (cpu->ld_which ^ PSX_NO_REG)) [[unlikely]]
            cost = absorb_read_timing(cpu, cost, run);
        if (pc == loop_pc && cost == op->cost && !ld_r && !span_only && !mod_hooks) [[unlikely]] {
            const uint64_t turns = poll_skip(cpu, pg, op, pc, run, cost, mem);
            insns += turns * run;
            blocks += turns;
        }
        loop_pc = pc;
        interp_charge(cost);
        insns += run;
        blocks++;
        if (!(op->run & OP_RUN_MARKED)) {
            op->run |= OP_RUN_MARKED;
            if (!(pg->key & 0x80000000u)) dirty_ram_mark_executed_words(pg->base + (pc & (PAGE_BYTES - 1)), run);
        }
    }

    // Threaded dispatch: every handler jumps straight to the next one.
    static const void* const k_ops[] = {
        &&L_OP_NOP, &&L_OP_SLL, &&L_OP_SRL, &&L_OP_SRA, &&L_OP_SLLV, &&L_OP_SRLV,
        &&L_OP_SRAV, &&L_OP_ADDU, &&L_OP_SUBU, &&L_OP_AND, &&L_OP_OR, &&L_OP_XOR,
        &&L_OP_NOR, &&L_OP_SLT, &&L_OP_SLTU, &&L_OP_ADDIU, &&L_OP_SLTI, &&L_OP_SLTIU,
        &&L_OP_ANDI, &&L_OP_ORI, &&L_OP_XORI, &&L_OP_LUI, &&L_OP_ADD, &&L_OP_SUB,
        &&L_OP_ADDI, &&L_OP_MFHI, &&L_OP_MFLO, &&L_OP_MTHI, &&L_OP_MTLO, &&L_OP_MULT,
        &&L_OP_MULTU, &&L_OP_DIV, &&L_OP_DIVU, &&L_OP_LB, &&L_OP_LBU, &&L_OP_LH,
        &&L_OP_LHU, &&L_OP_LW, &&L_OP_LWL, &&L_OP_LWR, &&L_OP_SB, &&L_OP_SH,
        &&L_OP_SW, &&L_OP_SWL, &&L_OP_SWR, &&L_OP_BEQ, &&L_OP_BNE, &&L_OP_BLEZ,
        &&L_OP_BGTZ, &&L_OP_BLTZ, &&L_OP_BGEZ, &&L_OP_BLTZAL, &&L_OP_BGEZAL, &&L_OP_J,
        &&L_OP_JAL, &&L_OP_JR, &&L_OP_JALR, &&L_OP_SYSCALL, &&L_OP_BREAK, &&L_OP_RESERVED,
        &&L_OP_COP_UNUSABLE, &&L_OP_MFC0, &&L_OP_MTC0, &&L_OP_RFE, &&L_OP_COP2_CMD, &&L_OP_MFC2,
        &&L_OP_CFC2, &&L_OP_MTC2, &&L_OP_CTC2, &&L_OP_LWC2, &&L_OP_SWC2, &&L_OP_PAGE_END,
    };
    static_assert(sizeof k_ops / sizeof k_ops[0] == OP_PAGE_END + 1);
#define NEXT                                  \
    do {                                      \
        if (slow) [[unlikely]] goto tail;     \
        op++;                                 \
        pc += 4;                              \
        goto *k_ops[op->kind];                \
    } while (0)
    {
        BEFORE_OP();
        goto *k_ops[op->kind];
        L_OP_NOP: NEXT;
        L_OP_SLL: r[op->d] = r[op->t] << op->imm; NEXT;
        L_OP_SRL: r[op->d] = r[op->t] >> op->imm; NEXT;
        L_OP_SRA: r[op->d] = uint32_t(int32_t(r[op->t]) >> op->imm); NEXT;
        L_OP_SLLV: r[op->d] = r[op->t] << (r[op->s] & 31); NEXT;
        L_OP_SRLV: r[op->d] = r[op->t] >> (r[op->s] & 31); NEXT;
        L_OP_SRAV: r[op->d] = uint32_t(int32_t(r[op->t]) >> (r[op->s] & 31)); NEXT;
        L_OP_ADDU: r[op->d] = r[op->s] + r[op->t]; NEXT;
        L_OP_SUBU: r[op->d] = r[op->s] - r[op->t]; NEXT;
        L_OP_AND: r[op->d] = r[op->s] & r[op->t]; NEXT;
        L_OP_OR: r[op->d] = r[op->s] | r[op->t]; NEXT;
        L_OP_XOR: r[op->d] = r[op->s] ^ r[op->t]; NEXT;
        L_OP_NOR: r[op->d] = ~(r[op->s] | r[op->t]); NEXT;
        L_OP_SLT: r[op->d] = int32_t(r[op->s]) < int32_t(r[op->t]); NEXT;
        L_OP_SLTU: r[op->d] = r[op->s] < r[op->t]; NEXT;
        L_OP_ADDIU: r[op->d] = r[op->s] + op->imm; NEXT;
        L_OP_SLTI: r[op->d] = int32_t(r[op->s]) < int32_t(op->imm); NEXT;
        L_OP_SLTIU: r[op->d] = r[op->s] < op->imm; NEXT;
        L_OP_ANDI: r[op->d] = r[op->s] & op->imm; NEXT;
        L_OP_ORI: r[op->d] = r[op->s] | op->imm; NEXT;
        L_OP_XORI: r[op->d] = r[op->s] ^ op->imm; NEXT;
        L_OP_LUI: r[op->d] = op->imm; NEXT;
        L_OP_ADD: {
            int32_t v;
            if (__builtin_add_overflow(int32_t(r[op->s]), int32_t(r[op->t]), &v)) RAISE(PSX_EXC_OVF, 0);
            if (op->d) r[op->d] = uint32_t(v);
            NEXT;
        }
        L_OP_SUB: {
            int32_t v;
            if (__builtin_sub_overflow(int32_t(r[op->s]), int32_t(r[op->t]), &v)) RAISE(PSX_EXC_OVF, 0);
            if (op->d) r[op->d] = uint32_t(v);
            NEXT;
        }
        L_OP_ADDI: {
            int32_t v;
            if (__builtin_add_overflow(int32_t(r[op->s]), int32_t(op->imm), &v)) RAISE(PSX_EXC_OVF, 0);
            if (op->d) r[op->d] = uint32_t(v);
            NEXT;
        }
        L_OP_MFHI: psx_muldiv_stall(cpu); r[op->d] = cpu->hi; NEXT;
        L_OP_MFLO: psx_muldiv_stall(cpu); r[op->d] = cpu->lo; NEXT;
        L_OP_MTHI: cpu->hi = r[op->s]; NEXT;
        L_OP_MTLO: cpu->lo = r[op->s]; NEXT;
        L_OP_MULT: {
            const int64_t p = int64_t(int32_t(r[op->s])) * int64_t(int32_t(r[op->t]));
            psx_muldiv_set(cpu, psx_mult_latency_s(int32_t(r[op->s])));
            cpu->lo = uint32_t(uint64_t(p));
            cpu->hi = uint32_t(uint64_t(p) >> 32);
            NEXT;
        }
        L_OP_MULTU: {
            const uint64_t p = uint64_t(r[op->s]) * uint64_t(r[op->t]);
            psx_muldiv_set(cpu, mult_latency_u(r[op->s]));
            cpu->lo = uint32_t(p);
            cpu->hi = uint32_t(p >> 32);
            NEXT;
        }
        L_OP_DIV: {
            const int32_t n = int32_t(r[op->s]), d = int32_t(r[op->t]);
            psx_muldiv_set(cpu, PSX_DIV_LATENCY);
            if (d == 0) {
                // The divider's result for a zero divisor: quotient -1 or +1, remainder n.
                cpu->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
                cpu->hi = uint32_t(n);
            } else if (uint32_t(n) == 0x80000000u && d == -1) {
                cpu->lo = 0x80000000u;
                cpu->hi = 0;
            } else {
                cpu->lo = uint32_t(n / d);
                cpu->hi = uint32_t(n % d);
            }
            NEXT;
        }
        L_OP_DIVU: {
            const uint32_t n = r[op->s], d = r[op->t];
            psx_muldiv_set(cpu, PSX_DIV_LATENCY);
            if (d == 0) { cpu->lo = 0xFFFFFFFFu; cpu->hi = n; }
            else { cpu->lo = n / d; cpu->hi = n % d; }
            NEXT;
        }

        // ---- Loads (delayed: the next instruction still sees the old value) ----
        L_OP_LB: nld_v = uint32_t(int32_t(int8_t(rd8(cpu, mem, EFFECTIVE_ADDRESS())))); nld_r = op->d; slow = 1; NEXT;
        L_OP_LBU: nld_v = rd8(cpu, mem, EFFECTIVE_ADDRESS()); nld_r = op->d; slow = 1; NEXT;
        L_OP_LH: {
            const uint32_t a = EFFECTIVE_ADDRESS();
            if (a & 1) RAISE(PSX_EXC_ADEL, a);
            nld_v = uint32_t(int32_t(int16_t(rd16(cpu, mem, a))));
            nld_r = op->d; slow = 1;
            NEXT;
        }
        L_OP_LHU: {
            const uint32_t a = EFFECTIVE_ADDRESS();
            if (a & 1) RAISE(PSX_EXC_ADEL, a);
            nld_v = rd16(cpu, mem, a);
            nld_r = op->d; slow = 1;
            NEXT;
        }
        L_OP_LW: {
            const uint32_t a = EFFECTIVE_ADDRESS();
            if (a & 3) RAISE(PSX_EXC_ADEL, a);
            nld_v = rd32(cpu, mem, a);
            nld_r = op->d; slow = 1;
            NEXT;
        }
        L_OP_LWL: {
            const uint32_t a = EFFECTIVE_ADDRESS();
            const uint32_t w = rd32(cpu, mem, a & ~3u), sh = (a & 3) * 8;
            // A load still in flight to the same register is merged, not the stale value.
            const uint32_t cur = (ld_r == op->d && ld_r) ? ld_v : r[op->t];
            nld_v = (cur & (0x00FFFFFFu >> sh)) | (w << (24 - sh));
            nld_r = op->d; slow = 1;
            NEXT;
        }
        L_OP_LWR: {
            const uint32_t a = EFFECTIVE_ADDRESS();
            const uint32_t w = rd32(cpu, mem, a & ~3u), sh = (a & 3) * 8;
            const uint32_t cur = (ld_r == op->d && ld_r) ? ld_v : r[op->t];
            nld_v = (cur & ~(0xFFFFFFFFu >> sh)) | (w >> sh);
            nld_r = op->d; slow = 1;
            NEXT;
        }

        // ---- Stores ----
        L_OP_SB: {
            const uint32_t a = EFFECTIVE_ADDRESS();
            STORE_PREP(a);
            cpu->write_byte(a, r[op->t] & 0xFF);
            AFTER_STORE(a);
            NEXT;
        }
        L_OP_SH: {
            const uint32_t a = EFFECTIVE_ADDRESS();
            if (a & 1) RAISE(PSX_EXC_ADES, a);
            STORE_PREP(a);
            uint32_t h = r[op->t] & 0xFFFF;
            if (ws_seam && psx_ws_may_be_site(ws_seam, pc)) [[unlikely]] h = ws_seam->store_half(pc, pg->words[op - pg->ops], h) & 0xFFFF;
            cpu->write_half(a, h);
            AFTER_STORE(a);
            NEXT;
        }
        L_OP_SW: {
            const uint32_t a = EFFECTIVE_ADDRESS();
            if (a & 3) RAISE(PSX_EXC_ADES, a);
            STORE_PREP(a);
            cpu->write_word(a, r[op->t]);
            AFTER_STORE(a);
            NEXT;
        }
        L_OP_SWL: {
            const uint32_t a = EFFECTIVE_ADDRESS(), al = a & ~3u, sh = (a & 3) * 8;
            const uint32_t m = rd32(cpu, mem, al);
            STORE_PREP(al);
            cpu->write_word(al, (m & ~(0xFFFFFFFFu >> (24 - sh))) | (r[op->t] >> (24 - sh)));
            AFTER_STORE(al);
            NEXT;
        }
        L_OP_SWR: {
            const uint32_t a = EFFECTIVE_ADDRESS(), al = a & ~3u, sh = (a & 3) * 8;
            const uint32_t m = rd32(cpu, mem, al);
            STORE_PREP(al);
            cpu->write_word(al, (m & ~(0xFFFFFFFFu << sh)) | (r[op->t] << sh));
            AFTER_STORE(al);
            NEXT;
        }

        // ---- Branches and jumps: decided now, taken after the delay slot ----
        L_OP_BEQ: if (br) goto ds_branch; br_target = (r[op->s] == r[op->t]) ? pc + 4 + op->imm : pc + 8; br = 2; slow = 1; NEXT;
        L_OP_BNE: if (br) goto ds_branch; br_target = (r[op->s] != r[op->t]) ? pc + 4 + op->imm : pc + 8; br = 2; slow = 1; NEXT;
        L_OP_BLEZ: if (br) goto ds_branch; br_target = (int32_t(r[op->s]) <= 0) ? pc + 4 + op->imm : pc + 8; br = 2; slow = 1; NEXT;
        L_OP_BGTZ: if (br) goto ds_branch; br_target = (int32_t(r[op->s]) > 0) ? pc + 4 + op->imm : pc + 8; br = 2; slow = 1; NEXT;
        L_OP_BLTZ: if (br) goto ds_branch; br_target = (int32_t(r[op->s]) < 0) ? pc + 4 + op->imm : pc + 8; br = 2; slow = 1; NEXT;
        L_OP_BGEZ: if (br) goto ds_branch; br_target = (int32_t(r[op->s]) >= 0) ? pc + 4 + op->imm : pc + 8; br = 2; slow = 1; NEXT;
        L_OP_BLTZAL: {
            if (br) goto ds_branch;
            const bool t = int32_t(r[op->s]) < 0;
            r[31] = pc + 8;
            br_target = t ? pc + 4 + op->imm : pc + 8; br = 2; slow = 1;
            NEXT;
        }
        L_OP_BGEZAL: {
            if (br) goto ds_branch;
            const bool t = int32_t(r[op->s]) >= 0;
            r[31] = pc + 8;
            br_target = t ? pc + 4 + op->imm : pc + 8; br = 2; slow = 1;
            NEXT;
        }
        L_OP_J: if (br) goto ds_branch; br_target = ((pc + 4) & 0xF0000000u) | op->imm; br = 2; slow = 1; jumped = true; NEXT;
        L_OP_JAL: if (br) goto ds_branch; br_target = ((pc + 4) & 0xF0000000u) | op->imm; r[31] = pc + 8; br = 2; slow = 1; jumped = true; NEXT;
        L_OP_JR: if (br) goto ds_branch; br_target = r[op->s]; br = 2; slow = 1; jumped = true; NEXT;
        L_OP_JALR: {
            if (br) goto ds_branch;
            br_target = r[op->s];
            if (op->d) r[op->d] = pc + 8;
            br = 2; slow = 1; jumped = true;
            NEXT;
        }

        // ---- Traps ----
        L_OP_SYSCALL: RAISE(PSX_EXC_SYSCALL, 0);
        L_OP_BREAK: RAISE(PSX_EXC_BREAK, 0);
        L_OP_RESERVED:
            g_dirty_ram_unsupported_midblock++;
            g_dirty_ram_last_unsupported_pc = pc;
            g_dirty_ram_last_unsupported_insn = op->imm;
            g_dirty_ram_last_unsupported_reason = "reserved instruction";
            RAISE(PSX_EXC_RI, 0);
        L_OP_COP_UNUSABLE: {
            const uint32_t ce = op->imm;
            const int in_ds = (br == 1);
            if (ld_r) { if (op->d != ld_r) r[ld_r] = ld_v; ld_r = 0; }
            interp_exception(cpu, PSX_EXC_CPU, pc, in_ds, BRANCH_PC, 0, 0);
            cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~(3u << CAUSE_CE_SHIFT)) | (ce << CAUSE_CE_SHIFT);
            br = 0; pc = cpu->pc; slow = span_mode;
            goto block;
        }

        // ---- COP0 ----
        L_OP_MFC0:
            nld_v = cpu->cop0[op->imm]; nld_r = op->d; slow = 1;
            cpu->ld_which = op->d;  // as translated code: a delayed load with nothing to absorb
            cpu->ld_absorb = 0;
            NEXT;
        L_OP_MTC0: {
            const uint32_t v = r[op->t];
            const uint32_t n = op->imm;
            if (n == PSX_COP0_BPC || n == PSX_COP0_BDA || n == PSX_COP0_JUMPDEST || n == PSX_COP0_DCIC ||
                n == PSX_COP0_BDAM || n == PSX_COP0_BPCM || n == PSX_COP0_SR)
                cpu->cop0[n] = v;
            else if (n == PSX_COP0_CAUSE)  // only the two software interrupt bits are writable
                cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~SR_IM_SW) | (v & SR_IM_SW);
            NEXT;
        }
        L_OP_RFE: {
            psx_rfe(cpu);  // pops the mode stack and marks the escape
            if (psx_dispatch_exception_nesting()) rfe_exit = true;  // hand back to the nested dispatch
            NEXT;
        }

        // ---- COP2 ----
        L_OP_COP2_CMD:
            if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
            psx_gte_stall(cpu);
            gte_execute(cpu, op->imm);
            psx_gte_set(cpu, psx_gte_cmd_latency(op->imm));
            NEXT;
        L_OP_MFC2:
            if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
            psx_gte_read(cpu, op->d);
            nld_v = gte_read_data(cpu, op->imm); nld_r = op->d; slow = 1;
            NEXT;
        L_OP_CFC2:
            if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
            psx_gte_read(cpu, op->d);
            nld_v = gte_read_ctrl(cpu, op->imm); nld_r = op->d; slow = 1;
            NEXT;
        L_OP_MTC2:
            if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
            psx_gte_stall(cpu);
            gte_write_data(cpu, op->imm, r[op->t]);
            NEXT;
        L_OP_CTC2:
            if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
            psx_gte_stall(cpu);
            gte_write_ctrl(cpu, op->imm, r[op->t]);
            NEXT;
        L_OP_LWC2: {
            if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
            const uint32_t a = EFFECTIVE_ADDRESS();
            if (a & 3) RAISE(PSX_EXC_ADEL, a);
            const uint32_t v = rd32(cpu, mem, a);
            psx_gte_stall(cpu);
            gte_write_data(cpu, op->t, v);
            if (pgxp_mode) [[unlikely]] psx_pgxp_cop2(cpu, pg->words[op - pg->ops], v, a);
            NEXT;
        }
        L_OP_SWC2: {
            if (!(cpu->cop0[PSX_COP0_SR] & SR_CU2)) goto cop2_unusable;
            const uint32_t a = EFFECTIVE_ADDRESS();
            if (a & 3) RAISE(PSX_EXC_ADES, a);
            psx_gte_stall(cpu);
            const uint32_t v = gte_read_data(cpu, op->t);
            STORE_PREP(a);
            cpu->write_word(a, v);
            AFTER_STORE(a);
            if (pgxp_mode) [[unlikely]] {
                psx_pgxp_cop2(cpu, pg->words[op - pg->ops], v, a);
                gte_precision_store_word(a, op->t);
            }
            NEXT;
        }

        L_OP_PAGE_END:
            // Not an instruction: pc is already on the next page. Straight-line
            // code crossing pages is a block boundary too, except in a delay slot.
            if (br) goto lookup;
            goto block;
    tail:
        if (ws_seam && (psx_ws_may_be_site(ws_seam, pc) ||
                        (*ws_seam->auto_hooks && (op->kind == OP_SLTI || op->kind == OP_SLTIU ||
                                                  op->kind == OP_BLTZ)))) [[unlikely]] {
            const uint8_t k = op->kind;
            if ((k == OP_SLTI || k == OP_SLTIU || k == OP_SLT || k == OP_SLTU || k == OP_ADDI || k == OP_ADDIU ||
                 k == OP_ORI || k == OP_LUI || k == OP_SUB || k == OP_SUBU) && op->d) {
                uint32_t v;
                if (ws_seam->result(r, pc, pg->words[op - pg->ops], pa, pb, r[op->d], &v)) r[op->d] = v;
            } else if (k >= OP_BEQ && k <= OP_BGEZAL && br == 2) {
                // Decided just now (a branch in a delay slot never gets here).
                const uint32_t taken_pc = pc + 4 + op->imm;
                const int t = ws_seam->branch(pc, pg->words[op - pg->ops], pa, br_target == taken_pc);
                br_target = t ? taken_pc : pc + 8;
            } else if (k == OP_LW && nld_r) {
                nld_v = ws_seam->load_word(pc, pg->words[op - pg->ops], nld_v);
            }
        }
        if (pgxp_mode) [[unlikely]]
            interp_pgxp_after(cpu, op, pg->words[op - pg->ops], pa, pb, ld_r, nld_r, nld_v);
        // The load of the previous instruction lands now, unless this one
        // wrote the same register (its write wins, as a second load does).
        if (ld_r) { if (op->d != ld_r) r[ld_r] = ld_v; ld_r = 0; }
        if (nld_r) { ld_r = nld_r; ld_v = nld_v; nld_r = 0; }
        if (br && --br == 0) {
            pc = br_target;
            slow = ld_r | span_mode;
            goto block;
        }
        slow = ld_r | br | span_mode;
        op++;
        pc += 4;
        if (span_only && !br && pc == stop) goto leave;
        BEFORE_OP();
        goto *k_ops[op->kind];
    }

lone_delay_slot: {
    // A delay slot outside its branch's block (on the next page): it runs and
    // is charged alone, not as the start of the straight run that follows it.
    uint32_t cost = psx_code_charge(pc, 1, op_is_load(op->kind) ? 1 : 0);
    if (icache_on) cost += psx_icache_fetch_block(pc, 1);
    if (cpu->read_absorb[absorb_slot(cpu)] | (cpu->ld_which ^ PSX_NO_REG)) cost = absorb_read_timing(cpu, cost, 1);
    interp_charge(cost);
    insns++;
    if (!(pg->key & 0x80000000u)) dirty_ram_mark_executed_words(pg->base + (pc & (PAGE_BYTES - 1)), 1);
    BEFORE_OP();
    goto *k_ops[op->kind];
}

ds_branch: {
    // A branch in a delay slot, as the R3000A runs it: it links past itself;
    // taken, the first branch's target runs as its delay slot and then its own
    // target follows; not taken, the run goes on at the first target.
    const int32_t sv = int32_t(r[op->s]);
    bool taken = true;
    uint32_t t = pc + 4 + op->imm;
    switch (op->kind) {
    case OP_BEQ: taken = r[op->s] == r[op->t]; break;
    case OP_BNE: taken = r[op->s] != r[op->t]; break;
    case OP_BLEZ: taken = sv <= 0; break;
    case OP_BGTZ: taken = sv > 0; break;
    case OP_BLTZ: case OP_BLTZAL: taken = sv < 0; break;
    case OP_BGEZ: case OP_BGEZAL: taken = sv >= 0; break;
    case OP_J: case OP_JAL: t = ((pc + 4) & 0xF0000000u) | op->imm; jumped = true; break;
    default: t = r[op->s]; jumped = true; break;  // JR, JALR
    }
    if (op->kind == OP_JAL || op->kind == OP_BLTZAL || op->kind == OP_BGEZAL) r[31] = pc + 8;
    else if (op->kind == OP_JALR && op->d) r[op->d] = pc + 8;
    if (ld_r) { if (op->d != ld_r) r[ld_r] = ld_v; ld_r = 0; }
    if (!taken) {
        pc = br_target;
        br = 0;
        slow = span_mode;
        goto block;
    }
    chain_pc = pc;
    pc = br_target;
    br_target = t;
    br = 1;
    slow = 1;
    goto lookup;
}

cop2_unusable: {
    const int in_ds = (br == 1);
    if (ld_r) { r[ld_r] = ld_v; ld_r = 0; }
    interp_exception(cpu, PSX_EXC_CPU, pc, in_ds, BRANCH_PC, 0, 0);
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~(3u << CAUSE_CE_SHIFT)) | (2u << CAUSE_CE_SHIFT);
    br = 0; pc = cpu->pc; slow = span_mode;
    goto block;
}

leave:
    cpu->pc = pc;
    if (g_psx_interp_span.active) g_psx_interp_span.used += insns;
    if (ld_r) {
        // Keep the load in flight for the next interpreted instruction at pc;
        // any other road completes it first.
        dirty_ram_ld_delay_stage(cpu, ld_r, ld_v, pc);
    }
    s_interp.insns += insns;
    g_dirty_ram_insns_run += insns;
    g_dirty_ram_blocks_run += blocks;
    return 1;

leave_fail:
    s_interp.insns += insns;
    g_dirty_ram_insns_run += insns;
    g_dirty_ram_blocks_run += blocks;
    return 1;
#undef RAISE
#undef BRANCH_PC
#undef STORE_PREP
#undef AFTER_STORE
#undef EFFECTIVE_ADDRESS
#undef BEFORE_OP
#undef NEXT
}

}  // extern "C"
