// The catalog scan, the archive directory's limits on archives built byte by
// byte, feature status texts and media preparation.
#include <gtest/gtest.h>

#include "mods/package/mod_package_manager.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/package/mod_zip.h"
#include "../mods_test_util.h"
#include "psx_digest.h"

using namespace PSXVantroV4;
using mods_test::TempDir;
using mods_test::write_file;
namespace fs = std::filesystem;

namespace {

// A ZIP archive written field by field, so each test can bend one field.
struct ZipBuilder {
    // The data size is written as the compressed size, and declared_size as the expanded size.
    // With own_crc the checksum covers the data as stored, which suits method 0. A deflated entry
    // needs the checksum of its expanded bytes, so such cases clear own_crc and give crc
    // themselves.
    struct Item {
        std::string name;
        std::string data;
        uint16_t method = 0;
        uint16_t flags = 0;
        uint32_t declared_size = UINT32_MAX;  // UINT32_MAX: the data's own size
        uint32_t crc = 0;
        bool own_crc = true;
    };
    std::vector<Item> items;

    // ZIP numbers are little-endian. The shift binds tighter than the mask, so the second byte is
    // (v >> 8) & 0xFF. A signature such as 0x04034B50 goes out low half first, as the bytes 50 4B
    // 03 04.
    static void u16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); }
    static void u32(std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); }

    // The reference points into the vector and is good only until the next add, which may move the
    // items. Bend the entry before adding another.
    Item& add(const std::string& name, const std::string& data = "") {
        items.push_back({name, data});
        return items.back();
    }
    // Local records go to out while their directory records gather in dir, which is appended once
    // all the data is in place. count_override changes only the counts in the end record, so the
    // directory can hold more entries than it declares.
    std::string build(size_t count_override = SIZE_MAX) const {
        std::string out, dir;
        for (const Item& it : items) {
            uint32_t crc = it.own_crc ? crc32_compute(it.data.data(), it.data.size()) : it.crc;
            uint32_t size = it.declared_size == UINT32_MAX ? uint32_t(it.data.size()) : it.declared_size;
            // Taken before the local header is written, because the directory must point at the
            // header and not at the data.
            uint32_t offset = uint32_t(out.size());
            u32(out, 0x04034B50u), u16(out, 20), u16(out, it.flags), u16(out, it.method), u32(out, 0), u32(out, crc);
            u32(out, uint32_t(it.data.size())), u32(out, size), u16(out, uint16_t(it.name.size())), u16(out, 0);
            out += it.name + it.data;
            // The directory record repeats the flags, method, checksum and sizes of the local
            // header, so a bent field is the same in both places and no case fails through a
            // mismatch between them.
            u32(dir, 0x02014B50u), u16(dir, 20), u16(dir, 20), u16(dir, it.flags), u16(dir, it.method), u32(dir, 0);
            u32(dir, crc), u32(dir, uint32_t(it.data.size())), u32(dir, size), u16(dir, uint16_t(it.name.size()));
            u16(dir, 0), u16(dir, 0), u16(dir, 0), u16(dir, 0), u32(dir, 0), u32(dir, offset);
            dir += it.name;
        }
        // Must be read before dir is appended, or the end record would point past the directory.
        uint32_t dir_offset = uint32_t(out.size());
        out += dir;
        size_t count = count_override == SIZE_MAX ? items.size() : count_override;
        // The count is written twice, for this disk and for the whole archive. The closing zero
        // further down is the length of an empty archive comment.
        u32(out, 0x06054B50u), u16(out, 0), u16(out, 0), u16(out, uint32_t(count)), u16(out, uint32_t(count));
        u32(out, uint32_t(dir.size())), u32(out, dir_offset), u16(out, 0);
        return out;
    }
};

