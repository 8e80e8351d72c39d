// Mod option values as the controls write them, the runtime settings' cards,
// and the picture presets over a provider of made-up options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/screens/launcher_mod_features.h"
#include "launcher/screens/launcher_mod_options.h"
#include "launcher/app/launcher_model.h"
#include "launcher/settings/launcher_psx_settings.h"

namespace {

// An in-memory mod provider stands in for the real one, so the launcher's option, preset and
// feature-list functions run without any mods on disk. A test fills a Fake, table() wraps it in C
// callbacks, and a LauncherModel reaches those through game.mod_provider. The functions under test
// read and write through the callbacks, and the test then checks the Fake's values, its write log
// and the model's status text. The model holds only pointers, so the Fake and the provider must
// stay in place while it is used. Helpers that need no provider are called directly with worked
// inputs.
struct FakeOption {
    std::string key;
    int type;
    // Filled for the type 1 options below; those of type 2 and 3 leave it empty and keep plain
    // text in value.
    std::vector<std::string> choices;
    std::string value;
};
struct FakeFeature {
    std::string package, id;
    bool enabled;
    std::vector<FakeOption> options;
};
struct Fake {
    std::vector<FakeFeature> features;
    // Compared with the option key alone, before any lookup, so a refused write changes no value
    // and adds nothing to writes.
    std::string refuse_key;     // a write of this option fails
    std::string refuse_enable;  // switching this feature fails
    // Successful option writes in call order, as "key=value". Switching a feature on or off is not
    // logged here.
    std::vector<std::string> writes;
    std::string error = "refused by the fake";
};

Fake* fake(void* c) { return static_cast<Fake*>(c); }
// Package and id must both match. The pointer goes into the features vector and is good only until
// that vector is reassigned or grows; the callbacks turn a null result into a 0 return.
FakeFeature* find(void* c, const char* pk, const char* f) {
    for (FakeFeature& x : fake(c)->features)
        if (x.package == pk && x.id == f) return &x;
    return nullptr;
}

// The lambdas capture nothing, which is what lets them convert to C function pointers, so each
// gets its Fake back from the context argument. Callbacks not set here stay null through the value
// initialisation.
VantroLauncherCModProvider table(Fake* f) {
    VantroLauncherCModProvider p{};
    p.context = f;
    p.feature_count = [](void* c) { return int32_t(fake(c)->features.size()); };
    p.feature_get = [](void* c, int32_t i, VantroLauncherCModFeature* o) -> int32_t {
        if (i < 0 || size_t(i) >= fake(c)->features.size()) return 0;
        const FakeFeature& x = fake(c)->features[i];
        *o = VantroLauncherCModFeature{};
        // The C structs hold fixed arrays: snprintf cuts longer text to fit and still terminates
        // it.
        std::snprintf(o->id, sizeof o->id, "%s", x.id.c_str());
        std::snprintf(o->package_id, sizeof o->package_id, "%s", x.package.c_str());
        o->enabled = x.enabled;
        o->option_count = int32_t(x.options.size());
        return 1;
    };
    p.feature_option_get = [](void* c, const char* pk, const char* f, int32_t i,
                              VantroLauncherCModOption* o) -> int32_t {
        FakeFeature* x = find(c, pk, f);
        if (!x || i < 0 || size_t(i) >= x->options.size()) return 0;
        *o = VantroLauncherCModOption{};
        std::snprintf(o->id, sizeof o->id, "%s", x->options[i].key.c_str());
        std::snprintf(o->value, sizeof o->value, "%s", x->options[i].value.c_str());
        o->type = x->options[i].type;
        o->choice_count = int32_t(x->options[i].choices.size());
        return 1;
    };
    p.feature_choice_get = [](void* c, const char* pk, const char* f, const char* key, int32_t i,
                              VantroLauncherCModChoice* o) -> int32_t {
        FakeFeature* x = find(c, pk, f);
        // The conditional yields a temporary vector, a copy of the options or an empty one when
        // the feature is unknown. The range-for keeps it alive for the loop, and the choice text
        // is copied out before returning.
        for (const FakeOption& op : x ? x->options : std::vector<FakeOption>{})
            if (op.key == key && i >= 0 && size_t(i) < op.choices.size()) {
                *o = VantroLauncherCModChoice{};
                std::snprintf(o->value, sizeof o->value, "%s", op.choices[i].c_str());
                return 1;
            }
        return 0;
    };
    p.feature_set_option = [](void* c, const char* pk, const char* f, const char* key, const char* v) -> int32_t {
        if (fake(c)->refuse_key == key) return 0;
        FakeFeature* x = find(c, pk, f);
        if (x)
            for (FakeOption& op : x->options)
                if (op.key == key) {
                    // The value is stored without checking it against choices, so an unusable
                    // value has to be caught by the caller before it writes.
                    op.value = v;
                    fake(c)->writes.push_back(std::string(key) + "=" + v);
                    return 1;
                }
        return 0;
    };
    p.feature_enable = [](void* c, const char* pk, const char* f, int32_t on) -> int32_t {
        // Matches the feature id alone, whatever its package, and leaves enabled as it was.
        if (fake(c)->refuse_enable == f) return 0;
        FakeFeature* x = find(c, pk, f);
        if (x) x->enabled = on;
        return x != nullptr;
    };
    p.error = [](void* c) { return fake(c)->error.c_str(); };
    return p;
}

struct Presets : ::testing::Test {
    Fake f;
    VantroLauncherCModProvider p{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    // A fixture member, because the model keeps a pointer to this array for the whole test.
    const char* const renderers[2] = {"Software", "OpenGL"};
    void SetUp() override {
        // The starting state matches neither preset: filtering is off, the add-on is on and the
        // renderer is index 0. The order matters too, as value() reads entry 2 and the tests check
        // entries 0 and 1 by index.
        f.features = {
            {"psx.enhancement.image-filtering",
             "image-filtering",
             false,
             {{"smoothing", 1, {"sharp", "smooth"}, "smooth"}}},
            {"psx.enhancement.pgxp", "pgxp", true, {}},
            {"psx.runtime.settings",
             "display",
             true,
             {{"video.antialiasing_mode", 1, {"off", "fxaa"}, "fxaa"},  // no "smaa": of no use to either preset
              {"video.dithering", 1, {"on", "fine", "off"}, "off"},
              {"video.bloom", 2, {}, "120"},
              {"video.post_shader", 3, {}, "warm.pfx"}}},
        };
        p = table(&f);
        *m = LauncherModel{};
        m->game.mod_provider = &p;
        m->game.renderer_choice = 1;
        m->game.renderer_labels = renderers;
        m->game.renderer_count = 2;
        // Needed for the presets to be available at all; the refusal test clears it to show that.
        m->game.frame_interpolation_offered = 1;
        m->rom_state = 1;
        m->settings.RendererKind = 0;
    }
    std::string value(const char* key) {
        for (const FakeOption& o : f.features[2].options)
            if (o.key == key) return o.value;
        // A mark for a missing key, so it can't pass for an option that was set to empty text.
        return "?";
    }
};

}  // namespace

TEST(ModOptions, ValuesAsTheControlsWriteThem) {
    // The steps from 3 are 3, 8, 13, 18; 17 lies between the last two and goes down to 13.
    EXPECT_EQ(mod_integer_commit(17, 3, 100, 5), "13") << "snapped down to the minimum plus steps";
    // 500 is held to 100 first, then 3 + 19 * 5 = 98 is the last step that fits, since 103 would
    // pass the maximum.
    EXPECT_EQ(mod_integer_commit(500, 3, 100, 5), "98");
    // With a step of 0 only the range applies, so -9 becomes 3.
    EXPECT_EQ(mod_integer_commit(-9, 3, 100, 0), "3");
    // The whole text has to be a number: the leading 12 is within 5 to 50 and still isn't used.
    EXPECT_EQ(mod_integer_read("12abc", 5, 50), 5) << "trailing letters read as the minimum";
    EXPECT_EQ(mod_integer_read("", 5, 50), 5);
    EXPECT_EQ(mod_integer_read("70", 5, 50), 50);
    std::string slots[3];
    mod_binding_split("key:4,none,mouse:3", slots);
    EXPECT_EQ(slots[0], "key:4");
    EXPECT_EQ(slots[1], "none");
    EXPECT_EQ(slots[2], "mouse:3");
    slots[2] = "none";  // right-click on the third slot
    // Trailing "none" slots are dropped, so key:4, none, none is written as just "key:4".
    EXPECT_EQ(mod_binding_join(slots), "key:4");
    mod_binding_split("wheel:up", slots);
    EXPECT_EQ(slots[1], "none");
    slots[0] = "none";
    EXPECT_EQ(mod_binding_join(slots), "none") << "the first slot is always written";
}

TEST(ModOptions, RuntimeOptionsFallIntoTheirCards) {
    struct Case {
        const char *feature, *key;
        // Decides only the video.pgxp_seam pair below: the same option goes to the tuning card
        // when set and to Display when not.
        bool pgxp_listed;
        const char* card;
    } cases[] = {
        {"pgxp", "video.anything", false, "PGXP"},
        {"display", "video.pgxp_seam", true, "PGXP tuning"},
        {"display", "video.pgxp_seam", false, "Display"},
        {"general", "audio.buffer_ms", false, "Audio"},
        {"general", "controller.anti_deadzone", false, "Input"},
        {"display", "video.geometry_correction", false, "Picture"},
        {"general", "memcard.dir", false, "System"},
        {"general", "runtime.bios_hle_keep_intro", false, "System"},
        {"display", "video.dithering", false, "Image"},
        {"display", "video.bloom", false, "Effects"},
    };
    // The card names are C strings, so they are compared by their characters and not by address.
    for (const Case& c : cases) EXPECT_STREQ(psx_runtime_card_of(c.feature, c.key, c.pgxp_listed), c.card) << c.key;
}

TEST_F(Presets, RowsThatCannotTakeTheirValuesAreSkippedAndBestKeepsTheEffects) {
    VantroLauncherCModFeature ff;
    VantroLauncherCModOption oo;
    // Both preset values must be among the option's choices: "off" is, "smaa" is not, so the row
    // is unusable for either preset. The null feature id is accepted, as the dithering row below
    // is found with one.
    EXPECT_FALSE(psx_preset_entry(m.get(), {"psx.runtime.settings", nullptr, "video.antialiasing_mode", "off", "smaa"},
                                  &ff, &oo));
    EXPECT_TRUE(
        psx_preset_entry(m.get(), {"psx.runtime.settings", nullptr, "video.dithering", "on", "fine"}, &ff, &oo));
    ASSERT_TRUE(psx_preset_available(m.get()));
    EXPECT_STREQ(psx_preset_state(m.get()), "Custom");
    // True applies Best and false applies Faithful.
    psx_apply_preset(m.get(), true);
    EXPECT_EQ(value("video.dithering"), "fine");
    EXPECT_EQ(value("video.bloom"), "120") << "Best keeps the bloom";
    EXPECT_EQ(value("video.post_shader"), "warm.pfx");
    EXPECT_EQ(value("video.antialiasing_mode"), "fxaa") << "the unusable row is left alone";
    EXPECT_TRUE(f.features[0].enabled) << "image filtering switched on";
    EXPECT_FALSE(f.features[1].enabled) << "the PGXP add-on switched off";
    EXPECT_EQ(m->settings.RendererKind, 1);
    psx_apply_preset(m.get(), false);
    EXPECT_EQ(value("video.bloom"), "0");
    EXPECT_EQ(value("video.post_shader"), "");
    EXPECT_STREQ(psx_preset_state(m.get()), "Faithful");
    // Every option still holds its Faithful value; the renderer alone turns the state back to
    // Custom.
    m->settings.RendererKind = 0;
    EXPECT_STREQ(psx_preset_state(m.get()), "Custom") << "the software renderer is no preset's";
}

TEST_F(Presets, ARefusedWritePutsBackWhatTheApplyWrote) {
    f.refuse_key = "video.dithering";
    psx_apply_preset(m.get(), false);
    // Smoothing goes from smooth to sharp, dithering is then refused, and the old smooth is
    // written back. The undo passes through the same callback as a normal write, which is why it
    // shows up in the log.
    EXPECT_EQ(f.writes, (std::vector<std::string>{"smoothing=sharp", "smoothing=smooth"}))
        << "the row written before the refusal is put back, nothing after it is written";
    EXPECT_STREQ(m->status_message, "The Faithful preset was not applied, nothing changed: refused by the fake");
    EXPECT_EQ(m->settings.RendererKind, 0) << "the renderer is set only when every write went through";
    // Without frame interpolation in the game information the presets are off.
    m->game.frame_interpolation_offered = 0;
    EXPECT_FALSE(psx_preset_available(m.get()));
    EXPECT_STREQ(psx_preset_state(m.get()), "Custom");
}

TEST(ModFeatures, DisableAllIsAllOrNothingAndLeavesTheBuiltinPackagesAlone) {
    Fake f;
    f.features = {{"pk.one", "a", true, {}},
                  {"pk.one", "b", true, {}},
                  {"pk.two", "c", true, {}},
                  {"psx.feature.rewind", "rewind", true, {}},
                  {"pk.two", "d", false, {}}};
    VantroLauncherCModProvider p = table(&f);
    auto m = std::make_unique<LauncherModel>();
    m->game.mod_provider = &p;
    // The third switch fails: the two before it come back on, and the failure is the status.
    f.refuse_enable = "c";
    mod_features_disable_all(m.get());
    // Index 4 is left out because that feature was off from the start and must not be counted as
    // restored.
    for (int i : {0, 1, 2, 3}) EXPECT_TRUE(f.features[size_t(i)].enabled) << f.features[size_t(i)].id;
    EXPECT_STREQ(m->status_message, "refused by the fake");
    // The rollback left the starting state behind, so the same table serves for the run that
    // succeeds.
    f.refuse_enable.clear();
    mod_features_disable_all(m.get());
    for (int i : {0, 1, 2, 4}) EXPECT_FALSE(f.features[size_t(i)].enabled) << f.features[size_t(i)].id;
    EXPECT_TRUE(f.features[3].enabled) << "the settings pages own the built-in packages";
    EXPECT_STREQ(m->status_message, "All mod features disabled. Changes apply on PLAY.");
}

TEST(ModFeatures, ListOrderSearchAndFolderUrls) {
    const struct {
        const char *group, *id, *name;
    } rows[] = {{"Advanced", "x", "Alpha"},
                {"Graphics", "debug-server", "Aardvark"},
                {"Graphics", "y", "Zed"},
                {"", "z", "Middle"},
                {"Graphics", "w", "Beta"}};
    std::vector<ModFeatureListItem> items;
    for (const auto& r : rows) {
        ModFeatureListItem it{int(items.size()), {}};
        std::snprintf(it.feature.group, sizeof it.feature.group, "%s", r.group);
        std::snprintf(it.feature.id, sizeof it.feature.id, "%s", r.id);
        std::snprintf(it.feature.name, sizeof it.feature.name, "%s", r.name);
        items.push_back(it);
    }
    // By name alone Aardvark would lead the Graphics group; its debug-server id sends it behind
    // Beta and Zed.
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    std::string order;
    for (const auto& it : items) order += std::string(it.feature.name) + ",";
    EXPECT_EQ(order, "Middle,Beta,Zed,Aardvark,Alpha,") << "the empty group, Graphics (debug-server last), Advanced";
    VantroLauncherCModPackage pk{};
    std::snprintf(pk.name, sizeof pk.name, "Warm Tint");
    std::snprintf(pk.author, sizeof pk.author, "Ana");
    EXPECT_TRUE(mod_text_matches("", pk));
    // The search ignores case and, as the next check shows, looks at the author as well as the
    // name.
    EXPECT_TRUE(mod_text_matches("TINT", pk));
    EXPECT_TRUE(mod_text_matches("ana", pk));
    EXPECT_FALSE(mod_text_matches("cold", pk));
    // Backslashes become slashes, a "." segment disappears, a leading double slash makes the first
    // part the host, and each byte of a UTF-8 character is escaped on its own.
    const struct {
        const char *path, *url;
    } urls[] = {{"D:\\Games\\My Saves", "file:///D:/Games/My%20Saves"},
                {"/home/pat/a b/./c", "file:///home/pat/a%20b/c"},
                {"//server/share", "file://server/share"},
                {"/tmp/\xC3\xA9", "file:///tmp/%C3%A9"}};
    for (const auto& u : urls) EXPECT_EQ(launcher_directory_path_url(u.path), u.url) << u.path;
    std::string url, error;
    EXPECT_FALSE(launcher_directory_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
    EXPECT_FALSE(launcher_directory_url("/nonexistent-psxv-folder", &url, &error));
    EXPECT_EQ(error, "No such file or directory") << "the status query's own reason";
    // Relies on this path being an existing regular file; if it were absent, the reason would be
    // the one from the check above.
    EXPECT_FALSE(launcher_directory_url("/etc/hostname", &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.") << "a file is no folder";
    // The temporary directory is a folder that exists on the running machine, so the successful
    // case needs no set-up.
    const std::string tmp = std::filesystem::temp_directory_path().string();
    EXPECT_TRUE(launcher_directory_url(tmp.c_str(), &url, &error)) << error;
    EXPECT_EQ(url, launcher_directory_path_url(tmp));
}
