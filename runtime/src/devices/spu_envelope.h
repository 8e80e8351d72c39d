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

// The step and counter increment in force at a level.
inline Step step_at(int32_t level, uint32_t shift, uint32_t step_bits, bool decrease, bool exponential, bool never) {
    Step s = rate_step(shift, step_bits, decrease);
    if (never) s.inc = 0;
    if (!decrease && exponential && level >= EXP_SLOW_LEVEL) slow_down(s, shift, step_bits);
    return s;
}

// The level after a step that moves it (it stays within 0..0x7FFF).
inline int32_t moved(int32_t level, const Step& s, bool decrease, bool exponential) {
    const int32_t delta = (decrease && exponential) ? (level * s.step) >> 15 : s.step;
    level += delta;
    return level < 0 ? 0 : level > LEVEL_MAX ? LEVEL_MAX : level;
}

// One phase step of counter and level; true when the level moved.
inline bool advance(int32_t& level, int32_t& counter, uint32_t shift, uint32_t step_bits, bool decrease,
                    bool exponential, bool never = false) {
    const Step s = step_at(level, shift, step_bits, decrease, exponential, never);
    counter += s.inc;
    if (!(counter & 0x8000)) return false;
    counter = 0;
    level = moved(level, s, decrease, exponential);
    return true;
}

// How a counter-paced level goes on while its rate holds: the increment, and
// whether a step leaves the level where it is (held at a bound).
struct Pace {
    int32_t inc;
    bool held;
};
constexpr uint32_t QUIET_ALWAYS = ~0u;

// The frames ahead whose steps only add to the counter.
inline uint32_t quiet_frames(int32_t counter, const Pace& p) {
    if (p.inc == 0) return QUIET_ALWAYS;
    if (counter < 0 || counter > 0x7FFF) return 0;
    return p.held ? QUIET_ALWAYS : uint32_t(0x7FFF - counter) / uint32_t(p.inc);
}

// The counter after m frames no more than quiet_frames allows.
inline int32_t counter_after(int32_t counter, const Pace& p, uint32_t m) {
    if (p.inc == 0) return counter;
    if (!p.held) return counter + int32_t(m) * p.inc;
    const uint32_t first = uint32_t(0x7FFF - counter) / uint32_t(p.inc) + 1;  // frames to the first step
    if (m < first) return counter + int32_t(m) * p.inc;
    const uint32_t period = 0x7FFFu / uint32_t(p.inc) + 1;
    return int32_t((m - first) % period) * p.inc;
}

}  // namespace env

// The rate of the envelope's phase, after the attack gives way at the top;
// false for a phase that does not step.
struct EnvRate {
    uint32_t shift, step_bits;
    bool decrease, exponential, never;
};

inline bool envelope_rate(uint8_t phase, uint16_t lo, uint16_t hi, EnvRate& e) {
    switch (phase) {
    case PH_ATTACK: {
        const uint32_t rate = (lo >> 8) & 0x7Fu;
        e = EnvRate{rate >> 2, rate & 3u, false, (lo & 0x8000u) != 0, false};
        return true;
    }
    case PH_DECAY: e = EnvRate{(lo >> 4) & 0xFu, 0, true, true, false}; return true;
    case PH_SUSTAIN: {
        const uint32_t rate = (hi >> 6) & 0x7Fu;
        e = EnvRate{rate >> 2, rate & 3u, (hi & 0x4000u) != 0, (hi & 0x8000u) != 0, false};
        return true;
    }
    case PH_RELEASE: {
        const uint32_t shift = hi & 0x1Fu;
        e = EnvRate{shift, 0, true, (hi & 0x20u) != 0, shift == env::RELEASE_NEVER_SHIFT};
        return true;
    }
    default: return false;
    }
}

// The envelope's pace while its phase holds; false when the next frame
// changes its phase whatever the counter does (the attack at the top, a
// decay below its sustain level, a release ended), or it would not step.
inline bool envelope_pace(const SpuVoice& vc, const uint16_t* r, env::Pace& p) {
    const uint16_t lo = r[V_ADSR_LO], hi = r[V_ADSR_HI];
    const int32_t level = vc.env_level;
    if (vc.phase == PH_ATTACK && level >= env::LEVEL_MAX) return false;
    if (vc.phase == PH_DECAY && uint32_t(level) < ((lo & 0xFu) + 1u) * 0x800u) return false;
    if (vc.phase == PH_RELEASE && level == 0) return false;
    EnvRate e;
    if (!envelope_rate(vc.phase, lo, hi, e)) return false;
    const env::Step s = env::step_at(level, e.shift, e.step_bits, e.decrease, e.exponential, e.never);
    p = env::Pace{s.inc, env::moved(level, s, e.decrease, e.exponential) == level};
    return true;
}

inline void envelope_step(uint32_t v) {
    SpuVoice& vc = g.voices[v];
    const uint16_t* r = voice_regs(v);
    const uint16_t lo = r[V_ADSR_LO], hi = r[V_ADSR_HI];
    if (vc.phase == PH_ATTACK && vc.env_level >= env::LEVEL_MAX)
        vc.phase = PH_DECAY;  // and this frame runs a decay step
    EnvRate e;
    if (!envelope_rate(vc.phase, lo, hi, e)) return;
    int32_t level = vc.env_level;
    env::advance(level, vc.env_counter, e.shift, e.step_bits, e.decrease, e.exponential, e.never);
    vc.env_level = int16_t(level);
    if (vc.phase == PH_DECAY && uint32_t(level) < ((lo & 0xFu) + 1u) * 0x800u) vc.phase = PH_SUSTAIN;
}

// A swept volume's pace; a register not in sweep mode never steps.
inline env::Pace sweep_pace(const SpuSweep& sweep, uint16_t reg) {
    if (!(reg & 0x8000u)) return env::Pace{0, true};
    const bool inverted = reg & 0x1000u;
    int32_t mag = inverted ? -int32_t(sweep.level) : sweep.level;
    mag = mag < 0 ? 0 : mag > 0x7FFF ? 0x7FFF : mag;
    const uint32_t rate = reg & 0x7Fu;
    const bool decrease = reg & 0x2000u, exponential = reg & 0x4000u;
    const env::Step s = env::step_at(mag, rate >> 2, rate & 3u, decrease, exponential, false);
    const int32_t after = env::moved(mag, s, decrease, exponential);
    return env::Pace{s.inc, int16_t(inverted ? -after : after) == sweep.level};
}

}  // namespace spu

// One step of a volume being swept by its register (bit 15 set: sweep mode).
// Inline: the mixer takes it for every swept volume of every frame.
extern "C" inline void sweep_env_step(SpuSweep* sweep, uint16_t reg) {
    if (!(reg & 0x8000u)) return;
    const bool inverted = reg & 0x1000u;
    int32_t mag = inverted ? -int32_t(sweep->level) : sweep->level;
    mag = mag < 0 ? 0 : mag > 0x7FFF ? 0x7FFF : mag;
    const uint32_t rate = reg & 0x7Fu;
    if (spu::env::advance(mag, sweep->counter, rate >> 2, rate & 3u, reg & 0x2000u, reg & 0x4000u))
        sweep->level = int16_t(inverted ? -mag : mag);
}
