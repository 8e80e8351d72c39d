// Differential harness for the built-in BIOS: a routine of the image runs
// natively (the generated module) and under the interpreter from the same
// machine state, and the two runs must agree on the registers, every memory
// write and every access outside RAM in order, and the cycles charged at
// every block end. A block of routines is covered with one line each:
//
//     bios_diff(0x1FC0019C);                         // random states only
//     bios_diff(0x1FC05A44, {{"equal", [](CPUState& c, uint8_t* ram) { ... }}});
//
// The machine is the BIOS booted to its shell (kernel installed), then the
// case's state. The test binary links with --wrap=psx_check_interrupts_at so
// the block ends of native code can be seen.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_bios.h"
#include "psx_clock.h"
#include "psx_cycle_scale.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "psx_timers.h"

extern "C" void __real_psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc);

namespace bios_diff_detail {

constexpr uint32_t STOP = 0x8000FFF0u;  // return address of every run: never code
constexpr uint32_t STACK = 0x801FFE00u;
constexpr uint32_t BUF = 0x100000u;  // RAM the random states fill and point into
constexpr uint32_t BUF_BYTES = 0x80000u;
constexpr uint64_t RUN_CYCLES = 4000000;  // a routine that does not return is cut here
constexpr uint64_t BOOT_CYCLES = 200000000;
constexpr uint32_t MAX_RECORDS = 400000;

struct Access {
    char kind;  // 'r' read outside RAM, 'w' write
    uint8_t width;
    uint32_t addr, value;
    bool operator==(const Access& o) const {
        return kind == o.kind && width == o.width && addr == o.addr && value == o.value;
    }
};
struct Check {
    uint32_t pc;
    uint64_t cycles;
    bool operator==(const Check& o) const { return pc == o.pc && cycles == o.cycles; }
};
struct Run {
    CPUState cpu{};
    std::vector<Access> log;
    std::vector<Check> checks;
    uint64_t cycles = 0;
    uint64_t native_rows = 0;  // translated functions the trampoline ran
    bool returned = false;
    uint64_t ram_digest = 0;  // RAM after the run
};

struct Recorder {
    bool on = false;
    Run* run = nullptr;
    // Called at every block end native code checks, before the check (a
    // test that raises interrupts there).
    void (*at_check)(CPUState* cpu) = nullptr;
    // The rerun through the bus's own accessors has no store hook to keep
    // the cache model off: a cache-control write there turns it on, and the
    // call-vector road would charge refills the interpreted run never does.
    // Its block ends turn it off again.
    bool cache_off = false;
};
inline Recorder& rec() {
    static Recorder r;
    return r;
}

// RAM reads are not logged: the dispatcher's vector road reads the call
// vectors through the accessor where the interpreter fetches them as code.
inline bool outside_ram(uint32_t a) { return (a & 0x1FFFFFFFu) >= PSX_RAM_8MB || a >= 0xC0000000u; }
inline void note(char kind, uint8_t width, uint32_t addr, uint32_t value) {
    Recorder& r = rec();
    if (r.on && r.run && r.run->log.size() < MAX_RECORDS) r.run->log.push_back({kind, width, addr, value});
}
inline uint32_t rd_word(uint32_t a) {
    const uint32_t v = psx_read_word(a);
    if (outside_ram(a)) note('r', 4, a, v);
    return v;
}
inline uint32_t rd_half(uint32_t a) {
    const uint32_t v = psx_read_half(a);
    if (outside_ram(a)) note('r', 2, a, v);
    return v;
}
inline uint32_t rd_byte(uint32_t a) {
    const uint32_t v = psx_read_byte(a);
    if (outside_ram(a)) note('r', 1, a, v);
    return v;
}
// Translated RAM code charges its fixed cost where the interpreter would
// charge the instruction cache's refills: compared runs keep the cache model
// off, whatever the guest writes to the cache control (the register keeps it).
inline void icache_model_off() { psx_icache_set_control(0); }
inline void wr_word(uint32_t a, uint32_t v) {
    note('w', 4, a, v);
    psx_write_word(a, v);
    if (a == PSX_CACHE_CTRL_ADDR) icache_model_off();
}
inline void wr_half(uint32_t a, uint32_t v) {
    note('w', 2, a, v);
    psx_write_half(a, v);
}
inline void wr_byte(uint32_t a, uint32_t v) {
    note('w', 1, a, v);
    psx_write_byte(a, v);
}

inline std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh machine with our image in ROM and the built-in backend active.
inline void machine_reset() {
    static const std::vector<uint8_t> rom = read_file(PSXV_BIOS_IMAGE);
    psx_ram_reset_size_request();
    psx_machine_power_on();
    psx_guest_cycle_scale_set(1);
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    g_psx_guest_time_frozen = 0;
    psx_exceptions_reset();
    psx_scheduler_set_cycle_limit(0);
    ASSERT_EQ(rom.size(), size_t(PSX_BIOS_BYTES));
    memory_load_bios(rom.data(), uint32_t(rom.size()));
    psx_interp_flush_all();
    ASSERT_TRUE(psx_bios_activate(psx_bios_bundled()));
}

// The interrupt controller and the memory bus keep pointers into the CPU
// state last published; between runs they point at one that outlives them.
inline void park_cpu() {
    static CPUState parked{};
    psx_cpu_publish(&parked);
}

// RAM and CPU right after the BIOS entered its shell, taken once.
struct Booted {
    std::vector<uint8_t> ram;
    CPUState cpu{};
};
inline const Booted& booted() {
    static Booted b = [] {
        Booted out;
        // A jump to nowhere in a random state ends that run, not the test.
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        machine_reset();
        CPUState cpu;
        EXPECT_EQ(psx_bios_run_to_shell(&cpu, BOOT_CYCLES), 1) << "the BIOS did not reach its shell";
        out.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
        out.cpu = cpu;
        park_cpu();  // the local state goes out of scope here
        return out;
    }();
    return b;
}

using Setup = std::function<void(CPUState& cpu, uint8_t* ram)>;

// The booted machine, then the routine's state: registers, the buffer, the
// case's own setup. The same seed gives the same state for both runs.
inline void prepare(CPUState& cpu, uint32_t seed, const Setup& setup, bool logged = true) {
    park_cpu();
    // Booted first: the first boot must not leave its devices to the first run.
    const Booted& b = booted();
    machine_reset();
    std::memcpy(memory_get_ram_ptr(), b.ram.data(), b.ram.size());
    psx_interp_flush_all();
    psx_kernel_bless_reset();
    icache_model_off();  // the boot's flush turned it on
    cpu = b.cpu;
    // The boot's pending multiply and GTE results were ready long ago; their
    // absolute cycles would stall the first read after the clock's reset.
    cpu.muldiv_ready = 0;
    cpu.gte_ready = 0;
    psx_cpu_publish(&cpu);
    uint8_t* ram = memory_get_ram_ptr();
    if (seed) {
        std::mt19937 rng(seed);
        for (uint32_t i = 0; i < BUF_BYTES; i++) ram[BUF + i] = uint8_t(rng());
        // Arguments and temporaries: pointers into the buffer, small numbers or any word.
        for (int r : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 30}) {
            switch (rng() % 3) {
            case 0: cpu.gpr[r] = 0x80000000u | (BUF + (rng() % BUF_BYTES & ~3u)); break;
            case 1: cpu.gpr[r] = rng() % 64; break;
            default: cpu.gpr[r] = rng(); break;
            }
        }
        cpu.gpr[9] = rng() % 0x60;  // a kernel-call number within the tables
        cpu.hi = rng();
        cpu.lo = rng();
    }
    cpu.gpr[29] = STACK;
    cpu.gpr[31] = STOP;
    cpu.cop0[PSX_COP0_SR] &= ~1u;  // interrupts off: both runs see the same events
    if (setup) setup(cpu, ram);
    if (!logged) return;
    cpu.read_word = rd_word;
    cpu.read_half = rd_half;
    cpu.read_byte = rd_byte;
    cpu.write_word = wr_word;
    cpu.write_half = wr_half;
    cpu.write_byte = wr_byte;
}

