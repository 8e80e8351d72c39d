// The mixer: lazy catch-up in batches, voice stepping, loop ends, pitch,
// the output ring, the reverb's echo and its interrupt reads.
#include "psx_memory.h"
#include "spu_test_util.h"

namespace {

using namespace spu_test;

std::vector<uint32_t> g_batches;
void count_batch(int16_t*, uint32_t n) { g_batches.push_back(n); }

const std::vector<uint8_t> SILENT_LOOP = {0x00, START_FLAG | END | REPEAT_FLAG, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0};

class SpuMixer : public SpuTest {};

TEST_F(SpuMixer, MixesOneFramePer768CyclesInBatchesOfAtMost2048) {
    g_batches.clear();
    spu_set_pcm_overlay(count_batch);
    psx_cycle_count += 767;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    psx_cycle_count += 1;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
    psx_cycle_count += 5000ull * 768 + 767;
    spu_catch_up();
    EXPECT_EQ(g_batches, (std::vector<uint32_t>{1, 2048, 2048, 904}));
    psx_cycle_count += 1;  // the remainder carried
    spu_catch_up();
    EXPECT_EQ(g_batches.size(), 5u);
}

TEST_F(SpuMixer, WithTheProcessorOffTheRingGetsSilenceAndVoicesStandStill) {
    upload(0x1000, adpcm_encode(sine(28, 28, 8000), {START_FLAG | END | REPEAT_FLAG}));
    voice_at(0, 0x1000);
    w(KON_LO, 1);
    w(CTRL, 0);
    frames(100);
    const std::vector<uint32_t> out = pop_all();
    ASSERT_EQ(out.size(), 100u);
    for (uint32_t f : out) ASSERT_EQ(f, 0u);
    SpuMixVoiceState st;
    spu_get_mix_voice_state(0, &st);
    EXPECT_EQ(st.pos, 28) << "no block decoded";
    EXPECT_EQ(st.env_level, 0);
}

TEST_F(SpuMixer, LoopEndWithoutRepeatSilencesTheVoiceOnThatFrame) {
    spu_on();
    upload(0x2000, adpcm_encode(sine(56, 28, 8000), {0, END}));
    voice_at(0, 0x2000);
    w(voice_reg(0, REPEAT), 0x3000 / 8);
    w(KON_LO, 1);
    frames(28);
    EXPECT_EQ(r(ENDX_LO), 0u);
    frames(1);  // decodes the second block, which ends
    EXPECT_EQ(r(ENDX_LO), 1u) << "the end flag is set when the block is decoded";
    EXPECT_TRUE(spu_voice_on(0));
    frames(27);
    EXPECT_TRUE(spu_voice_on(0));
    frames(1);  // jumps to the loop address in release at level 0
    EXPECT_FALSE(spu_voice_on(0));
    SpuMixVoiceState st;
    spu_get_mix_voice_state(0, &st);
    EXPECT_EQ(st.addr, 0x3010u) << "the block at the loop address was decoded";
    EXPECT_EQ(st.phase, 3);
    SpuEvent ev[4];
    ASSERT_EQ(spu_event_get(ev, 4), 2u);
    EXPECT_EQ(ev[1].kind, SPU_EV_LOOP_END);
    EXPECT_EQ(ev[1].address, 0x3000u);
}

TEST_F(SpuMixer, PitchStepsAreCappedAtFourSamplesAFrame) {
    spu_on();
    for (uint16_t pitch : {uint16_t(0x4000), uint16_t(0x7FFF), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(pitch);
        upload(0x1000, SILENT_LOOP);
        voice_at(0, 0x1000, pitch);
        w(KON_LO, 1);
        frames(1);
        SpuMixVoiceState st;
        spu_get_mix_voice_state(0, &st);
        EXPECT_EQ(st.pos, 4);
        EXPECT_EQ(st.pitch_frac, 0);
    }
}

TEST_F(SpuMixer, PitchModulationBySilenceLeavesThePitchAsItIs) {
    spu_on();
    upload(0x1000, SILENT_LOOP);
    voice_at(0, 0x1000, 0x0800);
    voice_at(1, 0x1000, 0x0800);
    w(PMON_LO, 0x3);  // voice 0 cannot be modulated
    w(KON_LO, 0x3);
    frames(3);
    SpuMixVoiceState v0, v1;
    spu_get_mix_voice_state(0, &v0);
    spu_get_mix_voice_state(1, &v1);
    EXPECT_EQ(v1.pos, v0.pos);
    EXPECT_EQ(v1.pitch_frac, v0.pitch_frac);
    EXPECT_EQ(v1.pitch_frac, 0x800);
}

// Pitch modulation takes the output of the voice just below: none when that
// voice is idle, even with a sounding voice further down.
TEST_F(SpuMixer, AModulatedVoiceFollowsOnlyTheVoiceJustBelowIt) {
    struct Case {
        const char* what;
        uint32_t sounding;  // the loud voice
        bool follows;       // voice 2's steps change
    } cases[] = {
        {"the voice below sounds", 1, true},
        {"the voice below is idle", 0, false},
    };
    const auto voice2 = [&](uint32_t sounding, bool modulated) {
        SetUp();
        spu_on();
        upload(0x1000, adpcm_encode(sine(56, 28, 30000), loop_flags(2)));
        upload(0x2000, SILENT_LOOP);
        voice_at(sounding, 0x1000);
        voice_at(2, 0x2000, 0x0800);
        if (modulated) w(PMON_LO, 1u << 2);
        w(KON_LO, (1u << sounding) | (1u << 2));
        frames(40);
        SpuMixVoiceState st;
        spu_get_mix_voice_state(2, &st);
        return std::pair<int, int>(st.pos, st.pitch_frac);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plain = voice2(c.sounding, false), modulated = voice2(c.sounding, true);
        EXPECT_EQ(modulated != plain, c.follows);
    }
}

TEST_F(SpuMixer, AFullRingDropsItsOldestFrames) {
    frames(SPU_OUT_RING_FRAMES);
    EXPECT_EQ(spu_output_overflow_drops(), 0u);
    frames(1);
    EXPECT_EQ(spu_output_available(), SPU_OUT_RING_FRAMES);
    EXPECT_EQ(spu_output_overflow_drops(), 1u);
}

TEST_F(SpuMixer, AClosedGateKeepsBatchesOutOfTheRingWhileVoicesRunOn) {
    spu_on();
    upload(0x1000, SILENT_LOOP);
    voice_at(0, 0x1000);
    w(KON_LO, 1);
    spu_set_output_gate([]() { return 1; });
    frames(10);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_GT(spu_voice_env_level(0), 0);
}

// The idle path (no voice needs work) must give the frames of the full path
// with silent voices: here CD input through reverb, and a voice that runs
// but is off.
TEST_F(SpuMixer, IdlePathMatchesTheFullPath) {
    auto run = [&](bool with_idle_voice) {
        SetUp();
        spu_on(0x0085);  // CD in, CD to reverb, reverb writes
        w(REV_BASE, 0xF000);
        w(REV_VOL_L, 0x4000);
        w(REV_VOL_R, 0x4000);
        const uint16_t preset[32] = {0x10,   0x08,   0x6000, 0x5000, 0x4000, 0x3000, 0x2000, 0x1000,
                                     0x3000, 0x2000, 0x300,  0x2F0,  0x200,  0x1F0,  0x180,  0x170,
                                     0x2F8,  0x2E8,  0x100,  0x0F0,  0x90,   0x80,   0x70,   0x60,
                                     0x50,   0x48,   0x40,   0x38,   0x30,   0x28,   0x7000, 0x7000};
        for (uint32_t i = 0; i < 32; i++) w(REVERB + 2 * i, preset[i]);
        w(CD_VOL_L, 0x7FFF);
        w(CD_VOL_R, 0x6000);
        if (with_idle_voice) w(voice_reg(4, PITCH), 0x1000);  // off, but stepping over silent RAM
        std::vector<uint32_t> cd(3000);
        for (size_t i = 0; i < cd.size(); i++) cd[i] = (i % 7 == 0) ? 0x30002000u : 0;
        spu_cd_audio_push(cd.data(), uint32_t(cd.size()));
        frames(3000);
        return pop_all();
    };
    const std::vector<uint32_t> idle = run(false);
    const std::vector<uint32_t> full = run(true);
    ASSERT_EQ(idle.size(), 3000u);
    EXPECT_EQ(idle, full);
    bool any = false;
    for (uint32_t f : idle) any |= f != 0;
    EXPECT_TRUE(any);
}

// A preset whose only path is same-side reflection -> comb 1 -> the two
// all-pass delays, each all-pass passing its delayed input straight on.
struct EchoPreset {
    uint16_t regs[32];
    // Reverb steps from a write at same_l to its return through comb 1 and the
    // all-passes (the pointer moves 2 bytes a step, offsets are in 8 bytes).
    uint32_t delay_steps() const { return 4u * (regs[10] - regs[12] + regs[0] + regs[1]); }
    // Steps around the feedback loop: same_l back to itself through dsame_l and the wall.
    uint32_t loop_steps() const { return 4u * (regs[10] - regs[16]); }
};
constexpr EchoPreset ECHO = {{0x0001, 0x0001, 0x7FFF, 0x7FFF, 0x0000, 0x0000, 0x0000, 0x8100, 0x0000, 0x0000, 0x1FFF,
                              0x0FFF, 0x1005, 0x0005, 0x0000, 0x0000, 0x1005, 0x0005, 0x0000, 0x0000, 0x0000, 0x0000,
                              0x0000, 0x0000, 0x0000, 0x0000, 0x1004, 0x1002, 0x0004, 0x0002, 0x8000, 0x8000}};

class SpuReverb : public SpuTest {
  protected:
    // A one-frame click through the CD input; returns the left channel.
    std::vector<int32_t> click(uint16_t ctrl_bits, uint32_t n) {
        spu_on(ctrl_bits);
        w(REV_BASE, 0xC000);  // 128 KiB work area
        w(REV_VOL_L, 0x7FFF);
        w(REV_VOL_R, 0x7FFF);
        for (uint32_t i = 0; i < 32; i++) w(REVERB + 2 * i, ECHO.regs[i]);
        w(CD_VOL_L, 0x7FFF);
        w(CD_VOL_R, 0x7FFF);
        const uint32_t f = 0x40004000u;
        spu_cd_audio_push(&f, 1);
        std::vector<int32_t> out;
        for (uint32_t done = 0; done < n; done += 4096) {
            frames(std::min<uint32_t>(4096, n - done));
            for (uint32_t x : pop_all()) out.push_back(left(x));
        }
        return out;
    }
};

TEST_F(SpuReverb, AClickReturnsAtThePresetsDelay) {
    const uint32_t delay = 2 * ECHO.delay_steps();  // output frames
    const std::vector<int32_t> out = click(0x0085, 2 * delay + 200);
    ASSERT_GT(std::abs(out[0]), 0x1000) << "the dry click";
    size_t first = 0;
    for (size_t i = 8; i < out.size() && !first; i++)
        if (std::abs(out[i]) > 0x400) first = i;
    EXPECT_NEAR(double(first), double(delay), 3.0) << "first echo";
    int32_t peak2 = 0;
    size_t second = 0;
    for (size_t i = first + 8; i < out.size(); i++)
        if (std::abs(out[i]) > peak2) {
            peak2 = std::abs(out[i]);
            second = i;
        }
    EXPECT_NEAR(double(second), double(delay + 2 * ECHO.loop_steps()), 3.0) << "the wall feeds the echo back";
    for (size_t i = 8; i + 3 < first; i++) ASSERT_EQ(out[i], 0) << "silence before the echo, frame " << i;
}

TEST_F(SpuReverb, WithoutWriteEnableNothingReturnsButReadsStillHitTheInterruptAddress) {
    w(IRQ_ADDR, (0x60000 + 0x8028) / 8);  // comb 1's tap, read every step
    const std::vector<int32_t> out = click(0x0045, 2 * ECHO.delay_steps() * 2 + 50);
    for (size_t i = 8; i < out.size(); i++) ASSERT_EQ(out[i], 0) << i;
    uint8_t ram[16];
    spu_ram_peek(0x60000 + 0xFFF8, ram, 16);
    for (uint8_t b : ram) EXPECT_EQ(b, 0);
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_SPU));
}

