// Sounding voices are mixed one after the other over a whole batch, the
// frames then mixing what is left: the sound, the capture buffers, the
// flags, the event ring's order and every voice's state must be what mixing
// all voices frame by frame gives.
#include <functional>
#include <string>

#include "devices/spu_internal.h"
#include "spu_test_util.h"

namespace {

using namespace spu_test;

class SpuVoiceRuns : public SpuTest {
  protected:
    void TearDown() override { spu::voice_runs_whole(true); }

    const std::vector<uint8_t> looped = adpcm_encode(sine(28 * 8, 28, 9000), loop_flags(8));
    const std::vector<uint8_t> once = adpcm_encode(sine(28 * 3, 40, 12000), {0, 0, END});
    const std::vector<uint8_t> short_loop = adpcm_encode(sine(28, 14, 8000), {START_FLAG | END | REPEAT_FLAG});
    const std::vector<uint8_t> wide =
        adpcm_encode(sine(28 * 64, 51, 10000), {START_FLAG, 0, 0, 0, 0, 0, 0, 0, END | REPEAT_FLAG});

    std::vector<uint32_t> trace;
    void note() {
        for (uint32_t f : pop_all()) trace.push_back(f);
        trace.push_back(r(ENDX_LO) | (r(ENDX_LO + 2) << 16));
        trace.push_back(r(STATUS) | (i_stat << 16));
        for (uint32_t v = 0; v < SPU_ALL_VOICES; v++) {
            const spu::SpuVoice& vc = spu::g.voices[v];
            trace.push_back(uint32_t(vc.pos) ^ vc.pitch_frac << 8 ^ vc.addr << 12);
            trace.push_back(vc.loop_addr ^ uint32_t(vc.block_flags) << 20 ^ uint32_t(vc.phase) << 28);
            trace.push_back(uint32_t(uint16_t(vc.s1)) | uint32_t(uint16_t(vc.s2)) << 16);
            trace.push_back(uint32_t(uint16_t(vc.env_level)) | uint32_t(vc.on) << 16);
            trace.push_back(uint32_t(vc.env_counter));
            for (const SpuSweep& s : spu::g.sweep_voice[v])
                trace.push_back(uint32_t(s.counter) ^ uint32_t(s.level) << 16);
            if (v < SPU_CONSOLE_VOICES) trace.push_back(r(voice_reg(v, REPEAT)));
        }
        // The event ring in its order: voices reach their loop ends in the same frames.
        trace_events_and_ram(trace, 512, 0x8000);
    }
    void run(uint64_t n) {
        frames(n);
        note();
    }
    void prepare() {
        spu_on();
        upload(0x1000, looped);
        upload(0x3000, once);
        upload(0x2000, short_loop);
        upload(0x5000, wide);
        upload(0x0400, looped);  // in the capture buffers: the batch's writes reach it
        ASSERT_EQ(spu_register_sample_bank(3, wide.data(), uint32_t(wide.size())), 1);
    }
    void sweep(uint32_t v, uint16_t left, uint16_t right) {
        w(voice_reg(v, VOL_L), left);
        w(voice_reg(v, VOL_R), right);
    }
};

TEST_F(SpuVoiceRuns, VoicesRunWholeExactlyAsFrameByFrame) {
    struct Case {
        const char* name;
        std::function<void()> steps;
    };
    const Case cases[] = {
        {"loops, ends and releases, with sweeps and varied envelopes",
         [this] {
             voice_at(0, 0x1000, 0x1000);
             voice_at(2, 0x2000, 0x3FFF, 0x00F3, 0x4ACF);  // short loop, sustain falling
             voice_at(5, 0x3000, 0x0800, 0x8A2F, 0x0004);  // ends: released by its block
             voice_at(9, 0x5000, 0x2345, 0x7F7F, 0x8F8E);  // exponential attack and sustain
             voice_at(20, 0x1000, 0x5000);                 // above the pitch limit
             voice_at(11, 0x1000, 0x1000, 0x00F0);         // a slow decay
             voice_at(21, 0x3000, 0x0D00);                 // ends and releases, stepping on from 0x1000
             w(voice_reg(21, REPEAT), 0x1000 / 8);
             sweep(0, 0x8000 | 0x7F, 0xC000 | 0x2050);  // linear up, exponential down
             sweep(9, 0x9000 | 0x45, 0x3FFF);           // inverted phase
             sweep(20, 0x3000, 0);
             sweep(20, 0xB000 | 0x38, 0xA000 | 0x30);      // inverted from a positive level; held at 0
             voice_at(3, 0x5000, 0x1000, 0x000F, 0x0002);  // capture voice B, a fast release
             for (uint32_t v : {0u, 2u, 3u, 5u, 9u, 11u, 20u, 21u}) key_on(v);
             for (int i = 0; i < 10; i++) run(97 + 211 * i);
             w(voice_reg(11, ADSR_LO), 0x00FF);  // its sustain level now above it: sustains at once
             run(300);
             w(voice_reg(3, PITCH), 0);  // holds its sample
             run(500);
             key_off(2);
             key_off(3);  // and stops needing work within the batch
             key_off(9);
             run(700);
             run(3000);  // released, 2 and 9 step on silent
         }},
        {"pitch modulation chains across voices run whole and left to the frames",
         [this] {
             w(PMON_LO, (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 16));
             voice_at(3, 0x1000, 0x1200);
             voice_at(4, 0x5000, 0x0900);  // follows 3
             voice_at(5, 0x2000, 0x1800);  // follows 4
             voice_at(6, 0x0400, 0x1000);  // follows 5, in a capture buffer: left to the frames
             voice_at(7, 0x1000, 0x0800);  // follows 6, so frame by frame too
             voice_at(8, 0x3000, 0x2000);  // follows 7
             voice_at(15, 0x1000, 0x1000);
             voice_at(16, 0x5000, 0x0C00);  // follows 15
             for (uint32_t v : {3u, 4u, 5u, 6u, 7u, 8u, 15u, 16u}) key_on(v);
             voice_at(1, 0x1000, 0x1000);  // capture voice A writes into 6's blocks
             key_on(1);
             for (int i = 0; i < 8; i++) run(300 + 170 * i);
             key_off(3);
             run(2500);
         }},
        {"noise voices, reverb sends and the capture voices",
         [this] {
             w(CTRL, 0x8000 | 0x80 | (0x9 << 10) | (2 << 8));
             w(REV_BASE, 0x6000 / 8);
             w(REV_VOL_L, 0x2000);
             w(REV_VOL_R, 0x2000);
             const uint16_t preset[32] = {0x10,   0x08,   0x6000, 0x5000, 0x4000, 0x3000, 0x2000, 0x1000,
                                          0x3000, 0x2000, 0x300,  0x2F0,  0x200,  0x1F0,  0x180,  0x170,
                                          0x2F8,  0x2E8,  0x100,  0x0F0,  0x90,   0x80,   0x70,   0x60,
                                          0x50,   0x48,   0x40,   0x38,   0x30,   0x28,   0x7000, 0x7000};
             for (uint32_t i = 0; i < 32; i++) w(REVERB + 2 * i, preset[i]);
             w(NON_LO, (1u << 3) | (1u << 10));
             w(EON_LO, (1u << 1) | (1u << 3) | (1u << 11));
             voice_at(1, 0x1000, 0x1000);
             voice_at(3, 0x2000, 0x0800);  // noise
             voice_at(10, 0x5000, 0x1000, 0x00FF, 0x0002);
             voice_at(11, 0x5000, 0x3000);
             voice_at(12, 0x6000 + 0x40, 0x3FFF);  // in the reverb's area while it writes
             // Ends, then walks from its loop address into the reverb's area.
             voice_at(13, 0x3000, 0x3FFF);
             w(voice_reg(13, REPEAT), (0x6000 - 0x20) / 8);
             for (uint32_t v : {1u, 3u, 10u, 11u, 12u, 13u}) key_on(v);
             for (int i = 0; i < 6; i++) run(400 + 333 * i);
             w(CTRL, 0x8000);  // the reverb stops writing: its area is safe again
             run(1500);
         }},
        {"private voices beside console ones, and the interrupt armed",
         [this] {
             const SpuPrivateRegs regs{0x3000, 0x8000 | 0x1F, 0x1400, 0, 0x00FF, 0x0004, 0, 0};
             ASSERT_EQ(spu_private_voice_play(2, 3, &regs, 0), 1);
             ASSERT_EQ(spu_private_voice_play(5, 3, &regs, 3), 1);  // noise and reverb modes
             voice_at(0, 0x1000, 0x1000);
             voice_at(14, 0x3000, 0x0800);
             key_on(0);
             key_on(14);
             run(900);
             w(IRQ_ADDR, (0x1000 + 5 * 16) / 8);
             w(CTRL, 0x8000 | 0x40);
             run(900);  // voice 0 reaches the block and raises it
             EXPECT_NE(r(STATUS) & 0x40, 0u);
             run(600);
             w(CTRL, 0x8000);
             run(2000);
         }},
    };
    expect_roads_agree(cases, spu::voice_runs_whole, trace, [this] { prepare(); });
}

}  // namespace
