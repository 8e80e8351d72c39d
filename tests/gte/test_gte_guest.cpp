// Guest programs that drive the coprocessor through cop2/mtc2/ctc2/mfc2/
// lwc2/swc2 under the interpreter; their final registers are compared with
// values derived by hand from the command formulas.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// The values are MIPS register numbers and index the gpr array of the tool's output directly. The
// jumps matter: T2 to T7 are 10 to 15, S0 to S7 are 16 to 23, and T8 follows at 24.
enum Reg { V0 = 2, T2 = 10, T3, T4, T5, T6, T7, S0 = 16, S1, S2, S3, S4, S5, S6, S7, T8 = 24 };

// One expected register at the end of a run; what names the quantity in the failure message.
struct Expect {
    int reg;
    uint32_t value;
    const char* what;
};

// status is the raw pclose result and stays -1 when the process could not be started.
struct GuestRun {
    std::string out, err;
    int status = -1;
};

// Runs the program in a separate psxv-dev process through the shell. Standard output, which holds
// the register dump, comes back through the pipe; standard error goes to a file, so messages
// cannot mix with the JSON.
GuestRun run_guest(const std::string& stem) {
    // One error file per test: tests may run in parallel on the same program.
    const std::string err_file = std::string(PSXV_GUEST_DIR) + "/" + stem + "." +
        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".stderr";
    // Two bounds apply: --cycles stops a guest that never finishes, and timeout ends the tool
    // itself after 30 seconds. Both macros must be string literals, because they are joined to
    // their neighbours at compile time.
    const std::string cmd = "timeout 30 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR "/" + stem +
        ".exe' --regs --cycles 5000000 2>'" + err_file + "'";
    GuestRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // pclose waits for the child to exit, so the error file is complete before it is opened below.
    r.status = pclose(p);
    if (FILE* e = std::fopen(err_file.c_str(), "rb")) {
        while ((n = fread(buf.data(), 1, buf.size(), e)) > 0) r.err.append(buf.data(), n);
        std::fclose(e);
    }
    return r;
}

// Checks go from the outside in: tool exit status, readable JSON, stop reason, the 0x600D end
// marker in v0, then the registers. The first two are ASSERTs because nothing after them makes
// sense without a dump; the register checks are EXPECTs, so one run reports all mismatches.
void check_program(const std::string& stem, const std::vector<Expect>& expect) {
    const GuestRun r = run_guest(stem);
    ASSERT_EQ(r.status, 0) << stem << ": " << r.err;
    // With exceptions turned off, bad output gives a discarded value, which the next line reports
    // together with the text itself.
    const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    EXPECT_EQ(j.value("stop", ""), "pc_zero");
    const auto& gpr = j.at("gpr");
    EXPECT_EQ(gpr.at(V0).get<uint32_t>(), 0x600Du) << stem << " did not reach its end";
    for (const Expect& e : expect) EXPECT_EQ(gpr.at(e.reg).get<uint32_t>(), e.value) << stem << ": " << e.what;
}

}  // namespace

// The expected values tie together. SXY2 0x00AA0104 is the point (260, 170). MAC0 0x1100000
// shifted right by 12 is 0x1100, above the 0x1000 limit of IR0, so IR0 is clamped and FLAG has bit
// 12; that bit does not count towards the bit 31 summary. For RTPT, 0x4000 >> 12 is 4 and nothing
// clamps. For AVSZ3, 0x1FFE00 >> 12 is 0x1FF.
TEST(GteGuest, ProjectionClipAndAverage) {
    check_program("gte_project",
                  {
                      {S0, 0x00AA0104u, "RTPS SXY2"},
                      {S1, 0x100, "RTPS SZ3"},
                      {S2, 0x1100000u, "RTPS MAC0"},
                      {S3, 0x1000, "RTPS IR0 saturated"},
                      {S4, 0x1000, "RTPS FLAG"},
                      {S5, 100, "RTPS IR1"},
                      {S6, 0x4000, "RTPT MAC0 from the third vector"},
                      {S7, 4, "RTPT IR0"},
                      {T2, 0x007800A0u, "RTPT SXY0"},
                      {T3, 0x100, "RTPT SZ1"},
                      {T4, 0, "RTPT FLAG"},
                      {T5, 0x007800A0u, "SWC2 of SXYP"},
                      {T6, 100, "NCLIP MAC0"},
                      {T7, 0x1FF, "AVSZ3 OTZ"},
                      {T8, 0x1FFE00u, "AVSZ3 MAC0"},
                  });
}

// Covers moves that change the value. IRGB expands a 5-bit channel by 0x80, so 31 becomes 0xF80.
// LZCR counts leading bits equal to the sign: 1 for 0x40000000, 31 for -2. H is unsigned in the
// projection but reads back sign-extended. In FLAG, bit 31 is derived from the error bits, and bit
// 13 is one of them.
TEST(GteGuest, RegisterMoveQuirks) {
    check_program("gte_quirks",
                  {
                      {S0, 0xF80, "IR1 from IRGB"},
                      {S1, 0x7FFF, "ORGB"},
                      {S2, 1, "LZCR of 0x40000000"},
                      {S3, 31, "LZCR of -2"},
                      {S4, 0x80002000u, "FLAG summary on CTC2"},
                      {S5, 0xFFFF8000u, "H read-back"},
                      {S6, 2, "SXY0 after SXYP push"},
                      {S7, 3, "SXY1 after SXYP push"},
                      {T2, 0xFFFF8000u, "LWC2 VZ0"},
                      {T3, 4, "SWC2 SXY2"},
                      {T4, 0, "FLAG after undefined command"},
                      {T5, 3, "SXY1 untouched"},
                  });
}

// NCS ends with a negative MAC3, so blue is clamped to 0 in RGB2 and FLAG carries bit 19. For
// DPCS, the red byte is MAC1 / 16: 0xBF8 gives 0xBF.
TEST(GteGuest, LightingDepthCueAndFarColourMvmva) {
    check_program("gte_light",
                  {
                      {S0, 0x30004281u, "NCS RGB2"},
                      {S1, 0x00080000u, "NCS FLAG"},
                      {S2, 0xFFFFFF30u, "NCS MAC3"},
                      {S3, 0x551020BFu, "DPCS RGB2"},
                      {S4, 0xBF8, "DPCS MAC1"},
                      {S5, 0x80, "MVMVA MAC1"},
                      {S6, 0x110, "MVMVA MAC2"},
                      {S7, 0x1A0, "MVMVA MAC3"},
                      {T2, 0xF1C00000u, "MVMVA FLAG"},
                  });
}

// An undefined command must leave two traces only: a message on standard error, and a guest that
// still runs on to a normal exit.
TEST(GteGuest, UndefinedCommandIsReportedNotFatal) {
    const GuestRun r = run_guest("gte_quirks");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("undefined GTE command 0x00"), std::string::npos) << r.err;
}
