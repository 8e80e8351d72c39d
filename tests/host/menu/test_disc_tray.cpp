// The disc tray over a real two-disc roster (two small ISO images of one
// serial made here), its log ring, the automatic requests and the fallback
// game menu built on it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/menu/disc_tray.h"
#include "host/menu/runtime_ui.h"
#include "psx_cdrom_discs.h"
#include "psx_cdrom_debug.h"

namespace fs = std::filesystem;

namespace {

struct HookLog {
    std::vector<int> discs;
};

// Keeps only the disc number; ctx is the fixture's own log, registered in SetUp.
void hook(void* ctx, int disc, const char*) { static_cast<HookLog*>(ctx)->discs.push_back(disc); }

struct DiscTray : ::testing::Test {
    fs::path dir;
    std::string disc[2];
    HookLog log;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("psxv-tray-" + std::to_string(getpid()));
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(dir);
        // The shift by i * 6 makes the boot file 4096 bytes for disc 1 and 262144 bytes for disc
        // 2, that is 2 against 128 sectors of 2048 bytes. Both discs keep the same file names and
        // so the same serial.
        for (int i = 0; i < 2; i++) {
            const fs::path src = dir / ("d" + std::to_string(i + 1));
            fs::create_directories(src);
            std::ofstream(src / "SYSTEM.CNF") << "BOOT = cdrom:\\SLUS_123.45;1\r\n";
            // Disc 2 is larger, so the mounted image tells the two apart.
            std::ofstream(src / "SLUS_123.45", std::ios::binary) << std::string(size_t(4096) << (i * 6), 'x');
            disc[i] = (dir / ("disc" + std::to_string(i + 1) + ".iso")).string();
            // The quotes keep a temporary path with spaces in one piece. Error output is dropped,
            // so the exit status checked below is what shows a failure, including a missing
            // xorriso; a failed assertion here keeps the test body from running.
            const std::string cmd =
                "xorriso -as mkisofs -quiet -o '" + disc[i] + "' '" + src.string() + "' 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        psx_disc_tray_set_host_hook(hook, &log);
        psx_disc_tray_reset_session();
    }
    void TearDown() override {
        // The hook points into this fixture object, so it has to be unregistered before the object
        // dies.
        psx_disc_tray_set_host_hook(nullptr, nullptr);
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_runtime_menu_set_host(nullptr);
        psx_runtime_menu_init();
        fs::remove_all(dir);
    }
    // Disc numbers start at 1, while the paths are indexed from 0: disc 1 is disc[0]. The tests
    // that call this start with disc 1 selected.
    void two_discs() {
        const char* paths[2] = {disc[0].c_str(), disc[1].c_str()};
        cdrom_disc_roster_set(paths, 2, 0);
        ASSERT_EQ(cdrom_disc_select(1), 1);
    }
    // The log returns a running total, not a slot, so the newest record sits at (n - 1) modulo the
    // ring size: with 33 records in 32 slots that is slot 0. Call it only after at least one
    // request has been logged.
    const PsxDiscTrayRecord& last() {
        const PsxDiscTrayRecord* ring = nullptr;
        const uint64_t n = psx_disc_tray_log(&ring);
        return ring[(n - 1) % DISC_TRAY_LOG_SIZE];
    }
};

TEST_F(DiscTray, SingleDiscSessionsRefuseChangesButReinsert) {
    cdrom_disc_roster_set(nullptr, 0, 0);
    EXPECT_EQ(psx_disc_tray_disc_count(), 0);
    EXPECT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_MENU), DISC_TRAY_NO_ROSTER);
    // A refused request is logged too, with 0 on both sides because there is no roster.
    EXPECT_EQ(last().from, 0u);
    EXPECT_EQ(last().to, 0u);
    // Disc 0 asks for a reinsert rather than a numbered disc, which works without a roster.
    EXPECT_EQ(psx_disc_tray_cycle(0, DISC_TRAY_HOTKEY_REINSERT), DISC_TRAY_OK);
    EXPECT_STREQ(psx_disc_tray_origin_name(int(last().origin)), "hotkey_reinsert");
    // Without a menu host a single disc builds no fallback menu.
    psx_runtime_menu_set_host(nullptr);
    psx_runtime_menu_init();
    EXPECT_EQ(psx_runtime_menu_model(), nullptr);
    EXPECT_EQ(psx_runtime_menu_open(), 0);
}

