// Widescreen configuration and display geometry, the cull-site tables, the
// widened comparisons and the automatic screen-X cull idioms (assembled with
// the mipsel tools, their words confirmed by objdump).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "psx_gpu.h"
#include "psx_widescreen.h"
#include "tests/gte/pgxp_guest_util.h"

namespace fs = std::filesystem;

namespace {

// Widescreen settings live in process-wide state behind the gpu_ws_ calls, so the fixture sets a
// 320-column display and known tables before each test and resets them afterwards. A test then
// picks an aspect with gpu_ws_configure, may list instruction sites or override the margin, and
// checks what the query functions answer. Most expected numbers follow from the 53 columns that
// 16:9 adds on each side of 320. One test assembles real MIPS words for the idiom matcher, and
// another runs a guest program through the interpreter.
struct WsTest : ::testing::Test {
    void SetUp() override {
        gpu_init();
        gpu_write_gp1(0x08000001u);  // 320 x 240
        gpu_write_gp1(0x03000000u);  // display on
        gpu_ws_reset_for_tests();
        gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        // Compares against these immediates are what the idiom matcher takes for screen-width and
        // screen-height tests. The assembled listing below uses 320, 321 and 241, so changing this
        // list changes which of its words are recognised.
        const uint32_t w[] = {320, 321}, h[] = {224, 241};
        gpu_ws_set_cull_imms(w, 2, h, 2);
        gpu_ws_set_auto_hooks(0, 0);
    }
    void TearDown() override { gpu_ws_reset_for_tests(); }
};

TEST_F(WsTest, SixteenByNineDisplayTable) {
    // The last argument picks the method: 1 squashes X, 2 draws native wide. Squashing 16:9 into a
    // 4:3 picture scales X by (4/3) / (16/9) = 3/4, and the margin is (320 * 4/3 - 320) / 2, cut
    // to 53.
    gpu_ws_configure(16, 9, 0, 0, 1);
    int32_t xnum, xden;
    gpu_ws_squash(&xnum, &xden);
    EXPECT_EQ(xnum, 3);
    EXPECT_EQ(xden, 4);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_ws_x_margin_320(), 53);
    EXPECT_EQ(ws_nw_configured_offset(), 0);  // squash keeps the picture 320 wide
    EXPECT_EQ(ws_nw_present_width(), 320);

    gpu_ws_configure(0, 0, 0, 0, 1);  // defaults: 4:3, nothing squashed
    gpu_ws_squash(&xnum, &xden);
    EXPECT_EQ(xnum, 1);
    EXPECT_EQ(xden, 1);
    EXPECT_EQ(psx_ws_x_margin(), 0);

    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_squash(&xnum, &xden);
    EXPECT_EQ(xnum, xden);
    // Native wide leaves X unscaled and adds the columns instead: 53 on the left, 106 in all, 320
    // + 106 = 426 to present.
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(ws_nw_present_width(), 426);
    EXPECT_EQ(ws_nw_extra(), 106);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    gpu_ws_set_cull_guard_pixels(999);
    // The guard is added on top of the margin but held to 256, so a request for 999 gives 309.
    EXPECT_EQ(psx_ws_x_margin(), 53 + 256);
    gpu_ws_set_cull_guard_pixels(0);

