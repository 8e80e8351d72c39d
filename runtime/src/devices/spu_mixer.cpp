// The mixer: catch-up from the CPU clock in batches, the voice loop, capture
// buffers, noise, half-rate reverb, main volume and the output ring the host
// pump drains. It has no clock of its own: one output frame falls due every
// 768 CPU cycles and is mixed when something next calls in.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "devices/spu_envelope.h"
#include "devices/spu_internal.h"
#include "psx_clock.h"

namespace spu {
namespace {

constexpr uint32_t RING_MASK = SPU_OUT_RING_FRAMES - 1;
constexpr uint32_t CAPTURE_BYTES = 0x400u;  // four buffers at the start of sound RAM
constexpr uint32_t CAPTURE_VOICE_A = 1, CAPTURE_VOICE_B = 3;

struct OutRing {
    uint32_t frames[SPU_OUT_RING_FRAMES];
    uint32_t head;
    uint32_t count;
    uint64_t drops;
};

struct MixerState {
    int16_t block[SPU_BATCH_FRAMES * 2];   // interleaved L, R
    uint32_t packed[SPU_BATCH_FRAMES];     // the batch as stereo words, for trace and ring
    uint32_t voice_sum[SPU_BATCH_FRAMES];  // trace tap 3
    SpuOutputGate gate;
    SpuPcmOverlay overlay;
};

OutRing s_out;
MixerState s_mix;

inline uint32_t pack(int32_t l, int32_t r) { return uint32_t(uint16_t(l)) | (uint32_t(uint16_t(r)) << 16); }

inline void capture_write(uint32_t a, int32_t v) {
    irq_test(a, a + 1);
    g_ram[a] = uint8_t(v);
    g_ram[a + 1] = uint8_t(uint32_t(v) >> 8);
}

inline void lfsr_step() {
    const uint32_t l = g.noise_lfsr;
    const uint32_t fb = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1u;
    g.noise_lfsr = uint16_t(((l << 1) | fb) ^ 1u);
}

void noise_step(Ctrl c) {
    const uint32_t shift = c.noise_shift();
    const uint32_t inc = 1u << shift;
    const uint32_t add = shift == 15 ? 4u : c.noise_step() + 4u;
    const uint32_t acc = ((g.noise_timer & 0x3FFFu) & ~(inc - 1u)) + inc;
    const uint32_t count = ((g.noise_timer >> 14) & 7u) + (acc >> 14) * add;
    g.noise_timer = ((count & 7u) << 14) | (acc & 0x3FFFu);
    if (count > 7) lfsr_step();
}

// n noise steps at once. Below shift 15 the timer's low part, aligned by the
// first step, grows by the increment and wraps at 0x4000 at most once a
// step; only its wraps move the count.
void noise_steps(Ctrl c, uint32_t n) {
    const uint32_t shift = c.noise_shift();
    if (n == 0) return;
    if (shift == 15) {
        for (uint32_t i = 0; i < n; i++) noise_step(c);
        return;
    }
    const uint32_t inc = 1u << shift, add = c.noise_step() + 4u;
    const uint64_t total = uint64_t(g.noise_timer & 0x3FFFu & ~(inc - 1u)) + uint64_t(n) * inc;
    uint32_t count = (g.noise_timer >> 14) & 7u;
    for (uint64_t wraps = total >> 14; wraps; wraps--) {
        count += add;
        if (count > 7) lfsr_step();
        count &= 7u;
    }
    g.noise_timer = (count << 14) | uint32_t(total & 0x3FFFu);
}

inline bool voice_needs_work(uint32_t v) {
    const SpuVoice& vc = g.voices[v];
    if (vc.on) return true;
    return v < SPU_CONSOLE_VOICES && (g.regs[v * 8 + V_PITCH] != 0 || vc.pos >= int32_t(BLOCK_SAMPLES));
}

// The 24 voice bits of a register pair (voices 0-15, then 16-23).
inline uint32_t voice_mask(uint32_t lo_reg) { return g.regs[lo_reg] | (uint32_t(g.regs[lo_reg + 1] & 0xFFu) << 16); }

inline void pitch_step(uint32_t v, int32_t prev_out, uint32_t pmon) {
    SpuVoice& vc = g.voices[v];
    uint32_t step = voice_regs(v)[V_PITCH];
    if (v >= 1 && v < SPU_CONSOLE_VOICES && ((pmon >> v) & 1u))
        step = uint32_t((int32_t(int16_t(step)) * (prev_out + 0x8000)) >> 15) & 0xFFFFu;
    if (step >= 0x4000u) step = 0x4000u;
    const uint32_t t = step + vc.pitch_frac;
    vc.pos += int32_t(t >> 12);
    vc.pitch_frac = t & 0xFFFu;
}

// The voices a batch walks: those whose volume registers sweep, and those
// that can need work. No register changes inside a batch, and a voice off,
// still and short of its block's end stays so; one out of the set at the
// batch's start needs no work in any of its frames.
struct BatchVoices {
    uint64_t sweep, work;
};

bool s_keep_sets = true;

inline void voice_sets_put(uint32_t v, uint64_t& sweep, uint64_t& work) {
    const uint64_t bit = 1ull << v;
    const uint16_t* r = voice_regs(v);
    if ((r[V_VOL_L] | r[V_VOL_R]) & 0x8000u) sweep |= bit;
    else sweep &= ~bit;
    if (voice_needs_work(v)) work |= bit;
    else work &= ~bit;
}

// The sets at a batch's start. Kept from the last batch, only the voices
// touched since are looked at again, and those that stopped needing work
// leave; a voice untouched and out of the set stays out, as between the
// frames of a batch. Either way they are what a build from nothing gives.
BatchVoices batch_voices(uint32_t nvoices) {
    if (!s_keep_sets || !g.sets_valid || g.sets_voices != nvoices) {
        uint64_t sweep = 0, work = 0;
        for (uint32_t v = 0; v < nvoices; v++) voice_sets_put(v, sweep, work);
        g.set_sweep = sweep;
        g.set_work = work;
        g.sets_voices = nvoices;
        g.sets_valid = 1;
    } else {
        uint64_t sweep = g.set_sweep, work = g.set_work;
        const uint64_t in_range = nvoices == 64 ? ~0ull : (1ull << nvoices) - 1;
        for (uint64_t m = g.set_touched & in_range; m; m &= m - 1)
            voice_sets_put(uint32_t(__builtin_ctzll(m)), sweep, work);
        for (uint64_t m = work; m; m &= m - 1) {
            const uint32_t v = uint32_t(__builtin_ctzll(m));
            if (!voice_needs_work(v)) work &= ~(1ull << v);
        }
        g.set_sweep = sweep;
        g.set_work = work;
    }
    g.set_touched = 0;
    return BatchVoices{g.set_sweep, g.set_work};
}

inline bool main_sweeps() { return (g.regs[R_MAIN_L] | g.regs[R_MAIN_R]) & 0x8000u; }

// A frame's step of the volumes: most are fixed, only registers in sweep
// mode (bit 15) step.
inline void sweeps_step(uint64_t voices) {
    if (main_sweeps()) {
        sweep_env_step(&g.sweep_main[0], g.regs[R_MAIN_L]);
        sweep_env_step(&g.sweep_main[1], g.regs[R_MAIN_R]);
    }
    for (uint64_t m = voices; m; m &= m - 1) {
        const uint32_t v = uint32_t(__builtin_ctzll(m));
        const uint16_t* r = voice_regs(v);
        sweep_env_step(&g.sweep_voice[v][0], r[V_VOL_L]);
        sweep_env_step(&g.sweep_voice[v][1], r[V_VOL_R]);
    }
}

// Voices mixed over a whole batch at once, one after the other, before the
// frames that mix the rest: their sums per frame, the outputs a voice above
// or a capture buffer takes, and their loop events, held back so the event
// ring keeps frame order.
struct RunEvent {
    uint32_t frame;
    uint8_t voice, kind;
    uint32_t address;
};

struct VoiceRuns {
    uint64_t voices;
    int32_t dry_l[SPU_BATCH_FRAMES], dry_r[SPU_BATCH_FRAMES];
    int32_t wet_l[SPU_BATCH_FRAMES], wet_r[SPU_BATCH_FRAMES];
    int16_t out[SPU_CONSOLE_VOICES][SPU_BATCH_FRAMES];
    int16_t noise[SPU_BATCH_FRAMES];
    bool noise_ready;
    int32_t dl[SPU_BATCH_FRAMES], dr[SPU_BATCH_FRAMES];            // the voice being run
    RunEvent events[SPU_ALL_VOICES * (SPU_BATCH_FRAMES / 7 + 2)];  // a decode at most every seventh frame
    uint32_t event_count, event_next;
};

VoiceRuns s_runs;
bool s_runs_whole = true;

// Records the held-back events that come before voice v's in frame fi.
inline void run_events_before(uint32_t fi, uint32_t v) {
    while (s_runs.event_next < s_runs.event_count) {
        const RunEvent& e = s_runs.events[s_runs.event_next];
        if (e.frame > fi || (e.frame == fi && e.voice >= v)) return;
        event_record(e.kind, e.voice, e.address);
        s_runs.event_next++;
    }
}

// One output frame. Idle skips the voices: every voice output is then 0.
// With runs, the voices they hold are summed in and the rest mixed here.
template <bool Idle>
void mix_frame(uint32_t fi, const BatchVoices& bv, bool shadow, const VoiceRuns* runs) {
    const Ctrl c = ctrl();
    const int16_t main_l = volume_now(g.regs[R_MAIN_L], g.sweep_main[0]);
    const int16_t main_r = volume_now(g.regs[R_MAIN_R], g.sweep_main[1]);
    sweeps_step(bv.sweep);

    int32_t dry_l = 0, dry_r = 0, wet_l = 0, wet_r = 0;
    int32_t cap_a = 0, cap_b = 0;
    int32_t noise_l = 0, noise_r = 0;  // noise voices, for the shadow mix
    const uint64_t ran = runs ? runs->voices : 0;
    if (runs) {
        dry_l = runs->dry_l[fi];
        dry_r = runs->dry_r[fi];
        wet_l = runs->wet_l[fi];
        wet_r = runs->wet_r[fi];
        if (ran & (1ull << CAPTURE_VOICE_A)) cap_a = runs->out[CAPTURE_VOICE_A][fi];
        if (ran & (1ull << CAPTURE_VOICE_B)) cap_b = runs->out[CAPTURE_VOICE_B][fi];
    }
    const bool held_events = runs && s_runs.event_next < s_runs.event_count;
    if (!Idle) {
        const uint32_t pmon = voice_mask(R_PMON_LO), non = voice_mask(R_NON_LO), eon = voice_mask(R_EON_LO);
        int32_t prev_out = 0;  // the output of the voice just below, 0 when it had no work
        uint32_t next = 0;
        for (uint64_t m = bv.work; m; m &= m - 1) {
            const uint32_t v = uint32_t(__builtin_ctzll(m));
            if (v != next)
                prev_out = v >= 1 && v <= SPU_CONSOLE_VOICES && ((ran >> (v - 1)) & 1u) ? runs->out[v - 1][fi] : 0;
            next = v + 1;
            SpuVoice& vc = g.voices[v];
            const bool console = v < SPU_CONSOLE_VOICES;
            if (!voice_needs_work(v)) {
                prev_out = 0;
                continue;
            }
            if (held_events) run_events_before(fi, v);
            if (vc.pos >= int32_t(BLOCK_SAMPLES)) decode_block(v);
            const uint16_t* r = voice_regs(v);
            const uint8_t mode = console ? 0 : g.private_modes[v - 24];
            int32_t x = 0;
            const bool noise = vc.on && (console ? ((non >> v) & 1u) : (mode & 1u));
            if (vc.on) x = noise ? int16_t(g.noise_lfsr) : interpolate(vc);
            const int32_t out = clamp16((x * vc.env_level) >> 15);
            const int16_t vl = volume_now(r[V_VOL_L], g.sweep_voice[v][0]);
            const int16_t vr = volume_now(r[V_VOL_R], g.sweep_voice[v][1]);
            if (shadow) shadow_tap_voice(fi, v, vc, vl, vr, vc.on && !noise);
            if (vc.on) {
                envelope_step(v);
                if (vc.phase == PH_RELEASE && vc.env_level == 0) vc.on = 0;
            }
            pitch_step(v, prev_out, pmon);
            if (v == CAPTURE_VOICE_A) cap_a = out;
            if (v == CAPTURE_VOICE_B) cap_b = out;
            if (out != 0) {
                const int32_t dl = (vl * out) >> 15, dr = (vr * out) >> 15;
                dry_l += dl;
                dry_r += dr;
                if (noise) {
                    noise_l += dl;
                    noise_r += dr;
                }
                if (console ? ((eon >> v) & 1u) : (mode & 2u)) {
                    wet_l += dl;
                    wet_r += dr;
                }
            }
            prev_out = out;
        }
    }
    if (held_events) run_events_before(fi + 1, 0);
    s_mix.voice_sum[fi] = pack(clamp16(dry_l), clamp16(dry_r));

    const uint32_t cd = cd_take(c.cd_enabled());
    const int32_t cd_left = int16_t(uint16_t(cd)), cd_right = int16_t(uint16_t(cd >> 16));
    const int32_t cd_l = (int32_t(int16_t(g.regs[R_CD_L])) * cd_left) >> 15;
    const int32_t cd_r = (int32_t(int16_t(g.regs[R_CD_R])) * cd_right) >> 15;
    if (c.cd_enabled() && c.cd_reverb()) {
        wet_l += cd_l;
        wet_r += cd_r;
    }

    const uint32_t cp = g.capture_pos;
    capture_write(cp, cd_left);
    capture_write(CAPTURE_BYTES + cp, cd_right);
    capture_write(2 * CAPTURE_BYTES + cp, cap_a);
    capture_write(3 * CAPTURE_BYTES + cp, cap_b);
    g.capture_pos = (cp + 2u) & (CAPTURE_BYTES - 1u);

    noise_step(c);

    int32_t rev_l, rev_r;
    if (g.rev_phase == 0) {
        g.rev_in_hold_l = wet_l;
        g.rev_in_hold_r = wet_r;
        rev_l = g.rev_out_l;
        rev_r = g.rev_out_r;
        g.rev_phase = 1;
    } else {
        const int32_t in_l = clamp16((wet_l + g.rev_in_hold_l) >> 1);
        const int32_t in_r = clamp16((wet_r + g.rev_in_hold_r) >> 1);
        const int32_t old_l = g.rev_out_l, old_r = g.rev_out_r;
        reverb_step(in_l, in_r, c.reverb_writes());
        rev_l = (old_l + g.rev_out_l) >> 1;
        rev_r = (old_r + g.rev_out_r) >> 1;
        g.rev_phase = 0;
    }

    int32_t left = rev_l + dry_l + (c.cd_enabled() ? cd_l : 0);
    int32_t right = rev_r + dry_r + (c.cd_enabled() ? cd_r : 0);
    left = std::min((clamp16(left) * int32_t(main_l)) >> 15, 0x7FFF);
    right = std::min((clamp16(right) * int32_t(main_r)) >> 15, 0x7FFF);
    s_mix.block[fi * 2] = int16_t(left);
    s_mix.block[fi * 2 + 1] = int16_t(right);
    if (shadow) shadow_tap_frame(fi, int16_t(main_l / 2), int16_t(main_r / 2), 1, rev_l + noise_l, rev_r + noise_r);
}

bool s_silent_whole = true;

// A batch where nothing can sound: no voice needs work, no CD frame is
// queued, the reverb idles and holds no output. Every frame mixes to 0 and
// writes 0 into the capture buffers, so the batch is taken at once: only
// the counters move, as they would frame by frame.
bool batch_silent(const BatchVoices& bv, Ctrl c) {
    return s_silent_whole && !bv.work && s_cd.frame_count == 0 && reverb_idles(c.reverb_writes()) && g.rev_out_l == 0 &&
        g.rev_out_r == 0;
}

void capture_zero(uint32_t n) {
    const uint32_t bytes = std::min(n * 2u, CAPTURE_BYTES), cp = g.capture_pos;
    const uint32_t first = std::min(bytes, CAPTURE_BYTES - cp);
    for (uint32_t b = 0; b < 4; b++) {
        uint8_t* buf = &g_ram[b * CAPTURE_BYTES];
        std::memset(buf + cp, 0, first);
        std::memset(buf, 0, bytes - first);
    }
    g.capture_pos = (cp + 2u * n) & (CAPTURE_BYTES - 1u);
}

void mix_silent(uint32_t n, const BatchVoices& bv, Ctrl c) {
    if (bv.sweep || main_sweeps())
        for (uint32_t i = 0; i < n; i++) sweeps_step(bv.sweep);
    if (c.cd_enabled() && s_cd.push_frames != 0) s_cd.underflow_frames += n;
    capture_zero(n);
    noise_steps(c, n);
    // Frames alternate between taking the reverb's input and running its step.
    const uint32_t steps = (n + g.rev_phase) / 2;
    if (n > steps) g.rev_in_hold_l = g.rev_in_hold_r = 0;
    reverb_idle(steps);
    g.rev_phase = uint8_t((g.rev_phase + n) & 1u);
    std::memset(s_mix.block, 0, n * 4u);
    std::memset(s_mix.voice_sum, 0, n * 4u);
}

bool s_off_whole = true;

// A voice keyed off that still steps gives 0 in every frame, so nothing of
// the batch hears it: its frames go at once, blocks decoded as they are
// reached. Not when a decode could raise the interrupt, or read bytes the
// batch's capture or reverb writes come before it: it is put back as it was
// and mixed with the others (which decode the same blocks again, setting
// the same end and loop marks).
bool off_voice_frames(uint32_t v, uint32_t n, uint32_t written_from) {
    SpuVoice& vc = g.voices[v];
    const SpuVoice before = vc;
    // The pitch in force: with a silent voice below, modulation leaves it.
    const uint32_t step = std::min<uint32_t>(g.regs[v * 8 + V_PITCH], 0x4000u);
    for (uint32_t i = 0; i < n; i++) {
        if (vc.pos >= int32_t(BLOCK_SAMPLES)) {
            const uint32_t a = next_block_address(vc);
            if (vc.bank == 0 && (a < 4 * CAPTURE_BYTES || a + BLOCK_BYTES > written_from)) {
                vc = before;
                return false;
            }
            decode_block(v);
        } else if (step == 0) {
            break;  // still, and so for the rest of the batch
        }
        const uint32_t t = step + vc.pitch_frac;
        vc.pos += int32_t(t >> 12);
        vc.pitch_frac = t & 0xFFFu;
    }
    return true;
}

// The voices of the work set whose batch went at once.
uint64_t off_voices_run(uint64_t work, uint32_t n, Ctrl c) {
    if (!s_off_whole || irq_armed()) return 0;
    uint64_t on = 0;
    for (uint64_t m = work; m; m &= m - 1) {
        const uint32_t v = uint32_t(__builtin_ctzll(m));
        if (g.voices[v].on) on |= 1ull << v;
    }
    // A voice modulated by one sounding below it steps by that voice's output.
    constexpr uint64_t console = (1ull << SPU_CONSOLE_VOICES) - 1;
    const uint64_t follows = uint64_t(voice_mask(R_PMON_LO)) & (on << 1);
    const uint32_t written_from = c.reverb_writes() ? uint32_t(g.regs[R_REV_BASE]) * 8u : SPU_RAM_BYTES;
    uint64_t done = 0;
    for (uint64_t m = work & ~on & console & ~follows; m; m &= m - 1) {
        const uint32_t v = uint32_t(__builtin_ctzll(m));
        if (off_voice_frames(v, n, written_from)) done |= 1ull << v;
    }
    return done;
}

// The noise generator's output at each frame of the batch, as the frames
// will step it.
void run_noise(uint32_t n, Ctrl c) {
    const uint16_t lfsr = g.noise_lfsr;
    const uint32_t timer = g.noise_timer;
    for (uint32_t i = 0; i < n; i++) {
        s_runs.noise[i] = int16_t(g.noise_lfsr);
        noise_step(c);
    }
    g.noise_lfsr = lfsr;
    g.noise_timer = timer;
    s_runs.noise_ready = true;
}

constexpr uint32_t RUN_BLOCKED = ~0u;

// Frames i.. of a stretch where voice v sounds and no envelope or volume
// step moves a level: each frame only interpolates, steps the pitch and
// decodes the blocks it reaches. It stops before a block after a loop's end
// that releases the voice (a whole frame does that), and gives RUN_BLOCKED
// at a block the batch's writes reach first. The frames it mixed.
uint32_t run_stretch(uint32_t v, uint32_t i, uint32_t k, const int16_t* below, bool modulated, bool noise,
                     uint32_t written_from) {
    SpuVoice& vc = g.voices[v];
    const uint16_t* r = voice_regs(v);
    const int32_t level = vc.env_level;
    const int32_t vl = volume_now(r[V_VOL_L], g.sweep_voice[v][0]), vr = volume_now(r[V_VOL_R], g.sweep_voice[v][1]);
    const uint32_t pitch = r[V_PITCH];
    int16_t* out = v < SPU_CONSOLE_VOICES ? s_runs.out[v] : nullptr;
    uint32_t j = i;
    for (; j < i + k; j++) {
        if (vc.pos >= int32_t(BLOCK_SAMPLES)) {
            if ((vc.block_flags & (BLK_LOOP_END | BLK_REPEAT)) == BLK_LOOP_END) break;
            const uint32_t a = next_block_address(vc);
            if (vc.bank == 0 && (a < 4 * CAPTURE_BYTES || a + BLOCK_BYTES > written_from)) return RUN_BLOCKED;
            if (vc.block_flags & BLK_LOOP_END)
                s_runs.events[s_runs.event_count++] =
                    RunEvent{j, uint8_t(v), SPU_EV_LOOP_REPEAT, vc.loop_addr & (SPU_RAM_BYTES - 1)};
            decode_block_quiet(v);
        }
        const int32_t x = noise ? s_runs.noise[j] : interpolate(vc);
        const int32_t o = clamp16((x * level) >> 15);
        uint32_t step = pitch;
        if (modulated) step = uint32_t((int32_t(int16_t(step)) * ((below ? below[j] : 0) + 0x8000)) >> 15) & 0xFFFFu;
        if (step >= 0x4000u) step = 0x4000u;
        const uint32_t t = step + vc.pitch_frac;
        vc.pos += int32_t(t >> 12);
        vc.pitch_frac = t & 0xFFFu;
        if (out) out[j] = int16_t(o);
        s_runs.dl[j] = (vl * o) >> 15;
        s_runs.dr[j] = (vr * o) >> 15;
    }
    return j - i;
}

// Voice v over the n frames of the batch, as the frames would mix it: the
// same decodes, envelope, pitch and sweep steps, its output and sums kept
// per frame; stretches where no level moves go at once. Not when a block
// it reaches lies where the batch's capture or reverb writes come first: it
// is put back as it was and left to the frames.
bool run_voice(uint32_t v, uint32_t n, Ctrl c, const int16_t* below, uint32_t written_from) {
    SpuVoice& vc = g.voices[v];
    const bool console = v < SPU_CONSOLE_VOICES;
    const uint16_t* r = voice_regs(v);
    const SpuVoice before = vc;
    SpuSweep* sw = g.sweep_voice[v];
    const SpuSweep sweep_before[2] = {sw[0], sw[1]};
    const uint32_t endx_before = g.endx_latch;
    const uint16_t repeat_before = console ? g.regs[v * 8 + V_REPEAT] : 0;
    const uint32_t events_before = s_runs.event_count;
    auto put_back = [&] {
        vc = before;
        sw[0] = sweep_before[0];
        sw[1] = sweep_before[1];
        g.endx_latch = endx_before;
        if (console) g.regs[v * 8 + V_REPEAT] = repeat_before;
        s_runs.event_count = events_before;
        return false;
    };

    const uint8_t mode = console ? 0 : g.private_modes[v - 24];
    const bool noise_voice = console ? ((voice_mask(R_NON_LO) >> v) & 1u) : (mode & 1u);
    const bool wet = console ? ((voice_mask(R_EON_LO) >> v) & 1u) : (mode & 2u);
    const bool sweeps = (r[V_VOL_L] | r[V_VOL_R]) & 0x8000u;
    const uint32_t pmon = voice_mask(R_PMON_LO);
    const bool modulated = v >= 1 && console && ((pmon >> v) & 1u);
    if (noise_voice && vc.on && !s_runs.noise_ready) run_noise(n, c);
    int16_t* out = console ? s_runs.out[v] : nullptr;
    int32_t* dl = s_runs.dl;
    int32_t* dr = s_runs.dr;
    uint32_t i = 0;
    while (i < n) {
        env::Pace ep;
        if (vc.on && envelope_pace(vc, r, ep)) {
            const env::Pace lp = sweep_pace(sw[0], r[V_VOL_L]), rp = sweep_pace(sw[1], r[V_VOL_R]);
            const uint32_t k = std::min({env::quiet_frames(vc.env_counter, ep), env::quiet_frames(sw[0].counter, lp),
                                         env::quiet_frames(sw[1].counter, rp), n - i});
            if (k > 0) {
                const uint32_t m = run_stretch(v, i, k, below, modulated, noise_voice, written_from);
                if (m == RUN_BLOCKED) return put_back();
                vc.env_counter = env::counter_after(vc.env_counter, ep, m);
                sw[0].counter = env::counter_after(sw[0].counter, lp, m);
                sw[1].counter = env::counter_after(sw[1].counter, rp, m);
                i += m;
                if (m == k) continue;
            }
        }
        // A whole frame: a level moves, a phase changes or the voice is off.
        if (sweeps) {
            sweep_env_step(&sw[0], r[V_VOL_L]);
            sweep_env_step(&sw[1], r[V_VOL_R]);
        }
        if (!voice_needs_work(v)) break;  // and so for the rest of the batch
        if (vc.pos >= int32_t(BLOCK_SAMPLES)) {
            const uint32_t a = next_block_address(vc);
            if (vc.bank == 0 && (a < 4 * CAPTURE_BYTES || a + BLOCK_BYTES > written_from)) return put_back();
            if (vc.on && (vc.block_flags & BLK_LOOP_END))
                s_runs.events[s_runs.event_count++] =
                    RunEvent{i, uint8_t(v), loop_event_kind(vc), vc.loop_addr & (SPU_RAM_BYTES - 1)};
            decode_block_quiet(v);
        }
        int32_t x = 0;
        const bool noise = vc.on && noise_voice;
        if (vc.on) x = noise ? s_runs.noise[i] : interpolate(vc);
        const int32_t o = clamp16((x * vc.env_level) >> 15);
        const int32_t vl = volume_now(r[V_VOL_L], sw[0]), vr = volume_now(r[V_VOL_R], sw[1]);
        if (vc.on) {
            envelope_step(v);
            if (vc.phase == PH_RELEASE && vc.env_level == 0) vc.on = 0;
        }
        pitch_step(v, below ? below[i] : 0, pmon);
        if (out) out[i] = int16_t(o);
        dl[i] = (vl * o) >> 15;
        dr[i] = (vr * o) >> 15;
        i++;
    }
    const uint32_t done = i;
    for (; i < n; i++) {
        if (sweeps) {
            sweep_env_step(&sw[0], r[V_VOL_L]);
            sweep_env_step(&sw[1], r[V_VOL_R]);
        }
        if (out) out[i] = 0;
    }
    for (uint32_t k = 0; k < done; k++) {
        s_runs.dry_l[k] += dl[k];
        s_runs.dry_r[k] += dr[k];
    }
    if (wet)
        for (uint32_t k = 0; k < done; k++) {
            s_runs.wet_l[k] += dl[k];
            s_runs.wet_r[k] += dr[k];
        }
    return true;
}

// The work set's voices that ran whole, taken out of the sets the frames
// walk. A voice that follows the pitch of one below left to the frames is
// left to them too; the interrupt armed keeps every voice in frame order.
uint64_t voice_runs(BatchVoices& bv, uint32_t n, Ctrl c) {
    s_runs.voices = 0;
    if (!s_runs_whole || irq_armed() || !bv.work) return 0;
    s_runs.noise_ready = false;
    s_runs.event_count = s_runs.event_next = 0;
    std::memset(s_runs.dry_l, 0, n * 4u);
    std::memset(s_runs.dry_r, 0, n * 4u);
    std::memset(s_runs.wet_l, 0, n * 4u);
    std::memset(s_runs.wet_r, 0, n * 4u);
    const uint32_t pmon = voice_mask(R_PMON_LO);
    const uint32_t written_from = c.reverb_writes() ? uint32_t(g.regs[R_REV_BASE]) * 8u : SPU_RAM_BYTES;
    uint64_t ran = 0;
    for (uint64_t m = bv.work; m; m &= m - 1) {
        const uint32_t v = uint32_t(__builtin_ctzll(m));
        const int16_t* below = nullptr;
        if (v >= 1 && v < SPU_CONSOLE_VOICES && ((pmon >> v) & 1u) && ((bv.work >> (v - 1)) & 1u)) {
            if (!((ran >> (v - 1)) & 1u)) continue;
            below = s_runs.out[v - 1];
        }
        if (run_voice(v, n, c, below, written_from)) ran |= 1ull << v;
    }
    // Each voice's events came in frame order, the voices one after the
    // other: the frames record them by frame, then voice.
    std::stable_sort(s_runs.events, s_runs.events + s_runs.event_count,
                     [](const RunEvent& a, const RunEvent& b) { return a.frame < b.frame; });
    bv.work &= ~ran;
    bv.sweep &= ~ran;
    s_runs.voices = ran;
    return ran;
}

// Mixes n frames into the batch buffer; true when they are all silent.
bool mix_batch(uint32_t n) {
    const Ctrl c = ctrl();
    if (!c.enabled()) {
        std::memset(s_mix.block, 0, n * 4u);
        std::memset(s_mix.voice_sum, 0, n * 4u);
        return true;
    }
    const uint32_t nvoices = g.private_enabled ? SPU_ALL_VOICES : SPU_CONSOLE_VOICES;
    const bool shadow = spu_shadow_enabled() != 0;
    BatchVoices bv = batch_voices(nvoices);
    if (shadow) shadow_tap_begin_batch();
    else if (bv.work) bv.work &= ~off_voices_run(bv.work, n, c);
    const VoiceRuns* runs = !shadow && voice_runs(bv, n, c) ? &s_runs : nullptr;
    if (shadow || bv.work) {
        for (uint32_t i = 0; i < n; i++) mix_frame<false>(i, bv, shadow, runs);
    } else if (!runs && batch_silent(bv, c)) {
        mix_silent(n, bv, c);
        return true;
    } else {
        for (uint32_t i = 0; i < n; i++) mix_frame<true>(i, bv, false, runs);
    }
    if (runs) run_events_before(n, 0);
    return false;
}

void after_batch(uint32_t n, bool silent, bool write_ring) {
    int32_t batch_peak = 0;
    uint64_t nonzero = 0;
    for (uint32_t i = 0; i < (silent ? 0 : n); i++) {
        const int32_t l = std::abs(int32_t(s_mix.block[i * 2])), r = std::abs(int32_t(s_mix.block[i * 2 + 1]));
        batch_peak = std::max(batch_peak, std::max(l, r));
        nonzero += (l | r) != 0;
    }
    g.render_frames += n;
    g.nonzero_frames += nonzero;
    g.last_peak = batch_peak;
    g.peak = std::max(g.peak, batch_peak);

    spu_shadow_process(s_mix.block, n);
    if (s_mix.overlay) s_mix.overlay(s_mix.block, n);
    // A stereo word is the interleaved pair as it lies in memory.
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(s_mix.packed, s_mix.block, n * 4u);
    audio_trace_pcm(0, s_mix.packed, n);
    audio_trace_pcm(3, s_mix.voice_sum, n);
    if (!write_ring) return;
    // Frame i lands at the ring's end as it was, plus i; a full ring gives
    // up its oldest frames. A batch is shorter than the ring.
    static_assert(SPU_BATCH_FRAMES <= SPU_OUT_RING_FRAMES);
    const uint32_t end = (s_out.head + s_out.count) & RING_MASK, first = std::min(n, SPU_OUT_RING_FRAMES - end);
    std::memcpy(&s_out.frames[end], s_mix.packed, first * 4u);
    std::memcpy(&s_out.frames[0], s_mix.packed + first, (n - first) * 4u);
    const uint32_t over = s_out.count + n > SPU_OUT_RING_FRAMES ? s_out.count + n - SPU_OUT_RING_FRAMES : 0;
    s_out.head = (s_out.head + over) & RING_MASK;
    s_out.count += n - over;
    s_out.drops += over;
}

}  // namespace

void silent_batches_whole(bool on) { s_silent_whole = on; }
void off_voices_whole(bool on) { s_off_whole = on; }
void voice_runs_whole(bool on) { s_runs_whole = on; }

void voice_sets_keep(bool on) {
    s_keep_sets = on;
    g.sets_valid = 0;
}

void out_ring_reset(void) {
    s_out.head = 0;
    s_out.count = 0;
    s_out.drops = 0;
}

}  // namespace spu

