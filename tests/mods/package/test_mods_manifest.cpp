// manifest.toml reading: a corpus of manifests, each with the line
// `psxv-dev mods manifest check` must print for it, and value rules.
#include <gtest/gtest.h>

#include "mods/package/mod_package_manager.h"
#include "../mods_test_util.h"

using namespace PSXVantroV4;
using mods_test::dev;
using mods_test::quote;
using mods_test::run;
using mods_test::TempDir;
using mods_test::write_file;
namespace fs = std::filesystem;

// Drives manifest reading from two sides: through the `psxv-dev` command, whose printed line and
// exit status are compared, and through the library calls that fill a ModPackage or judge one
// value. The command tests build or find a manifest, run the check and compare the output byte for
// byte, with the manifest's path put before a refusal but not before an "ok" line. The ModsValues
// tests need no files. They pin the text rules for option values, versions, archive names and ids,
// and then the version choice that rests on them.
TEST(ModsManifest, CorpusPrintsExactlyTheExpectedLine) {
    fs::path dir = fs::path(PSXV_TEST_DIR) / "manifests";
    int cases = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".toml") continue;
        SCOPED_TRACE(e.path().filename().string());
        fs::path expected_file = fs::path(e.path()).replace_extension(".expected");
        // A manifest without its .expected twin stops the whole test here, so the remaining cases
        // are not run.
        ASSERT_TRUE(fs::exists(expected_file));
        std::string expected = mods_test::read_file(expected_file);
        // The .expected file holds a refusal without its path, since the path depends on where the
        // tests are checked out. A file reading "bad x" is compared as "<dir>/case.toml: bad x",
        // while one starting with "ok " is compared as it stands. The final newline is part of the
        // comparison.
        if (expected.rfind("ok ", 0) != 0) expected = e.path().string() + ": " + expected;
        auto r = dev("mods manifest check " + quote(e.path()));
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, expected.rfind("ok ", 0) == 0 ? 0 : 1);
        ++cases;
    }
    // With a wrong directory or lost files the loop could pass without checking much, so the
    // number of cases has a floor. Raise it as the corpus grows, or lost files go unnoticed.
    EXPECT_GE(cases, 40);
}

