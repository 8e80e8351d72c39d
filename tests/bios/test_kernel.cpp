// The RAM kernel: exception entry and return through the handler queue,
// kernel-call dispatch, events, the interrupt service, root counters and
// the heaps, native against interpreted and against what they must do.
// The machine is the booted BIOS plus the system tables the kernel start-up
// builds, laid out here by the test.
#include <algorithm>
#include <map>
#include <vector>

#include "test_kernel_heap_model.h"
#include "test_kernel_tables.h"

namespace {

using namespace bios_diff_detail;
using namespace kernel_test;

// Runs a routine natively from the booted machine plus setup; the machine
// stays as the run left it for the checks.
CPUState run(uint32_t pc, const Setup& setup) {
    CPUState cpu;
    prepare(cpu, 0, setup, false);
    // The limit turns a routine that never reaches STOP into a failed expectation instead of a
    // hang. The stop request has to be read before it is cleared, and cleared so that the next run
    // does not start with it set.
    psx_scheduler_set_cycle_limit(psx_get_cycle_count() + RUN_CYCLES);
    psx_dispatch_call(&cpu, pc, STOP);
    psx_scheduler_set_cycle_limit(0);
    EXPECT_FALSE(psx_scheduler_stop_requested()) << "the routine did not return";
    psx_scheduler_clear_stop();
    return cpu;
}
uint8_t* ram() { return memory_get_ram_ptr(); }

// ---- events --------------------------------------------------------------

struct Block {
    uint32_t cls, status, kind, mode, handler;
};
// Every status, mode and handler with the class and kind matching or not.
std::vector<Block> block_table() {
    // The nested loops give twelve blocks, indices 0 to 11, and the five pushes below add 12 to
    // 16. For class 0xF2000003 and kind 2, delivery must mark blocks 7 and 16 and call the
    // handlers of 6 and 15.
    std::vector<Block> t;
    const uint32_t st[] = {0, 0x1000, 0x2000, 0x4000}, md[] = {0x1000, 0x2000, 0x3000};
    for (uint32_t s : st)
        for (uint32_t m : md) t.push_back({0xF2000003, s, 2, m, m == 0x1000 ? HANDLER : 0});
    t.push_back({0xF2000003, 0x2000, 2, 0x1000, 0});        // handler mode, no handler
    t.push_back({0xF2000002, 0x2000, 2, 0x2000, 0});        // other class
    t.push_back({0xF2000003, 0x2000, 0x1000, 0x2000, 0});   // other kind
    // This match comes after the first one in the table, so a delivery that stopped at its first
    // hit would leave the handler count at 1 instead of 2.
    t.push_back({0xF2000003, 0x2000, 2, 0x1000, HANDLER});  // a second handler
    t.push_back({0xF2000003, 0x2000, 2, 0x2000, 0});        // a second mark
    return t;
}
// Writes the first five words of each 0x1C-byte block and leaves the rest alone. It overwrites the
// table from block 0, so it must run after kernel_tables. Rows past EVT_COUNT are dropped, while
// the tests check every row of their table, so a table must not grow beyond that.
void events(uint8_t* ram, const std::vector<Block>& t) {
    for (size_t i = 0; i < t.size() && i < EVT_COUNT; i++) {
        const uint32_t b = EVT + 0x1C * uint32_t(i);
        wr(ram, b + 0, t[i].cls);
        wr(ram, b + 4, t[i].status);
        wr(ram, b + 8, t[i].kind);
        wr(ram, b + 0xC, t[i].mode);
        wr(ram, b + 0x10, t[i].handler);
    }
}

TEST(KernelEvents, DeliveryMarksOrCallsEveryEnabledMatchingBlock) {
    const std::vector<Block> t = block_table();
    const CPUState c = run(0x2610, [&](CPUState& cpu, uint8_t* r) {
        kernel_tables(r);
        events(r, t);
        cpu.gpr[4] = 0xF2000003;
        cpu.gpr[5] = 2;
    });
    EXPECT_EQ(c.gpr[2], 0u);
    EXPECT_EQ(c.gpr[4], 0xF2000003u) << "a0 kept across the handlers";
    EXPECT_EQ(c.gpr[5], 2u);
    int handlers = 0;
    for (size_t i = 0; i < t.size(); i++) {
        const uint32_t st = rd(ram(), EVT + 0x1C * uint32_t(i) + 4);
        // Only status 0x2000 counts as enabled. A block already at 0x4000 has to stay there, and
        // one at 0x1000 must be neither marked nor called.
        const bool match = t[i].cls == 0xF2000003 && t[i].kind == 2 && t[i].status == 0x2000;
        // Mode 0x2000 turns an enabled match into 0x4000. Mode 0x1000 calls the handler and keeps
        // the status, and a block with mode 0x3000 gets neither.
        const uint32_t want = match && t[i].mode == 0x2000 ? 0x4000 : t[i].status;
        EXPECT_EQ(st, want) << "block " << i;
        if (match && t[i].mode == 0x1000 && t[i].handler) handlers++;
    }
    EXPECT_EQ(rd(ram(), HANDLER_COUNT), uint32_t(handlers));
    EXPECT_EQ(rd(ram(), HANDLER_ARGS), 0xF2000003u ^ 2u) << "the handler sees class and kind";
    // The delivery stores its arguments in the caller's argument area.
    EXPECT_EQ(rd(ram(), STACK), 0xF2000003u);
    EXPECT_EQ(rd(ram(), STACK + 4), 2u);
}

TEST(KernelEvents, ResetTakesOnlyOccurredMarkBlocksBack) {
    std::vector<Block> t = block_table();
    t.push_back({0xF2000003, 0x4000, 2, 0x1000, HANDLER});  // occurred but handler mode: kept
    const CPUState c = run(0x26E4, [&](CPUState& cpu, uint8_t* r) {
        kernel_tables(r);
        events(r, t);
        cpu.gpr[4] = 0xF2000003;
        cpu.gpr[5] = 2;
    });
    // The routine leaves its walking pointer in v0, so this value, one past the last block, shows
    // that the walk covered the whole table.
    EXPECT_EQ(c.gpr[2], EVT + 0x1C * EVT_COUNT);
    for (size_t i = 0; i < t.size(); i++) {
        // Of the rows here only block 10 meets all four conditions and goes from 0x4000 back to
        // 0x2000.
        const bool reset = t[i].status == 0x4000 && t[i].cls == 0xF2000003 && t[i].kind == 2 && t[i].mode == 0x2000;
        EXPECT_EQ(rd(ram(), EVT + 0x1C * uint32_t(i) + 4), reset ? 0x2000u : t[i].status) << "block " << i;
    }
}

TEST(KernelEvents, EmptyTableReturnsAtOnce) {
    for (uint32_t fn : {0x2610u, 0x26E4u}) {
        const CPUState c = run(fn, [](CPUState&, uint8_t* r) {
            kernel_tables(r);
            // With a table size of 0 the walk ends before the first block. The reset routine then
            // returns the start of the table, as its pointer never moved, and delivery returns 0.
            wr(r, 0x124, 0);
        });
        EXPECT_EQ(c.gpr[2], fn == 0x2610 ? 0u : EVT);
    }
}

// ---- exception entry, the queue walk and the return -----------------------

// A pending interrupt taken at EPC = STOP with random registers: the entry
// saves them, the walk runs, the jump buffer leads to the exception return,
// which resumes every register at STOP.
Setup exception_state(uint32_t seed, uint32_t cause, uint32_t slot_entries) {
    // The captures are by value because the returned setup runs after this function has ended. Two
    // setups made from the same seed produce identical registers, which the register comparison
    // relies on.
    return [=](CPUState& cpu, uint8_t* r) {
        kernel_tables(r);
        std::mt19937 rng(seed);
        for (int i = 1; i < 32; i++)
            if (i != 26 && i != 29 && i != 31) cpu.gpr[i] = rng();
        cpu.hi = rng();
        cpu.lo = rng();
        cpu.cop0[PSX_COP0_CAUSE] = cause;
        // The exception return jumps to EPC, so pointing it at STOP is what ends the run. Callers
        // that need another EPC must set it after this setup has run.
        cpu.cop0[PSX_COP0_EPC] = STOP;
        // The low six bits are a stack of three mode pairs. With 0x4 interrupts are off now and
        // were on before, and rfe shifts the pairs down by two bits, giving 0x1.
        cpu.cop0[PSX_COP0_SR] = (cpu.cop0[PSX_COP0_SR] & ~0x3Fu) | 0x4;  // as the exception pushed it
        // slot_entries is a bit set: 1 links the syscall dispatch, 2 the hardware service, 3 both,
        // and 0 leaves the slots for the caller to fill.
        if (slot_entries & 1) link(r, 0, 0x463C);                        // syscall dispatch
        if (slot_entries & 2) link(r, 1, 0x462C);                        // default hardware service
    };
}

TEST(KernelException, EntryAndReturnKeepEveryRegister) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        CPUState before;
        // This machine is prepared but never run, so its registers are the expected values. The
        // run below prepares the machine again from the same seed.
        prepare(before, 0, exception_state(seed, 0, 3), false);
        const CPUState c = run(0x27AC, exception_state(seed, 0, 3));
        for (int i = 1; i < 32; i++)
            if (i != 26) { EXPECT_EQ(c.gpr[i], before.gpr[i]) << "register " << i; }
        EXPECT_EQ(c.hi, before.hi);
        EXPECT_EQ(c.lo, before.lo);
        EXPECT_EQ(c.cop0[PSX_COP0_SR] & 0x3F, 0x1u) << "rfe restores the previous interrupt enable";
        // The frame of TCB 0 holds what was interrupted.
        EXPECT_EQ(rd(ram(), TCB0 + 0x08 + 4 * 4), before.gpr[4]);
        EXPECT_EQ(rd(ram(), TCB0 + 0x88), STOP);
        EXPECT_EQ(rd(ram(), TCB0 + 0x8C), before.hi);
        EXPECT_EQ(rd(ram(), TCB0 + 0x98), c.cop0[PSX_COP0_CAUSE]) << "Cause as read, not masked";
        EXPECT_EQ(rd(ram(), TCB0), 0x4000u) << "the status word is not part of the frame";
    }
}

