// The output frame filters and the retired frame-generation entry points.
#include "present/postfx/frame_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/json_writer.h"
#include "present/opengl/gl_present.h"

// Filters 32-bit frames in place against a frame kept from earlier calls. Both filters check the
// call, fit the stored frame to the picture through size_to, and read it only while valid is set,
// so the first frame after creation, a reset or a size change passes unaltered. The blender stores
// its input, while the guard stores its output, so a limited change continues from what was last
// put out. The states hold no lock, so calls on one state must not overlap.
struct FrameBlendState {
    std::vector<uint32_t> prev;
    int32_t width = 0, height = 0, valid = 0;
};

struct FlashGuardState {
    std::vector<uint32_t> prev;  // the last output frame
    int32_t width = 0, height = 0, valid = 0;
    int32_t limit = 12;
    // in_mean follows the frames as they arrive and drives flash detection; out_mean follows them
    // as they leave and drives the limiting.
    int32_t out_mean[3] = {}, in_mean[3] = {};
    // Limited frames in a row, the sign of the last large change (0 for none yet), and the frames
    // left of the stricter limiting after a flash.
    int32_t consecutive = 0, direction = 0, cooldown = 0;
    uint64_t frames = 0, limited = 0, flashes = 0;
    int32_t largest = 0;
};

namespace {

// The frame that sets this also counts it down, so limiting stays uncapped for 44 frames, that one
// included.
constexpr int kCooldownFrames = 45;

// The stride is in bytes; the 64-bit product keeps a huge width from overflowing, and negative
// strides are refused.
bool bad_call(const void* state, const uint32_t* px, int32_t w, int32_t h, int32_t stride) {
    return !state || !px || w <= 0 || h <= 0 || int64_t(stride) < 4 * int64_t(w);
}

// Shared bits plus half the differing ones, rounded down per byte: 5 and 8 give 0 + (13 >> 1) = 6.
// The mask drops the bit each byte would shift into its neighbour.
uint32_t average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

uint32_t* row(uint32_t* px, int32_t stride, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(px) + size_t(stride) * y);
}

// A new size: the stored frame grows when it must, and no longer counts.
template <typename S>
bool size_to(S* s, int32_t w, int32_t h, bool* resized) {
    *resized = false;
    if (w == s->width && h == s->height && !s->prev.empty()) return true;
    const size_t n = size_t(w) * h;
    // The buffer never shrinks. A failed allocation returns before the size and valid change, so
    // the old frame still counts.
    if (s->prev.size() < n) {
        try {
            s->prev.resize(n);
        } catch (const std::bad_alloc&) { return false; }
    }
    s->width = w, s->height = h, s->valid = 0;
    *resized = true;
    return true;
}

void copy_in(std::vector<uint32_t>& dst, uint32_t* px, int32_t w, int32_t h, int32_t stride) {
    for (int y = 0; y < h; y++) std::memcpy(&dst[size_t(y) * w], row(px, stride, y), size_t(w) * 4);
}

void sample_means(uint32_t* px, int32_t w, int32_t h, int32_t stride, int32_t out[3]) {
    uint64_t sum[3] = {};
    for (int y = 0; y < h; y += 2) {
        const uint32_t* r = row(px, stride, y);
        for (int x = 0; x < w; x += 4)
            for (int c = 0; c < 3; c++) sum[c] += (r[x] >> (8 * c)) & 255;
    }
    // Rounds up to match the loops: 10 by 5 pixels reads columns 0, 4, 8 and rows 0, 2, 4, so 9
    // samples. It is at least 1 for a non-empty picture.
    const uint64_t count = uint64_t((w + 3) / 4) * uint64_t((h + 1) / 2);
    for (int c = 0; c < 3; c++) out[c] = int32_t(sum[c] / count);
}

}  // namespace

