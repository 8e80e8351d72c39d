// Mouse aim: relative motion from the host mouse layer accumulated in
// 1/1024 steps, added to the title's new yaw and pitch at the aim store,
// dropped when not taken, and its leftovers carried in the machine state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "mods/builtin/modules/gm_modules.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "host/input/local_mouse.h"
#include "mods/runtime/mod_plugins.h"
#include "psx_memory.h"
#include "psx_state.h"
#include "gm_plan_util.h"

extern "C" void psx_machine_power_on(void);

namespace {

// Guest addresses for the aim record and the mode base, far enough apart that the mode word at
// kModeBase + 348 cannot overlap the record.
constexpr uint32_t kRecordAt = 0x80170000u, kModeBase = 0x80171000u;
// Pad buttons are active low: 0xFFFF has none held, and 0xFFF7 clears bit 3, which is Start.
constexpr uint16_t kReleased = 0xFFFF, kStartHeld = 0xFFF7;

// The module's saved state: motion not yet taken, in 1/1024 steps, the fraction left by earlier
// stores (0 to 1023, at rest 512), and the vertical blanks the pending motion has waited (0 to 8).
struct Payload {
    int64_t yaw, pitch;
    uint32_t yaw_rem, pitch_rem, age;
};

// Copies field by field at fixed offsets: 8 + 8 + 4 + 4 + 4 gives 28 bytes. Copying the struct
// whole would add tail padding wherever int64_t is aligned to 8, and a record of another size is
// refused.
std::vector<uint8_t> payload(const Payload& p) {
    std::vector<uint8_t> b(28);
    std::memcpy(b.data(), &p.yaw, 8);
    std::memcpy(b.data() + 8, &p.pitch, 8);
    std::memcpy(b.data() + 16, &p.yaw_rem, 4);
    std::memcpy(b.data() + 20, &p.pitch_rem, 4);
    std::memcpy(b.data() + 24, &p.age, 4);
    return b;
}

// The mod provider block holding one record of the module.
std::vector<uint8_t> block(const std::vector<uint8_t>& rec, uint32_t version = 1) {
    const std::string id = "kw1.enhancement.mouse-aim";
    std::vector<uint8_t> b;
    // v is taken by value, so the two pointers span the lambda's own copy; the word is appended in
    // host byte order.
    auto put = [&](uint32_t v) {
        b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    };
    put(0x504E534Du), put(1), put(1), put(0);
    // Version, id length and payload length come before the bytes they describe. The id is written
    // without a terminator, so the payload starts right after its 25 characters.
    put(version), put(uint32_t(id.size())), put(uint32_t(rec.size()));
    b.insert(b.end(), id.begin(), id.end());
    b.insert(b.end(), rec.begin(), rec.end());
    return b;
}

// Drives the module without a running game: motion enters through the host mouse layer, the
// instruction hook is called by hand on a prepared CPU state, and results are read from the
// registers and the status text.
struct MouseAim : ::testing::Test {
    CPUState cpu{};
    PSXVantroV4::ModInstructionCallback hook = nullptr;
    void SetUp() override {
        psx_machine_power_on();
        // The host has one policy slot, and an activation that finds it taken leaves aiming off.
        // It therefore has to be emptied before the activation below.
        psx_local_mouse_clear();
        psx_local_mouse_policy() = psx::LocalMousePolicy{};
        kw1_register_mouse_aim();  // again in each test: finds its own hook and record
        for (const auto& h : PSXVantroV4::mod_instruction_hooks("kw1.mouse-aim")) hook = h.instruction;
        ASSERT_NE(hook, nullptr);
        PSXVantroV4::mod_reset_plugin_sessions();
        // The switch is set just around the activation and removed again, so that it cannot enable
        // the module in a later test of the same process.
        setenv("KW1_MOUSE_AIM", "1", 1);
        PSXVantroV4::mod_invoke_activation_plugin("kw1.mouse-aim");
        unsetenv("KW1_MOUSE_AIM");
        // The state in which a store may take motion: this word points to the record that gpr[2]
        // holds, no menu is up, the game state word is clear and the mode word is 0. The exclusion
        // test spoils these one at a time.
        psx_write_word(0x80115D84u, kRecordAt);
        psx_write_word(0x80115C78u, 0);
        psx_write_word(0x8011BC98u, 0);
        psx_write_word(kModeBase + 348, 0);
        cpu.gpr[2] = kRecordAt, cpu.gpr[18] = kModeBase;
    }
    void TearDown() override {
        psx_local_mouse_clear();
        psx_local_mouse_policy() = psx::LocalMousePolicy{};
    }
    // dx and dy are counts of 1/256 pixel. At normal sensitivity a count is worth 12/1024 of a
    // step, so a whole pixel makes 256 x 12 / 1024 = 3 steps.
    static void move(int dx, int dy, uint16_t buttons = kReleased) {
        const int d[2] = {dx, dy};
        psx_local_mouse_deliver_relative(d, buttons);
    }
    // One aim store: the yaw and pitch the title was about to keep, after the hook.
    std::pair<int32_t, int32_t> store(int32_t yaw = 1000, int32_t pitch = 100) {
        // At the hook gpr[4] holds the new yaw and gpr[3] the new pitch. The hook adds to them in
        // place, so subtracting the inputs leaves just what the mouse contributed.
        cpu.gpr[4] = uint32_t(yaw), cpu.gpr[3] = uint32_t(pitch);
        hook(&cpu, ws::k_kw1_sites[ws::KW1_MA_AIM].pc);
        return {int32_t(cpu.gpr[4]) - yaw, int32_t(cpu.gpr[3]) - pitch};
    }
    static std::string status() {
        char out[1024];
        kw1_mouse_aim_command("", out, sizeof out);
        return out;
    }
    // Plain substring search. Callers end a number with a space where more digits could follow:
    // "pending_yaw=12 " does not match 120.
    static bool has(const std::string& field) { return status().find(field) != std::string::npos; }
    // Captures the mod snapshot and looks for the module's id in it. The string is built with an
    // explicit length because the binary data may hold zero bytes, and the captured buffer is the
    // caller's to free.
    static bool has_record() {
        uint8_t* blob = nullptr;
        uint32_t len = 0;
        EXPECT_TRUE(psx_mod_snapshot_capture(&blob, &len));
        const std::string text(reinterpret_cast<const char*>(blob), len);
        std::free(blob);
        return text.find("kw1.enhancement.mouse-aim") != std::string::npos;
    }
    // Replaces the module's whole motion state. Validation comes first, and a failed ASSERT
    // returns from this helper before the read, not from the calling test.
    static void load(const Payload& p) {
        const std::vector<uint8_t> b = block(payload(p));
        ASSERT_TRUE(psx_mod_snapshot_validate(b.data(), uint32_t(b.size())));
        psx_mod_snapshot_read(b.data(), uint32_t(b.size()));
    }
};

TEST_F(MouseAim, ActivationInstallsThePolicyOnceAndAnswersTheEligibilityTest) {
    EXPECT_TRUE(has("enabled=1 errors=0x0")) << status();
    kw1_register_mouse_aim();
    EXPECT_TRUE(has("errors=0x0")) << "registering again finds its own hook and record";
    const psx::LocalMousePolicy& p = psx_local_mouse_policy();
    ASSERT_TRUE(p.installed());
    EXPECT_TRUE(p.relative_input && p.persistent && p.across);
    EXPECT_EQ(p.policy.hold_mode, 0u);
    EXPECT_TRUE(p.policy.allowed(kReleased));
    EXPECT_FALSE(p.policy.allowed(kStartHeld));
    // allowed() looks at guest memory when it is called: the same released buttons that passed
    // above are refused once this word is set.
    psx_write_word(0x8011BC98u, 0x04000400u);
    EXPECT_FALSE(p.policy.allowed(kReleased));
    // A second session finds the host's one policy taken: aiming stays off.
    PSXVantroV4::mod_reset_plugin_sessions();
    setenv("KW1_MOUSE_AIM", "1", 1);
    PSXVantroV4::mod_invoke_activation_plugin("kw1.mouse-aim");
    unsetenv("KW1_MOUSE_AIM");
    EXPECT_TRUE(has("enabled=0")) << status();
}

TEST_F(MouseAim, TheHostCapturesOnlyWhileTheModuleAllowsAndHandsOverItsMotion) {
    // The policy's times are in nanoseconds, so a millisecond is 1000000.
    constexpr uint64_t MS = 1000000ull;
    psx::LocalMousePolicy& p = psx_local_mouse_policy();
    // The capture callback reports success, so whether the click captures depends on the policy's
    // own checks.
    p.cb.capture = [](void*, bool) { return true; };
    psx::LocalMouseHost h;
    h.buttons = kReleased;
    h.live = h.focused = h.pad_connected = true;
    // A menu is up: the click does not capture the mouse.
    psx_write_word(0x80115C78u, 1);
    p.update(1000 * MS, h);
    p.control(1000 * MS, 1000 * MS, psx::MC_LEFT, true, false);
    p.control(1000 * MS, 1000 * MS, psx::MC_LEFT, false, false);
    EXPECT_FALSE(p.captured);
    psx_write_word(0x80115C78u, 0);
    p.update(1010 * MS, h);
    ASSERT_TRUE(p.control(1010 * MS, 1010 * MS, psx::MC_LEFT, true, false));
    ASSERT_TRUE(p.captured);
    // One frame's motion, in 1/256 pixel, handed over as the host frame does.
    p.motion(1011 * MS, 1011 * MS, 1.0, -0.5);
    int d[2];
    p.take_relative(d);
    ASSERT_EQ(d[0], 256);
    ASSERT_EQ(d[1], -128);
    psx_local_mouse_deliver_relative(d, h.buttons);
    EXPECT_TRUE(has("received_dx=256 received_dy=-128 pending_yaw=3072 pending_pitch=-1536")) << status();
    // 3072 + 512 makes three steps; -1536 + 512 is one step down.
    EXPECT_EQ(store(), std::make_pair(3, -1));
}

TEST_F(MouseAim, WholeStepsAreInjectedAndFractionsCarried) {
    // One count at gain 6: 12/1024 pending, 524 after the store, nothing added yet.
    move(1, 0);
    EXPECT_TRUE(has("received_dx=1 received_dy=0 pending_yaw=12 ")) << status();
    EXPECT_EQ(store(), std::make_pair(0, 0));
    EXPECT_TRUE(has("aim_updates=1")) << status();
    EXPECT_TRUE(has("pending_yaw=0 ")) << status();
    // 42 more counts: 524 + 504 = 1028, one whole step and 4 left.
    move(42, 0);
    EXPECT_EQ(store(), std::make_pair(1, 0));
    // Expected results are the added amounts. 5000 steps of yaw reduce to 5000 - 4096 = 904,
    // keeping the sign, while pitch is limited to 4096 either way. The limit applies to the amount
    // added, not to the sum: 100 + 4096 is stored.
    struct Case {
        Payload in;
        int32_t yaw, pitch;
    } cases[] = {
        {{1024LL * 5000, 1024LL * 5000, 0, 0, 0}, 904, 4096},  // yaw wraps by 4096, pitch clamps
        {{-1024LL * 5000, -1024LL * 5000, 0, 0, 0}, -904, -4096},
        {{-1, 0, 0, 512, 0}, -1, 0},            // floor: -1 whole, 1023 left
        {{1024LL * 4096, 0, 0, 512, 0}, 0, 0},  // a whole turn
    };
    for (const Case& c : cases) {
        load(c.in);
        EXPECT_EQ(store(), std::make_pair(c.yaw, c.pitch)) << c.in.yaw;
    }
    // The floor case left 1023: one more unit completes a step.
    load({1, 0, 1023, 512, 0});
    // 1 pending + 1023 carried = 1024, exactly one step. Pitch has 0 + 512 and stays put.
    EXPECT_EQ(store(), std::make_pair(1, 0));
    // The registers wrap at 32 bits.
    load({1024LL * 10, 0, 0, 512, 0});
    // 10 steps on 0x7FFFFFFF give 0x80000009: the turn is reduced modulo 4096 before the addition,
    // the register's sum is not.
    cpu.gpr[4] = 0x7FFFFFFFu, cpu.gpr[3] = 0;
    hook(&cpu, 0);
    EXPECT_EQ(cpu.gpr[4], 0x80000009u);
}

TEST_F(MouseAim, ExcludedStatesDropOrResetTheMotion) {
    move(0, 3);
    EXPECT_TRUE(has("pending_pitch=36 ")) << status();
    struct Case {
        const char* what;
        // Plain function pointers suffice because the lambdas capture nothing. Mode 9 has no slot
        // of its own among the eight counters and is counted in the last.
        void (*spoil)(CPUState&);
        const char* counter;
    } cases[] = {
        {"mode not 0", [](CPUState&) { psx_write_word(kModeBase + 348, 9); }, "modes=0,0,0,0,0,0,0,1"},
        {"another record", [](CPUState& c) { c.gpr[2] = kRecordAt + 4; }, "dropped=1"},
        {"a menu is up", [](CPUState&) { psx_write_word(0x80115C78u, 1); }, "dropped=1"},
        {"excluded game state", [](CPUState&) { psx_write_word(0x8011BC98u, 0x04000400u); }, "dropped=1"},
    };
    for (const Case& c : cases) {
        // Called by hand so that each case starts from a fresh machine and session with its
        // counters at 0; otherwise the drops of earlier cases would add up.
        SetUp();
        move(500, 500);
        // The state is spoiled after the motion was accepted, which shows that the store makes its
        // own check and does not rely on the one at delivery.
        c.spoil(cpu);
        EXPECT_EQ(store(), std::make_pair(0, 0)) << c.what;
        EXPECT_TRUE(has(c.counter)) << c.what << ": " << status();
    }
    // Start held while moving clears everything, remainders included.
    SetUp();
    // Remainders of 3 differ from the resting 512, so this state would be written to a snapshot.
    // The missing record below therefore proves that they were reset as well.
    load({0, 0, 3, 3, 0});
    move(5, 5, kStartHeld);
    EXPECT_TRUE(has("pending_yaw=0 pending_pitch=0")) << status();
    EXPECT_FALSE(has_record()) << "the reset state writes no record";
}

TEST_F(MouseAim, MotionNotTakenIsDroppedAtTheNinthBlank) {
    move(1, 1);
    // A wait of eight blanks is still allowed, the same limit as the largest age a saved record
    // may hold.
    for (int i = 0; i < 8; ++i) PSXVantroV4::mod_invoke_vblank_plugin("kw1.mouse-aim");
    EXPECT_TRUE(has("dropped=0") && has("pending_yaw=12 ")) << status();
    // New motion while pending keeps the age running.
    move(1, 0);
    PSXVantroV4::mod_invoke_vblank_plugin("kw1.mouse-aim");
    EXPECT_TRUE(has("dropped=1") && has("pending_yaw=0 pending_pitch=0")) << status();
    // The dropped motion does not come back at a later store, and a store with nothing pending is
    // not counted as an aim update.
    EXPECT_EQ(store(), std::make_pair(0, 0));
    EXPECT_TRUE(has("aim_updates=0")) << status();
}

TEST_F(MouseAim, TheMotionRecordSurvivesAMachineStateSaveAndLoad) {
    CPUState ctx{};
    auto save = [&] {
        uint8_t* image = nullptr;
        size_t n = 0;
        EXPECT_TRUE(boot_state_save_buffer(&ctx, 0, 0, &image, &n));
        return std::vector<uint8_t>(image, image + n);
    };
    // Taken at rest, with nothing pending and both remainders at 512, so this image carries no
    // record. It is used at the end to show what loading such an image does.
    const std::vector<uint8_t> idle = save();
    EXPECT_FALSE(has_record());
    move(1, -2);
    store();     // remainders 12 + 512 = 524 and 512 - 24 = 488
    move(3, 0);  // 36 pending
    // One blank takes the age to 1, so that the save holds an age distinguishable from a fresh 0.
    PSXVantroV4::mod_invoke_vblank_plugin("kw1.mouse-aim");
    EXPECT_TRUE(has_record());
    const std::vector<uint8_t> busy = save();
    // Adds 1200 to both axes after the save; the load has to replace this, not add to it.
    move(100, 100);
    ASSERT_TRUE(boot_state_load_buffer_quiet(busy.data(), busy.size(), 0, 0, &ctx));
    EXPECT_TRUE(has("pending_yaw=36 pending_pitch=0")) << status();
    // The age came back as 1: the eighth blank from here drops the motion.
    for (int i = 0; i < 7; ++i) PSXVantroV4::mod_invoke_vblank_plugin("kw1.mouse-aim");
    EXPECT_TRUE(has("dropped=0")) << status();
    PSXVantroV4::mod_invoke_vblank_plugin("kw1.mouse-aim");
    EXPECT_TRUE(has("dropped=1")) << status();
    // The remainders came back: 36 + 524 leaves 560, then 468 more make a yaw step;
    // 488 with 540 more make a pitch step.
    ASSERT_TRUE(boot_state_load_buffer_quiet(busy.data(), busy.size(), 0, 0, &ctx));
    EXPECT_EQ(store(), std::make_pair(0, 0));
    // Yaw: 560 + 39 x 12 = 1028. Pitch: 488 + 45 x 12 = 1028. Both just pass 1024, so a lost
    // remainder would show as a missing step.
    move(39, 45);
    EXPECT_EQ(store(), std::make_pair(1, 1));
    // An image without the record puts the remainders back to one half.
    load({0, 0, 1, 1, 0});
    // The remainders of 1 loaded above must not survive: with them the 516 added below would reach
    // 517 and make no step.
    ASSERT_TRUE(boot_state_load_buffer_quiet(idle.data(), idle.size(), 0, 0, &ctx));
    move(43, 43);  // 516 + 512 = 1028
    EXPECT_EQ(store(), std::make_pair(1, 1));
}

TEST_F(MouseAim, RecordsWithAWrongSizeRemainderOrAgeAreRefused) {
    // The cases sit on both sides of each limit: remainder 1023 or 1024, age 8 or 9, size 28 or
    // its neighbours. Pending motion may reach 0x100000 << 32, that is 2^52, in either direction,
    // the limit included.
    struct Case {
        std::vector<uint8_t> rec;
        bool ok;
        const char* what;
    } cases[] = {
        {payload({1, 2, 1023, 0, 8}), true, "largest remainder and age"},
        {payload({int64_t(0x100000) << 32, -(int64_t(0x100000) << 32), 0, 0, 0}), true, "largest pending"},
        {payload({0, 0, 1024, 0, 0}), false, "yaw remainder 1024"},
        {payload({0, 0, 0, 1024, 0}), false, "pitch remainder 1024"},
        {payload({0, 0, 0, 0, 9}), false, "age 9"},
        {payload({int64_t(0x100001) << 32, 0, 0, 0, 0}), false, "pending yaw too large"},
        {payload({0, -(int64_t(0x100001) << 32), 0, 0, 0}), false, "pending pitch too small"},
        {std::vector<uint8_t>(27), false, "27 bytes"},
        {std::vector<uint8_t>(29), false, "29 bytes"},
    };
    // A state away from rest is needed here, because at rest the image saved below would hold no
    // record to find and patch.
    load({7, 7, 7, 7, 1});
    for (const Case& c : cases) {
        const std::vector<uint8_t> b = block(c.rec);
        EXPECT_EQ(psx_mod_snapshot_validate(b.data(), uint32_t(b.size())) != 0, c.ok) << c.what;
    }
    const std::vector<uint8_t> v2 = block(payload({0, 0, 0, 0, 0}), 2);
    EXPECT_FALSE(psx_mod_snapshot_validate(v2.data(), uint32_t(v2.size()))) << "another version";
    // In a machine state: a record patched to a valid remainder loads, one
    // patched to 1024 refuses the whole image and changes nothing.
    CPUState ctx{};
    uint8_t* raw = nullptr;
    size_t n = 0;
    ASSERT_TRUE(boot_state_save_buffer_raw(&ctx, 0, 0, &raw, &n));
    std::vector<uint8_t> image(raw, raw + n);
    std::free(raw);
    const std::string id = "kw1.enhancement.mouse-aim";
    const auto at = std::search(image.begin(), image.end(), id.begin(), id.end());
    ASSERT_NE(at, image.end());
    // The payload follows the id directly, and the yaw remainder lies 16 bytes into it, after the
    // two 8-byte pending values.
    const size_t rem = size_t(at - image.begin()) + id.size() + 16;
    struct Patch {
        uint32_t value;
        bool loads;
    } patches[] = {{1023, true}, {1024, false}};
    for (const Patch& p : patches) {
        // Sets a known state before each attempt, so that a refused image can be told from a
        // loaded one: the yaw remainder stays 7 instead of becoming the patched value.
        load({7, 7, 7, 7, 1});
        std::memcpy(image.data() + rem, &p.value, 4);
        EXPECT_EQ(boot_state_load_buffer_quiet(image.data(), image.size(), 0, 0, &ctx) != 0, p.loads) << p.value;
        // Adds 12 to the 7 pending, whether that 7 came from the image or was kept, so the status
        // is the same in both cases and the store below tells them apart.
        move(1, 0);
        EXPECT_TRUE(has("pending_yaw=19 pending_pitch=7")) << status();
        // 19 + 1023 makes a step; 19 + 7, the state kept after a refusal, does not.
        EXPECT_EQ(store().first, p.loads ? 1 : 0) << p.value;
    }
}

TEST_F(MouseAim, OptionsAndSwitchDecideActivation) {
    struct Case {
        const char* env;
        // The switch has to be exactly "1": "yes" leaves the module off just as "0" and an unset
        // variable do.
        int enabled;
    } cases[] = {{"0", 0}, {nullptr, 0}, {"yes", 0}, {"1", 1}};  // without a plan the option "aim" is not "on"
    for (const Case& c : cases) {
        // Without emptying the slot, a policy left by an earlier activation would keep the module
        // off whatever the variable says.
        psx_local_mouse_clear();
        psx_local_mouse_policy() = psx::LocalMousePolicy{};
        PSXVantroV4::mod_reset_plugin_sessions();
        if (c.env) setenv("KW1_MOUSE_AIM", c.env, 1);
        else unsetenv("KW1_MOUSE_AIM");
        PSXVantroV4::mod_invoke_activation_plugin("kw1.mouse-aim");
        EXPECT_TRUE(has("enabled=" + std::to_string(c.enabled))) << (c.env ? c.env : "unset");
        EXPECT_EQ(psx_local_mouse_policy().installed(), c.enabled == 1);
    }
    unsetenv("KW1_MOUSE_AIM");
}

// The module's options as a session's plan gives them.
struct MouseAimPlan : gm_test::ModulePlan {
    void SetUp() override {
        ModulePlan::SetUp();
        // With the variable removed, the options of the plan alone decide whether the module is
        // on.
        unsetenv("KW1_MOUSE_AIM");
        psx_machine_power_on();
        kw1_register_mouse_aim();
        declare("kw1.mouse-aim",
                {{"aim", {"off", "on"}}, {"sensitivity", {"normal", "slow", "fast"}}, {"invert_y", {"false", "true"}}});
    }
    void TearDown() override {
        psx_local_mouse_clear();
        psx_local_mouse_policy() = psx::LocalMousePolicy{};
        ModulePlan::TearDown();
    }
};

TEST_F(MouseAimPlan, AimSensitivityAndInversionFromTheOptions) {
    struct Case {
        // Normal, slow and fast turn one count into 12, 6 and 18 pending units, which are gains of
        // 6, 3 and 9. Inversion changes the sign of pitch and leaves yaw as it is.
        const char *aim, *sensitivity, *invert;
        const char* after;  // one count right and one down
    } cases[] = {
        {"off", "normal", "false", "enabled=0"},
        {"on", "normal", "false", "pending_yaw=12 pending_pitch=12 "},
        {"on", "slow", "false", "pending_yaw=6 pending_pitch=6 "},
        {"on", "fast", "true", "pending_yaw=18 pending_pitch=-18 "},
    };
    for (const Case& c : cases) {
        psx_local_mouse_clear();
        psx_local_mouse_policy() = psx::LocalMousePolicy{};
        activate({{"aim", c.aim}, {"sensitivity", c.sensitivity}, {"invert_y", c.invert}});
        const int d[2] = {1, 1};
        // Also delivered in the "off" case, where activation installed no policy; the status must
        // then simply report the module as disabled.
        psx_local_mouse_deliver_relative(d, kReleased);
        char out[1024];
        kw1_mouse_aim_command("", out, sizeof out);
        EXPECT_NE(std::string(out).find(c.after), std::string::npos) << c.aim << " " << c.sensitivity << ": " << out;
    }
}

}  // namespace