TEST(KernelException, InterruptedCop2CommandIsSteppedOver) {
    // EPC names a GTE command (top byte 0x4A): an interrupt resumes past it.
    const uint32_t at = 0x7900;
    const CPUState c = run(0x27AC, [&](CPUState& cpu, uint8_t* r) {
        // The shared setup goes first, because it lays out the tables and sets EPC to STOP, which
        // the last line here replaces.
        exception_state(9, 0, 1)(cpu, r);
        wr(r, at, 0x4A180001);
        // Execution resumes here after the skipped command, and the return address still leads to
        // STOP, so the run ends normally.
        wr(r, at + 4, 0x03E00008);  // jr ra
        wr(r, at + 8, 0);
        cpu.cop0[PSX_COP0_EPC] = at;
    });
    EXPECT_EQ(rd(ram(), TCB0 + 0x88), at + 4);
    (void)c;
}

// Syscalls through the dispatch in slot 0, resumed after the syscall.
TEST(KernelException, SyscallRequests) {
    struct Case {
        uint32_t request, sr, want_sr, want_v0;
    };
    // Request 1 clears the bits 0x404 and answers 1 only if both were set: 0x40000404 gives 1,
    // while 0x4 gives 0. Request 2 sets both bits. Request 0 and the unknown numbers 7 and
    // 0xFFFFFFFF leave SR as it was.
    const Case cases[] = {
        {0, 0x40000404, 0x40000404, 0x77}, {1, 0x40000404, 0x40000000, 1},
        {1, 0x00000004, 0x00000000, 0},    {2, 0x00000000, 0x00000404, 0x77},
        {7, 0x00000404, 0x00000404, 0x77}, {0xFFFFFFFF, 0x00000404, 0x00000404, 0x77},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.request);
        const CPUState c = run(0x27AC, [&](CPUState& cpu, uint8_t* r) {
            // Cause 0x20 holds exception code 8, a syscall, in bits 2 to 6.
            exception_state(5, 0x20, 3)(cpu, r);
            cpu.gpr[4] = k.request;
            // A marker value: where 0x77 comes back, the request did not write v0.
            cpu.gpr[2] = 0x77;
            // EPC names the syscall itself and the dispatch adds 4, so starting one instruction
            // early makes the thread resume exactly at STOP.
            cpu.cop0[PSX_COP0_EPC] = STOP - 4;
            cpu.cop0[PSX_COP0_SR] = k.sr;
            events(r, {{0xF0000010, 0x2000, 0x4000, 0x2000, 0}});
        });
        EXPECT_EQ(rd(ram(), TCB0 + 0x88), STOP) << "EPC past the syscall";
        EXPECT_EQ(rd(ram(), TCB0 + 0x94), k.want_sr);
        EXPECT_EQ(c.gpr[2], k.want_v0);
        // The comparison is unsigned, so 0xFFFFFFFF belongs with 7 among the unknown requests,
        // which mark the event.
        EXPECT_EQ(rd(ram(), EVT + 4), k.request >= 4 ? 0x4000u : 0x2000u) << "event 0xF0000010/0x4000";
    }
}