    // One half of a vertical split screen shown alone.
    int32_t x = -1, half = -1, pw = -1, off = -1;
    gpu_ws_set_netplay_local_viewport(1, 0);
    EXPECT_EQ(ws_local_viewport_layout(&x, &half, &pw, &off), 0);  // no split screen drawn lately
    gpu_ws_note_split_ages(0, 3);
    ASSERT_EQ(ws_local_viewport_layout(&x, &half, &pw, &off), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(half, 160);
    EXPECT_EQ(pw, 426);
    // The 160-column half is centred in the 426-column picture: (426 - 160) / 2 = 133.
    EXPECT_EQ(off, 133);
    EXPECT_EQ(ws_disp_w(), 160);
    gpu_ws_set_netplay_local_viewport(1, 1);
    // Outputs the caller does not want may be null. The second half starts where the first ends,
    // at column 160.
    ASSERT_EQ(ws_local_viewport_layout(&x, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(x, 160);
    gpu_ws_set_netplay_local_viewport(0, 0);

    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(ws_nw_configured_offset(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
}

TEST_F(WsTest, ManualViewAnchorClampsToTheOffset) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    // The requested 200 is held to the 53-column offset. The first two view values then come out
    // as 106 and 0, still the 106 extra columns in total but all on one side, which is why the
    // cull margin has to cover 106 instead of 53.
    gpu_ws_set_manual_view_anchor(1, 200);
    int32_t v[5];
    gpu_ws_view(v);
    EXPECT_EQ(v[0], 106);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 53);
    EXPECT_EQ(ws_view_enabled(), 1);
    EXPECT_EQ(psx_ws_x_margin(), 106);  // anchoring doubles the cull margin
}

TEST_F(WsTest, SiteTablesSortMaskAndCapWithOneWarning) {
    std::vector<uint32_t> sites;
    // Addresses go in from highest to lowest, so a lookup that relies on order works only if the
    // table sorts them. The cap applies to the input order before sorting: entries 0 to 255
    // survive, which are word offsets 299 down to 44, and offset 43 is dropped although its
    // address is lower.
    for (uint32_t i = 0; i < 300; ++i) sites.push_back(0x80010000u + 4 * (299 - i));
    sites[1] = 0xA0010000u + 4 * 299;  // the KSEG1 alias of the first entry
    ::testing::internal::CaptureStderr();
    gpu_ws_set_cull_screen_x_sites(sites.data(), int32_t(sites.size()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay "
              "vanilla in interpreted code\n");
    EXPECT_EQ(psx_ws_site_count(WS_SITE_SCREEN_X), 255);  // 256 kept, one alias collapsed
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x00010000u + 4 * 299), 1);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0xA0010000u + 4 * 299), 1);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80010000u + 4 * 44), 1);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80010000u + 4 * 43), 0);  // past the cap
    // A negative count empties the table like zero does, and the array is not read.
    gpu_ws_set_cull_screen_x_sites(sites.data(), -1);
    EXPECT_EQ(psx_ws_site_count(WS_SITE_SCREEN_X), 0);
}

TEST_F(WsTest, WidenedComparisonsFollowTheMarginAndStayVanillaWithoutIt) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    // The sign test is made on x + 53: -40 becomes 13 and counts as on screen, while -60 becomes
    // -7 and is still culled.
    EXPECT_EQ(psx_ws_cull_bltz(uint32_t(-40)), 0u);
    EXPECT_EQ(psx_ws_cull_bltz(uint32_t(-60)), 1u);
    EXPECT_EQ(psx_ws_cull_sltiu(uint32_t(-40), 320), 1u);  // 13 < 426
    // The unsigned form covers both edges in one compare, so x moves by 53 and the bound grows by
    // 106: 380 + 53 = 433 is not below 426. The signed form below has only a right edge, so its
    // bound is just 320 + 53 = 373.
    EXPECT_EQ(psx_ws_cull_sltiu(380, 320), 0u);
    EXPECT_EQ(psx_ws_cull_slti(360, 320), 1u);
    EXPECT_EQ(psx_ws_cull_slti(373, 320), 0u);
    EXPECT_EQ(psx_ws_cull_lui_hi(0), 0u);
    // Zero passes through unchanged; only a non-zero upper half gains the margin, 1 + 53 = 54.
    EXPECT_EQ(psx_ws_cull_lui_hi(1), uint32_t(54) << 16);
    EXPECT_EQ(psx_ws_screen_x_bound(-10), -63);
    EXPECT_EQ(psx_ws_clip_edge_x(0, 320), uint32_t(-53));
    EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 373u);
    EXPECT_EQ(psx_ws_xclip_bound(77), 0x7FFFFFFFu);
    // Depth bounds grow by 4/3, 1000 to 1333, while the plane's X component shrinks by 3/4, 1000
    // to 750.
    EXPECT_EQ(psx_ws_depth_bound(1000), 1333);
    EXPECT_EQ(psx_ws_plane_nx(1000), 750);

    // An override of 0 forces the margin off while 16:9 stays configured, so each helper must give
    // the plain MIPS result. The value -1 lifts the override again; leaving it out would keep the
    // margin at 0 for the checks that follow.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_cull_bltz(uint32_t(-40)), 1u);
    EXPECT_EQ(psx_ws_cull_lui_hi(5), 5u << 16);
    EXPECT_EQ(psx_ws_xclip_bound(77), 77u);
    EXPECT_EQ(psx_ws_clip_edge_x(0, 320), 0u);
    EXPECT_EQ(psx_ws_cull_sltu_band(3, 2), 0u);
    EXPECT_EQ(psx_ws_cull_keep_result(0, 1), 0);
    gpu_ws_set_margin_override(-1);

    // With the local-view restriction on, the margin is 0 until a local-view scope is opened, and
    // then the full 53 returns.
    gpu_ws_set_local_view_only(1);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
}

