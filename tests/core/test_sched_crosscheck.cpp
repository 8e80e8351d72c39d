// Every guest program run twice, once with the reference stepping (every
// device advanced at every service) and once with the lazy scheduler and its
// poll-loop skips: the cycle count, the registers and VRAM agree at every
// frame. Each run happens in a child process, since a program may end the
// machine with a fatal report.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_exe.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_timers.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t FRAMES = 30;
constexpr uint32_t DEMO_FRAMES = 100;
constexpr uint32_t GAME_SR = 0x40000000u;
constexpr uint32_t STACK = 0x801FFFF0u;

struct FrameRecord {
    uint64_t cycles, instructions;
    uint32_t pc, gpr[32], hi, lo, sr, cause, epc, i_stat, i_mask;
    uint64_t vram_hash;
};

uint64_t fnv(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Runs one program frame by frame, appending a record per frame to out.
[[noreturn]] void child_run(const std::string& exe, int reference, uint32_t frames, const std::string& out,
                            const std::string& crash) {
    psx_machine_power_on();
    psx_fatal_set_report_path(crash.c_str());
    psx_sched_set_reference(reference);
    static CPUState cpu;
    psx_cpu_reset(&cpu);
    psx_cpu_publish(&cpu);
    PsxExeHeader hdr{};
    char err[256] = {};
    if (!psx_exe_load_file(exe.c_str(), &hdr, err, sizeof err)) std::_Exit(3);
    cpu.gpr[29] = cpu.gpr[30] = STACK;
    psx_exe_apply_registers(&cpu, &hdr);
    cpu.cop0[PSX_COP0_SR] = GAME_SR;
    psx_host_write_word(0xFFFE0130u, 0x0001E988u);
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) std::_Exit(4);
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        // Mid-frame, so the stop never bounds a poll loop's skip at the blank itself.
        psx_scheduler_set_cycle_limit(uint64_t(frame) * g_psx_vblank_cycles - g_psx_vblank_cycles / 2);
        const int reason = psx_scheduler_run(&cpu);
        FrameRecord r{};
        r.cycles = psx_get_cycle_count();
        r.instructions = psx_interp_instructions();
        r.pc = cpu.pc;
        std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
        r.hi = cpu.hi, r.lo = cpu.lo;
        r.sr = cpu.cop0[PSX_COP0_SR], r.cause = cpu.cop0[PSX_COP0_CAUSE], r.epc = cpu.cop0[PSX_COP0_EPC];
        psx_devices_sync_all();
        r.i_stat = i_stat, r.i_mask = i_mask;
        r.vram_hash = fnv(reinterpret_cast<const uint8_t*>(gpu_get_vram()), gpu_get_vram_bytes());
        std::fwrite(&r, sizeof r, 1, f);
        std::fflush(f);
        if (reason != PSX_STOP_CYCLE_LIMIT) break;
    }
    std::fclose(f);
    std::_Exit(0);
}

struct RunResult {
    int status = -1;
    std::vector<FrameRecord> frames;
};

// Both runs at once, each in its own child.
void run_both(const std::string& exe, uint32_t frames, RunResult& ref, RunResult& lazy) {
    const std::string base =
        (fs::temp_directory_path() / ("psxv_xcheck_" + std::to_string(getpid()) + "_" + fs::path(exe).stem().string()))
            .string();
    RunResult* res[2] = {&lazy, &ref};
    pid_t pids[2];
    std::fflush(nullptr);
    for (int reference = 0; reference < 2; ++reference) {
        const std::string stem = base + (reference ? "_ref" : "_lazy");
        pids[reference] = fork();
        if (pids[reference] == 0) {
            // Quiet: a program that ends in a fatal report says so on stderr.
            std::freopen("/dev/null", "w", stderr);
            child_run(exe, reference, frames, stem + ".bin", stem + ".crash");
        }
    }
    for (int reference = 0; reference < 2; ++reference) {
        const std::string stem = base + (reference ? "_ref" : "_lazy");
        int st = 0;
        waitpid(pids[reference], &st, 0);
        res[reference]->status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::ifstream f(stem + ".bin", std::ios::binary);
        FrameRecord r;
        while (f.read(reinterpret_cast<char*>(&r), sizeof r)) res[reference]->frames.push_back(r);
        fs::remove(stem + ".bin");
        fs::remove(stem + ".crash");
    }
}

TEST(SchedulerCrossCheck, EveryGuestProgramRunsTheSameUnderReferenceAndLazyStepping) {
    std::vector<std::string> exes;
    for (const auto& e : fs::directory_iterator(PSXV_GUEST_DIR))
        if (e.path().extension() == ".exe") exes.push_back(e.path().string());
    std::sort(exes.begin(), exes.end());
    ASSERT_GE(exes.size(), 10u);
    bool demo_seen = false;
    for (const std::string& exe : exes) {
        SCOPED_TRACE(exe);
        demo_seen |= fs::path(exe).stem() == "demo";
        // The demo runs to its end; programs that never end are compared over their first frames.
        const uint32_t frames = fs::path(exe).stem() == "demo" ? DEMO_FRAMES : FRAMES;
        RunResult ref, lazy;
        run_both(exe, frames, ref, lazy);
        EXPECT_EQ(ref.status, lazy.status);
        ASSERT_FALSE(ref.frames.empty() && ref.status == 0);
        ASSERT_EQ(ref.frames.size(), lazy.frames.size());
        for (size_t i = 0; i < ref.frames.size(); ++i) {
            const FrameRecord &a = ref.frames[i], &b = lazy.frames[i];
            SCOPED_TRACE(::testing::Message() << "frame " << i + 1);
            ASSERT_EQ(a.cycles, b.cycles);
            ASSERT_EQ(a.instructions, b.instructions);
            ASSERT_EQ(a.pc, b.pc);
            for (int g = 0; g < 32; ++g) ASSERT_EQ(a.gpr[g], b.gpr[g]) << "r" << g;
            ASSERT_EQ(a.hi, b.hi);
            ASSERT_EQ(a.lo, b.lo);
            ASSERT_EQ(a.sr, b.sr);
            ASSERT_EQ(a.cause, b.cause);
            ASSERT_EQ(a.epc, b.epc);
            ASSERT_EQ(a.i_stat, b.i_stat);
            ASSERT_EQ(a.i_mask, b.i_mask);
            ASSERT_EQ(a.vram_hash, b.vram_hash);
        }
    }
    EXPECT_TRUE(demo_seen);
}

}  // namespace