TEST(KernelException, SyscallThreeResumesTheOtherThread) {
    const CPUState c = run(0x27AC, [&](CPUState& cpu, uint8_t* r) {
        exception_state(6, 0x20, 1)(cpu, r);
        cpu.gpr[4] = 3;
        cpu.gpr[5] = TCB1;
        // The old thread is never resumed, so its EPC does not have to lead to STOP. It only has
        // to be told apart from the new thread's when it is found saved as 0x7A04.
        cpu.cop0[PSX_COP0_EPC] = 0x7A00;
        // TCB 1 resumes at STOP with its own registers.
        for (int i = 1; i < 32; i++) wr(r, TCB1 + 8 + 4 * i, 0x1000 + i);
        wr(r, TCB1 + 8 + 4 * 29, STACK);
        wr(r, TCB1 + 8 + 4 * 31, STOP);
        wr(r, TCB1 + 0x88, STOP);
        wr(r, TCB1 + 0x94, 0x404);
    });
    // The first word of the process block names the running TCB. Changing it is how the switch
    // takes effect, because the exception return loads its registers from there.
    EXPECT_EQ(rd(ram(), PROC), TCB1);
    // Offset 0x10 is register 2 in the frame, so the old thread will see 1 as the answer to its
    // request when it is resumed.
    EXPECT_EQ(rd(ram(), TCB0 + 0x10), 1u) << "the old thread's v0";
    EXPECT_EQ(rd(ram(), TCB0 + 0x88), 0x7A04u);
    EXPECT_EQ(c.gpr[16], 0x1010u);
    EXPECT_EQ(c.cop0[PSX_COP0_SR] & 0x3F, 0x1u);
}

