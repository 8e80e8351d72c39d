// The host frame's load decision over a real drive: the gate engages once a
// load has read in 40 of 60 frames and lets go after its release frames,
// streamed reads never count, and the load's audio sink follows it; and the
// automatic movie skip, which ends a playing movie for the player.
#include <array>
#include <string>
#include <vector>

#include "cdrom_fixture.h"
#include "cdrom_xa_encoder.h"
#include "devices/mdec_internal.h"
#include "host/frame/host_frame_movie_skip.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "host/input/debug_input.h"
#include "host/session_mod_setters.h"
#include "host/frame/host_frame.h"
#include "host/frame/host_frame_load.h"
#include "psx_audio.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "state/savestate_slots.h"

namespace {

using disc_test::images;

class LoadGate : public CdromTest {
  protected:
    disc_test::ScratchDir tmp;
    void SetUp() override {
        CdromTest::SetUp();
        ASSERT_TRUE(images().ok);
        mount(images().iso);
        fntrace_mark_game_started();
        g_turbo_loads_enabled = 1;
        g_turbo_load_release_frames = 6;
        g_turbo_load_force = 0;
        g_turbo_audio_sink_enabled = 0;
        g_mod_load_predicate = nullptr;
        host_frame_load_accel_reset();
    }
    void TearDown() override {
        fntrace_restore_game_started(0, 0, 0);
        g_turbo_loads_enabled = 0;
        g_turbo_load_force = 0;
        g_turbo_audio_sink_enabled = 0;
        g_mod_load_predicate = nullptr;
        g_auto_skip_fmv = g_fmv_skip_no_xa = 0;
        g_fmv_skip_no_xa_hold = 4;
        g_fmv_skip_total_table = g_fmv_skip_movie_id = g_fmv_skip_end_total = 0;
        host_frame_load_accel_reset();
        host_frame_movie_skip_reset();
        psx_audio_set_frame_rules(0, 0);
        for (int i = 0; i < 10; ++i) psx_audio_host_frame(s_frame_count, 0);  // the pump leaves its sink and mute
        CdromTest::TearDown();
    }
    // One guest frame, the guest acknowledging each interrupt at once, then the host frame's step and audio.
    HostLoadAccel frame() {
        const uint64_t v = g_vblank_raise_count;
        while (g_vblank_raise_count == v) {
            run(std::max<uint64_t>(1, std::min<uint64_t>(cycles_to_next_event(), 20000)));
            if (flag()) {
                ack();
                clear_line();
            }
        }
        ++s_frame_count;
        const HostLoadAccel r = host_frame_load_accel_step();
        psx_audio_host_frame(s_frame_count, 0);
        return r;
    }
    // A disc of 20 data sectors, then XA audio sectors that play as a stream.
    void mount_xa_disc(int audio_sectors) {
        std::vector<uint8_t> all;
        xa_test::Channel ch[2];
        std::vector<int16_t> tone(4032, 1000);
        for (int i = 0; i < 20 + audio_sectors; ++i) {
            const std::vector<uint8_t> sec = i < 20 ? xa_test::sector(uint32_t(i), 0, 0, 0x08, 0, nullptr, ch)
                                                    : xa_test::sector(uint32_t(i), 1, 0, 0x64, 0x00, tone.data(), ch);
            all.insert(all.end(), sec.begin(), sec.end());
        }
        const std::filesystem::path bin = tmp.p / "movie.bin";
        disc_test::write_file(bin, all);
        disc_test::write_text(bin.string() + ".cue",
                              "FILE \"movie.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        mount(bin.string() + ".cue");
    }
    void start_read(uint8_t mode, uint8_t read_cmd = 0x06) {
        exchange(0x0E, {mode});
        exchange(0x02, {0x00, 0x02, 0x16});
        exchange(read_cmd);
    }
};

TEST_F(LoadGate, EngagesOnTheFortiethReadFrameAndReleasesAfterItsHold) {
    for (int release : {0, 6}) {
        SCOPED_TRACE(release);
        host_frame_load_accel_reset();
        g_turbo_load_release_frames = release;
        g_turbo_audio_sink_enabled = 1;
        const uint64_t rings = load_transition_total();
        start_read(0x00);
        int engaged_at = 0;
        for (int f = 1; f <= 60; ++f) {
            const HostLoadAccel r = frame();
            EXPECT_TRUE(r.loading);
            if (r.engaged && !engaged_at) engaged_at = f;
            // Audio goes while, and only while, the load runs engaged.
            EXPECT_EQ(g_turbo_audio_sink_active, r.engaged ? 1 : 0) << f;
        }
        EXPECT_EQ(engaged_at, 40);
        EXPECT_EQ(psx_mod_cd_busy(), 1);
        EXPECT_EQ(turbo_loads_engaged(), 1);
        exchange(0x09);  // the load ends
        int loading_frames = 0, held = 0, after = 0;
        for (int f = 0; f < 80; ++f) {
            const HostLoadAccel r = frame();
            if (r.loading) {
                ++loading_frames;
                EXPECT_TRUE(r.engaged) << "still loading at " << f;
            } else if (r.engaged) {
                ++held;
            } else {
                ++after;
            }
            EXPECT_EQ(g_turbo_audio_sink_active, r.engaged ? 1 : 0) << f;
        }
        // The drive's last burst counts as loading for 30 more frames, then the hold runs out.
        EXPECT_GE(loading_frames, 29);
        EXPECT_LE(loading_frames, 32);
        EXPECT_EQ(held, release);
        EXPECT_EQ(turbo_loads_engaged(), 0);
        EXPECT_EQ(psx_mod_cd_busy(), 0);
        // The changes noted: reading, engaged, read stopped, load over (held only with a hold), released.
        std::vector<std::array<uint8_t, 3>> want = {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}};
        if (release == 0) want.erase(want.begin() + 3);
        ASSERT_EQ(load_transition_total() - rings, want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            LoadTransition t{};
            ASSERT_EQ(load_transition_get(rings + uint64_t(i), &t), 1);
            EXPECT_EQ(t.cd_read, want[i][0]) << i;
            EXPECT_EQ(t.loading, want[i][1]) << i;
            EXPECT_EQ(t.turbo, want[i][2]) << i;
        }
        LoadTransition t{};
        ASSERT_EQ(load_transition_get(rings + 1, &t), 1);
        EXPECT_EQ(t.frames, 40) << "reads in the window when it engaged";
    }
}

// A state loaded while the drive reads arms the post-load boost: the drive's
// far delays are cut to 4096 cycles, the host frames engage load acceleration
// at once and count the boost down. A run without a state load shows none of it.
TEST_F(LoadGate, AStateLoadArmsTheDriveBoostThatTheFramesCountDown) {
    savestate_reset_for_tests();
    savestate_configure((tmp.p.string() + "/").c_str(), 0x1234ABCDu, 0x80010000u, "scph1001", 0);
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load);
        host_frame_load_accel_reset();
        start_read(0x00);
        cpu.pc = 0x80010000u;
        ASSERT_TRUE(savestate_request_save(1));
        savestate_poll(&cpu, cpu.pc);
        ASSERT_FALSE(savestate_take_save_failed());
        if (load) {
            ASSERT_TRUE(savestate_request_load(1));
            savestate_poll(&cpu, cpu.pc);
            ASSERT_TRUE(savestate_take_load_completed());
        }
        EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), load ? 180 : 0);
        EXPECT_EQ(cdrom_savestate_cd_wait_active(), load ? 1 : 0);
        const uint64_t t = psx_cycle_count;
        ASSERT_TRUE(run_until_flag());
        if (load) EXPECT_EQ(psx_cycle_count - t, 4096u) << "the first sector comes after the cap";
        else EXPECT_GT(psx_cycle_count - t, 100000u) << "the first sector keeps its seek";
        ack();
        clear_line();
        // Each host frame steps the boost, as the vertical blank does.
        for (int f = 1; f <= 10; ++f) {
            const HostLoadAccel r = frame();
            cdrom_savestate_boost_vblank();
            EXPECT_EQ(r.engaged, load) << f;
            EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), load ? 180 - f : 0) << f;
        }
        exchange(0x09);
    }
    savestate_reset_for_tests();
}

