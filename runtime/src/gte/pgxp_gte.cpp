// Precision shadows of the geometry coprocessor's registers: the register
// moves, the screen-coordinate FIFO, precise projection, MVMVA scalars, the
// precise NCLIP and source tags.
#include <cmath>
#include <initializer_list>

#include "cpu_state.h"
#include "gte/pgxp_internal.h"

using namespace PSXVantro::PGXP;

namespace {

// SXY0 to SXYP are consecutive slots of the register tables, and the accessors below reach them as
// SXY0 + index. 12 holds the oldest FIFO entry and 14 the newest. 15 duplicates 14, so code that
// changes the newest entry has to refresh both.
constexpr uint32_t SXY0 = 12, SXY1 = 13, SXY2 = 14, SXYP = 15;

PGXPValue& gte(uint32_t r) { return g_pgxp.r.gte[r]; }
PGXPValue& gtc(uint32_t r) { return g_pgxp.r.gtc[r]; }
PGXPValue& gpr(uint32_t r) { return g_pgxp.r.gpr[r]; }
PGXPScalar& gte_s(uint32_t r) { return g_pgxp.r.gte_s[r]; }
PGXPScalar& gtc_s(uint32_t r) { return g_pgxp.r.gtc_s[r]; }
PGXPScalar& gpr_s(uint32_t r) { return g_pgxp.r.gpr_s[r]; }
// True when the word equals the sign extension of its low half: 0xFFFF8000 passes, 0x00008000 does
// not.
inline bool fits_s16(uint32_t v) { return int32_t(v) == int32_t(int16_t(v)); }

// SXY2 and SXYP are one register: a write to either lands in both.
void mirror_sxy(uint32_t reg) {
    if (reg == SXYP) pv_copy(&gte(SXY2), &gte(SXYP));
    else if (reg == SXY2) pv_copy(&gte(SXYP), &gte(SXY2));
}

// Drops the oldest entry and leaves SXY2 unchanged for the caller to overwrite. SXY0 must be
// filled before SXY1 is replaced, or the middle entry would be lost.
void push_fifo() {
    pv_copy(&gte(SXY0), &gte(SXY1));
    pv_copy(&gte(SXY1), &gte(SXY2));
}

// Copies a live shadow revalidated against value, else makes dst plain.
void move_shadow(PGXPValue* dst, PGXPValue* src, uint32_t value) {
    if (src && live(src)) {
        pv_validate(src, value);
        pv_copy(dst, src);
    } else {
        pv_reset(dst, value);
    }
}

// The precise value of one 16-bit element when its shadow carries one.
double precise_half(const PGXPValue& e, int half, int32_t element) {
    const uint16_t valid = half ? PGXP_Y_VALID : PGXP_X_VALID;
    const uint16_t rounded = half ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED;
    if (!live(&e) || !(e.flags & valid)) return element;
    if (int16_t(half ? e.word >> 16 : e.word) != element) return element;
    const int32_t raw = half ? e.y : e.x;
    const double p = raw / 65536.0;
    // A rounded half may lie in the next integer: element 5 accepts values strictly between 4 and
    // 7. An unrounded half must have exactly the element as its floor, so 5.75 passes and 6.0 does
    // not.
    if (e.flags & rounded) return (p - element > -1.0 && p - element < 2.0) ? p : element;
    return (raw >> 16) == element ? p : element;
}

void reset_mvmva_results(const PGXPMvmva* m) {
    for (int i = 0; i < 3; ++i) {
        pv_reset(&gte(25 + i), uint32_t(m->mac[i]));
        pv_reset(&gte(9 + i), m->ir[i]);
        // Generation 0 marks a scalar dead, since the live generation starts at 1.
        gte_s(25 + i).generation = 0;
        gte_s(9 + i).generation = 0;
    }
}

int32_t clamp32(int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : (v > hi ? hi : v)); }

}  // namespace

