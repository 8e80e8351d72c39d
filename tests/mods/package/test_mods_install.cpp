// ZIP package installation: archives from zip and Python zipfile with every
// deflate strategy unpack to the same tree; bad archives are refused by name.
#include <gtest/gtest.h>

#include "mods/package/mod_inflate.h"
#include "mods/package/mod_package_manager.h"
#include "mods/package/mod_zip.h"
#include "../mods_test_util.h"
#include "psx_digest.h"

using namespace PSXVantroV4;
using mods_test::dev;
using mods_test::quote;
using mods_test::run;
using mods_test::TempDir;
using mods_test::write_file;
namespace fs = std::filesystem;

namespace {

// A package tree with the contents that exercise each block type: empty,
// incompressible, long repeats and short text, in nested folders.
void make_source_tree(const fs::path& src, const std::string& version) {
    write_file(src / "manifest.toml", mods_test::basic_manifest("demo", version));
    write_file(src / "empty.bin", "");
    // The size is chosen against the deflate limits: a stored block holds at most 65,535 bytes, so
    // 150,000 incompressible bytes need at least three, and they also exceed the 32 KiB window.
    std::string noise(150000, '\0');
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed gives the same bytes on every run. The
    // product wraps modulo 2^32 by unsigned arithmetic, and the top byte is taken because the low
    // bits of such a generator repeat after short periods.
    for (auto& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
    write_file(src / "data" / "noise.bin", noise);
    std::string runs;
    for (int i = 0; i < 4000; ++i) runs += std::string(size_t(i % 300), char('a' + i % 26)) + "\n";
    write_file(src / "data" / "deep" / "runs.txt", runs);
    write_file(src / "readme.txt", "A small demo package.\n");
}

// The strategy modes replace zipfile's internal compressor factory, since its public interface has
// no strategy setting; window bits of -15 give raw deflate without a zlib header, as ZIP entries
// need. "stored" is not in the table and skips compression. Folders are written as entries of
// their own with a trailing slash, and names are sorted so that the entry order is stable.
const char* python_zip_script = R"PY(
import os, sys, zipfile, zlib
src, out, mode = sys.argv[1], sys.argv[2], sys.argv[3]
strategies = {"fixed": zlib.Z_FIXED, "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE,
              "filtered": zlib.Z_FILTERED, "default": zlib.Z_DEFAULT_STRATEGY}
if mode in strategies:
    s = strategies[mode]
    zipfile._get_compressor = lambda t, level=None: zlib.compressobj(9, zlib.DEFLATED, -15, 8, s)
method = zipfile.ZIP_STORED if mode == "stored" else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(out, "w", method) as z:
    for dirpath, dirs, files in os.walk(src):
        dirs.sort()
        rel = os.path.relpath(dirpath, src)
        if rel != ".":
            z.write(dirpath, rel + "/")
        for f in sorted(files):
            p = os.path.join(dirpath, f)
            z.write(p, os.path.relpath(p, src))
)PY";

// Names the archive after the method, so different methods can share a folder, while a second call
// with the same method reuses the file name. Failures are reported with EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
std::string make_zip(const TempDir& t, const fs::path& src, const std::string& how) {
    fs::path out = t / ("pkg-" + how + ".zip");
    if (how == "zip-9" || how == "zip-0") {
        // Changing into the source folder makes the entry names relative to it, which puts
        // manifest.toml at the archive root. With -0 the entries are stored, with -9 they are
        // deflated.
        auto r = run("cd " + quote(src) + " && zip -q -r " + (how == "zip-9" ? "-9 " : "-0 ") + quote(out) + " .");
        EXPECT_EQ(r.status, 0) << r.out;
    } else {
        write_file(t / "mkzip.py", python_zip_script);
        auto r = run("python3 " + quote(t / "mkzip.py") + " " + quote(src) + " " + quote(out) + " " + how);
        EXPECT_EQ(r.status, 0) << r.out;
    }
    return out.string();
}

}  // namespace