// Assembles the lines with the mipsel tools and reads the words back from objdump.
std::vector<uint32_t> assemble(const std::string& body, std::string* listing) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("psxv-ws-idiom-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // With noreorder the assembler leaves delay slots as written, so word positions match the
    // source lines. The temporary stream is closed at the end of this statement, which puts the
    // text on disk before the assembler reads it.
    std::ofstream(dir / "idiom.s") << ".set noreorder\n.set noat\n" << body;
    // The -z switch makes objdump print runs of zero words instead of eliding them. Without it the
    // four nops in a row would vanish from the listing and shift every later index.
    const std::string cmd = "mipsel-linux-gnu-as -march=r3000 -o '" + (dir / "idiom.o").string() + "' '" +
        (dir / "idiom.s").string() + "' && mipsel-linux-gnu-objdump -d -z '" + (dir / "idiom.o").string() + "' > '" +
        (dir / "idiom.txt").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "idiom.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    *listing = ss.str();
    std::vector<uint32_t> words;
    std::istringstream lines(*listing);
    for (std::string line; std::getline(lines, line);) {
        unsigned addr = 0, word = 0;
        char tab[2];
        // Only lines with an address, a colon, one tab and a hex word yield all three conversions,
        // so headers and labels are skipped.
        if (std::sscanf(line.c_str(), " %x:%1[\t]%x", &addr, tab, &word) == 3) words.push_back(word);
    }
    fs::remove_all(dir);
    return words;
}

TEST_F(WsTest, CullIdiomsAssembledByTheMipselToolsAreRecognised) {
    std::string listing;
    const std::vector<uint32_t> w = assemble(
        "slti $v0,$a0,320\n"
        "sltiu $v0,$a1,241\n"
        "addu $t0,$a0,$a1\n"
        "bltz $t0, 1f\n"
        "nop\n"
        "subu $t1,$a0,$a1\n"
        "slti $t2,$t1,320\n"
        "1: nop\n"
        "addu $t0,$a0,$a1\n"
        "bltz $t0, 2f\n"
        "nop\n nop\n nop\n nop\n"
        "subu $t1,$a0,$a1\n"
        "slti $t2,$t1,320\n"
        "2: bltz $t3, 3f\n"
        "sltiu $t4,$t3,321\n"
        "3: nop\n",
        &listing);
    ASSERT_GE(w.size(), 19u) << listing;  // the section may be padded with nops
    // objdump confirms the words the idioms are made of.
    EXPECT_NE(listing.find("28820140 \tslti\tv0,a0,320"), std::string::npos) << listing;
    EXPECT_NE(listing.find("2ca200f1 \tsltiu\tv0,a1,241"), std::string::npos) << listing;
    EXPECT_NE(listing.find("00854021 \taddu\tt0,a0,a1"), std::string::npos) << listing;
    EXPECT_EQ(w[0], 0x28820140u);
    EXPECT_EQ(w[1], 0x2CA200F1u);

    // A width test alone is no screen cull; with the height test anywhere it is.
    EXPECT_EQ(psx_ws_func_has_screen_cull(&w[0], 1), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(&w[0], 2), 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(&w[1], 1), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(w.data(), 0), 0);
    // 320 listed as a height too still counts only as a width.
    const uint32_t heights[] = {320};
    // A null width list with count 0 leaves the widths alone and replaces only the heights, which
    // is why 321 still counts as a width afterwards.
    gpu_ws_set_cull_imms(nullptr, 0, heights, 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(&w[0], 1), 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(321), 1);  // the widths were kept
    const uint32_t back[] = {224, 241};
    gpu_ws_set_cull_imms(nullptr, 0, back, 2);

    // ADDU; BLTZ; nop; SUBU; SLTI 320: the BLTZ is a screen-X cull (SUBU two words on).
    const int n = 19;
    // Indexes count words of the listing: the BLTZs sit at 3, 9 and 16, and the SUBUs at 5 and 14.
    EXPECT_EQ(psx_ws_cull_bltz_at(w.data(), n, 3), 1);
    EXPECT_EQ(psx_ws_cull_bltz_at(w.data(), n, 2), 0);  // not a BLTZ
    // The same with the SUBU five words after the BLTZ is not.
    EXPECT_EQ(psx_ws_cull_bltz_at(w.data(), n, 9), 0);
    // A BLTZ whose delay slot is SLTIU against 321.
    EXPECT_EQ(psx_ws_cull_bltz_at(w.data(), n, 16), 1);
    EXPECT_EQ(psx_ws_cull_bltz_at(w.data(), n, 0), 0);
    // An index equal to the word count is answered with 0, so a scan may ask one past the end.
    EXPECT_EQ(psx_ws_cull_bltz_at(w.data(), n, n), 0);

    // The widened results those sites give at 16:9.
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_cull_slti(uint32_t(340), w[0] & 0xFFFF), 1u);
    // The immediate is sign-extended as the CPU does for SLTIU. Here -10 + 53 = 43 is below 241 +
    // 106 = 347.
    EXPECT_EQ(psx_ws_cull_sltiu(uint32_t(-10), uint32_t(int16_t(w[1] & 0xFFFF))), 1u);
}

