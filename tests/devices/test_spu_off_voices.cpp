// Voices keyed off that still step (a pitch left set, a block's end reached)
// run their batch at once: the sound, the sound RAM, the flags, the
// interrupt and every voice's state must be what stepping them frame by
// frame with the others gives.
#include <functional>
#include <string>

#include "devices/spu_internal.h"
#include "spu_test_util.h"

namespace {

using namespace spu_test;

class SpuOffVoices : public SpuTest {
  protected:
    void TearDown() override { spu::off_voices_whole(true); }

    const std::vector<uint8_t> looped = adpcm_encode(sine(28 * 8, 28, 9000), loop_flags(8));
    const std::vector<uint8_t> once = adpcm_encode(sine(28 * 3, 40, 12000), {0, 0, END});
    // Six blocks whose loop starts at the third: a voice keeps stepping over them.
    const std::vector<uint8_t> tail = adpcm_encode(sine(28 * 6, 33, 7000), {0, 0, START_FLAG, 0, 0, END | REPEAT_FLAG});
    // One block looping on itself, and 64 blocks whose ninth repeats from the first.
    const std::vector<uint8_t> short_loop = adpcm_encode(sine(28, 14, 8000), {START_FLAG | END | REPEAT_FLAG});
    const std::vector<uint8_t> wide =
        adpcm_encode(sine(28 * 64, 51, 10000), {START_FLAG, 0, 0, 0, 0, 0, 0, 0, END | REPEAT_FLAG});

    std::vector<uint32_t> trace;
    void note() {
        for (uint32_t f : pop_all()) trace.push_back(f);
        trace.push_back(r(ENDX_LO) | (r(ENDX_LO + 2) << 16));
        trace.push_back(r(STATUS) | (i_stat << 16));
        for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++) {
            const spu::SpuVoice& vc = spu::g.voices[v];
            trace.push_back(uint32_t(vc.pos) ^ vc.pitch_frac << 8 ^ vc.addr << 12);
            trace.push_back(vc.loop_addr ^ uint32_t(vc.block_flags) << 20 ^ uint32_t(vc.phase) << 28);
            trace.push_back(uint32_t(uint16_t(vc.s1)) | uint32_t(uint16_t(vc.s2)) << 16);
            trace.push_back(uint32_t(uint16_t(vc.env_level)) | uint32_t(vc.on) << 16);
            trace.push_back(r(voice_reg(v, REPEAT)));
        }
        // The event ring in its order: key-ons, loops, the interrupt.
        trace_events_and_ram(trace, 256, 0x6000);
    }
    void run(uint64_t n) {
        frames(n);
        note();
    }
    void prepare() {
        spu_on();
        upload(0x1000, looped);
        upload(0x3000, once);
        upload(0x7000, tail);
        upload(0x2000, short_loop);
        upload(0x5000, wide);
        upload(0x0400, once);  // in the capture buffers: the batch's writes reach it
        ASSERT_EQ(spu_register_sample_bank(3, once.data(), uint32_t(once.size())), 1);
    }
    // A voice that sounds a while and is keyed off with its pitch left set.
    void sound_and_leave(uint32_t v, uint32_t addr, uint16_t pitch, uint64_t n) {
        voice_at(v, addr, pitch, 0x000F, 0x0004);
        key_on(v);
        frames(n);
        key_off(v);
    }
};

TEST_F(SpuOffVoices, OffVoicesRunWholeExactlyAsFrameByFrame) {
    struct Case {
        const char* name;
        std::function<void()> steps;
    };
    const Case cases[] = {
        {"voices left stepping under sounding ones, through loops and ends",
         [this] {
             sound_and_leave(2, 0x1000, 0x0C00, 40);
             sound_and_leave(5, 0x3000, 0x1000, 10);  // steps on past its end
             sound_and_leave(9, 0x7000, 0x3FFF, 30);
             w(voice_reg(11, PITCH), 0x0400);  // never keyed on
             voice_at(0, 0x1000, 0x1000);
             key_on(0);
             for (int i = 0; i < 12; i++) run(97 + 61 * i);
             w(voice_reg(9, PITCH), 0);
             run(300);
             w(voice_reg(9, PITCH), 0x5000);  // above the limit
             run(800);
         }},
        {"pitch modulation from sounding and silent voices below",
         [this] {
             w(PMON_LO, (1u << 4) | (1u << 7) | (1u << 8));
             voice_at(3, 0x1000, 0x1200);
             key_on(3);                               // 4 follows a sounding voice
             sound_and_leave(4, 0x1000, 0x0900, 20);  // and stays mixed with it
             sound_and_leave(6, 0x1000, 0x0800, 20);  // 7 follows a voice keyed off
             sound_and_leave(7, 0x7000, 0x1100, 20);
             sound_and_leave(8, 0x1000, 0x2000, 20);  // 8 follows 7, keyed off too
             run(500);
             run(300);  // 4 keyed off below a voice still sounding
             key_off(3);
             run(2000);
         }},
        {"blocks in a capture buffer the batch writes go frame by frame",
         [this] {
             voice_at(1, 0x1000, 0x1000);  // capture voice A fills the buffer at 0x800
             key_on(1);
             sound_and_leave(15, 0x0800, 0x3000, 10);
             sound_and_leave(16, 0x3000, 0x1000, 10);  // beside it, whole
             for (int i = 0; i < 6; i++) run(300 + 170 * i);
         }},
        {"blocks in the reverb's area go frame by frame while it writes",
         [this] {
             w(REV_BASE, 0x5000 / 8);
             w(CTRL, 0x8000 | 0x80);
             w(REV_VOL_L, 0x2000);
             w(REV_VOL_R, 0x2000);
             w(EON_LO, 1u << 13);
             voice_at(13, 0x1000, 0x1000);
             key_on(13);
             sound_and_leave(12, 0x5000, 0x0100, 10);  // slower than the reverb's pointer
             run(90);
             // Then faster: it reaches the ninth block after the pointer cleared its flags.
             w(voice_reg(12, PITCH), 0x3FFF);
             for (int i = 0; i < 8; i++) run(250 + 90 * i);
             w(CTRL, 0x8000);  // the reverb stops writing: the area is safe again
             run(900);
         }},
        {"a sample bank voice and the interrupt on a block ahead",
         [this] {
             ASSERT_EQ(spu_bind_next_voice_bank(10, 3), 1);
             sound_and_leave(10, 0, 0x1000, 20);
             sound_and_leave(14, 0x7000, 0x1000, 20);
             voice_at(0, 0x2000, 0x3FFF);  // loops while 14 steps on
             key_on(0);
             run(400);
             w(IRQ_ADDR, (0x7000 + 4 * 16) / 8);
             w(CTRL, 0x8000 | 0x40);
             run(900);  // voice 14 reaches the block and raises it
             EXPECT_NE(r(STATUS) & 0x40, 0u);
             w(CTRL, 0x8000);
             run(300);
         }},
    };
    expect_roads_agree(cases, spu::off_voices_whole, trace, [this] { prepare(); });
}

}  // namespace
