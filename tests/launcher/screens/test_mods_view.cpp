// The Mods view of the shipped launcher: a package whose manifest cannot be
// read is listed with its reason; a .vmod installed through the view's own
// button is listed and removed through its Remove dialog; psxv-dev removes one too.
#include <cmath>

#include "../launcher_window_util.h"

using namespace launcher_test;

namespace {

struct ModsView : LauncherWindow {
    void SetUp() override {
        LauncherWindow::SetUp();
        if (IsSkipped()) return;
        write("mods/installed/broken/1.0.0/manifest.toml",
              "format_version = 14\nid = \"broken\"\nversion = \"1.0.0\"\nname = [oops\n");
        write("vsrc/manifest.toml",
              "format_version = 1\nid = \"frame-look\"\nversion = \"1.0\"\nname = \"Frame look\"\n"
              "[[target]]\ngame_id = \"SLUS_123.45\"\nrom_sha256 = \"" +
                  std::string(64, 'a') +
                  "\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
                  "[[plugin]]\nid = \"psx.bezel\"\nfeature = \"main\"\n");
        ASSERT_EQ(std::system(("cd '" + (dir / "vsrc").string() + "' && zip -q -X ../look.vmod manifest.toml").c_str()),
                  0);
    }
    std::string dev(const std::string& args) {
        const std::string out = (dir / "dev.out").string();
        const int rc = std::system(("'" PSXV_DEV_BIN "' " + args + " > '" + out + "' 2>&1").c_str());
        return std::to_string(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1) + " " + slurp(out);
    }
};

// At 1280x800: Install at (110,360), the first package row at (170,430), its Remove
// button at (406,468) and the dialog's Remove at (669,430).
TEST_F(ModsView, ABrokenPackageIsListedAndAVmodInstalledThereIsListedAndRemovedThere) {
    const fs::path vmod = dir / "mods/vmod/packages/frame-look/1.0";
    int status = -1;
    const std::string log = run(
        "wait:3;size:1280x800;rom:" + (dir / "x.iso").string() +
            ";view:mods;wait:3;mods-page:1;wait:3;click:110,360;wait:3;browser-name:" + (dir / "look.vmod").string() +
            ";browser-accept;wait:3;mods-dump;click:170,430;wait:3;"
            "shot:listed.png;click:406,468;wait:3;shot:ask.png;click:669,430;wait:3;mods-dump;quit",
        "", &status);
    ASSERT_EQ(status, 0) << log;
    // Each dump ends with its presets line: the first after the install, the second after the removal.
    const size_t first = log.find("[dbg] mods presets");
    ASSERT_NE(first, std::string::npos) << log;
    const std::string installed = log.substr(0, first), removed = log.substr(first + 1);
    const std::string broken =
        "[dbg] mods failed " + (dir / "mods/installed/broken/1.0.0/manifest.toml").string() + ": TOML syntax error";
    EXPECT_TRUE(has(installed, broken)) << log;
    EXPECT_TRUE(has(installed, "[dbg] mods package 0 frame-look 1.0 removable=1")) << log;
    EXPECT_TRUE(has(log, "status \"Package installed. Changes apply when you press PLAY.\"")) << log;
    EXPECT_TRUE(has(removed, broken)) << "the broken one stays named\n" << log;
    EXPECT_FALSE(has(removed, "[dbg] mods package")) << "nothing left to list\n" << log;
    EXPECT_FALSE(fs::exists(vmod)) << log;
    // The Remove dialog drawn over the view, which the overlay changes.
    const Picture listed(dir / "listed.png"), ask(dir / "ask.png");
    ASSERT_NE(ask.px, nullptr) << log;
    EXPECT_GT(std::abs(listed.brightness(40, 414, 300, 470) - ask.brightness(40, 414, 300, 470)), 20) << "the overlay";
    EXPECT_GT(std::abs(listed.brightness(470, 334, 810, 360) - ask.brightness(470, 334, 810, 360)), 20)
        << "the title bar";
}

// A package folder that turns up while the launcher is open: the idle poll between frames starts
// no preparation (this provider offers no revision to compare), the view keeps the packages the
// start-up scan found, and Play still commits the selection and starts the game.
TEST_F(ModsView, APackageAddedWhileOpenStartsNoPreparationAndPlayStillStarts) {
    int status = -1;
    const std::string log = run(
        "wait:3;size:1280x800;rom:" + (dir / "x.iso").string() + ";view:mods;wait:3;mods-dump;wait:90;mods-dump;play",
        "", &status,
        "for i in $(seq 100); do grep -q \"mods presets\" run.log && break; sleep 0.1; done; "
        "mkdir -p mods/installed/late/1.0.0 && echo \"name = [late\" > "
        "mods/installed/late/1.0.0/manifest.toml; "
        "for i in $(seq 450); do grep -q \"game window\" run.log && break; sleep 0.2; done; kill $p;");
    const size_t first = log.find("[dbg] mods presets"), second = log.find("[dbg] mods presets", first + 1);
    ASSERT_NE(second, std::string::npos) << log;
    for (const size_t at : {first, second})
        EXPECT_EQ(log.substr(at, log.find('\n', at) - at), "[dbg] mods presets 0 page 0 selected 0 status \"\"") << log;
    EXPECT_TRUE(has(log, "/mods/installed/broken/1.0.0/manifest.toml: TOML syntax error")) << log;
    ASSERT_TRUE(fs::exists(dir / "mods/installed/late/1.0.0/manifest.toml"));
    EXPECT_FALSE(has(log, "mods/installed/late")) << "the start-up scan's list\n" << log;
    EXPECT_TRUE(has(log, "[dbg] Play requested through the normal button action")) << log;
    EXPECT_TRUE(has(log, "psxvantro: game window")) << log;
}

TEST_F(ModsView, PsxvDevRemovesAVmodItInstalledAndNamesOneNotThere) {
    const std::string mods = (dir / "mods").string();
    EXPECT_EQ(dev("mods install '" + mods + "' '" + (dir / "look.vmod").string() + "'"),
              "0 installed frame-look 1.0 (.vmod)\n");
    std::string out = dev("mods remove '" + mods + "' frame-look");
    EXPECT_TRUE(out.starts_with("0 ") && has(out, "removed frame-look 1.0 (.vmod)\n")) << out;
    EXPECT_FALSE(fs::exists(dir / "mods/vmod/packages/frame-look"));
    out = dev("mods remove '" + mods + "' frame-look");
    EXPECT_TRUE(out.starts_with("1 ") && has(out, "psxv-dev: no package frame-look is installed in this mods folder\n"))
        << out;
}

// A hidden feature that is on: listed unless the title asks to hide such features (its
// game.toml's own preference, handed to the mod runtime at start-up).
TEST_F(ModsView, TheTitleCanHideAHiddenFeatureThatIsOn) {
    write("mods/installed/extra/1.0.0/manifest.toml",
          "format_version = 14\nid = \"extra\"\nversion = \"1.0.0\"\nname = \"Extra\"\n[[target]]\ngame_id = \"*\"\n"
          "[[feature]]\nid = \"shown\"\nname = \"Shown\"\n[[feature]]\nid = \"secret\"\nname = \"Secret\"\nhidden = "
          "true\n"
          "default_enabled = true\n");
    const std::string toml = slurp(dir / "game.toml");
    struct Case {
        const char* runtime;
        const char* secret;
    } cases[] = {{"", "[dbg] mods feature extra/secret listed=1"},
                 {"[runtime]\nhide_hidden_mod_features = true\n", "[dbg] mods feature extra/secret listed=0"}};
    for (const Case& c : cases) {
        write("game.toml", toml + "\n" + c.runtime);
        int status = -1;
        const std::string log =
            run("wait:3;rom:" + (dir / "x.iso").string() + ";view:mods;wait:3;mods-dump;quit", "", &status);
        ASSERT_EQ(status, 0) << log;
        EXPECT_TRUE(has(log, "[dbg] mods feature extra/shown listed=1")) << c.runtime << log;
        EXPECT_TRUE(has(log, c.secret)) << c.runtime << log;
    }
}

}  // namespace
