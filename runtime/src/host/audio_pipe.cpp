// The audio pipe: a ring of float frames read through a polyphase windowed-
// sinc resampler whose step is corrected continuously, so that the ring holds
// near a target fill although the guest's frame rate and the device clock
// drift apart. It takes no lock; the host brackets emulation-side calls with
// the device lock, under which the device's pull runs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "psx_audio.h"

namespace {

constexpr double FC_SCALE = 0.92;       // cut-off below the lower Nyquist
constexpr double FADE_SECONDS = 0.003;  // gain swing and resume cross-fade
// A pull is counted as lasting at least 0.1 ms, even one of zero frames, and at most 100 ms, so
// one odd block size cannot throw the controller.
constexpr double DT_MIN_MS = 0.1, DT_MAX_MS = 100.0;
constexpr double CAPACITY_HEADROOM_MS = 40.0;

double clampd(double x, double lo, double hi) { return x < lo ? lo : x > hi ? hi : x; }

// The hook is optional and runs synchronously inside the push or pull that raises the event, so an
// underrun reaches it while the output block is still being written.
void event(VapPipe* p, int ev, uint64_t extra) {
    if (p->cfg.hook) p->cfg.hook(p->cfg.user, p, ev, extra);
}

// Input frames not yet read, in milliseconds. Right after vap_init the read position is ahead of
// the write position, hence the floor at zero.
double fill_of(const VapPipe* p) {
    const double f = double(p->write_pos) - p->read_pos;
    return std::max(0.0, f) * 1000.0 / p->cfg.in_rate;
}

// Each row holds the filter for one fractional read position, i / phases. Tap j weighs the input
// frame j - h + 1 away from the whole part of the position, which is the order in which vap_pull
// walks the ring.
void build_bank(VapPipe* p) {
    const VapConfig& c = p->cfg;
    const int h = p->half_taps;
    // When the output rate is lower, the cut-off must follow it down or content above the new
    // Nyquist would alias: 48000 to 24000 gives 0.46.
    const double fc = c.out_rate < c.in_rate ? FC_SCALE * c.out_rate / c.in_rate : FC_SCALE;
    for (int i = 0; i < c.phases; i++) {
        float* row = p->bank + size_t(i) * size_t(c.taps);
        double sum = 0;
        for (int j = 0; j < c.taps; j++) {
            const double x = double(j - h + 1) - double(i) / c.phases;
            const double u = x / h;
            const double window =
                std::fabs(u) < 1.0 ? 0.42 - 0.5 * std::cos(M_PI * (u + 1)) + 0.08 * std::cos(2 * M_PI * (u + 1)) : 0.0;
            const double a = M_PI * x * fc;
            // At the centre tap sin(a) / a would be 0 / 0; its limit is 1.
            const double sinc = std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(a) / a;
            const double coef = window * sinc * fc;
            row[j] = float(coef);
            sum += coef;
        }
        // Scales the row to sum to one, so a steady signal keeps its level whichever phase is
        // picked.
        if (sum > 1e-12)
            for (int j = 0; j < c.taps; j++) row[j] = float(row[j] / sum);
    }
}

// The controller: a smoothed relative fill error drives a bounded, slewed
// correction of the read step.
void control(VapPipe* p, uint32_t count, double fill) {
    const VapConfig& c = p->cfg;
    const double dt = clampd(count * 1000.0 / c.out_rate, DT_MIN_MS, DT_MAX_MS);
    double raw = 0.0;
    // Inside the deadband the error counts as zero. With a 180 ms target, 179.5 gives 0 and 189
    // gives 0.05.
    if (!(fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms))
        raw = (fill - c.target_ms) / c.target_ms;
    // A one-pole low-pass that adapts to the block length: 1024 frames at 48000 Hz last 21.3 ms,
    // so with a 75 ms constant about 22% of the gap closes per pull.
    p->err += (raw - p->err) * dt / (c.error_tc_ms + dt);
    const double u = c.kp * p->err + p->integ;
    // The integral grows only while the output is within its bounds or the error is pulling it
    // back; otherwise it would wind up at the limit and overshoot later.
    if ((u >= -c.max_adjust && u <= c.max_adjust) || (u > c.max_adjust && p->err < 0) ||
        (u < -c.max_adjust && p->err > 0))
        p->integ = clampd(p->integ + p->err * c.ki * dt / 1000.0, -c.max_adjust, c.max_adjust);
    const double want = clampd(u, -c.max_adjust, c.max_adjust);
    // At 0.75% per second a 21.3 ms pull may move the correction by 0.00016, so the pitch glides
    // instead of jumping.
    const double slew = c.slew_pct / 100.0 * dt / 1000.0;
    p->adjust += clampd(want - p->adjust, -slew, slew);
    // A fill above target makes the step longer, which drains the ring faster; a low fill shortens
    // it.
    p->step = (1.0 + p->adjust) * c.in_rate / c.out_rate;
    p->adjust_out = p->adjust;
}

}  // namespace