// One vertical-blank interrupt as the exception entry (0x27AC) takes it: the
// start-up's tables, the four counter entries in slot 0, one vertical-blank
// event in handler mode whose handler is a guest jr ra in RAM, and the
// interrupted code at STOP.
inline void put_vblank_kernel(CPUState& cpu) {
    constexpr uint32_t QSLOTS = 0x7000, PROC = 0x7020, TCB0 = 0x7100, EVT = 0x7400, HANDLER = 0x7800;
    auto wr = [](uint32_t a, uint32_t v) { psx_host_write_word(a, v); };
    for (uint32_t a = QSLOTS; a < QSLOTS + 0x800; a += 4) wr(a, 0);
    wr(0x100, QSLOTS);
    wr(0x108, PROC);
    wr(PROC, TCB0);
    wr(0x110, TCB0);
    wr(0x114, 0xC0);
    wr(0x120, EVT);
    wr(0x124, 0x1C);
    wr(0x4BF8, 0x4B4C);
    for (uint32_t k = 0; k < 4; k++) {
        wr(0x64FC + 4 * k, 1);
        wr(0x45EC + 0x10 * k, psx_read_word(QSLOTS));
        wr(QSLOTS, 0x45EC + 0x10 * k);
    }
    wr(EVT, 0xF2000003);
    wr(EVT + 4, 0x2000);
    wr(EVT + 8, 2);
    wr(EVT + 0xC, 0x1000);
    wr(EVT + 0x10, HANDLER);
    wr(HANDLER, 0x03E00008);  // jr ra
    wr(HANDLER + 4, 0);
    cpu.cop0[PSX_COP0_EPC] = STOP;
    cpu.cop0[PSX_COP0_CAUSE] = 0;
    cpu.cop0[PSX_COP0_SR] = (cpu.cop0[PSX_COP0_SR] & ~0x3Fu) | 0x4;
}