TEST_F(WsTest, TheInterpreterWidensCullComparesAtSitesAndAutomaticHooks) {
    struct Case {
        int squash, auto_hooks;
        bool site;
        // Results of the guest's three compares, in the order it stores them from 0x80100000; the
        // third belongs to the instruction at the lone address.
        uint32_t expect[3];
    } cases[] = {
        {0, 1, true, {0, 0, 0}},   // 4:3: everything vanilla
        {1, 1, false, {1, 0, 0}},  // the window with a height test is a screen cull; the lone test is not
        {1, 0, true, {0, 0, 1}},   // only the configured site
    };
    const uint32_t lone = 0x80012004u;
    for (const Case& c : cases) {
        gpu_ws_configure(c.squash ? 16 : 4, c.squash ? 9 : 3, 0, 0, c.squash);
        gpu_ws_set_auto_hooks(c.auto_hooks, 0);
        gpu_ws_set_explicit_cull_sites(nullptr, 0, c.site ? &lone : nullptr, c.site ? 1 : 0, nullptr, 0);
        const GuestRunResult g = run_guest_in_process("ws_cull_idioms", 5'000'000);
        ASSERT_TRUE(g.loaded);
        // The guest's 0x600D in v0 is required before its result words are read, so a run that
        // went wrong is not judged by whatever memory holds.
        ASSERT_EQ(g.cpu.gpr[2], 0x600Du);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(psx_read_word(0x80100000u + 4 * i), c.expect[i]) << c.squash << c.auto_hooks << i;
    }
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
}

