// The player settings offered to the launcher as the runtime's own settings:
// listed beside the mods' features, read from and written into the settings
// record, with values the settings do not take refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/user_settings.h"
#include "host/startup/launcher_settings_provider.h"

namespace {

struct Provider : ::testing::Test {
    PSXVantroV4::UserSettings settings;
    LauncherSettingsProvider p;
    const VantroLauncherCModProvider* t = &p.table;
    void SetUp() override { launcher_settings_provider_init(&p, nullptr, &settings); }
    bool option(const char* feature, const char* key, VantroLauncherCModOption* out) {
        VantroLauncherCModFeature f{};
        for (int i = 0; i < t->feature_count(t->context); ++i)
            if (t->feature_get(t->context, i, &f) && !std::strcmp(f.id, feature))
                for (int k = 0; k < f.option_count; ++k)
                    if (t->feature_option_get(t->context, f.package_id, f.id, k, out) && !std::strcmp(out->id, key))
                        return true;
        return false;
    }
    bool set(const char* feature, const char* key, const char* v) {
        return t->feature_set_option(t->context, "psx.runtime.settings", feature, key, v) != 0;
    }
};

}  // namespace

TEST_F(Provider, RuntimeSettingsAreListedReadAndWritten) {
    ASSERT_EQ(t->feature_count(t->context), 2);
    VantroLauncherCModOption o{};
    ASSERT_TRUE(option("general", "controller.anti_deadzone", &o));
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.maximum, 32767);
    EXPECT_FALSE(option("display", "video.internal_resolution", &o)) << "the Display card carries it";
    EXPECT_FALSE(option("general", "runtime.rewind", &o)) << "the rewind rows carry it";
    // Whole numbers, choices, flags and hundredths, each as the settings file keeps it.
    struct Case {
        const char *feature, *key, *typed, *stored;
    } cases[] = {
        {"general", "controller.anti_deadzone", "1200", "1200"},
        {"display", "video.antialiasing_mode", "smaa", "smaa"},
        {"display", "video.scanlines", "true", "true"},
        {"display", "video.bloom", "150", "1.5"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(set(c.feature, c.key, c.typed)) << c.key;
        std::string v;
        EXPECT_TRUE(PSXVantroV4::player_setting_typed_get(settings, c.key, v));
        EXPECT_EQ(v, c.stored) << c.key;
        ASSERT_TRUE(option(c.feature, c.key, &o));
        EXPECT_STREQ(o.value, c.typed) << "read back as the control shows it";
    }
    EXPECT_TRUE(p.changed);
    // Values outside what a setting takes change nothing and say why.
    for (const char* bad : {"40000", "-1", "12abc"}) {
        EXPECT_FALSE(set("general", "controller.anti_deadzone", bad)) << bad;
        EXPECT_NE(std::string(t->error(t->context)).find("Anti-deadzone"), std::string::npos);
    }
    EXPECT_FALSE(set("display", "video.antialiasing_mode", "ultra"));
    std::string v;
    PSXVantroV4::player_setting_typed_get(settings, "controller.anti_deadzone", v);
    EXPECT_EQ(v, "1200");
    VantroLauncherCModChoice c{};
    EXPECT_TRUE(t->feature_choice_get(t->context, "psx.runtime.settings", "display", "video.antialiasing_mode", 3, &c));
    EXPECT_STREQ(c.value, "smaa");
    // Without the mods' table the rest of the table offers nothing.
    EXPECT_EQ(t->package_count, nullptr);
    EXPECT_EQ(t->commit, nullptr);
}
