// Interpreter throughput on a CPU-bound MIPS loop (guest instructions per
// second), beside a native loop doing the same work, on calls into a
// function written as an unoptimised build writes it (alone, and beside an
// instruction hook that cannot fire), on a loop polling I_STAT for the
// vertical blank, and on the instruction cache's block refill.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_timers.h"
#include "mods/runtime/mod_runtime_state.h"

namespace {

constexpr uint32_t CODE_ADDR = 0x80010000u;
constexpr uint32_t ITERATIONS = 1u << 20;
constexpr uint32_t LOOP_INSNS = 8;

// t0..t7 = r8..r15
constexpr uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
constexpr uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

// The loop: a mixing checksum over a counter, eight instructions a turn.
const uint32_t LOOP_CODE[] = {
    itype(0x0F, 0, 14, ITERATIONS >> 16),  // lui  t6, ITERATIONS >> 16
    rtype(8, 9, 8, 0, 0x21),               // loop: addu t0, t0, t1
    rtype(8, 11, 10, 0, 0x26),             // xor  t2, t0, t3
    rtype(0, 10, 11, 3, 0x00),             // sll  t3, t2, 3
    rtype(0, 8, 12, 5, 0x02),              // srl  t4, t0, 5
    rtype(12, 11, 13, 0, 0x25),            // or   t5, t4, t3
    itype(0x09, 9, 9, 1),                  // addiu t1, t1, 1
    itype(0x05, 9, 14, uint32_t(-7)),      // bne  t1, t6, loop
    rtype(15, 13, 15, 0, 0x21),            // addu t7, t7, t5 (delay slot)
    rtype(0, 0, 0, 0, 0x08),               // jr   zero
    0,
};

uint32_t native_loop(uint32_t n) {
    uint32_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, t7 = 0;
    do {
        t0 += t1;
        t2 = t0 ^ t3;
        t3 = t2 << 3;
        t4 = t0 >> 5;
        t5 = t4 | t3;
        t1 += 1;
        t7 += t5;
        benchmark::DoNotOptimize(t7);
    } while (t1 != n);
    return t7;
}

void machine_once() {
    static bool done = false;
    if (done) return;
    done = true;
    memory_init();
    interrupts_init();
    dma_init();
    timers_init();
    gpu_init();
    psx_cycles_reset_for_boot();
    dirty_ram_reset();
    psx_host_write_word(0xFFFE0130u, 0x0001E988u);  // instruction cache on, as the BIOS leaves it
    for (uint32_t i = 0; i < sizeof LOOP_CODE / 4; i++) psx_host_write_word(CODE_ADDR + i * 4, LOOP_CODE[i]);
}

// One run of the guest code at pc from cleared registers; the guest
// instructions it took.
uint64_t run_from(CPUState& cpu, uint32_t pc) {
    std::memset(cpu.gpr, 0, sizeof cpu.gpr);
    cpu.cop0[PSX_COP0_SR] = 0x40000000u;
    cpu.pc = pc;
    const uint64_t before = psx_interp_instructions();
    psx_scheduler_run(&cpu);
    return psx_interp_instructions() - before;
}

void report_rate(benchmark::State& state, uint64_t insns) {
    state.SetItemsProcessed(int64_t(insns));
    state.counters["guest_insns_per_s"] = benchmark::Counter(double(insns), benchmark::Counter::kIsRate);
}

void BM_InterpreterLoop(benchmark::State& state) {
    machine_once();
    CPUState cpu;
    psx_cpu_reset(&cpu);
    psx_cpu_publish(&cpu);
    uint64_t insns = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        insns += run_from(cpu, CODE_ADDR);
        sum = cpu.gpr[15];
    }
    if (sum != native_loop(ITERATIONS)) state.SkipWithError("interpreted checksum differs from the native one");
    report_rate(state, insns);
}
BENCHMARK(BM_InterpreterLoop)->Unit(benchmark::kMillisecond);

