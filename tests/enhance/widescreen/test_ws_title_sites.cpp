// Every widescreen key of a title's game.toml acts in the product: a program
// runs a screen-XY AND, an edge-on and a facing back-face branch, the 2D
// background's column count and first column and a windowed width test at
// the sites the file names, and the debug server shows the values they
// produced and the layer's mode. At 16:9 native wide every site widens; with
// native_wide = false the session squashes instead, where the background
// keeps the game's own columns. The operand-matched sites and a backdrop
// store widen only when game.toml names them, and the start-up line and the
// debug replies show every other [widescreen] value handed to the layer.
#include <sstream>

#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

const char* kTitle = R"([game]
name = "ts"
serial = "SLUS_000.01"
[widescreen]
auto_cull_hooks = true
%s
[widescreen.cull]
nclip_keep_sites = ["0x80012108"]
nclip_exact_sites = ["0x8001242C"]
a1_sites = ["0x80012000"]
%s
[widescreen.bg2d]
count_site = "0x80012200"
startcol_site = "0x80012300"
layer_base = "0x80110000"
ring_base = "0x80120000"
%s)";

const char* kSxySite = "[[widescreen.cull.sxy]]\nsite = \"0x80012010\"\nreg = 5";
// The same AND named as a three-vertex group (one site for all three), guarded by its own word.
std::string sxy_group(const char* guard_word) {
    const std::string v = R"({ site = "0x80012010", word = "0x00851024", reg = 5 })";
    return "[[widescreen.cull.sxy]]\nvertices = [" + v + ", " + v + ", " + v +
        "]\nguard_site = \"0x80012010\"\nguard_word = \"" + guard_word + "\"";
}

// Every other [widescreen] key, and the operand-matched sites of the program.
const char* kKeys = R"(sprite_anchor_addr = "0x800F0000"
hud_sprite_squash = true
auto_ui_in_place = true
auto_ui_proportional = true
full_2d = true
gte_game_mode = true
precise_nclip = true
nw_hud_corners = true
nw_backdrop = true
nw_flat_backdrop = true
nw_phase_backdrop = true
nw_textured_edges = true
nw_textured_edge_pct = 150
wide_fast = false
clear_reveal = true
cull_guard_pixels = 12
activation_guard_pixels = 7
gameplay_state_addr = "0x800F0010"
gameplay_state_values = ["0"]
nw_left_hud_packets = ["0x80140000", "0x80148000"]
auto_backdrop_hooks = true
manual_view_anchor = 20
backdrop_sites = ["0x80012804"]
dome_sites = ["0x80013000", "0x80013100"])";
// The operand-matched sites of the program: kind, site, instruction word, the kind's own keys.
std::string operand_sites() {
    const char* rows[][4] = {{"keep", "0x80012C04", "0x28820140", "result = 1"},
                             {"packed_x", "0x80012608", "0x0085102B", ""},
                             {"angle", "0x80012700", "0x24020200", ""},
                             {"masked_reject", "0x80012904", "0x14800003", "mask = \"0x1\""},
                             {"signed_x_bound", "0x80012708", "0x24020140", ""},
                             {"scale", "0x80012B0C", "0x0085102A", "operand = \"rs\"\nhalf_extent = 160"}};
    std::string out;
    for (const auto& r : rows)
        out += std::string("[[widescreen.cull.") + r[0] + "]]\nsite = \"" + r[1] + "\"\nword = \"" + r[2] + "\"\n" +
            r[3] + "\n";
    return out;
}

