// The bus timing program in native units: a root counter around 64 loads of
// each region and width reads what the interpreter's run reads, so a unit's
// load off main RAM costs what the interpreter's does, the console's figure.
// And counter reads on the lines of one block that refills them: each sees
// the refills up to its own line, none after, on both engines.
#include <gtest/gtest.h>

#include "compile_workspace.h"

using namespace ovtest;

namespace {

// The program's result words at 0x80100000 after a run with the given options.
std::vector<uint32_t> words_of(const std::string& dump) {
    const std::vector<uint8_t> b = read_file(dump);
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        w.push_back(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
    return w;
}

// Register n of a --regs line.
long long gpr(const std::string& regs, int n) {
    size_t at = regs.find("\"gpr\":[");
    if (at == std::string::npos) return -1;
    at += 7;
    for (int i = 0; i < n && at != std::string::npos; i++) at = regs.find(',', at) + 1;
    return std::strtoll(regs.c_str() + at, nullptr, 0);
}

}  // namespace

TEST(OverlayBusTimes, UnitsTimeEachRegionsLoadsAsTheInterpreterDoes) {
    CompileWorkspace w;
    constexpr int WORDS = 58;
    const std::string interp_dump = w.tmp.path() + "/interp.bin", native_dump = w.tmp.path() + "/native.bin";
    const auto dump = [](const std::string& f) {
        return " --ram-dump 0x80100000:" + std::to_string(4 * WORDS) + ":" + f;
    };
    std::string interp_regs, native_regs, out;
    const std::string interp =
        w.run_exe("bus_times", "--overlay-capture " + w.capture + dump(interp_dump), &interp_regs);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << interp;
    ASSERT_EQ(w.compile(&out), 0) << out;
    const std::string native = w.native("bus_times", &native_regs, "", dump(native_dump));
    // The whole program natively: 64 loads in each of two timed runs of three
    // widths for each of 19 regions, beside the runs of nops.
    EXPECT_GT(count_after(native, " native calls"), 0) << native;
    EXPECT_EQ(count_after(native, " interpreted,"), 0) << native;
    EXPECT_GT(count_after(native, " instructions run natively"), 64 * 2 * 3 * 19) << native;
    EXPECT_EQ(native_regs, interp_regs);
    const std::vector<uint32_t> iw = words_of(interp_dump), nw = words_of(native_dump);
    ASSERT_EQ(iw.size(), size_t(WORDS));
    ASSERT_EQ(nw.size(), size_t(WORDS));
    // The extra cycles of 64 loads of each width, and what the open bus gave.
    const struct {
        const char* what;
        int first, words;
    } rows[] = {
        {"BIOS ROM", 0, 3},        {"expansion 2", 3, 3},          {"CD-ROM", 6, 3},        {"sound unit", 9, 3},
        {"main RAM", 12, 3},       {"ROM, slower release", 15, 3}, {"open bus", 18, 2},     {"scratchpad", 20, 3},
        {"cache control", 23, 3},  {"expansion 2 reads", 26, 2},   {"CD-ROM bytes", 28, 2}, {"expansion 3", 30, 3},
        {"I/O registers", 33, 24}, {"sound unit LWL+LWR", 57, 1},
    };
    for (const auto& r : rows)
        for (int i = r.first; i < r.first + r.words; ++i) EXPECT_EQ(nw[i], iw[i]) << r.what << ", word " << i;
    // The registers' three cycles a load (the console's figure), natively too.
    for (int i = 33; i < 57; ++i) EXPECT_NEAR(1.0 + nw[i] / 64.0, 3.0, 0.06) << "word " << i;
}

// ov_icplace's gaps between four counter reads on the lines of one block:
// after code on the same lines (every line refilled), with every line held,
// and with only the third line dropped. A line's refill is four cycles.
TEST(OverlayBusTimes, ACounterReadSeesTheRefillsOfItsBlocksLinesUpToItsOwnOnBothEngines) {
    CompileWorkspace w;
    std::string interp_regs, native_regs, off_regs, native_off_regs, out;
    const std::string interp = w.run_exe("ov_icplace", "--overlay-capture " + w.capture, &interp_regs);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << interp;
    ASSERT_EQ(w.compile(&out), 0) << out;
    const std::string native = w.native("ov_icplace", &native_regs);
    EXPECT_GE(count_after(native, " native calls"), 3) << native;
    EXPECT_EQ(count_after(native, " interpreted,"), 0) << native;
    EXPECT_EQ(native_regs, interp_regs);
    w.run_exe("ov_icplace", "", &off_regs, "PSX_ICACHE=0");
    w.native("ov_icplace", &native_off_regs, "PSX_ICACHE=0");
    EXPECT_EQ(native_off_regs, off_regs);
    // Registers of the gaps: all lines fetched, none, the third line alone.
    const int cold[] = {17, 18, 19}, warm[] = {20, 21, 22}, dropped[] = {4, 5, 6};
    const struct {
        const char* road;
        const std::string& regs;
        int line;  // cycles a refilled line adds to the gap that enters it
    } rows[] = {{"interpreted", interp_regs, 4},
                {"native", native_regs, 4},
                {"interpreted, cache off", off_regs, 0},
                {"native, cache off", native_off_regs, 0}};
    for (const auto& r : rows)
        for (int i = 0; i < 3; ++i) {
            const long long held = gpr(r.regs, warm[i]);
            EXPECT_GT(held, 0) << r.road << ", gap " << i;
            EXPECT_EQ(gpr(r.regs, cold[i]), held + r.line) << r.road << ", gap " << i << " after g";
            EXPECT_EQ(gpr(r.regs, dropped[i]), held + (i == 1 ? r.line : 0)) << r.road << ", gap " << i << " dropped";
        }
}
