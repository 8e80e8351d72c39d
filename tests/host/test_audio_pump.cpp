// The host audio pump over the SPU's output ring: sink mode, the fade-in
// after a break, the gate, the settings; and a real device run through SDL's
// disk driver carrying a 1 kHz tone from the SPU to a file.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/menu/osd.h"
#include "host_test_util.h"
#include "psx_audio.h"
#include "psx_cdrom_loads.h"
#include "psx_clock.h"
#include "psx_sdl_glue.h"
#include "psx_spu.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t CTRL = 0x1F801DAA, MAIN_L = 0x1F801D80, MAIN_R = 0x1F801D82, CD_L = 0x1F801DB0, CD_R = 0x1F801DB2;

class AudioPump : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        spu_init();
        audio_trace_init();
        audio_trace_set_recording(1);  // as with the debug server listening
        spu_write(CTRL, 0x8001);       // on, CD input
        spu_write(MAIN_L, 0x3FFF);
        spu_write(MAIN_R, 0x3FFF);
        spu_write(CD_L, 0x7FFF);
        spu_write(CD_R, 0x7FFF);
        spu_set_output_gate(spu_output_suppressed);  // as start-up installs it
    }
    void TearDown() override {
        psx_audio_vblank(0, AUDIO_GATE_NORMAL, 0);
        psx_audio_shutdown();
        audio_trace_set_recording(0);
    }
    // n frames of a constant CD level reach the SPU's output ring.
    void feed(uint32_t n, int16_t level) {
        std::vector<uint32_t> cd(n, uint32_t(uint16_t(level)) * 0x10001u);
        spu_cd_audio_push(cd.data(), n);
        psx_cycle_count += uint64_t(n) * SPU_CYCLES_PER_SAMPLE;
        spu_catch_up();
    }
};

TEST_F(AudioPump, SinkModeDropsAllButTheNewest2048AndCountsEveryFrame) {
    for (int i = 0; i < 3; i++) feed(5000 / 3 + (i == 0 ? 2 : 0), 1000);
    ASSERT_EQ(spu_output_available(), 5000u);
    AudioPumpStats before, after;
    psx_audio_pump_stats(&before);
    sdl_audio_pump(true);
    psx_audio_pump_stats(&after);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(after.discarded_spu_frames - before.discarded_spu_frames, 5000u);
    AudioTraceEvent ev[4];
    const uint32_t k = audio_trace_events_get(ev, 4);
    ASSERT_GE(k, 2u);
    EXPECT_EQ(ev[k - 2].kind, AUDIO_EV_PUMP);
    EXPECT_EQ(ev[k - 2].value, 2048);
    EXPECT_EQ(ev[k - 1].kind, AUDIO_EV_SINK_DISCARD);
    EXPECT_EQ(ev[k - 1].value, 2048);
}

TEST_F(AudioPump, AudibleOutputStaysInTheRingWhenTheLoadSinkKeepsSound) {
    feed(100, 1000);
    AudioPumpStats before, st;
    psx_audio_pump_stats(&before);
    psx_audio_vblank(7, AUDIO_GATE_SINK, 1);
    EXPECT_EQ(spu_output_available(), 100u);
    psx_audio_pump_stats(&st);
    EXPECT_EQ(st.kept - before.kept, 1u);
    EXPECT_EQ(st.last_audible_frame, 7u);
}

TEST_F(AudioPump, AfterABreakTheOutputFadesInOver1764Frames) {
    psx_audio_test_attach_pipe(180);
    VapPipe* pipe = psx_audio_pipe();
    ASSERT_NE(pipe, nullptr);
    psx_audio_vblank(1, AUDIO_GATE_SUPPRESSED, 0);
    feed(500, 16000);
    EXPECT_EQ(spu_output_available(), 0u) << "the gate keeps the mixer's frames out";
    psx_audio_request_flush();
    psx_audio_vblank(2, AUDIO_GATE_NORMAL, 0);  // the flush: nothing pushed yet
    const uint64_t start = pipe->write_pos;
    for (int i = 0; i < 4; i++) {
        feed(735, 16000);
        psx_audio_vblank(3 + i, AUDIO_GATE_NORMAL, 0);
    }
    ASSERT_GE(pipe->write_pos - start, 2000u);
    const double full = 16000.0 * 0x7FFE / 32768 / 32768;  // the level after the main volume
    auto at = [&](uint64_t i) { return pipe->ring[((start + i) % uint64_t(pipe->capacity)) * 2]; };
    EXPECT_LT(at(0), full * 0.01) << "from silence";
    for (uint64_t i : {441u, 882u, 1323u})
        EXPECT_NEAR(at(i), full * double(i) / 1764.0, full * 0.01) << "linear at frame " << i;
    EXPECT_NEAR(at(1800), full, full * 0.001) << "then full";
}

