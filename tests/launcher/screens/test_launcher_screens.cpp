// The launcher's screens reached by its automation script under Xvfb and
// checked through pixel probes on their screenshots; Play with a mod; the
// built-in browser; the native save import; and the screen helpers alone.
#include <imgui/imgui.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>
#include <vector>

#include "launcher/app/launcher_commit.h"
#include "launcher/app/launcher_model.h"
#include "launcher/cards/launcher_save_import.h"
#include "launcher/app/launcher_screens.h"
#include "../launcher_window_util.h"
#include "vantro_launcher_mods.h"

using namespace launcher_test;

namespace {

// Colours of the PlayStation theme and of the launcher's pictures.
constexpr uint32_t kPanel = 0x121826, kAccent = 0x2E7DFF, kAccentDim = 0x1A5AD6, kVerdictOk = 0x60C878,
                   kVerdictNone = 0x9698A8, kMagenta = 0xFF00FF;

struct Screens : LauncherWindow {
    // Two cover pictures in the artwork folder of the disc's serial.
    void artwork() {
        fs::create_directories(dir / "artwork" / "SLUS-12345");
        ASSERT_EQ(
            std::system(("convert -size 300x420 xc:'#FF00FF' '" + (dir / "artwork/SLUS-12345/front.png").string() +
                         "' && convert -size 300x420 xc:'#00FFFF' '" + (dir / "artwork/SLUS-12345/back.png").string() +
                         "'")
                            .c_str()),
            0);
    }
    // Where a dialog is open the modal dim lightens the corners of the dashboard.
    static bool dimmed(const Picture& shot, const Picture& plain) {
        return shot.brightness(2, 2, 40, 40) > plain.brightness(2, 2, 40, 40) + 20;
    }
    // A centred window of the given width: its own background just inside its edge, the dim just outside.
    static bool centred_window(const Picture& shot, int width) {
        const int cx = shot.w / 2, cy = shot.h / 2;
        return shot.count_near(cx - width / 2 + 4, cy - 20, cx - width / 2 + 10, cy + 20, kPanel, 6) > 100 &&
            shot.count_near(cx - width / 2 - 30, cy - 20, cx - width / 2 - 10, cy + 20, kPanel, 6) == 0;
    }
};

TEST_F(Screens, EachScreenIsReachedByTheScriptAndShowsItsParts) {
    artwork();
    write("mods/installed/tint/1.0.0/manifest.toml",
          "format_version = 14\nid = \"tint\"\nversion = \"1.0.0\"\nname = \"Tint\"\n[[target]]\ngame_id = \"*\"\n"
          "[[feature]]\nid = \"main\"\nname = \"Warm tint\"\ndescription = \"Warmer colours.\"\ndefault_enabled = "
          "true\n");
    fs::create_directories(dir / "pick" / "zeta");
    fs::create_directories(dir / "pick" / "Alpha");
    fs::copy_file(dir / "x.iso", dir / "pick" / "Game.bin");
    write("pick/notes.txt", "not a disc");
    const std::string iso = (dir / "x.iso").string();
    const std::string script = "wait:3;shot:empty.png;rom:" + iso +
        ";wait:3;shot:disc.png;view:settings;wait:3;shot:settings.png;settings-tab:3;wait:3;shot:hotkeys.png;"
        "restore-defaults;wait:3;shot:restore.png;close-dialogs;view:controller;wait:3;shot:controller.png;capbtn:0;"
        "wait:3;"
        "shot:capture.png;key:Q;view:mods;wait:3;shot:mods.png;view:netplay_mode;wait:3;shot:netplay.png;view:"
        "dashboard;"
        "gallery;wait:4;shot:gallery.png;close-dialogs;wait:2;skip-toggle;wait:3;shot:skip.png;close-dialogs;setup;"
        "wait:4;"
        "shot:setup.png;close-dialogs;wait:2;browse:" +
        (dir / "pick").string() +
        ";wait:4;shot:browser.png;text:Game.bin;wait:1;browser-accept;wait:3;dump;size:760x700;wait:4;"
        "shot:narrow.png;quit";
    int status = -1;
    const std::string log = run(script, "", &status);
    ASSERT_EQ(status, 0) << log;
    const Picture empty(dir / "empty.png"), disc(dir / "disc.png");
    ASSERT_NE(empty.px, nullptr) << log;
    ASSERT_NE(disc.px, nullptr) << log;
    const int W = disc.w, H = disc.h;
    // Dashboard without a disc: the "none" verdict icon, no cover of the serial, a dim Play.
    EXPECT_GT(empty.count_near(0, 0, 440, H, kVerdictNone, 10), 20) << "verdict_none icon";
    EXPECT_EQ(empty.count_near(0, 0, W, H, kMagenta), 0) << "no artwork without a serial";
    // With the disc: the front cover in the left column only, the "verified" icon, a lit Play.
    EXPECT_GT(disc.count_near(0, 0, 440, H, kMagenta), 5000) << "front.png in the game panel";
    EXPECT_EQ(disc.count_near(460, 0, W, H, kMagenta), 0) << "nothing of the cover in the right column";
    EXPECT_GT(disc.count_near(0, 0, 440, H, kVerdictOk, 10), 20) << "verdict_ok icon";
    EXPECT_GT(disc.brightness(W - 250, H - 80, W - 30, H - 30), empty.brightness(W - 250, H - 80, W - 30, H - 30) + 15)
        << "Play is enabled";
    // Settings: the General tab is the selected (accent_dim) one; Hotkeys selects a tab further right.
    const Picture settings(dir / "settings.png"), hotkeys(dir / "hotkeys.png");
    auto tab_x = [](const Picture& p) {
        long sum = 0, n = 0;
        for (int y = 90; y < 200; ++y)
            for (int x = 0; x < p.w; ++x)
                if (p.count_near(x, y, x + 1, y + 1, kAccentDim, 6)) sum += x, ++n;
        return n > 100 ? sum / n : -1;
    };
    const long general = tab_x(settings), hk = tab_x(hotkeys);
    EXPECT_GT(general, 0) << "a selected tab in the Settings view";
    EXPECT_GT(hk, general + 60) << "Hotkeys is the selected tab";
    EXPECT_EQ(settings.count_near(0, 0, W, H, kMagenta), 0) << "the dashboard is gone";
    // The confirmation dialog over Settings.
    EXPECT_TRUE(dimmed(Picture(dir / "restore.png"), settings)) << "Restore default settings? is open";
    // Controller view: the button being captured is drawn in accent.
    const Picture controller(dir / "controller.png"), capture(dir / "capture.png");
    EXPECT_GT(capture.count_near(0, 130, W, H - 110, kAccent, 8),
              controller.count_near(0, 130, W, H - 110, kAccent, 8) + 80)
        << "the captured button in accent";
    EXPECT_TRUE(has(slurp(dir / "keybinds.ini"), "[player1]\nup        = Q\n"));
    // Mods: the runtime's built-in features listed (ticks and names in accent).
    const Picture mods(dir / "mods.png");
    EXPECT_GT(mods.count_near(0, 200, W, H - 110, kAccent, 8), 40) << "the enabled feature's tick and name";
    // Netplay mode: the LAN card lit, the online card ("not available in this build") not.
    const Picture np(dir / "netplay.png");
    const int card = W > 900 ? 420 : (W - 48 - 30) / 2;
    EXPECT_GT(np.count_near(20, 130, 24 + card, 360, kAccent, 30), 100) << "LAN / Direct IP card";
    EXPECT_LT(np.count_near(24 + card + 24, 130, W, 360, kAccent, 30), 20) << "the online card is disabled";
    // The cover gallery: the front picture large in the middle.
    const Picture gallery(dir / "gallery.png");
    EXPECT_GT(gallery.count_near(W / 2 - 100, H / 2 - 100, W / 2 + 100, H / 2 + 100, kMagenta), 30000)
        << "enlarged cover";
    const Picture skip(dir / "skip.png"), setup(dir / "setup.png"), browser(dir / "browser.png");
    EXPECT_TRUE(dimmed(skip, disc)) << "Skip the launcher on boot? is open";
    EXPECT_TRUE(dimmed(setup, disc) && centred_window(setup, 640)) << "First-run setup, 640 wide";
    EXPECT_GT(setup.count_near(W / 2 - 320, 0, W / 2 + 320, H, kVerdictOk, 10), 20)
        << "the disc's verdict in the wizard";
    EXPECT_TRUE(dimmed(browser, disc) && centred_window(browser, 720)) << "the built-in browser, 720 wide";
    // The relative name typed into the browser resolves against the folder it shows.
    EXPECT_TRUE(has(log, "[dbg] browser chose " + (dir / "pick" / "Game.bin").string())) << log;
    EXPECT_TRUE(has(log, "rom=" + (dir / "pick" / "Game.bin").string())) << log;
    // Narrow window: one column, the cover across the middle.
    const Picture narrow(dir / "narrow.png");
    ASSERT_EQ(narrow.w, 760) << log;
    EXPECT_GT(narrow.count_near(narrow.w / 2 - 60, 0, narrow.w / 2 + 60, narrow.h, kMagenta), 3000) << "single column";
}

// This host hands the launcher no lobby operations: the browser and the lobby room draw
// nothing in their bodies, and a scripted lobby command is refused and ends the script.
TEST_F(Screens, WithoutLobbyOperationsTheNetplayViewsStayEmptyAndLobbyCommandsAreRefused) {
    int status = -1;
    const std::string log =
        run("wait:3;view:credits;wait:3;shot:credits.png;view:netplay;wait:3;shot:browser.png;"
            "view:lobby;wait:3;shot:lobby.png;netplay:host=127.0.0.1:7777;wait:2;shot:after.png",
            "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] netplay command refused: host=127.0.0.1:7777\n")) << log;
    EXPECT_FALSE(fs::exists(dir / "after.png")) << "the refusal ends the script";
    const Picture credits(dir / "credits.png"), browser(dir / "browser.png"), lobby(dir / "lobby.png");
    ASSERT_NE(lobby.px, nullptr) << log;
    const int W = browser.w, H = browser.h;
    // A page with a body (Credits) shows its panel; the two netplay bodies show none of it.
    EXPECT_GT(credits.count_near(24, 130, W - 24, H - 110, kPanel, 4), 20000) << "the credits page's panel";
    EXPECT_LT(browser.count_near(24, 130, W - 24, H - 110, kPanel, 4), 500) << "the lobby browser's body";
    EXPECT_LT(lobby.count_near(24, 130, W - 24, H - 110, kPanel, 4), 500) << "the lobby room's body";
    EXPECT_EQ(browser.count_near(24, 130, W - 24, H - 110, kAccent, 30), 0) << "no LOBBIES heading";
}

