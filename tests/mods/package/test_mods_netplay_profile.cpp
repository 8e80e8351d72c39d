// Netplay commits of a title that registered a netplay profile: the plan is
// the profile's simulation plugin with the shared settings, the declared
// content or the loading plan; a host's offer must resolve to the same
// fingerprints, and the user's own selection returns when the session ends.
#include <gtest/gtest.h>

#include <cstring>

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "../mods_runtime_util.h"
#include "psx_netplay.h"
#include "mods/runtime/netplay_profile.h"
#include "vantro_launcher_mods.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

// Runs whole netplay commits against packages, plugins and a disc image made for each test. A
// profile is registered, the user's features and options are set, a host offer may be placed in
// the lobby, and `commit` then leaves either a resolved plan or an error in the shared runtime
// state. The tests read the plan, its fingerprints and the manager from there. Ending the session
// must bring the user's own selection back, and the fixture clears the shared state between tests.
void noop() {}

// Nothing here unregisters plugins, so a later test in the same process finds them present and
// returns early. "title.sim" is registered first and stands for the whole group.
bool register_plugins() {
    if (mod_plugin_registered("title.sim")) return true;
    bool ok = true;
    for (const char* id : {"title.sim", "title.wide", "skin.red", "skin.blue", "load.resident"})
        ok = ok && mod_register_activation_plugin(id, noop);
    return ok;
}

std::string header(const char* id) {
    return std::string("format_version = 14\nid = \"") + id + "\"\nversion = \"1.0.0\"\nname = \"N\"\n[[target]]\n" +
        "game_id = \"*\"\n";
}

// The defaults, speed 1 and view "narrow", matter: they turn up in settings fingerprints whenever
// neither the user nor the host gives a value.
std::string title_manifest() {
    return header("title") +
        "[[feature]]\nid = \"rules\"\nname = \"Rules\"\n"
        "[[option]]\nfeature = \"rules\"\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\ndefault = 1\n"
        "min = 1\nmax = 4\n"
        "[[option]]\nfeature = \"rules\"\nid = \"view\"\nlabel = \"V\"\ntype = \"choice\"\ndefault = \"narrow\"\n"
        "[[option.choice]]\nvalue = \"narrow\"\nlabel = \"N\"\n[[option.choice]]\nvalue = \"wide\"\nlabel = \"W\"\n";
}

// The "art" resource names a file but gives no size or digest, which is what the refusal test
// relies on. "red" and "blue" are plain plugin features, of which the profile declares only the
// first.
std::string skins_manifest() {
    return header("skins") +
        "[[feature]]\nid = \"red\"\nname = \"Red\"\n[[feature]]\nid = \"blue\"\nname = \"Blue\"\n"
        "[[feature]]\nid = \"art\"\nname = \"Art\"\n"
        "[[plugin]]\nfeature = \"red\"\nid = \"skin.red\"\n[[plugin]]\nfeature = \"blue\"\nid = \"skin.blue\"\n"
        "[[resource]]\nfeature = \"art\"\nid = \"pic\"\nlabel = \"Picture\"\ndefault = \"art.bin\"\n";
}

std::string load_manifest() {
    return header("load") +
        "[[feature]]\nid = \"resident\"\nname = \"Resident\"\n"
        "[[plugin]]\nfeature = \"resident\"\nid = \"load.resident\"\n";
}

// Kept at namespace scope because the profile stores a pointer to this array and not a copy.
const DEREviContentFeature kContent[] = {{"skins", "red"}, {"skins", "art"}};

// Setting the view option to "wide" is what brings the renderer plugin into the plan.
DEREviNetplayProfile settings_profile() {
    DEREviNetplayProfile p{};
    p.simulation_plugin = "title.sim";
    p.version = "1.2";
    p.settings_package = "title";
    p.settings_feature = "rules";
    p.renderer_plugin = "title.wide";
    p.renderer_option = "view";
    p.renderer_option_value = "wide";
    return p;
}