TEST_F(AudioPump, TheGateFollowsTheHostFrameAndCountsMutes) {
    psx_audio_vblank(1, AUDIO_GATE_SUPPRESSED, 0);
    EXPECT_TRUE(spu_output_suppressed());
    psx_audio_vblank(2, AUDIO_GATE_SINK, 0);
    EXPECT_FALSE(spu_output_suppressed());
    psx_audio_vblank(3, AUDIO_GATE_NORMAL, 0);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    // The mute and the sink each start and end once.
    EXPECT_EQ(st.mutes, 2u);
    EXPECT_EQ(st.unmutes, 2u);
}

// After a sink the pipe resumes from what it last played when audio sync is
// on, else the output fades in; after a mute it always fades in.
TEST_F(AudioPump, ASinkResumesThePipeAndAMuteFadesIn) {
    psx_audio_test_attach_pipe(180);
    struct Case {
        int sync;
        int32_t brk;
        int32_t fade_in;
    } cases[] = {{1, AUDIO_GATE_SINK, 0},
                 {0, AUDIO_GATE_SINK, 1764},
                 {1, AUDIO_GATE_SUPPRESSED, 1764},
                 {0, AUDIO_GATE_SUPPRESSED, 1764}};
    uint64_t frame = 1;
    for (const Case& c : cases) {
        psx_audio_sync_set_enabled(c.sync);
        for (int i = 0; i < 3; i++) {
            feed(735, 1000);
            psx_audio_vblank(frame++, i == 1 ? c.brk : AUDIO_GATE_NORMAL, 0);
        }
        AudioTraceEvent ev[16];
        const uint32_t k = audio_trace_events_get(ev, 16);
        int unmutes = 0;
        for (uint32_t i = 0; i < k; i++) {
            if (ev[i].kind != AUDIO_EV_UNMUTE || ev[i].frame != frame - 1) continue;
            ++unmutes;
            EXPECT_EQ(ev[i].value, c.fade_in) << c.sync << " " << c.brk;
            EXPECT_EQ(ev[i].extra, c.brk == AUDIO_GATE_SINK ? 2u : 0u);
        }
        EXPECT_EQ(unmutes, 1) << c.sync << " " << c.brk;
    }
    psx_audio_sync_set_enabled(0);
}

// The waiting output fades from the host volume to 0 at its last frame when a
// movie skip mutes it.
TEST_F(AudioPump, AMovieSkipFadesTheWaitingOutputOutFromTheHostVolume) {
    psx_audio_test_attach_pipe(180);
    VapPipe* pipe = psx_audio_pipe();
    ASSERT_NE(pipe, nullptr);
    feed(2000, 16000);
    psx_audio_vblank(1, AUDIO_GATE_NORMAL, 0);  // any fade-in still due is played out
    ASSERT_EQ(spu_output_available(), 0u);
    feed(1000, 16000);
    const uint64_t start = pipe->write_pos;
    host_volume_set(50);
    psx_audio_vblank(2, AUDIO_GATE_SUPPRESSED, 0);
    host_volume_set(100);
    ASSERT_EQ(pipe->write_pos - start, 1000u);
    const double full = 16000.0 * 0x7FFE / 32768 / 32768;
    auto at = [&](uint64_t i) { return pipe->ring[((start + i) % uint64_t(pipe->capacity)) * 2]; };
    EXPECT_NEAR(at(0), full * 0.5, full * 0.01) << "from the host volume";
    EXPECT_NEAR(at(500), full * 0.25, full * 0.01);
    EXPECT_NEAR(at(999), 0.0, full * 0.001) << "to silence at the last frame";
}