// The features page: groups in the list pane (Colour before Advanced), the first one's
// feature in the detail pane with its binding option; a click on a binding slot waits
// for a key; the feature shown in Quick Mods appears on the dashboard's card.
TEST_F(Screens, ModFeaturesPageGroupsDetailBindingCaptureAndQuickMods) {
    write("mods/installed/tint/1.0.0/manifest.toml",
          "format_version = 14\nid = \"tint\"\nversion = \"1.0.0\"\nname = \"Tint\"\n[[target]]\ngame_id = \"*\"\n"
          "[[feature]]\nid = \"main\"\nname = \"Warm tint\"\ngroup = \"Colour\"\nquick = true\n"
          "description = \"Warmer colours.\"\ndefault_enabled = true\n"
          "[[option]]\nfeature = \"main\"\nid = \"boost\"\nlabel = \"Boost key\"\ntype = \"binding\"\ndefault = "
          "\"key:4\"\n");
    write("mods/installed/hud/1.0.0/manifest.toml",
          "format_version = 14\nid = \"hud\"\nversion = \"1.0.0\"\nname = \"HUD\"\n[[target]]\ngame_id = \"*\"\n"
          "[[feature]]\nid = \"big\"\nname = \"Big HUD\"\ngroup = \"Advanced\"\ndescription = \"Larger counters.\"\n");
    int status = -1;
    const std::string log =
        run("wait:3;size:1280x800;rom:" + (dir / "x.iso").string() +
                ";view:mods;wait:3;shot:mods.png;click:200,340;wait:3;click:850,476;wait:2;key:F3;wait:3;"
                "view:dashboard;wait:3;scroll:10000;wait:3;scroll:10000;wait:3;shot:dash.png;quit",
            "", &status);
    ASSERT_EQ(status, 0) << log;
    // The second slot of the binding took F3; the first kept its key.
    EXPECT_TRUE(has(slurp(dir / "mods" / "state.toml"), "\"boost\" = \"key:4,key:60\""))
        << slurp(dir / "mods" / "state.toml");
    const Picture mods(dir / "mods.png"), dash(dir / "dash.png");
    ASSERT_NE(dash.px, nullptr) << log;
    // The list: the Colour group's enabled feature (its tick) above the Advanced group's
    // disabled one, though "Advanced" sorts first by name; the detail pane beside the list.
    EXPECT_GT(mods.count_near(48, 318, 82, 350, kAccent, 30), 40) << "Warm tint, ticked, first";
    EXPECT_EQ(mods.count_near(48, 420, 82, 452, kAccent, 30), 0) << "Big HUD, unticked, second";
    EXPECT_GT(mods.count_near(390, 272, 520, 294, kAccent, 60), 20) << "the detail pane's title";
    EXPECT_GT(mods.count_near(24, 250, 354, 684, kPanel, 6) + mods.count_near(370, 250, 1256, 684, kPanel, 6), 100000)
        << "two panes";
    // The dashboard's Quick Mods card lists the feature, ticked.
    EXPECT_GT(dash.count_near(440, 430, 1048, 684, kAccent, 30), 60) << "Quick Mods heading and tick";
}