// `content_feature_count` has to match the length of `kContent`; the pointer alone does not carry
// it.
DEREviNetplayProfile content_profile() {
    DEREviNetplayProfile p = settings_profile();
    p.content_features = kContent;
    p.content_feature_count = 2;
    return p;
}

// Has neither settings nor content, only the one loading feature a session may switch.
DEREviNetplayProfile loading_profile() {
    DEREviNetplayProfile p{};
    p.simulation_plugin = "title.sim";
    p.version = "2.0";
    p.loading_package = "load";
    p.loading_feature = "resident";
    p.loading_plugin = "load.resident";
    return p;
}

struct Offer {
    const char* package;
    const char* features;
};

// Each entry gets version 1.0.0, the one installed. With no `fp` the offer carries an empty plan
// fingerprint, so cases about the entries themselves need no valid one.
PsxLobbyMatchCaps offer(std::initializer_list<Offer> entries, const std::string& fp = "") {
    PsxLobbyMatchCaps match{};
    match.valid = 1;
    for (const Offer& e : entries) {
        PsxLobbyModEntry& m = match.mods[match.mod_count++];
        std::snprintf(m.package_id, sizeof m.package_id, "%s", e.package);
        std::snprintf(m.version, sizeof m.version, "1.0.0");
        std::snprintf(m.features, sizeof m.features, "%s", e.features);
    }
    std::snprintf(match.mod_plan_fp, sizeof match.mod_plan_fp, "%s", fp.c_str());
    return match;
}

std::string sha256_hex_of(const std::string& text) { return sha256_hex(text.data(), text.size()); }

struct TitleProfile : RuntimeDir {
    fs::path iso;
    DEREviNetplayProfile profile{};

    void SetUp() override {
        RuntimeDir::SetUp();
        // The registered profile belongs to the process, not to the fixture, so one left by
        // another test must go before this one starts.
        psx_mod_netplay_profile_reset_for_test();
        ASSERT_TRUE(register_plugins());
        package("title", title_manifest());
        package("skins", skins_manifest());
        // The resource file goes inside the installed package folder, next to the manifest that
        // names it.
        write_file(mods / "installed" / "skins" / "1.0.0" / "art.bin", "pixels");
        package("load", load_manifest());
        iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
        std::string error;
        // Initialisation comes after the packages are written, so that the runtime finds them.
        ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
    }
    void TearDown() override {
        // The session ends first, while the profile and the directory it ran with still exist. The
        // lobby offer is taken away next, because tests set it from their own local variables.
        mod_runtime_end_netplay();
        psx_lobby_set_match_caps_for_test(nullptr);
        psx_mod_netplay_profile_reset_for_test();
        RuntimeDir::TearDown();
    }
    void register_profile(const DEREviNetplayProfile& p) {
        // Registered from the fixture's member, not from the argument, so the address handed over
        // stays valid after this call returns.
        profile = p;
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    }
    void enable(const char* package, const char* feature, bool on = true) {
        std::string error;
        ASSERT_TRUE(mods_state().manager.set_feature_enabled(package, feature, on, &error)) << error;
    }
    // The plan's plugins as "id@package/feature".
    std::vector<std::string> plan() {
        std::vector<std::string> out;
        for (const auto& p : mods_state().resolution.plugins)
            out.push_back(p.id + "@" + p.package_id + "/" + p.feature_id);
        return out;
    }
    // Captures stderr around the commit so that tests can compare the log text exactly. Leave out
    // `out` when only the result matters.
    bool commit(std::string& error, std::string* out = nullptr) {
        testing::internal::CaptureStderr();
        const bool ok = mod_runtime_commit_netplay(iso.string(), &error);
        const std::string text = testing::internal::GetCapturedStderr();
        if (out) *out = text;
        return ok;
    }
    std::map<std::string, std::string> settings_values() {
        return mods_state().resolution.selections["title"].features["rules"].values;
    }
};