// The load sink discards only with its opt-in while load acceleration is
// engaged; fast forward discards only with audio sync on and a speed other
// than 1.0x.
TEST_F(AudioPump, TheHostFrameSinksForFastForwardOrAnOptedInLoad) {
    psx_audio_test_attach_pipe(180);
    VapPipe* pipe = psx_audio_pipe();
    ASSERT_NE(pipe, nullptr);
    struct Case {
        int opt_in, engaged, fast_forward, sync;
        const char* speed;
        bool sinks;
    } cases[] = {
        {0, 0, 0, 1, "4", false}, {1, 0, 0, 1, "4", false}, {0, 1, 0, 1, "4", false},  {1, 1, 0, 1, "4", true},
        {0, 0, 1, 1, "4", true},  {1, 1, 1, 1, "4", true},  {1, 1, 0, 0, "4", true},   {0, 0, 1, 0, "4", false},
        {0, 0, 1, 1, "1", false}, {0, 0, 1, 1, "2", true},  {0, 0, 1, 1, "max", true}, {1, 1, 1, 1, "1", true},
    };
    uint64_t frame = 1;
    for (const Case& c : cases) {
        g_turbo_audio_sink_enabled = c.opt_in;
        turbo_loads_set_engaged(c.engaged);
        psx_audio_sync_set_enabled(c.sync);
        setenv("PSX_FAST_FORWARD_SPEED", c.speed, 1);
        feed(735, 1000);
        AudioPumpStats before, after;
        psx_audio_pump_stats(&before);
        const uint64_t written = pipe->write_pos;
        psx_audio_host_frame(frame++, c.fast_forward);
        psx_audio_pump_stats(&after);
        const uint64_t discarded = after.discarded_spu_frames - before.discarded_spu_frames;
        const std::string row = std::to_string(c.opt_in) + std::to_string(c.engaged) + std::to_string(c.fast_forward) +
            std::to_string(c.sync) + " " + c.speed;
        EXPECT_EQ(discarded, c.sinks ? 735u : 0u) << row;
        EXPECT_EQ(g_turbo_audio_sink_active, c.sinks ? 1 : 0) << row;
        EXPECT_EQ(after.gate, c.sinks ? AUDIO_GATE_SINK : AUDIO_GATE_NORMAL) << row;
        if (!c.sinks) { EXPECT_GT(pipe->write_pos, written) << "played " << row; }
    }
    unsetenv("PSX_FAST_FORWARD_SPEED");
    psx_audio_sync_set_enabled(0);
    g_turbo_audio_sink_enabled = 0;
    turbo_loads_set_engaged(0);
}

// The catch-up sink: on once the pacer is a whole period behind and the pipe
// ran dry since the last frame, on while the pacer stays behind, and sinking
// only while the pipe holds its target; never with another sink, without audio
// sync, or right after another sink.
TEST_F(AudioPump, CatchUpSinksWhileThePacerIsBehindAfterAnUnderrun) {
    psx_audio_test_attach_pipe(180);
    VapPipe* pipe = psx_audio_pipe();
    ASSERT_NE(pipe, nullptr);
    std::vector<int16_t> silence(2 * 9000, 0);
    vap_push(pipe, silence.data(), 9000);  // about 204 ms: over the target
    constexpr int64_t P = 1000;            // ticks per frame period
    struct Case {
        int64_t behind;  // now - deadline
        int underruns;   // added (-1: the count went back to 0)
        int sync, load_sink, drain;
        bool sinks;
        const char* why;
    } cases[] = {
        {-10, 0, 1, 0, 0, false, "ahead"},
        {P, 0, 1, 0, 0, false, "behind without an underrun"},
        {P / 2, 1, 1, 0, 0, false, "an underrun less than a period behind"},
        {P, 1, 1, 0, 0, true, "a period behind after an underrun"},
        {10, 0, 1, 0, 0, true, "still behind"},
        {10, 0, 1, 0, 1, false, "still on, the pipe under its target"},
        {10, 0, 1, 0, 0, true, "on, the pipe at its target again"},
        {-1, 0, 1, 0, 0, false, "caught up"},
        {P, 0, 1, 0, 0, false, "off until the next underrun"},
        {P, 1, 0, 0, 0, false, "no audio sync"},
        {P, 1, 1, 1, 0, true, "the load sink"},
        {P, 1, 1, 0, 0, false, "right after another sink"},
        {P, 1, 1, 0, 0, true, "then allowed"},
        {P, -1, 1, 0, 0, false, "the underrun count went down"},
    };
    const uint64_t base = 1000000;
    uint64_t frame = 1;
    for (const Case& c : cases) {
        psx_audio_sync_set_enabled(c.sync);
        g_turbo_audio_sink_enabled = c.load_sink;
        turbo_loads_set_engaged(c.load_sink);
        if (c.underruns < 0) pipe->underruns = 0;
        else pipe->underruns += uint64_t(c.underruns);
        if (c.drain) {
            std::vector<int16_t> out(2 * 9000);
            vap_pull(pipe, out.data(), 6000, nullptr);
            ASSERT_LT(vap_fill_ms(pipe), 180.0);
        } else {
            while (vap_fill_ms(pipe) < 190.0) vap_push(pipe, silence.data(), 441);
        }
        feed(735, 1000);
        AudioPumpStats before, after;
        psx_audio_pump_stats(&before);
        const AudioFramePacing pacing{uint64_t(int64_t(base) + c.behind), base, uint64_t(P)};
        psx_audio_host_frame_paced(frame++, 0, &pacing);
        psx_audio_pump_stats(&after);
        EXPECT_EQ(after.discarded_spu_frames - before.discarded_spu_frames, c.sinks ? 735u : 0u) << c.why;
        EXPECT_EQ(g_turbo_audio_sink_active, c.sinks ? 1 : 0) << c.why;
    }
    psx_audio_sync_set_enabled(0);
    g_turbo_audio_sink_enabled = 0;
    turbo_loads_set_engaged(0);
}