// The card's data-block fast path (0x3554) as the exception entry calls it
// on IRQ7: the process's TCB leads back to STOP, the port's checksum word
// and status byte (status) in place, the port's control and I_MASK as a
// block transfer leaves them. The block's flag, count and buffer pointer
// are the caller's.
inline void put_card_fast_path(uint8_t status) {
    constexpr uint32_t TCB = 0x7100;
    psx_host_write_word(0x108, 0x7020);
    psx_host_write_word(0x7020, TCB);
    psx_host_write_word(TCB + 0x84, STOP);
    psx_host_write_word(TCB + 0x88, STOP);
    psx_host_write_word(0x4C34, 0x4C24);
    psx_host_write_word(0x4C3C, 0x4C4D);
    psx_host_write_byte(0x4C4D, status);
    psx_write_half(0x1F80104A, 0x3003);
    psx_write_word(0x1F801074, 0x80);
}

// The pad driver's exchange (0x3A4C): a pad on port 1 pressing one button,
// each port's buffer set, both exchanges idle.
inline void put_pad_exchange() {
    sio_connect_pad(0);
    sio_set_pad_state(0xFFF7);
    psx_host_write_word(0xAEDC, 0x80007F00u);
    psx_host_write_word(0xAEE0, 0x80007F40u);
    psx_host_write_word(0xAEC0, 0);
    psx_host_write_word(0xAEC4, 0);
}