// The first-run set-up's Continue ends it once Play could go; without the built-in
// BIOS it stays disabled and the set-up stays. At 1280x800 Continue is at (453,666).
TEST_F(Screens, FirstRunSetupContinuesOnlyWhenTheGameCanStart) {
    const std::string script = "wait:3;size:1280x800;rom:" + (dir / "x.iso").string() +
        ";wait:3;shot:plain.png;setup;wait:5;shot:open.png;click:453,666;wait:5;shot:after.png;quit";
    for (const bool bios : {true, false}) {
        SCOPED_TRACE(bios ? "with the built-in BIOS" : "without it");
        if (!bios) fs::remove_all(dir / "bios");
        int status = -1;
        const std::string log = run(script, "", &status);
        ASSERT_EQ(status, 0) << log;
        const Picture plain(dir / "plain.png"), open(dir / "open.png"), after(dir / "after.png");
        ASSERT_NE(after.px, nullptr) << log;
        EXPECT_TRUE(dimmed(open, plain)) << "the set-up is open";
        EXPECT_EQ(dimmed(after, plain), !bios) << log;
    }
}

// A feature's emoji is drawn as its colour picture in the feature list as in the
// detail pane (the red apple beside "Apple"), not as a missing-glyph mark; a flag as
// the flag.
TEST_F(Screens, FeatureListDrawsTheEmojiOfAName) {
    write("mods/installed/fruit/1.0.0/manifest.toml",
          "format_version = 14\nid = \"fruit\"\nversion = \"1.0.0\"\nname = \"Fruit\"\n[[target]]\ngame_id = \"*\"\n"
          "[[feature]]\nid = \"main\"\nname = \"Apple \xF0\x9F\x8D\x8E\"\ngroup = \"Colour\"\ndefault_enabled = true\n"
          "[[feature]]\nid = \"flag\"\nname = \"Japan \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\"\ngroup = \"Colour\"\n");
    int status = -1;
    const std::string log = run(
        "wait:3;size:1280x800;rom:" + (dir / "x.iso").string() + ";view:mods;wait:5;shot:mods.png;quit", "", &status);
    ASSERT_EQ(status, 0) << log;
    const Picture shot(dir / "mods.png");
    ASSERT_NE(shot.px, nullptr) << log;
    const auto red = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint32_t c = shot.at(x, y);
                n += (c >> 16) > 180 && ((c >> 8) & 255) < 90 && (c & 255) < 90;
            }
        return n;
    };
    if (red(390, 270, 600, 296) < 20)
        GTEST_SKIP() << "no colour emoji font here: the detail pane has no picture either";
    EXPECT_GT(red(90, 314, 340, 372), 20) << "the list row's apple";
    // The flag is one picture, a red disc on white, drawn from the font's sequence for it,
    // not its two letters side by side.
    int white = 0, beyond = 0;
    for (int y = 374; y < 396; ++y)
        for (int x = 138; x < 190; ++x) {
            const uint32_t c = shot.at(x, y);
            const bool bright = (c >> 16) > 200 && ((c >> 8) & 255) > 200 && (c & 255) > 200;
            (x < 162 ? white : beyond) += bright;
        }
    EXPECT_GT(red(138, 374, 162, 396), 5) << "the flag's disc";
    EXPECT_GT(white, 60) << "the flag's field";
    EXPECT_LT(beyond, 5) << "nothing drawn after the one flag";
}