// Muted (return volume 0, writes off), a step only moves the work area's
// pointer; with an interrupt test armed it runs in full. The echo still in
// the area must come back the same either way once the reverb is on again.
TEST_F(SpuReverb, AMutedReverbMovesItsPointerAsARunningOneDoes) {
    auto run = [&](uint16_t irq) {
        SetUp();
        w(IRQ_ADDR, 0x10000 / 8);  // below the area: never hit
        std::vector<int32_t> out = click(0x0085 | irq, 700);
        w(REV_VOL_L, 0);
        w(REV_VOL_R, 0);
        w(CTRL, 0x8005 | irq);
        frames(777);
        w(REV_VOL_L, 0x7FFF);
        w(REV_VOL_R, 0x7FFF);
        w(CTRL, 0x8085 | irq);
        const uint32_t total = 2 * ECHO.delay_steps() + 3000;  // past the echo's return
        while (out.size() < total) {
            frames(std::min<size_t>(4000, total - out.size()));
            for (uint32_t x : pop_all()) out.push_back(left(x));
        }
        return out;
    };
    const std::vector<int32_t> muted = run(0), full = run(0x40);
    ASSERT_EQ(muted.size(), 2 * ECHO.delay_steps() + 3000);
    EXPECT_EQ(muted, full);
    int32_t late = 0;
    for (size_t i = 700 + 777; i < muted.size(); i++) late = std::max(late, std::abs(muted[i]));
    EXPECT_GT(late, 0x100) << "the echo comes back after the mute";
    EXPECT_FALSE(i_stat & (1u << PSX_IRQ_SPU));
    // Muted, its reads still meet an armed interrupt address.
    SetUp();
    w(IRQ_ADDR, (0x60000 + 0x8028 + 0x800) / 8);  // comb 1's tap 1,024 steps on
    click(0x0045, 10);
    w(REV_VOL_L, 0);
    w(REV_VOL_R, 0);
    EXPECT_FALSE(i_stat & (1u << PSX_IRQ_SPU));
    frames(2100);
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_SPU));
}

}  // namespace

