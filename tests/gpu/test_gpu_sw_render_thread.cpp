// The software rasteriser on the render thread (PSX_RENDER_THREAD=1 on the
// headless road): programs booted from a disc give the same VRAM every frame
// and the same pictures as with rendering on the emulation thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/wait.h>

#include "../disc_product_util.h"
#include "gpu/gpu_backend.h"
#include "psx_gpu.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A guest program on a disc beside a copy of the program and its built-in BIOS.
class SwRenderThread : public ::testing::TestWithParam<const char*> {
  protected:
    fs::path dir;
    void SetUp() override {
        if (!disc_product::bios_built()) GTEST_SKIP() << "the built-in BIOS image is not part of this build";
        const std::string name = GetParam();
        dir = fs::temp_directory_path() / ("psxv-sw-rt-" + name + "-" + std::to_string(getpid()));
        if (name != "game3d") {
            ASSERT_TRUE(disc_product::stage(dir, fs::path(PSXV_GUEST_DIR) / (name + ".exe"), "SLUS_900.01",
                                            "render thread", "disc.iso"));
            return;
        }
        // The workload's disc, as its build made it.
        const fs::path iso = fs::path(PSXV_MAIN_BIN).parent_path() / "workloads" / "game3d.iso";
        if (!fs::exists(iso)) GTEST_SKIP() << iso << " is not built";
        ASSERT_TRUE(disc_product::stage(dir, fs::path(PSXV_GUEST_DIR) / "demo.exe", "SLUS_900.01", "render thread",
                                        "disc.iso"));
        fs::copy_file(iso, dir / "disc.iso", fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
    }
    // One headless run with the environment and arguments given; its exit status.
    int run(const std::string& env, const std::string& args, const std::string& log) {
        const std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY SDL_AUDIODRIVER=dummy " + env +
            " timeout -k 5 240 ./bin/psxvantro --game '" + (dir / "game.toml").string() + "' --disc '" +
            (dir / "disc.iso").string() + "' --memcard-dir '" + (dir / "cards").string() + "' --headless " + args +
            " > " + log + " 2>&1";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
};

// The VRAM hash is taken at every frame's end: each frame's drawing is
// replayed on the render thread and copied back before it is read.
TEST_P(SwRenderThread, VramIsTheSameEveryFrameWithTheRenderThread) {
    const std::string args = "--exit-at-frame 420", env = "PSX_GL_VRAM_HASH_LOG=";
    ASSERT_EQ(run(env + "direct.txt", args, "direct.log"), 0) << read_file(dir / "direct.log");
    ASSERT_EQ(run(env + "threaded.txt PSX_RENDER_THREAD=1", args, "threaded.log"), 0)
        << read_file(dir / "threaded.log");
    EXPECT_EQ(read_file(dir / "direct.log").find("render thread on"), std::string::npos);
    EXPECT_NE(read_file(dir / "threaded.log").find("render thread on (software, 2 frame(s) in flight)"),
              std::string::npos)
        << read_file(dir / "threaded.log");
    const std::string a = read_file(dir / "direct.txt"), b = read_file(dir / "threaded.txt");
    std::istringstream lines(a);
    std::string line, prev;
    int n = 0, changes = 0;
    while (std::getline(lines, line)) {
        const std::string hash = line.substr(line.rfind(' ') + 1);
        changes += n > 0 && hash != prev;
        prev = hash;
        n++;
    }
    EXPECT_GE(n, 420);
    EXPECT_GT(changes, 40);  // the picture moves: the hashes say something
    EXPECT_EQ(a, b);
}

// Free-running: nothing reads VRAM until the captures near the end, so the
// render thread draws hundreds of frames ahead of any hold.
TEST_P(SwRenderThread, CapturedPicturesAreTheSameBytes) {
    const std::string args = "--capture-from 400 --capture-to 420 --exit-at-frame 420";
    ASSERT_EQ(run("", "--capture-out '" + (dir / "direct").string() + "' " + args, "direct.log"), 0)
        << read_file(dir / "direct.log");
    ASSERT_EQ(run("PSX_RENDER_THREAD=1", "--capture-out '" + (dir / "threaded").string() + "' " + args, "threaded.log"),
              0)
        << read_file(dir / "threaded.log");
    int frames = 0;
    for (const auto& e : fs::directory_iterator(dir / "direct")) {
        if (e.path().extension() != ".png") continue;
        frames++;
        const fs::path other = dir / "threaded" / e.path().filename();
        ASSERT_TRUE(fs::exists(other)) << other;
        EXPECT_TRUE(read_file(e.path()) == read_file(other)) << e.path().filename();
    }
    EXPECT_GE(frames, 20);
}

// What the thread drew is in the buffer the emulation thread reads, whether
// it reads while the thread runs or after a change of renderer ended it.
TEST(SwRenderThreadHold, AReadAndAChangeOfRendererFindTheThreadsDrawing) {
    gpu_init();
    ASSERT_EQ(gr_backend(), 0);
    ASSERT_EQ(gr_render_thread_start(), 1);
    EXPECT_EQ(gr_render_thread_software(), 1);
    gr_fill_rect(0, 0, 16, 16, 0x1234);
    EXPECT_EQ(gpu_get_vram()[15], 0x1234);  // taken: the thread's copy first
    EXPECT_EQ(gpu_get_vram()[16], 0);
    gr_render_thread_frame_boundary();  // released: the thread draws again
    gr_fill_rect(0, 1, 16, 1, 0x0777);
    gr_render_thread_frame_boundary();
    gr_set_backend(0);
    EXPECT_EQ(gr_render_thread_running(), 0);
    EXPECT_EQ(gpu_get_vram()[1024], 0x0777);
    EXPECT_EQ(gpu_get_vram()[0], 0x1234);
    gr_fill_rect(0, 2, 1, 1, 0x0555);  // drawn here again
    EXPECT_EQ(gpu_get_vram()[2048], 0x0555);
}

// The demo draws flat and shaded triangles every frame; the 3D workload
// uploads its textures and draws tinted, dithered textured triangles by DMA
// lists.
INSTANTIATE_TEST_SUITE_P(Programs, SwRenderThread, ::testing::Values("demo", "game3d"));

}  // namespace
