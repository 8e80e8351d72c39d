// A netplay host's mod plan: the feature-list text's tokens and options, and
// a package manager brought in line with the host's packages, features and
// option values, host-only features left as the user set them.
#include <gtest/gtest.h>

#include <cstring>

#include "mods/package/mod_package_manager.h"
#include "mods/runtime/mod_runtime.h"
#include "../mods_runtime_util.h"
#include "psx_netplay.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

// Checks how a host's mod plan reaches a package manager, from the text up. The list tests feed
// feature lists such as "hud=scale~2+style~flat,music" to the token functions, where commas part
// features, "=" starts the options, "+" parts them and "~" sits between name and value. The plan
// test then passes whole entries through `apply_host_mod_plan`. The fixture scans two packages
// once, and cases work on copies of its manager, so one case's changes do not reach the next.
std::string hud_manifest() {
    return "format_version = 14\nid = \"hp\"\nversion = \"1.0.0\"\nname = \"H\"\n[[target]]\ngame_id = \"*\"\n"
           "[[feature]]\nid = \"hud\"\nname = \"Hud\"\n"
           "[[feature]]\nid = \"music\"\nname = \"Music\"\n"
           "[[feature]]\nid = \"srv\"\nname = \"Server\"\n"
           "[[plugin]]\nfeature = \"srv\"\nid = \"hp.srv\"\nnetplay = \"host_only\"\n"
           "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"S\"\ntype = \"integer\"\ndefault = 1\n"
           "min = 1\nmax = 4\n"
           "[[option]]\nfeature = \"hud\"\nid = \"style\"\nlabel = \"T\"\ntype = \"choice\"\ndefault = \"round\"\n"
           "[[option.choice]]\nvalue = \"flat\"\nlabel = \"F\"\n[[option.choice]]\nvalue = \"round\"\nlabel = \"R\"\n"
           "[[option.choice]]\nvalue = \"2~3\"\nlabel = \"W\"\n";
}

// Enabled by default, so a test can see a plan without this package switch it off.
std::string other_manifest() {
    return "format_version = 14\nid = \"other\"\nversion = \"1.0.0\"\nname = \"O\"\n[[target]]\ngame_id = \"*\"\n"
           "[[feature]]\nid = \"x\"\nname = \"X\"\ndefault_enabled = true\n";
}

// The packages have to be on disk before `scan`, which is what fills the manager. A scan warning
// fails the test as well, since a manifest typo could otherwise drop a feature quietly.
struct NetplayPlan : RuntimeDir {
    ModPackageManager manager;
    void SetUp() override {
        RuntimeDir::SetUp();
        package("hp", hud_manifest());
        package("other", other_manifest());
        manager = ModPackageManager(mods);
        std::string error;
        ASSERT_TRUE(manager.scan(&error)) << error;
        for (const auto& w : manager.scan_warnings) ADD_FAILURE() << w;
        ASSERT_NE(manager.selected_package("hp"), nullptr);
    }
};

// Builds the plan as lobby data: each entry is package, version, features. The struct starts
// zeroed, and `mod_count` grows with each entry. Texts longer than their field are cut by
// snprintf.
PsxLobbyMatchCaps host_plan(std::initializer_list<std::array<const char*, 3>> entries) {
    PsxLobbyMatchCaps m{};
    m.valid = 1;
    for (const auto& e : entries) {
        PsxLobbyModEntry& d = m.mods[m.mod_count++];
        std::snprintf(d.package_id, sizeof d.package_id, "%s", e[0]);
        std::snprintf(d.version, sizeof d.version, "%s", e[1]);
        std::snprintf(d.features, sizeof d.features, "%s", e[2]);
    }
    return m;
}

TEST(NetplayFeatureList, TokensNameFeaturesByTheirTextBeforeTheEqualsSign) {
    // An empty list wants everything. An empty token between commas counts as a feature with an
    // empty name, but nothing follows a trailing comma, so "a,,b" wants "" and "a," does not.
    // Option names are not features: "hud=scale~2" does not want "scale".
    struct Case {
        const char* list;
        const char* feature;
        bool wanted;
    } cases[] = {
        {"a,,b", "b", true},
        {"a,,b", "", true},
        {"a,", "", false},
        {"", "anything", true},
        {"hud=scale~2,music", "music", true},
        {"hud=scale~2", "scale", false},
        {"music=", "music", true},
        {"hud=x~1,hud", "hud", true},
    };
    for (const Case& c : cases) EXPECT_EQ(feat_csv_wants(c.list, c.feature), c.wanted) << c.list << " / " << c.feature;
    std::string name, options;
    // The split is at the first "=", so later ones stay in the option text.
    feat_token_split("hud=scale~2~3=x", &name, &options);
    EXPECT_EQ(name, "hud");
    EXPECT_EQ(options, "scale~2~3=x");
}

