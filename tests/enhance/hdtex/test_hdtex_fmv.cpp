#include <gtest/gtest.h>

// HD movie frames: the movie list and index rules, recognition of the frame
// on screen by its fingerprint, the HD frame for the moment, and tracking.
#include <chrono>
#include <thread>

#include "debug/server/debug_internal.h"
#include "hdtex_test_util.h"
#include "psx_fmv_hd.h"

using namespace hdtest;

namespace {

struct Index {
    const char* magic = "FMVHD003";
    uint32_t count = 2, thumb_w = 4, thumb_h = 4, hd_per_src = 2, rate_num = 15, rate_den = 1;
    int32_t crop[6] = {0, 0, 0, 0, 0, 0};  // crop_w, crop_h, ref_w, ref_h, crop_x, crop_y
    int32_t first_lba = 100, last_lba = 200;
    std::vector<uint8_t> greys = {20, 200};  // every cell of source frame i
    std::vector<int32_t> lbas = {100, 150};
    std::string bytes(bool v3 = true) const {
        std::string b(magic, 8);
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; i++) b += char(v >> (8 * i));
        };
        for (uint32_t v : {count, thumb_w, thumb_h, hd_per_src, rate_num, rate_den}) u32(v);
        for (int32_t v : crop) u32(uint32_t(v));
        if (v3) u32(uint32_t(first_lba)), u32(uint32_t(last_lba));
        for (uint8_t g : greys) b += std::string(thumb_w * thumb_h, char(g));
        if (v3)
            for (int32_t l : lbas) u32(uint32_t(l));
        return b;
    }
};

// A displayed picture of one grey (blue, green, red, unused).
std::vector<uint8_t> picture(uint8_t grey, int w = 64, int h = 48) {
    std::vector<uint8_t> p(size_t(w) * h * 4, grey);
    return p;
}

struct Movies : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        gpu_fmv_hd_shutdown();
        setenv("PSX_FMV_HD_DIR", dir.path.c_str(), 1);
        unsetenv("PSX_FMV_HD_LEGACY");
        Index ix;
        write_file(dir / "movie" / "index.bin", ix.bytes());
        write_file(dir / "old" / "index.bin", [&] {
            Index v2;
            v2.magic = "FMVHD002";
            return v2.bytes(false);
        }());
        write_file(dir / "short" / "index.bin", ix.bytes().substr(0, 60));
        write_file(dir / "liste.txt", "# movies\r\nmovie\n\n../movie\na/b\nc:d\nold\r\nshort\n");
        // Four HD frames, larger than the displayed picture: two per source frame.
        fs::create_directories(dir / "movie" / "frames");
        const char* colours[] = {"rgb(10,0,0)", "rgb(20,0,0)", "rgb(30,0,0)", "rgb(40,0,0)"};
        for (int i = 0; i < 4; i++)
            run("convert -size 160x120 xc:'" + std::string(colours[i]) +
                "' PNG32:" + q(dir / "movie" / "frames" / ("00000" + std::to_string(i) + ".png")));
    }
    void TearDown() override {
        gpu_fmv_hd_shutdown();
        unsetenv("PSX_FMV_HD_DIR");
        unsetenv("PSX_FMV_HD_LEGACY");
    }
    static std::string json() {
        char buf[1024];
        gpu_fmv_hd_debug_json(buf, sizeof buf);
        return buf;
    }
    // Looks up until the frame's first red byte is the wanted one; the last result.
    static int wait_for(const std::vector<uint8_t>& pic, const GpuFmvHdTimeline& tl, uint8_t red, GpuFmvHdFrame* f) {
        int r = 0;
        for (int i = 0; i < 400; i++) {
            r = gpu_fmv_hd_lookup(pic.data(), 64, 48, 0, &tl, f);
            if (r == 1 && f->pixels[0] == red) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return r;
    }
};

}  // namespace

TEST_F(Movies, ListAndIndexRulesDecideWhichMoviesLoad) {
    GpuFmvHdFrame f{};
    const GpuFmvHdTimeline tl{0, 0, 0, 0, 100, 120, 1, 0};
    gpu_fmv_hd_lookup(picture(20).data(), 64, 48, 0, &tl, &f);
    EXPECT_NE(json().find("\"init\":1,\"enabled\":1,\"movies\":1,"), std::string::npos) << json();
    gpu_fmv_hd_shutdown();
    setenv("PSX_FMV_HD_LEGACY", "1", 1);
    gpu_fmv_hd_lookup(picture(20).data(), 64, 48, 0, &tl, &f);
    EXPECT_NE(json().find("\"movies\":2,"), std::string::npos) << json();
    gpu_fmv_hd_shutdown();
    setenv("PSX_FMV_HD_DIR", "0", 1);
    EXPECT_EQ(gpu_fmv_hd_lookup(picture(20).data(), 64, 48, 0, &tl, &f), 0);
    EXPECT_NE(json().find("\"init\":1,\"enabled\":0,\"movies\":0,"), std::string::npos) << json();
}