extern "C" {

// Mirrors a coprocessor move on the shadows. value is the word being moved, and a shadow or scalar
// travels along only if it still matches that word.
void psx_pgxp_cop2(CPUState*, uint32_t insn, uint32_t value, uint32_t addr) {
    if (!g_pgxp_active) return;
    hook_stat(HS_COP2);
    Module& m = g_pgxp;
    const uint32_t op = insn >> 26, rt = (insn >> 16) & 31, rd = (insn >> 11) & 31;
    if (op == 0x12) {
        switch ((insn >> 21) & 31) {
        case 0:  // MFC2
            // Register 0 is hardwired to zero and must not gain a shadow.
            if (rt == 0) return;
            move_shadow(&gpr(rt), &gte(rd), value);
            if (m.cpu_mode && scalar_live(gte_s(rd)) && gte_s(rd).word == value) gpr_s(rt) = gte_s(rd);
            else gpr_s(rt).generation = 0;
            return;
        case 2:  // CFC2
            if (rt == 0) return;
            // Control register shadows are followed only in CPU mode; otherwise the destination
            // becomes plain.
            move_shadow(&gpr(rt), m.cpu_mode ? &gtc(rd) : nullptr, value);
            if (m.cpu_mode && scalar_live(gtc_s(rd)) && gtc_s(rd).word == value) gpr_s(rt) = gtc_s(rd);
            else gpr_s(rt).generation = 0;
            return;
        case 4:  // MTC2
            move_shadow(&gte(rd), rt ? &gpr(rt) : nullptr, value);
            gte_s(rd).generation = 0;
            // Registers 8 to 11 hold sign-extended 16-bit values. A word such as 0x00012345 would
            // not be kept whole, so its scalar must not follow it.
            if (rt && rd >= 8 && rd <= 11 && m.cpu_mode && scalar_live(gpr_s(rt)) && gpr_s(rt).word == value &&
                fits_s16(value))
                gte_s(rd) = PGXPScalar{gpr_s(rt).value, value, m.gen};
            mirror_sxy(rd);
            return;
        case 6:  // CTC2
            move_shadow(&gtc(rd), (rt && m.cpu_mode) ? &gpr(rt) : nullptr, value);
            if (rt && m.cpu_mode && scalar_live(gpr_s(rt)) && gpr_s(rt).word == value) gtc_s(rd) = gpr_s(rt);
            else gtc_s(rd).generation = 0;
            return;
        default: return;
        }
    }
    if (op == 0x3A) {  // SWC2
        PGXPValue* e = pgxp_ptr_w(addr & ~3u);
        if (!e) return;
        // Liveness and flags are sampled first because move_shadow may revalidate the register's
        // shadow, and the store record should show the state before the store.
        const bool src_live = live(&gte(rt));
        const uint16_t src_flags = gte(rt).flags;
        move_shadow(e, &gte(rt), value);
        store_record(addr, value, 58, uint8_t(rt), src_live, src_flags, e);
    } else if (op == 0x32) {  // LWC2
        move_shadow(&gte(rt), pgxp_ptr_w(addr & ~3u), value);
        gte_s(rt).generation = 0;
        mirror_sxy(rt);
    }
}

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (reg >= 32 || !g_pgxp_active) return;
    // The FIFO has to move before mirror_sxy overwrites SXY2, otherwise the previous newest entry
    // could not reach SXY1.
    if (reg == SXYP) push_fifo();
    pv_reset(&gte(reg), value);
    mirror_sxy(reg);
}

// Kills scalars that a finished command may have left stale. Commands 6, 45 and 46 (NCLIP, AVSZ3,
// AVSZ4) do not write IR or MAC1 to MAC3, and 18 (MVMVA) has its scalars set by pgxp_gte_mvmva, so
// for these only register 24, MAC0, is cleared.
void pgxp_gte_op_end(uint32_t command) {
    if (!g_pgxp_active) return;
    gte_s(24).generation = 0;
    if (command == 6 || command == 18 || command == 45 || command == 46) return;
    for (uint32_t r : {8u, 9u, 10u, 11u, 25u, 26u, 27u}) gte_s(r).generation = 0;
}

