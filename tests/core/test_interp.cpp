// The interpreter's quick roads against its slow ones: delay slots and
// loads in flight run the same on the quick copies of the register-only
// operations as through the per-instruction tail; a wait for the GPU or a
// DMA channel may take the turns that cannot see a change at once, and must
// end exactly where the same wait run turn by turn (reference stepping takes
// no skips) ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/interp_ops.h"
#include "core_fixture.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_core_observer.h"
#include "psx_interp.h"
#include "psx_state.h"
#include "psx_turn_skip.h"

namespace {

constexpr uint32_t CODE = 0x80010000u;
constexpr uint32_t T9 = 25, V0 = 2, V1 = 3, A0 = 4, T0 = 8, T1 = 9, T2 = 10, T3 = 11, RA = 31;

constexpr uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// t0 = w, then a store of it to the GPU's port at 0x1F801810 + off.
void gpu_word(std::vector<uint32_t>& c, uint32_t off, uint32_t w) {
    c.push_back(itype(0x0F, 0, T0, w >> 16));        // lui  t0, hi
    c.push_back(itype(0x0D, T0, T0, w & 0xFFFF));    // ori  t0, t0, lo
    c.push_back(itype(0x2B, T9, T0, 0x1810 + off));  // sw   t0, port(t9)
}

enum Wait { READY_FOR_COMMAND, LCF_SET };

struct Row {
    const char* name;
    std::vector<uint32_t> gp1, gp0;  // words written before the wait
    Wait wait;
    bool stopped;  // a cycle limit inside the wait
    bool traced;   // one frame's every read recorded (the I/O rings alone still let turns be skipped)
};

std::vector<uint32_t> program(const Row& row) {
    std::vector<uint32_t> c;
    c.push_back(itype(0x0F, 0, T9, 0x1F80));  // lui t9, 0x1F80
    for (uint32_t w : row.gp1) gpu_word(c, 4, w);
    for (uint32_t w : row.gp0) gpu_word(c, 0, w);
    // The wait: a block that branches back to its own start.
    if (row.wait == READY_FOR_COMMAND) {
        c.push_back(itype(0x23, T9, V0, 0x1814));       // loop: lw v0, 0x1814(t9)
        c.push_back(0);                                 // nop
        c.push_back(rtype(0, V0, V0, 26, 0x02));        // srl  v0, v0, 26
        c.push_back(itype(0x0C, V0, V0, 1));            // andi v0, v0, 1
        c.push_back(itype(0x04, V0, 0, uint32_t(-5)));  // beq  v0, zero, loop
        c.push_back(0);                                 // nop
    } else {
        c.push_back(itype(0x23, T9, V0, 0x1814));       // loop: lw v0, 0x1814(t9)
        c.push_back(0);                                 // nop
        c.push_back(itype(0x01, V0, 1, uint32_t(-3)));  // bgez v0, loop
        c.push_back(0);                                 // nop
    }
    c.push_back(itype(0x09, V1, V1, 1));   // addiu v1, v1, 1
    c.push_back(rtype(0, 0, 0, 0, 0x08));  // jr zero
    c.push_back(0);
    return c;
}

// GP0 0x02 fill of the whole 320x240 screen: the GPU is busy a while after it.
const std::vector<uint32_t> kFill = {0x02201008u, 0x00000000u, (240u << 16) | 320u};

// A wait for DMA channel 2 walking a GPU list of screen fills at LIST (the
// GPU takes a while over each, so the walk waits for room), the CHCR's
// address in a0 or, with via_stack, kept in a stack slot the loop loads it
// from each turn (as unoptimised code keeps a pointer argument).
constexpr uint32_t SP = 29, LIST = 0x80030000u, LIST_NODES = 8;
std::vector<uint32_t> chcr_wait_program(bool via_stack) {
    std::vector<uint32_t> c;
    c.push_back(itype(0x0F, 0, T9, 0x1F80));      // lui t9, 0x1F80
    c.push_back(itype(0x0F, 0, T1, LIST >> 16));  // lui t1, LIST
    const auto put = [&c](uint32_t base, uint32_t off, uint32_t w) {
        c.push_back(itype(0x0F, 0, T0, w >> 16));      // lui t0, hi
        c.push_back(itype(0x0D, T0, T0, w & 0xFFFF));  // ori t0, t0, lo
        c.push_back(itype(0x2B, base, T0, off));       // sw  t0, off(base)
    };
    for (uint32_t n = 0; n < LIST_NODES; ++n) {
        const uint32_t next = n + 1 < LIST_NODES ? (LIST + 16 * (n + 1)) & 0xFFFFFF : 0xFFFFFF;
        put(T1, 16 * n, (3u << 24) | next);
        for (uint32_t i = 0; i < 3; ++i) put(T1, 16 * n + 4 + 4 * i, kFill[i]);
    }
    put(T9, 0x1814, 0x04000002u);              // GP1: DMA to GP0
    put(T9, 0x10F0, 0x07654B21u);              // DPCR: channel 2 on
    put(T9, 0x10A0, LIST);                     // MADR
    put(T9, 0x10A8, 0x01000401u);              // CHCR: a list, started
    c.push_back(itype(0x09, T9, A0, 0x10A8));  // addiu a0, t9, 0x10A8
    c.push_back(itype(0x0F, 0, SP, 0x801F));   // lui   sp, 0x801F
    c.push_back(itype(0x2B, SP, A0, 8));       // sw    a0, 8(sp)
    if (via_stack) {
        c.push_back(itype(0x23, SP, V0, 8));  // loop: lw v0, 8(sp)
        c.push_back(0);                       // nop
        c.push_back(itype(0x23, V0, V1, 0));  // lw   v1, 0(v0)
    } else {
        c.push_back(itype(0x23, A0, V1, 0));  // loop: lw v1, 0(a0)
    }
    c.push_back(itype(0x0F, 0, V0, 0x0100));                         // lui  v0, 0x0100
    c.push_back(rtype(V1, V0, V0, 0, 0x24));                         // and  v0, v1, v0
    c.push_back(itype(0x05, V0, 0, uint32_t(via_stack ? -6 : -4)));  // bne  v0, zero, loop
    c.push_back(0);                                                  // nop
    c.push_back(rtype(0, 0, 0, 0, 0x08));                            // jr zero
    c.push_back(0);
    return c;
}

struct Outcome {
    int reason;
    uint64_t cycles, instructions, gpu;
    uint32_t pc, gpr[32], i_stat;
};

Outcome record(int reason, const CPUState& cpu) {
    Outcome o{};
    o.reason = reason;
    o.cycles = psx_get_cycle_count();
    o.instructions = psx_interp_instructions();
    o.gpu = gpu_pass_state_hash();
    o.pc = cpu.pc;
    std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
    psx_devices_sync_all();
    o.i_stat = i_stat;
    return o;
}

class InterpPoll : public CoreCountersTest {
  protected:
    void TearDown() override {
        psx_sched_set_reference(0);
        g_psx_io_trace_hook = 0;
        psx_scheduler_set_cycle_limit(0);
        CoreCountersTest::TearDown();
    }

