// The ROM block 2 tests' machine: the booted BIOS with the kernel's CD calls
// (A0:78, A0:7E, A0:A1, B0:0B) pointed at the fakes of guest/rom2_fakekernel.s,
// a disc image in RAM and a script of handle firings.
#pragma once
#include "bios_diff.h"
#include "core/bios_cd_fastpath.h"

namespace rom2 {

constexpr uint32_t FAKE = 0x10000;  // RAM offset of the fakes (the EXE's load address 0x80010000)
constexpr uint32_t CTL = FAKE + 0x10;
constexpr uint32_t DISC = 0x100000;  // sector 0 of the disc image
constexpr uint32_t DISC_SECTORS = 64;
constexpr uint32_t DEST = 0x140000;  // where the reads go
constexpr uint32_t SCRIPT = 0x1C0000, TESTED = 0x1C8000, REPORTS = 0x1D0000;
constexpr uint32_t NEVER = 0xFFFFFFFFu;
constexpr uint32_t KEEP = 0x80000000u;  // a script word that keeps firing

inline uint32_t rd32(const uint8_t* ram, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, ram + off, 4);
    return v;
}
inline void wr32(uint8_t* ram, uint32_t off, uint32_t v) { std::memcpy(ram + off, &v, 4); }
inline uint8_t disc_byte(uint32_t sector, uint32_t i) { return uint8_t(sector * 7 + i + (i >> 8) * 13); }

inline void install(uint8_t* ram, uint32_t ok78, const std::vector<uint32_t>& script) {
    static const std::vector<uint8_t> exe = bios_diff_detail::read_file(PSXV_GUEST_DIR "/rom2_fakekernel.exe");
    ASSERT_GT(exe.size(), 0x800u) << "no rom2_fakekernel.exe";
    std::memcpy(ram + FAKE, exe.data() + 0x800, exe.size() - 0x800);
    // A table at 0x200, B table at 0x49CC: the fakes' addresses head the EXE.
    wr32(ram, 0x200 + 4 * 0x78, rd32(ram, FAKE + 0));
    wr32(ram, 0x200 + 4 * 0x7E, rd32(ram, FAKE + 4));
    wr32(ram, 0x49CC + 4 * 0x0B, rd32(ram, FAKE + 8));
    wr32(ram, 0x200 + 4 * 0xA1, rd32(ram, FAKE + 12));
    // The handle words hold the bits the script names.
    wr32(ram, 0x4BE0, 0x20);
    wr32(ram, 0x4BD4, 0x8000);
    wr32(ram, 0x4BD8, 0x80);
    for (uint32_t s = 0; s < DISC_SECTORS; s++)
        for (uint32_t i = 0; i < 2048; i++) ram[DISC + s * 2048 + i] = disc_byte(s, i);
    for (size_t i = 0; i < script.size(); i++) wr32(ram, SCRIPT + 4 * uint32_t(i), script[i]);
    wr32(ram, SCRIPT + 4 * uint32_t(script.size()), 0);
    wr32(ram, CTL + 0x04, ok78);
    wr32(ram, CTL + 0x10, 0x80000000u | SCRIPT);
    wr32(ram, CTL + 0x18, 0x80000000u | DISC);
    wr32(ram, CTL + 0x20, 0x80000000u | TESTED);
    wr32(ram, CTL + 0x24, 0x80000000u | REPORTS);
}

struct CdRun {
    CPUState cpu{};
    bool returned = false;
    bool switched = false;
    uint32_t seeks = 0, reads = 0, tests = 0;
    std::vector<uint32_t> reports, tested;
    uint8_t bcd[3]{};
    uint32_t read_dest = 0, read_mode = 0;
    uint64_t cycles = 0;
    std::vector<uint8_t> ram;
};

// Flips between the fast path and the body after a number of dispatches.
struct Switch {
    uint32_t after = 0, seen = 0;
};
inline Switch& switcher() {
    static Switch s;
    return s;
}
inline int switch_hook(CPUState*, uint32_t) {
    Switch& s = switcher();
    if (s.after && ++s.seen == s.after) g_psx_cd_fastpath_enabled = !g_psx_cd_fastpath_enabled;
    return 0;
}

// One call of the CD sector read at its entry. switch_after > 0: after that
// many dispatches the other routine (fast path or body) carries the read on.
// budget: the cycles it may run; more: a change to the machine after install.
inline CdRun run(bool fast, uint32_t count, uint32_t lba, uint32_t ok78, const std::vector<uint32_t>& script,
                 uint32_t switch_after = 0, uint32_t dest = 0x80000000u | DEST, uint64_t budget = 2000000000ull,
                 void (*more)(uint8_t* ram) = nullptr) {
    using namespace bios_diff_detail;
    CdRun out;
    CPUState cpu;
    prepare(
        cpu, 0,
        [&](CPUState& c, uint8_t* ram) {
            install(ram, ok78, script);
            if (more) more(ram);
            c.gpr[4] = count;
            c.gpr[5] = lba;
            c.gpr[6] = dest;
        },
        false);
    const int saved = g_psx_cd_fastpath_enabled;
    g_psx_cd_fastpath_enabled = fast;
    switcher() = {switch_after, 0};
    const PsxHookFn saved_hook = g_psx_func_override_hook;
    if (switch_after) psx_dispatch_set_func_override_hook(switch_hook);
    const uint64_t base = psx_get_cycle_count();
    psx_scheduler_set_cycle_limit(base + budget);
    psx_dispatch_call(&cpu, 0xBFC03A78u, STOP);
    psx_dispatch_set_func_override_hook(saved_hook);
    out.cycles = psx_get_cycle_count() - base;
    out.switched = switcher().seen >= switch_after && switch_after;
    psx_scheduler_set_cycle_limit(0);
    out.returned = !psx_scheduler_stop_requested() && cpu.pc == 0;
    psx_scheduler_clear_stop();
    g_psx_cd_fastpath_enabled = saved;
    out.cpu = cpu;
    const uint8_t* ram = memory_get_ram_ptr();
    out.seeks = rd32(ram, CTL + 0x00);
    out.reads = rd32(ram, CTL + 0x0C);
    out.tests = rd32(ram, CTL + 0x1C);
    for (uint32_t a = TESTED; a < (rd32(ram, CTL + 0x20) & 0x1FFFFFu); a += 4) out.tested.push_back(rd32(ram, a));
    for (uint32_t a = REPORTS; a < (rd32(ram, CTL + 0x24) & 0x1FFFFFu); a += 4) out.reports.push_back(rd32(ram, a));
    std::memcpy(out.bcd, ram + CTL + 0x28, 3);
    out.read_dest = rd32(ram, CTL + 0x2C);
    out.read_mode = rd32(ram, CTL + 0x30);
    out.ram.assign(ram, ram + 0x200000);
    return out;
}

}  // namespace rom2
