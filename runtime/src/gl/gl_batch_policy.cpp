// How primitives are classed for batching, and why textured batches end.
// A primitive's blend class says which primitives may share its draw; the
// draw-alone flag says it must be drawn before the next one joins (blending
// against what the previous one left, or a mask test on it). Two policies are
// kept: the first follows the console's order strictly, the second (in
// force) lets opaque primitives and the additive modes share one class while
// the mask bit is not tested.
#include <atomic>
#include <cstdint>

#include "gl/gl_banks.h"
#include "gl/gl_draw_state.h"
#include "gl/gl_module.h"
#include "gl/gl_renderer.h"
#include "psx_texture_banks.h"

namespace gl {

namespace {

struct BreakStats {
    std::atomic<uint64_t> total{0};
    std::atomic<uint64_t> reason[8] = {};
};
BreakStats s_breaks;

uint64_t pack(int cls, int alone) { return uint64_t(uint32_t(cls)) | (uint64_t(alone ? 1u : 0u) << 32); }

}  // namespace

void batch_classify_key(BatchKey* key, bool textured, bool semi) {
    const int blend = semi ? drawing().semi_mode : -1;
    const int batchable =
        textured ? mod_texture_bank_batchable(banks().sel_bank_tex != 0, drawing().mask_check, uint32_t(blend)) : 0;
    const uint64_t c = gl_batch_classify(blend, drawing().mask_check, batchable);
    key->cls = int32_t(uint32_t(c));
    key->alone = int(c >> 32);
}

// Ending a non-empty textured batch for a primitive of another key: the first
// difference names the reason (0 another source, or the newcomer draws alone;
// 1 blend class, 2 mask set, 4 backdrop gate, 7 depth). A change of drawing area or mask test ends
// it as well; those flush where they are set and count at their site.
void batch_note_break(const BatchKey& was, const BatchKey& next) {
    int r = -1;
    if (was.texels != next.texels || was.palette != next.palette || next.alone || next.kind >= 2) r = 0;
    else if (was.cls != next.cls || was.kind != next.kind) r = 1;
    else if (was.mask_set != next.mask_set) r = 2;
    else if (was.gate != next.gate) r = 4;
    else if (was.depth != next.depth) r = 7;
    if (r < 0) return;
    s_breaks.reason[r]++;
}

void batch_note_drawn(void) { s_breaks.total++; }

}  // namespace gl

extern "C" {

// blend: -1 opaque, else the semi-transparency mode; the class in the low
// half, the draw-alone flag in the high half.
uint64_t gl_batch_policy_lle(int blend, int mask_check, int bank_batchable) {
    if (blend < 0) return gl::pack(-1, 0);
    const int alone = bank_batchable ? 0 : 1;
    if (blend == 2) return gl::pack(2, alone);
    return gl::pack(mask_check ? blend : 4, alone);
}

uint64_t gl_batch_policy_hle(int blend, int mask_check, int bank_batchable) {
    const int alone = bank_batchable ? 0 : 1;
    if (blend == 2) return gl::pack(2, alone);
    if (!mask_check) return gl::pack(4, 0);
    return blend < 0 ? gl::pack(-1, 0) : gl::pack(blend, alone);
}

uint64_t gl_batch_classify(int blend, int mask_check, int bank_batchable) {
    return gl_batch_policy_hle(blend, mask_check, bank_batchable);
}

const char* gl_batch_policy_name(void) { return "HLE"; }

uint64_t gl_renderer_batch_diag(uint64_t* out9) {
    const uint64_t total = gl::s_breaks.total.load();
    if (out9) {
        out9[0] = total;
        for (int i = 0; i < 8; i++) out9[i + 1] = gl::s_breaks.reason[i].load();
    }
    return total;
}

}  // extern "C"