TEST_F(TitleProfile, WithoutAProfileTheSessionRunsWithoutMods) {
    enable("skins", "red");
    // Starts with old text to show that a successful commit clears the caller's error.
    std::string error = "stale", out;
    EXPECT_TRUE(commit(error, &out));
    EXPECT_EQ(error, "");
    EXPECT_EQ(out, "psxvantro: mods cleared for netplay (vanilla session)\n");
    // The enabled skin is left out: with no profile the session does not fall back to the user's
    // mods.
    EXPECT_TRUE(plan().empty());
    EXPECT_FALSE(psx_mod_netplay_is_active());
}

// The user's own settings and declared content, no host offer: the plan
// holds the content that is declared, the settings under the simulation
// plugin, and its fingerprint covers both.
TEST_F(TitleProfile, SettingsAndDeclaredContentCommitTheProfilesPlan) {
    register_profile(content_profile());
    enable("skins", "red");
    enable("skins", "blue");  // not declared: stays out of the session
    std::string error;
    ASSERT_TRUE(mods_state().manager.set_feature_option("title", "rules", "speed", "3", &error)) << error;

    std::string out;
    ASSERT_TRUE(commit(error, &out)) << error;
    EXPECT_EQ(error, "");
    // Content plugins come before the simulation plugin, and the comparison depends on that order.
    // The simulation plugin is listed under the settings feature, which has no plugin of its own
    // in its manifest.
    EXPECT_EQ(plan(), (std::vector<std::string>{"skin.red@skins/red", "title.sim@title/rules"}));
    // The full set of options is carried, so "view" is there with its default although only
    // "speed" was set.
    EXPECT_EQ(settings_values(), (std::map<std::string, std::string>{{"speed", "3"}, {"view", "narrow"}}));

    // The fingerprints rebuilt from their texts: the settings, then the content over them.
    const std::string sf = sha256_hex_of("psx-trusted-settings-v1\ntitle\n1.0.0\nrules\nspeed=3\nview=narrow\n");
    // While the session runs, this holds the user's own manager, in which "blue" is still on.
    // Taking a copy and switching "blue" off gives the declared content without touching what will
    // be restored.
    ModPackageManager red_only = mod_netplay_offline_manager().value();
    ASSERT_TRUE(red_only.set_feature_enabled("skins", "blue", false, &error)) << error;
    const ModResolution content = red_only.resolve("SLUS_000.01", "", mods_state().measured_disc_digest, false);
    ASSERT_TRUE(content.ok);
    // The settings digest is hashed again together with the content's own fingerprint, so a change
    // in either one changes the result. There is no newline at the end of this text.
    const std::string cf = sha256_hex_of("psx-trusted-profile-content-v1\n" + sf + "\n" + content.fingerprint);
    EXPECT_EQ(mods_state().resolution.fingerprint, cf);
    EXPECT_EQ(mod_runtime_session_plan_fp(), cf);
    EXPECT_EQ(
        out,
        "psxvantro: verified title netplay content " + cf + "\npsxvantro: title netplay profile title.sim (1.2)\n");
    EXPECT_TRUE(psx_mod_netplay_is_active());
    // Snapshots hold the title's simulation, not the content packages.
    EXPECT_EQ(mod_runtime_snapshot_package_active("title.sim"), 1);
    EXPECT_EQ(mod_runtime_snapshot_package_active("skins"), 0);
    // The session's manager carries the declared content alone; the user's comes back afterwards.
    EXPECT_FALSE(mods_state().manager.feature_enabled("skins", "blue"));
    // Ending the session swaps the user's manager back in: "blue" returns, and speed is still 3.
    mod_runtime_end_netplay();
    EXPECT_TRUE(mods_state().manager.feature_enabled("skins", "blue"));
    EXPECT_EQ(mods_state().manager.feature_option_value("title", "rules", "speed"), "3");
    EXPECT_FALSE(psx_mod_netplay_is_active());
    EXPECT_TRUE(plan().empty());
}