// The interpreter stops at a pc it cannot fetch (neither RAM nor ROM), where
// the trampoline would carry on at ra; the native run stops there too.
inline PsxHookFn& outer_override() {
    static PsxHookFn h = nullptr;
    return h;
}
inline int stop_where_nothing_runs(CPUState* cpu, uint32_t phys) {
    if (outer_override() && outer_override()(cpu, phys)) return 1;
    const bool fetchable = phys < PSX_RAM_8MB || (phys >= 0x1FC00000u && phys < 0x1FC00000u + PSX_BIOS_BYTES);
    if (fetchable || (phys & 3)) return 0;
    psx_scheduler_request_stop(PSX_STOP_REQUESTED);
    return 1;
}

inline uint64_t ram_digest() {
    uint64_t d = 0;
    const uint8_t* ram = memory_get_ram_ptr();
    for (uint32_t k = 0; k + 8 <= g_psx_ram_size; k += 8) {
        uint64_t w;
        std::memcpy(&w, ram + k, 8);
        d = (d ^ w) * 0x100000001B3ull;
    }
    return d;
}

// logged: through the recording accessors, which also keep every access of
// translated code off its inline roads; else through the bus's own.
inline Run run_native(uint32_t entry, uint32_t seed, const Setup& setup, bool logged = true) {
    Run out;
    CPUState cpu;
    prepare(cpu, seed, setup, logged);
    const uint64_t base = psx_get_cycle_count();
    psx_scheduler_set_cycle_limit(base + RUN_CYCLES);
    rec() = {true, &out, nullptr, !logged};
    const uint64_t hits = g_dispatch_static_hits;
    outer_override() = g_psx_func_override_hook;
    psx_dispatch_set_func_override_hook(stop_where_nothing_runs);
    psx_dispatch_call(&cpu, entry, STOP);
    psx_dispatch_set_func_override_hook(outer_override());
    out.native_rows = g_dispatch_static_hits - hits;
    rec() = {};
    psx_scheduler_set_cycle_limit(0);
    out.returned = !psx_scheduler_stop_requested() && cpu.pc == 0;
    psx_scheduler_clear_stop();
    // The outermost return boundary checks once more at the stop address.
    if (out.checks.size() >= 2 && out.checks.back() == out.checks[out.checks.size() - 2]) out.checks.pop_back();
    out.cycles = psx_get_cycle_count() - base;
    for (Check& c : out.checks) c.cycles -= base;
    out.cpu = cpu;
    out.ram_digest = ram_digest();
    park_cpu();
    return out;
}

// The charge of the instructions from pc up to the block's closing branch
// or jump and its delay slot: 5 per ROM instruction, 1 per RAM one, 2 more
// per load.
inline uint64_t rest_of_block_charge(uint32_t pc) {
    const uint32_t per = (pc & 0x1FFFFFFFu) >= 0x1FC00000u ? 5 : 1;
    uint64_t n = 0;
    for (int i = 0; i < 4096; i++, pc += 4) {
        const uint32_t w = psx_read_word(pc), op = w >> 26;
        n += per + (op >= 0x20 && op <= 0x26 ? 2 : 0);
        const bool branch = (op == 0 && ((w & 0x3F) == 8 || (w & 0x3F) == 9)) || (op >= 1 && op <= 7);
        if (branch) {
            const uint32_t d = psx_read_word(pc + 4), dop = d >> 26;
            return n + per + (dop >= 0x20 && dop <= 0x26 ? 2 : 0);
        }
    }
    return n;
}

