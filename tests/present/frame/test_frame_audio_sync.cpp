// Audio sync in the host frame: the fast-forward sink of the audio update,
// and the diagnostics' audio-buffer line, printed only while audio sync and
// its diagnostics are both on and the audio pipe is set up, at most once a
// second, with the pipe's own target beside the configured one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/frame/frame_diagnostics.h"
#include "host/frame/host_frame_load.h"
#include "psx_audio.h"

namespace {

std::string tick() {
    ::testing::internal::CaptureStderr();
    frame_diagnostics_tick();
    return ::testing::internal::GetCapturedStderr();
}

TEST(FrameAudioSync, OnlyWithAudioSyncDiagnosticsAndAPipeAndOnceASecond) {
    psx_audio_sync_set_enabled(1);
    psx_audio_sync_set_diagnostics(1);
    EXPECT_EQ(tick().find("audio-buffer"), std::string::npos) << "no pipe yet";

    psx_audio_test_attach_pipe(180);
    psx_audio_sync_set_enabled(0);  // switching off clears the diagnostics too
    psx_audio_sync_set_enabled(1);
    EXPECT_EQ(tick().find("audio-buffer"), std::string::npos) << "diagnostics off";

    psx_audio_sync_set_diagnostics(1);
    const std::string line = tick();
    EXPECT_EQ(line.rfind("audio-buffer time_ms=", 0), 0u) << line;
    // The sync target (70 until set) is the configured one; the pipe keeps the 180 it was made with.
    EXPECT_NE(line.find(" configured_target_ms=70 active_target_ms=180.0 fill_ms=0.00 underruns=0 overflow_frames=0 "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" bridge_initializations=1\n"), std::string::npos) << line;
    EXPECT_EQ(tick(), "") << "a second later at the earliest";

    psx_audio_sync_set_enabled(0);
    psx_audio_shutdown();
}

TEST(FrameAudioSync, FastForwardSinksOnlyWithAudioSyncAndFasterThanRealTime) {
    struct Case {
        int sync;
        bool fast_forward;
        const char* speed;  // PSX_FAST_FORWARD_SPEED
        bool sink;
    } cases[] = {
        {0, true, "2.0", false}, {0, true, "max", false}, {1, false, "2.0", false},
        {1, true, "1.0", false}, {1, true, "2.0", true},  {1, true, "max", true},
    };
    for (const Case& c : cases) {
        psx_audio_sync_set_enabled(c.sync);
        setenv("PSX_FAST_FORWARD_SPEED", c.speed, 1);
        EXPECT_EQ(host_frame_fast_forward_sink(c.fast_forward), c.sink)
            << "sync " << c.sync << ", fast forward " << c.fast_forward << " at " << c.speed;
    }
    unsetenv("PSX_FAST_FORWARD_SPEED");
    psx_audio_sync_set_enabled(0);
}

}  // namespace
