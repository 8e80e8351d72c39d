// The built-in backend at run time: the kernel bless, the patch ranges, the
// shell mapping and the address-error trap of translated code.
#include <cstring>
#include <functional>
#include <vector>

#include "bios_diff.h"
#include "host/text/text_xlate.h"
#include "psx_exe.h"
#include "psx_idle_skip.h"
#include "psx_state.h"

namespace {

using namespace bios_diff_detail;

constexpr uint32_t NOP = 0, OR_ZERO = 0x00000025u;  // or zero, zero, zero: a nop in another word
constexpr uint32_t JR_RA = 0x03E00008u;

struct BiosRun : ::testing::Test {
    CPUState cpu{};
    void SetUp() override { prepare(cpu, 0, nullptr); }
    // Runs guest code at pc until it returns to STOP; 1 when it did.
    int call(uint32_t pc) {
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + RUN_CYCLES);
        psx_dispatch_call(&cpu, pc, STOP);
        psx_scheduler_set_cycle_limit(0);
        const int stopped = psx_scheduler_stop_requested();
        psx_scheduler_clear_stop();
        return !stopped && cpu.pc == 0;
    }
    // Two open event blocks whose handler is the guest code at HANDLER, and
    // the registers of the kernel's delivery call (0x2610) for their class.
    static constexpr uint32_t HANDLER = 0x80017800u;
    template <size_t N>
    void two_events_to(const uint32_t (&handler)[N]) {
        constexpr uint32_t EVT = 0x7400;
        prepare(cpu, 0, nullptr);
        psx_host_write_word(0x120, EVT);
        psx_host_write_word(0x124, 2 * 0x1C);
        for (uint32_t e = EVT; e < EVT + 2 * 0x1C; e += 0x1C) {
            const uint32_t block[] = {0xF2000003u, 0x2000, 2, 0x1000, HANDLER};
            for (uint32_t i = 0; i < 5; i++) psx_host_write_word(e + 4 * i, block[i]);
        }
        for (uint32_t i = 0; i < N; i++) psx_host_write_word(HANDLER + 4 * i, handler[i]);
        cpu.gpr[4] = 0xF2000003u;
        cpu.gpr[5] = 2;
        cpu.gpr[31] = STOP;
    }
};

std::string g_console;
int console_hook(CPUState* c, uint32_t phys) {
    if (phys == 0xB0 && c->gpr[9] == 0x3D) g_console.push_back(char(c->gpr[4]));
    return 0;
}

TEST_F(BiosRun, EveryKernelRowIsBlessedAfterTheBootAndAStoreSendsOnlyItsRoutineToTheInterpreter) {
    const PsxBiosBackend& b = DiraRUVO_psx_bios_backend;
    for (uint32_t i = 0; i < b.kernel_body_count; i++)
        EXPECT_EQ(psx_kernel_bless_dispatchable(b.kernel_bodies[i].key), 1) << std::hex << b.kernel_bodies[i].key;

    // The program prints through B0:3D, which the B0 dispatcher (0x2AA0) serves.
    auto run_program = [&](bool patch) {
        prepare(cpu, 0, nullptr);
        if (patch) psx_write_word(0x2AB0, OR_ZERO);  // a guest store into the B0 dispatcher
        PsxExeHeader hdr{};
        char err[128];
        EXPECT_TRUE(psx_exe_load_file(PSXV_GUEST_DIR "/bios_tty.exe", &hdr, err, sizeof err)) << err;
        psx_exe_apply_registers(&cpu, &hdr);
        cpu.gpr[29] = STACK;
        g_console.clear();
        psx_dispatch_set_bios_hle_hook(console_hook);
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + RUN_CYCLES);
        psx_scheduler_run(&cpu);
        psx_scheduler_set_cycle_limit(0);
        psx_dispatch_set_bios_hle_hook(nullptr);
        return std::pair<std::string, uint32_t>(g_console, cpu.gpr[2]);
    };
    const auto clean = run_program(false);
    EXPECT_EQ(clean.first, "hello from the kernel\n");
    const auto patched = run_program(true);
    EXPECT_EQ(patched, clean) << "the program's result is the same";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x2AA0), 0);  // the patched routine runs interpreted
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x2A80), 1);  // its neighbours on the page stay native
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x2AC0), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x16D4), 1);
}