TEST_F(NetplayPlan, OptionListsApplyTheFirstTokenOfTheFeatureOrFailAsMalformed) {
    const std::string malformed = "hp/hud: malformed option in netplay mod plan";
    // Only the first token for the feature is read, so in "hud=scale~2,hud=style~flat" the style
    // stays "round". One trailing "+" is allowed, an empty option in the middle is not. The value
    // runs from the first "~", which lets "style~2~3" choose "2~3".
    struct Case {
        const char* list;
        bool ok;
        const char* scale;
        const char* style;
        std::string error;
    } cases[] = {
        {"music=", true, "1", "round", ""},
        {"hud=scale", false, "1", "round", malformed},
        {"hud=~2", false, "1", "round", malformed},
        {"hud=scale~2+", true, "2", "round", ""},
        {"hud=scale~2++style~flat", false, "2", "round", malformed},
        {"hud=scale~2,hud=style~flat", true, "2", "round", ""},
        {"hud=style~2~3", true, "1", "2~3", ""},
        {"hud=colour~red", false, "1", "round", "unknown feature option"},  // the manager's own word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // Options are set one by one as they are read: "scale~2++style~flat" fails but leaves
        // scale at 2. A caller who needs all or nothing must work on a copy, as here.
        ModPackageManager m = manager;
        std::string error;
        EXPECT_EQ(feat_csv_apply_options(m, "hp", "hud", c.list, &error), c.ok);
        EXPECT_EQ(m.feature_option_value("hp", "hud", "scale"), c.scale);
        EXPECT_EQ(m.feature_option_value("hp", "hud", "style"), c.style);
        if (c.ok) EXPECT_EQ(error, "");
        else EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    // A null list is accepted and means no options.
    EXPECT_TRUE(feat_csv_apply_options(manager, "hp", "hud", nullptr, &error));
}

TEST_F(NetplayPlan, TheHostsPlanSwitchesFeaturesButLeavesHostOnlyOnesAsTheUserSetThem) {
    std::string error;
    ASSERT_TRUE(manager.set_feature_enabled("hp", "srv", true, &error)) << error;
    // An empty feature list wants every feature; a package the host does not run goes off.
    ModPackageManager m = manager;
    ASSERT_TRUE(apply_host_mod_plan(m, host_plan({{"hp", "1.0.0", ""}}), &error)) << error;
    EXPECT_TRUE(m.feature_enabled("hp", "hud"));
    EXPECT_TRUE(m.feature_enabled("hp", "music"));
    // On because the user set it, not because the plan wants every feature; the next part shows
    // the same feature staying off.
    EXPECT_TRUE(m.feature_enabled("hp", "srv"));
    EXPECT_FALSE(m.feature_enabled("other", "x"));
    EXPECT_EQ(m.feature_option_value("hp", "hud", "scale"), "1");
    // Named features with options; the user's host-only feature stays off when the user left it off.
    m = manager;
    ASSERT_TRUE(m.set_feature_enabled("hp", "srv", false, &error)) << error;
    // An entry with an empty version is met by the installed package. "music" is not in the list,
    // so it goes off.
    ASSERT_TRUE(
        apply_host_mod_plan(m, host_plan({{"hp", "", "hud=scale~3+style~flat"}, {"other", "1.0.0", "x"}}), &error))
        << error;
    EXPECT_TRUE(m.feature_enabled("hp", "hud"));
    EXPECT_FALSE(m.feature_enabled("hp", "music"));
    EXPECT_FALSE(m.feature_enabled("hp", "srv"));
    EXPECT_TRUE(m.feature_enabled("other", "x"));
    EXPECT_EQ(m.feature_option_value("hp", "hud", "scale"), "3");
    EXPECT_EQ(m.feature_option_value("hp", "hud", "style"), "flat");

    // An empty version leaves its place out of the message. In "hud,,music" the empty token is
    // looked up as a feature name, so that message ends after "feature " with no name.
    struct Refusal {
        PsxLobbyMatchCaps plan;
        std::string error;
    } refusals[] = {
        {host_plan({{"ghost", "2.0.0", ""}}), "ghost 2.0.0 is not installed"},
        {host_plan({{"ghost", "", ""}}), "ghost is not installed"},
        {host_plan({{"hp", "1.0.0", "hud,zzz"}}), "hp: unknown netplay feature zzz"},
        {host_plan({{"hp", "1.0.0", "hud,,music"}}), "hp: unknown netplay feature "},
        {host_plan({{"hp", "1.0.0", "hud=scale"}}), "hp/hud: malformed option in netplay mod plan"},
    };
    for (const Refusal& r : refusals) {
        ModPackageManager copy = manager;
        error.clear();
        EXPECT_FALSE(apply_host_mod_plan(copy, r.plan, &error)) << r.error;
        EXPECT_NE(error.find(r.error), std::string::npos) << error;
    }
    // Entries past the twelfth do not exist.
    PsxLobbyMatchCaps big = host_plan({{"hp", "1.0.0", "hud"}});
    // The count comes from the lobby data and may exceed the array. It must be capped before the
    // entries are read; here 40 still applies the one real entry.
    big.mod_count = 40;
    m = manager;
    EXPECT_TRUE(apply_host_mod_plan(m, big, &error)) << error;
    EXPECT_TRUE(m.feature_enabled("hp", "hud"));
}

}  // namespace
