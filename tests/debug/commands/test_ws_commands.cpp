// The widescreen commands through the debug server's request path: every
// reply is one JSON object, the steering keys reach the layer, and the
// census dump takes only bare new names in the diagnostics folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "debug/server/debug_internal.h"
#include "psx_diag_paths.h"
#include "psx_gpu.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_widescreen.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

json run(const std::string& line) {
    const std::string r = debug_server_run_line(line.c_str());
    return json::parse(r);  // throws, failing the test, when the reply is not JSON
}

// The commands work on process-wide state that outlives the fixture object, so each test resets it
// on the way in and puts it back on the way out. Without that, a value such as the backdrop margin
// of 8 left by the steering test could carry into whichever test runs next.
struct WsCommands : ::testing::Test {
    void SetUp() override {
        gpu_init();
        // The display mode has to be set before the tests read margins: the 53 expected for a 16:9
        // view depends on a width of 320.
        gpu_write_gp1(0x08000001u);  // 320 x 240
        gpu_ws_reset_for_tests();
    }
    void TearDown() override {
        gpu_ws_reset_for_tests();
        gte_set_display_aspect(0, 0);
        g_ws_bd_margin = 0;
        gpu_ws_bg2d_reset_for_tests();
    }
};

TEST_F(WsCommands, SteeringCommandsReachTheLayerAndRefuseBadValues) {
    // With no margin forced, 16:9 at 320 columns needs 320 * (16/9) / (4/3) = 426 columns; half of
    // the extra 106 on each side gives the x_margin of 53 that the row with value -1 expects.
    gpu_ws_configure(16, 9, 0, 0, 1);
    // The rows run in order against the same state, so their order matters. The row with -1 clears
    // the 10 forced just before it, and the checks after the loop see what the last accepted row
    // of each command left behind.
    struct Case {
        const char* request;
        const char* key;  // null: an error is expected, text in want
        json want;
    } cases[] = {
        {R"({"cmd":"ws_margin","id":1,"value":10})", "x_margin", 10},
        {R"({"cmd":"ws_margin","id":1,"value":-1})", "x_margin", 53},
        {R"({"cmd":"ws_margin","id":1,"value":-2})", nullptr, "missing value (>=0 to force, -1 to clear)"},
        {R"({"cmd":"ws_margin","id":1})", nullptr, "missing value (>=0 to force, -1 to clear)"},
        {R"({"cmd":"ws_hud_mode","id":1,"tag_rects":5})", "tag_rects", 1},
        {R"({"cmd":"ws_hud_mode","id":1,"tag_rects":-1})", nullptr, "missing tag_rects (0|1)"},
        {R"({"cmd":"ws_aspect","id":1,"num":16})", nullptr, "need num>0 den>0 (4 3 = squash off)"},
        {R"({"cmd":"ws_backdrop_margin","id":1,"m":-2})", "mode", "adaptive"},
        {R"({"cmd":"ws_backdrop_margin","id":1,"m":-123456789})", "margin", -2},
        {R"({"cmd":"ws_backdrop_margin","id":1,"m":-1})", "mode", "whole-row"},
        {R"({"cmd":"ws_backdrop_margin","id":1,"m":8})", "mode", "widen-cols"},
        {R"({"cmd":"ws_backdrop_stretch","id":1,"pct":50,"on":-1})", "pct", 50},
        {R"({"cmd":"ws_dbg_stretch","id":1,"mode":3,"lo":"0x80012345","clut":"0x12345"})", "lo", "00012345"},
        {R"({"cmd":"ws_dome","id":1})", "num", 16},
        {R"({"cmd":"ws_aspect_cone_site","id":1})", nullptr, "missing address"},
        {R"({"cmd":"ws_aspect_cone_site","id":1,"address":"80020000"})", nullptr, "aspect-cone site not configured"},
        {R"({"cmd":"ws_census","id":1,"action":"ON"})", nullptr, "missing start/end (or action on|off)"},
        {R"({"cmd":"vrl7_freshfix","id":1,"on":0})", "freshfix", 0},
        {R"({"cmd":"vrl7_freshfix","id":1})", "validate_bad", -1},
    };
    for (const Case& c : cases) {
        const json r = run(c.request);
        // Fatal, because the lookups by key below need an object.
        ASSERT_TRUE(r.is_object()) << c.request;
        // The request's id comes back in refusals as well as in successful replies.
        EXPECT_EQ(r["id"], 1) << c.request;
        if (c.key) {
            EXPECT_EQ(r["ok"], true) << c.request << " " << r.dump();
            EXPECT_EQ(r[c.key], c.want) << c.request << " " << r.dump();
        } else {
            EXPECT_EQ(r["ok"], false) << c.request;
            EXPECT_EQ(r["error"], c.want) << c.request;
        }
    }
    // What the commands changed.
    EXPECT_EQ(gpu_ws_nw_hud_tag_rects(), 1);
    // From the last of the four backdrop margin rows; the adaptive and whole-row modes set before
    // it are replaced.
    EXPECT_EQ(g_ws_bd_margin, 8);
    EXPECT_EQ(g_dbg_mode, 3);
    EXPECT_EQ(g_ws_bd_stretch_on, 1);  // the filter turns stretching on
    // The request gave 0x12345 and only the low 16 bits are kept.
    EXPECT_EQ(g_dbg_clut, 0x2345u);
    // Without any setting in the request the command just reports, and the value set in the loop
    // is still there.
    EXPECT_EQ(run(R"({"cmd":"ws_dbg_stretch","id":1})")["clut"], "2345");

    int32_t num, den;
    run(R"({"cmd":"ws_aspect","id":1,"num":16,"den":9})");
    gte_get_ws_ratio(&num, &den);
    // The ratio is 4:3 over 16:9, which is 3/4. Cross-multiplying accepts it in any terms, 3/4 as
    // well as 12/16.
    EXPECT_EQ(num * 4, den * 3);
    run(R"({"cmd":"ws_aspect","id":1,"num":4,"den":3})");
    gte_get_ws_ratio(&num, &den);
    // At 4:3 the ratio is one, so nothing is squashed.
    EXPECT_EQ(num, den);

    // The far-depth statistics are read and cleared by every call.
    run(R"({"cmd":"ws_far_threshold","id":1,"t":900})");
    // The call before this one set the threshold and emptied the statistics, and nothing is
    // projected in between, so the count is 0 and the minimum reads 0 as well.
    const json far = run(R"({"cmd":"ws_far_threshold","id":1})");
    EXPECT_EQ(far["threshold"], 900);
    EXPECT_EQ(far["sz_n"], 0);
    EXPECT_EQ(far["sz_min"], 0);
}