// Guards assembled by the mipsel assembler, so the instruction words are the machine's own.
TEST(ModsManifest, LuiOriGuardFromTheAssembler) {
    TempDir t("luiori");
    // Turns two instructions into the hex text a patch guard uses. `noreorder` keeps the assembler
    // from moving instructions, and objcopy leaves the bare .text bytes, of which the first eight
    // are the pair in little-endian order. `lui $2, 0x1234` is the word 0x3C021234, stored as 34
    // 12 02 3C, and `ori $2, $2, 0x5678` is 0x34425678, stored as 78 56 42 34.
    auto guard = [&](const std::string& source) {
        write_file(t / "g.s", ".set noreorder\n.text\n" + source);
        auto r = run("mipsel-linux-gnu-as -EL -o " + quote(t / "g.o") + " " + quote(t / "g.s") +
                     " && mipsel-linux-gnu-objcopy -O binary -j .text " + quote(t / "g.o") + " " + quote(t / "g.bin"));
        EXPECT_EQ(r.status, 0) << r.out;
        std::string bin = mods_test::read_file(t / "g.bin");
        EXPECT_GE(bin.size(), 8u);  // the section is padded to its alignment
        return hex_bytes(ModBytes(bin.begin(), bin.begin() + 8));
    };
    // The option's maximum does not fit in one 16-bit immediate: 100000 is 0x186A0, a high half of
    // 1 and a low half of 0x86A0. The manifests differ in the `expected` bytes alone, so the
    // verdict depends on the guard.
    auto manifest = [&](const std::string& hex) {
        return mods_test::basic_manifest("demo", "1.0.0") +
            "[[option]]\nfeature = \"main\"\nid = \"width\"\nlabel = \"Width\"\ntype = \"integer\"\nmin = 0\nmax = "
            "100000\ndefault = 320\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80012340\n"
            "expected = \"" +
            hex + "\"\nreplace_from = { option = \"width\", encoding = \"mips_lui_ori_u32\" }\n";
    };
    // A linked pair is LUI first, then an ORI that both reads and writes the LUI's register, and
    // that register is not $0. The immediates do not matter, so the all-zero pair on $9 passes.
    // The refused rows break one rule each: ORI writes another register, ORI reads another
    // register, the register is $0, the order is swapped.
    struct {
        const char* source;
        const char* verdict;
    } cases[] = {
        {"lui $2, 0x1234\nori $2, $2, 0x5678\n", "ok demo 1.0.0"},
        {"lui $9, 0\nori $9, $9, 0\n", "ok demo 1.0.0"},
        {"lui $2, 0x1234\nori $3, $2, 0x5678\n", "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"lui $2, 0x1234\nori $2, $3, 0x5678\n", "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"lui $0, 0x1234\nori $0, $0, 0x5678\n", "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"ori $2, $2, 0x5678\nlui $2, 0x1234\n", "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        write_file(t / "manifest.toml", manifest(guard(c.source)));
        auto r = dev("mods manifest check " + quote(t / "manifest.toml"));
        std::string expected = std::string(c.verdict).rfind("ok ", 0) == 0
            ? std::string(c.verdict)
            : (t / "manifest.toml").string() + ": " + c.verdict;
        EXPECT_EQ(r.out, expected + "\n");
    }
}

TEST(ModsManifest, RecordsCarryTheReadValues) {
    TempDir t("records");
    write_file(t / "payload.bin", "overlay bytes");
    // The digest must be taken over the same 13 bytes just written, or the overlay is refused. It
    // also fills `disc_sha256`, which this test never holds against a disc.
    std::string sha = sha256_hex("overlay bytes", 13);
    write_file(
        t / "manifest.toml",
        "format_version = 14\nid = \"demo\"\nversion = \"2.1.0\"\nname = \"Demo\"\nsource_url = \"https://x\"\n"
        "[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"" +
            sha +
            "\"\n"
            "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\nstatus_file = \"logs/./s.txt\"\n"
            "[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\n"
            "[[option]]\nfeature = \"main\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\ndefault = true\n"
            "[[option]]\nfeature = \"dev\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n"
            "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 16\nfile = \"payload.bin\"\nsha256 = "
            "\"" +
            sha +
            "\"\n"
            "[[patch]]\nfeature = \"main\"\ntarget = \"disc\"\noffset = 4\nexpected = \"0102\"\nreplace = \"0304\"\n"
            "when = { on = \"false\" }\n");
    ModPackage p;
    std::string error;
    ASSERT_TRUE(ModPackageManager::read_manifest(t / "manifest.toml", p, &error)) << error;
    // The manifest gives a `source_url` but no name for it, so the reader supplies this label.
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.features.size(), 2u);
    // The status path is kept as written; the "./" part is not folded away.
    EXPECT_EQ(p.features[0].status_file, "logs/./s.txt");
    EXPECT_EQ(p.options[0].default_value, "false");  // a TOML boolean default counts as absent
    ASSERT_EQ(p.overlays.size(), 1u);
    // The manifest states no size, so the 13 comes from the payload file itself.
    EXPECT_EQ(p.overlays[0].size, 13u);
    ASSERT_EQ(p.patches.size(), 1u);
    EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_raw);
    EXPECT_EQ(p.patches[0].when_option, "on");
    // Both features own an option called "on". Stripping takes the developer feature and its
    // option, and leaves the one belonging to "main", so options have to be matched by feature as
    // well as by id.
    EXPECT_TRUE(ModPackageManager::strip_developer_features(p));
    EXPECT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.options.size(), 1u);
    // A payload edited after reading no longer matches its digest.
    write_file(t / "payload.bin", "overlay BYTES");
    // "BYTES" has the same length as "bytes", so a size check would not notice the edit and only
    // the digest can.
    EXPECT_FALSE(ModPackageManager::read_manifest(t / "manifest.toml", p, &error));
    EXPECT_EQ(error, (t / "manifest.toml").string() + ": overlay payload checksum failed");
}