extern "C" {

void vap_config_defaults(VapConfig* cfg) {
    if (!cfg) return;
    *cfg = VapConfig{};
    cfg->channels = 2;
    cfg->in_rate = 48000.0;
    cfg->out_rate = 48000.0;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_ms = 180.0;
    cfg->capacity_ms = 280.0;
    cfg->kp = 0.02;
    // With a zero integral gain the controller is purely proportional.
    cfg->ki = 0.0;
    cfg->max_adjust = 0.005;
    cfg->error_tc_ms = 75.0;
    cfg->slew_pct = 0.75;
    cfg->deadband_ms = 1.0;
    cfg->resume_start_ms = 0.0;
}

// The pipe is built in a local and copied out only on success, so a failed call leaves the
// caller's pipe untouched. Buffers the caller's pipe already owns are not released here.
int32_t vap_init(VapPipe* pipe, const VapConfig* cfg) {
    if (!pipe || !cfg) return VAP_ERR_ARGS;
    if (cfg->channels != 1 && cfg->channels != 2) return VAP_ERR_CHANNELS;
    if (cfg->taps < 4 || cfg->taps % 2 != 0) return VAP_ERR_TAPS;
    if (cfg->phases < 16) return VAP_ERR_PHASES;
    // Written as a negated comparison so that NaN is rejected too.
    if (!(cfg->in_rate > 0) || !(cfg->out_rate > 0)) return VAP_ERR_RATE;
    VapPipe p{};
    p.cfg = *cfg;
    p.half_taps = cfg->taps / 2;
    p.bank = static_cast<float*>(std::calloc(size_t(cfg->phases) * size_t(cfg->taps), sizeof(float)));
    if (!p.bank) return VAP_ERR_FILTER_ALLOC;
    const double ms = std::max(cfg->target_ms + CAPACITY_HEADROOM_MS, cfg->capacity_ms);
    // The defaults give 280 ms, or 13440 frames, plus 32 taps and 2 spare: 13474.
    p.capacity = int64_t(std::floor(ms * cfg->in_rate / 1000.0)) + cfg->taps + 2;
    p.ring = static_cast<float*>(std::calloc(size_t(p.capacity) * size_t(cfg->channels), sizeof(float)));
    if (!p.ring) {
        std::free(p.bank);
        return VAP_ERR_RING_ALLOC;
    }
    build_bank(&p);
    // Puts the first filter window exactly at frame 0; from a lower start, the unsigned f + 1 - h
    // in vap_pull would wrap.
    p.read_pos = double(p.half_taps - 1);
    p.step = cfg->in_rate / cfg->out_rate;
    *pipe = p;
    return VAP_OK;
}

// Clearing the pointers makes a second call harmless and turns later pushes into no-ops and pulls
// into silence.
void vap_free(VapPipe* pipe) {
    if (!pipe) return;
    std::free(pipe->bank);
    std::free(pipe->ring);
    pipe->bank = nullptr;
    pipe->ring = nullptr;
    pipe->capacity = 0;
}

uint32_t vap_push(VapPipe* pipe, const int16_t* frames, uint32_t count) {
    if (!pipe || !pipe->ring || !frames || count == 0) return count;
    const int ch = pipe->cfg.channels;
    uint64_t dropped = 0;
    for (uint32_t i = 0; i < count; i++) {
        // When full, the oldest frame gives way to the new one. Moving by exactly 1.0 keeps the
        // fractional phase.
        if (double(pipe->write_pos) - pipe->read_pos >= double(pipe->capacity - 1)) {
            pipe->read_pos += 1.0;
            pipe->drops++;
            dropped++;
        }
        float* slot = pipe->ring + size_t(pipe->write_pos % uint64_t(pipe->capacity)) * size_t(ch);
        for (int c = 0; c < ch; c++) {
            float x = float(frames[size_t(i) * size_t(ch) + size_t(c)]) / 32768.0f;
            if (pipe->fade_left > 0) {
                // The first frame after a resume equals the held sample, and the new sound then
                // takes over linearly.
                const float t = 1.0f - float(pipe->fade_left) / float(pipe->fade_len);
                x = pipe->hold[c] + (x - pipe->hold[c]) * t;
            }
            slot[c] = x;
        }
        if (pipe->fade_left > 0) pipe->fade_left--;
        pipe->write_pos++;
    }
    pipe->pushed += count;
    if (dropped) event(pipe, VAP_EV_DROP, dropped);
    return count;
}

void vap_pull(VapPipe* pipe, int16_t* out, uint32_t count, void*) {
    if (!pipe || !out) return;
    const int ch = pipe->cfg.channels;
    if (!pipe->ring) {
        std::memset(out, 0, size_t(count) * size_t(ch) * 2);
        return;
    }
    const VapConfig& c = pipe->cfg;
    const double fill = fill_of(pipe);
    pipe->fill_ms = fill;
    if (!pipe->playing) {
        double threshold = c.target_ms;
        // Only a restart after an underrun may begin early, for instance at 30 ms instead of 180;
        // a first start waits for the full target.
        if (pipe->restarted && c.resume_start_ms > 0 && c.resume_start_ms < c.target_ms) threshold = c.resume_start_ms;
        if (fill >= threshold) {
            pipe->playing = 1;
            event(pipe, VAP_EV_START, 0);
        }
    }
    // This also runs while playback is stopped, so a refilling ring already pulls the correction
    // down.
    control(pipe, count, fill);

    const int h = pipe->half_taps;
    const uint64_t cap = uint64_t(pipe->capacity);
    const double gain_step = 1.0 / (c.out_rate * FADE_SECONDS);
    for (uint32_t i = 0; i < count; i++) {
        const double fl = std::floor(pipe->read_pos);
        const uint64_t f = uint64_t(fl);
        double aim;
        // The last tap reads frame f + h, so that frame must already have been written.
        if (pipe->playing && f + uint64_t(h) < pipe->write_pos) {
            // The nearest lower phase is used: with 512 phases, a fraction of 0.75 picks row 384.
            const int phase = std::min(int(std::floor(c.phases * (pipe->read_pos - fl))), c.phases - 1);
            const float* coef = pipe->bank + size_t(phase) * size_t(c.taps);
            const uint64_t first = (f + 1 - uint64_t(h)) % cap;
            for (int k = 0; k < ch; k++) {
                float acc = 0.0f;
                if (first + uint64_t(c.taps) <= cap) {  // the window does not wrap: one straight run
                    const float* x = pipe->ring + size_t(first) * ch + k;
                    for (int t = 0; t < c.taps; t++) acc += coef[t] * x[size_t(t) * ch];
                } else {
                    uint64_t j = first;
                    for (int t = 0; t < c.taps; t++, j = j + 1 == cap ? 0 : j + 1)
                        acc += coef[t] * pipe->ring[size_t(j) * ch + k];
                }
                pipe->last[k] = acc;
            }
            pipe->read_pos += pipe->step;
            aim = 1.0;
        } else {
            aim = 0.0;
            // Clearing the playing flag makes one dry spell count as one underrun. The read
            // position stays put, and the last sample fades out through the gain.
            if (pipe->playing) {
                pipe->underruns++;
                pipe->playing = 0;
                pipe->restarted = 1;
                event(pipe, VAP_EV_UNDERRUN, pipe->underruns);
            }
        }
        if (pipe->gain < aim) pipe->gain = std::min(aim, pipe->gain + gain_step);
        else if (pipe->gain > aim) pipe->gain = std::max(aim, pipe->gain - gain_step);
        for (int k = 0; k < ch; k++) {
            const double s = clampd(double(pipe->last[k]) * pipe->gain * 32768.0, -32768.0, 32767.0);
            out[size_t(i) * size_t(ch) + size_t(k)] = int16_t(std::nearbyint(s));
        }
    }
    pipe->pulled += count;
}

// If enough input is waiting, playback goes on and the next pushed frames cross-fade from the
// newest one in the ring. Otherwise the pipe stops and waits for its full target. Either way the
// controller starts afresh at the nominal step.
double vap_resume_after_sink(VapPipe* pipe) {
    if (!pipe) return 0.0;
    const uint64_t f = uint64_t(std::floor(pipe->read_pos));
    if (pipe->playing && f + uint64_t(pipe->half_taps) < pipe->write_pos) {
        pipe->restarted = 0;
        if (pipe->write_pos > 0 && pipe->ring) {
            const float* lastw =
                pipe->ring + size_t((pipe->write_pos - 1) % uint64_t(pipe->capacity)) * size_t(pipe->cfg.channels);
            for (int k = 0; k < pipe->cfg.channels; k++) pipe->hold[k] = lastw[k];
            pipe->fade_len = pipe->fade_left = std::max(1, int(std::floor(pipe->cfg.in_rate * FADE_SECONDS)));
        }
    } else {
        pipe->playing = 0;
        pipe->restarted = 0;
        pipe->fade_left = 0;
    }
    pipe->err = 0;
    pipe->adjust = 0;
    pipe->integ = 0;
    pipe->step = pipe->cfg.in_rate / pipe->cfg.out_rate;
    return pipe->step;
}

// This is the fill right now, whereas the one in the stats was taken at the start of the last
// pull.
double vap_fill_ms(const VapPipe* pipe) { return pipe && pipe->cfg.in_rate > 0 ? fill_of(pipe) : 0.0; }

void vap_get_stats(const VapPipe* pipe, VapStats* out) {
    if (!pipe || !out) return;
    out->pushed = pipe->pushed;
    out->pulled = pipe->pulled;
    out->underruns = pipe->underruns;
    out->drops = pipe->drops;
    out->fill_ms = pipe->fill_ms;
    out->adjust_out = pipe->adjust_out;
}

}  // extern "C"
