// Regional packages seen from outside: two builds under one root with a
// catalogue, each made for one disc; a start is steered to its disc's build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "psx_digest.h"

namespace fs = std::filesystem;

namespace {

// Sets up a small package on disk, starts one of its builds as a separate process and judges the
// start by its printed lines and exit status. SetUp lays out two copies of the program, then the
// disc images, then the catalogue, in that order because each catalogue entry carries the hash and
// size of an image. Tests go through run, which hands back an Outcome, and replace the catalogue
// or a build beforehand when they need another situation. What a start remembers is read back from
// the package root.
struct Outcome {
    int status;
    std::string out;
};

// A file that cannot be opened gives an empty string, so a record that was not written shows up as
// a failed comparison in the test.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct RegionalPackage : ::testing::Test {
    fs::path root;
    std::string a_id = "SLUS-11111", b_id = "SLES-22222";

    void SetUp() override {
        // The test name and process id keep parallel runs apart. A leftover folder has to go
        // first, because copy_file fails when its target already exists.
        root = fs::temp_directory_path() /
            ("psxv-regional-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(getpid()));
        fs::remove_all(root);
        for (const char* b : {"a", "b"}) {
            fs::create_directories(root / b);
            fs::copy_file(PSXV_MAIN_BIN, root / b / "psxvantro");
            // Both builds get the same serial, so game.toml cannot tell them apart; only the
            // catalogue ties a build to its disc.
            write(std::string(b) + "/game.toml", "[game]\nname = \"Demo\"\nserial = \"SLUS_111.11\"\n");
        }
        make_iso("a.iso", "SLUS_111.11");
        make_iso("b.iso", "SLES_222.22");
        // No profile lists this image, which makes it the unsupported disc.
        make_iso("other.iso", "SCES_333.33");
        catalogue("");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name, std::ios::binary) << text;
    }
    // Masters an image from a temporary folder holding SYSTEM.CNF and the boot file it names.
    void make_iso(const std::string& name, const std::string& boot) {
        const fs::path src = root / (name + ".d");
        write(name + ".d/SYSTEM.CNF", "BOOT = cdrom:\\" + boot + ";1\r\n");
        write(name + ".d/" + boot, std::string(2048, 'x'));
        const std::string cmd =
            "xorriso -as mkisofs -quiet -o '" + (root / name).string() + "' '" + src.string() + "' 2>/dev/null";
        // ASSERT_EQ returns from this helper only. Without xorriso, SetUp still goes on to
        // catalogue, where taking the size of the absent image throws.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        fs::remove_all(src);
    }
    std::string sha(const std::string& name) {
        uint8_t d[32];
        EXPECT_EQ(psx_sha256_file((root / name).c_str(), d), 0);
        // 64 digits and a terminator. Each snprintf writes two digits and a NUL that the next one
        // overwrites; the last starts at 62 and ends the string at 64.
        char hex[65];
        for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
        return hex;
    }
    std::string profile(const std::string& id, const std::string& iso, const std::string& backend) {
        return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha(iso) +
            "\"\nsize = " + std::to_string(fs::file_size(root / iso)) + "\nbackend = \"" + backend + "\"\n";
    }
    // The two builds' catalogue, with extra text in front.
    void catalogue(const std::string& extra) {
        write("regional-launch.toml",
              extra + profile(a_id, "a.iso", "a/psxvantro") + profile(b_id, "b.iso", "b/psxvantro"));
    }
    // The arguments reach the shell as they are, so a caller must quote values with spaces. A
    // start that hangs is ended after 30 seconds, and killed 5 seconds later if it is still there.
    Outcome run(const std::string& build, const std::string& args) {
        const std::string cmd = "cd '" + root.string() + "' && env -u DISPLAY timeout -k 5 30 ./" + build +
            "/psxvantro " + args + " 2>&1; echo status=$?";
        Outcome r{-1, {}};
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        // The shell's own status is that of the final echo, so the program's status is read from
        // the text instead.
        pclose(p);
        // Searches from the end, since the program may print "status=" itself. For "status=1" the
        // number starts 7 characters on, and without the marker status stays -1.
        const size_t at = r.out.rfind("status=");
        if (at != std::string::npos) r.status = std::atoi(r.out.c_str() + at + 7);
        return r;
    }
};

bool has(const Outcome& r, const std::string& s) { return r.out.find(s) != std::string::npos; }

TEST_F(RegionalPackage, ProbeNamesTheBuildOfTheDisc) {
    Outcome a = run("a", "--regional-probe --disc " + (root / "b.iso").string());
    EXPECT_EQ(a.status, 0) << a.out;
    // The catalogue says b/psxvantro, but the line shows the file name alone.
    EXPECT_TRUE(has(a, "regional profile=SLES-22222 backend=psxvantro")) << a.out;
    Outcome other = run("a", "--regional-probe --disc other.iso");
    EXPECT_EQ(other.status, 1) << other.out;
    EXPECT_TRUE(has(other, "Unsupported European disc or missing backend")) << other.out;
    // With neither a disc nor a remembered selection there is nothing to name, so the probe fails.
    Outcome none = run("a", "--regional-probe");
    EXPECT_EQ(none.status, 1) << none.out;
}