// A loop that keeps a counter in a data word on its own code page: every
// turn's store makes the page look written, as data next to code does.
constexpr uint32_t PAGE_LOOP_ADDR = 0x80020000u;
const uint32_t PAGE_LOOP_CODE[] = {
    itype(0x0F, 0, 14, 1),             // lui  t6, 1 (65536 turns)
    itype(0x0F, 0, 24, 0x8002),        // lui  t8, 0x8002
    itype(0x09, 9, 9, 1),              // loop: addiu t1, t1, 1
    itype(0x2B, 24, 9, 0x800),         // sw   t1, 0x800(t8)
    itype(0x05, 9, 14, uint32_t(-3)),  // bne  t1, t6, loop
    0,                                 // nop
    rtype(0, 0, 0, 0, 0x08),           // jr   zero
    0,
};

void BM_InterpreterLoopStoringIntoItsPage(benchmark::State& state) {
    machine_once();
    for (uint32_t i = 0; i < sizeof PAGE_LOOP_CODE / 4; i++)
        psx_host_write_word(PAGE_LOOP_ADDR + i * 4, PAGE_LOOP_CODE[i]);
    CPUState cpu;
    psx_cpu_reset(&cpu);
    psx_cpu_publish(&cpu);
    uint64_t insns = 0;
    for (auto _ : state) insns += run_from(cpu, PAGE_LOOP_ADDR);
    if (cpu.gpr[9] != 0x10000u) state.SkipWithError("the loop did not run all its turns");
    report_rate(state, insns);
}
BENCHMARK(BM_InterpreterLoopStoringIntoItsPage)->Unit(benchmark::kMillisecond);

// A caller and a callee on another page, the callee keeping its argument
// and a temporary in its frame as -O0 code does: calls, returns, stack
// loads and stores, load delays.
constexpr uint32_t CALL_ADDR = 0x80040000u, CALLEE_ADDR = 0x80041000u;
constexpr uint32_t CALL_TURNS = 1u << 16;
const uint32_t CALL_CODE[] = {
    itype(0x0F, 0, 16, CALL_TURNS >> 16),                // lui   s0, turns >> 16
    itype(0x0F, 0, 29, 0x801F),                          // lui   sp, 0x801F
    itype(0x0D, 29, 29, 0xFF00),                         // ori   sp, sp, 0xFF00
    (0x03u << 26) | ((CALLEE_ADDR >> 2) & 0x03FFFFFFu),  // loop: jal callee
    rtype(17, 0, 4, 0, 0x21),                            // addu  a0, s1, zero (delay slot)
    rtype(17, 2, 17, 0, 0x21),                           // addu  s1, s1, v0
    itype(0x09, 16, 16, 0xFFFF),                         // addiu s0, s0, -1
    itype(0x05, 16, 0, uint32_t(-5)),                    // bne   s0, zero, loop
    0,                                                   // nop
    rtype(0, 0, 0, 0, 0x08),                             // jr    zero
    0,
};
const uint32_t CALLEE_CODE[] = {
    itype(0x09, 29, 29, uint32_t(-24)),  // addiu sp, sp, -24
    itype(0x2B, 29, 31, 20),             // sw    ra, 20(sp)
    itype(0x2B, 29, 30, 16),             // sw    fp, 16(sp)
    rtype(29, 0, 30, 0, 0x21),           // addu  fp, sp, zero
    itype(0x2B, 30, 4, 24),              // sw    a0, 24(fp)
    itype(0x23, 30, 2, 24),              // lw    v0, 24(fp)
    0,                                   // nop
    rtype(0, 2, 3, 2, 0x00),             // sll   v1, v0, 2
    rtype(2, 3, 2, 0, 0x21),             // addu  v0, v0, v1
    itype(0x2B, 30, 2, 8),               // sw    v0, 8(fp)
    itype(0x23, 30, 2, 8),               // lw    v0, 8(fp)
    0,                                   // nop
    itype(0x0E, 2, 2, 0x55),             // xori  v0, v0, 0x55
    rtype(30, 0, 29, 0, 0x21),           // addu  sp, fp, zero
    itype(0x23, 29, 31, 20),             // lw    ra, 20(sp)
    itype(0x23, 29, 30, 16),             // lw    fp, 16(sp)
    rtype(31, 0, 0, 0, 0x08),            // jr    ra
    itype(0x09, 29, 29, 24),             // addiu sp, sp, 24 (delay slot)
};