TEST_F(WsCommands, ReadOutsAreWholeJsonObjects) {
    const uint32_t cone = 0x80020000u;
    // 0.7071 * 1024, rounded.
    const int32_t cos45 = 724;
    gpu_ws_set_aspect_cone(&cone, nullptr, &cos45, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    gpu_ws_configure(16, 9, 0, 0, 1);
    psx_ws_aspect_cone_result(cone, 0, 0x80100000u, 0, 100, 0);
    // Asks through the uncached mirror 0xA0020000 of the address registered as 0x80020000; the
    // site is found all the same and reported under its 0x80 address.
    const json site = run(R"({"cmd":"ws_aspect_cone_site","id":2,"address":"0xA0020000"})");
    EXPECT_EQ(site["address"], "0x80020000");
    EXPECT_EQ(site["calls"], 1);
    EXPECT_EQ(site["vanilla_keep"], 1);
    // Null tables and zero counts take the site out again, so that the locals cone and cos45 are
    // not left registered after the test.
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0,
                           0, nullptr, nullptr, nullptr);

    const json tags = run(R"({"cmd":"ws_tag_stats","id":2})");
    for (const char* k : {"hud", "background", "hud_roles", "world_roles"}) {
        ASSERT_TRUE(tags[k].is_object()) << k;
        EXPECT_EQ(tags[k]["tag_calls"], 0) << k;
        EXPECT_TRUE(tags[k].contains("last_hit_frame")) << k;
    }
    const json nw = run(R"({"cmd":"ws_nw","id":2})");
    EXPECT_EQ(nw["mode"], 1);
    EXPECT_EQ(nw["nw_extra"], 0);
    EXPECT_TRUE(nw.contains("nclip_rescues"));
    const json probe = run(R"({"cmd":"ws_dome_probe","id":2})");
    EXPECT_TRUE(probe["funcs"].is_array());
    // Compared with each other, not with a fixed number, so the list of functions may grow.
    EXPECT_EQ(probe["n"], probe["funcs"].size());

    // More notes than the 512 the reply reports. The newest comes last: note 599 has pc 0x80010000
    // + 4 * 599 = 0x8001095C.
    for (int i = 0; i < 600; ++i) psx_ws_backdrop_ring_note(0x80010000u + 4 * i, 1, 16, i, i, 0, 0, 0, 0, 0);
    const json ring = run(R"({"cmd":"ws_backdrop_ring","id":2})");
    EXPECT_EQ(ring["n"], 512);
    EXPECT_EQ(ring["ents"].size(), 512u);  // 512 whole entries fit in the reply
    EXPECT_EQ(ring["ents"].back()["pc"], "8001095c");
    const json ui = run(R"({"cmd":"ws_ui_groups","id":2})");
    EXPECT_TRUE(ui["items"].is_array());
    EXPECT_EQ(ui["join_gap"], 24);
}