struct TitleSites : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("ts.iso", "ws_title_sites.exe", "ts"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1",
                "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    }
    struct Seen {
        std::vector<uint32_t> words;
        std::string nw, nclip, wide_fast, log;
    };
    // The program's results after a few passes, and the layer's replies.
    Seen run(const std::string& widescreen_line, const std::string& cull_tables = "",
             const std::string& sxy = kSxySite) {
        char text[4096];
        std::snprintf(text, sizeof text, kTitle, widescreen_line.c_str(), sxy.c_str(), cull_tables.c_str());
        write_file(dir / "game.toml", text);
        Product p = start_with_debug_server(
            [&](int port) {
                return "cd " + quote(dir) +
                    " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy PSX_RENDERER=software "
                    "KW1_WIDESCREEN=16:9 timeout -k 5 200 ./psxvantro --disc ts.iso --headless --debug-port " +
                    std::to_string(port) + " > run.log 2>&1";
            },
            dir / "run.log");
        Seen s;
        EXPECT_GT(p.port, 0) << slurp(dir / "run.log");
        if (p.port <= 0) return s;
        const std::string req = R"({"cmd":"mem_words","addr":"0x80100000","count":14})";
        wait_for([&] {
            if (!p.running()) return true;
            const std::string r = debug_request(p.port, req);
            s.words.clear();
            for (size_t at = r.find("\"0x", r.find("\"words\"")); at != std::string::npos; at = r.find("\"0x", at + 3))
                s.words.push_back(uint32_t(std::stoul(r.substr(at + 3, 8), nullptr, 16)));
            return s.words.size() == 14 && s.words[6] >= 5;  // five passes
        });
        s.nw = debug_request(p.port, R"({"cmd":"ws_nw"})");
        s.nclip = debug_request(p.port, R"({"cmd":"nclip_stats"})");
        s.wide_fast = debug_request(p.port, R"({"cmd":"gl_wide_fast"})");
        ::kill(-p.pid, SIGTERM);
        p.finish();
        s.log = slurp(dir / "run.log");
        return s;
    }
};

TEST_F(TitleSites, NativeWideWidensEverySiteTheTitleNames) {
    const Seen s = run("");
    ASSERT_EQ(s.words.size(), 14u) << s.log;
    EXPECT_EQ(s.words[0], 0x000A7FC0u);  // the sign left of the screen cleared: inside the widened band
    EXPECT_EQ(s.words[1], 1u);           // the edge-on polygon kept
    EXPECT_EQ(s.words[2], 29u);          // 21 columns and 4 revealed on each side
    EXPECT_EQ(s.words[3], 6u);           // first column 10, four earlier
    EXPECT_EQ(s.words[4], 1u);           // the facing polygon stays drawn
    EXPECT_EQ(s.words[5], 1u);           // 340 inside the widened width
    EXPECT_EQ(count(s.nw, "mode"), 2) << s.nw;
    EXPECT_GT(count(s.nw, "nclip_rescues"), 0) << s.nw;
    EXPECT_NE(s.nclip.find("\"0x8001242C\""), std::string::npos) << s.nclip;  // the exact site is asked
    EXPECT_NE(s.log.find("a1_sites: 1 site(s) listed"), std::string::npos) << s.log;
    // No operand site or backdrop store named: the game's own results.
    EXPECT_EQ(s.words[7], 0u);     // keep: 340 < 320
    EXPECT_EQ(s.words[8], 0u);     // packed X: -48 left of the screen
    EXPECT_EQ(s.words[9], 512u);   // angle
    EXPECT_EQ(s.words[10], 0u);    // backdrop X
    EXPECT_EQ(s.words[11], 0u);    // masked reject: taken
    EXPECT_EQ(s.words[12], 320u);  // signed X bound
    EXPECT_EQ(s.words[13], 1u);    // scale: 200 < 240
    EXPECT_EQ(s.log.find("[widescreen] game.toml hands over:"), std::string::npos);
    EXPECT_EQ(count(s.nclip, "enabled"), 0) << s.nclip;
    EXPECT_EQ(count(s.wide_fast, "on"), 1) << s.wide_fast;
}

TEST_F(TitleSites, EveryOtherKeyReachesTheLayerAndTheOperandSitesWiden) {
    const Seen s = run(kKeys, operand_sites());
    ASSERT_EQ(s.words.size(), 14u) << s.log;
    EXPECT_EQ(count(s.nw, "mode"), 2) << s.nw;
    EXPECT_EQ(s.words[7], 1u);              // the keep site's result
    EXPECT_EQ(s.words[8], 1u);              // x -48 lies inside the widened band
    EXPECT_GT(s.words[9], 512u);            // the angle opens
    EXPECT_EQ(s.words[10], uint32_t(-53));  // the backdrop's left edge moves into the revealed columns
    EXPECT_EQ(s.words[11], 1u);             // the masked bit is clear: not rejected
    EXPECT_GT(s.words[12], 320u);           // the right bound moves out
    EXPECT_EQ(s.words[13], 0u);             // 200 scaled past 240
    const size_t at = s.log.find("[widescreen] game.toml hands over:");
    ASSERT_NE(at, std::string::npos) << s.log;
    const std::string line = s.log.substr(at, s.log.find('\n', at) - at);
    for (const char* item : {"sprite_anchor_addr=0x800F0000",
                             "hud_sprite_squash=1",
                             "auto_ui_in_place=1",
                             "auto_ui_proportional=1",
                             "full_2d=1",
                             "gte_game_mode=1",
                             "precise_nclip=1",
                             "nw_hud_corners=1",
                             "nw_backdrop=1",
                             "nw_flat_backdrop=1",
                             "nw_phase_backdrop=1",
                             "nw_textured_edges=1",
                             "nw_textured_edge_pct=150",
                             "wide_fast=0",
                             "clear_reveal=1",
                             "cull_guard_pixels=12",
                             "activation_guard_pixels=7",
                             "gameplay_state_addr=0x800F0010",
                             "gameplay_state_values=1",
                             "nw_left_hud_lo=0x80140000",
                             "nw_left_hud_hi=0x80148000",
                             "backdrop_sites=1",
                             "dome_sites=2",
                             "keep=1",
                             "packed_x=1",
                             "masked_reject=1",
                             "scale=1",
                             "angle=1",
                             "signed_x_bound=1",
                             "auto_backdrop_hooks=1",
                             "manual_view_anchor=20"})
        EXPECT_NE(line.find(std::string(" ") + item), std::string::npos) << item << "\n" << line;
    // The layer and the renderer answer with the values they were given.
    EXPECT_EQ(count(s.nclip, "enabled"), 1) << s.nclip;
    EXPECT_EQ(count(s.wide_fast, "on"), 0) << s.wide_fast;
}