// The kernel's event delivery calls a guest handler in RAM, which only the
// interpreter runs, once for each of two blocks. With direct crossings the
// handler's passes run inside the crossing and each comes back to the
// suspended routine; the machine, its clock and the pass records are the
// trampoline's.
TEST_F(BiosRun, AGuestHandlerCalledFromTheKernelIsTheSameMachineWithAndWithoutCrossings) {
    constexpr uint32_t COUNT = 0x7F00;
    struct Result {
        uint32_t gpr[32], count;
        uint64_t cycles, hits, passes;
    };
    auto run = [&](bool crossings) {
        const uint32_t handler[] = {
            0x8C087F00u,  // lw t0, 0x7F00(zero)
            0x00000000u,  // nop
            0x25080001u,  // addiu t0, t0, 1
            0xAC087F00u,  // sw t0, 0x7F00(zero)
            0x03E00008u,  // jr ra
            0x00000000u,  // nop
        };
        two_events_to(handler);
        psx_host_write_word(COUNT, 0);
        psx_dispatch_set_direct_crossings(crossings);
        const uint64_t c0 = psx_get_cycle_count(), h0 = g_dispatch_static_hits, p0 = psx_dispatch_direct_passes();
        EXPECT_EQ(call(0x2610), 1);
        psx_dispatch_set_direct_crossings(1);
        Result r{};
        std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
        r.count = psx_read_word(COUNT);
        r.cycles = psx_get_cycle_count() - c0;
        r.hits = g_dispatch_static_hits - h0;
        r.passes = psx_dispatch_direct_passes() - p0;
        return r;
    };
    const Result on = run(true), off = run(false);
    EXPECT_EQ(on.count, 2u);
    EXPECT_EQ(on.passes, 2u);  // each handler's way back to the routine
    EXPECT_EQ(off.passes, 0u);
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(on.gpr[i], off.gpr[i]) << "r" << i;
    EXPECT_EQ(on.count, off.count);
    EXPECT_EQ(on.cycles, off.cycles);
    EXPECT_EQ(on.hits, off.hits);
}

// Each thing that makes crossings leave for the trampoline, set from inside a
// run (the first handler's byte on the debug port): the handler's way back is
// then the trampoline's, and so is every pass after it; cleared the same way,
// the second handler's way back is direct again. The machine is the same.
std::function<void()> g_on_port;
void port_sink(char) {
    if (g_on_port) g_on_port();
}

TEST_F(BiosRun, WhatASetterChangesMidRunIsHonouredByTheNextCrossing) {
    constexpr uint32_t COUNT = 0x7F00;
    static const uint32_t site = 0x80017F00u;
    struct Case {
        const char* what;
        std::function<void()> set, clear;
    };
    const Case cases[] = {
        {"crossings off", [] { psx_dispatch_set_direct_crossings(0); }, [] { psx_dispatch_set_direct_crossings(1); }},
        {"an armed trace", [] { fntrace_set_xlate(text_xlate_on_dispatch); }, [] { fntrace_set_xlate(nullptr); }},
        // Hooks that serve nothing: only their setters tell the crossings.
        {"an HLE hook", [] { psx_dispatch_set_bios_hle_hook([](CPUState*, uint32_t) { return 0; }); },
         [] { psx_dispatch_set_bios_hle_hook(nullptr); }},
        {"an override hook", [] { psx_dispatch_set_func_override_hook([](CPUState*, uint32_t) { return 0; }); },
         [] { psx_dispatch_set_func_override_hook(nullptr); }},
        {"an idle-skip site list",
         [] {
             psx_dispatch_set_idle_skip(1);
             psx_idle_skip_set_store_counter_sites(&site, 1);
             psx_idle_skip_set_store_tracker(1);
         },
         [] {
             psx_idle_skip_set_store_tracker(0);
             psx_idle_skip_set_store_counter_sites(nullptr, 0);
             psx_dispatch_set_idle_skip(0);
         }},
    };
    struct Result {
        uint32_t count;
        uint64_t cycles, passes;
    };
    auto run = [&](const std::function<void()>& at_port) {
        const uint32_t handler[] = {
            0x8C087F00u,  // lw t0, 0x7F00(zero)
            0x3C011F80u,  // lui at, 0x1F80
            0xA0282080u,  // sb t0, 0x2080(at): the debug port
            0x25080001u,  // addiu t0, t0, 1
            0xAC087F00u,  // sw t0, 0x7F00(zero)
            0x03E00008u,  // jr ra
            0x00000000u,  // nop
        };
        two_events_to(handler);
        psx_host_write_word(COUNT, '0');
        g_on_port = at_port;
        psx_debug_port_set_sink(port_sink);
        const uint64_t c0 = psx_get_cycle_count(), p0 = psx_dispatch_direct_passes();
        EXPECT_EQ(call(0x2610), 1);
        psx_debug_port_set_sink(nullptr);
        g_on_port = nullptr;
        return Result{psx_read_word(COUNT), psx_get_cycle_count() - c0, psx_dispatch_direct_passes() - p0};
    };
    const Result quiet = run(nullptr);
    EXPECT_EQ(quiet.count, uint32_t('2'));
    EXPECT_EQ(quiet.passes, 2u);
    for (const Case& c : cases) {
        const Result set = run(c.set);
        EXPECT_EQ(set.passes, 0u) << c.what;
        EXPECT_EQ(set.count, quiet.count) << c.what;
        EXPECT_EQ(set.cycles, quiet.cycles) << c.what;
        const Result cleared = run(c.clear);
        EXPECT_EQ(cleared.passes, 1u) << c.what << " cleared";
        EXPECT_EQ(cleared.cycles, quiet.cycles) << c.what << " cleared";
    }
    psx_debug_port_flush();  // the handlers' bytes, one line of this test's
}