// Reads the directory, then unpacks the entries that are not folders, and returns the first error
// or "ok". Faults of the directory and of the contents thus share one string to compare, and the
// order of the checks decides which is seen.
std::string zip_verdict(const std::string& archive) {
    std::vector<uint8_t> bytes(archive.begin(), archive.end());
    std::vector<ZipEntry> entries;
    std::string error;
    if (!zip_read_directory(bytes, entries, &error)) return error;
    for (const auto& e : entries) {
        std::vector<uint8_t> out;
        if (!e.directory && !zip_entry_bytes(bytes, e, out, &error)) return error;
    }
    return "ok";
}

}  // namespace

TEST(ModsZip, DirectoryLimitsAndEntryChecks) {
    // Each archive starts with a good root manifest at index 0, so the verdict comes from what the
    // case bends. The size cases bend that first entry too.
    auto with = [](auto bend) {
        ZipBuilder z;
        z.add("manifest.toml", "x");
        bend(z);
        return z.build();
    };
    // "abc" as one fixed-code deflate block.
    const std::string abc("\x4b\x4c\x4a\x06\x00", 5);
    struct {
        const char* name;
        std::string archive;
        std::string verdict;
    } cases[] = {
        {"plain", with([](ZipBuilder&) {}), "ok"},
        {"backslashes", with([](ZipBuilder& z) { z.add("dir\\sub\\file.txt", "t"); }), "ok"},
        {"folder entry", with([](ZipBuilder& z) { z.add("dir/"); }), "ok"},
        {"512-byte name", with([](ZipBuilder& z) { z.add(std::string(512, 'n'), "t"); }), "ok"},
        {"513-byte name", with([](ZipBuilder& z) { z.add(std::string(513, 'n'), "t"); }),
         "unsafe ZIP path: " + std::string(513, 'n')},
        {"empty name", with([](ZipBuilder& z) { z.add(""); }), "unsafe ZIP path: "},
        {"a/..", with([](ZipBuilder& z) { z.add("a/..", "t"); }), "unsafe ZIP path: a/.."},
        {"method 9", with([](ZipBuilder& z) { z.add("x", "t").method = 9; }),
         "ZIP compression method is not supported"},
        {"method 12", with([](ZipBuilder& z) { z.add("x", "t").method = 12; }),
         "ZIP compression method is not supported"},
        {"encrypted", with([](ZipBuilder& z) { z.add("x", "t").flags = 1; }),
         "encrypted ZIP entries are not supported"},
        {"stored sizes differ", with([](ZipBuilder& z) { z.add("x", "abc").declared_size = 4; }),
         "stored ZIP entry has inconsistent size"},
        {"inflate one short", with([&](ZipBuilder& z) {
             // The checksum is right for "ab", the two bytes declared, so the refusal has to come
             // from the length and not from the checksum.
             auto& e = z.add("x", abc);
             e.method = 8, e.declared_size = 2, e.own_crc = false, e.crc = crc32_compute("ab", 2);
         }),
         "cannot inflate ZIP entry: x"},
        {"inflate one long", with([&](ZipBuilder& z) {
             // Three bytes come out where four are declared. The checksum stays 0, but the length
             // fails before it is compared.
             auto& e = z.add("x", abc);
             e.method = 8, e.declared_size = 4, e.own_crc = false;
         }),
         "cannot inflate ZIP entry: x"},
        {"inflate wrong crc", with([&](ZipBuilder& z) {
             // The size is right here, so inflation succeeds and only the checksum can fail.
             auto& e = z.add("x", abc);
             e.method = 8, e.declared_size = 3, e.own_crc = false, e.crc = 1;
         }),
         "ZIP entry checksum failed: x"},
        {"empty deflate entry", with([](ZipBuilder& z) {
             // Two compressed bytes that expand to none: a compressed size above the expanded size
             // is accepted.
             auto& e = z.add("x", std::string("\x03\x00", 2));
             e.method = 8, e.declared_size = 0, e.own_crc = false, e.crc = 0;
         }),
         "ok"},
        {"sizes at the limit", with([](ZipBuilder& z) {
             // 268435455 + 1 is exactly 268435456, which the directory check still allows.
             // Unpacking then stops at the manifest, whose single byte cannot inflate to that
             // size, so the uneven sizes of "y" are not reached.
             z.items[0].declared_size = 268435456u - 1;
             z.items[0].method = 8;
             z.add("y").declared_size = 1;
         }),
         "cannot inflate ZIP entry: manifest.toml"},
        {"sizes past the limit", with([](ZipBuilder& z) {
             // One byte more, 268435457 in all, is refused from the declared sizes alone, before
             // any entry is unpacked.
             z.items[0].declared_size = 268435456u;
             z.add("y").declared_size = 1;
         }),
         "expanded archive exceeds the size limit"},
    };
    for (const auto& c : cases) EXPECT_EQ(zip_verdict(c.archive), c.verdict) << c.name;

    // None of these is the root manifest; the last two together are case twins.
    for (const char* name : {"sub/manifest.toml", "MANIFEST.TOML", "manifest.toml/"}) {
        ZipBuilder one;
        one.add(name, name[std::strlen(name) - 1] == '/' ? "" : "x");
        EXPECT_EQ(zip_verdict(one.build()), "archive root does not contain manifest.toml") << name;
    }
    // Names are compared without regard to case or a trailing slash, so a file and a folder
    // collide. The message gives the second name without its slash.
    ZipBuilder twins;
    twins.add("MANIFEST.TOML", "x");
    twins.add("manifest.toml/");
    EXPECT_EQ(zip_verdict(twins.build()), "duplicate ZIP path: manifest.toml");
    ZipBuilder many;
    many.add("manifest.toml", "x");
    // The manifest and f1 to f4095 make 4096 entries, the most allowed; f4096 below is the one too
    // many.
    for (int i = 1; i < 4096; ++i) many.add("f" + std::to_string(i));
    EXPECT_EQ(zip_verdict(many.build()), "ok");
    many.add("f4096");
    EXPECT_EQ(zip_verdict(many.build()), "ZIP central directory is invalid");
    EXPECT_EQ(zip_verdict(many.build(3)), "ok");  // only the declared count is walked
}