// A vertex group widens the AND only while its guard word holds; fixed view
// bounds reach the layer after the sampled anchor they belong to.
TEST_F(TitleSites, VertexGroupsFollowTheirGuardAndViewBoundsAreHandedOver) {
    const std::string anchor =
        "[widescreen.view_anchor]\ncamera_addr = \"0x800F0020\"\nmin_addr = \"0x800F0024\"\n"
        "max_addr = \"0x800F0028\"\nactive_addr = \"0x800F002C\"\nbounds = [-16, 900]\n";
    const Seen held = run("", anchor, sxy_group("0x00851024"));
    ASSERT_EQ(held.words.size(), 14u) << held.log;
    EXPECT_EQ(held.words[0], 0x000A7FC0u);  // the group answers as the single site did
    EXPECT_NE(held.log.find("[[widescreen.cull.sxy]]: 1 vertex group(s) handed over"), std::string::npos) << held.log;
    const size_t at = held.log.find("[widescreen] game.toml hands over:");
    ASSERT_NE(at, std::string::npos) << held.log;
    const std::string line = held.log.substr(at, held.log.find('\n', at) - at);
    for (const char* item : {"view_camera_addr=0x800F0020", "view_bounds_min=-16", "view_bounds_max=900"})
        EXPECT_NE(line.find(std::string(" ") + item), std::string::npos) << item << "\n" << line;
    const Seen broken = run("", "", sxy_group("0x00000000"));
    ASSERT_EQ(broken.words.size(), 14u) << broken.log;
    EXPECT_NE(broken.words[0], 0x000A7FC0u);  // guard fails: the game's own AND
}

TEST_F(TitleSites, ABadValueRefusesTheStartNamingTheKey) {
    write_file(dir / "game.toml", "[game]\nname = \"ts\"\n[widescreen]\ncull_guard_pixels = 300\n");
    const std::string cmd = "cd " + quote(dir) +
        " && env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy "
        "PSX_RENDERER=software timeout -k 5 60 ./psxvantro --disc ts.iso --headless > run.log 2>&1";
    const int status = std::system(cmd.c_str());
    const std::string log = slurp(dir / "run.log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << log;
    EXPECT_NE(log.find("[widescreen] cull_guard_pixels must be 0..256: 300"), std::string::npos) << log;
}

TEST_F(TitleSites, NativeWideOffSquashesThePicture) {
    const Seen s = run("native_wide = false");
    ASSERT_EQ(s.words.size(), 14u) << s.log;
    EXPECT_NE(s.log.find("[widescreen] 16:9, squashed into 4:3"), std::string::npos) << s.log;
    EXPECT_EQ(count(s.nw, "mode"), 1) << s.nw;
    EXPECT_EQ(count(s.nw, "nw_extra"), 0) << s.nw;
    EXPECT_EQ(s.words[0], 0x000A7FC0u);  // culling is still widened by the squash margin
    EXPECT_EQ(s.words[1], 1u);
    EXPECT_EQ(s.words[2], 21u);  // the background streams its own columns outside native wide
    EXPECT_EQ(s.words[3], 10u);
    EXPECT_EQ(s.words[5], 1u);
}

}  // namespace
