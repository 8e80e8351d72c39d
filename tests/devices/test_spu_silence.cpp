// A batch in which nothing can sound is taken whole: the counters it moves
// (noise, reverb pointer and phase, capture position, CD underflow, volume
// sweeps) must end where frame-by-frame mixing leaves them, so whatever
// sounds next, and every byte of the state, is the same.
#include <functional>

#include "devices/spu_internal.h"
#include "spu_test_util.h"

namespace {

using namespace spu_test;

class SpuSilence : public SpuTest {
  protected:
    void TearDown() override { spu::silent_batches_whole(true); }

    const std::vector<uint8_t> once = adpcm_encode(sine(28 * 6, 36, 14000), {0, 0, 0, 0, 0, END});
    const std::vector<uint8_t> looped = adpcm_encode(sine(28 * 4, 28, 9000), loop_flags(4));

    std::vector<uint32_t> trace;
    void run(uint64_t n) {
        frames(n);
        for (uint32_t f : pop_all()) trace.push_back(f);
        std::vector<uint8_t> snap(spu_snapshot_bytes());
        spu_snapshot_write(snap.data());
        uint32_t h = 2166136261u;  // FNV-1a over the whole state and sound RAM
        for (uint8_t b : snap) h = (h ^ b) * 16777619u;
        for (uint32_t i = 0; i < spu_get_ram_bytes(); i++) h = (h ^ spu_get_ram()[i]) * 16777619u;
        trace.push_back(h);
        trace.push_back(i_stat);
        SpuDebugInfo info{};
        spu_debug_info(&info);  // the meters the debug views show
        trace.push_back(uint32_t(info.cd_underflow_frames));
        trace.push_back(uint32_t(info.nonzero_frames));
        trace.push_back(uint32_t(info.peak));
    }
    // Odd lengths: the reverb's half rate, the capture buffers' wrap, batches of 2048.
    void run_pieces() {
        for (uint64_t n : {1, 3, 700, 2049, 5, 513}) run(n);
    }
    void reverb_preset() {
        w(REV_BASE, 0xE000);
        for (uint32_t i = 0; i < 32; i++) w(REVERB + 2 * i, uint16_t(0x40 + 0x2F1 * i));
        w(REV_VOL_L, 0x3000);
        w(REV_VOL_R, 0x2800);
    }
    void key_on(uint32_t v) { w(KON_LO, 1u << v); }
};

TEST_F(SpuSilence, SilentBatchesTakenWholeLeaveWhatFrameByFrameLeaves) {
    struct Case {
        const char* name;
        std::function<void()> steps;
    };
    const Case cases[] = {
        {"a sound ends, its reverb muted, then noise and the reverb again",
         [this] {
             spu_on(0x0080 | (0x5 << 10) | (2 << 8));
             reverb_preset();
             w(EON_LO, 0x3);
             voice_at(0, 0x1000, 0x1400);
             key_on(0);
             run(300);  // the sample ends: the voice leaves the work set
             w(voice_reg(0, PITCH), 0);
             w(REV_VOL_L, 0);
             w(REV_VOL_R, 0);
             w(CTRL, 0x8000 | (0x5 << 10) | (2 << 8));
             run_pieces();
             w(NON_LO, 0x2);
             voice_at(1, 0x2000);
             key_on(1);
             run(200);
             w(REV_VOL_L, 0x3000);
             w(CTRL, 0x8080 | (0x5 << 10));
             run(900);
         }},
        {"the noise clock, slow and fast, heard after each silence",
         [this] {
             w(NON_LO, 0x1);
             for (uint32_t shift : {0u, 9u, 13u, 14u, 15u}) {
                 spu_on(uint16_t((shift << 10) | (3u << 8)));
                 run_pieces();
                 voice_at(0, 0x2000);
                 key_on(0);
                 run(40);
                 w(KOFF_LO, 0x1);
                 run(200);
                 w(voice_reg(0, PITCH), 0);
                 run(30);
             }
         }},
        {"CD audio runs dry, then more comes",
         [this] {
             spu_on(0x0005);
             reverb_preset();
             w(REV_VOL_L, 0);
             w(REV_VOL_R, 0);
             w(CD_VOL_L, 0x7FFF);
             w(CD_VOL_R, 0x5000);
             std::vector<uint32_t> cd(1500);
             for (size_t i = 0; i < cd.size(); i++) cd[i] = uint32_t(i * 0x01230457u);
             // Its next to last frame feeds the reverb's input, held into the silence.
             spu_cd_audio_push(cd.data(), 1002);
             run(1002);
             run_pieces();
             spu_cd_audio_push(cd.data() + 1002, 498);
             run(600);
         }},
        {"volumes sweep while nothing sounds",
         [this] {
             spu_on();
             w(MAIN_L, 0x8000 | 0x0025);
             w(MAIN_R, 0x9000 | 0x2030);
             voice_at(2, 0x2000, 0);
             w(voice_reg(2, VOL_L), 0x8000 | 0x4022);
             w(voice_reg(2, VOL_R), 0x8000 | 0x2010);
             run_pieces();
             w(voice_reg(2, PITCH), 0x1000);
             key_on(2);
             run(700);
         }},
        {"a small reverb area at the top, gone round many times in silence",
         [this] {
             spu_on(0x0080);
             reverb_preset();
             w(REV_VOL_L, 0);
             w(REV_VOL_R, 0);
             w(CTRL, 0x8000);
             w(REV_BASE, 0xFFF0);  // 64 places
             run_pieces();
             w(REV_BASE, 0xFF00);  // 1,024 places, the pointer back at the base
             run(5000);
             w(REV_VOL_L, 0x3000);
             w(CTRL, 0x8080);
             voice_at(0, 0x2000);
             key_on(0);
             run(300);
         }},
        {"an interrupt address in a capture buffer",
         [this] {
             spu_on(0x0040);
             w(IRQ_ADDR, (0x0800 + 0x1F0) / 8);  // voice 1's buffer, 248 frames on
             run_pieces();
             w(CTRL, 0x8000);
             w(CTRL, 0x8040);  // acknowledged, armed again
             run(1000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> got[2];
        for (int whole = 0; whole < 2; whole++) {
            SetUp();
            spu::silent_batches_whole(whole != 0);
            upload(0x1000, once);
            upload(0x2000, looped);
            trace.clear();
            c.steps();
            got[whole] = trace;
        }
        ASSERT_EQ(got[0].size(), got[1].size());
        for (size_t i = 0; i < got[0].size(); i++) ASSERT_EQ(got[0][i], got[1][i]) << "entry " << i;
    }
}

}  // namespace