// Content travels only with its size and digest known to every player.
TEST_F(TitleProfile, DeclaredContentWithAnUnverifiedResourceIsRefused) {
    register_profile(content_profile());
    enable("skins", "art");
    enable("skins", "blue");
    std::string error;
    EXPECT_FALSE(commit(error));
    // "red" is off here, so "art" alone causes the refusal. The message names the package, feature
    // and resource.
    EXPECT_EQ(error, "skins/art: netplay requires a verified size and SHA-256 for resource pic");
    EXPECT_TRUE(plan().empty());
    EXPECT_FALSE(psx_mod_netplay_is_active());
    EXPECT_TRUE(mods_state().manager.feature_enabled("skins", "blue"));
    EXPECT_TRUE(mods_state().manager.feature_enabled("skins", "art"));
    // A refused commit must not leave a saved manager behind, or a later session end could bring
    // back an old selection.
    EXPECT_FALSE(mod_netplay_offline_manager().has_value());
}

// A host's offer: refused with the reason and nothing changed, or taken when
// this machine resolves it to the host's content fingerprint.
TEST_F(TitleProfile, AHostsOfferMustResolveToItsFingerprint) {
    register_profile(content_profile());
    enable("skins", "blue");
    std::string error;
    ASSERT_TRUE(mods_state().manager.set_feature_option("title", "rules", "speed", "3", &error)) << error;
    const std::string wrong(64, 'a');
    // All but the first offer are refused for their entries: settings missing or repeated, content
    // repeated, undeclared or without named features. An empty feature list is not read as "all"
    // here, so {"skins", ""} fails. The first offer is well formed and is refused only because 64
    // letters 'a' are not the fingerprint it resolves to.
    struct Case {
        PsxLobbyMatchCaps match;
        const char* message;
    } cases[] = {
        {offer({{"title", "rules=speed~2"}, {"skins", "red"}}, wrong),
         "Title netplay settings or verified content differs from the host offer"},
        {offer({{"skins", "red"}}), "Title netplay settings offer is missing"},
        {offer({{"title", "rules"}, {"title", "rules"}}), "Title netplay offer repeats its settings package"},
        {offer({{"title", "rules"}, {"skins", "red"}, {"skins", "red"}}),
         "Title netplay offer repeats content package skins"},
        {offer({{"title", "rules"}, {"skins", "red,blue"}}),
         "skins/blue: feature is not declared for this title's netplay"},
        {offer({{"title", "rules"}, {"skins", ""}}), "Title netplay content requires a version and declared features"},
        {offer({{"title", "rules,rules"}}), "Title netplay profile accepts only its declared settings feature"},
        {offer({}), "Title netplay settings offer is missing or invalid"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.message);
        psx_lobby_set_match_caps_for_test(&c.match);
        error.clear();
        EXPECT_FALSE(commit(error));
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(plan().empty());
        EXPECT_FALSE(psx_mod_netplay_is_active());
        // Both skins are checked because a commit that failed halfway could have switched "blue"
        // off or left the host's "red" on.
        EXPECT_TRUE(mods_state().manager.feature_enabled("skins", "blue"));
        EXPECT_FALSE(mods_state().manager.feature_enabled("skins", "red"));
    }

    // The host's own fingerprint of the same offer: the host's options over the defaults.
    PsxLobbyMatchCaps match = offer({{"title", "rules=speed~2"}, {"skins", "red"}});
    std::string cf;
    // The fingerprint is worked out from the entries while the offer's own field is still empty,
    // then written into it. The commit has to reach the same value by itself.
    ASSERT_TRUE(mod_runtime_netplay_profile_content_fingerprint(match, iso.string(), cf, &error)) << error;
    std::snprintf(match.mod_plan_fp, sizeof match.mod_plan_fp, "%s", cf.c_str());
    psx_lobby_set_match_caps_for_test(&match);
    ASSERT_TRUE(commit(error)) << error;
    EXPECT_EQ(plan(), (std::vector<std::string>{"skin.red@skins/red", "title.sim@title/rules"}));
    // Speed is the host's 2 and not the user's 3. View was not in the offer and takes the
    // manifest's default.
    EXPECT_EQ(settings_values(), (std::map<std::string, std::string>{{"speed", "2"}, {"view", "narrow"}}));
    EXPECT_EQ(mod_runtime_session_plan_fp(), cf);
    mod_runtime_end_netplay();
    EXPECT_FALSE(mods_state().manager.feature_enabled("skins", "red"));
    EXPECT_TRUE(mods_state().manager.feature_enabled("skins", "blue"));
}

