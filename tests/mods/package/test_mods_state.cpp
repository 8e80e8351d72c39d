// mods/state.toml: what is saved parses with Python's tomllib and loads back
// the same; bad files are refused by name; a failed save loses nothing.
#include <gtest/gtest.h>

#include "mods/package/mod_package_manager.h"
#include "../mods_test_util.h"

using namespace PSXVantroV4;
using mods_test::quote;
using mods_test::run;
using mods_test::TempDir;
using mods_test::write_file;
namespace fs = std::filesystem;

namespace {

// Holds the characters a TOML basic string cannot take raw: quote, backslash, line ends, a control
// character and DEL. The space after \x01 matters, because a C++ hex escape swallows every hex
// digit that follows and would take the "de" of "del".
const std::string awkward = std::string("quote\" back\\ lf\n cr\r one\x01 del\x7f tab\t end");

// Every string of the file, as hex of its UTF-8 bytes, in file order.
const char* tomllib_dump = R"PY(
import sys, tomllib
doc = tomllib.load(open(sys.argv[1], "rb"))
def walk(prefix, v):
    if isinstance(v, dict):
        for k in sorted(v): walk(prefix + [k], v[k])
    elif isinstance(v, list):
        for i, x in enumerate(v): walk(prefix + [str(i)], x)
    else:
        print("/".join(p.encode().hex() for p in prefix), str(v).encode().hex() if isinstance(v, str) else v)
walk([], doc)
)PY";

// Matches the script's encode().hex(), so texts with line breaks can be searched for in line-based
// output.
std::string hex(const std::string& s) { return hex_bytes(ModBytes(s.begin(), s.end())); }

// Fills the selections in memory without installing a package; nothing reaches the disk until the
// caller saves. The awkward text is used both as a key and as a value, since the two are written
// in different places of a TOML line.
ModPackageManager selection_with_awkward_texts(const fs::path& root) {
    ModPackageManager m(root);
    m.quick_mods["demo/" + awkward] = true;
    m.sources["disc-source"] = fs::path("/tmp/dir with \"quote\"/\x01x");
    ModSelection& sel = m.selections["demo"];
    sel.version = "1.0.0";
    ModFeatureSelection& f = sel.features["main"];
    f.enabled = true;
    // Without this flag the saved enabled line would come from the manifest default, and there is
    // no manifest for demo here.
    f.enabled_explicit = true;
    f.values["opt.with.dots"] = awkward;
    f.values[awkward] = "plain";
    f.resources["pack"] = "/path/\n/with\\odd";
    return m;
}

}  // namespace