TEST(AudioSettings, FastResumeAndSyncTargetAcceptOnlyTheirValues) {
    struct Case {
        const char* value;
        double ms;
    } cases[] = {{"yes", 30}, {"ON", 30}, {"250", 250}, {"5", 0}, {"2000", 0}, {"off", 0}, {"", 0}, {"12x", 0}};
    for (const Case& c : cases) {
        setenv("PSX_X_AUDIO_FAST_RESUME", c.value, 1);
        EXPECT_EQ(audio_fast_resume_from_env(), c.ms) << c.value;
    }
    unsetenv("PSX_X_AUDIO_FAST_RESUME");
    EXPECT_EQ(audio_fast_resume_from_env(), 0);

    psx_audio_sync_set_enabled(1);
    for (int bad : {185, 15, 72}) EXPECT_EQ(psx_audio_sync_set_target(bad), 0) << bad;
    EXPECT_EQ(psx_audio_sync_set_target(20), 1);
    EXPECT_EQ(psx_audio_sync_target(180), 20);
    EXPECT_EQ(psx_audio_sync_set_target(180), 1);
    psx_audio_sync_set_enabled(0);
    EXPECT_EQ(psx_audio_sync_target(123), 123) << "off: the configured buffer";
    psx_audio_sync_set_enabled(1);
    EXPECT_EQ(psx_audio_sync_target(123), 70) << "switching off restored 70";
    psx_audio_sync_set_enabled(0);
}

// The audio mode is read once per process: a test that sets it has it read
// afresh on the way in, and again on the way out once the setting is back.
struct AudioModeForThisTest {
    explicit AudioModeForThisTest(bool legacy) : env("PSXVANTRO_AUDIO_LEGACY", legacy ? "1" : nullptr) {
        audio_legacy_mode_reset_for_tests();
    }
    ~AudioModeForThisTest() { audio_legacy_mode_reset_for_tests(); }
    host_test::ScopedEnv env;
};

