// .vmod archives made with zip at test time: an install that lists like
// unzip -Z1, and the refusals of links, case-blind duplicates, unsafe names
// and wrong extensions.
#include <gtest/gtest.h>

#include <set>

#include "../vmod_test_util.h"

using namespace vmod_test;
using mods_test::quote;
using mods_test::run;
using mods_test::TempDir;
using mods_test::write_file;

namespace {

// Each test gets one of these: a scratch folder, a stock image, a mods root, a source folder for
// zip and a context initialised on that root. Members are built in declaration order, so t must
// stay first, as stock, root and src take their paths from it.
struct Fixture {
    TempDir t{"varchive"};
    Stock stock{t.path};
    fs::path root = t / "mods";
    fs::path src = t / "src";
    Context c = make_context();

    // A constructor cannot use ASSERT_EQ, which returns from its function, so a failed initialise
    // is recorded and the test runs on.
    Fixture() { EXPECT_EQ(vmod_initialize(c.get(), root.c_str(), game.c_str(), stock.sha.c_str()), 1); }
    // zip run inside src, producing name in the scratch folder.
    fs::path zip(const std::string& name, const std::string& flags, const std::string& files) {
        // The archive lands beside src, so a recursive zip cannot pick it up. zip updates an
        // archive that already exists, so each call in a test needs a new name or the earlier
        // entries stay in.
        fs::path out = t / name;
        // flags and files go in unquoted so that the shell splits them into separate arguments.
        auto r = run("cd " + quote(src) + " && zip -q " + flags + " " + quote(out) + " " + files);
        EXPECT_EQ(r.status, 0) << r.out;
        return out;
    }
    // An empty string means success; otherwise the result is the context's error text, so one
    // comparison checks both the refusal and its reason.
    std::string install(const fs::path& archive) {
        return vmod_install(c.get(), archive.c_str()) ? std::string() : std::string(vmod_error(c.get()));
    }
    bool no_staging() {
        // Only the top level of root is searched, for names that start with the prefix. The
        // iterator throws if root does not exist.
        for (const auto& e : fs::directory_iterator(root))
            if (e.path().filename().string().rfind(".staging-", 0) == 0) return false;
        return true;
    }
};

TEST(VmodArchive, InstalledTreeListsAsTheArchive) {
    Fixture f;
    write_file(f.src / "manifest.toml", manifest("demo", "1.2", f.stock.sha, feature("main", true)));
    write_file(f.src / "assets" / "tex" / "a.png", std::string(50000, 'a'));
    write_file(f.src / "assets" / "notes.txt", "notes\n");
    // The empty folder is known to the archive only by its own entry, so an install that made
    // folders just for their files would lose it.
    fs::create_directories(f.src / "assets" / "empty");
    fs::path archive = f.zip("p.vmod", "-r", "manifest.toml assets/");
    ASSERT_EQ(f.install(archive), "");
    fs::path dest = f.root / "packages" / "demo" / "1.2";
    std::set<std::string> listed, installed;
    auto z = run("unzip -Z1 " + quote(archive));
    ASSERT_EQ(z.status, 0);
    for (size_t at = 0, nl; (nl = z.out.find('\n', at)) != std::string::npos; at = nl + 1)
        listed.insert(z.out.substr(at, nl - at));
    for (const auto& e : fs::recursive_directory_iterator(dest)) {
        std::string rel = e.path().lexically_relative(dest).string();
        // unzip lists a folder with a trailing slash, so folders on disk get one before the two
        // sets are compared.
        installed.insert(e.is_directory() ? rel + "/" : rel);
    }
    EXPECT_EQ(installed, listed);
    EXPECT_EQ(mods_test::read_file(dest / "assets" / "tex" / "a.png"), std::string(50000, 'a'));
    EXPECT_EQ(f.c->runtime.selection.at("demo").version, "1.2");
    EXPECT_EQ(vmod_feature_count(f.c.get()), 1u);
    EXPECT_TRUE(f.no_staging());
    EXPECT_EQ(f.install(archive), "demo 1.2 is already installed");
    EXPECT_TRUE(f.no_staging());
}

TEST(VmodArchive, RefusedArchivesSayWhy) {
    Fixture f;
    write_file(f.src / "manifest.toml", manifest("demo", "1.0", f.stock.sha, feature("main", true)));
    write_file(f.src / "Readme.txt", "a");
    write_file(f.src / "README.TXT", "b");
    fs::create_directories(f.src / "docs");
    // DOCS and docs/ differ in case and in the trailing slash, and still count as one path.
    write_file(f.src / "DOCS", "a file beside the folder");
    write_file(f.src / "notes", "n");
    // With --symlinks zip stores the link itself; without it zip would follow the link and pack
    // the target's contents as a plain file.
    fs::create_symlink("/etc/passwd", f.src / "link");
    EXPECT_EQ(f.install(f.zip("case.vmod", "", "manifest.toml Readme.txt README.TXT")),
              "duplicate ZIP path: README.TXT");
    EXPECT_EQ(f.install(f.zip("folder.vmod", "", "manifest.toml docs/ DOCS")), "duplicate ZIP path: DOCS");
    EXPECT_EQ(f.install(f.zip("link.vmod", "--symlinks", "manifest.toml link")), "unsafe ZIP path: link");
    EXPECT_EQ(f.install(f.zip("P.VMOD", "", "manifest.toml")), "Vantro mod archives must use the .vmod extension");
    EXPECT_EQ(f.install(f.t / "absent.vmod"), "cannot open " + (f.t / "absent.vmod").string());
    EXPECT_EQ(f.install(f.zip("nomanifest.vmod", "", "notes")), "archive has no root manifest.toml");
    write_file(f.src / "bad" / "manifest.toml", "format_version = 1\n");
    EXPECT_EQ(f.install(f.zip("nested.vmod", "-r", "bad")), "archive has no root manifest.toml");
    // An empty archive reads as no entries, then lacks its manifest.
    std::string empty_zip = {'P', 'K', 5, 6};
    // The end record of a ZIP is 22 bytes: the 4-byte signature and 18 more, whose zeros say no
    // entries and no comment.
    empty_zip.resize(22, '\0');
    write_file(f.t / "empty.vmod", empty_zip);
    EXPECT_EQ(f.install(f.t / "empty.vmod"), "archive has no root manifest.toml");
    write_file(f.src / "manifest.toml", "format_version = 1\nid = \"Bad\"\n");
    EXPECT_EQ(f.install(f.zip("badmanifest.vmod", "", "manifest.toml")), "manifest is missing required package fields");
    EXPECT_TRUE(f.no_staging());
    // The manifest written next is valid again, so the missing packages folder is what causes this
    // refusal.
    fs::remove_all(f.root / "packages");
    write_file(f.src / "manifest.toml", manifest("demo", "1.0", f.stock.sha, feature("main", true)));
    EXPECT_EQ(f.install(f.zip("ok.vmod", "", "manifest.toml")), "package destination escapes the catalog");
    EXPECT_TRUE(f.no_staging());
}

TEST(VmodArchive, NameRule) {
    // Windows device names are refused in either case and with an extension, as are parent steps,
    // drive prefixes, empty parts and trailing dots or spaces.
    for (const char* bad : {"a/../b", "a/./b", "con.txt", "LPT1", "com9.bin", "a:b", "a?b", "dot.", "space ", "/abs",
                            "C:x", "a\\b", "a//b", "", "x/\x01"})
        EXPECT_FALSE(VantroMod::safe_archive_name(bad)) << bad;
    // The reserved device numbers are the single digits 1 to 9, so com0 and lpt10 pass, and
    // console.txt merely begins like con.
    for (const char* good : {"com0", "lpt10", "console.txt", "dir/", "a/b.c"})
        EXPECT_TRUE(VantroMod::safe_archive_name(good)) << good;
    EXPECT_FALSE(VantroMod::safe_archive_name(std::string(513, 'a')));
}

}  // namespace