TEST_F(Screens, SetupProgressTakesTheWindowWhileAJobRuns) {
    ASSERT_EQ(mkfifo((dir / "slow.bin").c_str(), 0600), 0);
    const std::string feed =
        "(for i in $(seq 64); do head -c 8192 /dev/zero; sleep 0.1; done > slow.bin) 2>/dev/null & ";
    int status = -1;
    const std::string log = run(
        "wait:3;shot:before.png;bios:" + (dir / "slow.bin").string() + ";bios-prepare;wait:6;shot:progress.png;quit",
        "", &status, feed, 90);
    EXPECT_EQ(status, 0) << log;
    const Picture before(dir / "before.png"), progress(dir / "progress.png");
    ASSERT_NE(progress.px, nullptr) << log;
    EXPECT_TRUE(dimmed(progress, before) && centred_window(progress, 480)) << "Setup progress, 480 wide";
}

// The demo disc with a mod that turns its green triangle magenta, or one whose plugin does not exist.
struct PlayWithMods : LauncherWindow {
    std::string green_address;
    void SetUp() override {
        LauncherWindow::SetUp();
        if (IsSkipped()) return;
        const std::string exe = slurp(fs::path(PSXV_GUEST_DIR) / "demo.exe");
        const std::string green("\x00\xFF\x00\x00\x80\xFF\x80\x00\x00\x40\x00\x00", 12);
        const size_t at = exe.find(green);
        ASSERT_NE(at, std::string::npos);
        uint32_t t_addr = 0;
        std::memcpy(&t_addr, exe.data() + 0x18, 4);
        green_address = std::to_string(t_addr + uint32_t(at) - 0x800);
        write("game.toml", "[game]\nname = \"Demo\"\nserial = \"SLUS_000.01\"\n");
        make_iso("demo.iso", "SLUS_000.01", fs::path(PSXV_GUEST_DIR) / "demo.exe");
    }
    void package(const std::string& id, const std::string& body) {
        write("mods/installed/" + id + "/1.0.0/manifest.toml",
              "format_version = 14\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                  "\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = "
                  "true\n" +
                  body);
    }
};

