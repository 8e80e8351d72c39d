// Save-state slots: file names per game, disc, BIOS and mod plan; requests
// served at a safe resume PC; a failed load keeps the running machine.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/json_writer.h"
#include "psx_cdrom_discs.h"
#include "psx_render_pass.h"
#include "psx_sio.h"
#include "state/savestate_slots.h"
#include "state_fixture.h"

namespace fs = std::filesystem;

namespace {

class SlotTest : public StateMachineTest {
  protected:
    fs::path root;
    void SetUp() override {
        StateMachineTest::SetUp();
        savestate_reset_for_tests();
        root = fs::temp_directory_path() / ("psxv-slots-" + std::to_string(getpid()));
        fs::remove_all(root);
        savestate_configure((root.string() + "/").c_str(), kBios, kEntry, "scph1001", 0);
        // The interpreter dispatches any word-aligned RAM address.
        cpu.pc = 0x80010000u;
    }
    void TearDown() override {
        savestate_reset_for_tests();
        fs::remove_all(root);
        StateMachineTest::TearDown();
    }
};

TEST_F(SlotTest, SlotFileNames) {
    struct Case {
        int slot, disc;
        std::string scope;
        std::string name;  // empty: no path
    };
    const std::string hex64(64, 'a');
    const Case cases[] = {
        {0, 0, "", "scph1001/state_80010000_slot00.pst"},
        {12, 0, "", "scph1001/state_80010000_quick.pst"},
        {3, 2, "", "scph1001/state_80010000_disc2_slot03.pst"},
        {11, 0, hex64, "scph1001/state_80010000_mods_" + hex64 + "_slot11.pst"},
        {13, 0, "", ""},
        {0, 0, std::string(63, 'a'), ""},
        {0, 0, std::string(64, 'A'), ""},
    };
    for (const Case& c : cases) {
        savestate_set_disc_scope(c.disc);
        savestate_set_content_scope(c.scope.c_str());
        char buf[600];
        const int ok = savestate_slot_path(c.slot, buf, sizeof buf);
        const std::string want = c.name.empty() ? "" : root.string() + "/" + c.name;
        EXPECT_EQ(ok, c.name.empty() ? 0 : 1) << c.slot << " " << c.scope;
        EXPECT_EQ(std::string(buf), want);
    }
    char tok[32];
    savestate_bios_token_for_image("SCPH-7502.BIN", 0, tok, sizeof tok);
    EXPECT_STREQ(tok, "scph7502bin");
    savestate_bios_token_for_image("--", 0, tok, sizeof tok);
    EXPECT_STREQ(tok, "scph1001");
    savestate_bios_token_for_image(nullptr, 1, tok, sizeof tok);
    EXPECT_STREQ(tok, "diraruvo");
}

// The disc's identity names the slots, so discs whose programs start at one address keep
// their own; a slot written under the older name (no identity) is still found and loaded.
TEST_F(SlotTest, SlotsAreTheDiscsOwnAndTheOlderNameStillLoads) {
    char path[600];
    ASSERT_TRUE(savestate_set_disc_identity("SLUS_111.11"));
    ASSERT_TRUE(savestate_slot_path(SAVESTATE_QUICK_SLOT, path, sizeof path));
    EXPECT_EQ(std::string(path), root.string() + "/scph1001/state_80010000_SLUS-111-11_quick.pst");
    ASSERT_TRUE(savestate_request_save(SAVESTATE_QUICK_SLOT));
    savestate_poll(&cpu, cpu.pc);
    ASSERT_TRUE(savestate_slot_exists(SAVESTATE_QUICK_SLOT));
    savestate_set_disc_identity("SLUS_222.22");
    EXPECT_FALSE(savestate_slot_exists(SAVESTATE_QUICK_SLOT)) << "the other disc's quick save is not this one's";
    // An older build's slot, named by the entry point alone, is read where the disc has none of its own.
    savestate_set_disc_identity("");
    const MachineSummary saved = summarize(cpu);
    ASSERT_TRUE(savestate_request_save(3));
    savestate_poll(&cpu, cpu.pc);
    ASSERT_TRUE(fs::exists(root / "scph1001/state_80010000_slot03.pst"));
    savestate_set_disc_identity("SLUS_222.22");
    EXPECT_TRUE(savestate_slot_exists(3));
    char why[128];
    EXPECT_TRUE(savestate_slot_compatible(3, why, sizeof why)) << why;
    fill(5);
    ASSERT_TRUE(savestate_request_load(3));
    savestate_poll(&cpu, cpu.pc);
    EXPECT_TRUE(savestate_take_load_completed());
    EXPECT_TRUE(summarize(cpu) == saved);
    // A save now writes the disc's own name and leaves the older file alone.
    ASSERT_TRUE(savestate_request_save(3));
    savestate_poll(&cpu, cpu.pc);
    EXPECT_TRUE(fs::exists(root / "scph1001/state_80010000_SLUS-222-22_slot03.pst"));
    EXPECT_TRUE(fs::exists(root / "scph1001/state_80010000_slot03.pst"));
    EXPECT_FALSE(savestate_set_disc_identity("//")) << "nothing of a name is left";
}

TEST_F(SlotTest, SaveThenLoadRestoresTheMachineAndAFailedLoadKeepsIt) {
    const MachineSummary saved = summarize(cpu);
    ASSERT_TRUE(savestate_request_save(4));
    EXPECT_TRUE(savestate_pending());
    savestate_poll(&cpu, cpu.pc);
    EXPECT_FALSE(savestate_pending());
    EXPECT_FALSE(savestate_take_save_failed());
    EXPECT_EQ(savestate_last_save_pc(), 0x80010000u);
    EXPECT_TRUE(savestate_slot_exists(4));
    EXPECT_FALSE(savestate_slot_exists(5));
    std::vector<uint32_t> thumb(128 * 96);
    EXPECT_TRUE(savestate_read_thumb(4, thumb.data(), 128, 96));
    char why[128];
    EXPECT_TRUE(savestate_slot_compatible(4, why, sizeof why));

    fill(3);
    cpu.pc = 0x80020000u;
    ASSERT_TRUE(savestate_request_load(4));
    savestate_poll(&cpu, cpu.pc);
    EXPECT_TRUE(savestate_take_load_completed());
    EXPECT_TRUE(summarize(cpu) == saved);

    // The slot file changed on disk: refused whole, the machine stays as it runs.
    char path[600];
    ASSERT_TRUE(savestate_slot_path(4, path, sizeof path));
    fs::resize_file(path, fs::file_size(path) - 100);
    fill(8);
    cpu.pc = 0x80020000u;
    const MachineSummary running = summarize(cpu);
    ASSERT_TRUE(savestate_request_load(4));
    savestate_poll(&cpu, cpu.pc);
    EXPECT_TRUE(savestate_take_load_failed());
    EXPECT_TRUE(summarize(cpu) == running);
    SavestateStatus st;
    savestate_get_status(&st);
    EXPECT_EQ(st.last_ok, 0);
    EXPECT_EQ(st.last_op, 1);
    EXPECT_EQ(st.last_slot, 4);
}

TEST_F(SlotTest, ARequestWaitsForTheHostCallIntoGuestCodeToEnd) {
    psx_snapshot_host_call_begin();
    psx_snapshot_host_call_begin();
    ASSERT_TRUE(savestate_request_save(2));
    for (int round = 0; round < 2; round++) {
        savestate_poll(&cpu, cpu.pc);
        EXPECT_TRUE(savestate_pending());
        JsonWriter status;
        savestate_status_json(status.begin_object());
        const std::string text = status.end_object().text();
        EXPECT_NE(text.find("\"wait\":\"host_call\""), std::string::npos) << text;
        psx_snapshot_host_call_end();  // the outer call is still running after the first
    }
    savestate_poll(&cpu, cpu.pc);
    EXPECT_FALSE(savestate_pending());
    EXPECT_TRUE(savestate_slot_exists(2));
}

TEST_F(SlotTest, RefusalsAndCancellation) {
    EXPECT_FALSE(savestate_request_save(13));
    savestate_set_content_scope("not-a-plan");
    EXPECT_FALSE(savestate_request_save(0));
    EXPECT_FALSE(savestate_slot_exists(0));
    savestate_set_content_scope("");
    ASSERT_TRUE(savestate_request_load(2));
    savestate_set_title_blocked(1);  // drops the queued load
    EXPECT_TRUE(savestate_take_load_failed());
    EXPECT_FALSE(savestate_pending());
    EXPECT_FALSE(savestate_request_save(0));
    savestate_set_title_blocked(0);
    // Another build's state cannot be staged by path.
    const fs::path other = root / "other.pst";
    fs::create_directories(root);
    ASSERT_TRUE(boot_state_save(&cpu, kBios, 0x80099990u, other.c_str()));
    EXPECT_FALSE(savestate_request_load_file_quiet(other.c_str()));
}

TEST_F(SlotTest, AStateFileAboveSixteenMebibytesStillLoads) {
    // Bytes after the last section are the image's own business; the image limit is 64 MiB.
    std::vector<uint8_t> img = save_raw();
    img.resize(17u << 20, 0);
    ASSERT_TRUE(savestate_write_slot(2, img.data(), img.size()));
    char why[128] = "";
    EXPECT_TRUE(savestate_slot_compatible(2, why, sizeof why)) << why;
    char path[600];
    ASSERT_TRUE(savestate_slot_path(2, path, sizeof path));
    EXPECT_TRUE(savestate_request_load_file_quiet(path));
    savestate_poll(&cpu, cpu.pc);
    EXPECT_TRUE(savestate_take_load_completed());
}

// A write the file system refuses (here the file size limit; a full disk
// alike) fails the save with its reason, and the slot keeps its old file.
TEST_F(SlotTest, ASaveTheDiskRefusesSaysWhyAndKeepsTheOldSlot) {
    ASSERT_TRUE(savestate_request_save(2));
    savestate_poll(&cpu, cpu.pc);
    char path[600];
    ASSERT_TRUE(savestate_slot_path(2, path, sizeof path));
    const std::uintmax_t old_size = fs::file_size(path);
    const auto entries = [&] {
        return std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator());
    };
    const auto before = entries();
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    void (*xfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    fill(5);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(savestate_request_save(2));
    savestate_poll(&cpu, cpu.pc);
    const std::string said = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, xfsz);
    EXPECT_TRUE(savestate_take_save_failed());
    EXPECT_NE(said.find("savestate: SAVE FAILED slot 2 @ pc=0x"), std::string::npos) << said;
    EXPECT_NE(said.find(std::string(" -> ") + path + ": File too large\n"), std::string::npos) << said;
    EXPECT_EQ(fs::file_size(path), old_size);
    EXPECT_EQ(entries(), before) << "no temporary is left beside it";
}