// The vertical blank through the root-counter pair: event, acknowledge,
// exception ended by the handler (the entries behind it are not called).
TEST(KernelInterrupts, VerticalBlankIsDeliveredAcknowledgedAndEnds) {
    for (uint32_t flag : {1u, 0u}) {
        SCOPED_TRACE(flag);
        i_stat = 0;
        run(0x27AC, [&](CPUState& cpu, uint8_t* r) {
            exception_state(7, 0, 0)(cpu, r);
            // Root-counter entries through the installer, then the default
            // service behind them in the same slot.
            link(r, 2, 0x462C);
            for (uint32_t k = 0; k < 4; k++) {
                wr(r, 0x64FC + 4 * k, 1);
                link(r, 2, 0x45EC + 0x10 * k);
            }
            // Address 0x6508 is the flag of entry 3, 0x64FC + 4 * 3. With 1 the entry acknowledges
            // the interrupt and ends the exception; with 0 it only delivers its event and the walk
            // goes on. This must follow the loop, which sets every flag to 1.
            wr(r, 0x6508, flag);
            // These 44 bytes are the default service's acknowledge flags, one word for each of 11
            // sources. Cleared, they keep that service from acknowledging, so a cleared bit 0 can
            // only come from the root-counter entry.
            std::memset(r + 0x650C, 0, 44);
            events(r, {{0xF2000003, 0x2000, 2, 0x2000, 0}, {0xF0000001, 0x2000, 0x1000, 0x2000, 0}});
            i_mask = 1;
            // Bit 2 is pending but not enabled in i_mask, so it has to be neither served nor
            // acknowledged.
            i_stat = 1 | 4;
        });
        EXPECT_EQ(rd(ram(), EVT + 4), 0x4000u) << "root-counter event 0xF2000003";
        EXPECT_EQ(i_stat & 1, flag ? 0u : 1u) << "acknowledged by the handler, or left to others";
        EXPECT_EQ(rd(ram(), EVT + 0x1C + 4), flag ? 0x2000u : 0x4000u)
            << "the default service runs only when the walk goes on";
        EXPECT_EQ(i_stat & 4, 4u) << "a disabled source is left alone";
    }
}

TEST(KernelInterrupts, DefaultServiceOrderAndAcknowledge) {
    // CD-ROM before the vertical blank; counters 1 and 2 share a class.
    std::vector<uint32_t> order;
    run(0x16E4, [&](CPUState&, uint8_t* r) {
        kernel_tables(r);
        std::memset(r + 0x650C, 0, 44);
        wr(r, 0x650C + 4 * 2, 1);  // CD-ROM acknowledged by the service
        std::vector<Block> t;
        // Three blocks for four pending sources: both counters deliver 0xF0000006, so its handler
        // is called twice and the count reaches 4.
        for (uint32_t cls : {0xF0000003u, 0xF0000001u, 0xF0000006u})
            t.push_back({cls, 0x2000, 0x1000, 0x1000, HANDLER});
        events(r, t);
        i_mask = 0x7FF;
        i_stat = (1u << 2) | (1u << 0) | (1u << 5) | (1u << 6);
    });
    EXPECT_EQ(rd(ram(), HANDLER_COUNT), 4u) << "CD-ROM, vertical blank, counter 1, counter 2";
    EXPECT_EQ(i_stat, (1u << 0) | (1u << 5) | (1u << 6)) << "only the flagged source acknowledged";
    // The handler's record holds one class and kind pair, that of the last call, so this check
    // proves that a counter is served last.
    EXPECT_EQ(rd(ram(), HANDLER_ARGS), 0xF0000006u ^ 0x1000u) << "counter 2 delivers the class of counter 1";
}

// ---- root counters and installers ----------------------------------------

TEST(KernelCounters, SetUpModes) {
    struct Case {
        uint32_t counter, target, flags, v0, mode;
    };
    // The mode starts from 0x48, and flags 0x1011 add 0x111 to make 0x159, while flags 0x0002 and
    // 0x0100 add nothing. Only the low half of the counter number and of the target is used:
    // 0x10001 sets up counter 1, and 0x12345 is stored as 0x2345.
    const Case cases[] = {{0, 0x100, 0, 1, 0x48},
                          {1, 0x200, 0x1011, 1, 0x159},
                          {2, 0x12345, 0x0002, 1, 0x48},
                          {0x10001, 7, 0x0100, 1, 0x48},
                          {3, 1, 0x1000, 0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.counter);
        const CPUState c = run(0x1DC4, [&](CPUState& cpu, uint8_t*) {
            cpu.gpr[4] = k.counter;
            cpu.gpr[5] = k.target;
            cpu.gpr[6] = k.flags;
        });
        EXPECT_EQ(c.gpr[2], k.v0);
        // Counter 3 is refused and has no registers of its own to read back.
        if (!k.v0) continue;
        const uint32_t n = k.counter & 0xFFFF;
        // The bits from 10 up are status bits that change while the timer runs, so they are masked
        // off.
        EXPECT_EQ(timers_read(0x1F801104 + 0x10 * n) & 0x3FF, k.mode);
        EXPECT_EQ(timers_read(0x1F801108 + 0x10 * n), k.target & 0xFFFF);
    }
    // Read and reset reject counter 3; read checks all 32 bits.
    for (uint32_t fn : {0x1DA0u, 0x1E8Cu})
        for (uint32_t n : {3u, 0x10001u}) {
            const CPUState c = run(fn, [&](CPUState& cpu, uint8_t*) { cpu.gpr[4] = n; });
            // The reset routine cuts 0x10001 down to counter 1 and answers 1, while the read
            // routine compares the whole number and answers 0.
            EXPECT_EQ(c.gpr[2], fn == 0x1E8C && n == 0x10001 ? 1u : 0u) << std::hex << fn << " " << n;
        }
}

