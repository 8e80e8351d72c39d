// The dynamic-resolution feed: the floor from the internal-resolution id,
// set-up on a scale-4 context, the baseline-only first sample, the holds
// that keep the controller from judging, and a busy run that steps the
// renderer down with its trace rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/json_writer.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/dynres/dynres_feed.h"
#include "present/frame/present.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"

namespace fs = std::filesystem;

namespace {

// The status members as one object.
std::string dynres_status() {
    JsonWriter w;
    // The status call writes members only, so the braces around them come from begin_object() and
    // end_object() here.
    psx_dynres_status_json(w.begin_object());
    return w.end_object().take();
}

// Expected levels are lines over the reference height, rounded up and kept at 1 or more: 720 over
// 240 gives 3, 241 already needs 2. Id -1 takes the display's lines, so 1080 gives 4.5 and thus 5;
// id -2 caps them at 480, giving 2. A reference of 0 gives 960 the same 4 as 240 would.
TEST(DynresFeed, FloorLevelFromTheInternalResolutionId) {
    const struct {
        int32_t id, display, match_max, ref, ceiling, want;
    } cases[] = {
        {720, 0, 0, 240, 8, 3},  {240, 0, 0, 240, 8, 1},   {241, 0, 0, 240, 8, 2},     {-104, 0, 0, 240, 8, 4},
        {-116, 0, 0, 240, 8, 8}, {-1, 1080, 0, 240, 8, 5}, {-2, 1080, 480, 240, 8, 2}, {1, 0, 0, 240, 8, 1},
        {0, 0, 0, 240, 8, 1},    {960, 0, 0, 0, 8, 4},     {-1, 200, 0, 240, 8, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dynres_floor_level(c.id, c.display, c.match_max, c.ref, c.ceiling), c.want)
            << c.id << " on " << c.display;
}

// One GL context serves the whole suite, while the settings, trace path and backend are set again
// for each test.
class DynresFeedGl : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The final 0 keeps a video driver already chosen in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ok_ = gl_renderer_open_offscreen(4);
    }
    static void TearDownTestSuite() { gl_renderer_shutdown(); }
    void SetUp() override {
        // A skip here still runs TearDown(), which is why that checks ok_ before touching the
        // renderer.
        if (!ok_) GTEST_SKIP() << "no OpenGL context";
        gpu_init();
        gr_set_backend(1);
        gr_init(gpu_get_vram_ptr());
        // The process id keeps test processes running side by side off each other's trace.
        trace_ = fs::temp_directory_path() / ("psxv_dynres_feed_" + std::to_string(getpid()) + ".csv");
        setenv("PSX_DYNRES_TRACE", trace_.c_str(), 1);
        g_video_dynres = 1;
        g_video_dynres_min = 240;  // floor 1x
        g_frame_period_ms = 1000.0 / 60;
    }
    void TearDown() override {
        unsetenv("PSX_DYNRES_TRACE");
        g_video_dynres = 0;
        if (ok_) {
            // A test may leave the shared context at a lower scale, so it goes back to 4 for the
            // next one. The set-up after it runs with the switch at 0, which turns the feed off.
            gl_renderer_step_internal_scale_now(4);
            dynres_setup();
            fs::remove(trace_);
        }
    }
    // A file that cannot be opened reads as an empty string.
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static int ok_;
    fs::path trace_;
};
int DynresFeedGl::ok_ = 0;

TEST_F(DynresFeedGl, SetUpThenABusyRunStepsDownWithTraceRows) {
    testing::internal::CaptureStderr();
    dynres_setup();
    const std::string said = testing::internal::GetCapturedStderr();
    if (gl_renderer_dynamic_resolution_ceiling() < 4) GTEST_SKIP() << "the driver gives no scale 4 here";
    EXPECT_NE(said.find("dynamic resolution on: 1x..4x (240..960 lines)"), std::string::npos) << said;
    int32_t on = 0, level = 0, floor = 0, ceiling = 0;
    psx_dynres_summary(&on, &level, &floor, &ceiling);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(level, 4);
    EXPECT_EQ(floor, 1);
    EXPECT_EQ(ceiling, 4);
    std::string json = dynres_status();
    // One contiguous match, so the order of these members is checked along with their values.
    EXPECT_NE(json.find("\"enabled\":1,\"requested\":1,\"ceiling\":4,\"floor\":1,\"level\":4"), std::string::npos)
        << json;

    // Frames of a full period, none of it waited: the scalable work fills it.
    const uint64_t f = 1'000'000'000;
    // With f ticks per second a tick is a nanosecond, and a 60 Hz frame truncates to 16,666,666 of
    // them.
    const uint64_t period = uint64_t(f * g_frame_period_ms / 1000.0);
    uint64_t now = 5 * f;
    fntrace_mark_game_started();
    gpu_write_gp1(0x03000000);     // display on: a disabled display holds the controller
    dynres_feed_frame_at(now, f);  // baselines only
    EXPECT_EQ(read(trace_), "t_s,level,load,late,vblank_hz,decision\n");
    // The first frame after the game started holds for five seconds.
    for (int i = 0; i < 60 * 5 + 10; i++) dynres_feed_frame_at(now += period, f);
    // The 310 frames above span about 5.17 s, just past the hold, and the level must not have
    // moved yet.
    psx_dynres_summary(nullptr, &level, nullptr, nullptr);
    EXPECT_EQ(level, 4);
    // At most 240 frames, or four seconds; the loop ends on the frame that changes the level, so
    // the trace is read before the next row.
    for (int i = 0; i < 60 * 4 && level == 4; i++) {
        dynres_feed_frame_at(now += period, f);
        psx_dynres_summary(nullptr, &level, nullptr, nullptr);
    }
    EXPECT_LT(level, 4);
    const std::string trace = read(trace_);
    EXPECT_NE(trace.find(",busy for two windows\n"), std::string::npos) << trace;
    dynres_feed_frame_at(now += period, f);  // the step's own row follows
    EXPECT_NE(read(trace_).find(",step 4->"), std::string::npos) << read(trace_);
    EXPECT_EQ(psx_dynres_force(2), 2);
    psx_dynres_summary(nullptr, &level, nullptr, nullptr);
    EXPECT_EQ(level, 2);
    json = dynres_status();
    EXPECT_NE(json.find("\"forced\":2"), std::string::npos) << json;
    EXPECT_GE(psx_dynres_force(0), 1);  // released: the controller's own level
}

TEST_F(DynresFeedGl, OffWhenNotWantedOrTheScaleIsFixed) {
    g_video_dynres = 0;
    dynres_setup();
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int32_t on = 1;
    psx_dynres_summary(&on, nullptr, nullptr, nullptr);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(psx_dynres_force(2), -1);
    g_video_dynres = 1;
    g_video_dynres_min = -104;  // floor = ceiling: inert
    testing::internal::CaptureStderr();
    dynres_setup();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("dynamic resolution inert (floor = ceiling): 4x..4x"), std::string::npos) << said;
    psx_dynres_summary(&on, nullptr, nullptr, nullptr);
    EXPECT_EQ(on, 0);
}

}  // namespace