TEST(ModsValues, OptionValueRules) {
    // Allowed values are 0, 5 and 10: inside the range and on a step. That is why "3" fails
    // although it lies between the limits.
    ModOption integer;
    integer.type = ModOptionType::integer;
    integer.min = 0;
    integer.max = 10;
    integer.step = 5;
    ModOption decimal;
    decimal.type = ModOptionType::decimal;
    decimal.min = 0;
    decimal.max = 2;
    ModOption binding;
    binding.type = ModOptionType::binding;
    ModOption wheel = binding;
    wheel.allow_wheel = true;
    ModOption boolean;
    // Values must be in one plain spelling, so "007", "+5" and "-0" fail although they parse as
    // numbers. Decimals may use an exponent, as in "1e0", but need a digit before the point. A
    // binding lists up to three inputs, with keys 1 to 511 and mouse buttons 1 to 5. An empty
    // binding is refused; "none" is the way to say unbound. Wheel inputs need `allow_wheel`.
    struct {
        const ModOption* option;
        const char* text;
        bool valid;
    } cases[] = {
        {&boolean, "true", true},
        {&boolean, "True", false},
        {&boolean, "1", false},
        {&boolean, "true ", false},
        {&integer, "5", true},
        {&integer, "10", true},
        {&integer, "3", false},
        {&integer, "007", false},
        {&integer, "+5", false},
        {&integer, "-0", false},
        {&integer, "11", false},
        {&integer, "5.0", false},
        {&decimal, "1.5", true},
        {&decimal, "2", true},
        {&decimal, "0.25", true},
        {&decimal, "1e0", true},
        {&decimal, "2.5", false},
        {&decimal, ".5", false},
        {&decimal, "-1", false},
        {&decimal, "inf", false},
        {&decimal, "nan", false},
        {&decimal, "1.0000000000000000000000000000000", false},
        {&decimal, "default", false},
        {&binding, "key:13", true},
        {&binding, "none", true},
        {&binding, "mouse:5", true},
        {&binding, "key:1,key:2,mouse:1", true},
        {&binding, "wheel:up", false},
        {&binding, "key:0", false},
        {&binding, "key:512", false},
        {&binding, "key:0013", false},
        {&binding, "key:01", false},
        {&binding, "mouse:6", false},
        {&binding, "key:1,", false},
        {&binding, "key:1,key:2,key:3,key:4", false},
        {&binding, "", false},
        {&wheel, "wheel:down,key:32", true},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_option_value(*c.option, c.text), c.valid) << c.text;
}

