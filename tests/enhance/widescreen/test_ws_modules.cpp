// The built-in widescreen and near-clip modules, activated through a
// committed mod plan, driving synthetic guest programs whose hooked sites sit
// at the modules' own addresses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "mods/builtin/widescreen/ws_kw1_modules.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/runtime/mod_plugins.h"
#include "host/session_mod_setters.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "present/frame/present.h"
#include "psx_gpu_precision.h"
#include "psx_widescreen.h"
#include "tests/gte/pgxp_guest_util.h"
#include "tests/mods/mods_runtime_util.h"

// Runs guest programs in process against the built-in widescreen and near-clip hooks and compares
// the guest memory, registers and module counts they leave. The fixture registers both modules,
// and activate then takes a packaged manifest through initialize, commit and plugin activation, an
// order each step depends on. Hooks, aspect globals and environment variables are process-wide, so
// tests set what they rely on and undo it afterwards. The near-clip tests read the module's state
// as JSON through its own command function.
extern "C" uint64_t psx_mod_counter_get(const char* name);

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

// The plugin id is pasted into the TOML unescaped, so it must contain no quotes or backslashes.
// The feature is enabled by default, which is why activate has no step that selects it.
std::string module_manifest(const std::string& plugin) {
    return "format_version = 14\nid = \"kw1\"\nversion = \"1.0.0\"\nname = \"K\"\n[[target]]\ngame_id = \"*\"\n"
           "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
           "[[plugin]]\nfeature = \"main\"\nid = \"" +
        plugin + "\"\n";
}

struct ModuleRun : RuntimeDir {
    void SetUp() override {
        RuntimeDir::SetUp();
        kw1_register_widescreen();
        kw1_register_near_clip();
    }
    // A failed ASSERT returns from this helper only, and the calling test carries on. The package
    // has to be in the mods folder before the runtime is initialized with that folder.
    void activate(const std::string& plugin) {
        ASSERT_TRUE(mod_plugin_registered(plugin));
        package("kw1", module_manifest(plugin));
        const fs::path iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
        ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
        mod_runtime_activate_plugins();
    }
    // Layer state and entry hooks are dropped before the base fixture takes down its own, so
    // neither carries over into the next test.
    void TearDown() override {
        gpu_ws_reset_for_tests();
        clear_function_entry_hooks();
        RuntimeDir::TearDown();
    }
    static uint32_t word(uint32_t addr) { return psx_read_word(addr); }
};

uint64_t counter(const char* name) { return psx_mod_counter_get(name); }

