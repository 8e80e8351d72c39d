// The launcher's services for its host: the switch parser, the version text,
// the text-path registry and the filters over features and packages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/app/launcher_host_iface.h"

namespace {

// The parser closes the gaps in argv itself: of six words, the two switches before "--" go, so
// argc falls to 4. The "--launcher" after "--" stays as an ordinary word.
TEST(HostInterface, SwitchesAreTakenOutUpToTheTwoHyphens) {
    std::vector<std::string> words = {"game.exe", "--launcher", "-x", "--skip-launcher", "--", "--launcher"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    // argc doesn't count this closing null, but the parser has to move it down with the words,
    // which the check of argv[4] proves.
    argv.push_back(nullptr);
    int argc = int(words.size());
    EXPECT_EQ(vantro_launcher_parse_cli_args(&argc, argv.data()), 2);
    ASSERT_EQ(argc, 4);
    EXPECT_STREQ(argv[1], "-x");
    EXPECT_STREQ(argv[2], "--");
    EXPECT_STREQ(argv[3], "--launcher");
    EXPECT_EQ(argv[4], nullptr);
    EXPECT_EQ(vantro_launcher_parse_cli_args(nullptr, argv.data()), 0);
    // Result 2 skips and 1 shows, whatever the default says; only 0, no switch given, falls back
    // to by_default.
    struct Skip {
        int result, by_default, skip;
    } skips[] = {{2, 0, 1}, {1, 1, 0}, {0, 1, 1}, {0, 0, 0}};
    for (const Skip& s : skips) EXPECT_EQ(vantro_launcher_cli_should_skip(s.result, s.by_default), s.skip);
    EXPECT_EQ(std::strlen(vantro_launcher_set_game_version(std::string(200, 'v').c_str())), 127u);
    // Null clears the text; the 127 characters kept by the call before don't linger.
    EXPECT_STREQ(vantro_launcher_set_game_version(nullptr), "");
}

TEST(HostInterface, TextPathsAreKeptByTheirKeyAndChecked) {
    int owner = 0;
    VantroLauncherCModTextPaths a{}, b{}, out{};
    std::snprintf(a.path, sizeof a.path, "Presets");
    a.extra_count = 1;
    std::snprintf(a.extras[0], sizeof a.extras[0], "*.pfx");
    // The copy differs from a only in its extra, so reading it back tells which of the two
    // registrations holds.
    b = a;
    std::snprintf(b.extras[0], sizeof b.extras[0], "*.glsl");
    EXPECT_EQ(vantro_launcher_register_mod_text_path_v1(&owner, "pkg", nullptr, "shader", &a), 1);
    EXPECT_EQ(vantro_launcher_register_mod_text_path_v1(&owner, "pkg", "", "shader", &b), 1)
        << "null and empty features are one key";
    ASSERT_EQ(vantro_launcher_get_mod_text_path_v1(&owner, "pkg", nullptr, "shader", &out), 1);
    EXPECT_STREQ(out.extras[0], "*.glsl");
    // Null paths remove the entry and still return 1. This also frees its place for the count of
    // 128 below.
    EXPECT_EQ(vantro_launcher_register_mod_text_path_v1(&owner, "pkg", nullptr, "shader", nullptr), 1);
    EXPECT_EQ(vantro_launcher_get_mod_text_path_v1(&owner, "pkg", nullptr, "shader", &out), 0);
    VantroLauncherCModTextPaths bad = a;
    bad.extra_count = 9;
    EXPECT_EQ(vantro_launcher_register_mod_text_path_v1(&owner, "pkg", nullptr, "x", &bad), 0);
    bad = a;
    // Fills the array to its last byte, leaving no terminating zero inside it.
    std::memset(bad.extras[0], 'x', sizeof bad.extras[0]);
    EXPECT_EQ(vantro_launcher_register_mod_text_path_v1(&owner, "pkg", nullptr, "x", &bad), 0)
        << "an extra without its end";
    EXPECT_EQ(vantro_launcher_register_mod_text_path_v1(&owner, "", nullptr, "x", &a), 0);
    // Keys "o0" to "o127" all fit only because "shader" was removed and the refused registrations
    // took no place.
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(
            vantro_launcher_register_mod_text_path_v1(&owner, "pkg", nullptr, ("o" + std::to_string(i)).c_str(), &a),
            1);
    EXPECT_EQ(vantro_launcher_register_mod_text_path_v1(&owner, "pkg", nullptr, "o128", &a), 0) << "the 129th key";
    // One call drops every key of this owner. It has to run before the test ends, as the owner's
    // address is that of a local.
    vantro_launcher_unregister_mod_text_paths(&owner);
    EXPECT_EQ(vantro_launcher_get_mod_text_path_v1(&owner, "pkg", nullptr, "o0", &out), 0);
}

// A provider of three features: two of package "a" (one concealable), one concealable of "b".
struct Fake {
    static int32_t count(void*) { return 3; }
    // Feature 0 is "a", plain and disabled; 1 is "a", hidden and enabled; 2 is "b", hidden and
    // disabled. The expected counts below rest on this table.
    static int32_t get(void*, int32_t i, VantroLauncherCModFeature* f) {
        std::memset(f, 0, sizeof *f);
        std::snprintf(f->package_id, sizeof f->package_id, "%s", i < 2 ? "a" : "b");
        f->hidden = i != 0;
        f->enabled = i == 1;
        return 1;
    }
    static int32_t set(void*, const char*, const char*, const char*, const char*) { return ++calls, 1; }
    static inline int calls = 0;
};

TEST(HostInterface, FiltersFollowTheConcealSwitch) {
    VantroLauncherCModProvider p{};
    p.feature_count = Fake::count;
    p.feature_get = Fake::get;
    p.feature_set_option = Fake::set;
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 2) << "switch off: the concealable one only when enabled";
    // The package stays listed although its one feature isn't counted above: with the switch off,
    // packages aren't filtered by it.
    EXPECT_EQ(launcher_mod_package_listed(&p, "b"), 1);
    p.hide_hidden_features = 1;
    // Being enabled no longer saves feature 1, so just feature 0 is left.
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, "a"), 1) << "a feature that cannot be concealed keeps it";
    EXPECT_EQ(launcher_mod_package_listed(&p, "b"), 0);
    // A package without features has nothing to conceal, so it's kept.
    EXPECT_EQ(launcher_mod_package_listed(&p, "none"), 1);
    VantroLauncherCModFeature f{};
    Fake::get(nullptr, 2, &f);
    EXPECT_EQ(launcher_mod_feature_concealed(&p, &f), 1);
    std::snprintf(f.package_id, sizeof f.package_id, "psx.runtime.settings");
    // With hidden cleared, the package id alone can cause the refusal.
    f.hidden = 0;
    EXPECT_EQ(launcher_mod_feature_listed(&p, &f), 0) << "the runtime settings are drawn on their own pages";
    EXPECT_EQ(launcher_mod_text_path_set(&p, "a", "f", "o", std::string(128, 'p').c_str()), 0);
    EXPECT_EQ(Fake::calls, 0) << "a path too long never reaches the provider";
    EXPECT_EQ(launcher_mod_text_path_set(&p, "a", "f", "o", "x.pfx"), 1);
    EXPECT_EQ(launcher_mod_text_path_set(&p, "a", nullptr, "o", "x.pfx"), 0) << "no package-level set";
    EXPECT_STREQ(launcher_i18n_language(), "en");
}

}  // namespace