// A routine's jump to another routine of the module makes the next pass itself
// and leaves for it directly, and its call to another row of the module makes
// the callee's pass and the way back itself, calling the callee directly. With
// calls and tails, with tails only, with only crossings and with neither, the
// machine is the same: RAM, registers, clock and table hits; crossings count
// the same passes whether a tail or the loop made them, and direct calls the
// same passes as the crossings they stand for. The shell running to the bound,
// one music tick between rows, the second of two (its effect pass is a chain
// of tails through a jump table), the shell again with stores into its code
// from device services in the middle of its run (the interpreter runs it until
// its code is the copy again, and no tail or call may go on with the verdict
// found before a store), and a vertical blank through the kernel, the second
// of two (calls between kernel routines, one to the exception return, which
// leaves for the interrupted code). The kernel's kept verdicts are counted the
// same too. With the dispatch rings recording, every road stays open and
// leaves in the rings what the trampoline's passes leave.
uint32_t g_shell_patches = 0;
void patch_the_shell(uint64_t, uint32_t) {
    // Another word in a delay slot of the music effects, then the old one
    // back: the interpreter runs the shell, then its native code again.
    psx_write_word(0x80032B64u, g_shell_patches++ & 1 ? NOP : OR_ZERO);
}

TEST_F(BiosRun, DirectTailsBetweenRoutinesAreTheSameMachineAsTheLoopsPasses) {
    constexpr uint32_t SONG = 0x80033B6Cu, SET_UP = 0x80033198u, TICK = 0x800333C4u;
    struct Result {
        std::vector<uint8_t> ram;
        uint32_t gpr[32], hi, lo, pc, i_stat, func;
        uint64_t cycles, hits, passes, tails, calls, kept;
        std::vector<PsxDispTail> disp;
        std::vector<PsxSpDomRecord> spdom;
        std::vector<uint32_t> recent;
    };
    enum What { SHELL, TICK_BETWEEN_ROWS, SHELL_PATCHED, VBLANK };
    // The entries appended since seq0 that the ring of n still holds.
    const auto appended = [](const auto* ring, uint64_t n, uint64_t seq0, uint64_t seq) {
        std::vector<std::remove_cv_t<std::remove_pointer_t<decltype(ring)>>> out;
        for (uint64_t q = seq - seq0 > n ? seq - n : seq0; q < seq; q++) out.push_back(ring[q % n]);
        return out;
    };
    auto run = [&](What what, int calls, int tails, int crossings, int rings) {
        // The vertical blank through the bus's own accessors, as it runs: the
        // kernel's verdicts then stay kept from one to the next.
        prepare(cpu, 0, nullptr, what != VBLANK);
        uint32_t entry = 0x80030000u;
        if (what == TICK_BETWEEN_ROWS) {
            cpu.gpr[4] = SONG;
            cpu.gpr[5] = 0;
            EXPECT_EQ(call(SET_UP), 1);
            for (int n = 0; n < 2; n++) {
                psx_host_write_word(0x80043D70u, 1);  // the row is not due
                psx_host_write_word(0x80043D78u, 0);
                cpu.gpr[31] = STOP;
                if (n == 0) EXPECT_EQ(call(TICK), 1);  // the first fills the row cache
            }
            entry = TICK;
        } else if (what == VBLANK) {
            put_vblank_kernel(cpu);
            const CPUState interrupted = cpu;
            // The blank's line alone, raised through the controller: Cause follows.
            const auto blank = [] {
                interrupts_write_now(PSX_I_STAT_ADDR, 0, ~0u);
                psx_irq_raise(PSX_IRQ_VBLANK, 0);
            };
            interrupts_write_now(PSX_I_MASK_ADDR, 1, ~0u);
            blank();
            for (int n = 0; n < 3; n++) {  // the first ones fill the row cache
                EXPECT_EQ(call(0x27AC), 1);
                cpu = interrupted;
                blank();
            }
            entry = 0x27AC;
        }
        EXPECT_EQ(psx_read_word(0x80032B64u), NOP);
        g_shell_patches = 0;
        if (what == SHELL_PATCHED) psx_cycle_sample_set(5000, patch_the_shell);
        psx_dispatch_set_direct_calls(calls);
        psx_dispatch_set_direct_tails(tails);
        psx_dispatch_set_direct_crossings(crossings);
        Result r{};
        const uint64_t c0 = psx_get_cycle_count(), h0 = g_dispatch_static_hits, p0 = psx_dispatch_direct_passes(),
                       t0 = psx_dispatch_direct_tails_taken(), d0 = psx_dispatch_direct_calls_taken(),
                       k0 = g_psx_kernel_bless_kept_hits, disp0 = g_disp_tail_seq, sp0 = g_spdom_seq;
        fntrace_set_rings(rings);
        EXPECT_EQ(call(entry), what == SHELL || what == SHELL_PATCHED ? 0 : 1);
        fntrace_set_rings(0);
        r.disp = appended(g_disp_tail, 128, disp0, g_disp_tail_seq);
        r.spdom = appended(g_spdom_ring, 512, sp0, g_spdom_seq);
        for (uint64_t q = g_disp_tail_seq - std::min<uint64_t>(g_disp_tail_seq - disp0, 64); q < g_disp_tail_seq; q++)
            r.recent.push_back(psx_recent_fn(q));
        r.disp.push_back(PsxDispTail{g_disp_tail_seq - disp0, 0, 0, 0});  // the count too
        r.cycles = psx_get_cycle_count() - c0;
        r.hits = g_dispatch_static_hits - h0;
        r.passes = psx_dispatch_direct_passes() - p0;
        r.tails = psx_dispatch_direct_tails_taken() - t0;
        r.calls = psx_dispatch_direct_calls_taken() - d0;
        r.kept = g_psx_kernel_bless_kept_hits - k0;
        r.func = g_debug_current_func_addr;
        psx_dispatch_set_direct_calls(1);
        psx_dispatch_set_direct_tails(1);
        psx_dispatch_set_direct_crossings(1);
        psx_cycle_sample_set(0, nullptr);
        if (what == SHELL_PATCHED) EXPECT_GT(g_shell_patches, 100u);
        r.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
        std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
        r.hi = cpu.hi;
        r.lo = cpu.lo;
        r.pc = cpu.pc;
        r.i_stat = i_stat;
        return r;
    };
    for (int rings : {0, 1})
        for (What what : {SHELL, TICK_BETWEEN_ROWS, SHELL_PATCHED, VBLANK}) {
            SCOPED_TRACE(testing::Message() << "case " << what << ", rings " << rings);
            const Result all = run(what, 1, 1, 1, rings), tails = run(what, 0, 1, 1, rings),
                         loops = run(what, 0, 0, 1, rings), trampoline = run(what, 0, 0, 0, rings);
            EXPECT_EQ(all.disp.back().cycle == 0, rings == 0) << "passes recorded";
            EXPECT_GT(all.calls, what == TICK_BETWEEN_ROWS || what == VBLANK ? 0u : 100u);
            EXPECT_EQ(all.passes, tails.passes);
            EXPECT_EQ(tails.calls, 0u);
            if (what != VBLANK) EXPECT_GT(tails.tails, what == TICK_BETWEEN_ROWS ? 10u : 100u);
            EXPECT_EQ(loops.tails, 0u);
            EXPECT_EQ(trampoline.passes, 0u);
            if (what == TICK_BETWEEN_ROWS) EXPECT_EQ(tails.passes, loops.passes);
            if (what == VBLANK) EXPECT_EQ(all.i_stat & 1, 0u) << "the vertical blank is acknowledged";
            if (what == VBLANK) EXPECT_GT(all.kept, 0u);
            for (const Result* o : {&tails, &loops, &trampoline}) {
                EXPECT_TRUE(all.ram == o->ram);
                for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(all.gpr[i], o->gpr[i]) << "r" << i;
                EXPECT_EQ(all.hi, o->hi);
                EXPECT_EQ(all.lo, o->lo);
                EXPECT_EQ(all.pc, o->pc);
                EXPECT_EQ(all.i_stat, o->i_stat);
                EXPECT_EQ(all.cycles, o->cycles);
                EXPECT_EQ(all.hits, o->hits);
                EXPECT_EQ(all.kept, o->kept) << "kernel verdicts kept";
                EXPECT_EQ(all.func, o->func) << "the current routine";
                ASSERT_EQ(all.disp.size(), o->disp.size());
                for (size_t i = 0; i < all.disp.size(); i++) {
                    const PsxDispTail &a = all.disp[i], &b = o->disp[i];
                    EXPECT_EQ(a.cycle, b.cycle) << "dispatch ring " << i;
                    EXPECT_EQ(a.target, b.target) << "dispatch ring " << i;
                    EXPECT_EQ(a.ra, b.ra) << "dispatch ring " << i;
                    EXPECT_EQ(a.sp, b.sp) << "dispatch ring " << i;
                }
                EXPECT_TRUE(all.recent == o->recent) << "recent functions";
                ASSERT_EQ(all.spdom.size(), o->spdom.size()) << "stack-domain changes";
                for (size_t i = 0; i < all.spdom.size(); i++) {  // all but the sequence number, the ring's own
                    const PsxSpDomRecord &a = all.spdom[i], &b = o->spdom[i];
                    EXPECT_EQ(0, std::memcmp(&a.cycle, &b.cycle, sizeof a - offsetof(PsxSpDomRecord, cycle)))
                        << "stack domain " << i;
                }
            }
        }
}

