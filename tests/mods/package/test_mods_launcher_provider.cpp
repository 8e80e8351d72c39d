// The launcher's mod provider: listings in catalog order with cut texts,
// versions and what may be removed, a clash seen from both features, and
// changes saved at once.
#include <gtest/gtest.h>

#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "../mods_runtime_util.h"
#include "vantro_launcher_mods.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

// Builds a package whose one feature, on by default, writes four bytes at a fixed address in the
// main executable. Two packages with different replace values therefore clash, while extra is
// appended last and can open further tables such as an option.
std::string writer(const std::string& id, const std::string& version, const std::string& replace,
                   const std::string& extra = "") {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
        "\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
        "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00000000\"\n"
        "replace = \"" +
        replace + "\"\n" + extra;
}

// Starting the runtime is left to each test, because the packages to be found have to be written
// into the mods folder first.
struct Provider : RuntimeDir {
    VantroLauncherCModProvider* t = mod_runtime_launcher_provider();
    fs::path iso;
    void SetUp() override {
        RuntimeDir::SetUp();
        iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
    }
    void start() {
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
    }
};

TEST_F(Provider, AnEmptyCatalogListsNothing) {
    start();
    VantroLauncherCModPackage p;
    VantroLauncherCModFeature f;
    EXPECT_EQ(t->package_count(nullptr), 0);
    EXPECT_EQ(t->feature_count(nullptr), 0);
    // Index 0 is already out of range here; a get reports that by returning 0, and it is not
    // recorded as an error.
    EXPECT_EQ(t->package_get(nullptr, 0, &p), 0);
    EXPECT_EQ(t->feature_get(nullptr, 0, &f), 0);
    EXPECT_STREQ(t->error(nullptr), "");
    EXPECT_EQ(t->reserved_a[0], nullptr);
    EXPECT_NE(t->feature_set_quick, nullptr);
}

TEST_F(Provider, PackagesThatFailedToLoadAreListedWithTheirReason) {
    package("good", writer("good", "1.0.0", "01010101"));
    write_file(mods / "installed" / "bad" / "1.0.0" / "manifest.toml", "format_version = 14\nid = \"\"\n");
    start();
    // Packages that load and packages that fail are counted separately, so the bad one does not
    // use up an index in the normal list.
    EXPECT_EQ(t->package_count(nullptr), 1);
    ASSERT_EQ(t->failed_package_count(nullptr), 1);
    VantroLauncherCModFailedPackage f;
    ASSERT_EQ(t->failed_package_get(nullptr, 0, &f), 1);
    EXPECT_NE(std::string(f.name).find("bad"), std::string::npos) << f.name;
    EXPECT_NE(std::string(f.reason), "") << f.name;
    EXPECT_EQ(t->failed_package_get(nullptr, 1, &f), 0);
    // An optional group of calls is marked as unsupported by a null function pointer, so a
    // launcher has to test the pointer before calling it.
    EXPECT_EQ(t->preset_count, nullptr) << "this runtime offers no presets";
}

