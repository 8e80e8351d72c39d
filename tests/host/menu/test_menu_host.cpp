// The menu host through a provider of the test's own: requests are only
// recorded until the pause service applies them, a failed relaunch ends the
// process with a failure of its own, and posted settings never overwrite a
// settings file that failed to load.
#include <gtest/gtest.h>
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "psx_exit_trace.h"
#include "host/input/input_config.h"
#include "host/menu/menu_host.h"
#include "menu_test_window.h"
#include "host/menu/osd.h"
#include "present/frame/session_services.h"
#include "launcher/launcher.h"
#include "present/frame/present.h"
#include "psx_hd_textures.h"

namespace fs = std::filesystem;

namespace {

const PsxMenuHost* g_host = nullptr;
int g_open = 0;

int f_attach(void*, SDL_Window*, void*, const PsxMenuHost* host) {
    g_host = host;
    return 1;
}
int f_is_open(void*) { return g_open; }
void f_set_open(void*, int open) { g_open = open; }

const PsxMenuProvider kFake = {PSX_MENU_ABI, "fake",     nullptr, f_attach, nullptr,
                               f_is_open,    f_set_open, nullptr, nullptr};

struct Exited {
    int status;
};
int g_relaunches = 0;
void no_shutdown() {}
[[noreturn]] void throw_exit(int status) { throw Exited{status}; }
void failing_relaunch(int, char**, const char* const*, int) {
    g_relaunches++;
    errno = ENOENT;
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct MenuHost : ::testing::Test {
    fs::path dir;
    static void SetUpTestSuite() { menu_test::open_window("menu-host"); }
    static void TearDownTestSuite() { menu_test::close_window(); }
    void SetUp() override {
        dir = fs::temp_directory_path() / ("psxv-menuhost-" + std::to_string(getpid()));
        fs::create_directories(dir);
        ASSERT_EQ(psx_menu_set_provider(&kFake), 1);
        g_gl_active = 1;
        ovl_set_settings_path((dir / "settings.toml").string().c_str());
        const OvlProcessSeams seams{no_shutdown, throw_exit, failing_relaunch};
        ovl_set_process_seams(&seams);
        vantro_overlay_setup((dir / "psxvantro").string().c_str(), "disc.iso", 0, 0, nullptr);
        ASSERT_TRUE(vantro_overlay_attached());
        ASSERT_NE(g_host, nullptr);
    }
    void TearDown() override {
        vantro_overlay_teardown();
        ovl_set_process_seams(nullptr);
        psx_menu_set_provider(nullptr);
        g_gl_active = 0;
        while (psx_host_pause_depth()) psx_host_pause_pop();
        fs::remove_all(dir);
    }
};

TEST_F(MenuHost, RequestsWaitForThePauseService) {
    EXPECT_EQ(g_host->abi, PSX_MENU_ABI);
    EXPECT_EQ(g_host->default_selection, 0);  // a provider was installed
    g_host->request_exit(7);
    EXPECT_EQ(ovl_exit_request(), 1);  // unknown codes quit
    g_host->request_exit(1);
    EXPECT_EQ(ovl_exit_request(), 2);
    EXPECT_EQ(g_host->disc_insert(0), -1);
    EXPECT_EQ(g_host->state_save(12), 0);
    EXPECT_EQ(g_host->session_enabled(MENU_SESS_RESERVED), 0);
    EXPECT_EQ(g_host->session_set(MENU_SESS_WINDOW_SCALE, 5), 0);
    host_volume_set(40);
    EXPECT_EQ(g_host->session_set(MENU_SESS_VOLUME, 100), 1);
    int32_t v = 0;
    EXPECT_EQ(g_host->session_get(MENU_SESS_VOLUME, &v), 1);
    EXPECT_EQ(v, 100);  // read back before the host applied it
    EXPECT_EQ(host_volume_get(), 40);

    // The pause: held while asked for and the menu is open, released after.
    g_open = 1;
    EXPECT_EQ(g_host->set_paused(1), 1);
    int status = -1;
    try {
        host_pause_service();
    } catch (const Exited& e) { status = e.status; }
    EXPECT_EQ(status, 1) << "a relaunch that cannot start is a failure";
    EXPECT_EQ(host_volume_get(), 100);
    EXPECT_EQ(g_relaunches, 1);
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "menu_relaunch_failed");
    EXPECT_EQ(psx_host_pause_depth(), 0);  // the launcher road releases the hold
    g_open = 1;
    g_host->set_paused(1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    g_open = 0;
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
}

// The launcher record for pages shown inside the game: the console, the
// session's disc as the one entry, the files beside the program, and the
// renderers and vsync modes this host applies.
TEST_F(MenuHost, LauncherRecordDescribesTheRunningSession) {
    ASSERT_NE(g_host->launcher_game_info, nullptr);
    VantroLauncherCGameInfo g{};
    g.max_players = 7;  // everything the record does not name is cleared
    g_host->launcher_game_info(&g);
    EXPECT_STREQ(g.console_name, "PLAYSTATION");
    ASSERT_EQ(g.disc_count, 1);
    ASSERT_NE(g.discs, nullptr);
    EXPECT_STREQ(g.discs[0].label, "Game disc");
    EXPECT_STREQ(g.discs[0].path, "disc.iso");
    EXPECT_EQ(fs::path(g.keybinds_path), dir / "keybinds.ini");
    EXPECT_EQ(fs::path(g.config_path), dir / "config.ini");
    EXPECT_NE(g.disc_verify, nullptr);
    ASSERT_EQ(g.renderer_count, 2);
    EXPECT_STREQ(g.renderer_labels[1], "OpenGL");
    EXPECT_EQ(g.vsync_choice, 1);
    EXPECT_EQ(g.vsync_extended, 1);
    EXPECT_NE(g.mod_provider, nullptr);
    EXPECT_EQ(g.max_players, 0);
    g_host->launcher_game_info(nullptr);  // no record: nothing to fill
}

// The texture pack rows: only with a pack open, and applied by the pause
// service: the dump switch reaches the pack, a reload reads its folder again.
TEST_F(MenuHost, TexturePackRowsSwitchDumpingAndReloadThroughThePauseService) {
    EXPECT_EQ(g_host->session_enabled(MENU_SESS_HD_DUMP), 0);
    EXPECT_EQ(g_host->session_set(MENU_SESS_HD_RELOAD, 1), 0);
    std::vector<uint16_t> vram(1024 * 512);
    gpu_hd_textures_set_vram(vram.data());
    fs::create_directories(dir / "pack" / "replacements");
    char err[512] = {};
    ASSERT_EQ(gpu_hd_textures_configure((dir / "pack").string().c_str(), 1, 0, err, sizeof err), 1) << err;
    EXPECT_EQ(g_host->session_enabled(MENU_SESS_HD_DUMP), 1);
    EXPECT_EQ(g_host->session_set(MENU_SESS_HD_DUMP, 2), 0);
    ASSERT_EQ(g_host->session_set(MENU_SESS_HD_DUMP, 1), 1);
    int32_t v = -1;
    EXPECT_EQ(g_host->session_get(MENU_SESS_HD_DUMP, &v), 1);
    EXPECT_EQ(v, 1);  // as asked, before the service applies it
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    host_pause_service();
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    EXPECT_STREQ(host_osd_message(), "Texture dumping on");
    // A replacement added to the folder is seen after the reload.
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.replacement_count, 0u);
    std::ofstream(dir / "pack" / "replacements" /
                  "texupload-P4-0000000000000000-0000000000000000-4x16-0-0-16x16-P1-15.png")
        << "x";
    ASSERT_EQ(g_host->session_set(MENU_SESS_HD_RELOAD, 1), 1);
    host_pause_service();
    EXPECT_STREQ(host_osd_message(), "Texture pack reloaded");
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(d.replacement_count, 1u);
    EXPECT_EQ(d.dump, 1);  // the reload keeps the switches
    gpu_hd_textures_shutdown();
    gpu_hd_textures_set_vram(nullptr);
    EXPECT_EQ(g_host->session_enabled(MENU_SESS_HD_RELOAD), 0);
}

TEST_F(MenuHost, PostedSettingsNeverOverwriteAFileThatFailedToLoad) {
    PsxMenuLauncherSettings ls{};
    g_host->launcher_settings_get(&ls);
    const fs::path settings = dir / "settings.toml";
    const std::string broken = "[audio\nvolume = = 3\n";
    std::ofstream(settings) << broken;
    host_volume_set(100);
    ls.Volume = 30;
    g_host->launcher_settings_apply(&ls);
    host_pause_service();
    EXPECT_EQ(host_volume_get(), 30);  // applied live all the same
    EXPECT_EQ(slurp(settings), broken);

    std::ofstream(settings) << "[video]\nwindow_width = 960\n";
    ls.Volume = 55;
    g_host->launcher_settings_apply(&ls);
    host_pause_service();
    const std::string saved = slurp(settings);
    EXPECT_NE(saved.find("55"), std::string::npos) << saved;
    EXPECT_NE(saved.find("960"), std::string::npos) << saved;
}

// Player 1's device, mode and dead zone from posted launcher settings: only
// what differs changes, and only a change writes the settings file.
TEST_F(MenuHost, PostedLauncherSettingsChangeOnlyWhatDiffers) {
    const fs::path settings = dir / "settings.toml";
    PlayerInput& p1 = g_players[0];
    const PlayerInput saved = p1;
    p1 = PlayerInput{};
    p1.kind = PK_KEYBOARD;
    p1.mode = 2;
    p1.deadzone = 3277;
    host_volume_set(50);
    PsxMenuLauncherSettings ls{};
    g_host->launcher_settings_get(&ls);
    EXPECT_EQ(ls.Deadzone, 10);  // 3277 reads as 10 percent
    auto post = [&](const PsxMenuLauncherSettings& v) {
        std::ofstream(settings) << "# untouched\n";
        g_host->launcher_settings_apply(&v);
        host_pause_service();
        return slurp(settings) != "# untouched\n";
    };
    EXPECT_FALSE(post(ls)) << "the same settings change nothing";
    EXPECT_EQ(p1.deadzone, 3277);

    ls.Deadzone = 50;
    EXPECT_TRUE(post(ls));
    EXPECT_EQ(p1.deadzone, 16383);
    EXPECT_EQ(controller_deadzone, 16383);
    EXPECT_NE(slurp(settings).find("16383"), std::string::npos);

    ls.SourceP1 = 2;
    std::snprintf(ls.GuidP1, sizeof ls.GuidP1, "%s", "03000000de2800000112000000000000");
    ls.p1_device_index = 4;
    ls.p1_mode = 1;
    EXPECT_TRUE(post(ls));
    EXPECT_EQ(p1.kind, PK_GAMEPAD);
    EXPECT_STREQ(p1.guid, ls.GuidP1);
    EXPECT_EQ(p1.wanted_instance, 4);
    EXPECT_EQ(p1.mode, 1);
    EXPECT_NE(slurp(settings).find(ls.GuidP1), std::string::npos);
    EXPECT_FALSE(post(ls)) << "the same gamepad, index and dead zone";
    ls.Volume = 70;
    EXPECT_TRUE(post(ls)) << "the volume alone writes the file";

    // A mouse player reads back as source 0; posting that keeps the mouse.
    p1.kind = PK_MOUSE;
    g_host->launcher_settings_get(&ls);
    EXPECT_EQ(ls.SourceP1, 0);
    EXPECT_FALSE(post(ls));
    EXPECT_EQ(p1.kind, PK_MOUSE);
    p1 = saved;
}

// What the title locks holds against posted launcher settings: a locked mode
// stays the title's (and the settings file keeps the player's own), a locked
// device stays, and what is not locked still changes.
TEST_F(MenuHost, PostedLauncherSettingsKeepWhatTheTitleLocks) {
    const fs::path settings = dir / "settings.toml";
    PlayerInput& p1 = g_players[0];
    const PlayerInput saved = p1;
    struct Case {
        bool lock_mode, lock_device;
        int posted_mode, posted_deadzone;  // the gamepad is always posted
        int mode;                          // player 1's afterwards
        bool gamepad;
        int file_mode;  // the file's p1_mode afterwards (it holds "analog" before)
        bool file_device, file_deadzone;
    } cases[] = {
        {false, false, 3, 10, 3, true, 3, true, true},  {true, false, 3, 10, 2, true, 1, true, true},
        {false, true, 3, 10, 3, false, 3, false, true}, {true, true, 3, 10, 2, false, 1, false, false},
        {true, true, 3, 40, 2, false, 1, false, true},  {true, false, 2, 10, 2, true, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lock_mode " << c.lock_mode << " lock_device " << c.lock_device << " mode "
                                        << c.posted_mode << " deadzone " << c.posted_deadzone);
        vantro_overlay_teardown();
        const int locked[1] = {2};
        vantro_overlay_setup((dir / "psxvantro").string().c_str(), "disc.iso", c.lock_mode, c.lock_device, locked);
        ASSERT_TRUE(vantro_overlay_attached());
        p1 = PlayerInput{};
        p1.kind = PK_KEYBOARD;
        p1.mode = 2;
        p1.deadzone = 3277;
        const std::string before = "[controller]\np1_mode = \"analog\"\n";
        std::ofstream(settings) << before;
        PsxMenuLauncherSettings ls{};
        g_host->launcher_settings_get(&ls);
        ls.SourceP1 = 2;
        std::snprintf(ls.GuidP1, sizeof ls.GuidP1, "%s", "03000000de2800000112000000000000");
        ls.p1_mode = c.posted_mode;
        ls.Deadzone = c.posted_deadzone;
        g_host->launcher_settings_apply(&ls);
        host_pause_service();
        EXPECT_EQ(p1.mode, c.mode);
        EXPECT_EQ(p1.kind, c.gamepad ? PK_GAMEPAD : PK_KEYBOARD);
        const PSXVantroV4::UserSettings us = PSXVantroV4::load_user_settings(settings);
        EXPECT_EQ(us.port_mode[0], c.file_mode) << slurp(settings);
        EXPECT_EQ(us.has_port_device[0], c.file_device) << slurp(settings);
        EXPECT_EQ(us.has_port_deadzone[0], c.file_deadzone) << slurp(settings);
        if (!c.file_device && !c.file_deadzone) EXPECT_EQ(slurp(settings), before) << "nothing to take: the file stays";
    }
    p1 = saved;
}

}  // namespace
