// Whole runs through psxv-dev: each overlay test program with its
// hand-written unit in a unit cache against the same program interpreted.
// The unit is found, checked and called, and the run ends in the same
// registers, RAM and cycles; in diff mode the shadow comparison passes a
// correct unit and names the entry of a unit wrong in one instruction.
#include "overlay_fixture.h"

using namespace ovtest;

namespace {

struct RunResult {
    int rc = -1;
    std::string out;   // standard output and error
    std::string regs;  // the --regs line, without the instruction count
    std::vector<uint8_t> ram;
};

RunResult run_exe(const std::string& program, const std::string& dir, const std::string& cache,
                  const std::string& env = "") {
    RunResult r;
    const std::string dump = dir + "/ram-" + std::to_string(::getpid()) + (cache.empty() ? "-i" : "-n") + ".bin";
    std::string cmd = env + " " + PSXV_DEV_BIN + " run-exe " + exe_path(program) +
        " --regs --stats --ram-dump 0x80100000:0x400:" + dump;
    if (!cache.empty()) cmd += " --overlay-cache " + cache;
    r.rc = run(cmd, &r.out);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("{\"pc\":", 0) == 0) r.regs = line;
    const size_t at = r.regs.find(",\"instructions\":");
    if (at != std::string::npos) r.regs.erase(at, r.regs.find(',', at + 1) - at);
    r.ram = read_file(dump);
    return r;
}

}  // namespace

TEST(OverlayRun, EachProgramRunsNativeAndEndsAsInterpreted) {
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        TempDir tmp;
        ASSERT_FALSE(publish(tmp.path() + "/cache", p).empty());
        const RunResult native = run_exe(p.name, tmp.path(), tmp.path() + "/cache");
        const RunResult interp = run_exe(p.name, tmp.path(), "");
        ASSERT_EQ(native.rc, 0) << native.out;
        ASSERT_EQ(interp.rc, 0) << interp.out;
        EXPECT_GT(count_after(native.out, " native calls"), 0) << native.out;
        EXPECT_EQ(count_after(native.out, " libraries"), 1) << native.out;
        EXPECT_EQ(count_after(native.out, " refused"), 0) << native.out;
        EXPECT_NE(native.regs.find("\"stop\":\"pc_zero\""), std::string::npos) << native.regs;
        EXPECT_EQ(native.regs, interp.regs);  // registers, hi, lo, COP0 and cycles
        EXPECT_GT(json_number(native.regs, "cycles"), 0);
        ASSERT_EQ(native.ram.size(), 0x400u);
        EXPECT_TRUE(native.ram == interp.ram);
    }
}

TEST(OverlayRun, NativeOffInterpretsEverything) {
    TempDir tmp;
    const Program& p = programs()[0];
    ASSERT_FALSE(publish(tmp.path() + "/cache", p).empty());
    const RunResult off = run_exe(p.name, tmp.path(), tmp.path() + "/cache", "PSX_OVERLAY_NATIVE_OFF=1");
    const RunResult interp = run_exe(p.name, tmp.path(), "");
    EXPECT_EQ(count_after(off.out, " native calls"), 0) << off.out;
    EXPECT_EQ(off.regs, interp.regs);
}

TEST(OverlayRun, ShadowComparisonPassesCorrectUnitsAndNamesTheWrongOne) {
    for (const Program& p : programs()) {
        for (const bool wrong : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (wrong ? " wrong" : " correct"));
            TempDir tmp;
            ASSERT_FALSE(publish(tmp.path() + "/cache", p, wrong ? "-DWRONG" : "").empty());
            const RunResult r = run_exe(p.name, tmp.path(), tmp.path() + "/cache", "PSX_OVERLAY_DIFF=1");
            ASSERT_EQ(r.rc, 0) << r.out;
            EXPECT_GT(count_after(r.out, " comparisons"), 0) << r.out;
            if (wrong) {
                EXPECT_EQ(count_after(r.out, " divergences"), 1) << r.out;
                EXPECT_NE(r.out.find("first at 0x000A0100"), std::string::npos) << r.out;
                // Diverged once, the unit is never called again.
                EXPECT_EQ(count_after(r.out, " native calls"), 0) << r.out;
                EXPECT_NE(r.regs.find("\"stop\":\"pc_zero\""), std::string::npos) << r.regs;
            } else {
                EXPECT_EQ(count_after(r.out, " divergences"), 0) << r.out;
            }
        }
    }
}

// ov_regcall reaches ov_alu's f through jalr: the interpreter hands the call
// to the unit itself, with or without unit deferral, and the run ends as the
// interpreted one does.
TEST(OverlayRun, ARegisterCallRunsTheUnitAndEndsAsInterpreted) {
    TempDir tmp;
    ASSERT_FALSE(publish(tmp.path() + "/cache", programs()[0]).empty());
    const RunResult interp = run_exe("ov_regcall", tmp.path(), "");
    ASSERT_EQ(interp.rc, 0) << interp.out;
    for (const char* env : {"", "PSX_OVERLAY_UNIT_DEFER=0", "PSX_OVERLAY_UNIT_IRQ_DEFER=1"}) {
        SCOPED_TRACE(env);
        const RunResult native = run_exe("ov_regcall", tmp.path(), tmp.path() + "/cache", env);
        ASSERT_EQ(native.rc, 0) << native.out;
        EXPECT_EQ(count_after(native.out, " native calls"), 40) << native.out;
        EXPECT_EQ(native.regs, interp.regs);
        EXPECT_TRUE(native.ram == interp.ram);
    }
}