TEST_F(ModuleRun, WidescreenSitesWidenTheirRegistersByTheMarginAndCountEveryCall) {
    unsetenv("KW1_WIDESCREEN");
    activate("kw1.widescreen");
    // Shows that activation really installed hooks; without any, the guest would simply compute
    // the game's own values.
    ASSERT_GT(g_psx_mod_instruction_hooks, 0);
    struct Run {
        int mode;
        // Margin in pixels on each side. It is unsigned to match guest words, so 30 - 53 below
        // wraps exactly as the guest's 32-bit register does.
        uint32_t m;
    } runs[] = {{1, 53}, {0, 0}};
    for (const Run& r : runs) {
        // Counters keep running between the two passes, so starting values are taken here and only
        // the differences are checked.
        const uint64_t origin = counter("kw1.widescreen.origin_test"), cell = counter("kw1.widescreen.cell_bound"),
                       vb = counter("kw1.widescreen.vertex_bound"), right = counter("kw1.widescreen.size_right"),
                       left = counter("kw1.widescreen.size_left");
        // Set after activation, so this choice replaces whatever aspect the module picked from the
        // environment.
        if (r.mode) gpu_ws_configure(16, 9, 0, 0, 1);
        else gpu_ws_configure(4, 3, 0, 0, 0);
        const GuestRunResult g = run_guest_in_process("ws_kw1_sites", 20'000'000);
        ASSERT_TRUE(g.loaded);
        ASSERT_EQ(g.cpu.gpr[2], 0x600Du) << "mode " << r.mode;
        ASSERT_EQ(psx_ws_x_margin(), int32_t(r.m));
        EXPECT_EQ(word(0x80100000u), 100 + r.m);
        // The margin is subtracted here: 500 - 100 - 53 = 347 at 16:9, and 400 at 4:3.
        EXPECT_EQ(word(0x80100004u), 500 - 100 - r.m);
        EXPECT_EQ(word(0x80100008u), 101 + r.m);
        EXPECT_EQ(word(0x8010000Cu), 102 + r.m);
        EXPECT_EQ(word(0x80100010u), 103 + r.m);
        EXPECT_EQ(word(0x80100014u), 0x12340300u + r.m);                // added to the low half
        // 0x3E0 is 992, and 992 + 53 = 1045 passes the limit, so the low half stops at 0x3FF while
        // the high half stays 0x5678.
        EXPECT_EQ(word(0x80100018u), r.m ? 0x567803FFu : 0x567803E0u);  // clamped at 1023
        EXPECT_EQ(word(0x8010001Cu), 200 + r.m);
        EXPECT_EQ(word(0x80100020u), r.m ? 1u : 0u);  // 250 < 253 once the bound is widened
        EXPECT_EQ(word(0x80100024u), 30 - r.m);       // the right edge gives up the margin
        EXPECT_EQ(word(0x80100028u), 30u);            // the left edge takes it back
        // The same counts are expected with a margin of 0: a hook counts its call even when it
        // changes nothing.
        EXPECT_EQ(counter("kw1.widescreen.origin_test") - origin, 4u);
        EXPECT_EQ(counter("kw1.widescreen.cell_bound") - cell, 1u);
        EXPECT_EQ(counter("kw1.widescreen.vertex_bound") - vb, 2u);
        EXPECT_EQ(counter("kw1.widescreen.size_right") - right, 1u);
        EXPECT_EQ(counter("kw1.widescreen.size_left") - left, 1u);
    }
}

TEST_F(ModuleRun, WidescreenActivationPicksTheAspectFromTheEnvironment) {
    struct Case {
        const char* env;
        uint32_t num, den;
        int adaptive;
    } cases[] = {{"fit", 16, 9, 1}, {"32:9", 21, 9, 0}, {"4:3", 4, 3, 0}, {"junk", 4, 3, 0}};
    for (const Case& c : cases) {
        // Reset for each case, so a value left by the previous one cannot pass for this one's
        // result.
        g_video_aspect_num = 4, g_video_aspect_den = 3;
        g_ws_adaptive_view = 0;
        setenv("KW1_WIDESCREEN", c.env, 1);
        setenv("KW1_SIDE_FILL", "mirror", 1);
        g_mod_side_fill = 0;
        mod_invoke_activation_plugin("kw1.widescreen");
        EXPECT_EQ(g_video_aspect_num, c.num) << c.env;
        EXPECT_EQ(g_video_aspect_den, c.den) << c.env;
        EXPECT_EQ(g_ws_adaptive_view, c.adaptive) << c.env;
        // Mirror fill is requested in every case but takes effect only for a wide aspect; 4:3 has
        // no sides to fill.
        EXPECT_EQ(g_mod_side_fill, c.num == 4 ? 0 : 1) << c.env;
    }
    unsetenv("KW1_WIDESCREEN");
    unsetenv("KW1_SIDE_FILL");
}

// Empty arguments change nothing and just fetch the state. Parsing does not throw: bad JSON gives
// a discarded value, which is_object() then rejects.
nlohmann::json near_reply(const char* args = "") {
    char buf[4096];
    const int n = kw1_near_command(args, buf, sizeof buf);
    EXPECT_LT(n, int(sizeof buf));
    return nlohmann::json::parse(buf, nullptr, false);
}

