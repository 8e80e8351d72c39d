// The mixer keeps its voice sets from batch to batch: every way a voice can
// come to need work or change its volumes' sweep mode must show in them, so
// the sound is the same, sample for sample, as with sets built every batch.
#include <functional>
#include <string>

#include "devices/spu_internal.h"
#include "spu_test_util.h"

namespace {

using namespace spu_test;

class SpuVoiceSets : public SpuTest {
  protected:
    void TearDown() override { spu::voice_sets_keep(true); }

    const std::vector<uint8_t> looped = adpcm_encode(sine(28 * 8, 28, 9000), loop_flags(8));
    // Three blocks that end without repeating: the voice's release ends it.
    const std::vector<uint8_t> once = adpcm_encode(sine(28 * 3, 40, 12000), {0, 0, END});
    SpuPrivateRegs pregs = {0x3FFF, 0x2000, 0x0C00, 0, 0x000F, 0x0000, 0, 0};

    // Everything the guest and the host can see after a step.
    std::vector<uint32_t> trace;
    void note() {
        for (uint32_t f : pop_all()) trace.push_back(f);
        trace.push_back(r(ENDX_LO) | (r(ENDX_LO + 2) << 16));
        for (uint32_t v = 0; v < SPU_ALL_VOICES; v++)
            trace.push_back(uint32_t(uint16_t(spu_voice_env_level(v))) | uint32_t(spu_voice_on(v)) << 16);
        for (uint32_t v = 0; v < SPU_CONSOLE_VOICES; v++) trace.push_back(r(voice_reg(v, REPEAT)));
    }
    void run(uint64_t n) {
        frames(n);
        note();
    }
    void prepare() {
        spu_on();
        upload(0x1000, looped);
        upload(0x3000, once);
        ASSERT_EQ(spu_register_sample_bank(3, looped.data(), uint32_t(looped.size())), 1);
    }
};

TEST_F(SpuVoiceSets, KeptSetsMixExactlyWhatSetsBuiltEveryBatchMix) {
    struct Case {
        const char* name;
        std::function<void()> steps;
    };
    const Case cases[] = {
        {"a key-on brings in a still voice",
         [this] {
             voice_at(0, 0x1000);
             key_on(0);
             run(50);
             voice_at(20, 0x1000, 0);  // no pitch yet: off and still
             run(30);
             key_on(20);  // sounds its first samples without stepping
             run(1);
             run(40);
             w(voice_reg(20, PITCH), 0x0800);
             run(300);
         }},
        {"a pitch write brings an ended voice in and out",
         [this] {
             voice_at(7, 0x3000, 0x1000);
             key_on(7);
             run(200);  // the sample ends, the voice goes off but steps on
             w(voice_reg(7, PITCH), 0);
             run(100);
             w(voice_reg(7, PITCH), 0x2000);
             run(1);
             run(150);
         }},
        {"volumes switch into a sweep and out of it",
         [this] {
             voice_at(2, 0x1000);
             key_on(2);
             run(20);
             w(voice_reg(2, VOL_L), 0x8000 | 0x0040);  // sweeping up, linear
             run(500);
             w(voice_reg(2, VOL_R), 0x9000 | 0x0020);
             run(1);
             run(700);
             w(voice_reg(2, VOL_L), 0x1000);
             run(100);
         }},
        {"pitch modulation across a voice that leaves",
         [this] {
             w(PMON_LO, 1u << 6);
             voice_at(4, 0x1000, 0x0900);
             voice_at(5, 0x3000, 0x1800);
             voice_at(6, 0x1000, 0x1000);
             key_on(4);
             key_on(5);
             key_on(6);
             run(120);  // voice 5 ends: 6 follows silence
             w(voice_reg(5, PITCH), 0);
             run(200);
             voice_at(5, 0x1000, 0x1400);
             key_on(5);
             run(300);
         }},
        {"private voices start, change volume and stop",
         [this] {
             voice_at(1, 0x1000);
             key_on(1);
             run(10);
             // A private voice's volume sweeps only once private voices are on.
             ASSERT_EQ(spu_private_voice_volume(4, 0x8000 | 0x0030, 0x8000 | 0x2030), 1);
             run(10);
             int owner = 0;
             ASSERT_EQ(spu_private_voice_claim(&owner, 0x3), 1);  // 48 voices from now on
             run(300);
             SpuPrivateRegs swept = pregs;
             swept.vol_l = 0x8000 | 0x0030;
             swept.vol_r = 0x8000 | 0x2030;
             ASSERT_EQ(spu_private_voice_play(4, 3, &swept, 0), 1);  // from the level swept so far
             run(50);
             ASSERT_EQ(spu_private_voice_play_owned(&owner, 1, 3, &pregs, 2), 1);
             run(1);
             run(200);
             ASSERT_EQ(spu_private_voice_volume_owned(&owner, 1, 0x8000 | 0x0030, 0x1000), 1);
             run(400);
             ASSERT_EQ(spu_private_voice_play(5, 3, &pregs, 1), 1);
             run(100);
             ASSERT_EQ(spu_private_voice_stop_owned(&owner, 0x2), 1);
             run(3000);
         }},
        {"a state load puts back the voices of its time",
         [this] {
             voice_at(3, 0x1000, 0x0C00);
             key_on(3);
             run(60);
             std::vector<uint8_t> snap(spu_snapshot_bytes());
             spu_snapshot_write(snap.data());
             voice_at(9, 0x1000);
             key_on(9);
             w(voice_reg(3, VOL_L), 0x8000 | 0x0050);
             run(80);
             key_off(3);
             w(voice_reg(3, PITCH), 0);
             run(300);  // voice 3 ends and the next batch leaves it out
             run(10);
             ASSERT_EQ(spu_snapshot_read(snap.data(), uint32_t(snap.size())), 1);
             run(1);
             run(400);
         }},
    };
    expect_roads_agree(cases, spu::voice_sets_keep, trace, [this] { prepare(); });
}

}  // namespace