TEST(KernelCounters, InstallersLinkTheirEntriesAndFlags) {
    run(0x1CE0, [](CPUState& cpu, uint8_t* r) {
        kernel_tables(r);
        i_mask = 0x7FF;
        cpu.gpr[4] = 2;
    });
    // The installer switches off bits 0, 4, 5 and 6, the vertical blank and the three timers, and
    // leaves the rest of the mask alone: 0x7FF becomes 0x78E.
    EXPECT_EQ(i_mask, 0x7FFu & ~0x71u);
    uint32_t e = rd(ram(), QSLOTS + 16);
    // The entries come out in reverse because each one is put at the head of slot 2. The walk must
    // end in 0 after entry 0, or the exception code would run on into stray memory.
    for (uint32_t k : {3u, 2u, 1u, 0u}) {
        EXPECT_EQ(e, 0x45ECu + 0x10 * k);
        EXPECT_EQ(rd(ram(), 0x64FC + 4 * k), 1u);
        e = rd(ram(), e);
    }
    EXPECT_EQ(e, 0u);
    // The counter flag setter answers the old flag.
    const CPUState c = run(0x1D84, [](CPUState& cpu, uint8_t* r) {
        wr(r, 0x64FC, 1);
        cpu.gpr[4] = 0;
        cpu.gpr[5] = 0;
    });
    EXPECT_EQ(c.gpr[2], 1u);
    // The enable and disable routines take the bit from the ROM's table.
    const uint32_t bit = psx_read_word(0xBFC0A2D0u);
    const CPUState on = run(0x1E24, [](CPUState& cpu, uint8_t*) {
        i_mask = 0x100;
        // The high half of the number is ignored, so this enables counter 1, the same one that is
        // disabled below. Starting from mask 0x100 shows that the other bits are kept.
        cpu.gpr[4] = 0x10001;
    });
    EXPECT_EQ(on.gpr[2], 1u);
    EXPECT_EQ(i_mask, 0x100u | bit);
    const CPUState off = run(0x1E58, [](CPUState& cpu, uint8_t*) {
        i_mask = 0x7FF;
        cpu.gpr[4] = 1;
    });
    EXPECT_EQ(off.gpr[2], 1u);
    EXPECT_EQ(i_mask, 0x7FFu & ~bit);
}

// ---- queue ---------------------------------------------------------------

TEST(KernelQueue, InsertAndRemove) {
    const uint32_t A = 0x7A00, B = 0x7A10, C = 0x7A20;
    struct Case {
        const char* what;
        uint32_t remove, slot, v0, head, a_next;
    };
    // Slot 2 holds C, B, A (inserted A, B, C).
    const Case cases[] = {
        {"the head", C, 2, C, B, 0},          {"the middle", B, 2, B, C, 0}, {"the last", A, 2, A, C, 0},
        {"from another slot", B, 1, 0, C, 0}, {"entry 0", 0, 2, 0, C, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const CPUState c = run(0x1EDC, [&](CPUState& cpu, uint8_t* r) {
            kernel_tables(r);
            for (uint32_t e : {A, B, C}) link(r, 2, e);
            cpu.gpr[4] = k.slot;
            cpu.gpr[5] = k.remove;
        });
        EXPECT_EQ(c.gpr[2], k.v0);
        EXPECT_EQ(rd(ram(), QSLOTS + 16), k.head);
        // B is also the entry of the wrong-slot row, so v0 has to be tested too: there C still
        // links B.
        if (k.remove == B && k.v0) { EXPECT_EQ(rd(ram(), C), A) << "C now links A"; }
        if (k.v0 == C) { EXPECT_EQ(rd(ram(), C), B) << "the removed entry keeps its link"; }
    }
}

// ---- kernel-call dispatch ------------------------------------------------

TEST(KernelCalls, DispatchReadsTheTablesAndPassesTheVector) {
    struct Case {
        uint32_t vector, number, word;
    };
    // The word is the table's base plus 4 times the number: 0x200 + 4 * 0x3F is 0x2FC. The number
    // is not range-checked, so 0xFFFFFFFF wraps to the word before the table, 0x1FC, and C0 call
    // 0x20 lands on 0x49CC, the first word of the B0 table.
    const Case cases[] = {{0xA0, 0x3F, 0x2FC},
                          {0xB0, 0x07, 0x49E8},
                          {0xC0, 0x00, 0x494C},
                          {0xC0, 0x20, 0x49CC},
                          {0xA0, 0xFFFFFFFF, 0x1FC}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.word);
        // The table word names a routine that returns at once.
        const CPUState c = run(k.vector, [&](CPUState& cpu, uint8_t* r) {
            wr(r, 0x7B00, 0x03E00008);
            wr(r, 0x7B04, 0);
            // Replacing the table word itself proves that the dispatcher reads the table on each
            // call, and keeps the real kernel routine from running.
            wr(r, k.word, 0x7B00);
            cpu.gpr[9] = k.number;
        });
        EXPECT_EQ(c.gpr[8], k.vector) << "t0 = the vector";
        EXPECT_EQ(c.gpr[9], k.number);
        EXPECT_EQ(c.gpr[10], 0x7B00u);
    }
}

