// The general formatter's test machine: the output routine of
// guest/format_out.s, which logs every call and collects the text.
#pragma once
#include "bios_diff.h"

namespace fmt_test {

using namespace bios_diff_detail;

constexpr uint32_t FORMAT = 0xBFC088F0;
constexpr uint32_t FAKE = 0x10000;  // the output routine's EXE, loaded at 0x80010000
constexpr uint32_t CTL = FAKE + 8;
constexpr uint32_t FMT = 0x80100000, ARGS = 0x80101000, TEXTS = 0x80102000;
constexpr uint32_t OUT = 0x80108000, LOG = 0x8010C000;
constexpr uint32_t CTX = 0x00C0FFEE;
constexpr uint32_t FALLBACK = 0xBFC09F00, PAD = 0xBFC1E278, DESCRIPTORS = 0xBFC1E2B0;

// An argument word that names text k of the case.
constexpr uint32_t T(uint32_t k) { return TEXTS + 0x200 * k; }

inline uint32_t rd32(const uint8_t* ram, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, ram + (a & 0x1FFFFFu), 4);
    return v;
}
inline void wr32(uint8_t* ram, uint32_t a, uint32_t v) { std::memcpy(ram + (a & 0x1FFFFFu), &v, 4); }
inline void put(uint8_t* ram, uint32_t a, const std::string& s) {
    std::memcpy(ram + (a & 0x1FFFFFu), s.c_str(), s.size() + 1);
}

inline uint32_t install_output(uint8_t* ram) {
    static const std::vector<uint8_t> exe = read_file(PSXV_GUEST_DIR "/format_out.exe");
    EXPECT_GT(exe.size(), 0x800u) << "no format_out.exe";
    if (exe.size() <= 0x800) return 0;
    std::memcpy(ram + FAKE, exe.data() + 0x800, exe.size() - 0x800);
    wr32(ram, CTL + 0, OUT);
    wr32(ram, CTL + 4, LOG);
    wr32(ram, CTL + 8, 0);
    return rd32(ram, FAKE);
}

}  // namespace fmt_test