TEST(ModsCatalog, ScanFoldersWarningsAndShadowing) {
    TempDir t("scan");
    fs::path mods = t / "mods";
    // A root that does not exist is an empty catalog and no error, and scanning must not create
    // it.
    ModPackageManager empty(t / "none");
    std::string error;
    EXPECT_TRUE(empty.scan(&error));
    EXPECT_TRUE(empty.packages.empty() && empty.scan_warnings.empty());
    EXPECT_FALSE(fs::exists(t / "none"));

    // demo 1.0.0 is in both bundled and installed, and the installed copy must win. Version 2.0.0
    // has no bundled twin but is marked as shadowing too, so the mark goes by package id and not
    // by version.
    write_file(mods / "bundled" / "demo" / "1.0.0" / "manifest.toml", mods_test::basic_manifest("demo", "1.0.0"));
    write_file(mods / "installed" / "demo" / "1.0.0" / "manifest.toml", mods_test::basic_manifest("demo", "1.0.0"));
    write_file(mods / "installed" / "demo" / "2.0.0" / "manifest.toml", mods_test::basic_manifest("demo", "2.0.0"));
    write_file(mods / "installed" / "solo" / "1.0.0" / "manifest.toml", mods_test::basic_manifest("solo", "1.0.0"));
    // The folder says 1.0.0 and the manifest 1.0.1. This is the only entry that earns a warning;
    // the folder without a manifest and the loose file are passed over silently.
    write_file(mods / "installed" / "bad" / "1.0.0" / "manifest.toml", mods_test::basic_manifest("bad", "1.0.1"));
    write_file(mods / "installed" / "empty" / "1.0.0" / "readme.txt", "no manifest here");
    write_file(mods / "installed" / "loose.txt", "a file among package folders");
    // The added line follows the manifest's [[feature]] table, so it makes "main" a developer
    // feature. With no other feature left, the package drops out of the catalog without a warning.
    write_file(mods / "installed" / "devs" / "1.0.0" / "manifest.toml",
               mods_test::basic_manifest("devs", "1.0.0") + "channel = \"developer\"\n");
    // Here only the second feature is for developers. It goes together with its option, and the
    // package stays with "main".
    write_file(mods / "installed" / "mixed" / "1.0.0" / "manifest.toml",
               mods_test::basic_manifest("mixed", "1.0.0") +
                   "[[feature]]\nid = \"tools\"\nname = \"Tools\"\nchannel = \"developer\"\n"
                   "[[option]]\nfeature = \"tools\"\nid = \"t\"\nlabel = \"T\"\ntype = \"boolean\"\n");
    // Packages under "packages" are moved to "installed" by the scan and the old folder is
    // removed. Where the version is already installed, as for demo, the installed one stays and
    // the stale text is not even reported.
    write_file(mods / "packages" / "moved" / "1.0.0" / "manifest.toml", mods_test::basic_manifest("moved", "1.0.0"));
    write_file(mods / "packages" / "demo" / "1.0.0" / "manifest.toml", "stale copy");

    ModPackageManager m(mods);
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_EQ(m.scan_warnings.size(), 1u);
    EXPECT_EQ(m.scan_warnings[0],
              (mods / "installed" / "bad" / "1.0.0" / "manifest.toml").string() +
                  ": package path does not match manifest id/version");
    EXPECT_EQ(m.packages.size(), 4u);  // demo, mixed, moved, solo
    EXPECT_EQ(m.packages.at("demo").at("1.0.0").origin, ModPackageOrigin::installed);
    EXPECT_TRUE(m.packages.at("demo").at("1.0.0").installed_version_shadows_bundled);
    EXPECT_TRUE(m.packages.at("demo").at("2.0.0").installed_version_shadows_bundled);
    EXPECT_FALSE(m.packages.at("solo").at("1.0.0").installed_version_shadows_bundled);
    EXPECT_EQ(m.packages.at("mixed").at("1.0.0").features.size(), 1u);
    EXPECT_TRUE(m.packages.at("mixed").at("1.0.0").options.empty());
    EXPECT_TRUE(fs::exists(mods / "installed" / "moved" / "1.0.0" / "manifest.toml"));
    EXPECT_FALSE(fs::exists(mods / "packages"));
    EXPECT_FALSE(m.remove_version("demo", "9.9.9", &error));
    EXPECT_EQ(error, "package version is not installed");

    m.set_root(t / "other");
    EXPECT_TRUE(m.packages.empty());
    EXPECT_EQ(m.scan_warnings.size(), 1u);  // kept until the next scan
}

