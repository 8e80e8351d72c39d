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
    // A minimal identity: all fields zero except the few set below.
    ReplayIdentity id{};
    std::memset(id.build, '0', 40);
    std::strcpy(id.serial, "GAME");
    std::strcpy(id.bios, "none");
    std::strcpy(id.boot_mode, "hle");
    id.digest_kind = 2;
    std::vector<ReplayFrameEntry> frames(5);
    if (mouse) frames[2].mouse_y = 4;
    ReplayCheckpoint end{};
    // The end checkpoint names the frame after the last record, so it agrees with the frame count
    // of 5.
    end.frame = 5;
    // The parts hold pointers to the locals above, so these must stay alive and the vector must
    // not grow until the writer has returned.
    ReplayParts parts;
    parts.identity = &id;
    parts.frames = frames.data();
    parts.frame_count = 5;
    parts.end = &end;
    parts.power_on = true;
    // A null title leaves the replay unnamed, and the list then shows its default label.
    parts.name = title;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_TRUE(f);
    // The writer returns null on success. The asserts in this helper end only the helper, so a
    // caller goes on and fails at its own checks.
    ASSERT_EQ(replay_file_write(f, &parts), nullptr);
    std::fclose(f);
}

std::vector<LauncherStartEntry> scan(const fs::path& saves, StartScanSummary* sum = nullptr) {
    std::vector<LauncherStartEntry> out(48);
    StartScanSummary s{};
    // The scan fills the buffer and returns the number of entries, to which the vector is then
    // cut. The 48 passed here must match the size it was created with.
    out.resize(size_t(psx_start_scan(saves.c_str(), nullptr, out.data(), 48, &s)));
    if (sum) *sum = s;
    return out;
}