// A routine the kernel's event delivery calls as a handler that jumps
// through a table to the delivery's way back (the kernel's call dispatch at
// 0x2AE0, its table word for t1 the address after the delivery's jalr):
// that jump is the way back, the delivery goes on in its own host frame.
// Many blocks in one delivery: were the jump a direct tail into the
// delivery's rest, each handler would run one frame pair deeper than the
// last, until the crossings' stack budget shut the direct calls.
TEST_F(BiosRun, AJumpToTheCallersWayBackReturnsToTheCallersFrame) {
    constexpr uint32_t EVT = 0x10000, BLOCKS = 1500, HANDLER = 0x2AE0, WAY_BACK = 0x26B0;
    constexpr uint32_t TABLE = 0x4B7C, WORD = 0x9000;  // the dispatch's table and the word t1 picks
    struct Result {
        uint32_t gpr[32];
        uint64_t cycles, hits, tails, calls;
    };
    auto run = [&](bool direct) {
        prepare(cpu, 0, nullptr);
        psx_host_write_word(0x120, EVT);
        psx_host_write_word(0x124, BLOCKS * 0x1C);
        for (uint32_t e = EVT; e < EVT + BLOCKS * 0x1C; e += 0x1C) {
            const uint32_t block[] = {0xF2000003u, 0x2000, 2, 0x1000, HANDLER};
            for (uint32_t i = 0; i < 5; i++) psx_host_write_word(e + 4 * i, block[i]);
        }
        psx_host_write_word(WORD, WAY_BACK);
        cpu.gpr[4] = 0xF2000003u;
        cpu.gpr[5] = 2;
        cpu.gpr[9] = (WORD - TABLE) / 4;  // the delivery leaves t1 alone
        cpu.gpr[31] = STOP;
        psx_dispatch_set_direct_crossings(direct);
        const uint64_t c0 = psx_get_cycle_count(), h0 = g_dispatch_static_hits, t0 = psx_dispatch_direct_tails_taken(),
                       d0 = psx_dispatch_direct_calls_taken();
        EXPECT_EQ(call(0x2610), 1);
        psx_dispatch_set_direct_crossings(1);
        Result r{};
        std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
        r.cycles = psx_get_cycle_count() - c0;
        r.hits = g_dispatch_static_hits - h0;
        r.tails = psx_dispatch_direct_tails_taken() - t0;
        r.calls = psx_dispatch_direct_calls_taken() - d0;
        return r;
    };
    const Result on = run(true), off = run(false);
    EXPECT_EQ(on.tails, 0u) << "a jump to the way back is no tail";
    EXPECT_GE(on.calls, BLOCKS - 1) << "every handler but the first called directly";
    EXPECT_EQ(on.cycles, off.cycles);
    EXPECT_EQ(on.hits, off.hits);
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(on.gpr[i], off.gpr[i]) << "r" << i;
}