uint32_t native_calls() {
    uint32_t s1 = 0;
    for (uint32_t i = 0; i < CALL_TURNS; i++) s1 += (s1 * 5) ^ 0x55;
    return s1;
}

void calls(benchmark::State& state) {
    machine_once();
    for (uint32_t i = 0; i < sizeof CALL_CODE / 4; i++) psx_host_write_word(CALL_ADDR + i * 4, CALL_CODE[i]);
    for (uint32_t i = 0; i < sizeof CALLEE_CODE / 4; i++) psx_host_write_word(CALLEE_ADDR + i * 4, CALLEE_CODE[i]);
    CPUState cpu;
    psx_cpu_reset(&cpu);
    psx_cpu_publish(&cpu);
    uint64_t insns = 0;
    for (auto _ : state) insns += run_from(cpu, CALL_ADDR);
    if (cpu.gpr[17] != native_calls()) state.SkipWithError("interpreted checksum differs from the native one");
    report_rate(state, insns);
}

void BM_InterpreterCalls(benchmark::State& state) { calls(state); }
BENCHMARK(BM_InterpreterCalls)->Unit(benchmark::kMillisecond);

// The same with an instruction hook in the callee's page that expects a word
// the page does not hold there (another title's address): it cannot fire.
void never_applies(CPUState*, uint32_t) {}
int always_on() { return 1; }
void BM_InterpreterCallsBesideAnIdleHook(benchmark::State& state) {
    static const bool armed = [] {
        psx_game_register_pgxp_instruction(CALLEE_ADDR + 0x100, 0x12345678u, never_applies, always_on);
        PSXVantroV4::clear_hook_tables();
        return g_psx_mod_instruction_hooks != 0;
    }();
    if (!armed) state.SkipWithError("the hook was not registered");
    calls(state);
}
BENCHMARK(BM_InterpreterCallsBesideAnIdleHook)->Unit(benchmark::kMillisecond);

// The vertical-blank wait every game has: a loop polling I_STAT, then the
// acknowledgement. One benchmark turn is one wait, up to a whole frame.
constexpr uint32_t POLL_ADDR = 0x80030000u;
const uint32_t POLL_CODE[] = {
    itype(0x0F, 0, 25, 0x1F80),       // lui  t9, 0x1F80
    itype(0x23, 25, 2, 0x1070),       // loop: lw v0, 0x1070(t9)
    0,                                // nop
    itype(0x0C, 2, 2, 1),             // andi v0, v0, 1
    itype(0x04, 2, 0, uint32_t(-4)),  // beq  v0, zero, loop
    0,                                // nop
    itype(0x09, 0, 3, 0xFFFE),        // addiu v1, zero, -2
    itype(0x2B, 25, 3, 0x1070),       // sw   v1, 0x1070(t9)
    rtype(0, 0, 0, 0, 0x08),          // jr   zero
    0,
};