TEST_F(DiscTray, SwappingMountsTheOtherImageAndTellsTheDrive) {
    two_discs();
    EXPECT_EQ(psx_disc_tray_disc_count(), 2);
    EXPECT_STREQ(psx_disc_tray_disc_path(2), disc[1].c_str());
    // Sector count of disc 1, the baseline that the larger disc 2 must exceed after the swap.
    const int32_t small = cdrom_mounted_sector_count();
    // Cleared so that the disc select found below comes from this test's requests and not from the
    // setup.
    cdrom_debug_clear_trace();

    EXPECT_EQ(psx_disc_tray_cycle(1, DISC_TRAY_MENU), DISC_TRAY_OK);  // the same disc: no hook
    EXPECT_TRUE(log.discs.empty());
    EXPECT_EQ(psx_disc_tray_cycle(3, DISC_TRAY_MENU), DISC_TRAY_OUT_OF_RANGE);
    EXPECT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_MENU), DISC_TRAY_OK);
    // One entry only: neither the request for the mounted disc nor the one for disc 3 reached the
    // hook.
    EXPECT_EQ(log.discs, std::vector<int>{2});
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 2);
    EXPECT_GT(cdrom_mounted_sector_count(), small);
    EXPECT_EQ(last().from, 1u);
    EXPECT_EQ(last().to, 2u);

    // The drive saw the change: a disc select with the lid open (shell bit in its status).
    const CdromTraceRecord* ring = nullptr;
    const uint64_t n = cdrom_debug_get_trace(&ring);
    bool selected = false;
    // The total can exceed what the ring holds, so the scan stops at 256 slots. The order of the
    // records does not matter, as one match is enough.
    for (uint64_t i = 0; i < n && i < 256; i++)
        selected |= ring[i].kind == 77 && ring[i].a == 2 && (ring[i].stat_reg & 0x10);
    EXPECT_TRUE(selected);

    // An image that cannot be opened fails as such.
    fs::remove(disc[0]);
    // Disc 2 is mounted at this point, so going back to disc 1 has to open the file just removed.
    EXPECT_EQ(psx_disc_tray_cycle(1, DISC_TRAY_MENU), DISC_TRAY_OPEN_FAILED);
    EXPECT_STREQ(psx_disc_tray_result_name(int(last().result)), "open_failed");
}

TEST_F(DiscTray, LogRingKeepsTheLast32) {
    const PsxDiscTrayRecord* ring = nullptr;
    // Other tests in the process may have logged already, so the checks count from this total
    // instead of from zero.
    const uint64_t before = psx_disc_tray_log(&ring);
    // Disc -1 needs no roster, and each of these requests still adds a record.
    for (int i = 0; i < 33; i++) psx_disc_tray_cycle(-1, DISC_TRAY_DEBUG_SELECT);
    EXPECT_EQ(psx_disc_tray_log(&ring), before + 33);
    EXPECT_EQ(ring[(before + 32) % DISC_TRAY_LOG_SIZE].seq, before + 32);
    // With before at 0, the records are numbered 0 to 32, and number 32 lands in slot 0, where
    // number 0 was.
    EXPECT_EQ(ring[before % DISC_TRAY_LOG_SIZE].seq, before + 32);  // the 33rd over the first
}

TEST_F(DiscTray, AModsRequestIsTriedOncePerEpisode) {
    two_discs();
    int attempts = 0;
    // A negative result means that nothing was tried, so the sum counts the real attempts over
    // five polls.
    for (int frame = 0; frame < 5; frame++) attempts += psx_disc_tray_auto_poll(2, 1) >= 0;
    EXPECT_EQ(attempts, 1);
    // Asking for another disc ends the episode: disc 1 is tried, then disc 2 once more, and
    // repeating disc 2 gives -1.
    EXPECT_EQ(psx_disc_tray_auto_poll(1, 1), 0);  // a new episode
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), 0);
    EXPECT_EQ(psx_disc_tray_auto_poll(2, 1), -1);
}

TEST_F(DiscTray, FallbackMenuListsTheDiscsAndInserts) {
    two_discs();
    // Moves off disc 1 first, so the selection of 2 expected below shows that the menu starts from
    // the mounted disc and not from the first in the list.
    ASSERT_EQ(psx_disc_tray_cycle(2, DISC_TRAY_MENU), DISC_TRAY_OK);
    psx_runtime_menu_set_host(nullptr);
    psx_runtime_menu_init();
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    VantroRuntimeUi* ui = psx_runtime_menu_model();
    VantroRuntimeUiViewRow row;
    ASSERT_EQ(vantro_runtime_ui_view_row_count(ui), 2u);  // Disc, Game
    vantro_runtime_ui_view_row(ui, 0, &row);
    EXPECT_STREQ(row.label, "Disc");
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(psx_runtime_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 640);

    psx_runtime_menu_input(VANTRO_UI_IN_CONFIRM, 0);  // into Disc
    vantro_runtime_ui_view_row(ui, 0, &row);
    EXPECT_STREQ(row.label, "Selected disc");
    EXPECT_STREQ(row.value, "2");
    // Steps the selection from 2 to 1; the test expects the mount itself only after the confirm on
    // the next row.
    psx_runtime_menu_input(VANTRO_UI_IN_LEFT, 0);
    EXPECT_EQ(psx_runtime_menu_selected_disc(), 1);
    psx_runtime_menu_input(VANTRO_UI_IN_DOWN, 0);
    psx_runtime_menu_input(VANTRO_UI_IN_CONFIRM, 0);  // insert and resume
    EXPECT_EQ(psx_disc_tray_mounted_disc(), 1);
    EXPECT_FALSE(psx_runtime_menu_is_open());
}

}  // namespace