// ---- heaps ---------------------------------------------------------------

TEST(KernelHeap, RandomSequenceAgreesWithTheModelThroughTheKernelCalls) {
    constexpr uint32_t REGION = 0x80180000u, BYTES = 0x4000;
    KernelCalls call;
    CPUState& cpu = call.cpu;
    const CPUState& base = call.base;
    call(0xC0, 0x08, REGION, BYTES);  // heap 0 initialiser
    HeapModel m;
    // The initialiser's single free block is modelled as 0x3FF8 bytes, from (0x4000 - 1) rounded
    // down to a multiple of 8. The model must start from the same free list as the guest, because
    // every later pointer is compared exactly.
    m.free[REGION] = (BYTES - 1) & ~7u;
    std::mt19937 rng(77);
    // The map is ordered by address, which lets the overlap check at the end of each step compare
    // neighbours only.
    std::map<uint32_t, std::pair<uint32_t, uint8_t>> live;  // pointer -> bytes asked, fill byte
    auto check_contents = [&] {
        for (auto& [p, v] : live)
            for (uint32_t i = 0; i < v.first; i++)
                ASSERT_EQ(ram()[(p + i) & 0x1FFFFF], v.second) << "block " << std::hex << p << " byte " << i;
    };
    auto fill = [&](uint32_t p, uint32_t n) {
        // The lowest bit is forced on so that no fill byte is 0. Reused memory therefore still
        // holds nonzero bytes, and a calloc that forgot to clear it would be caught.
        const uint8_t b = uint8_t(rng() | 1);
        std::memset(ram() + (p & 0x1FFFFF), b, n);
        live[p] = {n, b};
    };
    for (int step = 0; step < 400; step++) {
        const uint32_t op = rng() % 4;
        if (op == 0 || live.empty()) {
            const uint32_t n = rng() % 300;
            const uint32_t p = call(0xB0, 0x00, n);
            // Each operation goes to the guest and the model in the same order. Skipping one side
            // would make the two free lists drift apart and fail every comparison after it.
            ASSERT_EQ(p, m.alloc(n)) << "malloc " << n << " at step " << step;
            if (p) fill(p, n);
        } else if (op == 1) {
            auto it = std::next(live.begin(), rng() % live.size());
            call(0xB0, 0x01, it->first);
            m.release(it->first);
            live.erase(it);
        } else if (op == 2) {
            auto it = std::next(live.begin(), rng() % live.size());
            const uint32_t p = it->first, n = rng() % 400;
            // A copy, because the map entry is erased and refilled before the step ends.
            const auto keep = it->second;
            // Resize through the heap 0 entry (no kernel-call number of its own here).
            cpu = base;
            cpu.gpr[4] = p;
            cpu.gpr[5] = n;
            psx_dispatch_call(&cpu, 0x2590, STOP);
            const uint32_t q = cpu.gpr[2];
            ASSERT_EQ(q, m.realloc(p, n)) << "realloc " << std::hex << p << " to " << n << " at step " << step;
            // The old block is gone if the resize succeeded or if the new size was 0. A failed
            // resize to a nonzero size leaves it live with its contents, and check_contents goes
            // on watching it.
            if (q || !n) live.erase(p);
            if (q) {
                // Only the smaller of the two sizes has to survive: growing from 100 to 250 keeps
                // 100 bytes, shrinking to 40 keeps 40. This is checked before fill overwrites the
                // block.
                const uint32_t kept = std::min(keep.first, n);
                for (uint32_t i = 0; i < kept; i++) ASSERT_EQ(ram()[(q + i) & 0x1FFFFF], keep.second);
                fill(q, n);
            }
        } else {
            // The product is at most 9 * 39 = 351 and is often 0, which the model treats like an
            // allocation of 0 bytes.
            const uint32_t cnt = rng() % 10, size = rng() % 40;
            cpu = base;
            cpu.gpr[4] = cnt;
            cpu.gpr[5] = size;
            psx_dispatch_call(&cpu, 0x275C, STOP);
            const uint32_t q = cpu.gpr[2];
            ASSERT_EQ(q, m.alloc(cnt * size)) << "calloc at step " << step;
            if (q) {
                for (uint32_t i = 0; i < cnt * size; i++)
                    ASSERT_EQ(ram()[(q + i) & 0x1FFFFF], 0) << "calloc byte " << i;
                fill(q, cnt * size);
            }
        }
        check_contents();
        // No two live blocks overlap, and every one lies in the region.
        uint32_t end = REGION;
        for (auto& [p, v] : live) {
            // Each block has an 8-byte header in front of the pointer handed out, so it begins at
            // p - 8, and that may not lie before the end of its lower neighbour.
            ASSERT_GE(p - 8, end);
            end = p - 8 + HeapModel::need(v.first);
            ASSERT_LE(end, REGION + BYTES);
        }
    }
}