using namespace spu;

extern "C" {

uint64_t g_spu_render_blocks = 0;

int spu_catch_up(void) {
    const uint64_t now = psx_get_cycle_count();
    if (!g.clock_valid) {
        g.clock = now;
        g.clock_valid = 1;
    }
    if (now < g.clock) {  // the clock went back (a state load)
        g.clock = now;
        return 0;
    }
    const uint64_t elapsed = now - g.clock;
    if (elapsed < SPU_CYCLES_PER_SAMPLE || g.catching_up) return 0;
    g.catching_up = 1;
    uint64_t due = elapsed / SPU_CYCLES_PER_SAMPLE;
    g.clock += due * SPU_CYCLES_PER_SAMPLE;
    const bool write_ring = !s_mix.gate || s_mix.gate() == 0;
    while (due > 0) {
        const uint32_t n = uint32_t(std::min<uint64_t>(due, SPU_BATCH_FRAMES));
        const bool silent = mix_batch(n);
        g_spu_render_blocks++;
        after_batch(n, silent, write_ring);
        due -= n;
    }
    g.catching_up = 0;
    return 0;
}

uint32_t spu_output_available(void) { return s_out.count; }

int32_t spu_output_pop(uint32_t* dst, uint32_t n) {
    if (!dst) return 0;
    const uint32_t k = std::min(n, s_out.count);
    const uint32_t first = std::min(k, SPU_OUT_RING_FRAMES - s_out.head);
    std::memcpy(dst, &s_out.frames[s_out.head], first * 4u);
    std::memcpy(dst + first, &s_out.frames[0], (k - first) * 4u);
    s_out.head = (s_out.head + k) & RING_MASK;
    s_out.count -= k;
    return int32_t(k);
}

void spu_output_drop(uint32_t n) {
    const uint32_t k = std::min(n, s_out.count);
    s_out.head = (s_out.head + k) & RING_MASK;
    s_out.count -= k;
}

int32_t spu_output_peak(void) {
    int32_t peak = 0;
    for (uint32_t i = 0; i < s_out.count; i++) {
        const uint32_t f = s_out.frames[(s_out.head + i) & RING_MASK];
        peak = std::max(peak, std::max(std::abs(int32_t(int16_t(f))), std::abs(int32_t(int16_t(f >> 16)))));
    }
    return peak;
}

void spu_output_flush(void) {
    s_out.head = 0;
    s_out.count = 0;
}

uint64_t spu_output_overflow_drops(void) { return s_out.drops; }
void spu_set_output_gate(SpuOutputGate gate) { s_mix.gate = gate; }
void spu_set_pcm_overlay(SpuPcmOverlay hook) { s_mix.overlay = hook; }

}  // extern "C"