TEST(ModsInstall, EveryArchiveMakerUnpacksTheSameTree) {
    for (std::string how : {"zip-9", "zip-0", "stored", "default", "fixed", "huffman", "rle", "filtered"}) {
        SCOPED_TRACE(how);
        // A fresh folder per method keeps the rounds apart; in a shared mods root the second
        // method would be refused because demo 1.0.0 is already installed.
        TempDir t("install");
        make_source_tree(t / "src", "1.0.0");
        std::string zip = make_zip(t, t / "src", how);
        auto r = dev("mods install " + quote(t / "mods") + " " + quote(zip));
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "installed demo 1.0.0\n");
        // A recursive diff reports files missing on either side as well as changed contents, so
        // status 0 with no output also rules out extra files in the installed folder.
        auto d = run("diff -r " + quote(t / "src") + " " + quote(t / "mods" / "installed" / "demo" / "1.0.0"));
        EXPECT_EQ(d.status, 0) << d.out;
        EXPECT_EQ(d.out, "");
        // The staging root stays, empty.
        EXPECT_TRUE(fs::is_empty(t / "mods" / ".staging"));
        auto again = dev("mods install " + quote(t / "mods") + " " + quote(zip));
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.out, "psxv-dev: package version is already installed\n");
        // The refused second install must leave the first one in place, not clear it away while
        // tidying up.
        EXPECT_TRUE(fs::exists(t / "mods" / "installed" / "demo" / "1.0.0" / "data" / "noise.bin"));
    }
}

TEST(ModsInstall, RefusalsNameTheFault) {
    TempDir t("refuse");
    make_source_tree(t / "src", "1.0.0");
    fs::path good = make_zip(t, t / "src", "zip-9");
    // Each kind adds its one defect after a root manifest, so the missing-manifest refusal cannot
    // hide it. Python only warns about a repeated name and still writes both entries. The manifest
    // has no id, which the comment case relies on further down.
    write_file(t / "bad.py", R"PY(
import sys, zipfile
out, kind = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("manifest.toml", "format_version = 1\n")
    if kind == "dotdot": z.writestr("../x", "escape")
    if kind == "abs": z.writestr("/x", "escape")
    if kind == "drive": z.writestr("D:x", "escape")
    if kind == "back": z.writestr("a\\..\\..\\x", "escape")
    if kind == "comment": z.comment = b"c" * 65535
    if kind == "twice": z.writestr("manifest.toml", "format_version = 2\n")
    if kind == "case": z.writestr("Data/a.bin", "1"); z.writestr("data/A.BIN", "2")
)PY");
    auto bad = [&](const std::string& kind) {
        fs::path out = t / (kind + ".zip");
        auto r = run("python3 " + quote(t / "bad.py") + " " + quote(out) + " " + kind);
        EXPECT_EQ(r.status, 0) << r.out;
        return out;
    };
    // Encrypted: zip's own password option.
    fs::path enc = t / "enc.zip";
    ASSERT_EQ(run("cd " + quote(t / "src") + " && zip -q -r -P secret " + quote(enc) + " .").status, 0);
    std::string truncated = mods_test::read_file(good);
    // Without an archive comment the end record is exactly 22 bytes, so this cuts off that record
    // and nothing else.
    write_file(t / "noend.zip", truncated.substr(0, truncated.size() - 22));
    // The comment length is a 16-bit field, so at most 65,535 bytes can follow the end record.
    // Appending 65,536 puts the record one byte out of reach.
    write_file(t / "toolong.zip", truncated + std::string(65536, 'x'));
    // One byte short of the smallest possible archive, a bare 22-byte end record.
    write_file(t / "tiny.zip", std::string(21, 'P'));
    // Signature plus 18 zero bytes is a complete end record for an archive with no entries, so
    // reading gets as far as the manifest check.
    write_file(t / "onlyend.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));

    // Messages are compared whole. The "back" case expects slashes where the archive has
    // backslashes, so names are normalised before they are judged and reported, and the "case"
    // entry shows that duplicates are found without regard to letter case, with the second name
    // reported.
    struct Case {
        fs::path archive;
        std::string message;
    } cases[] = {
        {enc, "encrypted ZIP entries are not supported"},
        {bad("dotdot"), "unsafe ZIP path: ../x"},
        {bad("abs"), "unsafe ZIP path: /x"},
        {bad("drive"), "unsafe ZIP path: D:x"},
        {bad("back"), "unsafe ZIP path: a/../../x"},
        // Which of two entries of one name lands would be the unpacker's choice.
        {bad("twice"), "duplicate ZIP path: manifest.toml"},
        {bad("case"), "duplicate ZIP path: data/A.BIN"},
        {t / "noend.zip", "ZIP end record is missing"},
        {t / "toolong.zip", "ZIP end record is missing"},
        {t / "tiny.zip", "not a ZIP archive"},
        {t / "onlyend.zip", "archive root does not contain manifest.toml"},
        {t / "missing.zip", "cannot open " + (t / "missing.zip").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.string());
        auto r = dev("mods install " + quote(t / "mods") + " " + quote(c.archive));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "psxv-dev: " + c.message + "\n");
    }
    // All the cases share one mods root, so this single check covers them together: no refusal got
    // as far as creating the installed folder.
    EXPECT_FALSE(fs::exists(t / "mods" / "installed"));
    // A 65,535-byte comment still finds the end record: the manifest is then read.
    auto r = dev("mods install " + quote(t / "mods") + " " + quote(bad("comment")));
    EXPECT_EQ(r.status, 1);
    // The manifest holds only format_version, so the complaint about id proves that the end record
    // was found and the manifest unpacked and parsed.
    EXPECT_NE(r.out.find("manifest.toml: key \"id\" not found"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(t / "mods" / ".staging"));
}

// The version names a folder: one that climbs out of mods/ is refused, as is
// an installed/<id> link that leads elsewhere; a well-formed pre-release with
// build metadata still installs.
TEST(ModsInstall, VersionAndFolderStayInsideInstalled) {
    TempDir t("escape");
    // Where the first version below would lead if it were joined on unchecked: from
    // mods/installed/demo/1.0.0-x, four steps up reach the test folder, and home/ESC follows.
    const fs::path target = t / "home" / "ESC";
    // Besides the slashes, two versions break the semantic version grammar itself: "a..b" has an
    // empty identifier between its dots, and "-+b" has an empty pre-release part.
    for (const char* v : {"1.0.0-x/../../../../home/ESC", "1.0.0-a/b", "1.0.0-a..b", "1.0.0-+b"}) {
        SCOPED_TRACE(v);
        write_file(t / "src" / "manifest.toml", mods_test::basic_manifest("demo", v));
        fs::path zip = make_zip(t, t / "src", "zip-9");
        auto r = dev("mods install " + quote(t / "mods") + " " + quote(zip));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("manifest.toml: invalid semantic version"), std::string::npos) << r.out;
        // The zip tool updates an archive that already exists, and make_zip reuses the name, so
        // the old file is removed to start each round from nothing.
        fs::remove(zip);
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(t / "home"));
    EXPECT_TRUE(fs::is_empty(t / "mods" / ".staging"));

    write_file(t / "src" / "manifest.toml", mods_test::basic_manifest("demo", "1.0.0-rc.1+b.5"));
    fs::path zip = make_zip(t, t / "src", "zip-9");
    auto ok = dev("mods install " + quote(t / "mods") + " " + quote(zip));
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_TRUE(fs::exists(t / "mods" / "installed" / "demo" / "1.0.0-rc.1+b.5" / "manifest.toml"));

    fs::create_directories(t / "elsewhere");
    // The link can be made only now, because mods/installed first appears with the successful
    // install above. The manifest id matches the link's name, so the package folder would resolve
    // into elsewhere.
    fs::create_directory_symlink(t / "elsewhere", t / "mods" / "installed" / "linked");
    write_file(t / "src" / "manifest.toml", mods_test::basic_manifest("linked", "1.0.0"));
    fs::remove(zip);
    zip = make_zip(t, t / "src", "zip-9");
    auto r = dev("mods install " + quote(t / "mods") + " " + quote(zip));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "psxv-dev: package folder would lie outside " + (t / "mods" / "installed").string() + "\n");
    EXPECT_TRUE(fs::is_empty(t / "elsewhere"));
}

