// The commit: a failed resolution keeps the plan that was installed, and
// the private imports folder prepared media go to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "../mods_runtime_util.h"

using namespace PSXVantroV4;
using namespace mods_test;

namespace {

struct Commit : RuntimeDir {
    fs::path iso;
    void SetUp() override {
        RuntimeDir::SetUp();
        iso = make_iso("x.iso", {{"SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n"}});
    }
};

// Only "good" is enabled by its manifest, so the first commit succeeds although "bad" is installed
// with plugins that cannot be found. Enabling "bad" then makes the second commit fail.
TEST_F(Commit, ResolutionErrorsAreJoinedAndThePlanBeforeStaysInstalled) {
    package("good", basic_manifest("good", "1.0.0", "default_enabled = true\n"));
    // Two plugins nobody registered: two errors, one line each, in order.
    package("bad",
            basic_manifest("bad", "1.0.0",
                           "[[plugin]]\nfeature = \"main\"\nid = \"no.one\"\n"
                           "[[plugin]]\nfeature = \"main\"\nid = \"no.two\"\n"));
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
    ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
    const std::string installed = mod_runtime_fingerprint();
    EXPECT_EQ(installed.size(), 64u);

    ASSERT_TRUE(mods_state().manager.set_feature_enabled("bad", "main", true, &error)) << error;
    EXPECT_FALSE(mod_runtime_commit(iso.string(), &error, true));
    EXPECT_EQ(error,
              "bad/main: trusted plugin is unavailable: no.one\nbad/main: trusted plugin is unavailable: no.two");
    // An equal fingerprint shows that the failed commit replaced nothing. The savestate scope must
    // still be answered too, and it is empty for this plan.
    EXPECT_EQ(mod_runtime_fingerprint(), installed);
    std::string scope;
    EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error)) << error;
    EXPECT_EQ(scope, "");
}

TEST_F(Commit, ImportsGoToAPrivateCacheFolderNeverThroughALink) {
    std::string error;
    package("plain", basic_manifest("plain", "1.0.0", "default_enabled = true\n"));
    ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
    ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
    EXPECT_FALSE(fs::exists(dir / "xdg" / "psxvantro")) << "no package prepares media";

    // Registration lasts for the whole process, so the static runs it once even if the test is
    // repeated. The check below also accepts a preparer that was already registered under this
    // name.
    static const bool registered = mod_register_media_preparer(
        "test-prep", [](auto&, auto&, auto&) { return true; }, nullptr);
    ASSERT_TRUE(registered || mod_find_media_preparer("test-prep"));
    package("prep",
            "format_version = 14\nid = \"prep\"\nversion = \"1.0.0\"\nname = \"Prep\"\nprepare = \"test-prep\"\n"
            "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n");
    // "prep" was written after the first initialize, so the folder is read again before
    // committing.
    ASSERT_TRUE(mod_runtime_initialize(mods.string(), "SLUS_000.01", 0, "", &error)) << error;
    ASSERT_TRUE(mod_runtime_commit(iso.string(), &error, true)) << error;
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check. The mode
    // must be exactly 0700, with no access for group or others.
    ASSERT_EQ(::lstat((dir / "xdg" / "psxvantro" / "imports").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    fs::create_directories(dir / "xdg2" / "psxvantro");
    fs::create_directories(dir / "elsewhere");
    // The link points at a real, writable folder, so the refusal comes from the link itself and
    // not from a missing target.
    fs::create_directory_symlink(dir / "elsewhere", dir / "xdg2" / "psxvantro" / "imports");
    // The new cache root counts from the next commit on, without another initialize. The plan is
    // the one that just succeeded, so only the folder can make this commit fail.
    setenv("XDG_CACHE_HOME", (dir / "xdg2").c_str(), 1);
    EXPECT_FALSE(mod_runtime_commit(iso.string(), &error, true));
    EXPECT_EQ(
        error,
        "imports folder is not a private folder of this user: " + (dir / "xdg2" / "psxvantro" / "imports").string());
}

}  // namespace
