// Runs across code mixes: a bound of frames stops a run with native units
// where it stops the interpreted run, in the middle of a long native loop
// too; a recording made with native units plays in sync with them off, and
// one made with them off plays in sync with them on (the units are in the
// cache both times: a replay names the ones it used). The program writes its
// code page after code ran there, so the dirty-RAM part of the digests holds
// that page whichever road ran the code.
#include <nlohmann/json.hpp>

#include "compile_workspace.h"
#include "overlay_fixture.h"

using namespace ovtest;

namespace {

nlohmann::json read_verdict(const std::string& path) {
    std::ifstream f(path);
    return nlohmann::json::parse(f, nullptr, false);
}

}  // namespace

TEST(OverlayRun, AFrameBoundStopsNativeCodeWhereItStopsTheInterpreter) {
    for (const char* program : {"ov_spin", "ov_dirty"}) {
        SCOPED_TRACE(program);
        CompileWorkspace w;
        std::string interp_regs, out;
        w.run_exe(program, "--frames 40 --overlay-capture " + w.capture, &interp_regs);
        EXPECT_NE(interp_regs.find("\"frames\":40,"), std::string::npos) << interp_regs;
        EXPECT_NE(interp_regs.find("\"stop\":\"frames\""), std::string::npos) << interp_regs;
        ASSERT_EQ(w.compile(&out), 0) << out;
        std::string native_regs;
        const std::string run = w.run_exe(
            program,
            "--frames 40 --overlay-cache " + w.cache + " --overlay-config-hash " + std::to_string(w.config_hash),
            &native_regs);
        EXPECT_GT(count_after(run, " native calls"), 0) << run;
        EXPECT_EQ(native_regs, interp_regs);  // the same frame, cycle and registers
    }
}

TEST(OverlayReplay, RecordingsPlayInSyncWithUnitsOnAndOff) {
    CompileWorkspace w;
    const std::string program = "ov_dirty";
    const std::string frames = " --frames 130";
    std::string out;
    w.run_exe(program, frames + " --overlay-capture " + w.capture);
    ASSERT_EQ(w.compile(&out), 0) << out;
    ASSERT_NE(out.find("PSX_SHARD_PUBLISHED"), std::string::npos) << out;
    const std::string units = " --overlay-cache " + w.cache + " --overlay-config-hash " + std::to_string(w.config_hash);

    const std::string off = "PSX_OVERLAY_NATIVE_OFF=1";
    const std::string native_rec = w.tmp.path() + "/native.psxrpl", interp_rec = w.tmp.path() + "/interp.psxrpl";
    const std::string recorded = w.run_exe(program, frames + units + " --record-replay " + native_rec);
    ASSERT_GT(count_after(recorded, " native calls"), 0) << recorded;
    w.run_exe(program, frames + units + " --record-replay " + interp_rec, nullptr, off);

    const struct {
        const char* name;
        std::string replay, env;
        bool native;
    } cases[] = {{"recorded native, played interpreted", native_rec, off, false},
                 {"recorded interpreted, played native", interp_rec, "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string v = w.tmp.path() + "/verdict.json";
        std::remove(v.c_str());
        const std::string played =
            w.run_exe(program, units + " --replay " + c.replay + " --replay-verdict " + v, nullptr, c.env);
        EXPECT_EQ(count_after(played, " native calls") > 0, c.native) << played;
        const nlohmann::json j = read_verdict(v);
        ASSERT_TRUE(j.is_object()) << played;
        EXPECT_EQ(j["result"], "in_sync") << j.dump();
        EXPECT_TRUE(j["first_divergence_frame"].is_null()) << j.dump();
        EXPECT_GE(j["digests_checked"], 3) << j.dump();
        EXPECT_EQ(j["frames_played"], j["frames_total"]) << j.dump();
    }
}
