// The interpreter's GPUSTAT poll loops: a wait for the GPU may take the
// turns that cannot see a change at once, and must end exactly where the
// same wait run turn by turn (reference stepping takes no skips) ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/interp_ops.h"
#include "core_fixture.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_interp.h"
#include "psx_state.h"

namespace {

constexpr uint32_t CODE = 0x80010000u;
constexpr uint32_t T9 = 25, V0 = 2, V1 = 3, T0 = 8;

constexpr uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
// t0 = w, then a store of it to the GPU's port at 0x1F801810 + off.
void gpu_word(std::vector<uint32_t>& c, uint32_t off, uint32_t w) {
    c.push_back(itype(0x0F, 0, T0, w >> 16));       // lui  t0, hi
    c.push_back(itype(0x0D, T0, T0, w & 0xFFFF));   // ori  t0, t0, lo
    c.push_back(itype(0x2B, T9, T0, 0x1810 + off)); // sw   t0, port(t9)
}

enum Wait { READY_FOR_COMMAND, LCF_SET };

struct Row {
    const char* name;
    std::vector<uint32_t> gp1, gp0;  // words written before the wait
    Wait wait;
    bool stopped;          // a cycle limit inside the wait
    bool traced;           // the debug server's MMIO read trace on
};

std::vector<uint32_t> program(const Row& row) {
    std::vector<uint32_t> c;
    c.push_back(itype(0x0F, 0, T9, 0x1F80));   // lui t9, 0x1F80
    for (uint32_t w : row.gp1) gpu_word(c, 4, w);
    for (uint32_t w : row.gp0) gpu_word(c, 0, w);
    // The wait: a block that branches back to its own start.
    if (row.wait == READY_FOR_COMMAND) {
        c.push_back(itype(0x23, T9, V0, 0x1814));            // loop: lw v0, 0x1814(t9)
        c.push_back(0);                                      // nop
        c.push_back(rtype(0, V0, V0, 26, 0x02));             // srl  v0, v0, 26
        c.push_back(itype(0x0C, V0, V0, 1));                 // andi v0, v0, 1
        c.push_back(itype(0x04, V0, 0, uint32_t(-5)));       // beq  v0, zero, loop
        c.push_back(0);                                      // nop
    } else {
        c.push_back(itype(0x23, T9, V0, 0x1814));            // loop: lw v0, 0x1814(t9)
        c.push_back(0);                                      // nop
        c.push_back(itype(0x01, V0, 1, uint32_t(-3)));       // bgez v0, loop
        c.push_back(0);                                      // nop
    }
    c.push_back(itype(0x09, V1, V1, 1));   // addiu v1, v1, 1
    c.push_back(rtype(0, 0, 0, 0, 0x08));  // jr zero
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
        CoreCountersTest::SetUp();
        dma_init();
        dirty_ram_reset();
        psx_interp_flush_all();
        psx_sched_set_reference(reference);
        psx_host_write_word(0xFFFE0130u, 0x0001E988u);   // instruction cache on
        const std::vector<uint32_t> code = program(row);
        for (size_t i = 0; i < code.size(); ++i) psx_host_write_word(CODE + 4 * uint32_t(i), code[i]);
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;
        cpu.pc = CODE;
        g_psx_io_trace_hook = row.traced ? 1 : 0;
        const uint64_t insns0 = psx_interp_instructions(), skipped0 = interp_poll_turns_skipped();
        std::vector<Outcome> out;
        if (stop_at) {
            psx_scheduler_set_cycle_limit(stop_at);
            out.push_back(record(psx_scheduler_run(&cpu), cpu));
            psx_scheduler_set_cycle_limit(0);
        }
        out.push_back(record(psx_scheduler_run(&cpu), cpu));
        for (Outcome& o : out) o.instructions -= insns0;
        g_psx_io_trace_hook = 0;
        *skipped = interp_poll_turns_skipped() - skipped0;
        return out;
    }
};

// GP0 0x02 fill of the whole 320x240 screen: the GPU is busy a while after it.
const std::vector<uint32_t> kFill = {0x02201008u, 0x00000000u, (240u << 16) | 320u};
// GP1 0x08: 320 wide, 480 lines interlaced; 320x240 progressive.
const std::vector<uint32_t> kInterlaced = {0x08000025u}, kProgressive = {0x08000001u};

TEST_F(InterpPoll, AGpustatWaitEndsWhereTheTurnByTurnWaitEnds) {
    const Row rows[] = {
        {"ready for a command after a fill", kProgressive, kFill, READY_FOR_COMMAND, false, false},
        {"a cycle limit inside that wait", kProgressive, kFill, READY_FOR_COMMAND, true, false},
        {"the frame bit set at the vertical blank", kProgressive, {}, LCF_SET, false, false},
        {"the field bit up after the blanking lines", kInterlaced, {}, LCF_SET, false, false},
        {"the field wait stopped by a cycle limit", kInterlaced, {}, LCF_SET, true, false},
        {"the read trace on: every read is made", kProgressive, kFill, READY_FOR_COMMAND, false, true},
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
            EXPECT_EQ(a.gpu, b.gpu);   // the registers and the reads counted
        }
        EXPECT_EQ(lazy.back().gpr[V1], 1u);
    }
}

}  // namespace