// The interpreter one block at a time, so every block end is seen.
inline Run run_interpreted(uint32_t entry, uint32_t seed, const Setup& setup) {
    Run out;
    CPUState cpu;
    prepare(cpu, seed, setup);
    const uint64_t base = psx_get_cycle_count();
    cpu.pc = entry;
    g_psx_interp_span = PsxInterpSpan{1, 0, 0xFFFFFFFFu, 0, 0};
    rec() = {true, &out};
    while (psx_get_cycle_count() - base < RUN_CYCLES && out.checks.size() < MAX_RECORDS) {
        g_psx_interp_span.budget = g_psx_interp_span.used + 1;
        const uint32_t sr = cpu.cop0[PSX_COP0_SR], cause = cpu.cop0[PSX_COP0_CAUSE], epc = cpu.cop0[PSX_COP0_EPC];
        if (!psx_interp_run(&cpu, cpu.pc, STOP)) break;
        // The interpreter raises every SYSCALL; translated code has the core
        // serve the critical-section requests 1 and 2 and go on after the
        // instruction. Serve them here the same way.
        const uint32_t code = (cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31;
        if ((cpu.pc == PSX_EXC_VECTOR_RAM || cpu.pc == 0xBFC00180u) && code == PSX_EXC_SYSCALL &&
            !(cpu.cop0[PSX_COP0_CAUSE] >> 31) && (cpu.gpr[4] == 1 || cpu.gpr[4] == 2)) {
            const uint32_t at = cpu.cop0[PSX_COP0_EPC];
            cpu.cop0[PSX_COP0_SR] = sr;
            cpu.cop0[PSX_COP0_CAUSE] = cause;
            cpu.cop0[PSX_COP0_EPC] = epc;
            cpu.pc = at;
            psx_syscall(&cpu, 0);
            cpu.pc = at + 4;
            // The interpreter charged the whole block when it entered it and
            // charges the rest again from at + 4; native code charges it once.
            // Taken back from the clock itself, so the devices see the native
            // run's time from here on (they are never behind the count).
            psx_cycle_count -= rest_of_block_charge(at + 4);
        }
        out.checks.push_back({cpu.pc, psx_get_cycle_count() - base});
        if (cpu.pc == STOP) {
            out.returned = true;
            break;
        }
        if (cpu.pc == 0) {
            // As the trampoline takes a jump to 0: the return when the stack is
            // back, else a bail that goes on at ra.
            if (cpu.gpr[29] == STACK && cpu.gpr[31] == STOP) {
                out.checks.push_back({STOP, psx_get_cycle_count() - base});  // its return-boundary check
                out.returned = true;
                break;
            }
            cpu.pc = cpu.gpr[31];
        }
    }
    rec() = {};
    g_psx_interp_span = PsxInterpSpan{};
    dirty_ram_ld_delay_begin(&cpu);
    psx_cyc_batch_flush();
    out.cycles = psx_get_cycle_count() - base;
    out.cpu = cpu;
    out.ram_digest = ram_digest();
    park_cpu();
    return out;
}

inline std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%08llX", (unsigned long long)v);
    return b;
}

// Every native block end must be one of the interpreter's, at the same pc
// after the same cycles, in order. The interpreter has more: where straight
// code crosses a page, after a call-vector stub, and wherever the native run
// handed code without a translation (an exception vector) to the interpreter,
// which makes no interrupt check of translated code.
inline std::string match_checks(const std::vector<Check>& nat, const std::vector<Check>& in, bool whole) {
    size_t j = 0;
    for (size_t i = 0; i < nat.size(); i++) {
        while (j < in.size() && !(in[j] == nat[i])) j++;
        if (j == in.size()) {
            if (!whole && (nat[i].cycles >= (in.empty() ? 0 : in.back().cycles))) return {};
            return "native block end " + std::to_string(i) + " at " + hex(nat[i].pc) + " after " +
                std::to_string(nat[i].cycles) + " cycles is none of the interpreter's";
        }
        j++;
    }
    return {};
}

// The index entry of the routine with native name address name_addr.
inline const PsxBiosRoutineInfo* routine_info(uint32_t name_addr) {
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    for (uint32_t i = 0; i < t.routine_count; i++)
        if (t.routines[i].name_addr == name_addr) return &t.routines[i];
    return nullptr;
}

}  // namespace bios_diff_detail

struct BiosDiffCase {
    const char* what;
    bios_diff_detail::Setup setup;
};