// The cycle limit stops a run at the first boundary at or past it, the same
// one whichever road makes the passes: a jump from one routine to the next
// is then the loop's, which stops there. Every limit across one music tick
// between rows (its effect pass a chain of tails through a table, a call
// and its way back), direct roads on against every pass through the
// trampoline: the same stop, registers, clock and RAM.
TEST_F(BiosRun, TheCycleLimitStopsAtTheSameBoundaryWhereverItFalls) {
    constexpr uint32_t SONG = 0x80033B6Cu, SET_UP = 0x80033198u, TICK = 0x800333C4u;
    constexpr uint32_t SONG_STATE = 0x40000, SONG_STATE_BYTES = 0x10000;  // the player's variables and channels
    cpu.gpr[4] = SONG;
    cpu.gpr[5] = 0;
    ASSERT_EQ(call(SET_UP), 1);
    const CPUState at_tick = cpu;
    uint8_t* const ram = memory_get_ram_ptr();
    const std::vector<uint8_t> ram_at_tick(ram, ram + g_psx_ram_size);
    struct Result {
        uint32_t gpr[32], pc;
        int stopped;
        uint64_t cycles;
        std::vector<uint8_t> song;
    };
    auto tick = [&](uint64_t budget, bool direct) {
        cpu = at_tick;
        std::memcpy(ram, ram_at_tick.data(), ram_at_tick.size());
        psx_host_write_word(0x80043D70u, 1);  // the row is not due
        psx_host_write_word(0x80043D78u, 0);
        cpu.gpr[31] = STOP;
        psx_dispatch_set_direct_crossings(direct);
        const uint64_t c0 = psx_get_cycle_count();
        psx_scheduler_set_cycle_limit(c0 + budget);
        psx_dispatch_call(&cpu, TICK, STOP);
        psx_scheduler_set_cycle_limit(0);
        psx_dispatch_set_direct_crossings(1);
        Result r{};
        r.stopped = psx_scheduler_stop_requested();
        psx_scheduler_clear_stop();
        r.cycles = psx_get_cycle_count() - c0;
        r.pc = cpu.pc;
        std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
        r.song.assign(ram + SONG_STATE, ram + SONG_STATE + SONG_STATE_BYTES);
        return r;
    };
    tick(RUN_CYCLES, true);  // fills the row cache
    const uint64_t whole = tick(RUN_CYCLES, false).cycles;
    ASSERT_GT(whole, 100u);
    const uint64_t tails = psx_dispatch_direct_tails_taken();
    for (uint64_t budget = 1; budget <= whole; budget++) {
        SCOPED_TRACE(budget);
        const Result on = tick(budget, true), off = tick(budget, false);
        ASSERT_EQ(on.stopped, off.stopped);
        ASSERT_EQ(on.pc, off.pc);
        ASSERT_EQ(on.cycles, off.cycles);
        for (uint32_t i = 0; i < 32; i++) ASSERT_EQ(on.gpr[i], off.gpr[i]) << "r" << i;
        ASSERT_TRUE(on.song == off.song);
    }
    EXPECT_GT(psx_dispatch_direct_tails_taken() - tails, 1000u) << "the limits fell among direct tails";
}