TEST(ModsValues, VersionsRangesIdsAndPaths) {
    // Number parts compare as numbers: 10 is above 9, where text order would put "1.10.0" first.
    EXPECT_GT(compare_semver("1.10.0", "1.9.0"), 0);
    EXPECT_GT(compare_semver("1.0.0", "1.0.0-rc1"), 0);
    // Pre-release tails follow text order, in which "beta.10" comes before "beta.9" because '1'
    // sorts before '9'.
    EXPECT_LT(compare_semver("1.0.0-beta.10", "1.0.0-beta.9"), 0);
    // Strings that are not versions still get an order.
    EXPECT_LT(compare_semver("abc", "abd"), 0);
    // A caret keeps the major number and sets a floor: ^1.2.0 takes 1.4.0 but neither 2.0.0 nor
    // 1.1.9. A bare version means exactly that one, an empty range or "*" takes whatever is there,
    // and a space may follow the operator.
    struct {
        const char* version;
        const char* range;
        bool ok;
    } ranges[] = {{"9.9.9", "", true},         {"0.0.1", "*", true},       {"1.4.0", "^1.2.0", true},
                  {"2.0.0", "^1.2.0", false},  {"1.1.9", "^1.2.0", false}, {"x", "^1.2.0", false},
                  {"1.2.0", "1.2.0", true},    {"1.2.1", "1.2.0", false},  {"1.0.0", "**", false},
                  {"1.10.0", ">=1.9.0", true}, {"1.9.0", "<1.10.0", true}, {"1.0.0", ">= 1.0.0", true}};
    for (const auto& c : ranges) EXPECT_EQ(version_satisfies(c.version, c.range), c.ok) << c.version << " " << c.range;
    for (const char* name : {"a/../b", "a/./b", "dir/sub/file.txt"}) EXPECT_TRUE(safe_archive_name(name)) << name;
    // A ".." is allowed while the path stays below the root, so "a/../b" passes but "a/..", which
    // lands on the root itself, does not. Backslashes count as separators, so "a\\..\\..\\x"
    // climbs out too.
    for (const char* name : {"", "/x", "\\x", "D:x", "../x", "a/..", "a//b", "a\\..\\..\\x"})
        EXPECT_FALSE(safe_archive_name(name)) << name;
    EXPECT_TRUE(safe_archive_name(std::string(512, 'a')));
    EXPECT_FALSE(safe_archive_name(std::string(513, 'a')));
    EXPECT_TRUE(valid_mod_id(std::string(96, 'a')));
    EXPECT_FALSE(valid_mod_id(std::string(97, 'a')));
    ModChannel ch = ModChannel::experimental;
    EXPECT_FALSE(mod_channel_from_name("Stable", ch));
    EXPECT_FALSE(mod_channel_from_name("stable ", ch));
    // A failed lookup leaves the caller's value alone, so a default set beforehand survives.
    EXPECT_EQ(ch, ModChannel::experimental);
    // A number outside the enum is named "stable" instead of giving an empty name.
    EXPECT_EQ(mod_channel_name(ModChannel(7)), "stable");
    ModValueEncoding enc;
    for (const char* bad : {"U8", "u16", ""}) EXPECT_FALSE(parse_value_encoding(bad, enc)) << bad;
}

TEST(ModsValues, PreReleaseAndBuildAreIdentifierLists) {
    // Identifiers between dots must not be empty, at most one "+" may appear, and build text is
    // taken only after a "-". A bare trailing "-" is accepted.
    struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"1.0.0", true},
        {"1.0.0-rc.1", true},
        {"1.0.0-0.3-x.Z9", true},
        {"1.0.0-rc.1+b.5", true},
        {"1.0.0-a+b-c.7", true},
        {"1.0.0+b", false},
        {"1.0.0-", true},
        {"1.0.0-a..b", false},
        {"1.0.0-.a", false},
        {"1.0.0-a.", false},
        {"1.0.0-a+", false},
        {"1.0.0-a+b+c", false},
        {"1.0.0-x/../../ESC", false},
        {"1.0.0-a\\b", false},
        {"1.0.0-a b", false},
        {"1.0.0-\xC3\xA9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).valid, c.valid) << c.text;
    // The length 9 is needed: built from a plain literal, the string would end at the NUL and
    // become the valid "1.0.0-a".
    EXPECT_FALSE(parse_semver(std::string("1.0.0-a\0b", 9)).valid);
    // Build text is not split off but stays in the pre-release field.
    EXPECT_EQ(parse_semver("1.2.3-rc.1+b").prerelease, "rc.1+b");
}

TEST(ModsValues, FindSelectedPrefersTheHighestSemanticVersion) {
    ModCatalog catalog;
    for (const char* v : {"1.10.0", "1.9.0", "1.0.0-rc1"}) catalog["demo"][v].version = v;
    ModSelection none, pinned;
    // Text order would put "1.9.0" last and so pick the wrong package.
    EXPECT_EQ(find_selected(catalog, "demo", none)->version, "1.10.0");
    pinned.version = "1.9.0";
    EXPECT_EQ(find_selected(catalog, "demo", pinned)->version, "1.9.0");
    pinned.version = "2.0.0";
    // A pinned version that is not installed gives null, not the newest one, so callers have to
    // check the result.
    EXPECT_EQ(find_selected(catalog, "demo", pinned), nullptr);
    ModCatalog rc;
    for (const char* v : {"1.0.0", "1.0.0-rc1"}) rc["demo"][v].version = v;
    // As text "1.0.0-rc1" sorts after "1.0.0", yet the release must win.
    EXPECT_EQ(find_selected(rc, "demo", none)->version, "1.0.0");
}