// Runs the routine with native name address name_addr from each case's state
// and from random_states random ones, natively and interpreted, and expects
// the runs to agree. A routine that does not return within the bound is
// compared on what both runs did up to where the shorter one stopped.
inline void bios_diff(uint32_t name_addr, std::vector<BiosDiffCase> cases = {}, int random_states = 4) {
    using namespace bios_diff_detail;
    const PsxBiosRoutineInfo* info = routine_info(name_addr);
    ASSERT_NE(info, nullptr) << "no routine " << hex(name_addr) << " in the built-in BIOS";
    struct One {
        std::string what;
        uint32_t seed;
        Setup setup;
    };
    std::vector<One> all;
    for (const BiosDiffCase& c : cases) all.push_back({c.what, 0, c.setup});
    for (int i = 0; i < random_states; i++)
        all.push_back({"random state " + std::to_string(i), uint32_t(0x9E3779B9u * (i + 1) ^ name_addr), nullptr});
    if (all.empty()) all.push_back({"booted state", 0, nullptr});
    for (const One& c : all) {
        SCOPED_TRACE(std::string(info->symbol) + " (" + hex(name_addr) + "), " + c.what);
        const Run nat = run_native(info->body, c.seed, c.setup);
        const Run in = run_interpreted(info->body, c.seed, c.setup);
        const bool whole = nat.returned && in.returned;
        EXPECT_GT(nat.native_rows, 0u) << "the native run ran no translated function";
        EXPECT_EQ(nat.returned, in.returned) << "one run returned and the other did not";
        EXPECT_EQ(match_checks(nat.checks, in.checks, whole), "");
        const size_t n = whole ? std::max(nat.log.size(), in.log.size()) : std::min(nat.log.size(), in.log.size());
        for (size_t i = 0; i < n; i++) {
            if (i >= nat.log.size() || i >= in.log.size() || !(nat.log[i] == in.log[i])) {
                const Access& a = i < nat.log.size() ? nat.log[i] : in.log[i];
                ADD_FAILURE() << "access " << i << " differs (" << (i < nat.log.size() ? "native" : "interpreted")
                              << " " << a.kind << int(a.width) << " " << hex(a.addr) << " = " << hex(a.value) << ")";
                break;
            }
        }
        if (!whole) continue;
        EXPECT_EQ(nat.cycles, in.cycles) << "cycles charged";
        for (int r = 1; r < 32; r++) EXPECT_EQ(nat.cpu.gpr[r], in.cpu.gpr[r]) << "register " << r;
        EXPECT_EQ(nat.cpu.hi, in.cpu.hi);
        EXPECT_EQ(nat.cpu.lo, in.cpu.lo);
        for (int r : {PSX_COP0_SR, PSX_COP0_CAUSE, PSX_COP0_EPC, PSX_COP0_BADVADDR})
            EXPECT_EQ(nat.cpu.cop0[r], in.cpu.cop0[r]) << "cop0 register " << r;
        EXPECT_EQ(nat.ram_digest, in.ram_digest) << "RAM after the runs";
        // Once more through the bus's own accessors, where translated code
        // takes its inline roads (and its runs' single tests): the same
        // registers, RAM and cycles.
        const Run fast = run_native(info->body, c.seed, c.setup, false);
        ASSERT_TRUE(fast.returned) << "inline roads";
        for (int r = 1; r < 32; r++) EXPECT_EQ(fast.cpu.gpr[r], in.cpu.gpr[r]) << "inline roads: register " << r;
        EXPECT_EQ(fast.cpu.hi, in.cpu.hi) << "inline roads";
        EXPECT_EQ(fast.cpu.lo, in.cpu.lo) << "inline roads";
        EXPECT_EQ(fast.ram_digest, in.ram_digest) << "inline roads: RAM after the runs";
        EXPECT_EQ(fast.cycles, in.cycles) << "inline roads: cycles charged";
        EXPECT_EQ(match_checks(fast.checks, in.checks, true), "") << "inline roads";
    }
}
