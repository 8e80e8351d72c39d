// Programs built the way the console's libraries start: the start-up's
// kernel calls on both roads (side-loaded through psxv-dev run-exe and
// booted from a disc through psxvantro), every published function number
// called through the built-in BIOS's tables, a save file written through
// the card file system, and the BIOS's report of a number without a
// routine in the log and the --tty record.
#include <stb/stb_image.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "../disc/disc_test_util.h"
#include "test_kernel_sideload.h"

namespace {

namespace fs = std::filesystem;
using kernel_sideload::run_program;

constexpr uint32_t NONE = 0x2AFC;  // the kernel's "no routine" entry
constexpr int STEPS = 8, COUNT_BITS = 12;

struct Picture {
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    uint32_t at(int x, int y) const {
        const uint8_t* p = px.data() + (size_t(y) * w + x) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

Picture load_png(const fs::path& png) {
    Picture p;
    int comp = 0;
    if (uint8_t* img = stbi_load(png.c_str(), &p.w, &p.h, &comp, 3)) {
        p.px.assign(img, img + size_t(p.w) * p.h * 3);
        stbi_image_free(img);
    }
    return p;
}

// The start-up program's picture: a square per step (green when done) and
// the vertical-blank count in bits. Returns the count, or -1 when the
// picture is not the program's.
int read_startup_picture(const Picture& p, const std::string& what) {
    if (p.w != 320 || p.h != 240) {
        ADD_FAILURE() << what << ": a " << p.w << "x" << p.h << " picture";
        return -1;
    }
    for (int i = 0; i < STEPS; i++) EXPECT_EQ(p.at(16 + 32 * i + 8, 56), 0x00FF00u) << what << ": step " << i + 1;
    int n = 0;
    for (int b = 0; b < COUNT_BITS; b++) {
        const uint32_t c = p.at(32 + 16 * b + 8, 136);
        if (c != 0xFFFFFFu && c != 0) {
            ADD_FAILURE() << what << ": bit " << b << " is " << std::hex << c;
            return -1;
        }
        n |= (c != 0) << b;
    }
    return n;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Side-loaded: every step done, the handler counting every vertical blank
// of the 300 frames, and the picture showing the steps and the count.
TEST(KernelSdk, TheStartupRunsSideLoadedAndItsHandlerCountsEveryVerticalBlank) {
    disc_test::ScratchDir dir;
    const fs::path png = dir.p / "startup.png";
    const std::vector<uint32_t> r =
        run_program("sdk_startup.exe", 1 + STEPS, "--frames 300 --display-png '" + png.string() + "'");
    const char* names[STEPS] = {"critical sections",
                                "A0:72 and A0:73",
                                "C0:0A",
                                "the program's handler",
                                "B0:12",
                                "B0:5B",
                                "the pad read",
                                "A0:A2 and the count after it"};
    for (int i = 0; i < STEPS; i++) EXPECT_EQ(r[1 + i], 1u) << names[i];
    EXPECT_NEAR(double(r[0]), 300.0, 3.0) << "vertical blanks counted by the program's own handler";
    const int shown = read_startup_picture(load_png(png), "run-exe");
    EXPECT_NEAR(double(shown), double(r[0]), 2.0) << "the count in the picture";
}

// Booted from a disc by the player's binary, headless: the same steps, and
// the count in the pictures of frames 600 and 900 grew by the 300 blanks.
TEST(KernelSdk, TheStartupRunsFromADiscAndCountsThreeHundredBlanksInThreeHundredFrames) {
    const fs::path main_bin = PSXV_MAIN_BIN;
    const fs::path builtin = main_bin.parent_path() / "bios" / "diraruvo.bin";
    if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
    disc_test::ScratchDir dir;
    fs::create_directories(dir.p / "bios");
    fs::create_directories(dir.p / "disc");
    fs::copy_file(main_bin, dir.p / "psxvantro");
    fs::copy_file(builtin, dir.p / "bios" / "diraruvo.bin");
    fs::copy_file(fs::path(PSXV_GUEST_DIR) / "sdk_startup.exe", dir.p / "disc" / "SLUS_123.45");
    std::ofstream(dir.p / "disc" / "SYSTEM.CNF")
        << "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
    std::ofstream(dir.p / "game.toml") << "[game]\nname = \"Demo\"\nserial = \"SLUS_123.45\"\n";
    const std::string mk = "xorriso -as mkisofs -quiet -o " + disc_test::q(dir.p / "x.iso") + " " +
        disc_test::q(dir.p / "disc") + " 2>/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    const std::string cmd = "cd " + disc_test::q(dir.p) +
        " && env -u DISPLAY SDL_AUDIODRIVER=dummy timeout -k 5 150 ./psxvantro --disc x.iso "
        "--headless --capture-out D --capture-from 600 --capture-to 900 --capture-every 300 "
        "--exit-at-frame 900 > run.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_text(dir.p / "run.log");
    const int early = read_startup_picture(load_png(dir.p / "D" / "frame_000600.png"), "frame 600");
    const int late = read_startup_picture(load_png(dir.p / "D" / "frame_000900.png"), "frame 900");
    ASSERT_GT(early, 0) << read_text(dir.p / "run.log");
    EXPECT_NEAR(double(late - early), 300.0, 2.0);
}

// Every function number of the published lists: each one the program can
// call comes back (the program gets to its end with no report in the log),
// and no entry of the three tables in the published ranges is the
// no-routine one, the calls that never come back included.
TEST(KernelSdk, EveryPublishedFunctionNumberReachesARoutine) {
    disc_test::ScratchDir dir;
    const fs::path log = dir.p / "log.txt";
    const std::vector<uint32_t> r =
        run_program("kernel_every_call.exe", 16 + 0xC0 + 0x60 + 0x20, "--frames 300 --tty '" + log.string() + "'");
    EXPECT_EQ(r[2], 0x600Du) << "stopped in call " << std::hex << r[1] << " after " << std::dec << r[0] << " calls";
    EXPECT_GT(r[0], 250u);
    const std::string text = read_text(log);
    EXPECT_EQ(text.find("no routine"), std::string::npos) << text;
    EXPECT_EQ(text.find("unresolved"), std::string::npos) << text;
    struct Range {
        const char* vector;
        uint32_t first, count;
    } ranges[] = {{"A0", 16, 0xC0}, {"B0", 16 + 0xC0, 0x5E}, {"C0", 16 + 0x120, 0x1E}};
    for (const Range& t : ranges)
        for (uint32_t n = 0; n < t.count; n++) EXPECT_NE(r[t.first + n], NONE) << t.vector << ":" << std::hex << n;
    EXPECT_EQ(r[16 + 0xC0 + 0x5B], 0x40A0u) << "B0:5B: the pad driver's vertical-blank switch";
    EXPECT_EQ(r[16 + 0x120 + 0x0A], 0x1D84u) << "C0:0A: the root counters' acknowledge flags";
    EXPECT_EQ(r[16 + 0x120 + 0x0D], 0x1CC8u) << "C0:0D: the default service's acknowledge flags";
}

// The card file system from a program: InitCARD, StartCARD, its start, then
// a one-block file created, 128 bytes written and closed leave the file's
// directory entry and its data on the card in port 1.
TEST(KernelSdk, AProgramLeavesItsSaveFileOnTheCard) {
    disc_test::ScratchDir dir;
    const fs::path card = dir.p / "card1.mcd", summary = dir.p / "summary.json";
    ASSERT_EQ(std::system(("'" PSXV_DEV_BIN "' memcard format " + disc_test::q(card)).c_str()), 0);
    const std::vector<uint32_t> r = run_program("card_file.exe", 8, "--frames 200 --memcard1 " + disc_test::q(card));
    EXPECT_EQ(r[6], 0x600Du) << "the program did not get to its end";
    EXPECT_EQ(r[1], 1u) << "StartCARD";
    ASSERT_LT(int32_t(r[3]), 16) << "the open failed, error " << r[7];
    EXPECT_GE(int32_t(r[3]), 0) << "the open failed, error " << r[7];
    EXPECT_EQ(r[4], 128u) << "bytes written";
    EXPECT_EQ(r[5], r[3]) << "the close";
    ASSERT_EQ(std::system(
                  ("'" PSXV_DEV_BIN "' memcard summary " + disc_test::q(card) + " > " + disc_test::q(summary)).c_str()),
              0);
    const std::string json = read_text(summary);
    EXPECT_NE(json.find("\"used_blocks\":1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"in_use\":[1,0,"), std::string::npos) << json;
    const std::vector<uint8_t> img = disc_test::read_file(card);
    ASSERT_EQ(img.size(), 128u * 1024u);
    const uint8_t* entry = img.data() + 128;  // the first block's directory frame
    uint32_t state = 0, size = 0;
    std::memcpy(&state, entry, 4);
    std::memcpy(&size, entry + 4, 4);
    EXPECT_EQ(state, 0x51u) << "a file's first and only block";
    EXPECT_EQ(size, 8192u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 10)), "PSXVSAVE");
    for (uint32_t i = 0; i < 128; i++) ASSERT_EQ(img[8192 + i], uint8_t(i * 7 + 1)) << "data byte " << i;
}

// A number no list holds, and an exception no handler takes: the BIOS's
// report says what and where, in the log and in the --tty record, and the
// program goes no further.
TEST(KernelSdk, ACallWithoutARoutineAndAnUnresolvedExceptionAreReportedInTheLogAndTheTtyRecord) {
    for (const char* exe : {"kernel_no_call.exe", "kernel_break.exe"}) {
        disc_test::ScratchDir dir;
        const fs::path out = dir.p / "out.bin", tty = dir.p / "tty.txt", log = dir.p / "log.txt";
        const std::string cmd = "timeout 60 '" PSXV_DEV_BIN "' run-exe '" PSXV_GUEST_DIR "/" + std::string(exe) +
            "' --bios bundled --frames 20 --tty '" + tty.string() + "' --ram-dump 0x80100000:8:'" + out.string() +
            "' > '" + log.string() + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << read_text(log);
        const std::vector<uint8_t> bytes = disc_test::read_file(out);
        ASSERT_EQ(bytes.size(), 8u);
        uint32_t w[2];
        std::memcpy(w, bytes.data(), sizeof w);
        std::vector<std::string> report;
        if (exe == std::string("kernel_no_call.exe")) {
            report = {"no routine for B0:5E, called from 80010018\n", "system halted\n"};
            EXPECT_EQ(w[0], 1u) << "the program went on";
        } else {
            // The cause word may hold pending interrupt bits beside the break's code.
            char at[64];
            std::snprintf(at, sizeof at, "24, pc %X, bad address 0\n", w[0]);
            report = {"unresolved exception: cause ", at};
            EXPECT_EQ(w[1], 0u) << "the program went on";
        }
        const std::string text = read_text(log), record = read_text(tty);
        EXPECT_NE(text.find("psxvantro: bios: " + report[0]), std::string::npos) << exe << "\n" << text;
        for (const std::string& part : report) EXPECT_NE(record.find(part), std::string::npos) << exe << "\n" << record;
        EXPECT_EQ(record.find("DDIIRR"), std::string::npos)
            << "a console character echoed to the debug port is kept once";
    }
}

}  // namespace
