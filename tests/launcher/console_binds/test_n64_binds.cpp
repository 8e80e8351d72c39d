// The N64 runner's input.cfg and the SNES and N64 gamepad mappings.
#include "launcher/console_binds/console_pads.h"
#include "launcher/console_binds/n64_binds.h"

#include <cstring>

#include "console_files.h"

using namespace console_test;

namespace {

using N64Binds = Files;

// Builds the 72 lines of a complete file: 2 devices, 18 inputs and 2 slots, with the keyboard
// first. The position in kIn is the input index the tests pass, so 0 is A, 2 is Z, 3 is START and
// 10 is C_UP. Slot 0 is the primary binding and slot 1 the alternate.
std::string defaults_body() {
    static const char* const kIn[18] = {
        "A", "B",    "Z",      "START",  "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",
        "R", "C_UP", "C_DOWN", "C_LEFT", "C_RIGHT", "STICK_UP",  "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
    static const char* const kKb[18][2] = {
        {"key:27", "none"}, {"key:29", "none"}, {"key:225", "key:44"}, {"key:40", "key:88"}, {"key:82", "none"},
        {"key:81", "none"}, {"key:80", "none"}, {"key:79", "none"},    {"key:20", "none"},   {"key:8", "none"},
        {"key:12", "none"}, {"key:14", "none"}, {"key:13", "none"},    {"key:15", "none"},   {"key:26", "none"},
        {"key:22", "none"}, {"key:4", "none"},  {"key:7", "none"}};
    static const char* const kPad[18][2] = {{"button:0", "none"},  {"button:1", "none"},  {"axis+:4", "axis+:5"},
                                            {"button:6", "none"},  {"button:11", "none"}, {"button:12", "none"},
                                            {"button:13", "none"}, {"button:14", "none"}, {"button:9", "none"},
                                            {"button:10", "none"}, {"axis-:3", "none"},   {"axis+:3", "none"},
                                            {"axis-:2", "none"},   {"axis+:2", "none"},   {"axis-:1", "none"},
                                            {"axis+:1", "none"},   {"axis-:0", "none"},   {"axis+:0", "none"}};
    std::string s;
    // The slot changes fastest and the device slowest. For example, d = 0, i = 2, sl = 1 gives
    // "kb.Z.1=key:44", and the first pad line comes only after 36 keyboard lines.
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 18; ++i)
            for (int sl = 0; sl < 2; ++sl)
                s += std::string(d ? "pad." : "kb.") + kIn[i] + "." + char('0' + sl) + "=" + (d ? kPad : kKb)[i][sl] +
                    "\n";
    return s;
}

TEST_F(N64Binds, SavesRoundTripByteForByte) {
    const std::string body = defaults_body();
    const std::string hand = "# my own notes\n" + body + "# the runner's extra\nmouse.sensitivity=3\n";
    // Replaces the first match in a copy, leaving hand as it was. The searched text must be
    // present: if find returned npos, replace would throw std::out_of_range.
    auto swap = [](std::string s, const std::string& from, const std::string& to) {
        return s.replace(s.find(from), from.size(), to);
    };
    struct Case {
        const char* what;
        std::string before;
        int dev, input, slot, kind, code;
        std::string after;
    };
    // In these cases kind 1 is a keyboard key, 5 is written as "joybtn" and 0 as "none". Several
    // cases save the default 27 for A again, so any other difference in the file comes from the
    // rewrite itself. The "# mine\nx=1" input has no final newline, and one must be added before
    // the appended lines.
    const Case cases[] = {
        {"same binding again changes no byte", hand, 0, 0, 0, 1, 27, hand},
        {"joyaxis- written back in its form", swap(hand, "pad.C_UP.0=axis-:3", "pad.C_UP.0=joyaxis-:3"), 0, 0, 0, 1, 27,
         swap(hand, "pad.C_UP.0=axis-:3", "pad.C_UP.0=joyaxis-:3")},
        {"a change replaces its line in place", hand, 1, 2, 1, 5, 7, swap(hand, "pad.Z.1=axis+:5", "pad.Z.1=joybtn:7")},
        {"unbinding writes none", hand, 0, 3, 1, 0, 0, swap(hand, "kb.START.1=key:88", "kb.START.1=none")},
        {"missing lines are appended; hand lines kept", "# mine\nx=1", 0, 0, 0, 1, 27, "# mine\nx=1\n" + body},
        {"CRLF kept", "kb.A.0=key:27\r\n", 0, 0, 0, 1, 27,
         [&] {
             // The only input line is also the first line of the defaults, so the expected result
             // is the whole default body with each newline turned into CRLF.
             std::string o;
             for (char c : body) o += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return o;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = file("input.cfg", c.before);
        vui_n64_binds_init(p.c_str());
        vui_n64_binds_set(p.c_str(), c.dev, c.input, c.slot, c.kind, c.code);
        EXPECT_EQ(slurp(p), c.after);
        EXPECT_EQ(entries(), 1);
    }
    // A new file starts with the comment header and reads back as written.
    std::filesystem::remove(path("input.cfg"));
    // The file was just removed, so init starts from defaults, and resetting the keyboard alone
    // must still write the lines of both devices.
    vui_n64_binds_init(path("input.cfg").c_str());
    vui_n64_binds_reset_device(path("input.cfg").c_str(), 0);
    const std::string fresh = slurp(path("input.cfg"));
    EXPECT_EQ(fresh.rfind("# ", 0), 0u);
    // Compares only the tail, so the wording and length of the comment header can change without
    // breaking the test.
    EXPECT_EQ(fresh.substr(fresh.size() - body.size()), body);
}

TEST_F(N64Binds, ReadsOnlyTheRunnersLineForm) {
    struct Case {
        const char* what;
        const char* text;
        int dev, input, slot, kind, code;
    };
    // A rejected line leaves the default in place. The three misspelt pad.Z.0 lines all give kind
    // 3, code 4, which is the default "axis+:4", not the button 3 they name. An accepted "none" is
    // different: it replaces the default with kind 0, code -1. Reading a primary line also clears
    // the alternate seen before it, which is why the order of the first two cases matters.
    const Case cases[] = {
        {"primary then alternate: both", "kb.A.0=key:4\nkb.A.1=key:5\n", 0, 0, 1, 1, 5},
        {"alternate then primary: alternate cleared", "kb.A.1=key:5\nkb.A.0=key:4\n", 0, 0, 1, 0, -1},
        {"spaces are not the runner's form", "pad.Z.0 = button:3\n", 1, 2, 0, 3, 4},
        {"device in capitals", "PAD.Z.0=button:3\n", 1, 2, 0, 3, 4},
        {"input in lower case", "pad.z.0=button:3\n", 1, 2, 0, 3, 4},
        {"joyaxis-", "pad.C_UP.0=joyaxis-:3\n", 1, 10, 0, 7, 3},
        {"unknown field", "pad.A.0=stick:3\n", 1, 0, 0, 2, 0},
        {"slot 2", "kb.A.2=key:9\n", 0, 0, 0, 1, 27},
        {"none", "kb.B.0=none\n", 0, 1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = file("input.cfg", c.text);
        vui_n64_binds_init(p.c_str());
        // No case expects 9, so a get that leaves its outputs unwritten fails the comparison.
        int kind = 9, code = 9;
        vui_n64_binds_get(p.c_str(), c.dev, c.input, c.slot, &kind, &code);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(code, c.code);
    }
    // An alternate above its primary is moved below it on a save, so the
    // next start still sees it.
    const std::string p = file("input.cfg", "kb.A.1=key:5\nkb.A.0=key:4\n");
    vui_n64_binds_init(p.c_str());
    vui_n64_binds_set(p.c_str(), 0, 0, 1, 1, 6);
    // Loads the saved file again, so the value checked below comes from the text on disk and not
    // from what the set call left in memory.
    vui_n64_binds_init(p.c_str());
    int kind, code;
    vui_n64_binds_get(p.c_str(), 0, 0, 1, &kind, &code);
    EXPECT_EQ(code, 6);
    EXPECT_EQ(slurp(p).rfind("kb.A.0=key:4\nkb.A.1=key:6\n", 0), 0u);
}

TEST(N64BindLabels, NamesEachKind) {
    struct Case {
        int kind, code;
        const char* label;
    };
    // Codes without a name fall back to a general label: key 511 gives "Key 511", button 15 gives
    // "Button" and axis 6 gives "Axis-". For the named axes the kind chooses the direction: 3 is
    // positive (axis 1, "Down") and 4 is negative (axis 3, "Up").
    const Case cases[] = {{1, 4, "A"},       {1, 511, "Key 511"},    {2, 14, "D-Pad Right"},
                          {2, 15, "Button"}, {3, 1, "L-Stick Down"}, {4, 3, "R-Stick Up"},
                          {4, 6, "Axis-"},   {5, 2, "Btn 2"},        {6, 1, "Axis 1+"},
                          {7, 0, "Axis 0-"}, {0, -1, "\xE2\x80\x94"}};
    for (const Case& c : cases) {
        char out[32];
        vui_n64_binds_label(c.kind, c.code, out, sizeof out);
        EXPECT_STREQ(out, c.label) << c.kind << ":" << c.code;
    }
}

TEST(SnesPads, LegacyTokensAndScreenRows) {
    EXPECT_STREQ(vui_snes_pad_binds_legacy_token("DPadUp"), "dpup");
    EXPECT_STREQ(vui_snes_pad_binds_legacy_token("LB"), "leftshoulder");
    // Unknown, empty and overlong tokens all return null, so a caller has to test the result
    // before using it as a string.
    EXPECT_EQ(vui_snes_pad_binds_legacy_token("dpad_up"), nullptr);
    EXPECT_EQ(vui_snes_pad_binds_legacy_token(""), nullptr);
    EXPECT_EQ(vui_snes_pad_binds_legacy_token("aaaaaaaaaaaaaaaaaaaaaaaa"), nullptr);
    // Screen rows and mapping indexes differ from row 4 on: rows 4 to 9 give 6 to 11, then row 10
    // gives 5 and row 11 gives 4. Row 12 is past the end and gives -1.
    const int rows[13] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4, -1};
    for (int r = 0; r < 13; ++r) EXPECT_EQ(vui_snes_pad_binds_index_from_ui(r), rows[r]);
}

TEST_F(N64Binds, ConsolePadMappingsUseTheirOwnLayouts) {
    const std::string snes = path("snes_input.ini"), n64 = path("input.ini");
    vui_snes_pad_binds_init(snes.c_str());
    vui_n64_pad_binds_init(n64.c_str());
    char out[64];
    vui_snes_pad_binds_label(snes.c_str(), "", 6, out, sizeof out);
    EXPECT_STREQ(out, "b");  // the SNES A button sits east
    vui_n64_pad_binds_source(n64.c_str(), "", 2, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger+");
    // This controller id has no entry of its own yet, so both calls return their console's
    // default: 15 for the N64 and 10 for the SNES.
    EXPECT_EQ(vui_n64_pad_binds_deadzone(n64.c_str(), "03000000abcd"), 15);
    EXPECT_EQ(vui_snes_pad_binds_deadzone(snes.c_str(), "03000000abcd"), 10);
    // Gives one controller id its own source for index 0, which the next call reads back under the
    // same id.
    vui_n64_pad_binds_set(n64.c_str(), "03000000abcd", 0, 1, 3, 0);
    vui_n64_pad_binds_source(n64.c_str(), "03000000abcd", 0, out, sizeof out);
    EXPECT_STREQ(out, "y");
    EXPECT_NE(slurp(n64).find("input.cfg"), std::string::npos);  // the header points the keys elsewhere
    // Only the folder of the given path is kept; the file name is replaced with input.ini.
    vui_n64_pad_binds_path("/x/y/config.ini", out, sizeof out);
    EXPECT_STREQ(out, "/x/y/input.ini");
}

}  // namespace