TEST(ModsCatalog, FeatureStatusText) {
    TempDir t("status");
    std::string long_line(300, 'a');
    // The text is limited to 255 bytes, and a cut there would split the character that fills bytes
    // 254 and 255. The whole character is dropped, leaving 254.
    std::string utf8_cut = std::string(254, 'b') + "\xc3\xa9";  // a two-byte character at 254
    struct {
        const char* file;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"word.txt", "ready\r\nmore lines\n", "ready"},
        {"long.txt", long_line, std::string(255, 'a')},
        {"three.txt", "abc", "abc"},
        {"three_cr.txt", "abc\r", "abc"},
        {"lf_first.txt", "\nlater", ""},
        {"empty.txt", "", ""},
        {"cut.txt", utf8_cut, std::string(254, 'b')},
    };
    for (const auto& c : cases) {
        write_file(t / "game" / "logs" / c.file, c.bytes);
        EXPECT_EQ(mod_feature_status_text(t / "game", std::string("logs/") + c.file), c.text) << c.file;
    }
    // Has text in it, so following a path out of the game folder would show as a result that is
    // not empty.
    write_file(t / "outside.txt", "secret");
    fs::create_symlink(t / "outside.txt", t / "game" / "logs" / "link.txt");
    // A refused path, a folder and a missing file all give the same empty text as an empty file,
    // so a caller cannot tell them apart.
    for (const char* unsafe : {"../outside.txt", "/etc/hostname", "logs/link.txt", "logs", "C:x", "missing.txt"})
        EXPECT_EQ(mod_feature_status_text(t / "game", unsafe), "") << unsafe;
    // The root counts as contained in itself, while a path that does not exist gives an empty
    // result.
    EXPECT_EQ(canonical_contained_path(t / "game", t / "game"), fs::canonical(t / "game"));
    EXPECT_TRUE(canonical_contained_path(t / "game", t / "game" / "nothing").empty());
}