TEST(ModsInstall, LeftoverStagingFolderBlocksTheSameArchive) {
    TempDir t("staging");
    make_source_tree(t / "src", "2.0.0");
    fs::path zip = make_zip(t, t / "src", "zip-9");
    std::string bytes = mods_test::read_file(zip);
    // The staging folder is named after the CRC-32 of the archive's bytes in decimal, so the same
    // archive always maps to the same folder. The test computes the name itself to put a leftover
    // in the way.
    fs::path staging =
        t / "mods" / ".staging" / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
    fs::create_directories(staging);
    auto r = dev("mods install " + quote(t / "mods") + " " + quote(zip));
    EXPECT_EQ(r.out, "psxv-dev: install staging path already exists; remove " + staging.string() + "\n");
    // This succeeds only on an empty folder, so the refused install must not have written into the
    // leftover.
    fs::remove(staging);
    EXPECT_EQ(dev("mods install " + quote(t / "mods") + " " + quote(zip)).status, 0);
}

TEST(ModsInstall, DeveloperOnlyPackageIsRefusedAndCleanedUp) {
    TempDir t("devonly");
    write_file(t / "src" / "manifest.toml", mods_test::basic_manifest("demo", "1.0.0") + "channel = \"developer\"\n");
    fs::path zip = make_zip(t, t / "src", "zip-9");
    auto r = dev("mods install " + quote(t / "mods") + " " + quote(zip));
    EXPECT_EQ(r.out,
              "psxv-dev: this package contains only developer-channel features, which are not available in this "
              "build\n");
    // The refusal depends on the manifest, which has to be unpacked first, so the staging folder
    // must be cleaned up on this path too.
    EXPECT_TRUE(fs::is_empty(t / "mods" / ".staging"));
}

