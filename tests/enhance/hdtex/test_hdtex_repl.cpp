// Replacement names and hashes, pack opening and config.yaml.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "enhance/hdtex/hdtex_repl.h"
#include "hdtex_test_util.h"

using namespace hdtest;

namespace {

// Takes a name through the parser and back through the formatter, so two spellings of one key end
// as the same string. "refused" means the parser turned the name down; "unformatted" means it was
// parsed but could not be written into the 193-byte buffer, terminator included. Keeping the two
// apart lets a case show which step failed.
std::string canonical(const char* name) {
    ReplTextureKey k{};
    if (!repl_texture_parse_name(name, &k)) return "refused";
    char buf[193];
    return repl_texture_format_name(&k, buf, sizeof buf) ? buf : "unformatted";
}

// Owns one opened pack for the length of a scope. The constructor does not check the outcome:
// after a refused open p is null and error holds the reason, so a test looks at p before it reads
// through it. Use it in place and do not copy it, because a copy would hold the same pointer and
// destroy the pack a second time.
struct Pack {
    ReplTexturePack* p = nullptr;
    char error[256] = {};
    explicit Pack(const fs::path& root) { repl_texture_pack_create(root.string().c_str(), &p, error, sizeof error); }
    ~Pack() { repl_texture_pack_destroy(p); }
    ReplTexturePackInfo info() {
        ReplTexturePackInfo i{};
        repl_texture_pack_get_info(p, &i);
        return i;
    }
};

// Canonical spelling: upper-case hashes, no padded numbers, no extension. A 4-bit texture packs
// four texels in a word, so 16 words give the 64 texels of 64x64.
const char* kP4 = "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-16x64-0-0-64x64-P0-15";

}  // namespace

// Pairs each name with its canonical form or "refused". The sizes have to agree with the pixel
// mode: at 8 bits a word holds two texels, so 16 words go with a width of 32 and 128 words with
// 256. Palette ranges are bounded too: P0-15 passes for a 4-bit texture and P0-16 does not.
TEST(HdTexNames, GrammarTable) {
    // The 150 zeros lengthen the last number, which makes the part before ".png" 46 + 150 = 196
    // characters. The case expects "refused" and not "unformatted", so the parser itself has to
    // reject it, before the formatter meets its 192-character limit.
    const std::string long_name = "texpage-C16-0123456789ABCDEF-256x256-0-0-32x32" + std::string(150, '0') + ".png";
    struct Case {
        std::string name, want;
    } cases[] = {
        {"texupload-P4-0123456789abcdef-fedcba9876543210-016x064-00-0-64x64-P0-015.png", kP4},
        {"texpage-STC16-0123456789ABCDEF-256x256-0-0-32x32.webp", "texpage-STC16-0123456789ABCDEF-256x256-0-0-32x32"},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-16x64-0-0-64x64-P0-16.png", "refused"},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-16x64-0-0-32x64-P0-255",
         "texupload-P8-0123456789ABCDEF-FEDCBA9876543210-16x64-0-0-32x64-P0-255"},
        {"texupload-C16-0123456789ABCDEF-FEDCBA9876543210-16x64-0-0-16x64-P0-0.png", "refused"},
        {"texupload-P4-0123456789ABCDEF-16x64-0-0-64x64.png", "refused"},
        {"texpage-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-256x256-P0-255.png",
         "texpage-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-256x256-P0-255"},
        {"texpage-P8-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-128x256-P0-255.png", "refused"},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-16x64-2-0-60x64-P0-15.png", "refused"},
        {"texupload-P8-0123456789ABCDEF-FEDCBA9876543210-16x64-1-0-30x64-P0-15.png", "refused"},
        {"texupload-STP4-0123456789ABCDEF-FEDCBA9876543210-16x64-0-0-64x64-P0-15.PNG",
         "texupload-STP4-0123456789ABCDEF-FEDCBA9876543210-16x64-0-0-64x64-P0-15"},
        {"texupload-ST-0123456789ABCDEF-FEDCBA9876543210-16x64-0-0-64x64-P0-15.png", "refused"},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-16X64-0-0-64x64-P0-15.png", "refused"},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-0x64-0-0-64x64-P0-15.png", "refused"},
        {"sub/texpage-STC16-0123456789ABCDEF-256x256-0-0-32x32.png", "refused"},
        {"a\\texpage-STC16-0123456789ABCDEF-256x256-0-0-32x32.png", "refused"},
        {long_name, "refused"},
        {"texpage-STC16-0123456789ABCDEF-256x256-0-0-32x32.txt", "refused"},
        {"texpage-STC16-0123456789ABCDEF-256x256-0-0-32x32.png.bak", "refused"},
        {"texupload-P4-0123456789ABCDEF-FEDCBA9876543210-16x64--0-64x64-P0-15", "refused"},
    };
    for (const Case& c : cases) EXPECT_EQ(canonical(c.name.c_str()), c.want) << c.name;

    ReplTextureKey k{};
    ASSERT_TRUE(repl_texture_parse_name(kP4, &k));
    // The name has 68 characters, so 69 bytes is the smallest buffer that also takes the
    // terminator. With 68 the formatter must report failure instead of cutting the name short. The
    // length assertion keeps these numbers true if kP4 is edited.
    char exact[69];
    ASSERT_EQ(std::strlen(kP4), sizeof exact - 1);
    EXPECT_TRUE(repl_texture_format_name(&k, exact, sizeof exact));
    EXPECT_FALSE(repl_texture_format_name(&k, exact, sizeof exact - 1));
}

