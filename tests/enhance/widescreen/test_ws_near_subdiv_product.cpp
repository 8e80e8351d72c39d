// Corners of subdivided polygons in the product: a program subdivides a
// receding quad and a triangle every frame in integer screen space and links
// the parts at the title's sub-packet sites. With geometry correction on, the
// near-clip module recognises the corners by their texture coordinates,
// attaches an interpolated projection and places it perspective-correct; the
// module's reply counts it while the run goes on. Off, or with placement
// refused, the corners keep the game's positions.
#include <nlohmann/json.hpp>

#include "../enhance_product_util.h"
#include "psx_pgxp.h"

using namespace enhance_test;

namespace {

struct SubdivCase {
    const char* name;
    const char* env;  // the switches a user sets
    bool correction;  // geometry correction in the title's game.toml
    bool enabled;
    enum { Placed, TooFar, Unplaced, Untouched } expect;
};

std::ostream& operator<<(std::ostream& o, const SubdivCase& c) { return o << c.name; }

// The module's reply to "kw1_near" through the debug server, or empty.
std::string near_reply(int port) {
    const auto outer =
        nlohmann::json::parse(debug_request(port, R"({"cmd":"mod_cmd","name":"kw1_near"})"), nullptr, false);
    return outer.is_object() && outer.value("ok", false) && outer["reply"].is_string()
        ? outer["reply"].get<std::string>()
        : std::string();
}

// The precision layer's record of the first quarter's corner 1, the midpoint
// of the quad's first edge: the game wrote (154, 62), the average of (39, 59)
// and (269, 65); the perspective-correct point is (160, 62.86).
struct Shadow {
    bool ok = false, placed = false;
    std::string word;
    double x = 0, y = 0;
};

Shadow edge_midpoint(int port) {
    const auto j =
        nlohmann::json::parse(debug_request(port, R"({"cmd":"pgxp_shadow","addr":"80100614"})"), nullptr, false);
    Shadow s;
    if (!j.is_object() || !j.contains("slots") || !j["slots"].is_array() || j["slots"].empty()) return s;
    const auto& e = j["slots"][0];
    s.ok = true;
    s.placed = (e.value("flags", 0) & PGXP_MOD_PLACED) != 0;
    s.word = e.value("value", "");
    s.x = e.value("x16", 0) / 65536.0;
    s.y = e.value("y16", 0) / 65536.0;
    return s;
}

struct NearSubdivProduct : ProductDir, ::testing::WithParamInterface<SubdivCase> {
    void SetUp() override {
        // The scratch folder as RuntimeDir makes it, flat: the case's test name holds a slash.
        dir = fs::temp_directory_path() /
            ("psxv-nearsub-" + std::string(GetParam().name) + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        mods = dir / "mods";
        setenv("XDG_CACHE_HOME", (dir / "xdg").c_str(), 1);
        if (!set_up_disc("nc.iso", "ws_near_subdiv.exe", "nc"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        write_file(dir / "game.toml",
                   std::string("[game]\nname = \"nc\"\nserial = \"SLUS_000.01\"\n[video]\n"
                               "geometry_correction = ") +
                       (GetParam().correction ? "true" : "false") + "\n");
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.near-clip\"\n");
    }
};

TEST_P(NearSubdivProduct, CornersOfTheSubPacketsArePlacedAsTheSwitchesSay) {
    const SubdivCase& c = GetParam();
    Product p = start_with_debug_server(
        [&](int port) {
            return "cd " + quote(dir) +
                " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
                "PSX_RENDERER=software " +
                std::string(c.env) +
                " timeout -k 5 200 ./psxvantro --disc nc.iso "
                "--headless --debug-port " +
                std::to_string(port) + " > run.log 2>&1";
        },
        dir / "run.log");
    ASSERT_GT(p.port, 0) << slurp(dir / "run.log");
    // Ten passes.
    std::string r;
    wait_for([&] {
        if (!p.running()) return true;
        r = near_reply(p.port);
        return count(r, "subt") >= 20;
    });
    const Shadow mid = edge_midpoint(p.port);
    ::kill(-p.pid, SIGTERM);
    p.finish();
    ASSERT_TRUE(mid.ok);
    EXPECT_EQ(mid.word, "0x003E009A");  // the game's own word is never changed
    EXPECT_EQ(mid.placed, c.expect == SubdivCase::Placed) << mid.x << ", " << mid.y;
    if (mid.placed) {
        EXPECT_NEAR(mid.x, 160.0, 0.05);
        EXPECT_NEAR(mid.y, 62.86, 0.05);
    }
    const std::string log = slurp(dir / "run.log");
    ASSERT_GE(count(r, "subt"), 20) << r << "\n" << log;
    EXPECT_NE(log.find(std::string("kw1: near wall drawing ") + (c.enabled ? "on" : "off")), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("geometry correction ") + (c.correction ? "on" : "off")), std::string::npos) << log;
    EXPECT_EQ(count(r, "enabled"), c.enabled ? 1 : 0) << r;
    const long long subq = count(r, "subq"), subt = count(r, "subt"), corners = 4 * (subq + subt);
    EXPECT_NEAR(2 * subq, 5 * subt, 10) << r;  // five parts of the quad and two of the triangle a pass
    // Every source vertex is projected; one corner a pass is no subdivision point.
    EXPECT_EQ(count(r, "nosrc"), 0) << r;
    EXPECT_EQ(count(r, "unrec"), 0) << r;
    const long long skipped = count(r, "subskip");
    if (c.expect == SubdivCase::Untouched) EXPECT_EQ(skipped, 0) << r;
    else EXPECT_NEAR(5 * skipped, subq, 5) << r;
    // Placing needs geometry correction, and the reply says so when it is the one thing missing.
    EXPECT_EQ(r.find("\"needs\":\"geometry_correction\"") != std::string::npos, !c.correction && count(r, "place") == 1)
        << r;
    const long long sub = count(r, "sub"), placed = count(r, "placed"), far = count(r, "far");
    const long long known = corners - skipped;  // the skipped corners are left to the game, nothing attached
    switch (c.expect) {
    case SubdivCase::Placed:  // the averaged midpoints lie within 8 pixels of the true ones
        EXPECT_EQ(sub, known) << r;
        EXPECT_EQ(placed, known) << r;
        EXPECT_EQ(far, 0) << r;
        break;
    case SubdivCase::TooFar:  // only a corner the game put exactly where it belongs is placed
        EXPECT_EQ(sub, known) << r;
        EXPECT_GT(far, known / 2) << r;
        EXPECT_EQ(placed + far, known) << r;
        break;
    case SubdivCase::Unplaced:  // projections only
        EXPECT_EQ(sub, known) << r;
        EXPECT_EQ(placed, 0) << r;
        EXPECT_EQ(far, 0) << r;
        break;
    case SubdivCase::Untouched:
        EXPECT_EQ(sub, 0) << r;
        EXPECT_EQ(placed, 0) << r;
        EXPECT_EQ(far, 0) << r;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, NearSubdivProduct,
    ::testing::Values(SubdivCase{"on", "", true, true, SubdivCase::Placed},
                      SubdivCase{"place_max_0", "KW1_SUBDIV_PLACE_MAX=0", true, true, SubdivCase::TooFar},
                      SubdivCase{"place_off", "KW1_SUBDIV_PLACE=0", true, true, SubdivCase::Unplaced},
                      SubdivCase{"correction_off", "", false, true, SubdivCase::Unplaced},
                      SubdivCase{"recognition_off", "KW1_NEAR_DEBUG=q0", true, true, SubdivCase::Untouched},
                      SubdivCase{"module_off", "KW1_NEAR_CLIP=0", true, false, SubdivCase::Untouched}),
    [](const ::testing::TestParamInfo<SubdivCase>& i) { return std::string(i.param.name); });

}  // namespace
