// Character geometry: the settings from the plan's options and the
// variables, the vertex words of character packets marked per mode (anchored
// to the model origin's sub-pixel fraction, grown, snapped or left alone),
// attached objects' depth marks, and the "kw1_char" command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "cpu_state.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "psx_gpu_precision.h"
#include "psx_memory.h"
#include "psx_pgxp.h"
#include "gm_plan_util.h"

// Calls the character hooks by hand: a test fills the registers and packet words a hook reads,
// runs the hook by its guest address, then inspects the shadow and marks of the vertex words.
// Settings reach the module through its text command or through a plan's options and environment
// variables, and the tests check what arrives on the renderer side. Settings and counters outlive
// a single test, so the fixture puts known settings back first and counters are compared with a
// snapshot. Order matters inside a test too, because an entry hook records state that later vertex
// hooks use.
extern "C" void psx_machine_power_on(void);

using namespace PSXVantroV4;

namespace {

constexpr const char* kId = "kw1.character-geometry";
constexpr uint32_t kPacket = 0x80180000u, kObject = 0x80181000u, kObjPacket = 0x80182000u;
const char* const kVars[] = {"KW1_CHAR_GEOMETRY", "KW1_CHAR_PGXP", "KW1_CHAR_EXPAND", "KW1_CHAR_DEPTH",
                             "PSX_PGXP_WELD"};

// The command must return the length of the text it wrote, which is compared with the terminated
// string. Parsing runs without exceptions, so malformed output comes back as a discarded value
// that the caller can test for.
nlohmann::json reply(const char* args = "") {
    char out[1024];
    const int n = kw1_char_command(args, out, sizeof out);
    EXPECT_EQ(n, int(std::strlen(out)));
    return nlohmann::json::parse(out, nullptr, false);
}

// Packs a screen position into one word, x in bits 0 to 10 and y in bits 16 to 26, both in 11-bit
// two's complement. The masks keep a negative x from spilling into y: vertex(12, -7) gives
// 0x07F9000C.
uint32_t vertex(int32_t x, int32_t y) { return (uint32_t(x) & 0x7FFu) | (uint32_t(y) & 0x7FFu) << 16; }

struct CharGeometry : gm_test::ModulePlan {
    std::map<uint32_t, ModInstructionCallback> hooks;
    CPUState cpu{};
    void SetUp() override {
        ModulePlan::SetUp();
        for (const char* v : kVars) unsetenv(v);
        psx_machine_power_on();
        kw1_register_character_geometry();
        // Keyed with the top address bit set, so tests can look a hook up by its full guest
        // address whichever form the module registered. Two hooks at one address would collapse
        // into one entry here.
        for (const auto& h : mod_instruction_hooks(kId)) hooks[h.address | 0x80000000u] = h.instruction;
        pgxp_set_enabled(1);
        reply("0 0.35"), reply("d1"), reply("o1");  // the module's first settings
        before = reply();
    }
    // The reply taken at the end of SetUp. Counters are never expected to start at zero, just to
    // grow by a known amount from this point.
    nlohmann::json before;
    // How much a counter grew during the test.
    int grown(const char* counter) { return reply()[counter].get<int>() - before[counter].get<int>(); }
    // The precision switch, grow amount and depth switch are process-wide, so they are turned off
    // here or the next test would inherit them.
    void TearDown() override {
        for (const char* v : kVars) unsetenv(v);
        pgxp_set_enabled(0);
        psx_mod_set_precise_expand(0);
        psx_mod_set_selective_depth(0);
        ModulePlan::TearDown();
    }
    // The lookup is checked first because indexing the map with an unknown address would insert a
    // null callback and then call it. A failed assertion leaves this helper, not the calling test.
    void run(uint32_t pc) {
        ASSERT_TRUE(hooks.count(pc)) << std::hex << pc;
        hooks[pc](&cpu, pc);
    }
    // A vertex word at a with a live shadow of its own (x, y in 16.16, depth 100).
    static void shadowed(uint32_t a, uint32_t w, int32_t sx, int32_t sy) {
        psx_write_word(a, w);
        psx_mod_pgxp_place_vertex(a, w, sx, sy, 100.0f);
    }
    // Reads the shadow against the word now in memory. The result starts zeroed, so live stays
    // false if the capture fills in nothing.
    static PGXPWordShadow shadow(uint32_t a) {
        PGXPWordShadow s{};
        pgxp_capture_word_shadow(a, psx_read_word(a), &s);
        return s;
    }
};

// The map drops duplicate addresses and the list does not, so a count of 15 in both proves that no
// address is registered twice. The camera module also hooks 0x800CF334, so two modules must be
// able to share that site.
TEST_F(CharGeometry, FifteenSitesIncludingTheObjectRenderersSharedWithTheCamera) {
    EXPECT_EQ(hooks.size(), 15u);
    EXPECT_EQ(mod_instruction_hooks(kId).size(), 15u);
    for (uint32_t pc :
         {0x800D1BE0u, 0x800D2424u, 0x800D2050u, 0x800D205Cu, 0x800D2068u, 0x800D2100u, 0x800D2108u, 0x800D2110u,
          0x800D2158u, 0x800D2784u, 0x800D278Cu, 0x800D2794u, 0x800D283Cu, 0x800CF0E4u, 0x800CF334u})
        EXPECT_TRUE(hooks.count(pc)) << std::hex << pc;
    kw1_register_camera_collision();
    bool shared = false;
    for (const auto& h : mod_instruction_hooks("kw1.camera-collision"))
        shared |= (h.address | 0x80000000u) == 0x800CF334u;
    EXPECT_TRUE(shared);
}

TEST_F(CharGeometry, SettingsFromOptionsAndVariables) {
    declare(kId,
            {{"mode", {"corrected", "smooth", "anchored", "original", "zigzag"}},
             {"depth", {"true", "false", "False"}},
             {"weld", {"true", "false"}}});
    // One activation: three plan options, the variables set over them, and the settings expected.
    // A recognised variable beats its option, while "xyz" is ignored and leaves the option's mode
    // 2. KW1_CHAR_PGXP in turn beats KW1_CHAR_GEOMETRY, and an unknown option such as "zigzag"
    // falls back to mode 0.
    struct Case {
        const char* mode;
        const char* depth;
        const char* weld;
        std::vector<std::pair<const char*, const char*>> vars;
        int want_mode, want_depth, want_weld;
        // The amount handed to the renderer, which is nonzero just for mode 2. The 0.35 comes from
        // SetUp and stays stored between rows, so the rows expecting it must run before "wide"
        // turns the stored amount into 0.
        float want_expand;
    } cases[] = {
        {"smooth", "true", "true", {}, 2, 1, 1, 0.35f},
        {"smooth", "true", "true", {{"KW1_CHAR_GEOMETRY", "corrected"}}, 0, 1, 1, 0.0f},
        {"smooth", "true", "true", {{"KW1_CHAR_GEOMETRY", "xyz"}}, 2, 1, 1, 0.35f},
        {"anchored", "true", "true", {}, 3, 1, 1, 0.0f},
        {"original", "true", "true", {{"KW1_CHAR_PGXP", "1"}, {"KW1_CHAR_GEOMETRY", "s"}}, 0, 1, 1, 0.0f},
        {"zigzag", "true", "true", {}, 0, 1, 1, 0.0f},
        {"zigzag", "true", "true", {{"KW1_CHAR_GEOMETRY", "o"}}, 1, 1, 1, 0.0f},
        {"corrected", "false", "false", {}, 0, 0, 0, 0.0f},
        {"corrected", "False", "true", {}, 0, 1, 1, 0.0f},  // only lower-case "false" turns it off
        {"corrected", "true", "false", {{"KW1_CHAR_DEPTH", "0"}, {"PSX_PGXP_WELD", "1"}}, 0, 0, 1, 0.0f},
        {"corrected", "false", "true", {{"KW1_CHAR_DEPTH", "yes"}, {"PSX_PGXP_WELD", ""}}, 0, 1, 0, 0.0f},
        {"smooth", "true", "true", {{"KW1_CHAR_EXPAND", "wide"}}, 2, 1, 1, 0.0f},
        {"smooth", "true", "true", {{"KW1_CHAR_EXPAND", "0.5"}}, 2, 1, 1, 0.5f},
    };
    for (const Case& c : cases) {
        // The environment belongs to the whole process, so a variable left from the previous row
        // would override this row's options.
        for (const char* v : kVars) unsetenv(v);
        for (const auto& [k, v] : c.vars) setenv(k, v, 1);
        testing::internal::CaptureStderr();
        activate({{"mode", c.mode}, {"depth", c.depth}, {"weld", c.weld}});
        const std::string log = testing::internal::GetCapturedStderr();
        const nlohmann::json j = reply();
        const std::string what = std::string(c.mode) + "/" + c.depth + "/" + c.weld;
        EXPECT_EQ(j["mode"], c.want_mode) << what;
        EXPECT_EQ(j["depth"], c.want_depth) << what;
        EXPECT_EQ(j["weld"], c.want_weld) << what;
        EXPECT_FLOAT_EQ(psx_mod_precise_expand(), c.want_expand) << what;
        EXPECT_NE(log.find(std::string("weld ") + (c.want_weld ? "on" : "off") + ", depth test " +
                           (c.want_depth ? "on" : "off") + ", precise culling requested"),
                  std::string::npos)
            << log;
        // Starting at -1 makes the test fail if the request is reported but the values are never
        // written.
        int cpu_mode = -1, cull = -1;
        EXPECT_TRUE(pgxp_mod_requested(&cpu_mode, &cull));
        EXPECT_EQ(cpu_mode, 0);
        EXPECT_EQ(cull, 1);
    }
    for (const char* v : kVars) unsetenv(v);
    // Starts from anchored, which hands the renderer no growth, so the switch to smooth below has
    // to bring back the 0.5 stored by the last row.
    activate({{"mode", "anchored"}});
    // A live change applies at once.
    EXPECT_EQ(change("mode", "smooth"), 1);
    EXPECT_EQ(reply()["mode"], 2);
    EXPECT_FLOAT_EQ(psx_mod_precise_expand(), 0.5f) << "the grow amount read before stays";
}

// Covers the textured vertex hooks in the four modes, then the clamp, the zero-depth origin, flat
// packets and the depth switch. Register 20 holds the packet address from which the hooks find
// their vertex words.
TEST_F(CharGeometry, VertexWordsPerModeWithTheirDepthMarks) {
    cpu.gpr[20] = kPacket;
    // A model origin at x 20 * 410 / 800 + 100.5 = 110.75, y -40 * 410 / 800 + 70.125 = 49.625.
    cpu.gte_ctrl[5] = 20, cpu.gte_ctrl[6] = uint32_t(-40), cpu.gte_ctrl[7] = 800;
    cpu.gte_ctrl[24] = uint32_t(100.5 * 65536), cpu.gte_ctrl[25] = uint32_t(70.125 * 65536), cpu.gte_ctrl[26] = 410;
    // The fractional parts of the origin worked out above, 110.75 and 49.625, in 16.16. Anchoring
    // adds them to the whole-pixel word, so (12, -7) becomes (12.75, -6.375).
    const uint32_t fx = uint32_t(0.75 * 65536), fy = uint32_t(0.625 * 65536);
    struct Case {
        const char* mode;
        int32_t want_x, want_y;  // for the word (12, -7) shadowed at (12.5, -7.5)
        bool expand;
    } cases[] = {
        {"3", (12 << 16) + int32_t(fx), (-7 * 65536) + int32_t(fy), false},
        {"2", 12 * 65536 + 32768, -7 * 65536 - 32768, true},
        {"1", 12 * 65536, -7 * 65536, false},
        {"0", 12 * 65536 + 32768, -7 * 65536 - 32768, false},
    };
    const uint32_t w = vertex(12, -7);
    for (const Case& c : cases) {
        // The mode is set before the entry hook, which takes the origin's fraction when anchoring.
        // The shadows are placed afresh in each round because the previous round may have moved
        // them. Modes 2 and 0 both keep the shadow at (12.5, -7.5) and differ in the expand mark.
        reply(c.mode);
        run(0x800D1BE0u);
        for (uint32_t off : {8u, 20u, 32u}) shadowed(kPacket + off, w, 12 * 65536 + 32768, -7 * 65536 - 32768);
        run(0x800D2050u), run(0x800D205Cu), run(0x800D2068u);
        for (uint32_t off : {8u, 20u, 32u}) {
            const PGXPWordShadow s = shadow(kPacket + off);
            ASSERT_TRUE(s.live) << c.mode << " +" << off;
            EXPECT_EQ(s.x, c.want_x) << c.mode << " +" << off;
            EXPECT_EQ(s.y, c.want_y) << c.mode << " +" << off;
            EXPECT_EQ(pgxp_word_marked_expand(kPacket + off, w) != 0, c.expand) << c.mode;
            EXPECT_TRUE(pgxp_word_marked_depth(kPacket + off, w)) << c.mode << " +" << off;
        }
    }
    // The entry hook ran four times, once per mode, yet the counter grew by one: just the anchored
    // round counts.
    EXPECT_EQ(grown("anchors"), 1);

    // Anchored: a coordinate at the projection clamp is forgotten; TRZ 0 anchors at whole pixels.
    reply("3");
    // An x of 1023 sits at the clamp and loses its shadow, while -1022 and 1022 lie just inside
    // and are still anchored, giving x = -1021.25. No entry hook runs in between, so the fraction
    // is still one taken during the loop above.
    shadowed(kPacket + 8, vertex(1023, 5), 0, 0);
    shadowed(kPacket + 16, vertex(-1022, 1022), 0, 0);
    run(0x800D2100u), run(0x800D2108u);
    EXPECT_FALSE(shadow(kPacket + 8).live);
    EXPECT_EQ(shadow(kPacket + 16).x, -1022 * 65536 + int32_t(fx));
    // With the depth at 0 the projection cannot be divided, so the second entry hook must replace
    // the earlier fraction with zero. The word then lands on exactly (12, -7).
    cpu.gte_ctrl[7] = 0;
    run(0x800D2424u);
    shadowed(kPacket + 24, w, 0, 0);
    run(0x800D2794u);
    EXPECT_EQ(shadow(kPacket + 24).x, 12 * 65536);
    EXPECT_EQ(shadow(kPacket + 24).y, -7 * 65536);

    // Flat untextured packets are placed without a depth mark, and counted.
    reply("1");
    // The starting shadow of 1/65536 pixel differs from the expected 12, so the check shows that
    // this single hook placed all three vertices.
    for (uint32_t off : {8u, 12u, 16u}) shadowed(kPacket + off, w, 1, 1);
    run(0x800D283Cu);
    for (uint32_t off : {8u, 12u, 16u}) {
        EXPECT_EQ(shadow(kPacket + off).x, 12 * 65536) << off;
        EXPECT_FALSE(pgxp_word_marked_depth(kPacket + off, w)) << off;
    }
    EXPECT_EQ(grown("flat"), 1);
    // With depth off the vertex hooks leave the mark away too.
    reply("d0");
    shadowed(kPacket + 8, w, 1, 1);
    run(0x800D2784u);
    EXPECT_FALSE(pgxp_word_marked_depth(kPacket + 8, w));
}

// The entry hook takes the object from register 17 and the triangle hook finds the packet through
// register 19. The word at object + 24 tells whether something holds the object, and zero means it
// is not attached.
TEST_F(CharGeometry, AttachedObjectsGetTheDepthMarkOnlyWhileBothSwitchesAreOn) {
    cpu.gpr[17] = kObject, cpu.gpr[19] = kObjPacket;
    struct Case {
        const char* depth;
        const char* object;
        uint32_t holder;
    } cases[] = {{"d1", "o1", 1}, {"d1", "o1", 0}, {"d1", "o0", 1}, {"d0", "o1", 1}};
    for (const Case& c : cases) {
        reply(c.depth), reply(c.object);
        psx_write_word(kObject + 24, c.holder);
        for (uint32_t off : {8u, 20u, 32u}) shadowed(kObjPacket + off, vertex(off, 3), 0, 0);
        run(0x800CF0E4u);
        run(0x800CF334u);
        // The second character of "d1" or "o0" is the switch's digit. One of the four rows meets
        // all three conditions, hence one attached draw and three marked vertices below.
        const bool attached = c.holder && c.depth[1] == '1' && c.object[1] == '1';
        for (uint32_t off : {8u, 20u, 32u})
            EXPECT_EQ(pgxp_word_marked_depth(kObjPacket + off, vertex(off, 3)) != 0, attached)
                << c.depth << c.object << c.holder;
    }
    EXPECT_EQ(grown("attached_draws"), 1);
    EXPECT_EQ(grown("attached_marked"), 3);
}

// Rows run in order and build on each other: "3" carries no number and keeps the 0.5 set before
// it, and "zzz" changes nothing.
TEST_F(CharGeometry, CommandRepliesAreJsonAndSetModeAndGrowAmount) {
    struct Case {
        const char* args;
        int mode;
        // The stored amount as reported, and the amount handed to the renderer. "1 1.25" stores
        // 1.25 but hands over 0 because mode 1 does not grow. A number that is not finite, or too
        // large for a float, is stored as 0, which also keeps the reply valid JSON.
        double expand, handed;
    } cases[] = {
        {"2 0.5", 2, 0.5, 0.5}, {"3", 3, 0.5, 0},   {"2", 2, 0.5, 0.5},  {"zzz", 2, 0.5, 0.5},
        {"1 1.25", 1, 1.25, 0}, {"2 nan", 2, 0, 0}, {"2 1e99", 2, 0, 0}, {"0 -3", 0, -3, 0},
    };
    for (const Case& c : cases) {
        const nlohmann::json j = reply(c.args);
        ASSERT_FALSE(j.is_discarded()) << c.args;
        EXPECT_EQ(j["mode"], c.mode) << c.args;
        EXPECT_NEAR(j["expand"].get<double>(), c.expand, 1e-9) << c.args;
        EXPECT_FLOAT_EQ(psx_mod_precise_expand(), float(c.handed)) << c.args;
    }
    const nlohmann::json j = reply("3");
    EXPECT_EQ(j["name"], "anchored");
    for (const char* key : {"weld", "depth", "culling", "anchors", "attached_draws", "attached_marked", "flat"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(reply("d0")["depth"], 0);
    // Checks the renderer's own switch, not just the reply, so the command must have passed the
    // setting on.
    EXPECT_EQ(psx_mod_selective_depth_enabled(), 0);
    EXPECT_EQ(reply("d1")["depth"], 1);
}

}  // namespace