TEST_F(BiosRun, TheResumeSwitchTakesItsOwnPointsAndStartsFromTheEntryForAnyOther) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    const PsxDispatchEntry* boot = psx_dispatch_table_find(t.dispatch, t.dispatch_count, 0x1FC001ACu);
    ASSERT_NE(boot, nullptr);
    struct Case {
        uint32_t resume, charged, next_pc;
    } cases[] = {
        {0xBFC00394u, 10, 0xBFC00394u},   // the idle loop: one turn, then the stop is honoured
        {0xBFC00398u, 315, 0xBFC057F0u},  // no resume point: the first block, up to the cache set-up call
        {0, 315, 0xBFC057F0u},
    };
    for (const Case& c : cases) {
        for (int32_t defer : {0, 1}) {
            prepare(cpu, 0, nullptr);
            psx_scheduler_request_stop(PSX_STOP_REQUESTED);
            g_psx_cyc_bb_defer = defer;
            cpu.pc = c.resume;
            const uint64_t before = psx_get_cycle_count();
            boot->fn(&cpu);
            psx_scheduler_clear_stop();
            EXPECT_EQ(psx_get_cycle_count() - before, c.charged) << std::hex << c.resume;
            EXPECT_EQ(cpu.pc, c.next_pc) << std::hex << c.resume;
            EXPECT_EQ(g_psx_cyc_bb_defer, defer) << "the function leaves the nesting count as it found it";
        }
    }
    g_psx_cyc_bb_defer = 0;
    EXPECT_EQ(cpu.gpr[31], 0xBFC002A8u);  // the call's return address
    // The return into 0xBFC0019C is that routine's own row, not a continuation of main.
    const PsxDispatchEntry* after_main = psx_dispatch_table_find(t.dispatch, t.dispatch_count, 0x1FC0019Cu);
    ASSERT_NE(after_main, nullptr);
    for (uint32_t i = 0; i < t.routine_count; i++)
        if (t.routines[i].name_addr == 0x1FC0019Cu) EXPECT_EQ(after_main->fn, t.routines[i].fn);
}