// Repeats the matrix, vector and translation sum in doubles beside the integer one. Each row gets
// a scalar only if the integer sum reproduces the MAC result, so precision is never attached to a
// value computed differently.
void pgxp_gte_mvmva(const PGXPMvmva* mv) {
    if (!g_pgxp_active || !mv) return;
    Module& m = g_pgxp;
    if (!m.cpu_mode || mv->mx > 2 || mv->cv == 2) {
        reset_mvmva_results(mv);
        return;
    }
    static constexpr uint32_t kBase[3] = {0, 8, 16};
    const uint32_t base = kBase[mv->mx];
    bool any = false;
    double pm[9], pv[3], pt[3];
    for (int k = 0; k < 9; ++k) {
        // Matrix elements are packed two to a control register, even ones in the low half. For k =
        // 5 and base 8 this reads the high half of register 10.
        pm[k] = precise_half(gtc(base + uint32_t(k / 2)), k & 1, mv->m[k]);
        any |= pm[k] != mv->m[k];
    }
    for (int j = 0; j < 3; ++j) {
        pv[j] = mv->vec[j];
        if (mv->v < 3) {
            pv[j] =
                j < 2 ? precise_half(gte(2 * mv->v), j, mv->vec[j]) : precise_half(gte(2 * mv->v + 1), 0, mv->vec[j]);
        } else {
            const PGXPScalar& s = gte_s(9 + uint32_t(j));
            const PGXPValue& e = gte(9 + uint32_t(j));
            if (scalar_live(s) && int32_t(s.word) == mv->vec[j]) pv[j] = s.value;
            else if (live(&e) && int32_t(e.word) == mv->vec[j] && (e.flags & 3) == 3 &&
                     uint32_t(e.y) == (uint32_t(int32_t(mv->vec[j])) & 0xFFFF0000u))
                pv[j] = e.x / 65536.0;
        }
        any |= pv[j] != mv->vec[j];
    }
    for (int i = 0; i < 3; ++i) {
        pt[i] = double(mv->t[i]);
        if (mv->cv > 1) continue;
        const uint32_t r = (mv->cv == 0 ? 5u : 13u) + uint32_t(i);
        // t carries 12 fraction bits, so it is shifted down to compare with the register word, and
        // precise values are scaled back up by 4096.
        const uint32_t w = uint32_t(mv->t[i] >> 12);
        const PGXPScalar& s = gtc_s(r);
        const PGXPValue& e = gtc(r);
        if (scalar_live(s) && s.word == w) {
            pt[i] = s.value * 4096.0;
        } else if (live(&e) && e.word == w && (e.flags & 3) == 3 && (fits_s16(w) || w <= 0xFFFF) &&
                   uint32_t(e.y) == (w & 0xFFFF0000u)) {
            double x = e.x / 65536.0;
            // x is the low half read as signed. For w = 0x9000 it is about -28672, and adding
            // 65536 restores 36864.
            if (w <= 0xFFFF && (w & 0x8000)) x += 65536.0;
            pt[i] = x * 4096.0;
        }
        any |= pt[i] != double(mv->t[i]);
    }
    // This must follow the input reads: with v = 3 the vector comes from the IR shadows that are
    // cleared here.
    reset_mvmva_results(mv);
    // With no fractional input the doubles would only repeat the integers, so the results stay
    // plain.
    if (!any) return;
    static constexpr uint32_t kMacOverflow[3] = {0x48000000u, 0x24000000u, 0x12000000u};
    static constexpr uint32_t kIrSat[3] = {0x1000000u, 0x800000u, 0x400000u};
    for (int i = 0; i < 3; ++i) {
        // A row that overflowed its 44-bit accumulator has a wrapped result that the precise sum
        // would not match.
        if (mv->flag & kMacOverflow[i]) continue;
        int64_t sum = mv->t[i];
        double ps = pt[i];
        for (int j = 0; j < 3; ++j) {
            sum += int64_t(mv->m[3 * i + j]) * mv->vec[j];
            ps += pm[3 * i + j] * pv[j];
        }
        if ((sum >> mv->sf) != int64_t(mv->mac[i])) continue;
        const double v = ps / (mv->sf == 12 ? 4096.0 : 1.0);
        gte_s(25 + uint32_t(i)) = PGXPScalar{v, uint32_t(mv->mac[i]), m.gen};
        // IR inherits the scalar only when it was not saturated and equals MAC; a clamped IR no
        // longer stands for the same number.
        if (!(mv->flag & kIrSat[i]) && int32_t(mv->ir[i]) == mv->mac[i])
            gte_s(9 + uint32_t(i)) = PGXPScalar{v, mv->ir[i], m.gen};
    }
}