TEST_F(LoadGate, StreamedReadsKeepTheirPaceAndNeverEngage) {
    // The game's own speed is taken on its first frame: a faster drive shortens a data
    // load in guest frames, while a streamed read keeps the console's pace.
    fntrace_restore_game_started(0, 0, 0);
    frame();
    cdrom_set_game_speed(4);
    fntrace_restore_game_started(1, 0, 0);
    EXPECT_EQ(cdrom_get_speed(), 1);
    frame();
    EXPECT_EQ(cdrom_get_speed(), 4);
    struct Case {
        const char* what;
        uint8_t mode, read_cmd;
        bool engages;
        uint32_t min_sectors, max_sectors;  // over 60 frames
    };
    const Case cases[] = {
        {"data at divisor 4", 0x00, 0x06, true, 280, 310},
        {"XA audio mode", 0x40, 0x1B, false, 70, 78},
        {"XA filter at double speed", 0xC8, 0x1B, false, 145, 155},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_frame_load_accel_reset();
        start_read(c.mode, c.read_cmd);
        const uint64_t sectors = cdrom_timing_total();
        bool engaged = false;
        for (int f = 0; f < 60; ++f) engaged |= frame().engaged;
        EXPECT_EQ(engaged, c.engages);
        EXPECT_GE(cdrom_timing_total() - sectors, c.min_sectors);
        EXPECT_LE(cdrom_timing_total() - sectors, c.max_sectors);
        exchange(0x09);
        for (int f = 0; f < 45; ++f) frame();
    }
}

