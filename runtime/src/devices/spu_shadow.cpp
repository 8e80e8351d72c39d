// The shadow mixer: a floating-point remix of the voices with cubic
// interpolation, compared window by window with the console mix and heard
// only while the two agree. What it cannot rebuild from the voices (the
// reverb return and noise voices) is taken from the console mix and added,
// so proving the shadow never silences them.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <algorithm>

#include "common/env_registry.h"
#include "common/log.h"
#include "devices/spu_internal.h"

namespace spu {
namespace {

// Rebuilds the mix from values tapped per voice and frame, and lets a verifier decide whether the
// result replaces the console's frames. A batch starts with shadow_tap_begin_batch, is filled by
// the two tap functions and is then consumed by spu_shadow_process, which mixes, judges and
// perhaps overwrites. The verifier follows the levels of both mixes, thins them into a history and
// evaluates each full window, adjusting gain, acceptance and strikes. All of this lives in the one
// static s_sh, so a batch must be processed before the next one begins.
struct TapSlot {
    // The sound lies between p[1] and p[2], at the fraction frac; the outer two shape the curve.
    int16_t p[4];
    float frac;
    uint16_t env;
    int16_t vol_l_half, vol_r_half;
    uint8_t valid;
};

struct TapFrame {
    TapSlot slots[SPU_ALL_VOICES];
    int16_t main_l_half, main_r_half;
    int32_t on;
    // Added to the voices before the main volume and the gain, so both act on it as well.
    int32_t extra_l, extra_r;
};

struct ShadowState {
    TapFrame tap[SPU_BATCH_FRAMES];
    uint32_t tap_frames;
    bool tap_written;  // since the last clear
    ShadowVerifier verifier;
    SpuShadowInfo info;
    int32_t setting;
    int32_t decided;  // 0 not yet decided, else the answer plus one
    bool cd_stretch;
    uint64_t last_consumed;
};
ShadowState s_sh = {};

// One entry is kept for every 64 frames, so a window spans 65,536 frames, about 1.5 seconds at
// 44,100 Hz.
constexpr uint32_t WINDOW_ENTRIES = 1024;
constexpr uint32_t DECIMATE = 64;
// Leaves 1024 - 968 = 56 older entries to shift into. The largest lag is 2 * 27 = 54, so the
// earliest entry read is 2; raising LAGS past 29 would read before the history.
constexpr uint32_t CORR_ENTRIES = 968;
constexpr uint32_t LAGS = 28;
constexpr float FOLLOW = 0.0075f;
constexpr float SILENT_LEVEL = 0.002f;
constexpr int32_t MAX_REQUIRED = 16;
constexpr int32_t STRIKES_TO_REVERT = 3;
constexpr int32_t CAL_TRIES = 6;

// 1 on, 0 off, -1 not a switch word.
int switch_word(const char* s) {
    char w[8];
    size_t n = 0;
    for (; s[n] && n < sizeof w - 1; n++) w[n] = char(std::tolower(static_cast<unsigned char>(s[n])));
    if (s[n]) return -1;
    w[n] = 0;
    for (const char* on : {"on", "true", "yes", "1"})
        if (!std::strcmp(w, on)) return 1;
    for (const char* off : {"off", "false", "no", "0"})
        if (!std::strcmp(w, off)) return 0;
    return -1;
}

// The curve passes through p[1] at t = 0 and p[2] at t = 1, but can overshoot between them: 0,
// 100, 100, 0 gives 112.5 at t = 0.5. The mixed result therefore has to be clamped before it
// becomes 16-bit.
float catmull_rom(const int16_t* p, float t) {
    const float p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
    return p1 + t * (0.5f * p2 - 0.5f * p0) + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
        t * t * t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3);
}

double variance(const float (*h)[2], uint32_t from, uint32_t n, int ch) {
    double m = 0, q = 0;
    for (uint32_t i = 0; i < n; i++) m += h[from + i][ch];
    m /= n;
    for (uint32_t i = 0; i < n; i++) q += (h[from + i][ch] - m) * (h[from + i][ch] - m);
    return q / n;
}

double pearson(const float (*a)[2], uint32_t fa, const float (*b)[2], uint32_t fb, uint32_t n, int ch) {
    double ma = 0, mb = 0;
    for (uint32_t i = 0; i < n; i++) {
        ma += a[fa + i][ch];
        mb += b[fb + i][ch];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (uint32_t i = 0; i < n; i++) {
        const double x = a[fa + i][ch] - ma, y = b[fb + i][ch] - mb;
        sab += x * y;
        saa += x * x;
        sbb += y * y;
    }
    // A flat input has no correlation to speak of; 0 is returned instead of dividing by zero.
    return (saa > 0 && sbb > 0) ? sab / std::sqrt(saa * sbb) : 0.0;
}

void evaluate(ShadowVerifier* v) {
    double canon = 0, shadow = 0;
    for (uint32_t i = 0; i < WINDOW_ENTRIES; i++) {
        canon += v->canon_hist[i][0] + v->canon_hist[i][1];
        shadow += v->shadow_hist[i][0] + v->shadow_hist[i][1];
    }
    const double m = canon / (2.0 * WINDOW_ENTRIES);
    // Acceptance, strikes and the good-window count all stay as they were, so a pause neither
    // proves nor reverts the shadow.
    if (m < SILENT_LEVEL) return;  // a silent window proves nothing
    const double ratio = shadow / (2.0 * WINDOW_ENTRIES) / m;
    double corr;
    const uint32_t from = WINDOW_ENTRIES - CORR_ENTRIES;
    // When the console level hardly moves, correlation means nothing, so it is set to 1 and the
    // level ratio alone decides.
    if (std::max(variance(v->canon_hist, 0, WINDOW_ENTRIES, 0), variance(v->canon_hist, 0, WINDOW_ENTRIES, 1)) <=
        1e-10) {
        corr = 1.0;
    } else {
        corr = 0.0;
        bool any = false;
        // The shadow may run ahead of the console mix, so its history is tried at 0 to 54 entries
        // earlier and the best match counts. A channel that is flat in either mix is left out of
        // the average.
        for (uint32_t k = 0; k < LAGS; k++) {
            const uint32_t lag = 2 * k;
            double sum = 0;
            int used = 0;
            for (int ch = 0; ch < 2; ch++) {
                if (variance(v->canon_hist, from, CORR_ENTRIES, ch) <= 1e-12 ||
                    variance(v->shadow_hist, from - lag, CORR_ENTRIES, ch) <= 1e-12)
                    continue;
                sum += pearson(v->canon_hist, from, v->shadow_hist, from - lag, CORR_ENTRIES, ch);
                used++;
            }
            if (!used) continue;
            const double c = sum / used;
            if (!any || c > corr) corr = c;
            any = true;
        }
    }
    v->last_corr = float(corr);
    v->last_ratio = float(ratio);

    // The mixes follow each other but differ in loudness by more than 15 percent, so the window is
    // used to correct the gain and counts neither for nor against the shadow. After six tries such
    // windows are judged like the others.
    if (!v->calibrated && v->cal_tries < CAL_TRIES && corr >= 0.7 && ratio >= 0.2 && ratio <= 5.0 &&
        (ratio < 0.85 || ratio > 1.15)) {
        v->cal_tries++;
        if (v->cal_count == 3) {
            v->cal_ratio[0] = v->cal_ratio[1];
            v->cal_ratio[1] = v->cal_ratio[2];
            v->cal_count = 2;
        }
        v->cal_ratio[v->cal_count++] = float(ratio);
        if (v->cal_count == 3) {
            const float mean = (v->cal_ratio[0] + v->cal_ratio[1] + v->cal_ratio[2]) / 3.0f;
            bool close = true;
            // The last three ratios must lie within 10 percent of their mean, so that a passing
            // difference does not set the gain.
            for (float r : v->cal_ratio) close = close && std::fabs(r - mean) <= 0.1f * mean;
            if (close) {
                // The ratios were measured with the present gain, hence the division: three ratios
                // of 0.5 at gain 1 give gain 2. The limits are 0.25 and 4.
                float g = v->gain / mean;
                v->gain = g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
                v->calibrated = 1;
            }
        }
        return;
    }

    const bool good = ratio >= 0.55 && ratio <= 1.6 && corr >= 0.5;
    if (!v->accepted) {
        if (good) {
            if (++v->good_windows >= v->good_required) {
                v->accepted = 1;
                v->strikes = 0;
            }
        } else {
            v->good_windows = 0;
        }
        return;
    }
    if (good) {
        // A good window takes back one strike, so single bad windows among good ones do not add up
        // to a revert.
        if (v->strikes > 0) v->strikes--;
        return;
    }
    if (++v->strikes < STRIKES_TO_REVERT) return;
    std::snprintf(v->reason, sizeof v->reason,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", corr,
                  ratio);
    v->accepted = 0;
    v->strikes = 0;
    v->good_windows = 0;
    // Each revert makes the next proof longer: 1 good window at first, then 2, 4, 8 and at most 16
    // in a row.
    v->good_required = std::min(v->good_required * 2, MAX_REQUIRED);
    v->reverts++;
    v->just_lost = 1;
}

void publish() {
    const ShadowVerifier& v = s_sh.verifier;
    s_sh.info.enabled = 1;
    s_sh.info.proven = v.accepted;
    s_sh.info.reverts = v.reverts;
    s_sh.info.correlation = v.last_corr;
    s_sh.info.level_ratio = v.last_ratio;
    s_sh.info.gain = v.gain;
}

}  // namespace

void shadow_tap_clear(void) {
    // Only a run with the shadow mix writes the tap: a plain one never faults it in.
    if (s_sh.tap_written) std::memset(s_sh.tap, 0, sizeof s_sh.tap);
    s_sh.tap_written = false;
    s_sh.tap_frames = 0;
}

void shadow_tap_begin_batch(void) { s_sh.tap_frames = 0; }

void shadow_tap_voice(uint32_t frame, uint32_t v, const SpuVoice& vc, int16_t vl, int16_t vr, bool on) {
    s_sh.tap_written = true;
    TapSlot& s = s_sh.tap[frame].slots[v];
    s.vol_l_half = int16_t(vl / 2);
    s.vol_r_half = int16_t(vr / 2);
    s.valid = on ? 1 : 0;
    // The old samples stay in the slot, which does no harm because the mix skips slots that are
    // not valid.
    if (!on) return;
    const int32_t n = vc.pos;
    // Positions are held within samples 0 to 27, so the edge sample repeats: at position 26 the
    // four points are samples 25, 26, 27 and 27.
    auto at = [&](int32_t i) { return vc.sample(i < 0 ? 0 : i > 27 ? 27 : i); };
    s.p[0] = n < 2 ? vc.sample(0) : at(n - 1);
    s.p[1] = at(n);
    s.p[2] = at(n + 1);
    s.p[3] = at(n + 2);
    s.frac = float(vc.pitch_frac) / 4096.0f;
    s.env = uint16_t(vc.env_level);
}

void shadow_tap_frame(uint32_t frame, int16_t main_l, int16_t main_r, int32_t on, int32_t extra_l, int32_t extra_r) {
    s_sh.tap_written = true;
    TapFrame& f = s_sh.tap[frame];
    // Stored as passed, unlike the voice volumes, which are halved first; the mix doubles both, so
    // the main volumes count as half scale on entry.
    f.main_l_half = main_l;
    f.main_r_half = main_r;
    f.on = on;
    f.extra_l = extra_l;
    f.extra_r = extra_r;
    if (frame + 1 > s_sh.tap_frames) s_sh.tap_frames = frame + 1;
}

}  // namespace spu

