// Text translation: tables from a translations folder, substitution of guest
// text at dispatch, fixed-address patches, VRAM glyph patches and the
// diagnostics answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debug/server/debug_internal.h"
#include "gpu/gpu_backend.h"
#include "host/text/text_xlate.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_memory.h"

namespace fs = std::filesystem;

namespace {

// The Shift-JIS bytes of a UTF-8 text, as hex, through iconv.
std::string sjis_hex(const std::string& utf8) {
    // The text goes between single quotes in a shell command, so it must not hold an apostrophe
    // itself. tr strips the spaces and line ends od prints, which leaves one run of lowercase hex
    // such as 82cd82a2 for はい.
    const std::string cmd = "printf '%s' '" + utf8 + "' | iconv -f UTF-8 -t SHIFT_JIS | od -An -tx1 | tr -d ' \\n'";
    std::string out;
    // An empty string comes back when the pipe cannot be opened. The first test compares the hex
    // of はい with its known value before it builds a table, so a machine without iconv fails there
    // and not later in a confusing way.
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

std::vector<uint8_t> bytes_of(const std::string& hex) { return hex_to_bytes(hex); }

constexpr uint32_t kText = 0x80100000u;
constexpr uint32_t kSp = 0x801FFF00u;
// Where a substituted copy is expected: the stack pointer rounded down to 8, less 0x900. With kSp
// at 0x801FFF00 that is 0x801FF600. Change kSp and this follows; change the translator's offset
// and both this line and the one in the replacement test must change.
constexpr uint32_t kScratch = (kSp & ~7u) - 0x900u;

// Gives a test its own folder, fresh guest memory and an empty translator. The translator's state
// is global, so it is reset on the way in and on the way out.
struct Xlate : ::testing::Test {
    fs::path dir;
    CPUState cpu{};
    void SetUp() override {
        // The process id and the test's name together keep test programs that run side by side out
        // of one another's folders.
        dir = fs::temp_directory_path() /
            ("psxv-xlate-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A leftover table from an earlier run with the same process id would be loaded along with
        // the new ones.
        fs::remove_all(dir);
        fs::create_directories(dir / "translations");
        memory_init();
        text_xlate_reset_for_test();
        // Register 29 is the MIPS stack pointer. The translator takes its scratch area from it, so
        // a test that leaves it alone finds the first copy at kScratch.
        cpu.gpr[29] = kSp;
    }
    void TearDown() override {
        text_xlate_reset_for_test();
        fs::remove_all(dir);
    }
    // Writing to an existing name replaces that file, which the looping tests rely on. The stream
    // is a temporary, so the file is closed before the statement ends and a load right after it
    // sees the whole text.
    void table(const std::string& name, const std::string& text) {
        std::ofstream(dir / "translations" / name, std::ios::binary) << text;
    }
    // Loads the folder and returns what was printed to stderr, which is the summary line plus a
    // line for a skipped file. Capturing it also keeps the test output quiet where the caller
    // drops the result.
    std::string load(const char* lang) {
        ::testing::internal::CaptureStderr();
        text_xlate_init(dir.c_str(), lang);
        return ::testing::internal::GetCapturedStderr();
    }
    // Turns a guest address into a host pointer: 0x80100000 loses its segment bits to become
    // 0x00100000, and the RAM mask then folds it into the memory size. There is no length check,
    // so callers must stay clear of the end of RAM.
    uint8_t* ram(uint32_t a) { return memory_get_ram_ptr() + ((a & 0x1FFFFFFFu) & g_psx_ram_mask); }
    // Places a guest text with a zero byte in front and a terminator behind, so that it stands
    // apart from what lies around it. The terminator is one zero unless the caller passes another,
    // such as FF FF.
    void put(uint32_t a, const std::vector<uint8_t>& b, std::vector<uint8_t> end = {0}) {
        ram(a - 1)[0] = 0;
        std::memcpy(ram(a), b.data(), b.size());
        std::memcpy(ram(a + static_cast<uint32_t>(b.size())), end.data(), end.size());
    }
    std::vector<uint8_t> at(uint32_t a, size_t n) { return std::vector<uint8_t>(ram(a), ram(a) + n); }
    std::string json(const char* sub) {
        std::vector<char> buf(1 << 20);
        const int32_t n = text_xlate_debug_json(sub, buf.data(), static_cast<int32_t>(buf.size()));
        // The returned length must be below the buffer size; a length that reaches it is treated
        // as an answer that did not fit. The string is built from that length and does not depend
        // on a closing zero.
        EXPECT_LT(n, static_cast<int32_t>(buf.size()));
        return std::string(buf.data(), static_cast<size_t>(n));
    }
    // python3 accepts the text as one JSON value.
    bool valid_json(const std::string& text) {
        // The file lies beside the translations folder and not in it, so a later reload cannot
        // take it for a table.
        const fs::path f = dir / "answer.json";
        std::ofstream(f, std::ios::binary) << text;
        // Success needs exit status 0, so a machine without python3 fails the check and does not
        // pass it by accident.
        return std::system(("python3 -m json.tool '" + f.string() + "' >/dev/null 2>&1").c_str()) == 0;
    }
};

TEST_F(Xlate, SubstitutesAtDispatchAndEachArgumentGetsItsOwnCopy) {
    const std::string hai = sjis_hex("はい"), iie = sjis_hex("いいえ");
    ASSERT_EQ(hai, "82cd82a2");
    // The second entry has both an en and an fr text. With the language set to fr the copy must
    // read Ｎｏｎ, which shows that fr is preferred over en.
    table("fr.toml",
          "[[entry]]\nsrc_hex = \"" + hai + "\"\nfr = \"Oui\"\n\n[[entry]]\nsrc_hex = \"" + iie +
              "\"\nen = \"No\"\nfr = \"Non\"\n");
    const std::string line = load("fr");
    EXPECT_EQ(line,
              "[xlate] loaded 2 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s) in " +
                  (dir / "translations").string() + " (lang=fr apply=on)\n");
    // Loading a table sets this bit in the dispatch observer's watch mask. The substitution below
    // goes through fntrace_record and so needs it; the reset at the end must clear it again.
    EXPECT_TRUE(g_fntrace_watch & PSX_FNTRACE_WATCH_XLATE);

    put(kText, bytes_of(hai));
    put(kText + 0x100, bytes_of(iie));
    cpu.gpr[4] = kText;
    cpu.gpr[5] = kText + 0x100;
    cpu.gpr[6] = 0x1F801070u;  // not RAM: left alone
    // Through the dispatch observer, as a trampoline pass calls it.
    fntrace_record(&cpu, 0x80012345u);
    ASSERT_EQ(cpu.gpr[4], kScratch);
    // Letters become two-byte full-width codes, high byte first. Capitals count up from 0x8260, so
    // O, 14 places after A, is 0x826E; small letters count from 0x8281, so u, 20 places after a,
    // is 0x8295. Three letters and the closing zero make 7 bytes.
    EXPECT_EQ(at(kScratch, 7), (std::vector<uint8_t>{0x82, 0x6E, 0x82, 0x95, 0x82, 0x89, 0x00}));  // Ｏｕｉ
    ASSERT_NE(cpu.gpr[5], cpu.gpr[4]);
    EXPECT_EQ(at(cpu.gpr[5], 7), (std::vector<uint8_t>{0x82, 0x6D, 0x82, 0x8F, 0x82, 0x8E, 0x00}));  // Ｎｏｎ
    EXPECT_EQ(at(kScratch, 7)[0], 0x82) << "the second copy overwrote the first";
    EXPECT_EQ(cpu.gpr[6], 0x1F801070u);

    // A pointer into a copy written earlier is never scanned again.
    cpu.gpr[4] = kScratch + 2;
    // Register 5 still points at the second copy, so it is cleared to leave the pointer into the
    // first copy as the one under test.
    cpu.gpr[5] = 0;
    text_xlate_on_dispatch(&cpu, 0);
    EXPECT_EQ(cpu.gpr[4], kScratch + 2);
    // The two hits come from はい and いいえ; the dispatch with a pointer into the scratch area must
    // not add a third.
    EXPECT_NE(json("stats").find("\"hits\":2"), std::string::npos) << json("stats");

    text_xlate_reset_for_test();
    EXPECT_FALSE(g_fntrace_watch & PSX_FNTRACE_WATCH_XLATE);
}

TEST_F(Xlate, WhichTextsAreReplacedAndHow) {
    // A letter takes two bytes once it is full width, so 257 letters give 514 bytes and 256 give
    // 512. The pair sits on either side of the longest copy the translator accepts.
    const auto long_text = [](size_t n) { return std::string(n, 'A'); };
    table("t.toml",
          "[[entry]]\nsrc_hex = \"4f4b4b\"\nen = \"Hello\"\n"  // OKK
          "[[entry]]\nsrc_hex = \"4f4b\"\nen = \"Hi\"\n"       // OK: too short to look at
          "[[entry]]\nsrc_hex = \"41054141\"\nen = \"Ctl\"\n"  // a control byte
          "[[entry]]\nsrc_hex = \"41104141\"\nen = \"Ok\"\n"   // 0x10 is allowed
          "[[entry]]\nsrc_hex = \"424242\"\nen = \"A\\nB\"\n"  // guest text ends FF FF
          "[[entry]]\nsrc_hex = \"434343\"\nen = \"A\\nB\"\nterm = \"none\"\n"
          "[[entry]]\nsrc_hex = \"444444\"\nen = \"" +
              long_text(257) +
              "\"\n"
              "[[entry]]\nsrc_hex = \"454545\"\nen = \"" +
              long_text(256) + "\"\n");
    // These entries have an en text and no fr one, so the replaced cases also show that en is used
    // when the chosen language has no text.
    load("fr");
    struct Case {
        const char* what;
        std::vector<uint8_t> src, end;
        // The scratch area follows the stack pointer. At 0x80000F00 it would begin at 0x80000600,
        // and there the text must be left alone.
        uint32_t sp;
        bool replaced;
        // The expected start of the copy. A line break becomes FE FF when the guest text ends in
        // FF FF, and the copy then ends in FF FF too; with term none the break disappears and a
        // zero ends the copy.
        std::vector<uint8_t> copy;
    } cases[] = {
        {"three letters",
         {'O', 'K', 'K'},
         {0},
         kSp,
         true,
         {0x82, 0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x8C, 0x82, 0x8F, 0}},
        {"two letters", {'O', 'K'}, {0}, kSp, false, {}},
        {"control byte", {'A', 0x05, 'A', 'A'}, {0}, kSp, false, {}},
        {"byte 0x10", {'A', 0x10, 'A', 'A'}, {0}, kSp, true, {0x82, 0x6E, 0x82, 0x8B, 0}},
        {"ffff text, nul entry",
         {'B', 'B', 'B'},
         {0xFF, 0xFF},
         kSp,
         true,
         {0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF}},
        {"term none", {'C', 'C', 'C'}, {0}, kSp, true, {0x82, 0x60, 0x82, 0x61, 0}},
        {"514 bytes", {'D', 'D', 'D'}, {0}, kSp, false, {}},
        {"512 bytes", {'E', 'E', 'E'}, {0}, kSp, true, {0x82, 0x60, 0x82, 0x60}},
        {"stack too low", {'O', 'K', 'K'}, {0}, 0x80000F00u, false, {}},
    };
    for (const auto& c : cases) {
        // A fresh scratch area each time, so the ring does not hide the text.
        text_xlate_reset_for_test();
        load("fr");
        put(kText, c.src, c.end);
        // A filler other than zero, longer than the largest copy, so that the zero checked at
        // offset 512 must have been written by the translator and was not there before.
        std::memset(ram(kScratch), 0xEE, 600);
        cpu.gpr[29] = c.sp;
        cpu.gpr[4] = kText;
        text_xlate_on_dispatch(&cpu, 0);
        const uint32_t scratch = (c.sp & ~7u) - 0x900u;
        // Compares two truths, so a text replaced against expectation fails just like one that was
        // missed.
        EXPECT_EQ(cpu.gpr[4] == scratch, c.replaced) << c.what;
        if (c.replaced) EXPECT_EQ(at(scratch, c.copy.size()), c.copy) << c.what;
        // The table lists just the first two letters of the longest copy. Its 256 letters fill
        // offsets 0 to 511, so the terminator belongs at 512.
        if (!std::strcmp(c.what, "512 bytes")) EXPECT_EQ(at(scratch + 512, 1)[0], 0) << c.what;
    }
}

TEST_F(Xlate, TablesLoadInNameOrderAndBadFilesAreSkipped) {
    table("a.toml", "[[entry]]\nsrc_hex = \"414141\"\nen = \"first\"\nterm = \"FFFF\"\n");
    // Good and bad items share one file, and a bad one must drop out alone. The second label has 3
    // source bytes for a width of 2. The first picture ends at 1000 + 24 = 1024, the edge of VRAM;
    // the second would end at 1025, although its 100 hex digits are the right amount for 25
    // pixels.
    table("b.toml",
          "[[entry]]\nsrc_hex = \"414141\"\nen = \"later\"\n"
          "[[entry]]\nsrc_hex = \"8140z1\"\nen = \"bad hex\"\n"
          "[[glyph_label]]\naddr = 0x80100800\nsrc_hex = \"41424344\"\nen = \"Say \\\"hi\\\"\"\n"
          "[[glyph_label]]\naddr = 0x80100900\nsrc_hex = \"414243\"\nwidth = 2\nen = \"dropped\"\n"
          "[[vram_patch]]\nx = 1000\ny = 0\nw = 24\nh = 1\nsrc_hex = \"" +
              std::string(96, '0') + "\"\nen_hex = \"" + std::string(96, '1') +
              "\"\n"
              "[[vram_patch]]\nx = 1000\ny = 0\nw = 25\nh = 1\nsrc_hex = \"" +
              std::string(100, '0') + "\"\nen_hex = \"" + std::string(100, '1') + "\"\n");
    table("c.toml", "entry = [1]\n");     // wrong element type: the file is skipped
    table("d.toml", "[[entry]\nbroken");  // not TOML: skipped too, with the parser's word
    table("e.txt", "[[entry]]\nsrc_hex = \"4242\"\nen = \"not a table file\"\n");
    const std::string line = load("de");
    EXPECT_NE(line.find("[xlate] skipped c.toml"), std::string::npos) << line;
    EXPECT_NE(line.find("[xlate] skipped d.toml: "), std::string::npos) << line;
    // The two entries are the ones for 414141 in a.toml and b.toml, counted before the later
    // replaces the earlier; the one with bad hex is left out. The two files are a.toml and b.toml.
    EXPECT_NE(line.find("[xlate] loaded 2 entries + 1 glyph-labels + 1 vram-patches + 0 msg-inplace from 2 file(s)"),
              std::string::npos)
        << line;
    // The later file's text wins.
    put(kText, {'A', 'A', 'A'});
    cpu.gpr[4] = kText;
    text_xlate_on_dispatch(&cpu, 0);
    // The code 0x828C is 0x8281 + 11, the letter l. The text from a.toml would have begun with f,
    // 0x8286.
    EXPECT_EQ(at(kScratch, 2), (std::vector<uint8_t>{0x82, 0x8C}));  // ｌ of "later"

    // Every diagnostics answer is one JSON value, a quote in a label included.
    for (const char* sub : {"stats", "glyph", "todo", "vpatch", "Stats", "reload"}) {
        // "Stats" checks that a word in the wrong case still gets a well-formed answer, and
        // "reload" reads the folder again, so the checks after the loop run on reloaded tables.
        const std::string answer = json(sub);
        EXPECT_TRUE(valid_json(answer)) << sub << ": " << answer;
    }
    EXPECT_NE(json("glyph").find("\"en\":\"Say \\\"hi\\\"\""), std::string::npos) << json("glyph");
    // This counts distinct source texts, so the two entries for 414141 are one here, while the
    // summary line says 2.
    EXPECT_EQ(json("reload"), "{\"reloaded\":true,\"entries\":1}");
    EXPECT_NE(json("stats").find("\"skipped_files\":2"), std::string::npos) << json("stats");
    EXPECT_EQ(json(nullptr), json("stats"));
    // The debug server's command carries the same answer.
    const std::string reply = debug_server_run_line(R"({"cmd":"xlate","id":7,"sub":"glyph"})");
    EXPECT_EQ(reply, "{\"id\":7,\"ok\":true,\"xlate\":" + json("glyph") + "}\n");
    EXPECT_TRUE(valid_json(debug_server_run_line(R"({"cmd":"xlate","id":8})")))
        << debug_server_run_line(R"({"cmd":"xlate","id":8})");

    // The native language reads only the entries and applies nothing.
    ::testing::internal::CaptureStderr();
    text_xlate_set_language("jp");
    const std::string native = ::testing::internal::GetCapturedStderr();
    // The entry count stays 2 as before, but labels and pictures drop to 0 because the native
    // language does not read them.
    EXPECT_NE(native.find("loaded 2 entries + 0 glyph-labels + 0 vram-patches"), std::string::npos) << native;
    EXPECT_NE(native.find("(lang=jp apply=off)"), std::string::npos) << native;
    EXPECT_EQ(json("vpatch"), "{\"applied_now\":0,\"patches\":[]}");
    ::testing::internal::CaptureStderr();
    text_xlate_set_language("jp");  // the same language: no reload
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Xlate, CapturedTextsAndTheTodoList) {
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    load("fr");
    // The variable is set just for the load. Dispatches after this line still capture, so the
    // switch is read at load time.
    unsetenv("PSX_XLATE_CAPTURE");
    const std::string kana = sjis_hex("カタカナ");
    put(kText, bytes_of(kana));
    put(kText + 0x40, {'A', 'S', 'C', 'I', 'I'});  // ASCII only: never captured
    cpu.gpr[4] = kText;
    cpu.gpr[5] = kText + 0x40;
    text_xlate_on_dispatch(&cpu, 0x80011110u);
    text_xlate_on_dispatch(&cpu, 0x80011110u);
    std::string todo = json("todo");
    EXPECT_TRUE(valid_json(todo)) << todo;
    // The same text seen in two dispatches is one row with a count of 2. No table exists yet, so
    // the register is not rewritten and the second dispatch meets the same pointer.
    EXPECT_NE(todo.find("\"count\":2,\"term\":\"nul\",\"xl\":false,\"hex\":\"" + kana + "\""), std::string::npos)
        << todo;
    EXPECT_EQ(todo.find("4153434949"), std::string::npos) << todo;
    // A reload that brings a translation takes the text off the list.
    table("fr.toml", "[[entry]]\nsrc_hex = \"" + kana + "\"\nfr = \"Katakana\"\n");
    json("reload");
    EXPECT_EQ(json("todo"), "[]");
    EXPECT_NE(json("all").find("\"xl\":true"), std::string::npos);
}

TEST_F(Xlate, FixedAddressTextsAreWrittenOnceTheirBytesAppear) {
    table("p.toml",
          "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"41424344454647\"\nwidth = 7\nen = \"ABCD\"\n"
          "[[glyph_label]]\naddr = 0x80100010\nsrc_hex = \"4142\"\nwidth = 12\nen = \"AB\"\n"
          "[[entry]]\nsrc_hex = \"303132333435\"\nen = \"Hello\"\nram_addr = 0x80100040\n"
          "[[entry]]\nsrc_hex = \"30313233343536373839\"\nen = \"Hi\"\nterm = \"none\"\nram_addr = 0x80100060\n"
          "[[entry]]\nsrc_hex = \"6162636465666768\"\nen = \"Yo\"\nram_addr = 0x80100080\n"
          "[[msg_sep]]\naddr = 0x80100084\n");
    const std::string line = load("fr");
    // Three entries carry a ram_addr and make up this count; the msg_sep is not part of it.
    EXPECT_NE(line.find("+ 3 msg-inplace"), std::string::npos) << line;
    // The bytes are put in memory after the load, so the patches must wait for them and cannot
    // have been applied by the load itself.
    std::memcpy(ram(0x80100000), "ABCDEFGH", 8);
    std::memcpy(ram(0x80100010), "ABxxxxxxxxxxxx", 14);
    std::memcpy(ram(0x80100040), "012345", 6);
    std::memcpy(ram(0x80100060), "0123456789", 10);
    std::memcpy(ram(0x80100080), "abcdefgh", 8);
    // With the argument registers at zero there is no text to substitute, so changes in memory
    // come from the fixed-address sweep.
    cpu.gpr[4] = cpu.gpr[5] = cpu.gpr[6] = cpu.gpr[7] = 0;
    text_xlate_on_dispatch(&cpu, 0);  // the first call sweeps
    // Here the codes are stored low byte first, so 0x8260 appears as 60 82. A width of 7 holds
    // three whole codes; D is cut and the seventh byte keeps its G.
    EXPECT_EQ(at(0x80100000, 7), (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 'G'}));
    // A width of 12 holds six codes: A, B and four full-width spaces, 0x8140, stored as 40 81.
    EXPECT_EQ(at(0x80100010, 12),
              (std::vector<uint8_t>{0x60, 0x82, 0x61, 0x82, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81}));
    // Six source bytes leave room for three codes, so Hello is cut to Hel.
    EXPECT_EQ(at(0x80100040, 7), (std::vector<uint8_t>{0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x00}));
    // With term none the rest of the old text is kept: Hi takes four bytes and the 4 after it
    // survives.
    EXPECT_EQ(at(0x80100060, 5), (std::vector<uint8_t>{0x67, 0x82, 0x89, 0x82, '4'}));
    // The message's padding is there in the same sweep, so its separator splits it at once.
    EXPECT_EQ(at(0x80100080, 9), (std::vector<uint8_t>{0x78, 0x82, 0x8F, 0x82, 0xFF, 0xFF, 0x40, 0x81, 0x00}));
    EXPECT_NE(json("stats").find("\"glyph_patched\":2,\"glyph_pending\":0"), std::string::npos) << json("stats");
    EXPECT_NE(json("stats").find("\"msg_inplace_patched\":3,\"msg_inplace_pending\":0"), std::string::npos);
}

TEST_F(Xlate, GlyphPicturesAreSwappedInsideUploads) {
    gr_set_backend(0);
    gpu_init();
    std::string src, dst;
    // One pixel is four hex digits with the low byte first, and 256 of them fill the 16 by 16
    // picture.
    for (int i = 0; i < 256; ++i) src += "3412", dst += "7856";  // pixels 0x1234 -> 0x5678
    table("v.toml",
          "[[vram_patch]]\nx = 520\ny = 8\nw = 16\nh = 16\nsrc_hex = \"" + src + "\"\nen_hex = \"" + dst + "\"\n");
    load("fr");
    for (int y = 8; y < 24; ++y)
        for (int x = 520; x < 536; ++x) gr_vram_write(x, y, 0x1234);
    // This upload covers x 512 to 519, and the picture starts at 520, so its pixels must stay as
    // they are.
    text_xlate_vram_upload(512, 0, 8, 32);  // overlaps only
    EXPECT_EQ(gr_vram_read(520, 8), 0x1234);
    text_xlate_vram_upload(512, 0, 64, 32);
    EXPECT_EQ(gr_vram_read(520, 8), 0x5678);
    // The far corner of the picture, 520 + 15 and 8 + 15, shows that the whole block was swapped
    // and not just its start.
    EXPECT_EQ(gr_vram_read(535, 23), 0x5678);
    text_xlate_vram_upload(512, 0, 64, 32);  // now holds the replacement: nothing to do
    EXPECT_NE(json("vpatch").find("\"applied\":1}"), std::string::npos) << json("vpatch");
    gr_vram_write(520, 8, 0x1234);  // a partial source is not enough
    text_xlate_vram_upload(512, 0, 64, 32);
    EXPECT_EQ(gr_vram_read(521, 8), 0x5678);
    // The count is what proves the refusal: pixel 521 held 0x5678 before the last upload as well,
    // but a second swap would have made this 2.
    EXPECT_NE(json("stats").find("\"vram_applied\":1"), std::string::npos);
}

TEST_F(Xlate, VramPatchPlacementsOutsideVramAreRefused) {
    // Values that wrapped into range, or overflowed the sum, once they were narrowed.
    const struct {
        const char* place;
        // Whether the patch survives. Cut to 32 bits, 4294967306 would be x = 10 and 4294967297 a
        // width of 1; 2147483647 + 1 overflows a 32-bit sum. The last row is the bottom right
        // pixel of the 1024 by 512 VRAM and must be kept.
        int kept;
    } cases[] = {
        {"x = 2147483647\ny = 0\nw = 1\nh = 1", 0},
        {"x = 0\ny = 2147483647\nw = 1\nh = 1", 0},
        {"x = 4294967306\ny = 0\nw = 1\nh = 1", 0},
        {"x = 0\ny = 0\nw = 4294967297\nh = 1", 0},
        {"x = 9223372036854775807\ny = 0\nw = 9223372036854775807\nh = 1", 0},
        {"x = 1023\ny = 511\nw = 1\nh = 1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        table("v.toml", std::string("[[vram_patch]]\n") + c.place + "\nsrc_hex = \"3412\"\nen_hex = \"7856\"\n");
        const std::string line = load("fr");
        EXPECT_NE(line.find("+ " + std::to_string(c.kept) + " vram-patches"), std::string::npos) << line;
    }
}

TEST_F(Xlate, AddressesAndWidthsPastThirtyTwoBitsRefuseTheFile) {
    // A value whose low 32 bits would have looked like a good address once cut, or an address in quotes.
    const struct {
        // The numbers are chosen so that their low half looks valid: 0x180100000 is 6443499520 and
        // would be cut to 0x80100000, and a width of 0x100000002 would become 2. The last row uses
        // 0xFFFFFFFF, the top of the range, which must load.
        const char* body;
        const char* refusal;  // null: the file loads
        const char* loaded;
    } cases[] = {
        {"[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\nram_addr = 0x180100000",
         "entry ram_addr must be 0..4294967295: 6443499520", nullptr},
        {"[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\nram_addr = -1", "entry ram_addr must be 0..4294967295: -1",
         nullptr},
        {"[[glyph_label]]\naddr = 0x100100800\nsrc_hex = \"4142\"\nen = \"x\"",
         "glyph_label addr must be 0..4294967295", nullptr},
        {"[[glyph_label]]\naddr = 0x80100800\nwidth = 0x100000002\nsrc_hex = \"4142\"\nen = \"x\"",
         "glyph_label width must be 0..4294967295", nullptr},
        {"[[msg_sep]]\naddr = 0x180100000", "msg_sep addr must be 0..4294967295", nullptr},
        {"[[glyph_label]]\naddr = \"0x80010065\"\nsrc_hex = \"4142\"\nen = \"x\"",
         "glyph_label addr must be a number, written without quotes (as 0x80010000)", nullptr},
        {"[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\nram_addr = \"80010065\"",
         "entry ram_addr must be a number, written without quotes (as 0x80010000)", nullptr},
        {"[[entry]]\nsrc_hex = \"4142\"\nen = \"x\"\nram_addr = 0xFFFFFFFF\n"
         "[[glyph_label]]\naddr = 0x80100800\nwidth = 4\nsrc_hex = \"4142\"\nen = \"x\"\n[[msg_sep]]\naddr = "
         "0x80100000",
         nullptr, "loaded 1 entries + 1 glyph-labels + 0 vram-patches + 1 msg-inplace from 1 file(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        table("t.toml", c.body);
        const std::string line = load("fr");
        if (c.refusal) {
            EXPECT_NE(line.find(std::string("[xlate] skipped t.toml: ") + c.refusal), std::string::npos) << line;
            // A bad number refuses the file as a whole, so it is not counted among the loaded
            // files either.
            EXPECT_NE(line.find("loaded 0 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 0 file(s)"),
                      std::string::npos)
                << line;
        } else {
            EXPECT_EQ(line.find("[xlate] skipped"), std::string::npos) << line;
            EXPECT_NE(line.find(c.loaded), std::string::npos) << line;
        }
    }
}

TEST(XlateText, HexReadersAndFullWidthCodes) {
    // A last digit without a partner is dropped, but one character that is not hex empties the
    // whole result.
    EXPECT_EQ(hex_to_bytes("81408"), (std::vector<uint8_t>{0x81, 0x40}));
    EXPECT_TRUE(hex_to_bytes("8140z1").empty());
    EXPECT_TRUE(hex_to_bytes("8").empty());
    EXPECT_EQ(hex_to_halfwords("3412abCD"), (std::vector<uint16_t>{0x1234, 0xCDAB}));
    // Three bytes are not a whole number of halfwords, and the result is empty instead of being
    // cut to one.
    EXPECT_TRUE(hex_to_halfwords("341278").empty());
    EXPECT_EQ(sj_transcode("Hello"),
              (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x8C, 0x82, 0x8F}));
    // Full-width forms map back to their letters; unknown signs become full-width spaces.
    EXPECT_EQ(sj_transcode("\xEF\xBC\xA1#\r"), (std::vector<uint8_t>{0x82, 0x60, 0x81, 0x40, 0x0D}));
    // No bytes at all is a valid input, with a null pointer allowed. The value is pinned so that a
    // change to the hash's starting state is noticed.
    EXPECT_EQ(xlate_hash(nullptr, 0), 0x14650fb0739d0383ull);
}

}  // namespace