TEST_F(Provider, AVmodArchiveGoesToItsOwnCatalog) {
    start();
    write_file(dir / "v" / "manifest.toml",
               "format_version = 1\nid = \"look\"\nversion = \"1.0\"\nname = \"L\"\n"
               "[[target]]\ngame_id = \"G\"\nrom_sha256 = \"" +
                   std::string(64, 'a') +
                   "\"\n"
                   "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n");
    ASSERT_EQ(run("cd " + quote(dir / "v") + " && zip -q -X ../look.vmod manifest.toml").status, 0);
    // This catalog accepts a two-part version and keeps the text unchanged as the folder name.
    ASSERT_EQ(t->install(nullptr, (dir / "look.vmod").c_str()), 1) << t->error(nullptr);
    EXPECT_TRUE(fs::exists(mods / "vmod" / "packages" / "look" / "1.0" / "manifest.toml"));
    // The archive has not changed, so the refusal comes from the version folder that the first
    // install created.
    EXPECT_EQ(t->install(nullptr, (dir / "look.vmod").c_str()), 0);
    EXPECT_STREQ(t->error(nullptr), "look 1.0 is already installed");
    // Listed after the plan's packages, and removed from its own catalog.
    ASSERT_EQ(t->package_count(nullptr), 1);
    VantroLauncherCModPackage p;
    ASSERT_EQ(t->package_get(nullptr, 0, &p), 1);
    EXPECT_STREQ(p.id, "look");
    EXPECT_STREQ(p.version, "1.0");
    EXPECT_EQ(p.removable, 1);
    EXPECT_EQ(p.enabled, 1) << "its feature is on by default";
    ASSERT_EQ(t->remove(nullptr, "look", "1.0"), 1) << t->error(nullptr);
    // Removing the only version takes the id folder with it, which also lets the same archive be
    // installed again below.
    EXPECT_FALSE(fs::exists(mods / "vmod" / "packages" / "look"));
    EXPECT_EQ(t->package_count(nullptr), 0);
    // A manifest there that cannot be read is named among the packages that failed.
    write_file(mods / "vmod" / "packages" / "bent" / "2.0" / "manifest.toml", "format_version = 1\nid = [\n");
    ASSERT_EQ(t->install(nullptr, (dir / "look.vmod").c_str()), 1) << t->error(nullptr);
    // The unreadable manifest, an array that is never closed, appeared while the provider was
    // running. It neither stops the install nor counts as a package, but goes to the failed list
    // under its path.
    EXPECT_EQ(t->package_count(nullptr), 1);
    VantroLauncherCModFailedPackage f;
    ASSERT_EQ(t->failed_package_count(nullptr), 1);
    ASSERT_EQ(t->failed_package_get(nullptr, 0, &f), 1);
    EXPECT_NE(std::string(f.name).find("bent/2.0/manifest.toml"), std::string::npos) << f.name;
}

TEST_F(Provider, VersionsGoInByteOrderAndOnlyWhatIsNotInUseMayGo) {
    // Longer than the launcher's description field, which keeps 511 characters and the terminator.
    const std::string long_text(700, 'd');
    write_file(mods / "installed" / "p" / "9.0.0" / "manifest.toml", writer("p", "9.0.0", "01010101"));
    write_file(mods / "installed" / "p" / "10.0.0" / "manifest.toml",
               writer("p", "10.0.0", "01010101",
                      "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"O\"\ndescription = \"" + long_text +
                          "\"\ntype = \"integer\"\nmin = -3\nmax = 9\ndefault = 2\n"));
    start();
    ASSERT_EQ(t->version_count(nullptr, "p"), 2);
    VantroLauncherCModVersion v;
    ASSERT_EQ(t->version_get(nullptr, "p", 0, &v), 1);
    // Compared as bytes, '1' (0x31) comes before '9' (0x39), so 10.0.0 is listed ahead of 9.0.0.
    // The position in the list therefore says nothing about age; the selected flag marks the
    // version in use.
    EXPECT_STREQ(v.version, "10.0.0");
    EXPECT_EQ(v.selected, 1);
    EXPECT_EQ(v.removable, 0);  // selected and in use
    ASSERT_EQ(t->version_get(nullptr, "p", 1, &v), 1);
    EXPECT_STREQ(v.version, "9.0.0");
    EXPECT_EQ(v.removable, 1);
    // Two versions occupy indexes 0 and 1, so index 2 is the first out of range.
    EXPECT_EQ(t->version_get(nullptr, "p", 2, &v), 0);

    VantroLauncherCModOption o;
    ASSERT_EQ(t->feature_option_get(nullptr, "p", "main", 0, &o), 1);
    EXPECT_EQ(std::strlen(o.description), 511u);
    // Nothing has been set, so the value is the manifest's default, given as text even for an
    // integer option.
    EXPECT_STREQ(o.value, "2");
    // Type 2 stands for an integer option, and the negative minimum must come through with its
    // sign.
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.minimum, -3);
}