namespace {

using namespace spu_test;

// With the interrupt enabled the scheduler services the SPU at every output
// frame, so a voice fetch of the interrupt address reaches the guest within a
// frame of its due time without any register access. Armed by the unit's
// own writes with the scheduler told, or by a store through the bus alone
// (the control register's half, or the word that holds it, after voice
// stores through the bus): the scheduler learns of it from that store.
TEST_F(SpuMixer, VoiceFetchInterruptArrivesThroughTheSchedulerInTime) {
    enum How { TOLD, BUS_HALF, BUS_WORD };
    for (const How how : {TOLD, BUS_HALF, BUS_WORD}) {
        SCOPED_TRACE(how);
        SetUp();
        if (how != TOLD) memory_init();
        spu_on();
        upload(0x2000, std::vector<uint8_t>(16 * 12, 0));
        voice_at(0, 0x2000);
        w(IRQ_ADDR, (0x2000 + 16 * 10) / 8);  // block 10
        if (how == TOLD) {
            w(CTRL, 0x8040);
            i_mask = 1u << PSX_IRQ_SPU;
            psx_sched_device_changed(PSX_SCHED_SPU);
            w(KON_LO, 1);
            psx_sched_device_changed(PSX_SCHED_SPU);
        } else {
            // Keyed on before it is armed: only the arming store can tell.
            i_mask = 1u << PSX_IRQ_SPU;
            psx_write_half(voice_reg(0, PITCH), 0x1000);
            psx_write_half(KON_LO, 1);
            if (how == BUS_WORD) psx_write_word(FIFO, 0x8040u << 16);
            else psx_write_half(CTRL, 0x8040);
        }
        const uint64_t t0 = psx_cycle_count;
        // Block k is decoded on frame 1 + 28k after the key-on.
        const uint64_t due = t0 + (1 + 28 * 10) * uint64_t(SPU_CYCLES_PER_SAMPLE);
        uint64_t seen = 0;
        while (!seen && psx_cycle_count < due + 10 * SPU_CYCLES_PER_SAMPLE) {
            psx_cycle_count += 50;
            if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
            if (i_stat & (1u << PSX_IRQ_SPU)) seen = psx_cycle_count;
        }
        ASSERT_NE(seen, 0u) << "never raised";
        EXPECT_GE(seen + SPU_CYCLES_PER_SAMPLE, due);
        EXPECT_LE(seen, due + SPU_CYCLES_PER_SAMPLE) << "within one output frame";
    }
}

}  // namespace
