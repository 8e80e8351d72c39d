// ADSR envelopes and volume sweeps, inline for the mixer's voice loop. Both
// move a level in steps paced by a counter: every frame the counter grows by
// an increment taken from the rate, and when its bit 15 becomes set the level
// moves by one step.
#pragma once
#include "devices/spu_internal.h"

namespace spu {
namespace env {

constexpr int32_t LEVEL_MAX = 0x7FFF;
constexpr int32_t EXP_SLOW_LEVEL = 0x6000;  // exponential increases slow down above this
constexpr uint32_t RATE_NEVER = 127;        // the counter never moves at this rate
constexpr uint32_t RELEASE_NEVER_SHIFT = 31;

struct Step {
    int32_t step;
    int32_t inc;
};

// Counter increment and base step of a 7-bit rate (shift << 2 | step bits).
inline Step rate_step(uint32_t shift, uint32_t step_bits, bool decrease) {
    Step s;
    s.inc = shift < 12 ? 0x8000 : 0x8000 >> (shift - 11);
    if (s.inc == 0 && ((shift << 2) | step_bits) != RATE_NEVER) s.inc = 1;
    s.step = decrease ? (-8 + int32_t(step_bits)) : (7 - int32_t(step_bits));
    if (shift < 11) s.step <<= (11 - shift);
    return s;
}

// An exponential increase above 0x6000 runs slower, the same way for attack,
// sustain and sweeps.
inline void slow_down(Step& s, uint32_t shift, uint32_t step_bits) {
    if (shift < 10) {
        s.step >>= 2;
    } else if (shift == 10) {
        s.step >>= 1;
        s.inc = 0x4000;
    } else {
        s.inc >>= 2;
        if (s.inc == 0 && ((shift << 2) | step_bits) != RATE_NEVER) s.inc = 1;
    }
}

// One phase step of counter and level; true when the level moved (it stays
// within 0..0x7FFF).
inline bool advance(int32_t& level, int32_t& counter, uint32_t shift, uint32_t step_bits, bool decrease,
                    bool exponential, bool never = false) {
    Step s = rate_step(shift, step_bits, decrease);
    if (never) s.inc = 0;
    if (!decrease && exponential && level >= EXP_SLOW_LEVEL) slow_down(s, shift, step_bits);
    counter += s.inc;
    if (!(counter & 0x8000)) return false;
    counter = 0;
    const int32_t delta = (decrease && exponential) ? (level * s.step) >> 15 : s.step;
    level += delta;
    level = level < 0 ? 0 : level > LEVEL_MAX ? LEVEL_MAX : level;
    return true;
}

}  // namespace env

inline void envelope_step(uint32_t v) {
    using namespace env;
    SpuVoice& vc = g.voices[v];
    const uint16_t* r = voice_regs(v);
    const uint16_t lo = r[V_ADSR_LO], hi = r[V_ADSR_HI];
    int32_t level = vc.env_level;
    if (vc.phase == PH_ATTACK) {
        if (level >= LEVEL_MAX) {
            vc.phase = PH_DECAY;  // and this frame runs a decay step
        } else {
            const uint32_t rate = (lo >> 8) & 0x7Fu;
            advance(level, vc.env_counter, rate >> 2, rate & 3u, false, lo & 0x8000u);
            vc.env_level = int16_t(level);
            return;
        }
    }
    switch (vc.phase) {
    case PH_DECAY: {
        advance(level, vc.env_counter, (lo >> 4) & 0xFu, 0, true, true);
        vc.env_level = int16_t(level);
        if (uint32_t(level) < ((lo & 0xFu) + 1u) * 0x800u) vc.phase = PH_SUSTAIN;
        break;
    }
    case PH_SUSTAIN: {
        const uint32_t rate = (hi >> 6) & 0x7Fu;
        advance(level, vc.env_counter, rate >> 2, rate & 3u, hi & 0x4000u, hi & 0x8000u);
        vc.env_level = int16_t(level);
        break;
    }
    case PH_RELEASE: {
        const uint32_t shift = hi & 0x1Fu;
        advance(level, vc.env_counter, shift, 0, true, hi & 0x20u, shift == RELEASE_NEVER_SHIFT);
        vc.env_level = int16_t(level);
        break;
    }
    default: break;
    }
}

// One step of a volume being swept by its register (bit 15 set: sweep mode).
inline void sweep_step(SpuSweep& sweep, uint16_t reg) {
    if (!(reg & 0x8000u)) return;
    const bool inverted = reg & 0x1000u;
    int32_t mag = inverted ? -int32_t(sweep.level) : sweep.level;
    mag = mag < 0 ? 0 : mag > 0x7FFF ? 0x7FFF : mag;
    const uint32_t rate = reg & 0x7Fu;
    if (env::advance(mag, sweep.counter, rate >> 2, rate & 3u, reg & 0x2000u, reg & 0x4000u))
        sweep.level = int16_t(inverted ? -mag : mag);
}

}  // namespace spu