TEST_F(WsCommands, CensusDumpsOnlyBareNewNames) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("psxv-ws-census-" + std::to_string(getpid()));
    // The subfolder really exists, so the refusal of sub/d.csv below cannot be put down to a
    // missing directory.
    fs::create_directories(dir / "sub");
    diag_set_folder_for_testing(dir.string());
    EXPECT_EQ(run(R"({"cmd":"ws_census","id":3,"action":"on"})")["on"], 1);
    for (uint32_t f = 1; f <= 3; ++f) {
        GpuWsCensusRecord r{};
        r.frame = f;
        r.src_addr = 0x80100000u + f;
        gpu_ws_census_note(&r);
    }
    run(R"({"cmd":"ws_census","id":3,"action":"off"})");
    // Both ends of the range count: of frames 1 to 3, frames 2 and 3 give two rows.
    const json dump = run(R"({"cmd":"ws_census","id":3,"start":2,"end":3,"out":"c.csv"})");
    ASSERT_EQ(dump["ok"], true) << dump.dump();
    EXPECT_EQ(dump["rows"], 2);
    // The reply repeats the name as it was asked for, while the file itself lands in the
    // diagnostics folder.
    EXPECT_EQ(dump["path"], "c.csv");
    std::ifstream in(dir / "c.csv");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("2,0x80100002"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("1,0x80100001"), std::string::npos);
    // In turn a name already taken by the dump above, one in a subfolder, one climbing out of the
    // folder and an absolute path. The range 0 to 9 covers all the recorded frames, so it is the
    // name that gets each request refused.
    for (const char* name : {"c.csv", "sub/d.csv", "../e.csv", "/tmp/f.csv"}) {
        const json r = run(std::string(R"({"cmd":"ws_census","id":3,"start":0,"end":9,"out":")") + name + "\"}");
        EXPECT_EQ(r["error"], "census dump: cannot open file") << name;
    }
    EXPECT_FALSE(fs::exists(dir / "sub" / "d.csv"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "e.csv"));
    diag_set_folder_for_testing("");
    fs::remove_all(dir);
}

}  // namespace