TEST(ModsInflate, CodeTablesFollowTheCanonicalOrder) {
    std::vector<uint8_t> fixed(288);
    // The fixed literal code of deflate: 24 symbols of 7 bits, 144 + 8 = 152 of 8 bits and 112 of
    // 9 bits.
    for (int i = 0; i < 288; ++i) fixed[size_t(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    DeflateHuffman h;
    ASSERT_TRUE(build_huffman(fixed, h));
    EXPECT_EQ(h.count[7], 24);
    EXPECT_EQ(h.count[8], 152);
    EXPECT_EQ(h.count[9], 112);
    // Symbols are sorted by code length, then by value. The 7-bit ones, 256 to 279, fill slots 0
    // to 23; 0 to 143 and 280 to 287 follow from slot 24; the 9-bit ones start at slot 176 with
    // 144.
    EXPECT_EQ(h.symbol[0], 256);
    EXPECT_EQ(h.symbol[24], 0);
    EXPECT_EQ(h.symbol[24 + 144], 280);
    EXPECT_EQ(h.symbol[24 + 152], 144);

    // Symbol 1 has the shortest code, then symbol 0, then 2 and 3 in order of value: codes 0, 10,
    // 110 and 111. The same table object is reused throughout, so a build must replace what the
    // last one left.
    ASSERT_TRUE(build_huffman({2, 1, 3, 3}, h));
    EXPECT_EQ(h.count[1], 1);
    EXPECT_EQ(h.count[2], 1);
    EXPECT_EQ(h.count[3], 2);
    EXPECT_EQ(h.symbol, (std::vector<uint16_t>{1, 0, 2, 3}));
    EXPECT_TRUE(build_huffman({0, 1}, h));  // incomplete is fine
    EXPECT_EQ(h.symbol, (std::vector<uint16_t>{1}));

    // In turn: three 1-bit codes where only two exist, a length above deflate's limit of 15,
    // lengths that give no symbol a code, and an empty list.
    struct {
        std::vector<uint8_t> lengths;
        bool ok;
    } refusals[] = {{{1, 1, 1}, false}, {{16}, false}, {{0, 0, 0}, false}, {{}, false}};
    for (const auto& c : refusals) EXPECT_EQ(build_huffman(c.lengths, h), c.ok);
}

TEST(ModsInflate, OutputMustMatchTheDeclaredSizeExactly) {
    // "abc" as one fixed-code block, from the deflate format by hand:
    // final bit, type 01, literals 'a' 'b' 'c' (codes 0x91..0x93, 8 bits), end code 0000000.
    std::vector<uint8_t> stream = {0x4b, 0x4c, 0x4a, 0x06, 0x00};
    // Bits are taken from the low end of each byte. After the three header bits, 0x4b gives 10010
    // and 0x4c starts with 001, together 10010001 = 0x91, which is 0x30 + 97, the letter 'a'.
    std::vector<uint8_t> out;
    ASSERT_TRUE(inflate_deflate(stream.data(), stream.size(), 3, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
    EXPECT_FALSE(inflate_deflate(stream.data(), stream.size(), 2, out));
    EXPECT_FALSE(inflate_deflate(stream.data(), stream.size(), 4, out));
    // Three bytes are 24 bits: the header, two whole literals and five bits of the third.
    EXPECT_FALSE(inflate_deflate(stream.data(), 3, 3, out));  // ends inside the block
    // A final stored block: length 2 and its complement 0xfffd, both little-endian, then the two
    // bytes themselves.
    std::vector<uint8_t> stored = {0x01, 0x02, 0x00, 0xfd, 0xff, 'h', 'i'};
    ASSERT_TRUE(inflate_deflate(stored.data(), stored.size(), 2, out));
    stored[3] = 0xfc;  // lengths no longer complements
    EXPECT_FALSE(inflate_deflate(stored.data(), stored.size(), 2, out));
    // Low bits 1 and 11: a final block of the reserved type 3.
    std::vector<uint8_t> type3 = {0x07};
    EXPECT_FALSE(inflate_deflate(type3.data(), type3.size(), 0, out));
    // A final fixed block holding only the 7-bit end code, five bits in the first byte and two in
    // the second. Empty output is valid when the declared size is 0.
    std::vector<uint8_t> empty_fixed = {0x03, 0x00};
    EXPECT_TRUE(inflate_deflate(empty_fixed.data(), empty_fixed.size(), 0, out));
}