// Five seconds of a 1 kHz tone, produced at 60 Hz by the SPU's CD input and
// played by the disk driver in real time.
TEST(AudioDevice, ToneThroughThePipeToTheDiskDriverHasNoDropout) {
    if (!fs::exists("/usr/bin/sox")) GTEST_SKIP() << "sox missing";
    host_test::ScratchDir dir;
    const std::string raw = dir.file("out.raw");
    const host_test::ScopedEnv driver("SDL_AUDIODRIVER", "disk"), file("SDL_DISKAUDIOFILE", raw.c_str()),
        delay("SDL_DISKAUDIODELAY", nullptr);
    const AudioModeForThisTest pipe_mode(false);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();

    psx_cycles_reset_for_boot();
    spu_init();
    spu_write(CTRL, 0x8001);
    spu_write(MAIN_L, 0x3FFF);
    spu_write(MAIN_R, 0x3FFF);
    spu_write(CD_L, 0x7FFF);
    spu_write(CD_R, 0x7FFF);
    ASSERT_EQ(psx_audio_startup(180, 0), 1);
    ASSERT_NE(psx_audio_pipe(), nullptr);

    const auto t0 = std::chrono::steady_clock::now();
    uint64_t made = 0;
    std::vector<uint32_t> cd;
    for (int frame = 1; frame <= 300; frame++) {
        const uint64_t due = uint64_t(frame) * 44100 / 60;
        cd.clear();
        for (; made < due; made++) {
            const int16_t v = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * double(made) / 44100)));
            cd.push_back(uint32_t(uint16_t(v)) * 0x10001u);
        }
        spu_cd_audio_push(cd.data(), uint32_t(cd.size()));
        psx_cycle_count += uint64_t(cd.size()) * SPU_CYCLES_PER_SAMPLE;
        psx_audio_vblank(uint64_t(frame), AUDIO_GATE_NORMAL, 0);
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t(frame) * 1000000 / 60));
    }
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 1, drops = 1;
    int legacy = 1, rate = 0;
    ASSERT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &drops, &correction, &legacy, &rate), 1);
    psx_sdl_audio_lock(0);
    const double pulled = double(psx_audio_pipe()->pulled);
    psx_sdl_audio_unlock(0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The disk driver sleeps a buffer's length after each write, so on a busy
    // machine it plays slower than 44.1 kHz; past the controller's 0.5 % the
    // ring must overflow, which says nothing about the pipe.
    const bool device_in_range = std::fabs(pulled / seconds / 44100.0 - 1.0) < 0.004;
    psx_audio_shutdown();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(underruns, 0u);
    if (device_in_range) EXPECT_EQ(drops, 0u);
    else std::printf("device played at %.4f of 44.1 kHz: drops not judged\n", pulled / seconds / 44100.0);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 44100);
    EXPECT_LE(std::fabs(correction), 0.005);

    // From the first sound on, no stretch of near-silence: a dropout.
    const std::vector<uint8_t> bytes = [&] {
        const std::string s = host_test::read_file(raw);
        return std::vector<uint8_t>(s.begin(), s.end());
    }();
    std::vector<int16_t> left;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) left.push_back(int16_t(bytes[i] | (bytes[i + 1] << 8)));
    size_t first = 0;
    while (first < left.size() && std::abs(left[first]) < 200) first++;
    ASSERT_LT(first, left.size());
    EXPECT_NEAR(double(first) / 44100, 0.18, 0.06) << "playback starts at the target fill";
    size_t quiet = 0, worst = 0;
    for (size_t i = first + 200; i < left.size(); i++) {  // past the 3 ms gain ramp
        quiet = std::abs(left[i]) < 200 ? quiet + 1 : 0;
        worst = std::max(worst, quiet);
    }
    EXPECT_LE(worst, 2u) << "longest near-silent run after the start";

    const std::string tone = dir.file("tone.raw");
    host_test::write_file(tone, host_test::read_file(raw).substr(4 * (first + 200)));
    std::string stat;
    ASSERT_EQ(host_test::run_capture({"/usr/bin/sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2",
                                      tone, "-n", "remix", "1", "stat"},
                                     &stat, 60, environ, true),
              0)
        << stat;
    const size_t at = stat.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat;
    // Dropped samples close up the wave and raise its pitch, so the pitch is
    // judged with the drops.
    if (device_in_range) EXPECT_NEAR(std::atof(stat.c_str() + at + 18), 1000.0, 20.0) << stat;
}

}  // namespace

namespace {

// PSXVANTRO_AUDIO_LEGACY: no pipe; the pump queues to SDL and traces what it queued.
TEST(AudioDevice, LegacyModeQueuesStraightToTheDevice) {
    const host_test::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    const AudioModeForThisTest legacy_mode(true);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    psx_cycles_reset_for_boot();
    spu_init();
    audio_trace_init();
    audio_trace_set_recording(1);
    spu_write(CTRL, 0x8000);
    ASSERT_EQ(psx_audio_startup(180, 0), 1);
    EXPECT_TRUE(audio_legacy_mode());
    EXPECT_EQ(psx_audio_pipe(), nullptr);
    psx_cycle_count += 735ull * SPU_CYCLES_PER_SAMPLE;
    const uint64_t before = audio_trace_tap_total(2);
    psx_audio_vblank(1, AUDIO_GATE_NORMAL, 0);
    EXPECT_EQ(audio_trace_tap_total(2) - before, 735u) << "queued frames are traced as the device's tap";
    int legacy = 0, rate = 0;
    EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, &legacy, &rate), 1);
    EXPECT_EQ(legacy, 1);
    psx_audio_shutdown();
    audio_trace_set_recording(0);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