TEST(StartFrom, ListsBothReplayVersionsUnderTheRecordersNames) {
    disc_test::ScratchDir tmp;
    const fs::path r = tmp.p / "replays";
    fs::create_directories(r);
    // An accepted name has a prefix without hyphens, "-boot-", eight date digits, six time digits
    // and Z, then optionally an attempt number as in the next line.
    write_replay(r / "game_1-boot-20240131-235959Z.psxrpl", false);
    write_replay(r / "game_1-boot-20240131-235959Z-2.psxrpl", true, "Boss rush");
    // Names the recorder never gives.
    write_replay(r / "game-1-boot-20240131-235959Z.psxrpl", false);
    // An attempt number with a leading zero is refused, and so is the seven-digit date in the next
    // line.
    write_replay(r / "game_1-boot-20240131-235959Z-01.psxrpl", false);
    write_replay(r / "game_1-boot-2024013-235959Z.psxrpl", false);
    const auto list = scan(tmp.p);
    // All five files have valid content, so the three that are missing from the list were left out
    // for their names alone.
    ASSERT_EQ(list.size(), 2u);
    for (const auto& e : list) {
        EXPECT_EQ(e.kind, 2);
        EXPECT_EQ(e.slot, -1);
        EXPECT_EQ(e.power_on, 1);
        EXPECT_EQ(e.frames, 5);
        // The test tells the two files apart by the attempt suffix and so does not depend on the
        // order of the list.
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
    // The intact file has a name just as valid as the damaged one, which shows that one bad file
    // does not end the scan.
    write_replay(good, false);
    write_replay(p, false);
    {
        // Append mode keeps the valid replay and adds to it. The inner block closes the stream, so
        // the extra byte is on disk before the scan.
        std::ofstream f(p, std::ios::binary | std::ios::app);
        f.put(0);  // one byte too long
    }
    const auto list = scan(tmp.p);
    ASSERT_EQ(list.size(), 1u);
    // The entry holds an absolute path, so the expected one is made absolute before the
    // comparison.
    EXPECT_EQ(fs::path(list[0].path), fs::absolute(good));
}

TEST(StartFrom, StatesOfTheNewestKindOnly) {
    disc_test::ScratchDir tmp;
    // Writes a small state file and sets its time back by age hours. The order by time is thus
    // fixed and does not depend on how fast the files are written.
    auto state = [&](const char* folder, const char* name, int age) {
        fs::create_directories(tmp.p / folder);
        const fs::path p = tmp.p / folder / name;
        // Only the magic number is filled in; the other 32 bytes of the header stay zero, and the
        // scan still lists the file.
        std::vector<uint8_t> h(36, 0);
        const uint32_t magic = 0x50535842u;
        std::memcpy(h.data(), &magic, 4);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(h.data()), h.size());
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    state("diraruvo", "state_80010000_slot01.pst", 1);
    state("diraruvo", "state_80010000_disc2_slot03.pst", 2);
    // The newest file of all, yet it is a quick state, not a numbered slot: it is neither listed
    // nor counted as hidden.
    state("diraruvo", "state_80010000_quick.pst", 0);
    state("diraruvo", "state_80020000_slot00.pst", 3);
    state("scph1001", "state_80010000_slot00.pst", 4);
    state("diraruvo", "state_80010000_SLUS-111-11_slot04.pst", 5);  // named by the disc's identity too
    StartScanSummary sum{};
    const auto list = scan(tmp.p, &sum);
    // Listed, newest first, are the files aged 1, 2 and 5 hours, which share the folder and the
    // number 80010000. The one with another number (3 hours) and the one in another folder (4
    // hours) are the two hidden ones.
    ASSERT_EQ(list.size(), 3u);
    // Labels count from 1: slot01 is shown as "Slot 2" and slot04 as "Slot 5".
    EXPECT_STREQ(list[0].label, "Slot 2");
    EXPECT_EQ(list[1].disc, 2);
    EXPECT_STREQ(list[2].label, "Slot 5");
    EXPECT_EQ(sum.hidden_states, 2u);
}

// A launcher model that offers the list and hands over one choice.
struct FakeModel {
    bool offered = true;
    int kind = 0, slot = -1;
    std::string path;
    std::vector<LauncherStartEntry> got;
    StartScanSummary summary{};
    // The returned callbacks get this object back as a void pointer, so the model must outlive the
    // face and must not move. Later changes to its fields are seen by the next call.
    StartFromModel face() {
        return {this, [](void* m) { return int(static_cast<FakeModel*>(m)->offered); },
                [](void* m, const LauncherStartEntry* e, int n, const StartScanSummary* s) {
                    auto* f = static_cast<FakeModel*>(m);
                    // The entries are copied, so the test can look at them after the call has
                    // returned.
                    f->got.assign(e, e + n);
                    f->summary = *s;
                },
                [](void* m, int* slot, char* path, size_t size) {
                    auto* f = static_cast<FakeModel*>(m);
                    *slot = f->slot;
                    std::snprintf(path, size, "%s", f->path.c_str());
                    // The kind tells which of the two outputs counts: 1 uses the slot, 2 the path,
                    // and 0 means no choice.
                    return f->kind;
                }};
    }
};

TEST(StartFrom, LoadHandsTheScanToTheModelOnlyWhenItOffersTheList) {
    disc_test::ScratchDir tmp;
    const fs::path r = tmp.p / "saves" / "replays";
    fs::create_directories(r);
    write_replay(r / "game-boot-20240131-235959Z.psxrpl", false);
    FakeModel m;
    const StartFromModel face = m.face();
    // The saves folder defaults to the root's "saves".
    EXPECT_EQ(psx_start_from_load(&face, tmp.p.c_str(), nullptr), 1);
    ASSERT_EQ(m.got.size(), 1u);
    EXPECT_EQ(m.got[0].kind, 2);
    // Emptied first, so the last check proves that the second call handed nothing over.
    m.got.clear();
    m.offered = false;
    // -1 marks a model that does not offer the list, as distinct from 0 entries found.
    EXPECT_EQ(psx_start_from_load(&face, tmp.p.c_str(), nullptr), -1);
    EXPECT_TRUE(m.got.empty());
}

TEST(StartFrom, ApplySetsTheChoiceAndClearsOnlyWhatItSet) {
    // The choice travels through the process environment, so values inherited from the caller are
    // removed before the first check.
    unsetenv("PSX_LOAD_SLOT");
    unsetenv("PSX_REPLAY_FILE");
    FakeModel m;
    const StartFromModel face = m.face();
    // Unset and empty give different texts here, because the test must tell a removed variable
    // from one set to "".
    auto get = [](const char* n) {
        const char* v = std::getenv(n);
        return std::string(v ? v : "<unset>");
    };

    m.kind = 2, m.path = "/saves/replays/a.psxrpl";
    StartFromVar vars[2];
    psx_start_from_vars(&face, 0, vars);
    EXPECT_STREQ(vars[0].name, "PSX_LOAD_SLOT");
    // Both variables are reported for each choice; the one that does not apply has an empty value.
    EXPECT_STREQ(vars[0].value, "");
    EXPECT_STREQ(vars[1].value, "/saves/replays/a.psxrpl");
    EXPECT_EQ(get("PSX_REPLAY_FILE"), "<unset>") << "vars only reports";
    psx_start_from_apply(&face, 0);
    EXPECT_EQ(get("PSX_REPLAY_FILE"), "/saves/replays/a.psxrpl");
    m.kind = 0;
    psx_start_from_apply(&face, 0);
    // The variable is removed because the previous apply had set it; that also ends the claim on
    // it, which matters for the outside value below.
    EXPECT_EQ(get("PSX_REPLAY_FILE"), "<unset>");

    // A value from outside survives a call that did not set it; skip hands nothing over.
    setenv("PSX_REPLAY_FILE", "/user/choice.psxrpl", 1);
    m.kind = 1, m.slot = 3;
    // The second argument is the skip flag: with 1 the model's choice of slot 3 is not exported.
    psx_start_from_apply(&face, 1);
    EXPECT_EQ(get("PSX_LOAD_SLOT"), "<unset>");
    psx_start_from_apply(&face, 0);
    EXPECT_EQ(get("PSX_LOAD_SLOT"), "3");
    EXPECT_EQ(get("PSX_REPLAY_FILE"), "/user/choice.psxrpl");
    m.kind = 0;
    // Only the slot came from the last apply, so only the slot is removed. The replay variable now
    // belongs to the outside value, although an earlier apply once set the same name.
    psx_start_from_apply(&face, 0);
    EXPECT_EQ(get("PSX_LOAD_SLOT"), "<unset>");
    EXPECT_EQ(get("PSX_REPLAY_FILE"), "/user/choice.psxrpl");

    // A replay path over 519 bytes is not handed on.
    m.kind = 2, m.path = std::string(520, 'p');
    psx_start_from_vars(&face, 0, vars);
    // The overlong path is dropped as a whole and not cut short, since a shortened path would name
    // another file.
    EXPECT_STREQ(vars[1].value, "");
    // Removed so that later tests in the same process do not see it.
    unsetenv("PSX_REPLAY_FILE");
}

}  // namespace