void poll_for_vblank(benchmark::State& state, int reference) {
    machine_once();
    for (uint32_t i = 0; i < sizeof POLL_CODE / 4; i++) psx_host_write_word(POLL_ADDR + i * 4, POLL_CODE[i]);
    psx_sched_set_reference(reference);
    CPUState cpu;
    psx_cpu_reset(&cpu);
    psx_cpu_publish(&cpu);
    psx_devices_sync_all();
    psx_host_write_word(PSX_I_STAT_ADDR, 0);  // no blank left over from an earlier benchmark
    uint64_t insns = 0, frames = g_vblank_raise_count;
    for (auto _ : state) insns += run_from(cpu, POLL_ADDR);
    frames = g_vblank_raise_count - frames;
    psx_sched_set_reference(0);
    if (frames != uint64_t(state.iterations())) state.SkipWithError("a wait did not end at its vertical blank");
    report_rate(state, insns);
    state.counters["guest_frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_PollIStatForVblank(benchmark::State& state) { poll_for_vblank(state, 0); }
BENCHMARK(BM_PollIStatForVblank)->Unit(benchmark::kMicrosecond);

// The same wait with every device stepped at every poll, as before the lazy scheduler.
void BM_PollIStatForVblankReferenceStepping(benchmark::State& state) { poll_for_vblank(state, 1); }
BENCHMARK(BM_PollIStatForVblankReferenceStepping)->Unit(benchmark::kMicrosecond);

void BM_NativeLoop(benchmark::State& state) {
    uint64_t insns = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(native_loop(ITERATIONS));
        insns += uint64_t(ITERATIONS) * LOOP_INSNS;
    }
    // The same count of guest instructions the interpreter runs for this work.
    report_rate(state, insns);
}
BENCHMARK(BM_NativeLoop)->Unit(benchmark::kMillisecond);

// 4096 blocks spread over a program far larger than the instruction cache,
// as a big game's frame meets them: most lines miss. spread: the most words
// a block has past its first four.
void program_blocks(uint32_t spread, uint32_t* pcs, uint32_t* counts) {
    uint32_t x = 12345;
    for (uint32_t i = 0; i < 4096; i++) {
        x = x * 1103515245u + 12345u;
        pcs[i] = 0x80010000u + ((x >> 8) % (370u * 1024u) & ~3u);
        counts[i] = 4 + (x >> 16) % spread;
    }
}

// The interpreter's refill of those blocks. Arg: spread.
void BM_RefillBlocksOfAProgramLargerThanTheCache(benchmark::State& state) {
    psx_icache_set_control(1u << 11);
    uint32_t pcs[4096], counts[4096];
    program_blocks(uint32_t(state.range(0)), pcs, counts);
    uint64_t cycles = 0;
    for (auto _ : state)
        for (uint32_t i = 0; i < 4096; i++) cycles += psx_icache_fetch_block(pcs[i], counts[i]);
    benchmark::DoNotOptimize(cycles);
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
    psx_icache_set_control(0);
}
BENCHMARK(BM_RefillBlocksOfAProgramLargerThanTheCache)->Arg(22)->Arg(60);

// The same blocks refilled as units refill them. Args: the most words past
// the first four; 1 to hand over the block's record (index, line count and
// tag, by pc and count where a block runs past its page or the cache's last
// line), 2 the same for blocks whose accesses read the tail, 0 to hand over
// pc and count alone.
void BM_UnitRefill(benchmark::State& state) {
    const int64_t made = state.range(1);
    psx_icache_set_control(1u << 11);
    uint32_t pcs[4096], counts[4096];
    static PsxRefillBlock recs[4096];
    program_blocks(uint32_t(state.range(0)), pcs, counts);
    for (uint32_t i = 0; i < 4096; i++) {
        const uint32_t phys = pcs[i] & 0x1FFFFFFFu, idx = (phys >> 2) & 1023u;
        const uint32_t after = ((phys + counts[i] * 4 - 1) >> 4) - (phys >> 4);
        const bool at = made && after <= (1023u - idx) >> 2;
        recs[i] = {0, at ? idx | after << 10 | (made == 2 ? PSX_REFILL_TAIL : 0u) : ~0u, (phys & 0xFFFFF000u) | 1u};
    }
    uint64_t cycles = 0;
    for (auto _ : state)
        for (uint32_t i = 0; i < 4096; i++) {
            const uint32_t after = recs[i].at >> 10 & 63u;
            cycles += recs[i].at != ~0u ? g_psx_unit_clock.refill_lines[after < 15 ? after : 15](&recs[i])
                                        : g_psx_unit_clock.refill(pcs[i], counts[i]);
        }
    benchmark::DoNotOptimize(cycles);
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
    psx_icache_set_control(0);
}
BENCHMARK(BM_UnitRefill)->Args({22, 0})->Args({22, 1})->Args({22, 2})->Args({60, 0})->Args({60, 1})->Args({60, 2});

}  // namespace
