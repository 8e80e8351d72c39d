// Hostile TOML files refused before the parser, by the front reader and
// through the real readers (psxv-dev config dump and settings roundtrip).
#include "config/toml_front.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

using config_test::read_file;
using config_test::run_dev;
using config_test::TempDir;
using config_test::write_file;
using PSXVantroV4::toml_front_check;

namespace {

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++) out += s;
    return out;
}

struct Hostile {
    const char* name;
    std::string text;
    const char* why;
};

std::vector<Hostile> hostile_files() {
    std::string dotted = "[a";
    for (int i = 0; i < 100000; i++) dotted += ".a";
    dotted += "]\n";
    return {
        {"deep_array", "x = " + repeat("[", 10000) + repeat("]", 10000) + "\n", "nesting deeper than 32 levels"},
        {"deep_inline", "x = " + repeat("{a = ", 5000) + "1" + repeat("}", 5000) + "\n",
         "nesting deeper than 32 levels"},
        {"bad_utf8", std::string("x = '\xff'\n"), "invalid UTF-8 at byte 5"},
        {"dotted_header", dotted, "dotted key of more than 16 parts"},
        {"dotted_key", "[video]\n" + repeat("k.", 40) + "k = 1\n", "dotted key of more than 16 parts"},
        {"oversized", "# " + std::string(9u << 20, 'x') + "\n", "larger than the 8388608 bytes"},
    };
}

// Every reader of a game.toml or settings.toml says which file and why, and
// ends with its error status: no crash, no stack overflow, no time-out.
TEST(TomlRefusal, HostileFilesAreRefusedByEveryReader) {
    TempDir dir("hostile");
    for (const Hostile& h : hostile_files()) {
        SCOPED_TRACE(h.name);
        const auto file = dir / (std::string(h.name) + ".toml");
        write_file(file, h.text);
        EXPECT_EQ(run_dev("config dump '" + file.string() + "'", dir / "out", dir / "err"), 1);
        const std::string err = read_file(dir / "err");
        EXPECT_NE(err.find("TOML file refused: " + file.string() + ": "), std::string::npos) << err;
        EXPECT_NE(err.find(h.why), std::string::npos) << err;

        EXPECT_EQ(run_dev("settings roundtrip '" + file.string() + "' '" + (dir / "o.toml").string() + "'", dir / "out",
                          dir / "err"),
                  1);
        EXPECT_NE(read_file(dir / "out").find("\"load_status\": \"syntax_error\""), std::string::npos);
        const std::string err2 = read_file(dir / "err");
        EXPECT_NE(err2.find("settings file refused: " + file.string() + ": "), std::string::npos) << err2;
        EXPECT_NE(err2.find(h.why), std::string::npos) << err2;
        EXPECT_FALSE(std::filesystem::exists(dir / "o.toml"));
    }
}

// A megabyte of values on one line, in game.toml, settings.toml and a mod
// manifest: refused by the line's figures at once, where the parser alone
// would take minutes. A file of many values or bytes is refused by the total.
TEST(TomlRefusal, LongLinesAndHeavyFilesAreAnsweredQuickly) {
    TempDir dir("long");
    const std::string array = "[" + repeat("\"SLUS_000.01\", ", 70000) + "]";
    struct Case {
        const char* name;
        std::string text, command, why;
    };
    const std::string file = (dir / "f.toml").string();
    const Case cases[] = {
        {"game.toml", "[game]\nname = \"Demo\"\nrequired_disc_sha256 = " + array + "\n", "config dump '" + file + "'",
         "line 3 holds 70002 values in 1050025 bytes, more than one line may"},
        {"settings.toml", "[video]\nwindow_width = " + array + "\n",
         "settings roundtrip '" + file + "' '" + (dir / "o.toml").string() + "'", "line 2 holds 70002 values"},
        {"manifest", "format_version = 14\nid = \"m\"\nversion = \"1.0.0\"\ntags = " + array + "\n",
         "mods manifest check '" + file + "'", "line 4 holds 70002 values in 1050009 bytes"},
        {"many keys",
         [] {
             std::string t;
             for (int i = 0; i < 40000; i++) t += "k" + std::to_string(i) + " = 1\n";
             return t;
         }(),
         "config dump '" + file + "'",
         "428890 bytes with 40000 values and 40000 key parts (0 more on long lines) are more than the reader takes"},
        {"headers of 16 parts",  // counted by their parts, not once a header
         [] {
             std::string t;
             for (int i = 0; i < 20000; i++) t += "[h" + std::to_string(i) + ".b.c.d.e.f.g.h.i.j.k.l.m.n.o.p]\n";
             return t;
         }(),
         "settings roundtrip '" + file + "' '" + (dir / "o.toml").string() + "'",
         "768890 bytes with 20000 values and 320000 key parts"},
        {"one long string", "s = \"" + std::string(3u << 20, 'x') + "\"\n", "config dump '" + file + "'",
         "3145735 bytes with 1 values and 1 key parts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.text);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(run_dev(c.command, dir / "out", dir / "err"), 1);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string said = read_file(dir / "err") + read_file(dir / "out");
        EXPECT_NE(said.find(file + ": "), std::string::npos) << said.substr(0, 2000);
        EXPECT_NE(said.find(c.why), std::string::npos) << said.substr(0, 2000);
        EXPECT_LT(s, 5.0) << "a start of psxv-dev and a linear look at the file";
    }
    // Below the bounds the parser answers: a hundred values on a line, a thousand lines.
    std::string fine =
        "[game]\nname = \"Demo\"\nrequired_disc_sha256 = [" + repeat("\"" + std::string(64, 'a') + "\", ", 100) + "]\n";
    for (int i = 0; i < 1000; i++) fine += "[t" + std::to_string(i) + "]\nx = [1, 2, 3]\n";
    EXPECT_EQ(toml_front_check(fine), "");
}

// What the files of this system hold stays readable: quoted and dotted keys
// below the limit, floats, dates, brackets and dots inside strings and comments.
TEST(TomlRefusal, OrdinaryFilesPass) {
    const char* ok[] = {
        "[game]\nname = 'A.B.C.D.E.F.G.H.I.J.K.L.M.N.O.P.Q.R'  # a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q\n",
        "[timing.guest_cycle_scale_gate]\naddr = 0x800A0000\nratio = 1.5e3\nwhen = 1979-05-27T07:32:00.999Z\n",
        "x = \"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"\ny = '''\n{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{\n'''\n",
        "\"a\".'b'.c.d.e.f.g.h.i.j.k.l.m.n.o.p = 1\n",
        "s = \"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xae\"\n",
    };
    for (const char* t : ok) {
        EXPECT_EQ(toml_front_check(t), "") << t;
        EXPECT_NO_THROW(PSXVantroV4::toml_parse_text(t, "ok.toml")) << t;
    }
    std::string deep = "x = " + repeat("[", 32) + repeat("]", 32) + "\n";
    EXPECT_EQ(toml_front_check(deep), "");
    EXPECT_NE(toml_front_check("x = " + repeat("[", 33) + repeat("]", 33) + "\n"), "");
    EXPECT_NE(toml_front_check("a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q = 1\n"), "");
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    for (const char* bad : {"x = '\xc0\xaf'", "x = '\xed\xa0\x80'", "x = '\xf4\x90\x80\x80'", "x = '\xe2\x82'"})
        EXPECT_NE(toml_front_check(bad), "") << bad;
}

}  // namespace
