// The CD file system tests' machine: the booted BIOS with the kernel's CD
// calls faked (test_rom2_fakes.h), the request wait's A0:7C too, and a disc
// made with xorriso at test time in RAM as the image the fake reads from.
#pragma once
#include <cstdio>
#include <filesystem>
#include <map>

#include "../disc/disc_test_util.h"
#include "test_rom2_fakes.h"

namespace cdfs {

using namespace rom2;
namespace fs = std::filesystem;

enum Reg { V0 = 2, V1 = 3, A0 = 4, A1 = 5, A2 = 6, A3 = 7, S0 = 16, SP = 29, RA = 31 };
enum : uint32_t {
    WAIT = 0xBFC03000,
    ADD_DEVICE = 0xBFC030BC,
    STRCAT = 0xBFC030D0,
    LOOKUP = 0xBFC0310C,
    VOLUME = 0xBFC03404,
    OPEN = 0xBFC035B4,
    FREAD = 0xBFC036E0,
    NEXT = 0xBFC037F0,
    FIRST = 0xBFC038FC,
    CHDIR = 0xBFC03A30,
    RESPONSE = 0xBFC03CEC,
    SWAP_MODE = 0xBFC03D0C,
    IRQ_ADD = 0xBFC03D28,
    IRQ_REMOVE = 0xBFC03DA0,
    GLYPH_INDEX = 0xBFC03DE0,
    GLYPH_ADDR = 0xBFC03E70,
};
// Kernel RAM of the file system.
enum : uint32_t {
    PATH_BUF = 0x5208,
    PATTERN = 0x5288,
    SEARCH_DIR = 0x52A0,
    SEARCH_START = 0x52A4,
    SEARCH_INDEX = 0x52A8,
    FILE_LIST = 0x52AC,
    FILE_COUNT = 0x566C,
    LOADED_DIR = 0x5670,
    DIR_LIST = 0x5674,
    DIR_COUNT = 0x5E30,
    SIGNATURE = 0x5E34,
    CURRENT_DIR = 0x5E38,
    SECTOR_BUF = 0x8598,
};
constexpr uint32_t ENTRY = 0x1A0000;  // a file entry / directory entry record
constexpr uint32_t NAME = 0x1A0100;   // strings the calls get
constexpr uint32_t DATA = 0x180000;   // where file reads go
constexpr uint32_t KSEG0 = 0x80000000u;
constexpr uint32_t FIRES = KEEP | 0x20;  // every handle test sees the completion

inline void put(uint8_t* ram, uint32_t at, const std::string& s) {
    std::memcpy(ram + at, s.data(), s.size());
    ram[at + s.size()] = 0;
}
inline std::string get(const uint8_t* ram, uint32_t at) { return std::string(reinterpret_cast<const char*>(ram + at)); }

// A disc made once per test binary: nested folders, a file crossing sectors,
// one of exactly one sector, names for the find tests.
struct Disc {
    std::vector<uint8_t> iso;
    std::map<std::string, std::string> files;  // disc path -> contents
    uint32_t sector_of(const std::string& path) const {
        const std::string& c = files.at(path);
        for (size_t off = 0; off + c.size() <= iso.size(); off += 2048)
            if (std::memcmp(iso.data() + off, c.data(), c.size()) == 0) return uint32_t(off / 2048);
        return NEVER;
    }
};
inline const Disc& disc() {
    static const Disc d = [] {
        Disc out;
        std::mt19937 rng(7);
        auto bytes = [&](size_t n) {
            std::string s(n, 0);
            for (char& c : s) c = char(rng());
            return s;
        };
        out.files = {
            {"README.TXT", "hello from the disc\n"},
            {"SECTOR.BIN", bytes(2048)},
            {"FILE1.TXT", "one\n"},
            {"FILE2.TXT", "two\n"},
            {"FILE3.DAT", "three\n"},
            {"A/CROSS.BIN", bytes(5000)},
            {"A/B/C/D/E/F/G/DEEP.TXT", "seven folders down\n"},
            {"A/B/C/D/E/F/G/H/DEEPER.TXT", "eight folders down\n"},
        };
        disc_test::ScratchDir dir;
        for (const auto& [path, contents] : out.files) {
            fs::create_directories((dir.p / "root" / path).parent_path());
            disc_test::write_text(dir.p / "root" / path, contents);
        }
        const fs::path iso = dir.p / "disc.iso";
        EXPECT_EQ(disc_test::run("xorriso -as mkisofs -quiet -D -no-pad -V CDFS -o " + disc_test::q(iso) + " " +
                                 disc_test::q(dir.p / "root")),
                  0);
        out.iso = disc_test::read_file(iso);
        EXPECT_GT(out.iso.size(), 17u * 2048) << "no disc image";
        EXPECT_LE(out.iso.size(), size_t(DATA - DISC)) << "the disc image runs into the read area";
        return out;
    }();
    return d;
}

// The fakes and the disc in RAM; every handle test fires.
inline void machine(uint8_t* ram, uint32_t request_result = 0, const std::vector<uint32_t>& script = {FIRES}) {
    install(ram, 1, script);
    wr32(ram, 0x200 + 4 * 0x7C, rd32(ram, CTL + 0x3C));
    wr32(ram, CTL + 0x34, request_result);
    const Disc& d = disc();
    std::memcpy(ram + DISC, d.iso.data(), d.iso.size());
}

struct Call {
    CPUState cpu{};
    bool returned = false;
    uint32_t sector_reads = 0, requests = 0;
    std::vector<uint32_t> reports;
    std::vector<uint8_t> ram;
    uint32_t v0() const { return cpu.gpr[V0]; }
    uint32_t word(uint32_t at) const { return rd32(ram.data(), at); }
    std::string str(uint32_t at) const { return get(ram.data(), at); }
};

// One native call of a routine at its KSEG1 entry from the booted machine
// plus the setup.
inline Call call(uint32_t entry, const bios_diff_detail::Setup& setup, uint64_t cycles = 400000000ull) {
    using namespace bios_diff_detail;
    Call out;
    CPUState cpu;
    prepare(cpu, 0, setup, false);
    const uint64_t base = psx_get_cycle_count();
    psx_scheduler_set_cycle_limit(base + cycles);
    psx_dispatch_call(&cpu, entry, STOP);
    psx_scheduler_set_cycle_limit(0);
    out.returned = !psx_scheduler_stop_requested() && cpu.pc == 0;
    psx_scheduler_clear_stop();
    out.cpu = cpu;
    const uint8_t* ram = memory_get_ram_ptr();
    out.sector_reads = rd32(ram, CTL + 0x0C);
    out.requests = rd32(ram, CTL + 0x38);
    for (uint32_t a = REPORTS; a < (rd32(ram, CTL + 0x24) & 0x1FFFFFu); a += 4) out.reports.push_back(rd32(ram, a));
    out.ram.assign(ram, ram + 0x200000);
    return out;
}

}  // namespace cdfs