TEST(KernelHeap, FailuresLeaveTheHeapAlone) {
    const CPUState c = run(0x2088, [](CPUState& cpu, uint8_t* r) {
        // Address 0x6538 marks the end of the free list, so a head that points straight at it
        // means nothing is free.
        wr(r, 0x6544, 0x6538);  // an empty list
        cpu.gpr[4] = 8;
        cpu.gpr[5] = 0;
    });
    EXPECT_EQ(c.gpr[2], 0u);
    const CPUState big = run(0x2088, [](CPUState& cpu, uint8_t* r) {
        // A list of one free block: the head names 0x180000, whose first word links to the end
        // marker and whose second holds the size 0x1000.
        wr(r, 0x6544, 0x180000);
        wr(r, 0x180000, 0x6538);
        wr(r, 0x180004, 0x1000);
        // With the 8-byte header and rounding up to a multiple of 8 this size comes to 2 to the
        // 32nd, which wraps to 0. The request must be refused, not taken for a tiny one that fits.
        cpu.gpr[4] = 0xFFFFFFF1u;
        cpu.gpr[5] = 0;
    });
    EXPECT_EQ(big.gpr[2], 0u);
    EXPECT_EQ(rd(ram(), 0x180004), 0x1000u);
    // A product that does not fit in 32 bits allocates nothing.
    const CPUState z = run(0x275C, [](CPUState& cpu, uint8_t* r) {
        wr(r, 0x6544, 0x180000);
        wr(r, 0x180000, 0x6538);
        wr(r, 0x180004, 0x1000);
        // 0x10000 times 0x10001 is 0x100010000, which needs 33 bits.
        cpu.gpr[4] = 0x10000;
        cpu.gpr[5] = 0x10001;
    });
    EXPECT_EQ(z.gpr[2], 0u);
    EXPECT_EQ(rd(ram(), 0x180004), 0x1000u);
}

// ---- memory fill ---------------------------------------------------------

TEST(KernelMemfill, LengthsAroundTheBlockPath) {
    // The lengths lie on both sides of 32 and include uneven ones such as 0x105, so block steps
    // and leftover bytes are both used.
    for (uint32_t n : {0u, 1u, 31u, 32u, 255u, 0x105u, 0x300u}) {
        SCOPED_TRACE(n);
        const uint32_t dst = 0x80190000u;
        const CPUState c = run(0x540, [&](CPUState& cpu, uint8_t* r) {
            // The guard pattern covers 0x400 bytes, more than the longest fill of 0x300, so a
            // write past the end shows up as a lost 0xEE. Length 0 must leave all of it alone and
            // still return the destination.
            std::memset(r + 0x190000, 0xEE, 0x400);
            cpu.gpr[4] = dst;
            cpu.gpr[5] = 0x5A;
            cpu.gpr[6] = n;
        });
        EXPECT_EQ(c.gpr[2], dst);
        for (uint32_t i = 0; i < 0x400; i++) ASSERT_EQ(ram()[0x190000 + i], i < n ? 0x5A : 0xEE) << i;
    }
}

// ---- native against interpreted ------------------------------------------