TEST_F(ModuleRun, NearClipKeepsAPolygonCrossingTheNearPlane) {
    unsetenv("KW1_NEAR_DEBUG");
    activate("kw1.near-clip");
    // Set explicitly, so the result does not depend on switches left off by another test.
    for (const char* on : {"k1", "f1", "n1"}) near_reply(on);
    struct Run {
        const char* env;
        // With the variable unset the module is on; "0" turns it off.
        bool on;
    } runs[] = {{nullptr, true}, {"0", false}};
    for (const Run& r : runs) {
        if (r.env) setenv("KW1_NEAR_CLIP", r.env, 1);
        else unsetenv("KW1_NEAR_CLIP");
        ::testing::internal::CaptureStderr();
        // Activation reads the variable, so it is invoked again for each run. The capture spans
        // only this call, and the log must be exactly that one line.
        mod_invoke_activation_plugin("kw1.near-clip");
        EXPECT_EQ(
            ::testing::internal::GetCapturedStderr(),
            std::string("kw1: near wall drawing ") + (r.on ? "on" : "off") + " (kw1.enhancement.near-clip 1.0)\n");
        EXPECT_EQ(psx_mod_near_clip_enabled(), r.on ? 1 : 0);
        // Clears the counts, which is why the second run also expects 1 for each fired site and
        // not 2.
        near_reply("z");
        const GuestRunResult g = run_guest_in_process("ws_near_clip", 20'000'000);
        ASSERT_TRUE(g.loaded);
        ASSERT_EQ(g.cpu.gpr[2], 0x600Du);
        const nlohmann::json j = near_reply();
        ASSERT_TRUE(j.is_object());
        EXPECT_EQ(j["enabled"], r.on ? 1 : 0);
        // The sites are reached whether the feature is on or off; the counts of work done further
        // down drop to 0 when it is off.
        EXPECT_EQ(j["fire"]["poly"], 1);
        EXPECT_EQ(j["fire"]["facing"], 1);
        EXPECT_EQ(j["fire"]["link"], 1);
        EXPECT_EQ(j["fire"]["nosplit"], 1);
        EXPECT_EQ(j["fire"]["size"], 0);
        const int on = r.on ? 1 : 0;
        EXPECT_EQ(j["near"], on);
        EXPECT_EQ(j["kept"], on);
        EXPECT_EQ(j["kept_linked"], on);
        EXPECT_EQ(j["refaced"], on);
        EXPECT_EQ(j["unsplit"], on);
        EXPECT_EQ(j["checked"], 2 * on);  // the two vertices in front of the plane match the game's positions
        EXPECT_EQ(j["mismatched"], 0);
        EXPECT_EQ(j["behind"], 0);
        EXPECT_EQ(j["dropped_far"], 0);
        EXPECT_EQ(j["bgez"], 0);
        EXPECT_EQ(j["h"], 200);
        EXPECT_EQ(psx_read_word(0x80100000u), r.on ? 0u : 0xFFFFFFFFu);  // t3: kept
        EXPECT_EQ(psx_read_word(0x80100004u), r.on ? 1u : 0xFFFFFFFFu);  // t7: front-facing after all
        EXPECT_EQ(psx_read_word(0x80100008u), r.on ? 0u : 1u);           // v0: drawn whole
    }
    unsetenv("KW1_NEAR_CLIP");
}

TEST_F(ModuleRun, NearClipCommandFlipsSwitchesAndItsReplyIsValidJsonAtEverySize) {
    // The variable holds several commands separated by spaces, applied on activation; the reply
    // below shows k0 and f0 took effect.
    setenv("KW1_NEAR_DEBUG", "k0 f0 longword8 z", 1);
    activate("kw1.near-clip");
    unsetenv("KW1_NEAR_DEBUG");
    nlohmann::json j = near_reply();
    EXPECT_EQ(j["keep"], 0);
    EXPECT_EQ(j["face"], 0);
    j = near_reply("m3");
    EXPECT_EQ(j["max"], 3);
    j = near_reply("k1");
    EXPECT_EQ(j["keep"], 1);
    char full[4096];
    // The return value is the length of the whole reply, whatever the buffer size, as with
    // snprintf. near_reply relies on this to notice a cut reply; here 64 bytes hold 63 characters
    // and the terminator.
    const int n = kw1_near_command("", full, sizeof full);
    char small[64];
    EXPECT_EQ(kw1_near_command("", small, sizeof small), n);  // the full length, the text cut and terminated
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

}  // namespace