// Settings alone: the plan's fingerprint is the profile identity, the
// renderer joins for its option value, and a settings offer is compared by
// its settings fingerprint.
TEST_F(TitleProfile, ASettingsProfileCommitsItsSettingsAndRenderer) {
    // No content is declared here, so the plan is made from the settings and the renderer alone.
    register_profile(settings_profile());
    std::string error;
    ASSERT_TRUE(mods_state().manager.set_feature_option("title", "rules", "view", "wide", &error)) << error;
    std::string out;
    ASSERT_TRUE(commit(error, &out)) << error;
    // "wide" matches the profile's renderer value, so "title.wide" joins. It comes from the
    // profile, hence the empty package and feature.
    EXPECT_EQ(plan(), (std::vector<std::string>{"title.sim@title/rules", "title.wide@/"}));
    // Room for 64 hex digits and the ending NUL.
    char identity[65];
    ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
    EXPECT_EQ(mods_state().resolution.fingerprint, identity);
    // With settings alone and no host offer there is no session plan fingerprint, although the
    // resolution has one of its own.
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_EQ(out, "psxvantro: title netplay profile title.sim (1.2)\n");
    // The identity holds the settings fingerprint: other settings, another identity.
    ASSERT_TRUE(mods_state().manager.set_feature_option("title", "rules", "speed", "4", &error)) << error;
    // Commits again without ending the first session, and the new speed has to show in the
    // identity.
    ASSERT_TRUE(commit(error)) << error;
    EXPECT_NE(mods_state().resolution.fingerprint, identity);

    // The entry itself is valid, so the refusal can only come from the fingerprint.
    PsxLobbyMatchCaps match = offer({{"title", "rules=view~narrow"}}, std::string(64, 'b'));
    psx_lobby_set_match_caps_for_test(&match);
    EXPECT_FALSE(commit(error));
    EXPECT_EQ(error, "Title netplay settings fingerprint does not match the host offer");
    std::string sf;
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(match, sf, &error)) << error;
    // The offer leaves speed out, and the text holds speed=1, the manifest's default, not the 4
    // set above. A player's local values must not enter the host's settings, or two machines would
    // never agree.
    EXPECT_EQ(sf, sha256_hex_of("psx-trusted-settings-v1\ntitle\n1.0.0\nrules\nspeed=1\nview=narrow\n"));
    std::snprintf(match.mod_plan_fp, sizeof match.mod_plan_fp, "%s", sf.c_str());
    psx_lobby_set_match_caps_for_test(&match);
    ASSERT_TRUE(commit(error)) << error;
    EXPECT_EQ(plan(), std::vector<std::string>{"title.sim@title/rules"});  // narrow: no renderer
}

