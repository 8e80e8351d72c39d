// The shipped programs against a working folder and a program folder that
// someone else prepared: a link planted at every name they write must be
// replaced, never written through, and a FIFO or device where a file is
// expected must be refused by name at once instead of blocking the start.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_run.h"

namespace fs = std::filesystem;

namespace {

using shell_run::has;
using shell_run::run;
using shell_run::slurp;

int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// bin/ holds a copy of the program with its BIOS and a game.toml for the demo
// disc; work/ is the folder it is started from; victim/ holds what links point at.
class OutsideFolders : public ::testing::Test {
  protected:
    fs::path dir, bin, work, victim;
    void SetUp() override {
        const fs::path build = fs::path(PSXV_MAIN_BIN).parent_path();
        if (!fs::exists(build / "bios" / "diraruvo.bin"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        dir = fs::temp_directory_path() /
            ("psxv-links-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        bin = dir / "bin";
        work = dir / "work";
        victim = dir / "victim";
        for (const fs::path& p : {bin / "bios", work, victim, dir / "disc"}) fs::create_directories(p);
        fs::copy_file(PSXV_MAIN_BIN, bin / "psxvantro");
        fs::copy_file(build / "bios" / "diraruvo.bin", bin / "bios" / "diraruvo.bin");
        std::ofstream(bin / "game.toml") << "[game]\nname = \"demo\"\nserial = \"SLUS_000.01\"\n";
        fs::copy_file(fs::path(PSXV_GUEST_DIR) / "demo.exe", dir / "disc" / "SLUS_000.01");
        std::ofstream(dir / "disc" / "SYSTEM.CNF")
            << "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
        std::string out;
        ASSERT_EQ(run("xorriso -as mkisofs -quiet -V PSXV_DEMO -o '" + (dir / "demo.iso").string() + "' '" +
                          (dir / "disc").string() + "'",
                      &out),
                  0)
            << out;
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
    }
    struct Planted {
        fs::path link, target;
        std::string text;
    };
    // A link at folder/name to a victim file of its own.
    Planted plant(const fs::path& folder, const std::string& name) {
        std::string tag = folder.filename().string() + "_" + name;
        for (char& c : tag)
            if (c == '/') c = '_';
        Planted p{folder / name, victim / tag, "a file of the user's, not " + tag + "\n"};
        fs::create_directories(p.link.parent_path());
        std::ofstream(p.target) << p.text;
        fs::create_symlink(p.target, p.link);
        return p;
    }
    std::string headless(const std::string& args, double* seconds = nullptr) {
        std::string out;
        const auto t0 = std::chrono::steady_clock::now();
        last_status = run("cd '" + work.string() +
                              "' && env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_NO_LAUNCHER=1 "
                              "timeout -k 5 60 '" +
                              (bin / "psxvantro").string() + "' --headless " + args,
                          &out);
        if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return out;
    }
    int last_status = -1;
};

TEST_F(OutsideFolders, LinksPlantedAtEveryWrittenNameAreReplacedNotWrittenThrough) {
    std::vector<Planted> planted;
    // What a run writes in its working folder (the run report, the watchdog's heartbeat
    // and its old temporary name) and beside the program (cards, input files, the
    // remembered disc and BIOS, the launcher's window size, a capture's frames and sound,
    // which relative capture paths are taken from).
    for (const char* name : {"psx_last_run_report.json", "psx_freeze_heartbeat.json", "psx_freeze_heartbeat.json.tmp",
                             "launcher-window.ini"})
        planted.push_back(plant(work, name));
    for (const char* name : {"card1.mcd", "card2.mcd", "input.ini", "keybinds.ini", "disc.cfg", "bios.cfg",
                             "launcher-window.ini", "psx_last_run_report.json", "overlay_captures.json",
                             "cap/frame_000010.png", "cap/frame_000011.png", "sound.wav"})
        planted.push_back(plant(bin, name));
    const std::string out =
        headless("--disc '" + (dir / "demo.iso").string() + "' --debug-port " + std::to_string(free_port()) +
                 " --capture-out cap --capture-from 10 --capture-to 11 --capture-wav sound.wav --exit-at-frame 700");
    ASSERT_EQ(last_status, 0) << out;

    // The developer tool's outputs, named on its command line.
    std::vector<std::string> outputs = {"dev.wav",      "dev_tty.txt", "dev_display.png",
                                        "dev_vram.png", "dev_ram.bin", "dev.state"};
    for (const std::string& name : outputs) planted.push_back(plant(work, name));
    std::string dev;
    ASSERT_EQ(run("cd '" + work.string() + "' && timeout -k 5 60 '" PSXV_DEV_BIN "' run-exe '" +
                      (fs::path(PSXV_GUEST_DIR) / "demo.exe").string() +
                      "' --frames 30 --wav dev.wav --tty dev_tty.txt --display-png dev_display.png --vram-png "
                      "dev_vram.png --ram-dump 0x80010000:16:dev_ram.bin --save-state dev.state",
                  &dev),
              0)
        << dev;

    for (const Planted& p : planted) {
        SCOPED_TRACE(p.link.string());
        EXPECT_EQ(slurp(p.target), p.text);
    }
    // The files the runs wrote are files of their own where the links were.
    for (const fs::path& p :
         {work / "psx_last_run_report.json", work / "psx_freeze_heartbeat.json", bin / "cap/frame_000010.png",
          bin / "sound.wav", work / "dev.wav", work / "dev_display.png", work / "dev.state"}) {
        SCOPED_TRACE(p.string());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << out << dev;
    }
    EXPECT_TRUE(has(slurp(work / "psx_last_run_report.json"), "\"reason\"")) << out;
}

// A FIFO, or a link to /dev/zero, where a file is expected: each is named and
// refused at once, and the run goes on with its defaults.
TEST_F(OutsideFolders, SpecialFilesWhereFilesAreExpectedAreRefusedByName) {
    ASSERT_EQ(::mkfifo((bin / "input.ini").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", bin / "keybinds.ini");
    ASSERT_EQ(::mkfifo((bin / ".psxvantro.env").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((bin / "settings.toml").c_str(), 0644), 0);
    fs::create_directories(bin / "translations");
    ASSERT_EQ(::mkfifo((bin / "translations" / "fr.toml").c_str(), 0644), 0);
    fs::create_directories(bin / "translations" / "folder.toml");
    std::ofstream(bin / "game.toml", std::ios::app) << "[runtime]\noverlay_cache = true\n";
    double seconds = 0;
    std::string out = headless("--disc '" + (dir / "demo.iso").string() + "' --exit-at-frame 60", &seconds);
    EXPECT_EQ(last_status, 0) << out;
    EXPECT_LT(seconds, 30) << out;
    for (const std::string& line :
         {(bin / "input.ini").string() + " not read: it is a FIFO, not a regular file; the defaults are used",
          (bin / "keybinds.ini").string() + " not read: it is a character device, not a regular file",
          (bin / ".psxvantro.env").string() + " not read: it is a FIFO, not a regular file; the defaults are used",
          "settings file " + (bin / "settings.toml").string() +
              " not read: it is a FIFO, not a regular file; the defaults are used"})
        EXPECT_TRUE(has(out, "psxvantro: " + line + "\n")) << line << "\n" << out;
    EXPECT_TRUE(has(out, "[xlate] skipped fr.toml: it is a FIFO, not a regular file\n")) << out;
    EXPECT_TRUE(has(out, "[xlate] skipped folder.toml: it is a folder, not a regular file\n")) << out;

    // The remembered disc as a FIFO, naming a FIFO, and a device given as the disc: the
    // start ends at once with the name, where it used to wait for a writer for ever.
    const fs::path fifo_disc = dir / "x.img";
    ASSERT_EQ(::mkfifo(fifo_disc.c_str(), 0644), 0);
    struct Case {
        const char* what;
        std::string args;
        std::string named;
        const char* kind;
    };
    ASSERT_EQ(::mkfifo((bin / "disc.cfg").c_str(), 0644), 0);
    out = headless("--exit-at-frame 60", &seconds);
    EXPECT_LT(seconds, 1.0) << out;
    EXPECT_TRUE(has(out,
                    "psxvantro: " + (bin / "disc.cfg").string() +
                        " not read: it is a FIFO, not a regular file; the defaults are used\n"))
        << out;
    fs::remove(bin / "disc.cfg");
    std::ofstream(bin / "disc.cfg") << fifo_disc.string() << "\n";
    const Case cases[] = {
        {"disc.cfg naming a FIFO", "--exit-at-frame 60", fifo_disc.string(), "a FIFO"},
        {"a device as the disc", "--disc /dev/zero --exit-at-frame 60", "/dev/zero", "a character device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        out = headless(c.args, &seconds);
        EXPECT_NE(last_status, 0) << out;
        EXPECT_LT(seconds, 1.0) << out;
        EXPECT_TRUE(has(out, "psxvantro: " + c.named + " not read: it is " + c.kind + ", not a regular file\n")) << out;
    }
}

// What a run killed mid-save left beside the cards (the crash-safe writer's
// temporary of a process that has ended) goes at the next start, named; a
// temporary of a live process, a link and other names stay.
TEST_F(OutsideFolders, StaleTemporariesOfEndedRunsAreRemovedAtStart) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    const std::string stale = "card1.mcd.tmp-" + dead + "-0x55d0c0de-0";
    const std::vector<std::string> kept = {"card2.mcd.tmp-1-0x55d0c0de-0", "notes.tmp-" + dead + "-x", "card1.mcd.tmp"};
    std::ofstream(bin / stale) << "half a card";
    for (const std::string& k : kept) std::ofstream(bin / k) << "keep";
    const Planted link = plant(bin, "card2.mcd.tmp-" + dead + "-0x55d0c0de-1");
    const std::string out = headless("--disc '" + (dir / "demo.iso").string() + "' --exit-at-frame 30");
    EXPECT_EQ(last_status, 0) << out;
    EXPECT_FALSE(fs::exists(fs::symlink_status(bin / stale))) << out;
    EXPECT_TRUE(has(out, "psxvantro: removed " + (bin / stale).string() + ", left by a run that ended mid-write\n"))
        << out;
    for (const std::string& k : kept) EXPECT_TRUE(fs::exists(bin / k)) << k;
    EXPECT_TRUE(fs::is_symlink(link.link));
    EXPECT_EQ(slurp(link.target), link.text);
}

// Runs that end by themselves while the watchdog rewrites its heartbeat every
// tenth of a second leave no temporary of it in the working folder.
TEST_F(OutsideFolders, RunsThatEndLeaveNoTemporaryInTheWorkingFolder) {
    for (int frames : {40, 77, 113, 151, 190, 229}) {
        const std::string out =
            headless("--disc '" + (dir / "demo.iso").string() + "' --exit-at-frame " + std::to_string(frames));
        EXPECT_EQ(last_status, 0) << out;
    }
    for (const auto& e : fs::directory_iterator(work))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_TRUE(fs::exists(work / "psx_freeze_heartbeat.json"));
}

// A capture that fills its disk: the frame being written and the sound file
// are not left behind half written or empty after "FAILED".
TEST_F(OutsideFolders, FullDiskDuringACaptureLeavesOnlyWholeFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system to fill needs root";
    const fs::path full = dir / "full";
    fs::create_directories(full);
    std::string out;
    if (run("mount -t tmpfs -o size=2m tmpfs '" + full.string() + "'", &out) != 0) GTEST_SKIP() << out;
    out = headless("--disc '" + (dir / "demo.iso").string() + "' --capture-out '" + (full / "cap").string() +
                   "' --capture-wav '" + (full / "sound.wav").string() +
                   "' --capture-from 5 --capture-to 400 --exit-at-frame 400");
    std::vector<uintmax_t> sizes;
    for (const auto& e : fs::directory_iterator(full / "cap")) sizes.push_back(fs::file_size(e.path()));
    const bool wav = fs::exists(full / "sound.wav");
    std::string ignored;
    run("umount '" + full.string() + "'", &ignored);
    EXPECT_TRUE(has(out, "FAILED")) << out;
    EXPECT_TRUE(has(out, "psxvantro capture: cannot write " + (full / "cap").string() + "/frame_")) << out;
    ASSERT_FALSE(sizes.empty()) << out;
    for (uintmax_t n : sizes) EXPECT_EQ(n, sizes[0]) << "every frame left is whole";
    EXPECT_FALSE(wav) << "no sound file from a failed capture";
}

// Environment numbers are read whole or refused: no wrap past the type, no
// space taken silently, and each refusal says what is used instead.
TEST_F(OutsideFolders, EnvironmentNumbersAreCheckedAndSaySo) {
    const struct {
        const char* env;
        const char* said;
    } cases[] = {
        {"PSX_FRAME_REPORT_MS=99999999999", "PSX_FRAME_REPORT_MS=99999999999 is outside 0..3600000; 3600000 used\n"},
        {"PSX_FRAME_REPORT_MS=-5", "PSX_FRAME_REPORT_MS='-5' ignored: not a whole number of 0 or more; 0 used\n"},
        {"PSX_FIBER_STACK_KB=' 64' PSX_HLE_SCHEDULER=0",
         "PSX_FIBER_STACK_KB=' 64' ignored: not a whole number; 8192 used\n"},
        {"PSX_TEXTURE_FILTER=9", "PSX_TEXTURE_FILTER=9 is outside 0..3; 3 used\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        std::string got;
        run("cd '" + work.string() + "' && env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_NO_LAUNCHER=1 " + c.env +
                " timeout -k 5 60 '" + (bin / "psxvantro").string() + "' --headless --disc '" +
                (dir / "demo.iso").string() + "' --exit-at-frame 30",
            &got);
        EXPECT_TRUE(has(got, std::string("psxvantro: ") + c.said)) << got;
    }
}

}  // namespace