TEST_F(Provider, AClashIsSeenFromBothFeaturesAndChangesAreSavedAtOnce) {
    package("p", writer("p", "1.0.0", "01010101"));
    package("q", writer("q", "1.0.0", "02020202"));
    start();
    std::string error;
    EXPECT_FALSE(mod_runtime_commit(iso.string(), &error, true));  // the two writes clash
    // The provider's commit has to fail just as the runtime's own does, and leave a reason that
    // the launcher can show.
    EXPECT_EQ(t->commit(nullptr, iso.c_str()), 0);
    EXPECT_STRNE(t->error(nullptr), "");

    ASSERT_EQ(t->feature_count(nullptr), 2);
    VantroLauncherCModFeature f;
    // Neither side of a clash wins: both features are blocked and each carries a status text.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(t->feature_get(nullptr, i, &f), 1);
        EXPECT_EQ(f.blocked, 1) << f.package_id;
        EXPECT_STRNE(f.status, "");
    }
    VantroLauncherCModDiagnostic d;
    ASSERT_EQ(t->diagnostic_count(nullptr, "p", "main"), 1);
    ASSERT_EQ(t->diagnostic_get(nullptr, "p", "main", 0, &d), 1);
    // The text is copied out before the next call, which overwrites d with the diagnostic seen
    // from the other side.
    const std::string other_of_p = std::string(d.other_package_id) + "/" + d.other_feature_id;
    ASSERT_EQ(t->diagnostic_get(nullptr, "q", "main", 0, &d), 1);
    const std::string other_of_q = std::string(d.other_package_id) + "/" + d.other_feature_id;
    EXPECT_EQ(other_of_p, "q/main");
    EXPECT_EQ(other_of_q, "p/main");
    EXPECT_EQ(d.severity, 2);

    // Switching one off is saved and resolved again: nothing is blocked, and the commit goes through.
    ASSERT_EQ(t->feature_enable(nullptr, "q", "main", 0), 1) << t->error(nullptr);
    // The state file is read before any commit, so the switch itself must have written it.
    EXPECT_NE(slurp(mods / "state.toml").find("package_id = \"q\""), std::string::npos) << slurp(mods / "state.toml");
    // Index 1 is q, as features follow catalog order. It is switched off but no longer blocked,
    // since its write has dropped out of the plan.
    ASSERT_EQ(t->feature_get(nullptr, 1, &f), 1);
    EXPECT_EQ(f.blocked, 0);
    EXPECT_EQ(f.enabled, 0);
    EXPECT_EQ(t->commit(nullptr, iso.c_str()), 1) << t->error(nullptr);
    // A successful commit also clears the error left by the failed one.
    EXPECT_STREQ(t->error(nullptr), "");
    // A null package id is answered with 0 and does not crash the call.
    EXPECT_EQ(t->enable(nullptr, nullptr, 1), 0);
}

// Gives one feature three resources that take different paths: pack has a texture game id and is
// validated as a texture pack, art is a plain folder, and secret is a hidden texture pack. The
// boolean option replacements decides whether the texture packs are checked.
std::string resource_manifest() {
    return "format_version = 14\nid = \"tex\"\nversion = \"1.0.0\"\nname = \"T\"\n[[target]]\ngame_id = \"*\"\n"
           "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
           "[[option]]\nfeature = \"main\"\nid = \"replacements\"\nlabel = \"R\"\ntype = \"boolean\"\ndefault = "
           "\"true\"\n"
           "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
           "texture_game_id = \"SLUS-00001\"\n"
           "[[resource]]\nfeature = \"main\"\nid = \"art\"\nlabel = \"Art\"\nformat = \"folder\"\n"
           "[[resource]]\nfeature = \"main\"\nid = \"secret\"\nlabel = \"S\"\nhidden = true\n"
           "texture_game_id = \"SLUS-00001\"\n";
}