TEST_F(PlayWithMods, AnEnabledModIsCommittedAndTheGameStarts) {
    package("magenta",
            "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " + green_address +
                "\nexpected = \"00ff000080ff800000400000\"\nreplace = \"ff00ff00ff00ff00ff00ff00\"\n");
    int status = -1;
    const std::string log = run("wait:3;rom:" + (dir / "demo.iso").string() + ";wait:3;play",
                                "--capture-out D --capture-from 420 --capture-to 420 --exit-at-frame 420", &status);
    ASSERT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "psxvantro: applied mod plan ")) << log;
    const Picture frame(dir / "D" / "frame_000420.png");
    ASSERT_NE(frame.px, nullptr) << log;
    const uint32_t rgb = frame.at(235, 80);
    EXPECT_TRUE((rgb >> 16) > 0xE0 && ((rgb >> 8) & 0xFF) < 0x20 && (rgb & 0xFF) > 0xE0) << std::hex << rgb;
}

TEST_F(PlayWithMods, AFailedCommitKeepsTheLauncherOpenWithTheMessage) {
    package("broken", "[[plugin]]\nfeature = \"main\"\nid = \"no.one\"\n");
    int status = -1;
    const std::string log = run(
        "wait:3;rom:" + (dir / "demo.iso").string() + ";wait:3;play;wait:5;status;shot:after.png;quit", "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[vui] Play refused: broken/main: trusted plugin is unavailable: no.one")) << log;
    EXPECT_TRUE(has(log, "[dbg] status view=4 message=broken/main: trusted plugin is unavailable: no.one")) << log;
    EXPECT_FALSE(has(log, "start-up complete")) << log;
    EXPECT_TRUE(has(log, "launcher closed; exiting.")) << log;
}

