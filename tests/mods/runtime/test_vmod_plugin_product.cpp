// A .vmod package hands its plugins the options and resources its selection
// names: the bezel plugin with an image draws it in the bars beside the
// game's 4:3 picture, in a screenshot of the real window under Xvfb; the HD
// texture plugin takes its pack folder and its switches.
#include <stb/stb_image.h>

#include "../mods_runtime_util.h"
#include "tests/xvfb_test_util.h"

using namespace mods_test;

namespace {

struct VmodPlugins : RuntimeDir {
    fs::path builtin = fs::path(PSXV_MAIN_BIN).parent_path() / "bios" / "diraruvo.bin";
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!fs::exists(builtin)) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        fs::create_directories(dir / "bios");
        fs::copy_file(PSXV_MAIN_BIN, dir / "psxvantro");
        fs::copy_file(builtin, dir / "bios" / "diraruvo.bin");
        make_iso("play.iso",
                 {{"SLUS_000.01", slurp(fs::path(PSXV_GUEST_DIR) / "state_play.exe")},
                  {"SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n"}});
        write_file(dir / "game.toml", "[game]\nname = \"play\"\n");
    }
    // The .vmod of one feature for this disc, with the rest of its manifest, installed by the tool.
    void install_vmod(const std::string& rest) {
        write_file(dir / "vsrc" / "manifest.toml",
                   "format_version = 1\nid = \"frame-look\"\nversion = \"1.0\"\nname = \"Frame look\"\n[[target]]\n"
                   "game_id = \"SLUS_000.01\"\nrom_sha256 = \"" +
                       sha256_of(dir / "play.iso") +
                       "\"\n[[feature]]\n"
                       "id = \"main\"\nname = \"Main\"\ndefault_enabled = true\n" +
                       rest);
        ASSERT_EQ(run("cd " + quote(dir / "vsrc") + " && zip -q -X ../look.vmod manifest.toml").status, 0);
        const RunResult in =
            run(std::string(PSXV_DEV_BIN) + " mods install " + quote(mods) + " " + quote(dir / "look.vmod"));
        ASSERT_EQ(in.status, 0) << in.out;
    }
    // The selection: the feature on, with its option values and one resource's path.
    void choose(const std::string& values, const std::string& resource, const fs::path& path) {
        write_file(mods / "vmod" / "state.toml",
                   "format_version = 1\n\n[[package]]\nid = \"frame-look\"\nversion = \"1.0\"\n\n[[feature]]\n"
                   "package_id = \"frame-look\"\nid = \"main\"\nenabled = true\n" +
                       (values.empty() ? std::string() : "\n[feature.values]\n" + values) +
                       "\n[[resource]]\npackage_id = \"frame-look\"\nfeature_id = \"main\"\nid = \"" + resource +
                       "\"\npath = \"" + path.string() + "\"\n");
    }
};

TEST_F(VmodPlugins, TheBezelPluginDrawsTheImageTheSelectionNames) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 && "
                    "command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is not installed";
    install_vmod(
        "[[resource]]\nid = \"artwork\"\nfeature = \"main\"\nlabel = \"Artwork\"\n"
        "[[plugin]]\nid = \"psx.bezel\"\nfeature = \"main\"\n");
    ASSERT_EQ(run("convert -size 64x36 xc:'#ff00ff' " + quote(dir / "bezel.png")).status, 0);
    choose("", "artwork", dir / "bezel.png");
    // The window made 16:9, so the 4:3 picture has bars on both sides, then shot from outside.
    write_file(
        dir / "win.sh",
        "env SDL_AUDIODRIVER=dummy PSX_NO_LAUNCHER=1 PSX_RENDERER=opengl ./psxvantro --disc play.iso "
        "--window-title psxv-bezel > run.log 2>&1 & p=$!\n"
        "end=$(($(date +%s) + 45)); while :; do id=$(xdotool search --name psxv-bezel 2>/dev/null | head -n 1); "
        "[ -n \"$id\" ] && break; [ $(date +%s) -ge $end ] && break; sleep 0.1; done\n"
        "[ -n \"$id\" ] || { echo no window; kill -9 $p; exit 1; }\n"
        "xdotool windowsize $id 1280 720\n"
        "end=$(($(date +%s) + 15)); while [ $(date +%s) -lt $end ]; do xdotool getwindowgeometry $id 2>/dev/null | "
        "grep -q 'Geometry: 1280x720' && break; sleep 0.1; done\n"
        // A loaded machine may take seconds to present after the resize: shoot until the
        // left bar shows, for at most 30 s.
        "end=$(($(date +%s) + 30)); while :; do timeout 20 import -window $id shot.png; "
        "convert shot.png -format '%[pixel:p{10,360}]' info: | grep -q 'srgb(255,0,255)' && break; "
        "[ $(date +%s) -ge $end ] && break; sleep 0.5; done\n"
        "kill $p; sleep 1; kill -9 $p 2>/dev/null; wait $p\n");
    const RunResult r = run("cd " + quote(dir) + " && timeout -k 5 120 " +
                            xvfb_test::xvfb_run(xvfb_test::Displays::Gl, "1600x1200") + "sh win.sh");
    const std::string log = slurp(dir / "run.log");
    EXPECT_NE(log.find("psxvantro: .vmod plan active: 1 plugin(s): psx.bezel\n"), std::string::npos) << r.out << log;
    EXPECT_NE(log.find("psxvantro: mod selected bezel artwork " + (dir / "bezel.png").string() + "\n"),
              std::string::npos)
        << log;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load((dir / "shot.png").string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << r.out << log;
    // Magenta in both bars (160 columns each at 1280x720), none over the picture.
    long bars = 0, picture = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char* p = px + (size_t(y) * w + x) * 3;
            const bool magenta = p[0] == 0xFF && p[1] == 0x00 && p[2] == 0xFF;
            if (x < 150 || x >= w - 150) bars += magenta;
            else if (x >= 170 && x < w - 170) picture += magenta;
        }
    stbi_image_free(px);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(bars, 300L * h) << log;
    EXPECT_EQ(picture, 0);
}

TEST_F(VmodPlugins, TheTexturePluginTakesItsFolderAndTheSelectedSwitches) {
    auto option = [](const char* id, const char* on) {
        return std::string("[[option]]\nfeature = \"main\"\nid = \"") + id +
            "\"\nlabel = \"L\"\ntype = \"boolean\"\ndefault = " + on + "\n";
    };
    install_vmod(option("replacements", "true") + option("dump", "false") +
                 "[[resource]]\nid = \"pack\"\nfeature = \"main\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                 "[[plugin]]\nid = \"psx.hd-textures\"\nfeature = \"main\"\n");
    fs::create_directories(dir / "pack" / "replacements");
    choose("replacements = \"false\"\ndump = \"true\"\n", "pack", dir / "pack");
    const RunResult r = run("cd " + quote(dir) +
                            " && env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_RENDERER=opengl "
                            "timeout -k 5 100 ./psxvantro --disc play.iso --headless --exit-at-frame 30");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("psxvantro: HD textures: " + (dir / "pack").string() + " (replacements off, dumping on)\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