TEST_F(TitleProfile, UnregisteredPluginsRefuseTheCommit) {
    // Each case starts from a working profile and breaks one plugin name, so the message can only
    // come from that name.
    struct Case {
        void (*edit)(DEREviNetplayProfile&);
        const char* message;
    } cases[] = {
        {[](DEREviNetplayProfile& p) { p.simulation_plugin = "title.absent"; },
         "Title netplay simulation plugin is not registered"},
        {[](DEREviNetplayProfile& p) { p.renderer_plugin = "title.absent"; },
         "Title netplay renderer plugin is not registered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The profile of the previous case is dropped first, since `register_profile` demands that
        // registration succeeds.
        psx_mod_netplay_profile_reset_for_test();
        DEREviNetplayProfile p = settings_profile();
        c.edit(p);
        register_profile(p);
        std::string error;
        // The renderer is needed only when the view is "wide". With the default "narrow" the
        // second case would have no reason to fail.
        ASSERT_TRUE(mods_state().manager.set_feature_option("title", "rules", "view", "wide", &error)) << error;
        EXPECT_FALSE(commit(error));
        EXPECT_EQ(error, c.message);
        // The message reaches the caller and is also kept in the runtime state.
        EXPECT_EQ(mods_state().error, c.message);
        EXPECT_TRUE(plan().empty());
        EXPECT_FALSE(psx_mod_netplay_is_active());
    }
}

// The loading plan: only the profile's loading feature, switched as the host
// chose it; the user's other mods stay out of the session.
TEST_F(TitleProfile, ALoadingProfileRunsOnlyItsLoadingFeature) {
    register_profile(loading_profile());
    enable("skins", "red");
    enable("load", "resident");
    // The launcher's lobby lists the loading feature alone.
    mod_runtime_set_netplay_lobby_view(true);
    VantroLauncherCModProvider* provider = mod_runtime_launcher_provider();
    // Outside the lobby view the count is 5: one feature in "title", three in "skins" and one in
    // "load". Inside it, only the loading feature is left.
    EXPECT_EQ(provider->feature_count(provider->context), 1);
    mod_runtime_set_netplay_lobby_view(false);
    EXPECT_EQ(provider->feature_count(provider->context), 5);

    // Taken before the commit, as a host would for its offer. The enabled "red" skin does not make
    // it differ from the plan the session ends up with, which holds the loading feature alone.
    const std::string host_fp = mod_runtime_plan_fingerprint_portable(iso.string(), nullptr);
    ASSERT_EQ(host_fp.size(), 64u);
    std::string error, out;
    ASSERT_TRUE(commit(error, &out)) << error;
    // This profile names no settings package, so the simulation plugin stands without package and
    // feature.
    EXPECT_EQ(plan(), (std::vector<std::string>{"load.resident@load/resident", "title.sim@/"}));
    EXPECT_EQ(mod_runtime_session_plan_fp(), host_fp);
    EXPECT_EQ(psx_mod_netplay_loading(), 1);
    EXPECT_EQ(out,
              "psxvantro: title netplay loading = resident assets\npsxvantro: title netplay profile title.sim (2.0)\n");
    EXPECT_FALSE(mods_state().manager.feature_enabled("skins", "red"));
    mod_runtime_end_netplay();
    EXPECT_TRUE(mods_state().manager.feature_enabled("skins", "red"));
    EXPECT_EQ(psx_mod_netplay_loading(), 0);

    // An extra package or an extra feature is refused, and so is a right-looking entry with the
    // wrong fingerprint. An offer with no entries is valid: it means the disc's own loader, so the
    // plan has the simulation plugin alone, one instead of two, even though the user has
    // "resident" on.
    struct Case {
        PsxLobbyMatchCaps match;
        const char* message;  // empty: committed
        const char* loader;
        size_t plugins;
    } cases[] = {
        {offer({{"load", "resident"}, {"skins", "red"}}), "Unsupported mod in the title netplay loading plan", "", 0},
        {offer({{"load", "resident,other"}}), "Unsupported mod in the title netplay loading plan", "", 0},
        {offer({{"load", "resident"}}, std::string(64, 'c')),
         "Title loading option differs from the host's verified plan", "", 0},
        {offer({{"load", "resident"}}, host_fp), "", "resident assets", 2},
        {offer({}), "", "original disc loader", 1},  // the host runs the disc's own loader
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.message);
        psx_lobby_set_match_caps_for_test(&c.match);
        const bool ok = commit(error, &out);
        // An empty message marks a case that must commit, so its first character decides which
        // result is expected.
        EXPECT_EQ(ok, !*c.message);
        EXPECT_EQ(plan().size(), c.plugins);
        if (ok) {
            EXPECT_NE(out.find(std::string("title netplay loading = ") + c.loader), std::string::npos) << out;
        } else {
            EXPECT_EQ(error, c.message);
        }
        // Called after refusals too, where no session is running. Ending each round puts the
        // user's manager back, so the next offer starts from the same selection.
        mod_runtime_end_netplay();
        // "resident" must be on again even after the round in which the host chose the disc's
        // loader.
        EXPECT_TRUE(mods_state().manager.feature_enabled("load", "resident"));
    }
}

}  // namespace
