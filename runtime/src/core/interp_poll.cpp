// Poll loops in the interpreter: a block that only waits for an interrupt
// flag (I_STAT), for the GPU (GPUSTAT) or for a DMA channel (its CHCR) may
// have its turns that cannot see a change taken at once.
#include <algorithm>
#include <cstring>

#include "core/interp_ops.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_hook_links.h"
#include "psx_render_pass.h"
#include "psx_turn_skip.h"

namespace {

// A block that branches back to its own start, reads I_STAT once and
// otherwise only computes from registers that each turn sets before it reads
// them: every turn that reads the same value leaves the same registers, so
// turns that cannot see a change may be skipped.
inline bool poll_alu(uint8_t k) { return k == OP_NOP || (k >= OP_SLL && k <= OP_LUI); }
inline uint32_t poll_reads(const InterpOp& o) {
    const uint32_t rs = 1u << o.s, rt = 1u << o.t;
    switch (o.kind) {
    case OP_NOP:
    case OP_LUI: return 0;
    case OP_SLL:
    case OP_SRL:
    case OP_SRA: return rt;
    case OP_ADDIU:
    case OP_SLTI:
    case OP_SLTIU:
    case OP_ANDI:
    case OP_ORI:
    case OP_XORI: return rs;
    case OP_BLEZ:
    case OP_BGTZ:
    case OP_BLTZ:
    case OP_BGEZ: return rs;
    case OP_LB:
    case OP_LBU:
    case OP_LH:
    case OP_LHU:
    case OP_LW: return rs;
    default: return rs | rt;  // register-register ALU operations, BEQ, BNE
    }
}

constexpr uint32_t NO_VIA = ~0u;
struct PollLoop {
    uint32_t pc, key, gen;
    int ok;
    uint32_t load;  // index of the register read in the block
    uint32_t via;   // index of the main RAM load giving the read's base register (NO_VIA: none)
};
PollLoop s_poll = {1, 0, 0, 0, 0, NO_VIA};
uint64_t s_turns_skipped = 0, s_chcr_turns = 0;
uint64_t s_poll_events = 0;  // the device events taken at the last turn's ask
constexpr uint32_t GPUSTAT_ADDR = 0x1F801814u;

inline bool poll_load(uint8_t k) { return k >= OP_LB && k <= OP_LW; }

// Whether the block of run instructions at ops (starting at pc) is such a
// loop. The read may take its base register from a word load before it
// whose own base the turn does not set (a wait on a pointer kept in a stack
// slot): nothing the turn does stores, so that word is the same every turn.
bool poll_loop_shape(const InterpOp* page_ops, uint32_t run, uint32_t pc, uint32_t* load_at, uint32_t* via) {
    if (run < 3 || run > 16) return false;
    // The instructions' own kinds, whatever step the page runs them in.
    InterpOp ops[16];
    for (uint32_t i = 0; i < run; ++i) {
        ops[i] = page_ops[i];
        ops[i].kind = interp_op_base(ops[i].kind);
    }
    const InterpOp& br = ops[run - 2];
    if (br.kind < OP_BEQ || br.kind > OP_BGEZ || pc + 4 * (run - 2) + 4 + br.imm != pc) return false;
    uint32_t written = 0, loads = 0, first = 0;
    for (uint32_t i = 0; i < run; ++i) {
        const InterpOp& o = ops[i];
        if (i != run - 2 && !poll_alu(o.kind) && !poll_load(o.kind)) return false;
        if (poll_load(o.kind)) {
            if (++loads > 2 || i + 2 >= run) return false;  // its value lands inside the turn
            if (loads == 1) first = i;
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
    uint32_t visible = 1;  // r0
    for (uint32_t i = 0; i < run; ++i) {
        const InterpOp& o = ops[i];
        if (i >= 2 && poll_load(ops[i - 2].kind)) visible |= 1u << ops[i - 2].d;
        if (poll_reads(o) & written & ~visible) return false;
        if (poll_alu(o.kind) && o.d) visible |= 1u << o.d;
    }
    *via = NO_VIA;
    if (loads == 2) {
        // The first load is the pointer's, and what the read's base holds is that word.
        const InterpOp &p = ops[first], &rd = ops[*load_at];
        if (p.kind != OP_LW || !p.d || rd.s != p.d || (written >> p.s & 1u)) return false;
        for (uint32_t i = first + 1; i < *load_at; ++i)
            if (ops[i].kind != OP_NOP && ops[i].d == p.d) return false;
        *via = first;
    }
    return true;
}

// Turns of a GPUSTAT poll whose reads all come before the next device event
// and before the GPU's status can move (a command finishing, the field bit):
// each would read what the last turn read. Their reads are counted as the
// bus would count them.
//
// The last turn read the status at its place in the turn (after cycles
// before the count), and the status may have moved since: it must hold
// from there. (The device events and a DMA's end move what is read only
// through a service, which a charge reaching them makes first.)
uint64_t gpustat_poll_skip(uint32_t period, uint64_t room, uint32_t after) {
    const uint64_t now = psx_cycle_count;
    const uint64_t back = psx_clock_place(after);
    const uint64_t stable = gpu_gpustat_stable_before();
    psx_cycle_count += back;
    const uint64_t until = std::min(psx_sched_quiet_until(), stable);
    if (until <= now) return 0;
    const uint64_t n = std::min({room, (until - now - 1) / period, uint64_t(1) << 32});
    if (!n) return 0;
    gpu_gpustat_polls(n);
    g_mmio_access_count += n;
    psx_cycle_count += n * period;
    psx_devices_service_to_now();  // nothing is due: only the deadline moves
    return n;
}

// What a poll loop's turn charges from its register read on: the
// instructions before the read are no loads (the loop reads once).
uint32_t read_after(uint32_t pc, uint32_t run, uint32_t cost) {
    for (uint32_t i = 0; i < run; ++i) {
        uint32_t w;
        if (!psx_peek_word(pc + 4 * i, &w)) return 0;
        if ((w >> 29) == 4u) return cost - std::min(cost, i * psx_insn_cycles(pc));
    }
    return 0;
}

// The turns of a poll loop (its block at pc, run instructions costing cost
// cycles a turn, its one register read at addr) whose reads come before
// anything can change the register, taken at once: I_STAT, GPUSTAT and a DMA
// channel's CHCR. Returns the turns taken.
uint64_t poll_turns(CPUState* cpu, uint32_t pc, uint32_t run, uint32_t cost, uint32_t addr) {
    // The devices come up to a block's start, after the last turn's read: an
    // event taken since may have moved what it read, so this turn reads again.
    const uint64_t events = psx_sched_events_taken();
    if (events != s_poll_events) {
        s_poll_events = events;
        return 0;
    }
    // Replays, recordings and the careful clock see every read: no skips under
    // them, nor with PSX_POLL_SKIP=0, which runs every turn.
    if (!psx_turn_skip_enabled()) return 0;
    if (((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) | uint32_t(g_ls_mode) |
         uint32_t(g_ds_recording) | uint32_t(g_event_step_conservative) | uint32_t(g_psx_stop_request)) != 0)
        return 0;
    const uint32_t reg = addr & INTERP_SEG_MASK & ~3u;
    const bool chcr = reg >= PSX_DMA_BASE && reg < PSX_DMA_BASE + 0x70u && (reg & 0xCu) == 8u;
    if ((reg != PSX_I_STAT_ADDR && reg != GPUSTAT_ADDR && !chcr) || addr >= 0xC0000000u) return 0;
    if (cpu->read_word != psx_read_word || cpu->read_half != psx_read_half || cpu->read_byte != psx_read_byte) return 0;
    // Watched, recorded or render-pass reads are each seen: no skips under
    // them. The I/O rings alone take a skipped turn's read as the last one.
    if ((g_psx_turn_watch | (g_psx_io_trace_hook & 2) | g_psx_render_pass_active) != 0) return 0;
    // A mod hook inside the loop runs every turn, so such a loop is never
    // skipped; hooks elsewhere (the game's own always are) do not matter.
    if (g_psx_mod_instruction_hooks && g_psx_mod_hook_links.instruction_range_has_hook(pc, pc + 4 * run)) return 0;
    // The turn's register read gives back part of the block's charge.
    if (const uint32_t back = psx_io_read_gives_back(); back < cost) cost -= back;
    uint64_t room = ~uint64_t(0);
    if (g_psx_cycle_limit)
        room = g_psx_cycle_limit > psx_cycle_count ? (g_psx_cycle_limit - psx_cycle_count - 1) / cost : 0;
    if (chcr) {
        const uint64_t turns = dma_chcr_poll_skip(reg, cost, room);
        s_chcr_turns += turns;
        return turns;
    }
    const uint64_t turns = reg == PSX_I_STAT_ADDR ? psx_sched_istat_poll_skip(cost, room)
                                                  : gpustat_poll_skip(cost, room, read_after(pc, run, cost));
    s_turns_skipped += turns;
    return turns;
}

}  // namespace

extern "C" uint64_t psx_unit_poll_turns(CPUState* cpu, uint32_t pc, uint32_t run, uint32_t cost, uint32_t addr) {
    return poll_turns(cpu, pc, run, cost, addr);
}

// At the start of another turn of an I_STAT, GPUSTAT or CHCR poll loop, with the
// interrupt test behind it: the turns whose reads come before anything can
// change the register are taken at once. Returns the turns taken.
uint64_t interp_poll_skip(CPUState* cpu, const InterpPage* pg, InterpOp* op, uint32_t pc, uint32_t run, uint32_t cost,
                          bool direct_reads) {
    if (!direct_reads) return 0;
    const uint32_t gen = pg->key & 0x80000000u ? 0 : g_psx_ram_page_gen[pg->key / INTERP_PAGE_BYTES];
    if (s_poll.pc != pc || s_poll.key != pg->key || s_poll.gen != gen) {
        s_poll = {pc, pg->key, gen, 0, 0, NO_VIA};
        s_poll.ok = poll_loop_shape(op, run, pc, &s_poll.load, &s_poll.via);
    }
    if (!s_poll.ok) {
        // The shape is the ops' alone: the block is not asked again until its page changes.
        op->run |= OP_RUN_NOT_POLL;
        return 0;
    }
    const InterpOp& ld = op[s_poll.load];
    // The base register is not set inside the turn (or the turn would not be
    // a poll loop), so the address is the one every turn reads; or it is the
    // word the turn loads from main RAM, which no device moves while the
    // turns skipped may not see a change either.
    uint32_t base = cpu->gpr[ld.s];
    if (s_poll.via != NO_VIA) {
        const InterpOp& p = op[s_poll.via];
        const uint32_t a = cpu->gpr[p.s] + p.imm;
        if ((a & 3) || !interp_pc_in_ram(a)) return 0;
        std::memcpy(&base, g_psx_ram + (a & INTERP_SEG_MASK & g_psx_ram_mask), 4);
        // A GPUSTAT turn is placed by its one read.
        if (((base + ld.imm) & INTERP_SEG_MASK & ~3u) == GPUSTAT_ADDR) return 0;
    }
    return poll_turns(cpu, pc, run, cost, base + ld.imm);
}

uint64_t interp_poll_turns_skipped() { return s_turns_skipped; }
void interp_poll_forget() { s_poll = {1, 0, 0, 0, 0, NO_VIA}; }
extern "C" uint64_t psx_poll_turns_taken(void) { return s_turns_skipped; }
extern "C" uint64_t psx_chcr_poll_turns_taken(void) { return s_chcr_turns; }
