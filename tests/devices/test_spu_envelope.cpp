// ADSR envelopes read back through the voice's envelope register once per
// output frame, against the timing the rates define; and volume sweeps.
#include <cmath>

#include "devices/spu_envelope.h"
#include "spu_test_util.h"

namespace {

using namespace spu_test;

// Frames for a linear rise to 0x7FFF by `step` every `every` frames, or
// with the exponential slow-down (every 4x slower from 0x6000).
uint32_t linear_attack_frames(uint32_t step, uint32_t every, bool exponential) {
    if (!exponential) return (0x7FFF + step - 1) / step * every;
    const uint32_t n1 = (0x6000 + step - 1) / step;
    const uint32_t n2 = (0x7FFF - n1 * step + step - 1) / step;
    return n1 * every + n2 * every * 4;
}

// Frames for an exponential fall of level / K a frame, K = 2^(1+shift), taken
// in whole units rounded away from zero (about half a unit more a frame):
// level + K/2 then falls by the factor (1 - 1/K).
double exp_frames(double from, double to, uint32_t shift) {
    const double k = std::ldexp(1.0, int(1 + shift));
    return std::log((to + k / 2) / (from + k / 2)) / std::log(1.0 - 1.0 / k);
}

struct AdsrCase {
    const char* what;
    uint16_t adsr_lo, adsr_hi;
    uint32_t attack_frames;    // exact
    double decay_frames;       // to below the sustain level, from the rate
    uint32_t sustain_frames;   // observed span of the sustain phase
    int32_t sustain_delta;     // level change over it (linear), or 0 for the half-life check
    double sustain_half_life;  // exponential sustain: frames to half the level
    double release_frames;     // to off
    bool release_exact;
};

class SpuEnvelope : public SpuTest {
  protected:
    int32_t level() { return int16_t(r(voice_reg(0, ENV))); }
};

TEST_F(SpuEnvelope, PhasesFollowTheirRatesAtThreeSettings) {
    const AdsrCase cases[] = {
        // Linear attack rate 0x20: +56 a frame. Decay shift 8 to sustain level 8 (0x4800).
        // Sustain linear decrease at rate 0x2C: -8 a frame. Release linear shift 6: -256 a frame.
        {"linear", 0x2088, 0x4000 | (0x2C << 6) | 6, linear_attack_frames(56, 1, false), exp_frames(0x7FFF, 0x4800, 8),
         100, -800, 0, 0, true},
        // Exponential attack rate 0x30: +7 every 2 frames, every 8 above 0x6000. Decay shift 10
        // to level 12 (0x6800). Sustain linear increase at rate 0x40: +7 every 32 frames.
        // Release exponential shift 10.
        {"exponential attack", 0xB0AC, (0x40 << 6) | 0x20 | 10, linear_attack_frames(7, 2, true),
         exp_frames(0x7FFF, 0x6800, 10), 320, 70, 0, 0, false},
        // Linear attack rate 0x3A: +5 every 8 frames. Decay shift 0 halves at once, level 15 ends
        // it on its first step. Sustain exponential decrease at rate 0x20. Release shift 0.
        {"exponential sustain", 0x3A0F, 0xC000 | (0x20 << 6) | 0, linear_attack_frames(5, 8, false), 1.0, 0, 0,
         exp_frames(16383, 8191, 8), 2, true},
    };
    for (const AdsrCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        spu_on();
        upload(0x1000,
               std::vector<uint8_t>{0x00, START_FLAG | END | REPEAT_FLAG, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        voice_at(0, 0x1000, 0x1000, c.adsr_lo, c.adsr_hi);
        w(KON_LO, 1);

        uint32_t n = 0;
        while (level() < 0x7FFF && n < 1000000) {
            frames(1);
            n++;
        }
        EXPECT_EQ(n, c.attack_frames) << "attack";

        n = 0;
        while (spu_voice_phase(0) != 2 && n < 100000) {
            frames(1);
            n++;
        }
        EXPECT_NEAR(double(n), c.decay_frames, c.decay_frames * 0.01 + 1.0) << "decay";
        EXPECT_LT(uint32_t(level()), ((c.adsr_lo & 0xFu) + 1u) * 0x800u);

        if (c.sustain_half_life > 0) {
            const int32_t start = level();
            n = 0;
            while (level() > start / 2 && n < 100000) {
                frames(1);
                n++;
            }
            EXPECT_NEAR(double(n), c.sustain_half_life, c.sustain_half_life * 0.01 + 1.0) << "sustain half-life";
        } else {
            const int32_t start = level();
            frames(c.sustain_frames);
            EXPECT_EQ(level() - start, c.sustain_delta) << "sustain";
        }

        const int32_t at_release = level();
        w(KOFF_LO, 1);
        n = 0;
        while (spu_voice_on(0) && n < 1000000) {
            frames(1);
            n++;
        }
        EXPECT_EQ(level(), 0);
        if (c.release_exact) {
            const uint32_t step = 8u << (11 - (c.adsr_hi & 0x1Fu));
            EXPECT_EQ(n, (uint32_t(at_release) + step - 1) / step) << "linear release";
        } else {
            // Exponential: the half-life holds until the steps are whole units.
            EXPECT_GT(n, uint32_t(exp_frames(at_release, 2048, c.adsr_hi & 0x1Fu))) << "exponential release";
        }
    }
}

TEST_F(SpuEnvelope, AttackAtFullLevelRunsADecayStepOnTheSameFrame) {
    spu_on();
    upload(0x1000,
           std::vector<uint8_t>{0x00, START_FLAG | END | REPEAT_FLAG, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    voice_at(0, 0x1000, 0x1000, 0x0000 | (0 << 4) | 0, 0);  // attack rate 0, decay shift 0, sustain level 0
    w(KON_LO, 1);
    for (int i = 0; i < 4 && level() < 0x7FFF; i++) frames(1);  // +14336 a frame
    ASSERT_EQ(level(), 0x7FFF);
    ASSERT_EQ(spu_voice_phase(0), 0);
    frames(1);
    EXPECT_EQ(spu_voice_phase(0), 1);
    EXPECT_EQ(level(), 0x3FFF) << "decay shift 0 halves the level in the frame that left attack";
}

TEST_F(SpuEnvelope, RatesThatNeverMoveStayPut) {
    spu_on();
    upload(0x1000,
           std::vector<uint8_t>{0x00, START_FLAG | END | REPEAT_FLAG, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    voice_at(0, 0x1000, 0x1000, 0x7F00, 0);  // attack rate 127
    w(KON_LO, 1);
    frames(70000);
    EXPECT_EQ(level(), 0);
    voice_at(1, 0x1000, 0x1000, 0x000F, 0x001F);  // release shift 31
    w(KON_LO, 2);
    frames(4);
    const int32_t l = int16_t(r(voice_reg(1, ENV)));
    w(KOFF_LO, 2);
    frames(70000);
    EXPECT_EQ(int16_t(r(voice_reg(1, ENV))), l);
    EXPECT_TRUE(spu_voice_on(1));
}

TEST(SpuSweep, StepsLikeAnEnvelopeAndHonoursPhaseInversion) {
    struct Case {
        const char* what;
        uint16_t reg;
        int16_t start;
        uint32_t frames;
        int16_t expect;
    } cases[] = {
        {"no sweep without bit 15", 0x0000, 100, 10, 100},
        {"linear increase rate 0x20: +56 a frame", 0x8000 | 0x20, 0, 10, 560},
        {"linear decrease rate 0x20: -64 a frame", 0x8000 | 0x2000 | 0x20, 1000, 10, 360},
        {"clamped at 0x7FFF", 0x8000 | 0x00, 0x7F00, 3, 0x7FFF},
        {"inverted phase counts the magnitude negative", 0x8000 | 0x1000 | 0x20, -100, 2, -212},
        {"exponential decrease halves at shift 0", 0x8000 | 0x6000 | 0x00, 0x4000, 1, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpuSweep s{c.start, 0};
        for (uint32_t i = 0; i < c.frames; i++) sweep_env_step(&s, c.reg);
        EXPECT_EQ(s.level, c.expect);
    }
}

}  // namespace