TEST(ModsCatalog, MediaPreparationRecordsVerifiedOutputs) {
    TempDir t("prepare");
    std::string sha(64, 'e');
    // default_enabled makes "main" active without any stored selection, so preparation has work to
    // do. "src" is an optional input and "out" the required result.
    write_file(t / "mods" / "installed" / "prep" / "1.0.0" / "manifest.toml",
               "format_version = 9\nid = \"prep\"\nversion = \"1.0.0\"\nname = \"Prep\"\nprepare = \"test-ripper\"\n"
               "[[target]]\ngame_id = \"G\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
               "[[resource]]\nfeature = \"main\"\nid = \"src\"\nlabel = \"Source disc\"\ninput_only = true\n"
               "[[resource]]\nfeature = \"main\"\nid = \"out\"\nlabel = \"Output\"\nrequired = true\nsize = 4\n"
               "sha256 = \"" +
                   sha + "\"\n");
    ModPackageManager m(t / "mods");
    std::string error;
    ASSERT_TRUE(m.scan(&error));
    ASSERT_TRUE(m.scan_warnings.empty()) << m.scan_warnings[0];
    std::vector<std::string> reports;
    // Returning true lets the work go on; false cancels it, as the last part of this test does.
    auto progress = [&](float f, const std::string& text) {
        reports.push_back(text);
        return true;
    };
    // No preparer has the manifest's name yet, so the call must fail and name the package.
    EXPECT_FALSE(m.prepare_resources("G", "/disc.bin", t / "cache", &error, false, progress));
    EXPECT_EQ(error, "Prep: media preparer is not installed");
    // No target matches "OTHER", so there is nothing to prepare and the call succeeds, even with
    // empty paths and no progress callback.
    EXPECT_TRUE(m.prepare_resources("OTHER", "", "", &error, false, nullptr));  // not for this game

    // Static so that the lambda can write to it without a capture. The registration is not undone
    // here, and a static also outlives it.
    static std::string seen_input;
    ASSERT_TRUE(mod_register_media_preparer(
        "test-ripper",
        [](const ModPrepareContext& ctx, std::map<std::string, fs::path>& out, std::string&) {
            // at() throws on a missing key, so an unset optional input must still be in the map,
            // as an empty path.
            seen_input = mod_path_text(ctx.inputs.at("src"));
            out["out"] = ctx.cache_dir / "out.bin";
            return true;
        },
        nullptr));
    // A name can be registered once; the second attempt is refused and the first preparer is the
    // one that runs below.
    EXPECT_FALSE(mod_register_media_preparer(
        "test-ripper", [](auto&, auto&, auto&) { return true; }, nullptr));
    // Drops whatever the failed attempt reported, since the list is compared whole and in order.
    reports.clear();
    ASSERT_TRUE(m.prepare_resources("G", "/disc.bin", t / "cache", &error, false, progress)) << error;
    EXPECT_EQ(seen_input, "");  // an optional input left unset
    EXPECT_EQ(reports, (std::vector<std::string>{"Preparing Main", "Verifying prepared content"}));
    EXPECT_EQ(m.selections.at("prep").features.at("main").resources.at("out"), (t / "cache" / "out.bin").string());
    // Stops at the second report, by which time the preparer has already run.
    auto cancel = [](float, const std::string& text) { return text != "Verifying prepared content"; };
    // Removes what the successful run recorded, so the final check shows that a canceled run
    // records nothing.
    m.selections.clear();
    EXPECT_FALSE(m.prepare_resources("G", "", t / "cache", &error, false, cancel));
    EXPECT_EQ(error, "Preparation canceled.");
    EXPECT_TRUE(m.selections.empty());
}
