// The mods commands of psxv-dev on a mods folder: removing an installed
// version, switching a package without features (a derived disc's) as a
// whole, an upper-case .VMOD, and a selection file that is a folder; every
// refusal says what is wrong.
#include <gtest/gtest.h>

#include "../mods_test_util.h"

using mods_test::dev;
using mods_test::quote;
using mods_test::read_file;
using mods_test::run;
using mods_test::TempDir;
using mods_test::write_file;
namespace fs = std::filesystem;

namespace {

struct ModsFolder {
    TempDir t{"tool"};
    fs::path mods = t / "mods";
    void package(const std::string& id, const std::string& version, const std::string& manifest) {
        write_file(mods / "installed" / id / version / "manifest.toml", manifest);
    }
    mods_test::RunResult mods_cmd(const std::string& args) { return dev("mods " + args); }
};

// A package of one version without features: its options and switch are the package's.
std::string legacy_manifest(const std::string& id) {
    return "format_version = 14\nid = \"" + id +
        "\"\nversion = \"1.0.0\"\nname = \"Legacy\"\n[[target]]\ngame_id = \"*\"\n";
}

}  // namespace

TEST(ModsTool, RemoveTakesOutOneInstalledVersion) {
    ModsFolder f;
    f.package("q", "1.9.0", mods_test::basic_manifest("q", "1.9.0"));
    f.package("q", "1.10.0", mods_test::basic_manifest("q", "1.10.0"));
    f.package("p", "1.0.0", mods_test::basic_manifest("p", "1.0.0", "default_enabled = true\n"));
    const std::string root = quote(f.mods);
    struct Case {
        std::string args, out;
        int status;
    } refusals[] = {
        {"remove " + root + " q",
         "psxv-dev: q has several versions installed (1.10.0, 1.9.0): name the one to remove\n", 1},
        {"remove " + root + " q 2.0.0", "psxv-dev: q 2.0.0: package version is not installed\n", 1},
        {"remove " + root + " zz", "psxv-dev: no package zz is installed in this mods folder\n", 1},
        {"remove " + root + " p",
         "psxv-dev: p 1.0.0: cannot remove an active package version (switch its features off first: mods resolve ROOT "
         "--disable p/FEATURE --save)\n",
         1},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.args);
        const auto r = f.mods_cmd(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    auto r = f.mods_cmd("remove " + root + " q 1.9.0");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "removed q 1.9.0\n");
    EXPECT_FALSE(fs::exists(f.mods / "installed" / "q" / "1.9.0"));
    EXPECT_TRUE(fs::exists(f.mods / "installed" / "q" / "1.10.0"));
    // The only version left needs no name; an active one goes once it is switched off.
    EXPECT_EQ(f.mods_cmd("remove " + root + " q").out, "removed q 1.10.0\n");
    r = f.mods_cmd("resolve " + root + " --disable p/main --save");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(f.mods_cmd("remove " + root + " p").out, "removed p 1.0.0\n");
    EXPECT_FALSE(fs::exists(f.mods / "installed" / "p" / "1.0.0"));
    EXPECT_FALSE(fs::exists(f.mods / "installed" / "q" / "1.10.0"));
}

TEST(ModsTool, ResolveSwitchesAPackageWithoutFeaturesAsAWhole) {
    ModsFolder f;
    f.package("dd", "1.0.0", legacy_manifest("dd"));
    f.package("p", "1.0.0", mods_test::basic_manifest("p", "1.0.0"));
    const std::string root = quote(f.mods);
    auto r = f.mods_cmd("resolve " + root + " --enable dd/legacy --save");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("package: dd@1.0.0\n"), std::string::npos) << r.out;
    EXPECT_NE(read_file(f.mods / "state.toml").find("[[package]]\nid = \"dd\"\nenabled = true\n"), std::string::npos)
        << read_file(f.mods / "state.toml");
    r = f.mods_cmd("resolve " + root + " --disable dd/legacy --save");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("package: dd"), std::string::npos) << r.out;
    struct Case {
        std::string arg, out;
    } refusals[] = {
        {"--enable dd/nope", "psxv-dev: package dd has no feature nope (its features: legacy)\n"},
        {"--enable p/nope", "psxv-dev: package p has no feature nope (its features: main)\n"},
        {"--enable zz/main", "psxv-dev: no package zz is installed in this mods folder\n"},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.arg);
        r = f.mods_cmd("resolve " + root + " " + c.arg);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(ModsTool, MisplacedFilesAreNamedForWhatTheyAre) {
    ModsFolder f;
    // An upper-case extension reaches the .vmod reader, which takes only the lower-case one.
    write_file(f.t / "src" / "manifest.toml", "format_version = 1\nid = \"x\"\nversion = \"1.0\"\nname = \"X\"\n");
    ASSERT_EQ(run("cd " + quote(f.t / "src") + " && zip -q -X ../P.VMOD manifest.toml").status, 0);
    auto r = f.mods_cmd("install " + quote(f.mods) + " " + quote(f.t / "P.VMOD"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "psxv-dev: Vantro mod archives must use the .vmod extension\n");
    EXPECT_FALSE(fs::exists(f.mods / ".staging"));
    // A folder in the selection file's place.
    fs::create_directories(f.mods / "state.toml");
    r = f.mods_cmd("state dump " + quote(f.mods));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "psxv-dev: " + (f.mods / "state.toml").string() + " is a folder, not a file\n");
}

// A save through the tool merges the selection into the player's file: its
// comments, a [quick_mods] row the program cannot read and the spelling of an
// unchanged value stay; only what changed is written.
TEST(ModsTool, ASavedSelectionKeepsThePlayersLines) {
    ModsFolder f;
    f.package(
        "p", "1.0.0",
        mods_test::basic_manifest("p", "1.0.0",
                                  "[[feature]]\nid = \"other\"\nname = \"Other\"\n[[option]]\nfeature = \"main\"\n"
                                  "id = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
                                  "default = 1\n"));
    const std::string before =
        "# my notes\nformat_version = 2\n\n[quick_mods]\n\"p/main\" = true\n\"p/other\" = \"yes\"  # not a switch\n\n"
        "[[feature]]\npackage_id = \"p\"\nid = \"main\"\nenabled = true  # on for the demo\n[feature.values]\nspeed = "
        "3\n\n"
        "[[feature]]\npackage_id = \"p\"\nid = \"other\"\nenabled = false\n";
    write_file(f.mods / "state.toml", before);
    auto r = f.mods_cmd("resolve " + quote(f.mods) + " --enable p/other --save");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string after = before;
    after.replace(after.rfind("enabled = false"), 15, "enabled = true");
    after += "\n[[package]]\nid = \"p\"\n";  // the writer's own record of the package joins the end
    EXPECT_EQ(read_file(f.mods / "state.toml"), after);
    // A value that changes is written in place.
    r = f.mods_cmd("resolve " + quote(f.mods) + " --option p/main/speed=5 --save");
    ASSERT_EQ(r.status, 0) << r.out;
    after.replace(after.find("speed = 3"), 9, "speed = \"5\"");
    EXPECT_EQ(read_file(f.mods / "state.toml"), after);
    r = f.mods_cmd("state dump " + quote(f.mods));
    EXPECT_NE(r.out.find("value \"speed\" = \"5\""), std::string::npos) << r.out;
}