TEST_F(SlotTest, ASaveWithoutASafeResumePcFailsAfterTwoSeconds) {
    cpu.pc = 0x80000080u;  // an exception vector
    cpu.gpr[31] = 2;       // misaligned
    ASSERT_TRUE(savestate_request_save(1));
    savestate_poll(&cpu, 0);
    EXPECT_TRUE(savestate_pending()) << "deferred";
    const auto t0 = std::chrono::steady_clock::now();
    while (savestate_pending() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
        savestate_poll(&cpu, 0);
        usleep(20000);
    }
    EXPECT_TRUE(savestate_take_save_failed());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1900));
    EXPECT_FALSE(savestate_slot_exists(1));
}

TEST_F(SlotTest, AnAnchorIsTakenAndLoadedBackInOnePollAndHandedOverOnce) {
    const MachineSummary before = summarize(cpu);
    ASSERT_TRUE(savestate_request_anchor());
    EXPECT_FALSE(savestate_request_anchor()) << "one anchor at a time";
    uint8_t* img = nullptr;
    size_t n = 0;
    std::vector<uint8_t> cards(2 * MEMCARD_BYTES, 0xEE);
    uint32_t mask = 7;
    EXPECT_EQ(savestate_take_anchor(&img, &n, cards.data(), &mask), 0) << "not served yet";
    savestate_poll(&cpu, cpu.pc);
    EXPECT_FALSE(savestate_pending());
    EXPECT_FALSE(savestate_slot_exists(0)) << "an anchor writes no slot file";
    EXPECT_TRUE(savestate_take_load_completed()) << "the anchor was loaded back";
    EXPECT_TRUE(summarize(cpu) == before);
    ASSERT_EQ(savestate_take_anchor(&img, &n, cards.data(), &mask), 1);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(cards[0], 0) << "absent cards hand over zeros";
    EXPECT_EQ(savestate_take_anchor(&img, &n, cards.data(), &mask), 0) << "handed over once";
    // The image is a whole machine: another machine loads back into this one.
    fill(5);
    ASSERT_TRUE(boot_state_load_buffer(img, n, kBios, kEntry, &cpu));
    EXPECT_TRUE(summarize(cpu) == before);
    std::free(img);

    // Without a safe resume PC the anchor fails after the save's two seconds.
    cpu.pc = 0x80000080u;
    cpu.gpr[31] = 2;
    ASSERT_TRUE(savestate_request_anchor());
    const auto t0 = std::chrono::steady_clock::now();
    while (savestate_pending() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
        savestate_poll(&cpu, 0);
        usleep(20000);
    }
    EXPECT_EQ(savestate_take_anchor(&img, &n, nullptr, nullptr), -1);
    EXPECT_EQ(savestate_take_anchor(&img, &n, nullptr, nullptr), 0);
}