TEST_F(RegionalPackage, SelectOnlyRemembersAndAStartFollowsTheMemory) {
    Outcome sel = run("a", "--regional-select-only --disc b.iso --disc a.iso");  // the last --disc wins
    EXPECT_EQ(sel.status, 0) << sel.out;
    // The record lies in the package root, not in a build's folder, so build b can follow what
    // build a stored.
    const std::string memory = slurp(root / "europe-selection.toml");
    EXPECT_NE(memory.find((root / "a.iso").string()), std::string::npos) << memory;
    EXPECT_NE(memory.find("SLUS-11111"), std::string::npos) << memory;

    // Build b started bare goes to build a, which enters for its own disc.
    Outcome enter = run("b", "--regional-ui-route-probe");
    EXPECT_EQ(enter.status, 0) << enter.out;
    EXPECT_TRUE(has(enter, "regional entered=SLUS-11111")) << enter.out;
    // Build a with its own disc enters itself.
    Outcome self = run("a", "--regional-exec-probe");
    EXPECT_TRUE(has(self, "regional entered=SLUS-11111")) << self.out;
    EXPECT_EQ(self.status, 0) << self.out;
}

TEST_F(RegionalPackage, AStartHandsOverWithTheDiscAndForwardedOptions) {
    // Build b is a stand-in that records what it was started with.
    fs::remove(root / "b" / "psxvantro");
    write("b/psxvantro",
          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
    // A newly written file is not executable, and the handover could not start the script without
    // this.
    fs::permissions(root / "b" / "psxvantro", fs::perms::owner_all);
    // The title holds a space and ends in a backslash, so it arrives whole only if the handover
    // keeps argument boundaries and escapes.
    Outcome r = run("a", "--disc b.iso --no-launcher --window-title 'two words\\'");
    EXPECT_EQ(r.status, 0) << r.out;
    // Waits up to 50 times 20 ms, one second, for the record. If it never comes, slurp returns an
    // empty string and the comparison fails.
    for (int i = 0; i < 50 && !fs::exists(root / "b" / "args.txt"); i++) usleep(20000);
    // One argument per line: the title must stay on a single line, and the relative b.iso must
    // arrive as a full path.
    EXPECT_EQ(slurp(root / "b" / "args.txt"),
              "--disc\n" + (root / "b.iso").string() + "\n--no-launcher\n--window-title\ntwo words\\\n");
    EXPECT_NE(slurp(root / "europe-selection.toml").find("SLES-22222"), std::string::npos);
}

TEST_F(RegionalPackage, BadCataloguesEndTheStart) {
    struct Case {
        std::string text, message;
    };
    const std::string good_b = profile(b_id, "b.iso", "b/psxvantro");
    // The drive-letter row is wrong in its id, hash and size too, yet expects the backend message,
    // so that check has to come first. In the duplicate row the ids and discs differ; only the
    // backends meet, as a/../a/psxvantro is a/psxvantro. The last row lists build b alone, which
    // leaves the started build a undeclared.
    const Case cases[] = {
        {"[[profile]]\nid = \"\"\nsha256 = \"" + sha("a.iso") + "\"\nsize = 1\nbackend = \"a/psxvantro\"\n",
         "regional launcher: Invalid regional identity"},
        {"[[profile]]\nid = \"X\"\nsha256 = \"" + sha("a.iso").substr(1) + "\"\nsize = 1\nbackend = \"a/psxvantro\"\n",
         "regional launcher: Invalid regional identity"},
        {"[[profile]]\nid = \"X\"\nsha256 = \"" + sha("a.iso") + "\"\nsize = 0\nbackend = \"a/psxvantro\"\n",
         "regional launcher: Invalid regional identity"},
        {"[[profile]]\nid = \"\"\nsha256 = \"\"\nsize = 0\nbackend = \"C:/games/a.exe\"\n",
         "regional launcher: Profile backend must be relative"},
        {"[[profile]]\nid = \"X\"\nsha256 = \"" + sha("a.iso") + "\"\nsize = 1\nbackend = \"../a/psxvantro\"\n",
         "regional launcher: Profile backend escapes package"},
        {profile(a_id, "a.iso", "a/psxvantro") + profile("Y", "b.iso", "a/../a/psxvantro"),
         "regional launcher: Duplicate regional profile"},
        {good_b, "regional launcher: Executable not declared in regional catalog"},
    };
    for (const Case& c : cases) {
        write("regional-launch.toml", c.text);
        Outcome r = run("a", "--disc a.iso");
        EXPECT_EQ(r.status, 1) << c.message << "\n" << r.out;
        EXPECT_TRUE(has(r, c.message)) << c.message << "\n" << r.out;
    }
    // No catalogue at all: an ordinary start.
    fs::remove(root / "regional-launch.toml");
    Outcome plain = run("a", "--regional-probe --launcher-disc-check --disc a.iso");
    // Without a catalogue the probe option must not stop the start, which still goes on to load
    // game.toml.
    EXPECT_FALSE(has(plain, "regional profile=")) << plain.out;
    EXPECT_FALSE(has(plain, "Unsupported European")) << plain.out;
    EXPECT_TRUE(has(plain, "psxvantro: loaded game config")) << plain.out;
}

TEST_F(RegionalPackage, UnreadableMemoryIsIgnored) {
    // A folder under the record's name exists but cannot be read as a file, whatever rights the
    // test runs with.
    fs::create_directories(root / "europe-selection.toml");
    Outcome r = run("a", "--regional-probe");
    EXPECT_TRUE(has(r, "Ignoring unreadable European selection record")) << r.out;
    EXPECT_EQ(r.status, 1) << r.out;
}

}  // namespace