TEST_F(Movies, TheRecognisedFrameShowsItsHdFrameForTheMoment) {
    GpuFmvHdFrame f{};
    GpuFmvHdTimeline tl{1000, 1, 0, 0, 100, 120, 1, 0};
    const std::vector<uint8_t> dark = picture(20), bright = picture(200), grey = picture(110);
    // The HD frame is not ready at once; then it is, at its own size.
    ASSERT_EQ(wait_for(dark, tl, 10, &f), 1) << json();
    EXPECT_EQ(f.width, 160);
    EXPECT_EQ(f.height, 120);
    EXPECT_EQ(f.pixels[4 * (160 * 120 - 1)], 10);
    const uint64_t serial = f.serial;
    tl.frame_count++;
    ASSERT_EQ(gpu_fmv_hd_lookup(dark.data(), 64, 48, 0, &tl, &f), 1);
    EXPECT_EQ(f.serial, serial);  // the same frame again
    // 15 source frames a second, two HD frames each: the second one from 1/30 s on, never a third.
    tl.guest_cycle += 33868800 / 30 + 1000;
    ASSERT_EQ(wait_for(dark, tl, 20, &f), 1) << json();
    EXPECT_NE(f.serial, serial);
    tl.guest_cycle += 33868800;
    ASSERT_EQ(gpu_fmv_hd_lookup(dark.data(), 64, 48, 0, &tl, &f), 1);
    EXPECT_EQ(f.pixels[0], 20);
    // The next source frame, where the stream has delivered its sectors.
    tl.decode_serial++;
    tl.delivered_lba = 160;
    ASSERT_EQ(wait_for(bright, tl, 30, &f), 1) << json();
    EXPECT_NE(json().find("\"cur_src\":1,"), std::string::npos) << json();
    // The dark frame's sectors are past: it no longer matches, and a picture like neither misses.
    uint64_t frames = 0, queries = 0, misses = 0;
    gpu_fmv_hd_stats(&frames, &queries, &misses);
    EXPECT_EQ(gpu_fmv_hd_lookup(dark.data(), 64, 48, 0, &tl, &f), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(grey.data(), 64, 48, 0, &tl, &f), 0);
    uint64_t misses2 = 0;
    gpu_fmv_hd_stats(nullptr, nullptr, &misses2);
    EXPECT_EQ(misses2, misses + 2);
    EXPECT_NE(json().find("\"cur_src\":-1,"), std::string::npos) << json();
    // A stream outside the movie's sectors is never searched.
    tl.stream_lba = 300;
    tl.stream_generation++;
    EXPECT_EQ(gpu_fmv_hd_lookup(bright.data(), 64, 48, 0, &tl, &f), 0);
    EXPECT_NE(json().find("\"last_best_dist\":4294967295"), std::string::npos) << json();
    // Bad pictures are refused before any search.
    EXPECT_EQ(gpu_fmv_hd_lookup(bright.data(), 0, 48, 0, &tl, &f), 0);
    EXPECT_EQ(gpu_fmv_hd_lookup(nullptr, 64, 48, 0, &tl, &f), 0);
    // The debug server's fmv_hd command replies with the same members.
    const std::string reply = debug_server_run_line(R"({"cmd":"fmv_hd","id":7})");
    EXPECT_EQ(reply.rfind("{\"id\":7,\"ok\":true,\"init\":1,\"enabled\":1,\"movies\":", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"misses\":" + std::to_string(misses2 + 1) + ","), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"stream_lba\":300,"), std::string::npos) << reply;
}

TEST_F(Movies, AMissingFrameShowsAnEarlierReadyOneOrNothing) {
    for (const char* name : {"000001.png", "000002.png", "000003.png"}) fs::remove(dir / "movie" / "frames" / name);
    GpuFmvHdFrame f{};
    GpuFmvHdTimeline tl{1000, 1, 0, 0, 100, 120, 1, 0};
    const std::vector<uint8_t> dark = picture(20);
    ASSERT_EQ(wait_for(dark, tl, 10, &f), 1);
    tl.guest_cycle += 33868800 / 30 + 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(gpu_fmv_hd_lookup(dark.data(), 64, 48, 0, &tl, &f), 1);
    EXPECT_EQ(f.pixels[0], 10);  // HD frame 1 failed: frame 0 stays on screen
    // Source frame 1's frames fail too; looking back two HD frames per source frame reaches frame 0.
    tl.decode_serial++;
    tl.delivered_lba = 160;
    tl.guest_cycle += 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<uint8_t> bright = picture(200);
    EXPECT_EQ(gpu_fmv_hd_lookup(bright.data(), 64, 48, 0, &tl, &f), 1);  // frame 0 is within reach
    EXPECT_EQ(f.pixels[0], 10);
}
