// HD textures in the product: a mod package switches the built-in plugin on
// for a disc whose program draws a 4-bit textured quad every frame. The first
// run dumps the texture into the generated pack folder; a replacement painted
// from the dump makes the second run's capture green inside the quad, and the
// debug server's reply counts the matched and applied draws.
#include <cstring>

#include "enhance/hdtex/hdtex_hashes.h"
#include "../enhance_product_util.h"

using namespace enhance_test;

namespace {

struct HdProduct : ProductDir {
    fs::path pack;
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("quad.iso", "hdtex_quad.exe", "quad"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        pack = mods / "texture-packs" / "SLUS_000_01";
    }
    // The package with the plugin; its two switches are the options' defaults.
    void hd_package(bool replacements, bool dump) {
        auto option = [](const char* id, bool on) {
            return std::string("[[option]]\nfeature = \"main\"\nid = \"") + id +
                "\"\nlabel = \"L\"\ntype = \"boolean\"\ndefault = \"" + (on ? "true" : "false") + "\"\n";
        };
        package("hd",
                "format_version = 14\nid = \"hd\"\nversion = \"1.0.0\"\nname = \"HD\"\n[[target]]\ngame_id = \"*\"\n"
                "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n" +
                    option("replacements", replacements) + option("dump", dump) +
                    "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                    "[[plugin]]\nfeature = \"main\"\nid = \"psx.hd-textures\"\n");
    }
    // The Hashes.ini name of the program's texture: the CRCs of its words and of its palette's.
    static std::string hashes_name() {
        std::vector<uint16_t> tex, clut;
        for (int i = 0; i < 16; i++) clut.push_back(uint16_t(i == 0 ? 0x8000 : (i << 10) | (31 - i) | 0x8000));
        for (int y = 0; y < 16; y++)
            for (int i = 0; i < 4; i++) {
                uint16_t w = 0;
                for (int t = 0; t < 4; t++) w |= uint16_t((1 + ((i * 4 + t + y) % 15)) << (4 * t));
                tex.push_back(w);
            }
        char name[64];
        std::snprintf(name, sizeof name, "%08X-%08X.png", hd_texture_crc32_words_le(tex.data(), tex.size()),
                      hd_texture_crc32_words_le(clut.data(), clut.size()));
        return name;
    }
    // A run that captures frame 500 and ends there, or (capture off) one ended from outside.
    // lines: the internal resolution as a line count (480: scale 2).
    std::string command(const std::string& out, const std::string& extra, bool capture = true,
                        const std::string& lines = "480") const {
        return "cd " + quote(dir) +
            " && exec env -u DISPLAY SDL_AUDIODRIVER=dummy PSX_X_DEBUG_PAUSE=1 PSX_RENDERER=opengl "
            "PSX_INTERNAL_RESOLUTION=" +
            lines + " timeout -k 5 200 ./psxvantro --disc quad.iso --headless " +
            (capture ? "--capture-out " + out + " --capture-from 500 --capture-to 500 " : std::string()) + extra +
            " > " + out + ".log 2>&1";
    }
    // The plugin's counters while the program is held short of its captured
    // frame, which ends a capture run: read there whatever the machine's
    // load, then the run goes on to its capture.
    static std::string counters_before_capture(const Product& p) {
        hold_at(p, 490);
        const std::string reply = poll_until(p, R"({"cmd":"hd_textures","id":3})", "applied_draws", 100);
        debug_request(p.port, R"({"cmd":"continue"})");
        return reply;
    }
};

// The dump run, then the run with the painted replacement, at an internal
// scale; the replacement must be in the captured picture at every scale.
void dump_then_replace(HdProduct& t, int scale) {
    const std::string lines = std::to_string(240 * scale);
    t.hd_package(false, true);
    ASSERT_EQ(std::system(t.command("dump", "", true, lines).c_str()), 0) << slurp(t.dir / "dump.log");
    const std::string log1 = slurp(t.dir / "dump.log");
    EXPECT_NE(log1.find("psxvantro: HD textures: " + t.pack.string() + " (replacements off, dumping on)"),
              std::string::npos)
        << log1;
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(t.pack / "dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u) << log1;
    const std::string name = dumps[0].filename().string();
    EXPECT_EQ(name.rfind("texupload-P4-", 0), 0u) << name;
    EXPECT_NE(name.find("-4x16-0-0-16x16-P1-15.png"), std::string::npos) << name;
    const auto guest = load_png(t.dir / "dump" / "frame_000500.png");
    ASSERT_EQ(guest.w, 320 * scale) << log1;

    const RunResult painted = run("convert " + quote(dumps[0]) + " -scale 400% -fill '#00ff00' -colorize 100% " +
                                  quote(t.pack / "replacements" / name));
    ASSERT_EQ(painted.status, 0) << painted.out;
    t.hd_package(true, false);
    Product product = start_with_debug_server(
        [&](int port) { return t.command("replace", "--debug-port " + std::to_string(port), true, lines); },
        t.dir / "replace.log");
    ASSERT_GT(product.port, 0) << slurp(t.dir / "replace.log");
    const std::string reply = HdProduct::counters_before_capture(product);
    const int status = product.finish();
    const std::string log2 = slurp(t.dir / "replace.log");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log2;
    ASSERT_FALSE(reply.empty()) << log2;
    EXPECT_NE(reply.find("\"root\":\"" + t.pack.string() + "\""), std::string::npos) << reply;  // this run's pack
    EXPECT_NE(log2.find("(replacements on, dumping off)"), std::string::npos) << log2;
    EXPECT_NE(reply.find("\"replacements\":true,\"dump\":false"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"replacement_count\":1,"), std::string::npos) << reply;
    // Every drawn quad was matched and drawn with the replacement.
    EXPECT_GE(count(reply, "draw_queries"), 100) << reply;
    EXPECT_EQ(count(reply, "matched_draws"), count(reply, "draw_queries")) << reply;
    EXPECT_EQ(count(reply, "applied_draws"), count(reply, "draw_queries")) << reply;
    EXPECT_EQ(count(reply, "gl_uploads"), 1) << reply;

    const auto replaced = load_png(t.dir / "replace" / "frame_000500.png");
    ASSERT_EQ(replaced.w, guest.w);
    ASSERT_EQ(replaced.h, guest.h);
    // Inside the quad (native 32..95) green; outside it the two runs agree.
    int inside_green = 0, outside_differ = 0;
    const int lo = 32 * scale, hi = 96 * scale;
    for (int y = 0; y < replaced.h; y++)
        for (int x = 0; x < replaced.w; x++) {
            const bool in = x >= lo && x < hi && y >= lo && y < hi;
            if (in) inside_green += replaced.at(x, y) == 0x00FF00u && guest.at(x, y) != 0x00FF00u;
            else outside_differ += replaced.at(x, y) != guest.at(x, y);
        }
    EXPECT_EQ(inside_green, (hi - lo) * (hi - lo));
    EXPECT_EQ(outside_differ, 0);
}

TEST_F(HdProduct, DumpThenReplaceThroughTheBuiltInPlugin) { dump_then_replace(*this, 2); }

// At 1x the captured picture is the CPU copy's where nothing but the guest's
// own drawing is, and the GPU surface's where a replacement was drawn.
TEST_F(HdProduct, DumpThenReplaceAtNativeResolution) { dump_then_replace(*this, 1); }

}  // namespace

// A Hashes.ini pack keyed by the CRC of the guest's texture and palette: a
// slot saved while it replaces the quad keeps the residency in its sidecar; a
// sidecar taken when one VRAM word differed is not restored, and the log says so.
TEST_F(HdProduct, SavedSlotKeepsTheHashesIniResidency) {
    const std::string name = hashes_name();
    fs::create_directories(pack);
    ASSERT_EQ(run("convert -size 64x64 xc:'#00ff00' PNG32:" + quote(pack / name)).status, 0);
    hd_package(true, false);
    Product product = start_with_debug_server(
        [&](int port) { return command("hashes", "--debug-port " + std::to_string(port), false); }, dir / "hashes.log");
    ASSERT_GT(product.port, 0) << slurp(dir / "hashes.log");
    const int port = product.port;
    const std::string reply = poll_until(product, R"({"cmd":"hd_textures","id":1})", "applied_draws", 10);
    EXPECT_NE(reply.find("\"root\":\"" + pack.string() + "\""), std::string::npos) << reply;  // this run's pack
    EXPECT_NE(reply.find("\"format\":1,"), std::string::npos) << reply;
    const auto slot_file = [&](int slot, const char* ext) {
        char part[32];
        std::snprintf(part, sizeof part, "_slot%02d.%s", slot, ext);
        for (const auto& e : fs::recursive_directory_iterator(dir))
            // The name ends there: the writer's temporary beside it holds the same text.
            if (const std::string n = e.path().filename().string(); n.size() >= std::strlen(part) &&
                n.compare(n.size() - std::strlen(part), std::string::npos, part) == 0 && fs::file_size(e.path()) > 0)
                return e.path();
        return fs::path();
    };
    const auto save = [&](int slot) {
        debug_request(port, "{\"cmd\":\"savestate\",\"id\":2,\"op\":\"save\",\"slot\":" + std::to_string(slot) + "}");
        wait_for([&] { return !slot_file(slot, "hdres").empty(); });
        return slot_file(slot, "hdres");
    };
    const auto frame = [&] { return count(debug_request(port, R"({"cmd":"frame","id":6})"), "frame"); };
    const fs::path one = save(1);
    ASSERT_FALSE(one.empty()) << slurp(dir / "hashes.log");
    // Eight frames on, whatever the machine's load: the counter fill keeps the top
    // five bits of its red, so its VRAM word changes every eighth frame.
    const long long saved_by = frame();
    ASSERT_GE(saved_by, 0);
    ASSERT_TRUE(wait_for([&] { return frame() >= saved_by + 8; })) << slurp(dir / "hashes.log");
    const fs::path two = save(2);
    ASSERT_FALSE(two.empty());
    const std::string image = slurp(one);
    ASSERT_GE(image.size(), 16u + 24u);
    EXPECT_EQ(image.substr(0, 8), std::string("PHDR\x02\0\0\0", 8));
    EXPECT_EQ(image.substr(16, 4), "HDT1");
    const std::string later = slurp(two);
    EXPECT_NE(later.substr(8, 4), image.substr(8, 4));  // another VRAM checksum
    // Slot 1 with slot 2's sidecar: its VRAM differs in the counter word.
    fs::copy_file(two, one, fs::copy_options::overwrite_existing);
    debug_request(port, R"({"cmd":"savestate","id":3,"op":"load","slot":1})");
    const std::string refused = "savestate: slot 1 HD texture residency not restored (different pack or VRAM)";
    wait_for([&] { return slurp(dir / "hashes.log").find(refused) != std::string::npos; });
    debug_request(port, R"({"cmd":"savestate","id":4,"op":"load","slot":2})");
    wait_for([&] { return slurp(dir / "hashes.log").find("LOADED slot 2") != std::string::npos; });
    debug_request(port, R"({"cmd":"quit","id":5})");
    product.finish();
    const std::string log = slurp(dir / "hashes.log");
    EXPECT_NE(log.find(refused), std::string::npos) << log;
    EXPECT_NE(log.find("LOADED slot 2"), std::string::npos) << log;
    EXPECT_EQ(log.find("slot 2 HD texture residency not restored"), std::string::npos) << log;
}

namespace {

// The quad's texture uploaded in two halves: each half is dumped on its own,
// and a pack holding both halves' replacements draws the quad from the two
// composed into one image.
struct HdPartsProduct : HdProduct {
    void SetUp() override {
        RuntimeDir::SetUp();
        if (!set_up_disc("quad.iso", "hdtex_parts.exe", "quad"))
            GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        pack = mods / "texture-packs" / "SLUS_000_01";
    }
};

TEST_F(HdPartsProduct, ADrawOverTwoUploadsIsComposedFromBothReplacements) {
    // Halves of 8 rows are dumped only below the default threshold of 16.
    fs::create_directories(pack);
    write_file(pack / "config.yaml", "DumpTextureHeightThreshold: 8\n");
    hd_package(false, true);
    ASSERT_EQ(std::system(command("dump", "").c_str()), 0) << slurp(dir / "dump.log");
    std::vector<std::string> dumps;
    for (const auto& e : fs::directory_iterator(pack / "dumps")) dumps.push_back(e.path().filename().string());
    std::sort(dumps.begin(), dumps.end());
    ASSERT_EQ(dumps.size(), 2u) << slurp(dir / "dump.log");
    // The two halves, each 4 words by 8 rows; one painted green, the other blue.
    for (const std::string& n : dumps) EXPECT_NE(n.find("-4x8-0-0-16x8-"), std::string::npos) << n;
    const auto paint = [&](const std::string& name, const char* colour) {
        return run("convert " + quote(pack / "dumps" / name) + " -scale 400% -fill '" + colour + "' -colorize 100% " +
                   quote(pack / "replacements" / name))
            .status;
    };
    ASSERT_EQ(paint(dumps[0], "#00ff00"), 0);
    ASSERT_EQ(paint(dumps[1], "#0000ff"), 0);
    hd_package(true, false);
    Product product = start_with_debug_server(
        [&](int port) { return command("replace", "--debug-port " + std::to_string(port)); }, dir / "replace.log");
    ASSERT_GT(product.port, 0) << slurp(dir / "replace.log");
    const std::string reply = counters_before_capture(product);
    product.finish();
    EXPECT_NE(reply.find("\"replacement_count\":2,"), std::string::npos) << reply;
    EXPECT_EQ(count(reply, "matched_draws"), count(reply, "draw_queries")) << reply;
    EXPECT_EQ(count(reply, "applied_draws"), count(reply, "draw_queries")) << reply;
    // Built once, then found again for the later draws of the same halves.
    EXPECT_GE(count(reply, "composition_builds"), 1) << reply;
    EXPECT_GT(count(reply, "composition_hits"), count(reply, "composition_builds")) << reply;
    const auto shot = load_png(dir / "replace" / "frame_000500.png");
    ASSERT_EQ(shot.w, 640) << slurp(dir / "replace.log");
    // At scale 2 the quad is 64..191: one half's colour above row 128, the other's below.
    const uint32_t upper = shot.at(100, 80), lower = shot.at(100, 170);
    EXPECT_TRUE((upper == 0x00FF00u && lower == 0x0000FFu) || (upper == 0x0000FFu && lower == 0x00FF00u))
        << std::hex << upper << " " << lower;
    int right = 0;
    for (int y = 64; y < 192; y++)
        for (int x = 64; x < 192; x++) right += shot.at(x, y) == (y < 128 ? upper : lower);
    EXPECT_EQ(right, 128 * 128);
}

}  // namespace

// An image of a Hashes.ini pack that could not be read when the session
// preloaded the pack is decoded by the pack's worker on the first draw that
// asks for it, once the file is whole.
TEST_F(HdProduct, AnImageThePreloadMissedIsDecodedOnDemand) {
    const std::string name = hashes_name();
    fs::create_directories(pack);
    write_file(pack / name, "");  // still being written when the run starts
    hd_package(true, false);
    Product product = start_with_debug_server(
        [&](int port) { return command("late", "--debug-port " + std::to_string(port), false); }, dir / "late.log");
    ASSERT_GT(product.port, 0) << slurp(dir / "late.log");
    // The file is made whole after the preload and long before the program's
    // first draw, which follows the BIOS's boot of some hundred frames.
    ASSERT_TRUE(wait_for([&] { return slurp(dir / "late.log").find("preloaded 0/1 images") != std::string::npos; }))
        << slurp(dir / "late.log");
    ASSERT_EQ(run("convert -size 64x64 xc:'#00ff00' PNG32:" + quote(dir / "whole.png")).status, 0);
    const std::string before = debug_request(product.port, R"({"cmd":"hd_textures","id":1})");
    ASSERT_EQ(count(before, "draw_queries"), 0) << before;
    fs::rename(dir / "whole.png", pack / name);
    const std::string after = poll_until(product, R"({"cmd":"hd_textures","id":2})", "applied_draws", 10);
    debug_request(product.port, R"({"cmd":"quit","id":3})");
    product.finish();
    EXPECT_GE(count(after, "applied_draws"), 10) << after << "\n" << slurp(dir / "late.log");
}