TEST_F(WsTest, OperandMatchedSitesNeedTheirOwnWord) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    const uint32_t sltu = 0x0085102Bu, pc = 0x80020000u;
    gpu_ws_set_packed_x_sites(&pc, &sltu, 1);
    uint32_t out = 7;
    // X sits in the upper half of the register, so the margin is applied there: -48 + 53 = 5 is on
    // screen, and -60 + 53 = -7 wraps to a large unsigned value and is not. The site also matches
    // through its KSEG1 address.
    EXPECT_EQ(psx_ws_cull_packed_x_site(pc, sltu, uint32_t(-48) << 16, 320u << 16, &out), 1);
    EXPECT_EQ(out, 1u);
    psx_ws_cull_packed_x_site(pc | 0xA0000000u, sltu, uint32_t(-60) << 16, 320u << 16, &out);
    EXPECT_EQ(out, 0u);
    psx_ws_cull_packed_x_site(pc, sltu, (uint32_t(-48) << 16) | 1, 320u << 16, &out);  // a low half: plain compare
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(psx_ws_cull_packed_x_site(pc, sltu + 1, 0, 0, &out), 0);  // another word: never matches

    const uint32_t slt = 0x0085102Au;
    const int32_t rs_only = 0, half = 160;
    gpu_ws_set_cull_scale_sites(&pc, &slt, &rs_only, &half, 1);
    // Scaling by 4/3 turns 200 into 266. The site scales only the first operand, so 200 < 250,
    // true in the game's own terms, becomes false.
    EXPECT_EQ(psx_ws_cull_scale(200, 160), 266);
    EXPECT_EQ(psx_ws_cull_scale_site(pc, slt, 200, 250, &out), 1);
    EXPECT_EQ(out, 0u);  // 266 < 250 no longer holds

    const uint32_t slti = 0x28820140u, keep = 1;
    gpu_ws_set_cull_keep_sites(&pc, &slti, &keep, 1);
    // The keep value replaces the compare's result: the game computed 0 and the site answers 1.
    // With the margin at 0 the site still reports a match but hands back the game's own result.
    EXPECT_EQ(psx_ws_cull_keep_site(pc, slti, 0, &out), 1);
    EXPECT_EQ(out, 1u);
    const uint32_t addiu = 0x24020200u;  // addiu v0, zero, 512
    gpu_ws_set_angle_sites(&pc, &addiu, 1);
    EXPECT_EQ(psx_ws_angle_site(pc, addiu, &out), 1);
    EXPECT_EQ(out, uint32_t(psx_ws_widen_angle_q12(512, 53)));
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_cull_keep_site(pc, slti, 0, &out), 1);
    EXPECT_EQ(out, 0u);  // no margin: the game's own decision
    EXPECT_EQ(psx_ws_angle_widen(300), 300);
    gpu_ws_set_margin_override(-1);
    // SetUp does not clear these lists by name, so the test empties the four it filled. Two
    // setters share a signature and can go through one loop.
    for (auto set : {gpu_ws_set_packed_x_sites, gpu_ws_set_angle_sites}) set(nullptr, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
}

TEST_F(WsTest, PluginBackFaceSettersRefuseBadInputWithOneLineAndKeepTheirLists) {
    const uint32_t addr = 0x80030000u, bgez = 0x04A10003u, blez = 0x18A00003u;
    EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(&addr, &bgez, 1), 1);
    // This call succeeds only for an address and word already in the list, so the same call at the
    // end of the test shows that the refused calls left the list intact.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(addr, bgez), 1);
    struct Case {
        const char* what;
        // A plain function pointer accepts only lambdas that capture nothing, so each case carries
        // its own address and word.
        int (*call)();
    } cases[] = {
        {"wrong word",
         [] {
             static const uint32_t a = 0x80030000u, w = 0x00854021u;
             return psx_mod_set_native_wide_nclip_sites(&a, &w, 1);
         }},
        {"count",
         [] {
             static const uint32_t a = 0x80030000u, w = 0x04A10003u;
             // The arrays hold a single element, so a count of 257 has to be refused before any
             // entry is read.
             return psx_mod_set_native_wide_nclip_sites(&a, &w, 257);
         }},
        {"zero misaligned",
         [] {
             static const uint32_t a = 0x80030002u, w = 0x18A00003u;
             return psx_mod_set_native_wide_nclip_zero_sites(&a, &w, 1);
         }},
        {"zero word",
         [] {
             // This is BLEZ on register zero, which is refused, while the accepted word 0x18A00003
             // tests a1.
             static const uint32_t a = 0x80030000u, w = 0x18000003u;
             return psx_mod_set_native_wide_nclip_zero_sites(&a, &w, 1);
         }},
        {"zero arrays", [] { return psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 2); }},
        {"previous unknown", [] { return psx_mod_set_native_wide_nclip_previous_site(0x80040000u, 0x04A10003u); }},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), 0) << c.what;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    }
    // The list set first is still in place.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(addr, bgez), 1);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(&addr, &blez, 1), 1);
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
}

}  // namespace
