// The smooth-motion debug command: every subcommand's reply parses as JSON
// through the debug server and at any reply size, switches and forced
// values take hold, and files go only to bare names in the diagnostics folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "debug/server/debug_internal.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"

using nlohmann::json;
using namespace sm;
namespace fs = std::filesystem;

namespace {

// Checks the command handler along two routes: as a JSON request line given to the debug server,
// and by direct call with a buffer of a chosen size. One table of arguments, good and malformed,
// feeds both sweeps, which check the form of the replies; the later tests check the effects. All
// of them work on the module returned by sc(), which outlives a test, so the fixture seeds it with
// two frames and a private folder and then puts its switches back.
const char* const k_args[] = {
    "",
    "nothing-known",
    "gr0",
    "gr1",
    "gov0",
    "gov1",
    "r0",
    "r1",
    "rd0",
    "rd1",
    "w0",
    "w1",
    "f0",
    "f1",
    "p0",
    "p1",
    "lc0",
    "lc1",
    "c0",
    "c1",
    "ps0",
    "ps1",
    "sp0",
    "sp1",
    "gov",
    "shape",
    "bg",
    "reset",
    "post",
    "ev",
    "ph",
    "pairs",
    "timing",
    "untagged 0",
    "at 20 20",
    "box 0 0 100 100",
    "rects",
    "big",
    "sprites",
    "lists",
    "fade0",
    "fade1",
    "fade",
    "mark0",
    "mark1",
    "u0",
    "u1",
    "under",
    "ap0",
    "ap1",
    "sdie",
    "sprites2",
    "spr",
    "lc",
    "str0",
    "str1",
    "str",
    "hl0",
    "hl1",
    "g0",
    "g1",
    "gone",
    "spindump 51 sm_dump.txt",
    "spinwatch 51 sm_watch.txt",
    "spinf0",
    "spinf1",
    "spinu1",
    "spind1",
    "spinw1",
    "spinr1",
    "spinh0",
    "spin0",
    "spin1",
    "spin",
    "pv",
    "how",
    "n0",
    "n1",
    "alpha 0.25",
    "alpha -1",
    "copies",
    "dump shot 0",
    "probe 10 10",
    "probe x",
    "dark",
    "spindump zz name",
    "dump ../escape 2",
    "spindump 51 /tmp/x",
    "untagged",
    "at 1",
};

struct SceneCommand : ::testing::Test {
    fs::path diag;
    void SetUp() override {
        ASSERT_TRUE(allocate_buffers());
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        diag = fs::temp_directory_path() / ("psxv_sm_cmd_" + std::to_string(getpid()));
        fs::create_directories(diag);
        setenv("PSX_DIAG_DIR", diag.c_str(), 1);
        // Two ready frames, so the listings have something to list.
        SceneModule& s = sc();
        for (uint64_t seq = 1; seq <= 2; ++seq) {
            SceneFrame& f = s.rec[seq % kSlots];
            f.prim_count = 3;
            for (uint32_t i = 0; i < 3; ++i) {
                ScenePrim& p = f.prims[i];
                p = ScenePrim{};
                p.kind = i == 2 ? kKindSprite : kKindPoly;
                p.blend = int16_t(i == 2 ? 1 : -1);
                // Commands give the object in hexadecimal, so "spindump 51" selects 0x51. Mask 7
                // sets one bit for each of the three vertices.
                p.x[1] = 200, p.y[2] = 200, p.posed_mask = 7, p.object = 0x51;
                // Key 0 stands for a vertex without a key, so primitive 0 differs from the other
                // two.
                p.vertex_key[0] = i == 0 ? 0 : 11, p.colour[0] = 0x123456;
            }
            f.seq.store(seq);
        }
        s.rt_latest.store(2);
    }
    void TearDown() override {
        // The switches back as a session starts.
        for (const char* a :
             {"gr1",    "gov1",   "r1",     "rd0",    "w1",     "f1",    "p1",  "lc0",      "c1",
              "ps0",    "sp0",    "mark0",  "u1",     "ap1",    "str0",  "hl0", "g1",       "spinf1",
              "spinu1", "spind1", "spinw1", "spinr1", "spinh0", "spin1", "n1",  "dump x 0", "probe x"}) {
            char out[64];
            kw1_scene_command(a, out, sizeof out);
        }
        // Written directly: -1 leaves fades unforced, where 0 and 1 force them off and on.
        sc().sw.fade_dbg = -1;
        unsetenv("PSX_DIAG_DIR");
        sc().sw.alpha_override.store(-1.0);
        sc().rt_latest.store(0);
        // The file test needs this, since its first spindump must find no sm_dump.txt left by the
        // sweeps.
        fs::remove_all(diag);
    }
    static json server(const std::string& args) {
        const std::string line = json({{"cmd", "kw1_scene"}, {"args", args}}).dump();
        const std::string r = debug_server_run_line(line.c_str());
        // Malformed text makes parse throw, which the sweep's ASSERT_NO_THROW reports with the
        // argument that caused it.
        return json::parse(r);
    }
};

TEST_F(SceneCommand, EverySubcommandRepliesWithOneJsonObjectThroughTheServer) {
    for (const char* a : k_args) {
        json r;
        ASSERT_NO_THROW(r = server(a)) << a;
        EXPECT_EQ(r["ok"], true) << a;
        ASSERT_TRUE(r["reply"].is_object()) << a;
    }
    EXPECT_EQ(server("")["reply"]["on"].is_number(), true);
    EXPECT_TRUE(server("lists")["reply"]["lists"].is_array());
    // Through the generic mod-command request the text arrives as a string.
    const std::string r = debug_server_run_line(R"({"cmd":"mod_cmd","name":"no_such_command"})");
    EXPECT_EQ(json::parse(r)["ok"], false);
}

TEST_F(SceneCommand, RepliesStayValidJsonAtEverySize) {
    for (const char* a : k_args)
        for (int32_t size : {1, 2, 3, 8, 20, 64, 200, 500, 1024, 4096}) {
            // The filler holds no zero byte, so a missing terminator shows: at size 8 the text
            // would run on to the string's own terminator and measure 8, failing the check for
            // less than 8.
            std::string buf(size_t(size), '\x7f');
            const int32_t n = kw1_scene_command(a, buf.data(), size);
            const std::string text(buf.c_str());
            ASSERT_LT(text.size(), size_t(size)) << a << " at " << size;
            // The shortest object, {}, takes two characters and a terminator, so sizes 1 and 2 are
            // checked for termination alone.
            if (size >= 3) {
                json j;
                ASSERT_NO_THROW(j = json::parse(text)) << a << " at " << size << ": " << text;
                ASSERT_TRUE(j.is_object());
                EXPECT_EQ(size_t(n), text.size());
            }
        }
    // The status reply does not fit a debug-server buffer whole: it says so.
    char out[1024];
    kw1_scene_command("", out, sizeof out);
    const json j = json::parse(out);
    EXPECT_EQ(j.value("truncated", false), true);
    EXPECT_EQ(j["on"].is_number(), true);
}

TEST_F(SceneCommand, SwitchesAndForcedValuesTakeHold) {
    SceneModule& s = sc();
    server("c0");
    EXPECT_EQ(int32_t(s.sw.retarget_on), 0);
    server("c1");
    // 0.25 is exact in binary, so it survives the trip through text and can be compared for
    // equality.
    EXPECT_EQ(server("alpha 0.25")["reply"]["alpha"], 0.25);
    EXPECT_EQ(s.sw.alpha_override.load(), 0.25);
    server("alpha -1");
    EXPECT_LT(s.sw.alpha_override.load(), 0);
    server("spin0");
    EXPECT_EQ(int32_t(s.sw.spin_on), 0);
    server("spin1");
    // The reply of exactly 3 relies on the counter standing at zero before this.
    s.gov.held.add(3);
    EXPECT_EQ(server("gov")["reply"]["held"], 3);
    EXPECT_EQ(server("gov")["reply"]["held"], 0);  // reported, then cleared
    s.rt_latest.store(0);
    EXPECT_EQ(server("lists")["reply"], json::object());  // no ready frame
}

TEST_F(SceneCommand, FilesAreBareNamesInTheDiagnosticsFolder) {
    // All three primitives of the latest frame belong to object 0x51, hence 3.
    EXPECT_EQ(server("spindump 51 sm_dump.txt")["reply"]["tris"], 3);
    EXPECT_TRUE(fs::exists(diag / "sm_dump.txt"));
    EXPECT_EQ(server("spindump 51 sm_dump.txt")["reply"]["error"], "open");  // never over a file
    // A name with a path in it gets an empty object, unlike the "open" error for an existing file.
    EXPECT_EQ(server("spindump 51 ../up.txt")["reply"], json::object());
    EXPECT_FALSE(fs::exists(diag.parent_path() / "up.txt"));
    EXPECT_EQ(server("dump ../escape 2")["reply"]["dump"], 0);
    EXPECT_EQ(server("dump shot 2")["reply"]["dump"], 2);
    EXPECT_EQ(std::string(sc().dump_path), (diag / "shot").string());
    // A count of 0 ends the request for two dumps made above.
    server("dump shot 0");
}

}  // namespace
