// Lighting and colour commands: normal colour, colour, depth cue, interpolation.
#include "gte/gte_internal.h"

namespace PSXVantro::GTE {

// Turns vertex normals or existing IR values into colours for the FIFO, in stages that hand their
// results on through IR1..3. The light matrix makes intensities from a normal, the colour matrix
// and background turn those into a colour, and the last stage either pushes it, multiplies it by
// RGBC, or blends it towards the far colour by IR0. Each stage overwrites the IR values it read,
// so the stage order is fixed. The commands clear FLAG once, let the stages add bits to it, and
// call gte_flag_summary last.
void gte_light_transform(GTEState* s, const GTEState::Vec& v, uint32_t cmd) {
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    for (int r = 0; r < 3; ++r)
        gte_store_mac_ir(s, r + 1,
                         int64_t(s->llm[r][0]) * v.x + int64_t(s->llm[r][1]) * v.y + int64_t(s->llm[r][2]) * v.z, shift,
                         lm);
}

void gte_light_color(GTEState* s, uint32_t cmd) {
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    // Every row reads IR1..3 as they were before the block.
    const int64_t i1 = s->ir[1], i2 = s->ir[2], i3 = s->ir[3];
    for (int r = 0; r < 3; ++r) {
        // The background is scaled by 0x1000 to match the matrix products, so a background of 2
        // adds 8192 and a shift of 12 turns that back into 2.
        int64_t a = int64_t(s->bk[r]) * 0x1000 + s->lcm[r][0] * i1;
        // The overflow test must see the sum before gte_wrap44 folds it, because the wrapped value
        // no longer shows that it left the range.
        gte_check_mac(s, r + 1, a);
        a = gte_wrap44(a) + s->lcm[r][1] * i2;
        gte_check_mac(s, r + 1, a);
        a = gte_wrap44(a) + s->lcm[r][2] * i3;
        gte_store_mac_ir(s, r + 1, a, shift, lm);
    }
}

void gte_color_output(GTEState* s, uint32_t cmd) {
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    for (int i = 1; i <= 3; ++i) {
        // The factor 16 keeps four fraction bits below the 8-bit colour: RGBC 0x80 with IR 0x1000
        // gives 0x800000, and a shift of 12 leaves 0x800.
        s->mac[i] = int32_t((int64_t(s->rgbc[i - 1]) * s->ir[i] * 16) >> shift);
        s->ir[i] = gte_sat_ir(s, i, s->mac[i], lm);
    }
    gte_push_color(s);
}

// Interpolation of a1..a3 towards the far colour by IR0.
void gte_depth_cue(GTEState* s, int64_t a1, int64_t a2, int64_t a3, uint32_t cmd) {
    const int shift = gte_shift(cmd);
    const bool lm = gte_lm(cmd);
    const int64_t a[3] = {a1, a2, a3};
    for (int i = 1; i <= 3; ++i) {
        // Distance from the input to the far colour; it is negative when the far colour is darker.
        const int64_t t = int64_t(s->fc[i - 1]) * 0x1000 - a[i - 1];
        gte_check_mac(s, i, t);
        s->mac[i] = int32_t(gte_wrap44(t) >> shift);
        s->ir[i] = gte_sat_ir(s, i, s->mac[i], false);  // the first stage ignores lm
    }
    for (int i = 1; i <= 3; ++i) {
        // Result is a + (far - a) * IR0. With shift 12, a = 0x800000, far 0 and IR0 = 0x800, the
        // first stage leaves IR = -0x800 and this gives 0x400, half of the 0x800 that IR0 = 0
        // would give.
        s->mac[i] = int32_t(gte_wrap44(a[i - 1] + int64_t(s->ir[i]) * s->ir[0]) >> shift);
        s->ir[i] = gte_sat_ir(s, i, s->mac[i], lm);
    }
}

static inline void gte_depth_cue_color_ir(GTEState* s, uint32_t cmd) {
    // The three products are computed as arguments before the call, so the IR values that
    // gte_depth_cue overwrites cannot leak into them.
    gte_depth_cue(s, int64_t(s->rgbc[0]) * s->ir[1] * 16, int64_t(s->rgbc[1]) * s->ir[2] * 16,
                  int64_t(s->rgbc[2]) * s->ir[3] * 16, cmd);
    gte_push_color(s);
}

static inline void gte_nc_one(GTEState* s, const GTEState::Vec& v, uint32_t cmd) {
    gte_light_transform(s, v, cmd);
    gte_light_color(s, cmd);
    gte_push_color(s);
}

static inline void gte_ncc_one(GTEState* s, const GTEState::Vec& v, uint32_t cmd) {
    gte_light_transform(s, v, cmd);
    gte_light_color(s, cmd);
    gte_color_output(s, cmd);
}

static inline void gte_ncd_one(GTEState* s, const GTEState::Vec& v, uint32_t cmd) {
    gte_light_transform(s, v, cmd);
    gte_light_color(s, cmd);
    gte_depth_cue_color_ir(s, cmd);
}

// Runs one per-vertex body over V0 only or V0..V2, with FLAG cleared first.
template <void (*Body)(GTEState*, const GTEState::Vec&, uint32_t)>
static inline void gte_run_vertices(GTEState* s, uint32_t cmd, int n) {
    s->flag = 0;
    // FLAG gathers bits across the vertices, colours are pushed in order V0, V1, V2, and MAC and
    // IR end up holding the last vertex.
    for (int i = 0; i < n; ++i) Body(s, s->v[i], cmd);
    gte_flag_summary(s);
}

void gte_ncs(GTEState* s, uint32_t cmd) { gte_run_vertices<gte_nc_one>(s, cmd, 1); }
void gte_nct(GTEState* s, uint32_t cmd) { gte_run_vertices<gte_nc_one>(s, cmd, 3); }
void gte_nccs(GTEState* s, uint32_t cmd) { gte_run_vertices<gte_ncc_one>(s, cmd, 1); }
void gte_ncct(GTEState* s, uint32_t cmd) { gte_run_vertices<gte_ncc_one>(s, cmd, 3); }
void gte_ncds(GTEState* s, uint32_t cmd) { gte_run_vertices<gte_ncd_one>(s, cmd, 1); }
void gte_ncdt(GTEState* s, uint32_t cmd) { gte_run_vertices<gte_ncd_one>(s, cmd, 3); }

// Takes IR1..3 as the light intensities, without a normal or the light matrix.
void gte_cc(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    gte_light_color(s, cmd);
    gte_color_output(s, cmd);
    gte_flag_summary(s);
}

void gte_cdp(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    gte_light_color(s, cmd);
    gte_depth_cue_color_ir(s, cmd);
    gte_flag_summary(s);
}

void gte_dpcs(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // A colour byte shifted by 16 has the scale of the RGBC * IR * 16 product at IR = 0x1000, so
    // both inputs suit gte_depth_cue.
    gte_depth_cue(s, int64_t(s->rgbc[0]) << 16, int64_t(s->rgbc[1]) << 16, int64_t(s->rgbc[2]) << 16, cmd);
    gte_push_color(s);
    gte_flag_summary(s);
}

void gte_dpct(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    for (int k = 0; k < 3; ++k) {
        // Each push moves the next entry down into RGB0.
        const uint32_t c = s->rgb[0];
        // The inputs come from the colour FIFO and not from RGBC; three pushes replace its three
        // entries.
        gte_depth_cue(s, int64_t(c & 0xFF) << 16, int64_t((c >> 8) & 0xFF) << 16, int64_t((c >> 16) & 0xFF) << 16, cmd);
        gte_push_color(s);
    }
    gte_flag_summary(s);
}

void gte_dpcl(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    gte_depth_cue_color_ir(s, cmd);
    gte_flag_summary(s);
}

void gte_intpl(GTEState* s, uint32_t cmd) {
    s->flag = 0;
    // IR is raised by 12 bits so that a shift of 12 returns it unchanged when IR0 is 0.
    gte_depth_cue(s, int64_t(s->ir[1]) << 12, int64_t(s->ir[2]) << 12, int64_t(s->ir[3]) << 12, cmd);
    gte_push_color(s);
    gte_flag_summary(s);
}

}  // namespace PSXVantro::GTE