// A card image with saves of the given names, one block each, at slots 1, 2, ...
std::string card_with(const std::vector<std::string>& names, char fill) {
    std::string c(131072, '\0');
    c[0] = 'M', c[1] = 'C';
    for (int s = 1; s <= 15; ++s) {
        c[s * 128] = char(0xA0);
        c[s * 128 + 8] = c[s * 128 + 9] = char(0xFF);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const int s = int(i) + 1;
        c[s * 128] = char(0x51);
        c[s * 128 + 5] = 0x20;
        std::memcpy(&c[s * 128 + 10], names[i].data(), names[i].size());
        std::memset(&c[s * 8192], fill + int(i), 8192);
    }
    return c;
}

TEST_F(LauncherWindow, NativeSaveImportKeepsTheCardBeforeAsBak) {
    const std::string before = card_with({"BESLES-00001MINE"}, 'a');
    write("card1.mcd", before);
    write("other.mcd", card_with({"BASLUS-99999THEIRS"}, 'x'));
    int status = -1;
    const std::string log = run("wait:3;save-import:0:" + (dir / "other.mcd").string() +
                                    ";wait:8;shot:ask.png;save-import-confirm;wait:8;dump;quit",
                                "", &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(has(log, "[dbg] Save preview completed")) << log;
    EXPECT_TRUE(has(log, "[dbg] save import confirm: 1")) << log;
    EXPECT_TRUE(has(log, "[dbg] Save import completed")) << log;
    write("expected.mcd", before);
    EXPECT_EQ(std::system(
                  ("cmp '" + (dir / "expected.mcd").string() + "' '" + (dir / "card1.mcd.bak").string() + "'").c_str()),
              0)
        << "the card before the import is kept as .bak";
    std::vector<CardSave> saves;
    EXPECT_EQ(card_list_saves(slurp(dir / "card1.mcd"), &saves), "");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_STREQ(saves[0].name, "BESLES-00001MINE");
    EXPECT_STREQ(saves[1].name, "BASLUS-99999THEIRS");
    EXPECT_TRUE(has(log, "card1_blocks=2")) << log;
}

// Folders first, then only the files the patterns allow, each group in name order without regard to case.
TEST(BuiltinBrowser, ListsFoldersFirstThenMatchingFiles) {
    const fs::path d = fs::temp_directory_path() / ("psxv-browse-" + std::to_string(getpid()));
    fs::remove_all(d);
    for (const char* sub : {"zeta", "Alpha"}) fs::create_directories(d / sub);
    for (const char* f : {"game.CUE", "game.bin", "notes.txt", "Beta.cue"}) std::ofstream(d / f) << "x";
    const auto all = builtin_picker_list(d.c_str(), {"*.cue", "*.bin"}, 0);
    std::vector<std::string> names;
    for (const auto& [path, folder] : all)
        names.push_back(std::string(folder ? "[d]" : "") + fs::path(path).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"[d]Alpha", "[d]zeta", "Beta.cue", "game.bin", "game.CUE"}));
    EXPECT_EQ(builtin_picker_list(d.c_str(), {"*.cue"}, 2).size(), 2u) << "choosing a folder lists folders only";
    fs::remove_all(d);
}

// Elision keeps whole characters: a cut never leaves half of a multi-byte sequence.
TEST(ScreenWidgets, ElisionAndScrollIntoView) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* px;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ImGui::NewFrame();
    char out[320];
    const std::string path = "/home/player/ゲーム/ディスク/とても長いフォルダ名/game (Disc 1).cue";
    for (float width : {40.0f, 80.0f, 120.0f, 200.0f}) {
        elide_left(path.c_str(), width, out, sizeof out);
        const std::string o = out;
        ASSERT_EQ(o.rfind("\xE2\x80\xA6", 0), 0u) << o;
        for (size_t i = 3; i < o.size();) {
            const unsigned char c = o[i];
            const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            ASSERT_GE(c < 0x80 || c >= 0xC0, true) << "cut inside a character at width " << width;
            i += n;
            ASSERT_LE(i, o.size()) << "a character runs past the end at width " << width;
        }
        EXPECT_LE(ImGui::CalcTextSize(out).x, width + 0.5f);
    }
    EXPECT_STREQ(elide_left("short", 400, out, sizeof out), "short");
    // Only web addresses from a manifest are handed to the desktop's opener.
    for (const char* ok : {"https://example.org/mod", "http://example.org"})
        EXPECT_TRUE(launcher_url_openable(ok)) << ok;
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-e https://x", "https://a b", "ftp://x", ""})
        EXPECT_FALSE(launcher_url_openable(bad)) << bad;
    ImGui::EndFrame();
    ImGui::DestroyContext();
    struct Case {
        float top, bottom, view_top, view_bottom, want;
    } cases[] = {{120, 140, 100, 300, 0}, {90, 110, 100, 300, -20}, {280, 320, 100, 300, 30}, {150, 500, 100, 300, 40}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(c.top, c.bottom, c.view_top, c.view_bottom, 10), c.want)
            << c.top;
}

