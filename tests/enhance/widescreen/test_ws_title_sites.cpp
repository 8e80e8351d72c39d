// Every widescreen key of a title's game.toml acts in the product: a program
// runs a screen-XY AND, an edge-on and a facing back-face branch, the 2D
// background's column count and first column and a windowed width test at
// the sites the file names, and the debug server shows the values they
// produced and the layer's mode. At 16:9 native wide every site widens; with
// native_wide = false the session squashes instead, where the background
// keeps the game's own columns.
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
[[widescreen.cull.sxy]]
site = "0x80012010"
reg = 5
[widescreen.bg2d]
count_site = "0x80012200"
startcol_site = "0x80012300"
layer_base = "0x80110000"
ring_base = "0x80120000"
)";

struct TitleSites : ProductDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("ts.iso", "ws_title_sites.exe", "ts")) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        package("kw1", "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\n"
                       "game_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                       "[[plugin]]\nfeature = \"main\"\nid = \"kw1.widescreen\"\n");
    }
    struct Seen {
        std::vector<uint32_t> words;
        std::string nw, nclip, log;
    };
    // The program's results after a few passes, and the layer's replies.
    Seen run(const std::string& widescreen_line) {
        char text[2048];
        std::snprintf(text, sizeof text, kTitle, widescreen_line.c_str());
        write_file(dir / "game.toml", text);
        Product p = start_with_debug_server(
            [&](int port) {
                return "cd " + quote(dir) + " && exec env -u DISPLAY PSX_NO_LAUNCHER=1 SDL_AUDIODRIVER=dummy PSX_RENDERER=software "
                       "KW1_WIDESCREEN=16:9 timeout -k 5 200 ./psxvantro --disc ts.iso --headless --debug-port " +
                       std::to_string(port) + " > run.log 2>&1";
            },
            dir / "run.log");
        Seen s;
        EXPECT_GT(p.port, 0) << slurp(dir / "run.log");
        if (p.port <= 0) return s;
        const std::string req = R"({"cmd":"mem_words","addr":"0x80100000","count":7})";
        wait_for([&] {
            if (!p.running()) return true;
            const std::string r = debug_request(p.port, req);
            s.words.clear();
            for (size_t at = r.find("\"0x", r.find("\"words\"")); at != std::string::npos; at = r.find("\"0x", at + 3))
                s.words.push_back(uint32_t(std::stoul(r.substr(at + 3, 8), nullptr, 16)));
            return s.words.size() == 7 && s.words[6] >= 5;  // five passes
        });
        s.nw = debug_request(p.port, R"({"cmd":"ws_nw"})");
        s.nclip = debug_request(p.port, R"({"cmd":"nclip_stats"})");
        ::kill(-p.pid, SIGTERM);
        p.finish();
        s.log = slurp(dir / "run.log");
        return s;
    }
};

TEST_F(TitleSites, NativeWideWidensEverySiteTheTitleNames) {
    const Seen s = run("");
    ASSERT_EQ(s.words.size(), 7u) << s.log;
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
}

TEST_F(TitleSites, NativeWideOffSquashesThePicture) {
    const Seen s = run("native_wide = false");
    ASSERT_EQ(s.words.size(), 7u) << s.log;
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