std::string g_refusal;

// A slot saved on disc 2 of a two-disc set, loaded while disc 1 is in the
// drive: disc 2 goes in for the load and stays; when it cannot be mounted,
// or its state fails after it was mounted, disc 1 and the running machine
// stay as they were.
TEST_F(SlotTest, ASlotOfAnotherDiscMountsThatDiscOnlyForALoadThatSucceeds) {
    std::string discs[2];
    for (int n = 1; n <= 2; ++n) {
        const fs::path src = root / ("disc" + std::to_string(n));
        fs::create_directories(src);
        std::ofstream(src / "SYSTEM.CNF") << "BOOT = cdrom:\\SLUS_123.45;1\r\n";
        discs[n - 1] = (root / ("disc" + std::to_string(n) + ".iso")).string();
        const std::string cmd =
            "xorriso -as mkisofs -quiet -o '" + discs[n - 1] + "' '" + src.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    const char* paths[2] = {discs[0].c_str(), discs[1].c_str()};
    cdrom_disc_roster_set(paths, 2, 1);
    const int roster[2] = {1, 2};
    savestate_set_disc_roster(roster, 2);
    static const SavestateFrontend fe = {nullptr, [](int, int, const char* text) { g_refusal = text; }, nullptr,
                                         nullptr};
    savestate_set_frontend(&fe);

    ASSERT_TRUE(cdrom_disc_select(2));
    fill(3);
    const MachineSummary on_two = summarize(cpu);
    ASSERT_TRUE(savestate_request_save(0));
    savestate_poll(&cpu, cpu.pc);
    ASSERT_FALSE(savestate_take_save_failed());
    char good[600];
    ASSERT_TRUE(savestate_slot_path(0, good, sizeof good));
    // The same slot, but resuming where no state may: it passes every check until it is applied.
    CPUState bad = cpu;
    bad.pc = 0x80000080u;
    const std::string broken = root.string() + "/broken.pst";
    ASSERT_TRUE(boot_state_save(&bad, kBios, kEntry, broken.c_str()));

    struct Case {
        const char* name;
        bool disc_missing, state_broken, loads;
        const char* refusal;
    };
    const Case cases[] = {
        {"disc 2 cannot be mounted", true, false, false, "This state needs disc 2, which could not be mounted"},
        {"the state fails once disc 2 is in", false, true, false, ""},
        {"the state loads", false, false, true, ""},
    };
    const std::string kept = root.string() + "/kept.pst";
    fs::copy_file(good, kept);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cdrom_disc_select(1));
        ASSERT_EQ(savestate_disc_scope(), 1);
        fill(5);
        cpu.pc = 0x80020000u;
        const MachineSummary on_one = summarize(cpu);
        fs::copy_file(c.state_broken ? broken : kept, good, fs::copy_options::overwrite_existing);
        if (c.disc_missing) fs::rename(discs[1], discs[1] + ".away");
        g_refusal.clear();
        ASSERT_EQ(savestate_slot_disc(0), 2);
        ASSERT_TRUE(savestate_request_load(0));
        savestate_poll(&cpu, cpu.pc);
        if (c.disc_missing) fs::rename(discs[1] + ".away", discs[1]);
        EXPECT_EQ(savestate_take_load_completed(), c.loads);
        EXPECT_EQ(g_refusal, c.refusal);
        EXPECT_EQ(cdrom_disc_selected(), c.loads ? 2 : 1);
        EXPECT_EQ(savestate_disc_scope(), c.loads ? 2 : 1);
        EXPECT_TRUE(summarize(cpu) == (c.loads ? on_two : on_one));
    }
    savestate_set_frontend(nullptr);
}

}  // namespace