TEST(HdTexNames, HashesAgreeWithPythonXxhash) {
    std::vector<uint16_t> vram(kVramWords);
    // The product alone, cut to 16 bits, would repeat after 65536 words, which is 64 rows. Mixing
    // in i >> 7 makes later rows differ, so a hash taken from the wrong row does not match by
    // chance.
    for (size_t i = 0; i < vram.size(); i++) vram[i] = uint16_t(i * 40503u ^ (i >> 7));
    std::ostringstream words;
    // Writes the low byte of a word first, as the hash reads it: 0x1234 becomes "3412". The 5000
    // words make 20000 hex digits, which Python turns back into 10000 bytes.
    for (int i = 0; i < 5000; i++)
        words << char("0123456789abcdef"[(vram[i] >> 4) & 15]) << char("0123456789abcdef"[vram[i] & 15])
              << char("0123456789abcdef"[(vram[i] >> 12) & 15]) << char("0123456789abcdef"[(vram[i] >> 8) & 15]);
    // Rows 3..4, columns 1000..1023 of VRAM, little-endian.
    std::ostringstream rect;
    // The rectangle ends exactly at the right edge, 1000 + 24 = 1024, and its two rows are joined
    // without the words between them. This is the byte order repl_texture_hash_rect must
    // reproduce.
    for (int y = 3; y < 5; y++)
        for (int x = 1000; x < 1024; x++) {
            char b[5];
            const uint16_t w = vram[size_t(y) * 1024 + x];
            std::snprintf(b, sizeof b, "%02x%02x", w & 0xFF, w >> 8);
            rect << b;
        }
    const std::string script = python() +
        " -c 'import sys,xxhash\nfor h in sys.argv[1:]: "
        "print(\"%016X\" % xxhash.xxh3_64_intdigest(bytes.fromhex(h)))' '' " +
        words.str() + " " + rect.str();
    // Python prints one hash per argument, so the three reads must stay in the order of the
    // arguments in the script.
    std::istringstream got(run(script));
    std::string empty, five, r;
    got >> empty >> five >> r;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", (unsigned long long)repl_texture_hash_words_le(nullptr, 0));
    EXPECT_EQ(empty, buf);
    std::snprintf(buf, sizeof buf, "%016llX", (unsigned long long)repl_texture_hash_words_le(vram.data(), 5000));
    EXPECT_EQ(five, buf);
    std::snprintf(buf, sizeof buf, "%016llX",
                  (unsigned long long)repl_texture_hash_rect(vram.data(), vram.size(), 1000, 3, 24, 2));
    EXPECT_EQ(r, buf);
    // Zero is the answer to a request out of bounds. 1000 + 25 passes column 1024, and the
    // rectangle is not wrapped to the left edge. A buffer one word short of the full VRAM is
    // turned down even though the one word asked for lies inside it. The last call must be
    // rejected by its count before reading, since vram has no word beyond kVramWords.
    EXPECT_EQ(repl_texture_hash_rect(vram.data(), vram.size(), 1000, 3, 25, 2), 0u);
    EXPECT_EQ(repl_texture_hash_rect(vram.data(), vram.size() - 1, 0, 0, 1, 1), 0u);
    EXPECT_EQ(repl_texture_hash_words_le(vram.data(), kVramWords + 1), 0u);
}