extern "C" {

FrameBlendState* vantro_frame_blend_create(void) { return new (std::nothrow) FrameBlendState(); }
void vantro_frame_blend_destroy(FrameBlendState* s) { delete s; }
void vantro_frame_blend_reset(FrameBlendState* s) {
    if (s) s->valid = 0;
}

int32_t vantro_frame_blend_apply(FrameBlendState* s, uint32_t* px, int32_t w, int32_t h, int32_t stride) {
    if (bad_call(s, px, w, h, stride)) return 0;
    bool resized;
    if (!size_to(s, w, h, &resized)) return 0;
    const int32_t was = s->valid;
    if (was) {
        for (int y = 0; y < h; y++) {
            uint32_t* r = row(px, stride, y);
            uint32_t* p = &s->prev[size_t(y) * w];
            for (int x = 0; x < w; x++) {
                const uint32_t cur = r[x];
                r[x] = average(cur, p[x]);
                // Keeps the unblended pixel, so each output mixes just two frames and no trail
                // builds up.
                p[x] = cur;
            }
        }
    } else {
        copy_in(s->prev, px, w, h, stride);
    }
    s->valid = 1;
    return was;
}

// Blends without storing the input, so repeated calls use the same earlier frame. A size change
// drops that frame, and a later vantro_frame_blend_apply must store a new one.
int32_t vantro_frame_blend_apply_holding(FrameBlendState* s, uint32_t* px, int32_t w, int32_t h, int32_t stride) {
    if (bad_call(s, px, w, h, stride)) return 0;
    bool resized;
    if (!size_to(s, w, h, &resized)) return 0;
    if (resized || !s->valid) return 0;
    for (int y = 0; y < h; y++) {
        uint32_t* r = row(px, stride, y);
        const uint32_t* p = &s->prev[size_t(y) * w];
        for (int x = 0; x < w; x++) r[x] = average(r[x], p[x]);
    }
    return 1;
}

FlashGuardState* vantro_flash_guard_create(void) { return new (std::nothrow) FlashGuardState(); }
void vantro_flash_guard_destroy(FlashGuardState* g) { delete g; }

// Clamped to 0..255; 0 makes vantro_flash_guard_apply return at once, without counting the frame.
void vantro_flash_guard_set_limit(FlashGuardState* g, int32_t limit) {
    if (g) g->limit = limit < 0 ? 0 : (limit > 255 ? 255 : limit);
}

int32_t vantro_flash_guard_get_limit(const FlashGuardState* g) { return g ? g->limit : 0; }

void vantro_flash_guard_reset(FlashGuardState* g) {
    if (!g) return;
    // The limit and the statistics survive a reset. The old means may stay because they are not
    // read until valid is set again.
    g->valid = g->consecutive = g->direction = g->cooldown = 0;
}

int32_t vantro_flash_guard_apply(FlashGuardState* g, uint32_t* px, int32_t w, int32_t h, int32_t stride) {
    if (bad_call(g, px, w, h, stride) || g->limit <= 0) return 0;
    bool resized;
    if (!size_to(g, w, h, &resized)) return 0;
    if (resized) g->consecutive = g->direction = g->cooldown = 0;
    g->frames++;
    int32_t mean[3];
    sample_means(px, w, h, stride, mean);
    if (g->valid) {
        int32_t change = 0, signed_sum = 0;
        for (int c = 0; c < 3; c++) {
            const int32_t d = mean[c] - g->in_mean[c];
            change = std::max(change, std::abs(d));
            signed_sum += d;
        }
        g->largest = std::max(g->largest, change);
        // The channel that moved most decides the size, the sum the direction. Changes of +20, -20
        // and 0 cancel out and leave the direction alone.
        if (change >= g->limit && signed_sum != 0) {
            const int32_t dir = signed_sum > 0 ? 1 : -1;
            if (g->direction != 0 && g->direction != dir) {
                // With limit 12, means of 100, 140, 100 reverse once and count one flash.
                // Reversals during the cooldown only restart it.
                if (g->cooldown <= 0) g->flashes++;
                g->cooldown = kCooldownFrames;
            }
            g->direction = dir;
        }
    }
    if (g->cooldown > 0) g->cooldown--;
    // Must follow the comparison above and precede the early return below, or the next frame would
    // be compared with the wrong input.
    std::memcpy(g->in_mean, mean, sizeof mean);
    if (!g->valid) {
        copy_in(g->prev, px, w, h, stride);
        std::memcpy(g->out_mean, mean, sizeof mean);
        g->valid = 1;
        g->consecutive = 0;
        return 0;
    }
    int32_t step = 0;
    for (int c = 0; c < 3; c++) step = std::max(step, std::abs(mean[c] - g->out_mean[c]));
    // Outside a cooldown at most two frames in a row are limited, so a lasting cut arrives on the
    // third. From 0 to 200 at limit 12, the factor is 3072 / 200 = 15 and the first output 11; the
    // second is 22, the third 200.
    if (step > g->limit && (g->consecutive < 2 || g->cooldown > 0)) {
        int32_t factor = g->limit * 256 / step;
        factor = factor < 1 ? 1 : (factor > 255 ? 255 : factor);
        for (int y = 0; y < h; y++) {
            uint32_t* r = row(px, stride, y);
            uint32_t* p = &g->prev[size_t(y) * w];
            for (int x = 0; x < w; x++) {
                uint32_t out = r[x] & 0xFF000000u;
                for (int c = 0; c < 3; c++) {
                    const int32_t prev = int32_t((p[x] >> (8 * c)) & 255), cur = int32_t((r[x] >> (8 * c)) & 255);
                    // floor of a signed product: shift right rounds towards minus infinity
                    const int32_t v = prev + ((factor * (cur - prev)) >> 8);
                    out |= uint32_t(v & 255) << (8 * c);
                }
                r[x] = p[x] = out;
            }
        }
        // Measured again from the written pixels, because rounding makes the real step differ from
        // the limit.
        sample_means(px, w, h, stride, g->out_mean);
        g->consecutive++;
        g->limited++;
        return 1;
    }
    g->consecutive = 0;
    copy_in(g->prev, px, w, h, stride);
    std::memcpy(g->out_mean, mean, sizeof mean);
    return 0;
}

void vantro_flash_guard_get_stats(const FlashGuardState* g, FlashGuardStats* out) {
    if (!out) return;
    *out = FlashGuardStats{};
    // A null guard still yields zeroed statistics.
    if (!g) return;
    out->frames = g->frames, out->limited = g->limited, out->flashes = g->flashes;
    out->largest_change = g->largest;
    out->cooldown = g->cooldown > 0 ? 1 : 0;
}

// Frame generation is retired: every presented frame is a real one.
void gl_renderer_set_frame_generation(int) {}
int gl_renderer_frame_generation(void) { return 0; }
void gl_renderer_set_frame_generation_method(int) {}
int gl_renderer_frame_generation_method(void) { return 0; }
void gl_renderer_frame_gen_configure(int) {}
double gl_renderer_frame_gen_real_share(void) { return 1.0; }
void gl_renderer_frame_gen_hold(void) {}

void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real) {
    if (generated) *generated = 0;
    // The counters are fetched only when the caller asks for the real count, which is the number
    // of swapped frames.
    if (real) {
        GlPresentCounters c{};
        gl_present_counters(&c);
        *real = c.swapped;
    }
}

void gl_renderer_frame_gen_costs(double* cost_s, uint64_t* a, uint64_t* b) {
    if (cost_s) *cost_s = 0;
    if (a) *a = 0;
    if (b) *b = 0;
}

}  // extern "C"

void gl_renderer_frame_gen_json(JsonWriter& w) {
    w.member("enabled", 0).member("active", 0).member("generated", 0).member("retired", true);
}
