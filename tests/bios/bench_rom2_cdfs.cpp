// A 4 MiB file through the CD file system's open and read (the device
// routines the kernel's file calls reach), in reads of 16 sectors: the
// hand-written sector read against the translated body. Every read also
// re-reads the volume (two sectors), as the routine does. The kernel's CD
// calls are the test fakes; a 64-sector image stands for the whole disc.
#include <benchmark/benchmark.h>

#include "test_rom2_cdfs_util.h"

namespace {

using namespace cdfs;

constexpr uint32_t BIG = 4u << 20, CHUNK = 16 * 2048, FIRST_SECTOR = 24;

// Sector 16, a path table of the root alone, a root of one file.
void big_disc(uint8_t* ram) {
    machine(ram);
    wr32(ram, CTL + 0x40, 63);
    uint8_t* pvd = ram + DISC + 16 * 2048;
    std::memset(pvd, 0, 2048);
    std::memcpy(pvd + 1, "CD001", 5);
    wr32(pvd, 0x50, 4096);
    wr32(pvd, 0x8C, 18);
    uint8_t* pt = ram + DISC + 18 * 2048;
    std::memset(pt, 0, 2048);
    pt[0] = 1;
    wr32(pt, 2, 20);
    pt[6] = 1;
    uint8_t* root = ram + DISC + 20 * 2048;
    std::memset(root, 0, 2048);
    const char name[] = "BIG.BIN;1";
    root[0] = uint8_t(33 + sizeof name - 1 + 1);
    wr32(root, 2, FIRST_SECTOR);
    wr32(root, 10, BIG);
    root[32] = uint8_t(sizeof name - 1);
    std::memcpy(root + 33, name, sizeof name - 1);
    put(ram, NAME, "\\BIG.BIN");
}

void BM_CdFile4MiB(benchmark::State& st) {
    const bool fast = st.range(0) != 0;
    const int saved = g_psx_cd_fastpath_enabled;
    g_psx_cd_fastpath_enabled = fast;
    CPUState cpu;
    bios_diff_detail::prepare(
        cpu, 0, [](CPUState&, uint8_t* ram) { big_disc(ram); }, false);
    auto run = [&](uint32_t entry, uint32_t a1, uint32_t a2) {
        cpu.gpr[A0] = KSEG0 | ENTRY;
        cpu.gpr[A1] = a1;
        cpu.gpr[A2] = a2;
        cpu.gpr[SP] = bios_diff_detail::STACK;
        cpu.gpr[RA] = bios_diff_detail::STOP;
        psx_dispatch_call(&cpu, entry, bios_diff_detail::STOP);
        return cpu.gpr[V0];
    };
    uint64_t sectors = 0;
    for (auto _ : st) {
        wr32(memory_get_ram_ptr(), CTL + 0x34, 0x10);  // a new disc: open reads the volume
        if (run(OPEN, KSEG0 | NAME, 0) != 0) {
            st.SkipWithError("the open failed");
            break;
        }
        wr32(memory_get_ram_ptr(), CTL + 0x34, 0);
        for (uint32_t done = 0; done < BIG; done += CHUNK)
            if (run(FREAD, KSEG0 | DATA, CHUNK) != CHUNK) {
                st.SkipWithError("a read failed");
                break;
            }
        sectors += BIG / 2048;
    }
    g_psx_cd_fastpath_enabled = saved;
    st.counters["file sectors/s"] = benchmark::Counter(double(sectors), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CdFile4MiB)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