TEST(HdTexPack, OpeningCountsEntriesAmbiguityAndNotes) {
    TempDir dir;
    const fs::path repl = dir / "pack/replacements";
    const std::string name = "texpage-C16-0123456789ABCDEF-256x256-0-0-32x32";
    // The files hold one byte and are no images, so opening a pack has to work from names alone.
    // The .png, the .webp and the .jpg in the subfolder all reduce to the same key, since hash
    // case and the padded 00 do not matter.
    write_file(repl / (name + ".png"), "x");
    write_file(repl / (name + ".webp"), "x");
    write_file(repl / "deep" / "texpage-C16-0123456789abcdef-256x256-00-0-32x32.jpg", "x");
    write_file(repl / (name + ".bmp"), "x");
    write_file(repl / "vram-write-0001.png", "x");
    write_file(repl / "notes.txt", "x");
    write_file(repl / "texupload-P4-00000000000000AA-0000000000000000-4x16-0-0-16x16-P0-15.png", "x");
    Pack a(dir / "pack");
    ASSERT_TRUE(a.p) << a.error;
    ReplTexturePackInfo i = a.info();
    // The three files with a shared key make one entry and one ambiguity; the texupload name is
    // the second entry. Of the remaining three files two count as ignored, one for its format and
    // one for its name.
    EXPECT_EQ(i.replacements, 2u);
    EXPECT_EQ(i.ambiguous, 1u);
    EXPECT_EQ(i.ignored, 2u);
    EXPECT_STREQ(i.notes, "unsupported replacement image format; invalid or unsupported replacement filename");
    EXPECT_EQ(std::string(i.root), (dir / "pack").string());
    // Naming the replacements folder itself, in another case, opens the same pack.
    fs::rename(repl, dir / "pack/Replacements");
    Pack b(dir / "pack/Replacements");
    ASSERT_TRUE(b.p);
    EXPECT_EQ(std::string(b.info().root), (dir / "pack").string());
    EXPECT_EQ(b.info().replacements, 2u);

    // A root that does not exist opens as an empty pack, while a root that is a plain file, or no
    // path at all, is an error with its own text.
    Pack missing(dir / "nowhere");
    EXPECT_TRUE(missing.p);
    EXPECT_EQ(missing.info().replacements, 0u);
    write_file(dir / "file", "x");
    Pack file(dir / "file");
    EXPECT_FALSE(file.p);
    EXPECT_STREQ(file.error, "texture pack root is not a directory");
    Pack empty(fs::path(""));
    EXPECT_STREQ(empty.error, "texture pack root is unset");
}