TEST(KernelDiff, RoutinesAgreeWithTheInterpreterOnKernelStates) {
    // The tables are laid out before the case's own setup, which fills the event table or links
    // entries into the slots and would otherwise be overwritten.
    auto with = [](bios_diff_detail::Setup s) {
        return [s](CPUState& cpu, uint8_t* r) {
            kernel_tables(r);
            s(cpu, r);
        };
    };
    const std::vector<Block> t = block_table();
    bios_diff(0x2610, {{"event table", with([&](CPUState& c, uint8_t* r) {
                            events(r, t);
                            c.gpr[4] = 0xF2000003;
                            c.gpr[5] = 2;
                        })}});
    bios_diff(0x26E4, {{"event table", with([&](CPUState& c, uint8_t* r) {
                            events(r, t);
                            c.gpr[4] = 0xF2000003;
                            c.gpr[5] = 2;
                        })}});
    std::vector<BiosDiffCase> exc;
    // exception_state lays out the kernel tables itself, so the exception cases do without the
    // wrapper.
    for (uint32_t seed : {11u, 12u, 13u}) exc.push_back({"interrupt", exception_state(seed, 0, 3)});
    exc.push_back({"syscall 1", [](CPUState& c, uint8_t* r) {
                       exception_state(14, 0x20, 3)(c, r);
                       c.gpr[4] = 1;
                       c.cop0[PSX_COP0_EPC] = STOP - 4;
                   }});
    exc.push_back({"syscall 9", [](CPUState& c, uint8_t* r) {
                       exception_state(15, 0x20, 3)(c, r);
                       // Like the other numbers from 4 up, 9 takes the path for unknown requests,
                       // which delivers an event instead of changing SR.
                       c.gpr[4] = 9;
                       c.cop0[PSX_COP0_EPC] = STOP - 4;
                   }});
    exc.push_back({"vertical blank", [](CPUState& c, uint8_t* r) {
                       exception_state(16, 0, 0)(c, r);
                       for (uint32_t k = 0; k < 4; k++) {
                           wr(r, 0x64FC + 4 * k, 1);
                           link(r, 0, 0x45EC + 0x10 * k);
                       }
                       i_mask = 0x71;
                       // Bits 0, 4 and 5 are pending, while bit 6 is enabled in the mask but not
                       // raised, so the walk meets root-counter entries both with and without
                       // work.
                       i_stat = 0x31;
                   }});
    bios_diff(0x27AC, exc, 0);
    bios_diff(0x16E4, {{"all pending", with([](CPUState&, uint8_t* r) {
                            // Filling bytes with 1 makes each flag word 0x01010101. That is
                            // nonzero, so every source is also acknowledged.
                            std::memset(r + 0x650C, 1, 44);
                            i_mask = 0x7FF;
                            i_stat = 0x7FF;
                        })}});
    bios_diff(0x1CE0, {{"slot 1", with([](CPUState& c, uint8_t*) { c.gpr[4] = 1; })}});
    bios_diff(0x1CA0, {{"slot 3", with([](CPUState& c, uint8_t*) { c.gpr[4] = 3; })}});
    bios_diff(0x1EDC, {{"two entries", with([](CPUState& c, uint8_t* r) {
                            link(r, 1, 0x7A00);
                            link(r, 1, 0x7A10);
                            // 0x7A00 was linked first and lies behind 0x7A10, so the removal has
                            // to rewrite the link of the entry before it rather than the slot's
                            // head.
                            c.gpr[4] = 1;
                            c.gpr[5] = 0x7A00;
                        })}});
    std::vector<BiosDiffCase> heap;
    for (uint32_t n : {0u, 9u, 40u, 0x3000u})
        heap.push_back({"alloc", [n](CPUState& c, uint8_t* r) {
                            wr(r, 0x6544, 0x180000);
                            // Two free blocks in a chain, of 0x40 and 0x1000 bytes. The small
                            // requests can be met by the first one, while 0x3000 is larger than
                            // either and has to fail after the whole list is walked.
                            wr(r, 0x180000, 0x180100);
                            wr(r, 0x180004, 0x40);
                            wr(r, 0x180100, 0x6538);
                            wr(r, 0x180104, 0x1000);
                            c.gpr[4] = n;
                            c.gpr[5] = 0;
                        }});
    bios_diff(0x2088, heap);
    bios_diff(0x275C,
              {{"zeroed allocation",
                [](CPUState& c, uint8_t* r) {
                    wr(r, 0x6544, 0x180000);
                    wr(r, 0x180000, 0x6538);
                    wr(r, 0x180004, 0x1000);
                    // 12 elements of 10 bytes ask for 120 bytes, which the free block of 0x1000
                    // can hold.
                    c.gpr[4] = 12;
                    c.gpr[5] = 10;
                }},
               {"nothing free",
                [](CPUState& c, uint8_t* r) {
                    wr(r, 0x6544, 0x6538);
                    c.gpr[4] = 2;
                    c.gpr[5] = 3;
                }}},
              0);
    bios_diff(0x540,
              {{"block fill",
                [](CPUState& c, uint8_t*) {
                    c.gpr[4] = 0x80190000;
                    c.gpr[5] = 0;
                    // 0x345 is 26 blocks of 32 bytes and 5 bytes more, so the fill needs both its
                    // block path and its tail.
                    c.gpr[6] = 0x345;
                }},
               {"unaligned",
                [](CPUState& c, uint8_t*) {
                    c.gpr[4] = 0x80190003;
                    // Only the low byte, 0x34, can be stored, so both sides must ignore the rest
                    // of the value while starting 3 bytes past a word boundary.
                    c.gpr[5] = 0x1234;
                    c.gpr[6] = 0x1F0;
                }}},
              0);  // random destinations overwrite the kernel's own code
}

}  // namespace
