// The title netplay profile registry: which records a title may register,
// the aspect a registration starts with, and the content identity's bytes
// checked against an independent hash of the same fields.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/runtime/netplay_profile.h"

namespace {

// The smallest record the registry accepts. All other fields start as null or zero, so each case
// adds only what it is about.
DEREviNetplayProfile base() {
    DEREviNetplayProfile p{};
    p.simulation_plugin = "title.sim";
    p.version = "1.0";
    return p;
}

// Two features of the same package are allowed; the pair as a whole tells them apart.
const DEREviContentFeature kSkins[] = {{"skins", "red"}, {"skins", "blue"}};
const DEREviContentFeature kEmptyFeature[] = {{"skins", ""}};
// Uses the package name that settings() sets, which makes it a clash there.
const DEREviContentFeature kSettingsPair[] = {{"title", "x"}};

void settings(DEREviNetplayProfile& p) {
    p.settings_package = "title";
    p.settings_feature = "rules";
}

// Fills in settings first, because a renderer option is accepted only together with a settings
// package.
void renderer(DEREviNetplayProfile& p) {
    settings(p);
    p.renderer_plugin = "title.wide";
    p.renderer_option = "view";
    p.renderer_option_value = "wide";
}

// Stands alone on purpose: a loading plan and a settings package exclude each other.
void loading(DEREviNetplayProfile& p) {
    p.loading_package = "load";
    p.loading_feature = "resident";
    p.loading_plugin = "load.resident";
}

// Runs each record through a registry that was just emptied. Most refused rows start from a valid
// combination and break one thing, so the refusal can be put down to that one rule.
TEST(NetplayProfileRegistry, AcceptsOnlyConsistentRecords) {
    struct Case {
        const char* what;
        // A plain function pointer takes both the helpers above and the lambdas, as these capture
        // nothing.
        void (*edit)(DEREviNetplayProfile&);
        bool accepted;
    } cases[] = {
        {"simulation plugin and version only", [](DEREviNetplayProfile&) {}, true},
        {"no simulation plugin", [](DEREviNetplayProfile& p) { p.simulation_plugin = nullptr; }, false},
        {"empty simulation plugin", [](DEREviNetplayProfile& p) { p.simulation_plugin = ""; }, false},
        {"no version", [](DEREviNetplayProfile& p) { p.version = nullptr; }, false},
        {"empty version", [](DEREviNetplayProfile& p) { p.version = ""; }, false},
        {"every aspect", [](DEREviNetplayProfile& p) { p.aspect_mask = 7; }, true},
        {"an aspect bit past the three", [](DEREviNetplayProfile& p) { p.aspect_mask = 8; }, false},
        {"empty renderer plugin", [](DEREviNetplayProfile& p) { p.renderer_plugin = ""; }, false},
        {"settings package and feature", settings, true},
        {"settings package alone", [](DEREviNetplayProfile& p) { p.settings_package = "title"; }, false},
        {"settings feature alone", [](DEREviNetplayProfile& p) { p.settings_feature = "rules"; }, false},
        {"empty settings feature",
         [](DEREviNetplayProfile& p) {
             settings(p);
             // An empty text is refused like a missing one, so a pair is either complete or
             // absent.
             p.settings_feature = "";
         },
         false},
        {"renderer option with plugin and settings", renderer, true},
        {"renderer option without its value",
         [](DEREviNetplayProfile& p) {
             renderer(p);
             p.renderer_option_value = nullptr;
         },
         false},
        {"renderer option with an empty value",
         [](DEREviNetplayProfile& p) {
             renderer(p);
             p.renderer_option_value = "";
         },
         false},
        {"renderer option without the renderer plugin",
         [](DEREviNetplayProfile& p) {
             renderer(p);
             // The settings stay in place here, so it is the missing plugin that gets the record
             // refused.
             p.renderer_plugin = nullptr;
         },
         false},
        {"renderer option without a settings package",
         [](DEREviNetplayProfile& p) {
             renderer(p);
             // Both fields are cleared together. Clearing the package alone would leave half a
             // pair, which is refused for a different reason.
             p.settings_package = p.settings_feature = nullptr;
         },
         false},
        {"loading plan", loading, true},
        {"loading plan without its plugin",
         [](DEREviNetplayProfile& p) {
             loading(p);
             p.loading_plugin = nullptr;
         },
         false},
        {"loading plan with an empty feature",
         [](DEREviNetplayProfile& p) {
             loading(p);
             p.loading_feature = "";
         },
         false},
        {"loading plan and a settings package",
         [](DEREviNetplayProfile& p) {
             loading(p);
             // Each half is accepted by itself in an earlier row; only the combination is refused.
             settings(p);
         },
         false},
        {"content features with settings",
         [](DEREviNetplayProfile& p) {
             settings(p);
             p.content_features = kSkins;
             p.content_feature_count = 2;
         },
         true},
        {"content features without settings",
         [](DEREviNetplayProfile& p) {
             p.content_features = kSkins;
             p.content_feature_count = 2;
         },
         false},
        {"a count without the pairs",
         [](DEREviNetplayProfile& p) {
             settings(p);
             // The count promises one pair while the pointer is still null. The next case is the
             // reverse: pairs are given but the count stays 0.
             p.content_feature_count = 1;
         },
         false},
        {"pairs without a count",
         [](DEREviNetplayProfile& p) {
             settings(p);
             p.content_features = kSkins;
         },
         false},
        {"a pair with an empty feature",
         [](DEREviNetplayProfile& p) {
             settings(p);
             p.content_features = kEmptyFeature;
             p.content_feature_count = 1;
         },
         false},
        {"a pair naming the settings package",
         [](DEREviNetplayProfile& p) {
             settings(p);
             // The settings package is "title" already, so it may not be listed as a content
             // feature too.
             p.content_features = kSettingsPair;
             p.content_feature_count = 1;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_mod_netplay_profile_reset_for_test();
        // Static because the registry hands back this very address and would otherwise point at a
        // dead object. The reset above comes first, so the record is not registered while it is
        // being rewritten.
        static DEREviNetplayProfile p;
        p = base();
        c.edit(p);
        EXPECT_EQ(psx_mod_register_netplay_profile(&p), c.accepted ? 1 : 0);
        // After a refusal the registry has to be empty, not hold the rejected record.
        EXPECT_EQ(psx_mod_netplay_profile(), c.accepted ? &p : nullptr);
    }
    psx_mod_netplay_profile_reset_for_test();
    EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
}

TEST(NetplayProfileRegistry, RegistrationStartsAtTheLowestAllowedAspect) {
    // The lowest set bit of the mask gives the starting aspect: 6 is binary 110, so it starts at
    // 1, and 4 is binary 100, so it starts at 2. A mask of 0 starts at 0.
    const struct { uint32_t mask, aspect; } cases[] = {{0, 0}, {1, 0}, {3, 0}, {2, 1}, {6, 1}, {4, 2}};
    for (const auto& c : cases) {
        psx_mod_netplay_profile_reset_for_test();
        static DEREviNetplayProfile p;
        p = base();
        p.aspect_mask = c.mask;
        ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
        EXPECT_EQ(psx_mod_netplay_aspect(), c.aspect) << c.mask;
    }
    psx_mod_netplay_profile_reset_for_test();
}

// The identity rebuilt from the profile's fields by Python's hashlib.
std::string python_identity(const std::string& args) {
    // The process id keeps scripts of parallel test runs apart.
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("psxv-identity-" + std::to_string(getpid()) + ".py");
    // The stream is a temporary that closes at the end of this statement, so the script is
    // completely on disk before Python starts.
    std::ofstream(script) << R"(import hashlib, sys
a = sys.argv[1:]
t = lambda s: s.encode() + b"\0"
(digest, sim, version, mask, aspect, rollback, saves, content, banks, renderer, settings_pkg, settings_feat,
 option, value, loading_pkg, loading_feat, loading_plugin, loading_on, options_id) = a
mask, aspect = int(mask), int(aspect)
b = t("psx-trusted-netplay-profile-v1") + t(digest.lower()) + t(sim) + t(version)
b += bytes([mask & 0xFF, aspect if mask else 0] + [1 if int(x) else 0 for x in (rollback, saves, content, banks)])
b += t(renderer if aspect else "")
if settings_pkg != "-":
    b += t(settings_pkg) + t(settings_feat) + t(options_id) + t(renderer) + t(option) + t(value)
if loading_plugin != "-":
    b += bytes([int(loading_on)]) + t(loading_pkg) + t(loading_feat) + t(loading_plugin) + t(options_id)
print(hashlib.sha256(b).hexdigest())
)";
    // The arguments pass through a shell, which is why callers write '' for an empty one; without
    // the quotes the later fields would move up. If Python cannot run, the result is empty and the
    // comparison fails.
    FILE* pipe = popen(("python3 " + script.string() + " " + args).c_str(), "r");
    std::string out;
    char buf[256];
    while (pipe && std::fgets(buf, sizeof buf, pipe)) out += buf;
    if (pipe) pclose(pipe);
    std::filesystem::remove(script);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(NetplayProfileRegistry, TheContentIdentityHashesTheProfileAspectOptionsAndLoading) {
    // Mixed case on purpose. The script lowers the digest before hashing, so the two results agree
    // only if the code under test ignores case as well.
    const std::string digest = "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789";
    const std::string options(64, 'e');
    // Room for the 64 hexadecimal digits of a SHA-256 hash and the NUL.
    char out[65];

    psx_mod_netplay_profile_reset_for_test();
    static DEREviNetplayProfile p;
    p = base();
    renderer(p);
    p.rollback_supported = 1;
    // Enters the hash as a plain 1, as the script turns every non-zero flag into 1; the 5 shows
    // that the raw value is not used.
    p.content_flag = 5;
    // Binary 11 allows aspects 0 and 1, so registration starts at 0 and the switch to 1 below is
    // permitted.
    p.aspect_mask = 3;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    ASSERT_EQ(psx_mod_netplay_set_options_identity(options.c_str()), 1);
    const std::string fields = " title.sim 1.0 3 ";
    // In the order the script unpacks them: rollback, savestates, content flag, texture banks,
    // renderer, the two settings fields, option and value, then three dashes and a 0 for the
    // absent loading plan, and last the options identity.
    const std::string settings_tail = " 1 0 5 0 title.wide title rules view wide - - - 0 " + options;
    ASSERT_EQ(psx_mod_netplay_content_identity(digest.c_str(), out), 1);
    EXPECT_EQ(out, python_identity(digest + fields + "0" + settings_tail));
    // The wide aspect brings the renderer plugin in.
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(digest.c_str(), out), 1);
    // Only the aspect changed, but two parts of the hash follow it: the aspect byte, and the
    // renderer name, which is hashed as empty text at aspect 0.
    EXPECT_EQ(out, python_identity(digest + fields + "1" + settings_tail));
    // A missing digest counts as the empty text.
    ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, out), 1);
    EXPECT_EQ(out, python_identity("''" + fields + "1" + settings_tail));
    // Dropping one character leaves 63, and a digest of the wrong length is refused, while a
    // missing one is not.
    EXPECT_EQ(psx_mod_netplay_content_identity(digest.substr(1).c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity(digest.c_str(), nullptr), 0);

    // Emptying the registry and registering again must also drop the options identity, because the
    // hashes below expect it to be empty.
    psx_mod_netplay_profile_reset_for_test();
    p = base();
    // This profile has no settings package, so the script leaves out the settings block and adds
    // the loading block in its place. With a mask of 0 the aspect byte is 0 as well.
    loading(p);
    p.savestates_supported = 1;
    p.requires_texture_banks = 1;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // Nothing else changes between the two passes, so this shows that the loading switch itself is
    // part of the identity.
    for (int on : {0, 1}) {
        psx_mod_netplay_set_loading(on);
        ASSERT_EQ(psx_mod_netplay_content_identity("", out), 1);
        EXPECT_EQ(out,
                  python_identity("'' title.sim 1.0 0 0 0 1 0 1 '' - - '' '' load resident load.resident " +
                                  std::to_string(on) + " ''"))
            << on;
    }
    psx_mod_netplay_profile_reset_for_test();
}

}  // namespace