// A line that is turned down adds its note and leaves its setting at the default, while the lines
// around it still take effect. Notes are joined with "; " in the order of the lines, so a new case
// belongs in the table at the place where its note is expected.
TEST(HdTexPack, ConfigSettingsAgreeWithPyYaml) {
    struct Case {
        const char* line;
        const char* note;  // "" when accepted
    } cases[] = {
        {"MaxVRAMWriteSplits: 3 # three", ""},
        {"MaxVRAMWriteCoalesceWidth: '7'", ""},
        {"MaxVRAMWriteCoalesceHeight: 65536", "invalid config.yaml integer: MaxVRAMWriteCoalesceHeight"},
        {"DumpTextureWidthThreshold: -1", "invalid config.yaml integer: DumpTextureWidthThreshold"},
        {"DumpTextureHeightThreshold: 0x10", "invalid config.yaml integer: DumpTextureHeightThreshold"},
        {"DumpTexturePages: YES", ""},
        {"DumpFullTexturePages: on", ""},
        {"DumpC16Textures: enabled", "invalid config.yaml boolean: DumpC16Textures"},
        {"ReducePaletteRange: false", ""},
        {"ConvertCopiesToWrites: \"true\"", ""},
        {"maxvramwritesplits: 2", "unsupported config.yaml option: maxvramwritesplits"},
        {"  DumpVRAMWriteWidthThreshold: 5", "unsupported nested config.yaml option: DumpVRAMWriteWidthThreshold"},
        {"MaxHashCacheEntries: 100000", ""},
        {"MaxHashCacheVRAMUsageMB: 16", ""},
        {"MaxReplacementCacheVRAMUsage: 1000", ""},
        {"just words", "unsupported config.yaml syntax"},
    };
    TempDir dir;
    std::string text, accepted, notes;
    for (const Case& c : cases) {
        text += std::string(c.line) + "\n";
        if (*c.note) notes += (notes.empty() ? "" : "; ") + std::string(c.note);
        else accepted += std::string(c.line) + "\n";
    }
    // The pack reads the full text, bad lines included. PyYAML gets a second file with just the
    // accepted lines, because a line such as "just words" after the mappings would make it reject
    // the whole document.
    write_file(dir / "config.yaml", text);
    write_file(dir / "accepted.yaml", accepted);
    Pack p(dir.path);
    ASSERT_TRUE(p.p);
    EXPECT_EQ(std::string(p.info().notes), notes);
    ReplTexturePackConfig c{};
    repl_texture_pack_get_config(p.p, &c);
    std::ostringstream ours;
    // The keys and their order must match the list in the script below, as the two outputs are
    // compared as one string. Booleans are written as 1 or 0 on both sides; the script also
    // converts quoted values, which PyYAML returns as strings.
    ours << "MaxVRAMWriteSplits=" << c.MaxVRAMWriteSplits
         << "\nMaxVRAMWriteCoalesceWidth=" << c.MaxVRAMWriteCoalesceWidth << "\nDumpTexturePages=" << c.DumpTexturePages
         << "\nDumpFullTexturePages=" << c.DumpFullTexturePages << "\nReducePaletteRange=" << c.ReducePaletteRange
         << "\nConvertCopiesToWrites=" << c.ConvertCopiesToWrites << "\n";
    EXPECT_EQ(c.MaxVRAMWriteCoalesceHeight, 0);
    EXPECT_EQ(c.DumpTextureWidthThreshold, 16);
    EXPECT_EQ(c.DumpTextureHeightThreshold, 16);
    EXPECT_FALSE(c.DumpC16Textures);
    // These limits draw no note, yet two are not stored as written: 100000 entries gives 4096, and
    // a usage of 1000 gives 64 MiB. The 16 MB value is kept, as 16 << 20 = 16777216 bytes.
    EXPECT_EQ(p.p->max_hash_cache_entries, 4096u);
    EXPECT_EQ(p.p->max_hash_cache_bytes, 16u << 20);
    EXPECT_EQ(p.p->worker.max_replacement_cache_bytes, 64u << 20);
    // PyYAML reads the accepted lines to the same values (YAML 1.1 booleans).
    const std::string script = python() +
        " -c 'import sys,yaml\nd=yaml.safe_load(open(sys.argv[1]))\n"
        "for k in [\"MaxVRAMWriteSplits\",\"MaxVRAMWriteCoalesceWidth\",\"DumpTexturePages\","
        "\"DumpFullTexturePages\",\"ReducePaletteRange\",\"ConvertCopiesToWrites\"]:\n"
        " v=d[k]\n print(\"%s=%d\" % (k, int(v) if not isinstance(v,str) else (1 if v.lower()==\"true\" "
        "else int(v))))' " +
        q(dir / "accepted.yaml");
    EXPECT_EQ(run(script), ours.str());
}