    // One run of the row from a fresh machine: the outcome at each stop
    // (the cycle limit's, then the program's end) and the turns skipped.
    std::vector<Outcome> run(const Row& row, int reference, uint64_t stop_at, uint64_t* skipped) {
        return run(program(row), row.traced, reference, stop_at, skipped);
    }
    std::vector<Outcome> run(const std::vector<uint32_t>& code, bool traced, int reference, uint64_t stop_at,
                             uint64_t* skipped) {
        CoreCountersTest::SetUp();
        dma_init();
        dirty_ram_reset();
        psx_interp_flush_all();
        psx_sched_set_reference(reference);
        psx_host_write_word(0xFFFE0130u, 0x0001E988u);  // instruction cache on
        for (size_t i = 0; i < code.size(); ++i) psx_host_write_word(CODE + 4 * uint32_t(i), code[i]);
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;
        cpu.pc = CODE;
        g_psx_io_trace_hook = traced ? 3 : 0;
        const uint64_t insns0 = psx_interp_instructions();
        const uint64_t skipped0 = interp_poll_turns_skipped() + psx_chcr_poll_turns_taken();
        std::vector<Outcome> out;
        if (stop_at) {
            psx_scheduler_set_cycle_limit(stop_at);
            out.push_back(record(psx_scheduler_run(&cpu), cpu));
            psx_scheduler_set_cycle_limit(0);
        }
        out.push_back(record(psx_scheduler_run(&cpu), cpu));
        for (Outcome& o : out) o.instructions -= insns0;
        g_psx_io_trace_hook = 0;
        *skipped = interp_poll_turns_skipped() + psx_chcr_poll_turns_taken() - skipped0;
        return out;
    }
};

// The turn-by-turn run's outcomes at each stop against the skipping run's.
void expect_same(const std::vector<Outcome>& ref, const std::vector<Outcome>& lazy) {
    ASSERT_EQ(ref.size(), lazy.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        const Outcome &a = ref[i], &b = lazy[i];
        SCOPED_TRACE(i + 1 < ref.size() ? "at the cycle limit" : "at the end");
        EXPECT_EQ(a.reason, i + 1 < ref.size() ? PSX_STOP_CYCLE_LIMIT : PSX_STOP_PC_ZERO);
        EXPECT_EQ(a.reason, b.reason);
        EXPECT_EQ(a.cycles, b.cycles);
        EXPECT_EQ(a.instructions, b.instructions);
        EXPECT_EQ(a.pc, b.pc);
        for (int g = 0; g < 32; ++g) EXPECT_EQ(a.gpr[g], b.gpr[g]) << "r" << g;
        EXPECT_EQ(a.i_stat, b.i_stat);
        EXPECT_EQ(a.gpu, b.gpu);  // the registers and the reads counted
    }
}

// GP1 0x08: 320 wide, 480 lines interlaced; 320x240 progressive.
const std::vector<uint32_t> kInterlaced = {0x08000025u}, kProgressive = {0x08000001u};

TEST_F(InterpPoll, AGpustatWaitEndsWhereTheTurnByTurnWaitEnds) {
    const Row rows[] = {
        {"ready for a command after a fill", kProgressive, kFill, READY_FOR_COMMAND, false, false},
        {"a cycle limit inside that wait", kProgressive, kFill, READY_FOR_COMMAND, true, false},
        {"the frame bit set at the vertical blank", kProgressive, {}, LCF_SET, false, false},
        {"the field bit up after the blanking lines", kInterlaced, {}, LCF_SET, false, false},
        {"the field wait stopped by a cycle limit", kInterlaced, {}, LCF_SET, true, false},
        {"one frame's reads recorded: every read is made", kProgressive, kFill, READY_FOR_COMMAND, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uint64_t ref_skipped = 0, lazy_skipped = 0, stop_at = 0;
        if (row.stopped) {
            // Two thirds into the wait, at an odd cycle, from a plain run's end.
            const std::vector<Outcome> whole = run(row, 1, 0, &ref_skipped);
            stop_at = whole.back().cycles * 2 / 3 | 1;
        }
        const std::vector<Outcome> ref = run(row, 1, stop_at, &ref_skipped);
        const std::vector<Outcome> lazy = run(row, 0, stop_at, &lazy_skipped);
        EXPECT_EQ(ref_skipped, 0u);
        if (row.traced) EXPECT_EQ(lazy_skipped, 0u);
        else EXPECT_GT(lazy_skipped, 100u);
        expect_same(ref, lazy);
        EXPECT_EQ(lazy.back().gpr[V1], 1u);
    }
}

TEST_F(InterpPoll, ADmaWaitEndsWhereTheTurnByTurnWaitEnds) {
    const struct {
        const char* name;
        bool via_stack, stopped, traced;
    } rows[] = {
        {"the channel's address in a register", false, false, false},
        {"the address loaded from a stack slot each turn", true, false, false},
        {"a cycle limit inside the wait on the slot's address", true, true, false},
        {"one frame's reads recorded: every read is made", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> code = chcr_wait_program(row.via_stack);
        uint64_t ref_skipped = 0, lazy_skipped = 0, stop_at = 0;
        if (row.stopped) stop_at = run(code, false, 1, 0, &ref_skipped).back().cycles * 2 / 3 | 1;
        const std::vector<Outcome> ref = run(code, row.traced, 1, stop_at, &ref_skipped);
        const std::vector<Outcome> lazy = run(code, row.traced, 0, stop_at, &lazy_skipped);
        EXPECT_EQ(ref_skipped, 0u);
        if (row.traced) EXPECT_EQ(lazy_skipped, 0u);
        else EXPECT_GT(lazy_skipped, 100u);
        expect_same(ref, lazy);
        EXPECT_EQ(lazy.back().gpr[V1] & 0x01000000u, 0u);  // the wait saw the walk end
    }
}

// ---- Delay slots and loads in flight ----

constexpr uint32_t DATA = 0x80020000u, LOADED = 0x1111u;
constexpr uint32_t lw(uint32_t rt, uint32_t base) { return itype(0x23, base, rt, 0); }
constexpr uint32_t lbu(uint32_t rt, uint32_t base) { return itype(0x24, base, rt, 0); }
constexpr uint32_t lwl(uint32_t rt, uint32_t base, uint32_t off) { return itype(0x22, base, rt, off); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t v) { return itype(0x09, rs, rt, v); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return rtype(rs, rt, rd, 0, 0x21); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int words) { return itype(0x04, rs, rt, uint32_t(words)); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int words) { return itype(0x05, rs, rt, uint32_t(words)); }
constexpr uint32_t LUI_A0 = itype(0x0F, 0, A0, DATA >> 16);
constexpr uint32_t kRewritten = addiu(T2, 0, 2);

struct Snippet {
    const char* name;
    std::vector<uint32_t> code;                       // every path ends at the word after the last
    std::vector<std::pair<uint32_t, uint32_t>> want;  // register, value
};

class InterpRoads : public CoreTest {
  protected:
    void SetUp() override {
        CoreTest::SetUp();
        dirty_ram_reset();
        psx_interp_flush_all();
        psx_scheduler_clear_stop();
        psx_scheduler_set_cycle_limit(0);
    }
    // The snippet from cleared registers, to its end: quickly (the scheduler's
    // road, jr zero at the end) or confined to its span, where every
    // instruction takes the slow tail.
    std::vector<uint32_t> run(const Snippet& s, bool confined, void (*before)(CPUState&) = nullptr) {
        std::vector<uint32_t> c = s.code;
        const uint32_t end = CODE + 4 * uint32_t(c.size());
        c.push_back(rtype(0, 0, 0, 0, 0x08));  // jr zero
        c.push_back(0);
        for (size_t i = 0; i < c.size(); ++i) psx_host_write_word(CODE + 4 * uint32_t(i), c[i]);
        psx_host_write_word(DATA, LOADED);
        psx_interp_flush_all();
        std::memset(cpu.gpr, 0, sizeof cpu.gpr);
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;
        if (before) before(cpu);
        if (confined) {
            EXPECT_EQ(dirty_ram_run_span(&cpu, CODE, end, 0), 1);
        } else {
            cpu.pc = CODE;
            EXPECT_EQ(psx_scheduler_run(&cpu), PSX_STOP_PC_ZERO);
        }
        return std::vector<uint32_t>(cpu.gpr, cpu.gpr + 32);
    }
};

TEST_F(InterpRoads, DelaySlotsAndLoadsInFlightLandAlikeOnTheQuickAndTheSlowRoad) {
    const uint32_t jal_target = 0x0C000000u | (((CODE + 12) >> 2) & 0x03FFFFFFu);
    const uint32_t call_past = 0x0C000000u | (((CODE + 36) >> 2) & 0x03FFFFFFu);
    constexpr uint32_t kSlotWord = addu(T2, T1, 0);
    const Snippet snippets[] = {
        {"a load before a branch lands before its delay slot",
         {LUI_A0, lw(T0, A0), beq(0, 0, 1), addu(T1, T0, 0)},
         {{T0, LOADED}, {T1, LOADED}}},
        {"the branch itself still sees the old value",
         {LUI_A0, lw(T0, A0), beq(T0, 0, 2), addiu(T1, 0, 1), addiu(T2, 0, 2)},
         {{T1, 1}, {T2, 0}}},
        {"a load in a delay slot lands after the target's first instruction",
         {LUI_A0, addiu(T0, 0, 5), beq(0, 0, 1), lw(T0, A0), addu(T1, T0, 0), addu(T2, T0, 0)},
         {{T1, 5}, {T2, LOADED}}},
        {"register-only delay slots, taken and not",
         {beq(0, 0, 1), addiu(T0, 0, 7), addu(T1, T0, 0), bne(0, 0, 1), addiu(T2, 0, 9), addu(T3, T2, T1)},
         {{T1, 7}, {T3, 16}}},
        {"a delay slot's write wins over the load landing before it",
         {LUI_A0, lw(T0, A0), beq(0, 0, 1), addiu(T0, 0, 3), addu(T1, T0, 0)},
         {{T0, 3}, {T1, 3}}},
        {"the load's own delay slot writing its register wins",
         {LUI_A0, lw(T0, A0), addiu(T0, 0, 3), addu(T1, T0, 0)},
         {{T0, 3}, {T1, 3}}},
        {"a register-only delay slot sees the old value, the next instruction the loaded one",
         {LUI_A0, addiu(T0, 0, 5), lw(T0, A0), addu(T1, T0, 0), addu(T2, T0, 0)},
         {{T1, 5}, {T2, LOADED}}},
        {"a load in a load's delay slot lands the first and is itself still in flight",
         {LUI_A0, addiu(T0, 0, 5), lw(T0, A0), lbu(T1, A0), addu(T3, T1, 0), addu(T2, T0, 0)},
         {{T1, LOADED & 0xFF}, {T2, LOADED}, {T3, 0}}},
        {"a second load of the same register wins, the first never lands",
         {LUI_A0, lw(T0, A0), lbu(T0, A0), addu(T1, T0, 0), addu(T2, T0, 0)},
         {{T1, 0}, {T2, LOADED & 0xFF}}},
        {"an unaligned load merges with the load in flight to its register",
         {LUI_A0, addiu(T0, 0, 5), lw(T0, A0), lwl(T0, A0, 1), 0, addu(T1, T0, 0)},
         {{T1, (LOADED & 0xFFFF) | (LOADED << 16)}}},
        {"a load into r0 leaves nothing in flight",
         {LUI_A0, lw(0, A0), addu(T1, 0, 0), lw(0, A0), lw(T2, A0), 0},
         {{0, 0}, {T1, 0}, {T2, LOADED}}},
        {"a word rewritten beside a running loop runs rewritten after it",
         {itype(0x0F, 0, A0, CODE >> 16), itype(0x0F, 0, T0, kRewritten >> 16),
          itype(0x0D, T0, T0, kRewritten & 0xFFFF), itype(0x2B, A0, T0, 4 * 8), addiu(T1, 0, 20),
          addiu(T1, T1, uint32_t(-1)), bne(T1, 0, -2), 0, addiu(T2, 0, 1)},
         {{T1, 0}, {T2, 2}}},
        {"a taken branch in a delay slot runs the first target as its own delay slot",
         {beq(0, 0, 3), beq(0, 0, 4), addiu(T0, 0, 1), addiu(T0, 0, 2), addiu(T1, 0, 3), addiu(T2, 0, 4),
          addiu(T3, 0, 5)},
         {{T0, 0}, {T1, 3}, {T2, 0}, {T3, 5}}},
        {"one not taken goes on at the first target",
         {beq(0, 0, 3), bne(0, 0, 4), addiu(T0, 0, 1), addiu(T0, 0, 2), addiu(T1, 0, 3), addiu(T2, 0, 4)},
         {{T0, 0}, {T1, 3}, {T2, 4}}},
        {"a call's delay slot sees the link",
         {jal_target, addu(T1, RA, 0), addiu(T2, 0, 1), addu(T3, T1, 0)},
         {{RA, CODE + 8}, {T1, CODE + 8}, {T2, 0}, {T3, CODE + 8}}},
        // A load or a transfer followed by a NOP (or a write to r0) runs with it in one quick step.
        {"a load followed by a NOP has landed at the next instruction",
         {LUI_A0, addiu(T0, 0, 5), lw(T0, A0), 0, addu(T1, T0, 0), lw(T2, A0), addu(0, T2, T2), addu(T3, T2, 0)},
         {{T1, LOADED}, {T3, LOADED}}},
        {"both loads of a chain followed by a NOP land, a shared register takes the second",
         {LUI_A0, lw(T0, A0), lbu(T1, A0), 0, addu(T2, T0, T1), lw(T3, A0), lbu(T3, A0), 0, addu(V0, T3, 0)},
         {{T2, LOADED + (LOADED & 0xFF)}, {V0, LOADED & 0xFF}}},
        {"transfers with a NOP delay slot, taken and not, and a call's link",
         {beq(0, 0, 2), 0, addiu(T0, 0, 1), bne(0, 0, 2), 0, addiu(T1, 0, 2), call_past, 0, addiu(T2, 0, 3),
          addu(T3, RA, 0)},
         {{T0, 0}, {T1, 2}, {T2, 0}, {T3, CODE + 32}}},
        {"a load's NOP rewritten before it runs is the load's delay slot",
         {itype(0x0F, 0, A0, CODE >> 16), itype(0x0F, 0, T0, kSlotWord >> 16), itype(0x0D, T0, T0, kSlotWord & 0xFFFF),
          itype(0x2B, A0, T0, 4 * 9), beq(0, 0, 1), 0, itype(0x0F, 0, T3, DATA >> 16), addiu(T1, 0, 5), lw(T1, T3), 0,
          addu(V0, T1, 0)},
         {{T2, 5}, {V0, LOADED}}},
    };
    for (const Snippet& s : snippets) {
        SCOPED_TRACE(s.name);
        const std::vector<uint32_t> quick = run(s, false), slow = run(s, true);
        for (const auto& [reg, value] : s.want) {
            EXPECT_EQ(quick[reg], value) << "quick r" << reg;
            EXPECT_EQ(slow[reg], value) << "slow r" << reg;
        }
        EXPECT_EQ(quick, slow);
    }
}

// ---- Stores with a watcher on ----

constexpr uint32_t sw(uint32_t rt, uint32_t base, uint32_t off) { return itype(0x2B, base, rt, off); }
constexpr uint32_t sb(uint32_t rt, uint32_t base, uint32_t off) { return itype(0x28, base, rt, off); }
constexpr uint32_t mtc0_sr(uint32_t rt) { return 0x40800000u | (rt << 16) | (12u << 11); }
constexpr uint32_t STORED = 0x77u;

uint32_t s_checked_writes = 0;
void count_write_check(uint32_t, uint32_t, uint32_t, uint8_t) { ++s_checked_writes; }
void hook_on(CPUState&) { psx_set_guest_write_hook(1); }
void hook_off() { psx_set_guest_write_hook(0); }
bool s_turn_started = false;
void turn_on(CPUState& c) {
    psx_turn_skip_set_enabled(1);
    psx_turn_skip_at(&c, CODE);
    s_turn_started = g_psx_turn_watch != 0;
}
void turn_off() { psx_turn_skip_set_enabled(1); }
uint32_t ram_word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (addr & 0x1FFFFFu), 4);
    return v;
}

struct Watched {
    const char* name;
    std::vector<uint32_t> code;
    void (*on)(CPUState&);  // just before the run; null: nothing watches
    void (*off)();
    // The two words from DATA after the run, the write hook's calls, and
    // whether the turn watch still holds.
    uint32_t word0, word1, hooked;
    bool watch_holds;
};

TEST_F(InterpRoads, AStoreWhileAWatcherIsOnTakesTheBusRoadOnTheQuickAndTheSlowRoad) {
    const std::vector<uint32_t> stores = {LUI_A0, addiu(T0, 0, STORED), sw(T0, A0, 0), sb(T0, A0, 4)};
    const Watched cases[] = {
        {"nothing watching: both stores land", stores, nullptr, nullptr, STORED, STORED, 0, false},
        {"cache isolated by the program's own mtc0: the store made isolated misses RAM, the one after lands",
         {LUI_A0, addiu(T0, 0, STORED), itype(0x0F, 0, T1, 0x4001), mtc0_sr(T1), sw(T0, A0, 0),
          itype(0x0F, 0, T1, 0x4000), mtc0_sr(T1), sb(T0, A0, 4)},
         nullptr,
         nullptr,
         LOADED,
         STORED,
         0,
         false},
        {"the debug write hook listening sees both", stores, hook_on, hook_off, STORED, STORED, 2, false},
        {"a watched turn is spoilt by a store that changes a word", stores, turn_on, turn_off, STORED, STORED, 0,
         false},
        {"and held by one that stores what is there",
         {LUI_A0, addiu(T0, 0, LOADED), sw(T0, A0, 0)},
         turn_on,
         turn_off,
         LOADED,
         0,
         0,
         true},
    };
    const auto observer = g_psx_core_observer.write_check;
    g_psx_core_observer.write_check = count_write_check;
    for (const Watched& c : cases) {
        for (const bool confined : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(confined ? "slow road" : "quick road");
            psx_host_write_word(DATA + 4, 0);
            s_checked_writes = 0;
            s_turn_started = false;
            run(Snippet{c.name, c.code, {}}, confined, c.on);
            const bool holds = g_psx_turn_watch != 0;
            if (c.off) c.off();
            EXPECT_EQ(ram_word(DATA), c.word0);
            EXPECT_EQ(ram_word(DATA + 4), c.word1);
            EXPECT_EQ(s_checked_writes, c.hooked);
            if (c.on == turn_on) {
                ASSERT_TRUE(s_turn_started) << "the turn watch did not start";
                EXPECT_EQ(holds, c.watch_holds);
            }
        }
    }
    g_psx_core_observer.write_check = observer;
}

}  // namespace