TEST_F(Provider, FeatureResourcesShowTheirStateAndTexturePacksAreChecked) {
    write_file(mods / "installed" / "tex" / "1.0.0" / "manifest.toml", resource_manifest());
    start();
    ASSERT_NE(t->feature_resource_count, nullptr);
    EXPECT_EQ(t->feature_resource_count(nullptr, "tex", "main"), 2);  // the hidden one is not listed
    // An unknown package has no resources, so the count is 0.
    EXPECT_EQ(t->feature_resource_count(nullptr, "nope", "main"), 0);
    VantroLauncherCModResource r;
    ASSERT_EQ(t->feature_resource_get(nullptr, "tex", "main", 0, &r), 1);
    EXPECT_STREQ(r.id, "pack");
    EXPECT_STREQ(r.status, "No texture pack installed");  // the validator's text for no folder
    EXPECT_EQ(r.ready, 0);
    ASSERT_EQ(t->feature_resource_get(nullptr, "tex", "main", 1, &r), 1);
    EXPECT_STREQ(r.status, "Not selected");
    // Hidden resources take no index either: with two listed, index 2 is out of range although the
    // manifest has three.
    EXPECT_EQ(t->feature_resource_get(nullptr, "tex", "main", 2, &r), 0);

    // A plain folder resource follows its path; a file where the folder was is missing.
    fs::create_directories(dir / "art");
    // A path that does not exist is refused when it is set, so the later "missing" status can
    // arise only from a folder that vanishes afterwards.
    EXPECT_EQ(t->feature_resource_set_path(nullptr, "tex", "main", "art", (dir / "absent").c_str()), 0);
    ASSERT_EQ(t->feature_resource_set_path(nullptr, "tex", "main", "art", (dir / "art").c_str()), 1);
    t->feature_resource_get(nullptr, "tex", "main", 1, &r);
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.ready, 1);
    // A file now has the folder's name, so the path still exists but is of the wrong kind. The
    // status changes without a new set_path call, which means it is worked out from the disk when
    // asked for.
    fs::remove_all(dir / "art");
    write_file(dir / "art", "now a file");
    t->feature_resource_get(nullptr, "tex", "main", 1, &r);
    EXPECT_STREQ(r.status, "Selected path is missing");
    EXPECT_EQ(r.ready, 0);

    // A folder that holds no pack for the game is refused with the validator's reason.
    fs::create_directories(dir / "empty-pack");
    EXPECT_EQ(t->feature_resource_set_path(nullptr, "tex", "main", "pack", (dir / "empty-pack").c_str()), 0);
    EXPECT_NE(std::string(t->error(nullptr)).find("no target for SLUS-00001"), std::string::npos) << t->error(nullptr);
    std::string error;
    // This pointer is used again after the option and path calls below, so the test relies on
    // those calls keeping the package object in place.
    const ModPackage* p = mods_state().manager.selected_package("tex");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(texture_install_check(*p, "main", error, true));  // the hidden pack is still checked
    EXPECT_EQ(error, "No texture pack installed");
    // Replacements off: any folder is taken, and the check passes without looking.
    ASSERT_EQ(t->feature_set_option(nullptr, "tex", "main", "replacements", "false"), 1);
    // The same folder was refused a few lines up; only the option has changed since.
    EXPECT_EQ(t->feature_resource_set_path(nullptr, "tex", "main", "pack", (dir / "empty-pack").c_str()), 1);
    // Neither texture pack is usable at this point, so the pass comes from the option alone.
    EXPECT_TRUE(texture_install_check(*p, "main", error, true));
    // Turning them back on asks for a usable pack.
    EXPECT_EQ(t->feature_set_option(nullptr, "tex", "main", "replacements", "true"), 0);
    // While replacements were off, pack was given a folder without a usable pack. Switching them
    // on checks that stored path, so the option change itself is refused with the validator's
    // reason.
    EXPECT_NE(std::string(t->error(nullptr)).find("no target for SLUS-00001"), std::string::npos);
}

}  // namespace
