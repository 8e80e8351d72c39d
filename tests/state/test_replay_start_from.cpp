// Start-from list: the recorder's replay names, both replay versions the
// writer produces, titles as labels, and the states of the newest kind only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../disc/disc_test_util.h"
#include "state/replay_file.h"
#include "state/start_from.h"

namespace fs = std::filesystem;

namespace {

// A power-on replay through the writer; mouse motion makes it version 4.
void write_replay(const fs::path& p, bool mouse, const char* title = nullptr) {
    ReplayIdentity id{};
    std::memset(id.build, '0', 40);
    std::strcpy(id.serial, "GAME");
    std::strcpy(id.bios, "none");
    std::strcpy(id.boot_mode, "hle");
    id.digest_kind = 2;
    std::vector<ReplayFrameEntry> frames(5);
    if (mouse) frames[2].mouse_y = 4;
    ReplayCheckpoint end{};
    end.frame = 5;
    ReplayParts parts;
    parts.identity = &id;
    parts.frames = frames.data();
    parts.frame_count = 5;
    parts.end = &end;
    parts.power_on = true;
    parts.name = title;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(replay_file_write(f, &parts), nullptr);
    std::fclose(f);
}

std::vector<LauncherStartEntry> scan(const fs::path& saves, StartScanSummary* sum = nullptr) {
    std::vector<LauncherStartEntry> out(48);
    StartScanSummary s{};
    out.resize(size_t(psx_start_scan(saves.c_str(), nullptr, out.data(), 48, &s)));
    if (sum) *sum = s;
    return out;
}

TEST(StartFrom, ListsBothReplayVersionsUnderTheRecordersNames) {
    disc_test::ScratchDir tmp;
    const fs::path r = tmp.p / "replays";
    fs::create_directories(r);
    write_replay(r / "game_1-boot-20240131-235959Z.psxrpl", false);
    write_replay(r / "game_1-boot-20240131-235959Z-2.psxrpl", true, "Boss rush");
    // Names the recorder never gives.
    write_replay(r / "game-1-boot-20240131-235959Z.psxrpl", false);
    write_replay(r / "game_1-boot-20240131-235959Z-01.psxrpl", false);
    write_replay(r / "game_1-boot-2024013-235959Z.psxrpl", false);
    const auto list = scan(tmp.p);
    ASSERT_EQ(list.size(), 2u);
    for (const auto& e : list) {
        EXPECT_EQ(e.kind, 2);
        EXPECT_EQ(e.slot, -1);
        EXPECT_EQ(e.power_on, 1);
        EXPECT_EQ(e.frames, 5);
        const bool v4 = fs::path(e.path).filename().string().find("Z-2") != std::string::npos;
        EXPECT_STREQ(e.label, v4 ? "Boss rush" : "Replay from power-on");
    }
}

TEST(StartFrom, DamagedReplaysAreSkipped) {
    disc_test::ScratchDir tmp;
    const fs::path r = tmp.p / "replays";
    fs::create_directories(r);
    const fs::path p = r / "g-boot-20240101-000000Z.psxrpl";
    const fs::path good = r / "g-boot-20240101-000000Z-1.psxrpl";
    write_replay(good, false);
    write_replay(p, false);
    {
        std::ofstream f(p, std::ios::binary | std::ios::app);
        f.put(0);  // one byte too long
    }
    const auto list = scan(tmp.p);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(fs::path(list[0].path), fs::absolute(good));
}

TEST(StartFrom, StatesOfTheNewestKindOnly) {
    disc_test::ScratchDir tmp;
    auto state = [&](const char* folder, const char* name, int age) {
        fs::create_directories(tmp.p / folder);
        const fs::path p = tmp.p / folder / name;
        std::vector<uint8_t> h(36, 0);
        const uint32_t magic = 0x50535842u;
        std::memcpy(h.data(), &magic, 4);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(h.data()), h.size());
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    state("diraruvo", "state_80010000_slot01.pst", 1);
    state("diraruvo", "state_80010000_disc2_slot03.pst", 2);
    state("diraruvo", "state_80010000_quick.pst", 0);
    state("diraruvo", "state_80020000_slot00.pst", 3);
    state("scph1001", "state_80010000_slot00.pst", 4);
    StartScanSummary sum{};
    const auto list = scan(tmp.p, &sum);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].label, "Slot 2");
    EXPECT_EQ(list[1].disc, 2);
    EXPECT_EQ(sum.hidden_states, 2u);
}

}  // namespace