TEST_F(LoadGate, SwitchPredicateAndForce) {
    struct Case {
        const char* what;
        bool enabled, started, force, predicate;
        int engaged_frames;  // of 50, reading all along
    };
    const Case cases[] = {
        {"off", false, true, false, false, 0},
        {"before the game starts", true, false, false, false, 0},
        {"forced before the game starts", true, false, true, false, 0},
        {"on", true, true, false, false, 11},
        {"forced", true, true, true, false, 50},
        {"a mod's predicate", true, true, false, true, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_frame_load_accel_reset();
        g_turbo_loads_enabled = c.enabled;
        g_turbo_load_force = c.force;
        g_mod_load_predicate = c.predicate ? +[] { return 1; } : nullptr;
        fntrace_restore_game_started(c.started ? 1 : 0, 0, 0);
        start_read(0x00);
        int engaged = 0;
        for (int f = 0; f < 50; ++f) engaged += frame().engaged ? 1 : 0;
        EXPECT_EQ(engaged, c.engaged_frames);
        EXPECT_EQ(turbo_loads_engaged(), c.engaged_frames ? 1 : 0);
        exchange(0x09);
        g_turbo_load_force = 0;
        g_mod_load_predicate = nullptr;
        g_turbo_loads_enabled = 0;
        for (int f = 0; f < 40; ++f) frame();
    }
}

TEST_F(LoadGate, AMovieWithXaAudioIsEndedAndNeverCountsAsALoad) {
    mount_xa_disc(300);
    g_turbo_load_force = 0;
    g_auto_skip_fmv = 1;
    // The game keeps its movie lengths in a table; the current movie is number 3.
    g_fmv_skip_total_table = 0x80010000;
    g_fmv_skip_movie_id = 0x80010100;
    g_fmv_skip_end_total = 0x0001;
    psx_write_byte(0x80010100, 3);
    psx_write_half(0x80010006, 0x0400);
    exchange(0x0E, {0x40});
    exchange(0x02, {0x00, 0x02, 0x20});
    exchange(0x06);
    int skipped = 0, engaged = 0, streaming_from = -1;
    for (int f = 0; f < 70; ++f) {
        // A decoded picture every frame for the first 60 frames.
        if (f < 60) ++mdec::g_decode_count;
        engaged += frame().engaged ? 1 : 0;
        if (streaming_from < 0 && cdrom_xa_stream_active()) streaming_from = f;
        if (host_frame_movie_skip_step()) ++skipped;
        if (f == 10) {
            EXPECT_EQ(cdrom_xa_stream_active(), 1);
            EXPECT_EQ(psx_read_half(0x80010006), 0x0001) << "the movie's total became its end";
            psx_write_half(0x80010006, 0x0400);
        }
    }
    EXPECT_EQ(engaged, 0) << "a movie's stream is no load";
    ASSERT_GE(streaming_from, 0);
    EXPECT_LE(streaming_from, 2);
    EXPECT_EQ(skipped, 60 - streaming_from + 3) << "pictures with sound, then three frames after the last";
    EXPECT_EQ(psx_read_half(0x80010006), 0x0001);
    EXPECT_EQ(psx_read_half(0x80010004), 0) << "other movies' totals untouched";
}

TEST_F(LoadGate, MoviesWithoutXaAudioAreSkippedOnlyWhenAskedWithStart) {
    struct Case {
        const char* what;
        int32_t no_xa, hold;
        int skipped;  // frames of 20: pictures in the first 10
    };
    const Case cases[] = {
        {"not asked", 0, 4, 0},
        {"asked, the shortest hold", 1, 4, 10 + 3},
        {"asked, a longer hold", 1, 8, 10 + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_frame_movie_skip_reset();
        g_auto_skip_fmv = 1;
        g_fmv_skip_no_xa = c.no_xa;
        g_fmv_skip_no_xa_hold = c.hold;
        int skipped = 0, muted = 0;
        for (int f = 0; f < 40; ++f) {
            sio_set_pad_state_slot(0, 0xFFFF);  // the player's pad, nothing held
            if (f < 10) ++mdec::g_decode_count;
            const bool skip = host_frame_movie_skip_step();
            skipped += skip ? 1 : 0;
            // Without a table of totals the host presses START on the first port.
            EXPECT_EQ(sio_get_pad_buttons_slot(0), skip ? 0xFFF7 : 0xFFFF) << f;
            psx_audio_set_frame_rules(0, skip ? 1 : 0);
            psx_audio_host_frame(s_frame_count, 0);
            AudioPumpStats st{};
            psx_audio_pump_stats(&st);
            muted += st.gate == 1 ? 1 : 0;
        }
        EXPECT_EQ(skipped, c.skipped);
        // Muted while skipping and for 8 frames after, so the movie's tail is never heard.
        EXPECT_EQ(muted, c.skipped ? c.skipped + 8 : 0);
    }
    g_auto_skip_fmv = 0;
    ++mdec::g_decode_count;
    EXPECT_FALSE(host_frame_movie_skip_step()) << "switched off";
}

}  // namespace