TEST_F(BiosRun, AKernelRoutineIsTheSameRowFromRamAnySegmentAndItsPlaceInTheRom) {
    // The character output at RAM 0x16D4 is stored at ROM 0xBFC1E4D4 + 0x11D4.
    for (uint32_t pc : {0x000016D4u, 0x800016D4u, 0xA00016D4u, 0xBFC1F6A8u}) {
        prepare(cpu, 0, nullptr);
        cpu.gpr[4] = 'k';
        const uint64_t hits = g_dispatch_static_hits, misses = psx_segment_miss_total();
        EXPECT_EQ(call(pc), 1) << std::hex << pc;
        EXPECT_EQ(g_dispatch_static_hits - hits, 1u) << std::hex << pc;
        EXPECT_EQ(cpu.gpr[2], uint32_t('k'));
        // Only the RAM address the kernel runs at is its own segment.
        EXPECT_EQ(psx_segment_miss_total() - misses, pc == 0x16D4u ? 0u : 1u) << std::hex << pc;
    }
}

TEST_F(BiosRun, APatchedRangeIsRunByTheInterpreterAndTheRoutineStaysBlessed) {
    // Before the start-up has built the system tables, the exception entry
    // leaves at once through its early path, which steps over a trap at EPC;
    // 0x27B8 in its patch slot is the delay slot of the branch there.
    auto enter = [&](bool patch) {
        prepare(cpu, 0, nullptr);
        psx_write_word(0x108, 0);                        // the boot has built them by now: take them away again
        if (patch) psx_write_word(0x27B8, 0x24030055u);  // addiu v1, zero, 0x55 in the slot
        cpu.cop0[PSX_COP0_EPC] = STOP - 4;
        cpu.cop0[PSX_COP0_CAUSE] = PSX_EXC_SYSCALL << 2;
        cpu.gpr[3] = 0;
        const uint64_t hits = g_dispatch_static_hits;
        call(0x27AC);
        return g_dispatch_static_hits - hits;
    };
    EXPECT_EQ(enter(false), 2u);   // the entry and its early path, both native
    EXPECT_EQ(cpu.gpr[27], STOP);  // k1 = EPC + 4
    EXPECT_EQ(cpu.gpr[3], 0u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x27AC), 1);
    // Patched: the bytes of the range do not un-bless the routine, but its
    // native code hands the range to the interpreter, which runs the new word.
    EXPECT_GE(enter(true), 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x27AC), 1);
    EXPECT_EQ(cpu.gpr[3], 0x55u);
    EXPECT_EQ(cpu.gpr[27], STOP);
}

TEST_F(BiosRun, TheShellRunsNativelyOnlyWhileItsCodeIsTheCopyTheBiosMade) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    EXPECT_EQ(psx_bios_shell_intact(t.shell_code_lo, t.shell_code_hi, t.shell_rom_off), 1);
    // The shell runs natively until the bound.
    uint64_t hits = g_dispatch_static_hits;
    EXPECT_EQ(call(0x80030000u), 0);
    EXPECT_GT(g_dispatch_static_hits - hits, 0u);
    // A program loaded over the shell: its own code runs, not the shell's.
    prepare(cpu, 0, nullptr);
    psx_host_write_word(0x80030000u, JR_RA);
    psx_host_write_word(0x80030004u, 0x24020042u);  // addiu v0, zero, 0x42
    hits = g_dispatch_static_hits;
    EXPECT_EQ(call(0x80030000u), 1);
    EXPECT_EQ(cpu.gpr[2], 0x42u);
    EXPECT_EQ(g_dispatch_static_hits - hits, 0u);
    EXPECT_EQ(psx_bios_shell_intact(t.shell_code_lo, t.shell_code_hi, t.shell_rom_off), 0);
}