TEST(HdTexPack, ConfigOfOneMiBIsReadAndOneByteMoreIsRefused) {
    for (const uint64_t size : {uint64_t(1048576), uint64_t(1048577)}) {
        TempDir dir;
        std::string text = "MaxVRAMWriteSplits: 9\n";
        // The setting's line takes 22 bytes and the last newline one, so the smaller size needs
        // 1048576 - 23 = 1048553 '#' characters. With the setting at the very start, a value of 0
        // shows that an oversized file is dropped whole and not read up to the limit.
        text += std::string(size - text.size() - 1, '#') + "\n";
        ASSERT_EQ(text.size(), size);
        write_file(dir / "config.yaml", text);
        Pack p(dir.path);
        ASSERT_TRUE(p.p);
        const bool read = size == 1048576;
        EXPECT_EQ(p.p->config.MaxVRAMWriteSplits, read ? 9 : 0);
        // The long line is a comment, which is skipped before its length counts.
        EXPECT_STREQ(p.info().notes, read ? "" : "config.yaml exceeds 1 MiB");
    }
}

TEST(HdTexPack, AliasesReuseImagesAndRefuseEscapes) {
    TempDir dir;
    const std::string file = "texpage-C16-0123456789ABCDEF-256x256-0-0-32x32";
    write_file(dir / "replacements" / (file + ".png"), "x");
    // This name is not a texture key, so it is the aliases that tie the image to keys.
    write_file(dir / "replacements/shared/art.png", "x");
    const std::string alias = "texpage-C16-00000000000000AB-256x256-0-0-32x32";
    write_file(dir / "config.yaml",
               "Aliases:\n"
               "  " +
                   alias +
                   ": shared/art.png\n"
                   "\n# comment\n"
                   "  " +
                   file +
                   ": shared/art.png\n"
                   "  texpage-C16-00000000000000AC-256x256-0-0-32x32: ../escape.png\n"
                   "  texpage-C16-00000000000000AD-256x256-0-0-32x32: /abs.png\n"
                   "  texpage-C16-00000000000000AE-256x256-0-0-32x32: shared/none.png\n"
                   "  texpage-C16-00000000000000AF-256x256-0-0-32x32: >-\n"
                   "      shared/art.png\n"
                   "  texpage-C16-00000000000000B0-256x256-0-0-32x32: |\n"
                   "  MaxVRAMWriteSplits: 4\n"
                   "  not-a-key: shared/art.png\n"
                   "MaxVRAMWriteSplits: 2\n"
                   "  texpage-C16-00000000000000B1-256x256-0-0-32x32: shared/art.png\n");
    Pack p(dir.path);
    ASSERT_TRUE(p.p);
    // The three entries are the file's own key, the AB alias and the AF alias, whose path is
    // folded onto the next line. The alias for the file's own key adds no entry because that key
    // already exists.
    EXPECT_EQ(p.info().replacements, 3u);
    // The indented value 4 has no effect. The unindented line sets 2 and also ends the alias
    // section, which is why the B1 line after it is reported as a nested option and not taken as
    // an alias. Blank and comment lines do not end the section.
    EXPECT_EQ(p.p->config.MaxVRAMWriteSplits, 2);
    EXPECT_STREQ(
        p.info().notes,
        "unsupported alias path; unsupported alias path; alias target missing; unsupported alias block; "
        "invalid alias key; unsupported nested config.yaml option: texpage-C16-00000000000000B1-256x256-0-0-32x32");
}