// Checks the saved file twice: with Python's parser, so that a writer and a reader sharing the
// same mistake cannot agree, and then with load_state.
TEST(ModsState, AwkwardTextsSurviveTomllibAndALoad) {
    TempDir t("state");
    ModPackageManager m = selection_with_awkward_texts(t / "mods");
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_FALSE(fs::exists(t / "mods" / "state.toml.tmp"));
    write_file(t / "dump.py", tomllib_dump);
    auto r = run("python3 " + quote(t / "dump.py") + " " + quote(t / "mods" / "state.toml"));
    ASSERT_EQ(r.status, 0) << r.out << mods_test::read_file(t / "mods" / "state.toml");
    // The 30 in the path is the hex of "0", the index of the first [[feature]] entry. The dots in
    // opt.with.dots must stay inside one key; an unquoted key would be split into nested tables.
    EXPECT_NE(r.out.find(hex("feature") + "/30/" + hex("values") + "/" + hex("opt.with.dots") + " " + hex(awkward)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(hex("feature") + "/30/" + hex("values") + "/" + hex(awkward) + " " + hex("plain")),
              std::string::npos);
    EXPECT_NE(r.out.find(hex("quick_mods") + "/" + hex("demo/" + awkward) + " True"), std::string::npos);

    // A second manager starts without the first one's memory, so what it holds after loading came
    // from the file.
    ModPackageManager back(t / "mods");
    ASSERT_TRUE(back.load_state(&error)) << error;
    EXPECT_EQ(back.quick_mods, m.quick_mods);
    EXPECT_EQ(back.sources, m.sources);
    const ModFeatureSelection& f = back.selections.at("demo").features.at("main");
    EXPECT_EQ(f.values, m.selections.at("demo").features.at("main").values);
    EXPECT_EQ(f.resources, m.selections.at("demo").features.at("main").resources);
    EXPECT_TRUE(f.enabled && f.enabled_explicit);
    EXPECT_EQ(back.selections.at("demo").version, "1.0.0");
}

// Saves one package without features and one with them, and compares the whole file text.
TEST(ModsState, DefaultsAndLegacyLinesFollowTheCatalog) {
    TempDir t("legacy");
    write_file(t / "mods" / "installed" / "old" / "1.0.0" / "manifest.toml",
               "format_version = 1\nid = \"old\"\nversion = \"1.0.0\"\nname = \"Old\"\n[[target]]\ngame_id = \"*\"\n"
               "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n");
    write_file(t / "mods" / "installed" / "new" / "1.0.0" / "manifest.toml",
               mods_test::basic_manifest("new", "1.0.0") + "default_enabled = true\n");
    ModPackageManager m(t / "mods");
    std::string error;
    ASSERT_TRUE(m.scan(&error));
    ASSERT_TRUE(m.set_enabled("old", true, &error)) << error;
    ASSERT_TRUE(m.set_option("old", "n", "5", &error)) << error;
    m.selections["new"].features["main"].values["x"] = "1";  // not explicit: written with the default
    ASSERT_TRUE(m.save_state(&error));
    std::string text = mods_test::read_file(t / "mods" / "state.toml");
    // Entries come out in id order, new before old, although old was set first. The package line
    // of new has no enabled key, as that package is switched per feature. Its feature is written
    // as true from the manifest, though the selection never set it.
    EXPECT_EQ(text,
              "format_version = 2\n\n[[package]]\nid = \"new\"\n\n[[package]]\nid = \"old\"\nenabled = true\n"
              "[package.values]\n\"n\" = \"5\"\n\n[[feature]]\npackage_id = \"new\"\nid = \"main\"\nenabled = true\n"
              "[feature.values]\n\"x\" = \"1\"\n");
    ASSERT_TRUE(m.load_state(&error)) << error;
    // Once written, the default reads back as an explicit choice, so a save and a load change this
    // flag.
    EXPECT_TRUE(m.selections.at("new").features.at("main").enabled_explicit);
    EXPECT_EQ(m.selections.at("old").values.at("n"), "5");
}

// Each text breaks one rule, and the error must be the file's path, a colon and the message. The
// last part turns to unusual input that still loads.
TEST(ModsState, BadFilesAreRefusedByName) {
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 0\n", "unsupported state format_version"},
        {"[[package]]\nid = \"a\"\n", "key \"format_version\" not found"},
        {"format_version = 2\n[sources]\nUpper = \"/x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[sources]\n\".dot\" = \"/x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[sources]\nok = 3\n", "invalid shared source binding"},
        {"format_version = 2\n[[package]]\nid = \"Bad\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"a\"\nvalues = { x = 1.5 }\n", "state option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n", "key \"enabled\" not found"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { r = 1 }\n",
         "state feature resource paths must be strings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir t("badstate");
        write_file(t / "mods" / "state.toml", c.text);
        ModPackageManager m(t / "mods");
        std::string error;
        EXPECT_FALSE(m.load_state(&error));
        EXPECT_EQ(error, (t / "mods" / "state.toml").string() + ": " + c.message);
    }
    TempDir t("accepted");
    write_file(t / "mods" / "state.toml",
               "format_version = 1\n[quick_mods]\n\"a/b\" = \"yes\"\n\"a/c\" = false\n[sources]\n" +
                   std::string(96, 'k') +
                   " = \"/s\"\n[[package]]\nid = \"a\"\nvalues = { n = 7, b = true }\n[[feature]]\npackage_id = \"z\"\n"
                   "id = \"f\"\nenabled = true\n");
    ModPackageManager m(t / "mods");
    std::string error;
    ASSERT_TRUE(m.load_state(&error)) << error;
    // Two quick_mods lines leave one entry, and the load succeeds all the same.
    EXPECT_EQ(m.quick_mods.size(), 1u);
    EXPECT_EQ(m.sources.size(), 1u);
    // Scalars are stored as text: the integer 7 becomes "7" and the boolean becomes "true".
    EXPECT_EQ(m.selections.at("a").values.at("n"), "7");
    EXPECT_EQ(m.selections.at("a").values.at("b"), "true");
    EXPECT_FALSE(m.selections.count("z"));  // format 1 has no feature entries
}

// Makes the save fail at two points, while writing the temporary and while renaming it, and checks
// after each that what stood at the target is still there.
TEST(ModsState, FailedSavesLeaveTheOldFileInPlace) {
    TempDir t("publish");
    ModPackageManager m = selection_with_awkward_texts(t / "mods");
    std::string error;
    ASSERT_TRUE(m.save_state(&error));
    std::string before = mods_test::read_file(t / "mods" / "state.toml");
    // Makes the next save differ from the file, so an overwrite would show in the comparison with
    // before.
    m.selections["other"] = {};
    // No byte may be written: the save fails at its temporary and leaves none.
    {
        // The limit holds for this block; the writes further down need it lifted. "File too large"
        // is the system's text for EFBIG.
        mods_test::FileSizeLimitZero no_room;
        EXPECT_FALSE(m.save_state(&error));
    }
    EXPECT_EQ(error, "cannot finish " + (t / "mods" / "state.toml").string() + ": File too large");
    EXPECT_EQ(mods_test::read_file(t / "mods" / "state.toml"), before);
    // The folder may hold state.toml alone, whatever name the temporary had.
    for (const auto& e : fs::directory_iterator(t / "mods")) EXPECT_EQ(e.path().filename(), "state.toml");
    // Another program's temporary beside the file is neither in the way nor removed.
    write_file(t / "mods" / "state.toml.tmp", "another start's");
    fs::create_directories(t / "mods" / "state.toml.tmp-1-2-3");
    EXPECT_TRUE(m.save_state(&error)) << error;
    EXPECT_EQ(mods_test::read_file(t / "mods" / "state.toml.tmp"), "another start's");
    fs::remove(t / "mods" / "state.toml.tmp");
    fs::remove(t / "mods" / "state.toml.tmp-1-2-3");
    before = mods_test::read_file(t / "mods" / "state.toml");
    // A target the rename cannot replace is reported, never deleted to make room.
    fs::rename(t / "mods" / "state.toml", t / "kept.toml");
    // The target is now a directory with content, which a rename cannot replace with a file. The
    // inner directory would vanish if the save cleared the way first.
    fs::create_directories(t / "mods" / "state.toml" / "inside");
    EXPECT_FALSE(m.save_state(&error));
    // rfind with position 0 tests for a prefix, which leaves the system's own wording after it
    // open.
    EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
    EXPECT_TRUE(fs::exists(t / "mods" / "state.toml" / "inside"));
    // quick-mods changes are undone when their save fails.
    EXPECT_FALSE(m.set_quick_visible("nope", "x", true, &error));
    // This manager never scanned a catalog, so the name is refused at lookup. The message replaces
    // the publish error still held in the same string.
    EXPECT_EQ(error, "unknown feature: nope/x");
}