using namespace spu;

extern "C" {

void spu_shadow_set_enabled(int on) {
    s_sh.setting = on ? 1 : 0;
    // Makes the next query decide again. The environment variable, if it holds a switch word,
    // still wins over this setting.
    s_sh.decided = 0;
}

int spu_shadow_enabled(void) {
    if (s_sh.decided) return s_sh.decided - 1;
    const char* e = psx_env_get("PSX_AUDIO_SHADOW");
    const int w = e ? switch_word(e) : -1;
    s_sh.decided = (w >= 0 ? w : s_sh.setting) + 1;
    return s_sh.decided - 1;
}

void spu_shadow_reset(void) {
    shadow_verifier_init(&s_sh.verifier);
    s_sh.info = SpuShadowInfo{};
    s_sh.info.enabled = spu_shadow_enabled();
    s_sh.info.gain = 1.0f;
    s_sh.cd_stretch = false;
    s_sh.last_consumed = cd_consumed_frames();
}

void spu_shadow_process(int16_t* frames, uint32_t count) {
    if (!spu_shadow_enabled() || !frames) return;
    const uint64_t consumed = cd_consumed_frames();
    // Consumption since the last call counts too, so a batch that emptied the CD buffer is still
    // treated as CD sound.
    const bool cd_active = ctrl().cd_enabled() && (cd_frame_count() != 0 || consumed != s_sh.last_consumed);
    s_sh.last_consumed = consumed;
    if (cd_active) {
        if (!s_sh.cd_stretch) {
            s_sh.cd_stretch = true;
            // Done once per CD stretch. Afterwards the shadow starts unproven with gain 1 and has
            // to earn acceptance again.
            shadow_verifier_init(&s_sh.verifier);
            std::snprintf(s_sh.info.reason, sizeof s_sh.info.reason, "%s",
                          "CD/XA input uses the complete canonical mix");
            PSX_I(NONE, "[spu_shadow] CD/XA input: canonical mix immediately\n");
            publish();
        }
        return;
    }
    s_sh.cd_stretch = false;
    // Frames without a tap keep the console mix.
    const uint32_t n = std::min(count, s_sh.tap_frames);
    static float shadow_out[SPU_BATCH_FRAMES][2];
    ShadowVerifier& v = s_sh.verifier;
    for (uint32_t i = 0; i < n; i++) {
        const TapFrame& f = s_sh.tap[i];
        float l = 0, r = 0;
        for (const TapSlot& s : f.slots) {
            if (!s.valid) continue;
            const float x = catmull_rom(s.p, s.frac) * float(s.env) / 32768.0f;
            l += x * float(s.vol_l_half * 2) / 32768.0f;
            r += x * float(s.vol_r_half * 2) / 32768.0f;
        }
        l += float(f.extra_l);
        r += float(f.extra_r);
        l = l * float(f.main_l_half * 2) / 32768.0f * v.gain / 32768.0f;
        r = r * float(f.main_r_half * 2) / 32768.0f * v.gain / 32768.0f;
        shadow_out[i][0] = l;
        shadow_out[i][1] = r;
        // Judged against the console's frames before any are overwritten below; otherwise the
        // shadow would be compared with itself.
        shadow_verifier_judge(&v, frames[i * 2] / 32768.0f, frames[i * 2 + 1] / 32768.0f, l, r);
    }
    publish();
    if (v.just_lost) {
        v.just_lost = 0;
        PSX_D(NONE, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", v.reason);
        std::memcpy(s_sh.info.reason, v.reason, sizeof s_sh.info.reason);
    }
    // The verdict after the last frame holds for the whole batch, even if it changed partway
    // through.
    if (!v.accepted) return;
    for (uint32_t i = 0; i < n; i++) {
        for (int ch = 0; ch < 2; ch++) {
            float x = shadow_out[i][ch] * 32768.0f;
            x = x < -32768.0f ? -32768.0f : x > 32767.0f ? 32767.0f : x;
            frames[i * 2 + ch] = int16_t(x);
        }
    }
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_sh.info;
}

const void* spu_shadow_tap_buffer(void) { return s_sh.tap; }
uint32_t spu_shadow_tap_count(void) { return s_sh.tap_frames; }

void shadow_verifier_init(ShadowVerifier* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->good_required = 1;
}

void shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r) {
    if (!v) return;
    const float in[4] = {canon_l, canon_r, shadow_l, shadow_r};
    float* lv[4] = {&v->canon_level[0], &v->canon_level[1], &v->shadow_level[0], &v->shadow_level[1]};
    // Each level moves 0.75 percent of the way to the new magnitude, so the comparison is between
    // loudness curves, not waveforms.
    for (int i = 0; i < 4; i++) *lv[i] += (std::fabs(in[i]) - *lv[i]) * FOLLOW;
    if (++v->decim < DECIMATE) return;
    v->decim = 0;
    v->canon_hist[v->hist_count][0] = v->canon_level[0];
    v->canon_hist[v->hist_count][1] = v->canon_level[1];
    v->shadow_hist[v->hist_count][0] = v->shadow_level[0];
    v->shadow_hist[v->hist_count][1] = v->shadow_level[1];
    if (++v->hist_count < WINDOW_ENTRIES) return;
    // The next window starts empty, so windows do not overlap, while the followed levels carry on.
    v->hist_count = 0;
    evaluate(v);
}

}  // extern "C"