TEST_F(BiosRun, AnUnalignedAccessIsTheGuestsAddressErrorEveryTime) {
    // Loads are ADEL, stores ADES; in a delay slot the branch is reported. Never a plain return.
    struct Case {
        uint32_t pc, word_before, word, code, epc, bd;
    } cases[] = {
        {0x80010004u, NOP, 0x8C820001u /* lw v0, 1(a0) */, PSX_EXC_ADEL, 0x80010004u, 0},
        {0x80010104u, NOP, 0xAC820002u /* sw v0, 2(a0) */, PSX_EXC_ADES, 0x80010104u, 0},
        {0x80010204u, JR_RA, 0x84820001u /* lh v0, 1(a0) */, PSX_EXC_ADEL, 0x80010200u, 1},
    };
    for (int round = 0; round < 5; round++)
        for (const Case& c : cases) {
            psx_host_write_word(c.pc - 4, c.word_before);
            psx_host_write_word(c.pc, c.word);
            cpu.pc = c.pc;
            cpu.cop0[PSX_COP0_SR] = 0x40000000u;
            EXPECT_EQ(psx_unaligned_access(&cpu, 0x80100001u, c.pc), 1) << round;
            EXPECT_EQ(cpu.pc, PSX_EXC_VECTOR_RAM) << round;
            EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, c.code) << std::hex << c.pc;
            EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.epc);
            EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] >> 31, c.bd);
            EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], 0x80100001u);
        }
}

int g_row_ran = 0;
void row_one(CPUState* c) {
    g_row_ran = 1;
    c->pc = c->gpr[31];
}
void row_two(CPUState* c) {
    g_row_ran = 2;
    c->pc = c->gpr[31];
}

// The trampoline keeps the rows it found: a table changed where it stands is
// seen only once a module is activated or a machine state is loaded.
TEST_F(BiosRun, TheDispatchCacheMissesAfterAModuleChangeOrAStateLoad) {
    constexpr uint32_t KEY = 0x1FC7F000u;
    PsxDispatchEntry rows[] = {{KEY, row_one}, {KEY + 4, row_two}};
    PsxDispatchEntry other_rows[] = {{KEY, row_two}};
    const PsxBiosModuleTables t{rows, 2, nullptr, 0, 0, 0, 0}, other{other_rows, 1, nullptr, 0, 0, 0, 0};
    auto run = [&](const PsxBiosModuleTables& tables) {
        g_row_ran = 0;
        cpu.gpr[31] = STOP;
        psx_dispatch_table_run(&cpu, KEY | 0xA0000000u, STOP, &tables);
        return g_row_ran;
    };
    // KEY moves to the second row, and back.
    auto move_key = [&](bool second) {
        rows[0].key = second ? KEY - 4 : KEY;
        rows[1].key = second ? KEY : KEY + 4;
    };
    EXPECT_EQ(run(other), 2);
    EXPECT_EQ(run(t), 1) << "another table with the same key has its own row";
    const uint64_t misses = psx_dispatch_cache_misses();
    move_key(true);
    EXPECT_EQ(run(t), 1) << "the row found before is kept";
    EXPECT_EQ(psx_dispatch_cache_misses(), misses);

    psx_bios_activate(&DiraRUVO_psx_bios_backend);
    EXPECT_EQ(run(t), 2) << "after a module was activated";

    uint8_t* image = nullptr;
    size_t len = 0;
    ASSERT_TRUE(boot_state_save_buffer(&cpu, 0, 0, &image, &len));
    move_key(false);
    ASSERT_TRUE(boot_state_load_buffer_quiet(image, len, 0, 0, &cpu));
    std::free(image);
    EXPECT_EQ(run(t), 1) << "after a state load";
}

TEST(BiosHalt, AnUnalignedAccessWithNoHandlerHaltsWithTheReport) {
    EXPECT_EXIT(
        {
            CPUState cpu{};
            prepare(cpu, 0, nullptr);
            psx_fatal_set_report_path("/dev/null");
            psx_host_write_word(0x80000080u, 0);  // no exception handler
            psx_unaligned_access(&cpu, 0x80100002u, 0x80010000u);
        },
        ::testing::ExitedWithCode(1), "ADEL: addr=0x80100002 PC=0x80010000");
}

}  // namespace