// A save of the same name on the destination is replaced; a full card refuses and changes nothing.
TEST(CardSaveImport, ReplacesByNameAndRefusesAFullCard) {
    const fs::path d = fs::temp_directory_path() / ("psxv-cardimp-" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    const std::string dest = (d / "card.mcd").string();
    std::ofstream(dest, std::ios::binary) << card_with({"BESLES-00001SAME", "BESLES-00002KEEP"}, 'a');
    const std::string source = card_with({"BESLES-00001SAME"}, 'z');
    EXPECT_EQ(card_import_save(source, 1, dest.c_str()), "");
    std::vector<CardSave> saves;
    card_list_saves(slurp(dest), &saves);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(slurp(dest)[saves[0].first * 8192], 'z') << "the imported data replaced the old save of that name";
    std::vector<std::string> fifteen;
    for (int i = 0; i < 15; ++i) fifteen.push_back("BESLES-1000" + std::to_string(i));
    const std::string full = card_with(fifteen, 'a');
    std::ofstream(dest, std::ios::binary) << full;
    EXPECT_EQ(card_import_save(card_with({"BASLUS-00009NEW"}, 'q'), 1, dest.c_str()),
              "The card in this slot has no room for that save.");
    EXPECT_EQ(slurp(dest), full);
    EXPECT_NE(card_import_save(std::string(100, 'x'), 1, dest.c_str()), "") << "a source that is no card";
    fs::remove_all(d);
}

// The commit job: the worker's outcome and its failure text reach the frame loop.
int fail_op(void*, const char*) { return 0; }
int ok_op(void*, const char*) { return 1; }
int throw_op(void*, const char*) { throw 42; }
const char* why(void*) { return "provider says no"; }

TEST(ModCommitJob, OutcomesAndFailureTexts) {
    struct Case {
        LauncherJobOperation op;
        LauncherJobError err;
        bool ok;
        const char* text;
    } cases[] = {{ok_op, why, true, ""},
                 {fail_op, why, false, "provider says no"},
                 {fail_op, nullptr, false, "The mod operation failed."},
                 {throw_op, why, false, "The mod operation raised an exception."}};
    for (const Case& c : cases) {
        LauncherModCommitJob job;
        ASSERT_TRUE(job.queue(c.op, c.err, nullptr, "disc.cue", nullptr));
        EXPECT_FALSE(job.queue(c.op, c.err, nullptr, "disc.cue", nullptr)) << "one job at a time";
        job.start();
        while (!job.done.load(std::memory_order_acquire)) std::this_thread::yield();
        job.join();
        EXPECT_EQ(job.succeeded, c.ok);
        EXPECT_STREQ(job.failure_text, c.text);
    }
    // A refused synchronous commit carries the provider's text.
    VantroLauncherCModProvider provider{};
    provider.commit = [](void*, const char*) -> int32_t { return 0; };
    provider.error = [](void*) -> const char* { return "bad/main: trusted plugin is unavailable: no.one"; };
    LauncherModPreparation prep;
    EXPECT_EQ(prep.launch(&provider, false, "disc.cue"), 3);
    EXPECT_STREQ(prep.text(), "bad/main: trusted plugin is unavailable: no.one");
    provider.commit = [](void*, const char*) -> int32_t { return 1; };
    EXPECT_EQ(prep.launch(&provider, false, "disc.cue"), 1);
    EXPECT_EQ(prep.launch(nullptr, false, "disc.cue"), 1) << "nothing to commit without mods";
}

}  // namespace