// Returns 0 to refuse, 1 when no input was clamped, and 2 when saturated registers were bypassed
// using the unclamped MAC values. x and y are 16.16 and may be null.
int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int32_t shift, int32_t ir1, int32_t ir2, int32_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, int64_t num, int64_t den, int32_t* x, int32_t* y) {
    if (shift != 12 || den <= 0) return 0;
    const int64_t z = mac3 >> 12;
    if (z <= 0) return 0;
    int kind;
    if ((mac1 >> 12) == ir1 && (mac2 >> 12) == ir2 && z < 0x10000) {
        if (sz3 != z) return 0;
        kind = 1;
    } else {
        // Kind 2 requires each MAC to fit 44 signed bits and each register to equal its clamped
        // MAC, which proves that saturation alone explains the difference.
        constexpr int64_t lo = -(int64_t(1) << 43), hi = (int64_t(1) << 43) - 1;
        if (!g_pgxp.preserve_projection) return 0;
        if (mac1 < lo || mac1 > hi || mac2 < lo || mac2 > hi || mac3 < lo || mac3 > hi) return 0;
        if (ir1 != clamp32(mac1 >> 12, -0x8000, 0x7FFF) || ir2 != clamp32(mac2 >> 12, -0x8000, 0x7FFF)) return 0;
        if (sz3 != clamp32(z, 0, 0xFFFF)) return 0;
        kind = 2;
    }
    // The hardware divide overflows once h reaches twice the depth, so such points keep the native
    // result.
    if (!(2 * z > int64_t(h))) return 0;
    // The 12 fraction bits of the MACs cancel in the quotient. With mac1 = 409600, mac3 = 4096000
    // and h = 500, q is 8 and the product 3276800, which is 50.0 in 16.16 before scaling and
    // offset.
    const double q = double(h) * 65536.0 / double(mac3);
    const auto fix = [](double v) -> int32_t {
        // Results are limited to -4096 up to just under 4096 pixels, so the conversion to int32_t
        // cannot overflow.
        if (v < -268435456.0) v = -268435456.0;
        v = std::floor(v);
        return v > 268435455.0 ? 0xFFFFFFF : int32_t(v);
    };
    if (x) *x = fix(double(mac1) * q * double(num) / double(den) + ofx);
    if (y) *y = fix(double(mac2) * q + ofy);
    return kind;
}

int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy) {
    const bool ok = half_agrees(x, int16_t(sxy), false) && half_agrees(y, int16_t(sxy >> 16), false);
    stat(ok ? ST_PPP_PRODUCED : ST_PPP_WINDOW_FALLBACK);
    return ok ? 1 : 0;
}

// A z of 0 means the depth is unknown, so Z stays invalid while x and y are usable.
void pgxp_gte_push_sxy(int32_t x, int32_t y, int16_t z, uint32_t sxy) {
    if (!g_pgxp_active) return;
    stat(ST_PRODUCED);
    push_fifo();
    PGXPValue& e = gte(SXY2);
    pv_reset(&e, sxy);
    e.x = x;
    e.y = y;
    e.z = z;
    e.flags = PGXP_X_VALID | PGXP_Y_VALID | (z ? PGXP_Z_VALID : 0);
    pv_copy(&gte(SXYP), &e);
}

// Applies to the newest entry, so it must follow pgxp_gte_push_sxy, whose reset clears the flags.
// pgxp_gte_set_projection replaces all of proj, including the depth stored here.
void pgxp_gte_mark_unclamped(uint32_t depth) {
    if (!g_pgxp_active) return;
    gte(SXY2).flags |= PGXP_UNCLAMPED;
    gte(SXY2).proj.proj_depth = float(depth);
    pv_copy(&gte(SXYP), &gte(SXY2));
}

void pgxp_gte_set_projection(const PGXPProjection* p) {
    if (!g_pgxp_active || !g_pgxp.projection_tracking || !p) return;
    PGXPValue& e = gte(SXY2);
    e.proj = *p;
    e.flags = uint16_t((e.flags & ~PGXP_MOD_PROJECTION) | PGXP_PROJECTION);
    pv_copy(&gte(SXYP), &e);
}

// All three vertices must be live, match their words and pass pgxp_accept, where 0 means accepted;
// one failure leaves the decision to the native result.
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t* out) {
    if (!g_pgxp_active || !g_pgxp.enabled || !sxy) return 0;
    int64_t x[3], y[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const PGXPValue& e = gte(SXY0 + i);
        if (!live(&e) || (e.flags & 3) != 3 || e.word != sxy[i]) return 0;
        if (pgxp_accept(e.x, e.y, int16_t(sxy[i]), int16_t(sxy[i] >> 16), sxy[i], e.flags) != 0) return 0;
        x[i] = e.x;
        y[i] = e.y;
    }
    // Twice the signed area with 32 fraction bits: for (0,0), (1,0), (0,1) it gives 2^32 where the
    // integer NCLIP gives 1. Only the sign is directly comparable.
    if (out) *out = (y[2] - y[0]) * (x[1] - x[0]) + (x[0] - x[2]) * (y[1] - y[0]);
    stat(ST_NCLIP_PRECISE);
    return 1;
}

int pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y) { return pgxp_get_gte_sxy_checked(index, 0, 0, x, y); }

int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t word, int check_word, int32_t* x, int32_t* y) {
    if (index > 3) return 0;
    const PGXPValue& e = gte(SXY0 + index);
    if (!live(&e) || (e.flags & 3) != 3) return 0;
    if (check_word && e.word != word) return 0;
    if (x) *x = e.x;
    if (y) *y = e.y;
    return 1;
}

int pgxp_get_gte_projection(uint32_t index, uint32_t word, PGXPProjection* out) {
    if (index > 3 || !g_pgxp.enabled || !g_pgxp.projection_tracking) return 0;
    const PGXPValue& e = gte(SXY0 + index);
    constexpr uint16_t need = PGXP_X_VALID | PGXP_Y_VALID | PGXP_PROJECTION;
    if (!live(&e) || e.word != word || (e.flags & need) != need) return 0;
    if (out) *out = e.proj;
    return 1;
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active) return;
    PGXPValue* e = pgxp_ptr_w(address & ~3u);
    if (!e) return;
    const PGXPValue& r = gte(reg & 31);
    if (!live(&r)) return;
    stat(ST_SWC2_STORES);
    pv_copy(e, &r);
}

// Handles a vertex word whose upper five bits per half were altered before the store. The lower
// eleven bits must still match.
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t gte_word, uint32_t stored_word) {
    if (!g_pgxp_active || reg < SXY0 || reg > SXYP || (address & 3)) return 0;
    if (((gte_word ^ stored_word) & 0x07FF07FFu) != 0) return 0;
    const PGXPValue& r = gte(reg);
    constexpr uint16_t need = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
    if (!live(&r) || r.word != gte_word || (r.flags & need) != need || r.z == 0) return 0;
    // Moves the precise value by the same whole pixels as the word. If the low half goes from
    // 0x0010 to 0x0810, 16.25 becomes 2064.25. The sum is 64-bit so the range check below can
    // catch overflow.
    const int64_t nx = int64_t(r.x) + int64_t(int16_t(stored_word) - int16_t(gte_word)) * 65536;
    const int64_t ny = int64_t(r.y) + int64_t(int16_t(stored_word >> 16) - int16_t(gte_word >> 16)) * 65536;
    if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX) return 0;
    PGXPValue* e = pgxp_ptr_w(address);
    if (!e) return 0;
    pv_copy(e, &r);
    e->word = stored_word;
    // pv_copy brought the register's source tag along, and that tag described the unaltered word.
    if (stored_word != gte_word) source_set(e, 0);
    e->x = int32_t(nx);
    e->y = int32_t(ny);
    return 1;
}

int pgxp_tag_gte_source(uint32_t index, uint32_t word, uint64_t tag) {
    if (!g_pgxp_active || !g_pgxp.source_tracking || index > 2) return 0;
    PGXPValue& e = gte(SXY0 + index);
    if (!live(&e) || e.word != word || (e.flags & 3) != 3) return 0;
    source_set(&e, tag);
    if (index == 2) pv_copy(&gte(SXYP), &e);
    return 1;
}

int pgxp_tag_word_source(uint32_t address, uint32_t word, uint64_t tag) {
    if (!g_pgxp_active || !g_pgxp.source_tracking || (address & 3)) return 0;
    PGXPValue* e = pgxp_ptr_w(address);
    if (!e) return 0;
    // A stale or different entry becomes plain first, so the tag never joins old precision to a
    // new word. The reset also clears the tag, so source_set must come after it.
    if (!(live(e) && e->word == word)) pv_reset(e, word);
    source_set(e, tag);
    return 1;
}

uint64_t pgxp_load_source(uint32_t address, uint32_t word) {
    if (!g_pgxp_active || !g_pgxp.source_tracking || (address & 3)) return 0;
    // A plain read, so it uses pgxp_ptr and makes no checkpoint note. An unmapped address gives
    // null, which live rejects.
    const PGXPValue* e = pgxp_ptr(address);
    if (!live(e) || e->word != word) return 0;
    return source_get(e);
}

}  // extern "C"
