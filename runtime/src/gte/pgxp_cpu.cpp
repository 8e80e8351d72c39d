// Precision shadows through the CPU: loads and stores, the interpreter's
// load-delay window, ALU operations and multiply/divide.
#include <cmath>
#include <stdexcept>

#include "cpu_state.h"
#include "gte/pgxp_internal.h"

using namespace PSXVantro::PGXP;

namespace {

// These are the values of the top six bits of an instruction word (insn >> 26), which the load and
// store hooks compare against to tell full-word, halfword and partial accesses apart.
enum : uint32_t {
    OP_LB = 32,
    OP_LH = 33,
    OP_LWL = 34,
    OP_LW = 35,
    OP_LHU = 37,
    OP_LWR = 38,
    OP_SB = 40,
    OP_SH = 41,
    OP_SWL = 42,
    OP_SW = 43,
    OP_SWR = 46,
};

inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31; }
// Bit 10 acts as the sign: 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF gives -1. Bits above bit
// 10 are shifted out, so callers may pass a whole word.
inline int32_t sext11(uint32_t v) { return int32_t(v << 21) >> 21; }
inline bool fits_s16(uint32_t v) { return int32_t(v) == int32_t(int16_t(v)); }

// The index is not limited to 0-31: callers also pass REG_HI and REG_LO, so the multiply/divide
// registers share the same shadow arrays.
PGXPValue& gpr(uint32_t r) { return g_pgxp.r.gpr[r]; }
PGXPScalar& gpr_s(uint32_t r) { return g_pgxp.r.gpr_s[r]; }

// ---- Register snapshots ----

struct Temp {
    PGXPValue v;
    // Source tags are looked up by the address of a shadow, so a copied PGXPValue does not bring
    // its tag along and the snapshot has to hold it separately.
    uint64_t tag;
    PGXPScalar s;
};

// Returns copies rather than references, because an instruction may name the same register as
// operand and destination and the destination is overwritten while the operands are still being
// read. Register 0 yields a zeroed snapshot.
Temp gpr_shadow(uint32_t r) {
    Temp t{};
    if (r == 0) return t;
    t.v = gpr(r);
    t.tag = source_get(&gpr(r));
    t.s = gpr_s(r);
    return t;
}

// The full-width value of a snapshot holding v, when one is known.
bool temp_scalar(const Temp& t, uint32_t v, double* out) {
    // The scalar is preferred, but it counts only if it was recorded for exactly the word the
    // register holds now; a scalar for another word is ignored.
    if (scalar_live(t.s) && t.s.word == v) {
        *out = t.s.value;
        return true;
    }
    const PGXPValue& e = t.v;
    // The fallback rebuilds a number from the 16.16 halves. It needs a word that fits one
    // halfword, signed or unsigned, and a high half with no fraction or drift, since only x
    // contributes to the result.
    if (live(&e) && e.word == v && (e.flags & PGXP_X_VALID) && (e.flags & PGXP_Y_VALID) &&
        (fits_s16(v) || v <= 0xFFFF) && uint32_t(e.y) == (v & 0xFFFF0000u)) {
        double x = e.x / 65536.0;
        // x is a signed half, so a zero-extended word with bit 15 set needs its range restored.
        // For v = 0x0000C000, x / 65536 is about -16384, and adding 65536 gives about 49152.
        if (v <= 0xFFFF && (v & 0x8000)) x += 65536.0;
        *out = x;
        return true;
    }
    return false;
}

void copy_temp(PGXPValue* dst, const Temp& t) {
    *dst = t.v;
    // The copy is a new value in a new place, so the placed mark does not travel with it, while
    // the remaining flags do.
    dst->flags &= uint16_t(~PGXP_MOD_PLACED);
    if (g_pgxp.sources) source_set(dst, t.tag);
}

// A move: the source's shadow when live, revalidated against the result.
void move_temp(PGXPValue* dst, const Temp& t, uint32_t result) {
    if (live(&t.v)) {
        copy_temp(dst, t);
        // Validation against the result word comes after the copy, so a snapshot that no longer
        // matches the register's integer value is not passed on unchecked.
        pv_validate(dst, result);
    } else {
        pv_reset(dst, result);
    }
}

// A set flag is not enough: z == 0 counts as having no depth throughout the ALU code.
inline bool has_depth(const PGXPValue& e) { return live(&e) && (e.flags & PGXP_Z_VALID) && e.z != 0; }

// Collects the rounded marks an operand hands to a result, counting a half only if that operand
// really offers it for its current word v. Without the mark, later range checks would use the
// narrower tolerance.
uint16_t derived_bits(const Temp& t, uint32_t v) {
    uint16_t f = 0;
    if (offers_low(t.v, v) && (t.v.flags & PGXP_X_ROUNDED)) f |= PGXP_X_ROUNDED;
    if (offers_high(t.v, v) && (t.v.flags & PGXP_Y_ROUNDED)) f |= PGXP_Y_ROUNDED;
    return f;
}

// Depth passes to a result with both halves valid when the first operand has it and the second
// does not. Adding a plain offset thus keeps the depth, while combining two values that both have
// one leaves it unset, as neither would be right for the result.
void keep_depth(PGXPValue* d, const Temp& first, const Temp& second) {
    if ((d->flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) return;
    if (!has_depth(first.v) || has_depth(second.v)) return;
    d->z = first.v.z;
    d->flags |= PGXP_Z_VALID;
}

// Carries one precise half through a mask or bit set that leaves the half's
// low 11 bits (the coordinate) alone.
// Fixed-point positions wrap like the guest's registers do.
inline int32_t wrap_add(int32_t a, uint32_t b) { return int32_t(uint32_t(a) + b); }

// half selects x (0) or y (1); a is the operand's word and r the result's. On failure d is left
// untouched, so the caller can try the next operand.
bool carry_field(PGXPValue* d, const Temp& t, uint32_t a, uint32_t r, int half) {
    const PGXPValue& e = t.v;
    const uint16_t valid = half ? PGXP_Y_VALID : PGXP_X_VALID;
    const uint16_t rounded = half ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED;
    if (!live(&e) || (e.flags & PGXP_UNCLAMPED) || !(e.flags & valid)) return false;
    if (half ? ((a ^ e.word) >> 16) != 0 : ((a ^ e.word) & 0xFFFF) != 0) return false;
    const int32_t P = half ? e.y : e.x;
    const uint32_t hb = half ? a >> 16 : a & 0xFFFF;
    const int32_t h = int16_t(hb);
    // err is the distance, in 1/65536 units, between the precise position and the signed integer
    // half. The checks below decide how far apart the two may be and still describe the same
    // coordinate.
    const int64_t err = int64_t(P) - int64_t(h) * 65536;
    if (e.flags & rounded) {
        // A rounded half may differ from its integer by more than -1 and less than +2.
        if (err < -0xFFFF || err > 0x1FFFF) return false;
    } else {
        const int32_t s11 = sext11(hb);
        const uint32_t b10 = (hb >> 10) & 1;
        // The wide tolerance applies only with projection preserved, a coordinate in -1023..1022,
        // and bits 10 to 12 equal. Anything else must have an integer part exactly equal to the
        // half.
        if (!g_pgxp.preserve_projection || s11 < -1023 || s11 > 1022 || ((hb >> 11) & 1) != b10 ||
            ((hb >> 12) & 1) != b10) {
            if ((P >> 16) != h) return false;
        } else if (err < -0x3FFFF || err > 0x4FFFF) {
            return false;
        }
    }
    const uint32_t rb = half ? r >> 16 : r & 0xFFFF;
    if (((rb ^ hb) & 0x7FF) != 0) return false;
    // Bits above the low 11 may have changed, so the position moves by the whole-number difference
    // and keeps its fraction. With hb = 0x0805 masked to rb = 0x0005, P drops by 2048, so 2053.5
    // becomes 5.5.
    const int32_t v = wrap_add(P, uint32_t(int32_t(int16_t(rb)) - h) << 16);
    if (half) d->y = v;
    else d->x = v;
    d->flags |= valid | (e.flags & rounded);
    return true;
}

// Operands are taken by value so they can be swapped together with their words. Each half of the
// result comes from p if it carries, then from q, and failing both becomes an exact 0 when the
// result half is zero.
void alu_bitwise(PGXPValue* d, Temp p, uint32_t a, Temp q, uint32_t b, uint32_t r) {
    pv_reset(d, r);
    // The operand with depth goes first, so that it wins when both could supply a half.
    if (!has_depth(p.v) && has_depth(q.v)) {
        std::swap(p, q);
        std::swap(a, b);
    }
    int lo_from = 0, hi_from = 0;
    if (carry_field(d, p, a, r, 0)) lo_from = 1;
    else if (carry_field(d, q, b, r, 0)) lo_from = 2;
    else if ((r & 0xFFFF) == 0) {
        d->x = 0;
        d->flags |= PGXP_X_VALID;
    }
    if (carry_field(d, p, a, r, 1)) hi_from = 1;
    else if (carry_field(d, q, b, r, 1)) hi_from = 2;
    else if (r <= 0xFFFF) {
        d->y = 0;
        d->flags |= PGXP_Y_VALID;
    }
    // Depth belongs to an x/y pair, so it follows only when both halves came from the same operand
    // and the other operand has no depth of its own.
    if (lo_from && lo_from == hi_from) {
        const Temp& s = lo_from == 1 ? p : q;
        const Temp& o = lo_from == 1 ? q : p;
        if (has_depth(s.v) && !has_depth(o.v)) {
            d->z = s.v.z;
            d->flags |= PGXP_Z_VALID;
        }
    }
}

// a is the operand word, k the signed immediate and r the result. Adding zero is treated as a move
// and works in either mode; a real addition keeps precision only in CPU mode.
void add_immediate_halves(PGXPValue* d, const Temp& t, uint32_t r, uint32_t a, int32_t k) {
    if (k == 0) {
        move_temp(d, t, r);
        return;
    }
    // The sum must stay inside the low half, or a carry or borrow would alter the high half too.
    // For a = 0x00100020 and k = -16, lo is 16 and y is kept; for a = 0x00100008, lo is -8 and the
    // shadow is reset.
    const int32_t lo = int32_t(a & 0xFFFF) + k;
    const bool lo_ok = offers_low(t.v, a), hi_ok = offers_high(t.v, a);
    if (g_pgxp.cpu_mode && lo >= 0 && lo <= 0xFFFF && int64_t(int32_t(a)) + k == int64_t(int32_t(r)) &&
        (r & 0xFFFF) == uint32_t(lo) && (lo_ok || hi_ok)) {
        pv_reset(d, r);
        // Only one half needs to be precise; the other is filled with its exact integer from a.
        // The immediate is scaled by 65536 and added with unsigned wraparound.
        d->x = lo_ok ? int32_t(uint32_t(t.v.x) + (uint32_t(k) << 16)) : int32_t((a + uint32_t(k)) << 16);
        d->y = hi_ok ? t.v.y : int32_t(a & 0xFFFF0000u);
        d->flags = PGXP_X_VALID | PGXP_Y_VALID | derived_bits(t, a);
        // Depth survives only if the operand had both halves valid for this very word.
        if (lo_ok && t.v.word == a && (t.v.flags & PGXP_Y_VALID) && (t.v.flags & PGXP_Z_VALID) && t.v.z != 0) {
            d->z = t.v.z;
            d->flags |= PGXP_Z_VALID;
        }
        return;
    }
    pv_reset(d, r);
}

// ---- 11-bit fields ----

struct Field {
    // value is the coordinate in 16.16 form, sign-extended from 11 bits, and shift is the bit
    // position of the coordinate's lowest bit within the 32-bit word.
    int32_t value;
    int32_t shift;
    bool rounded, depth;
    int16_t z;
};

// Lists the 11-bit coordinates the operand can vouch for, at most one from x and one from y, and
// returns their count. Each is checked against the current word v, so a half or field whose bits
// have changed is left out.
int operand_fields(const Temp& t, uint32_t v, Field out[2]) {
    const PGXPValue& e = t.v;
    if (!live(&e) || (e.flags & PGXP_UNCLAMPED)) return 0;
    const bool depth = (e.flags & PGXP_Z_VALID) && e.z != 0;
    int n = 0;
    if ((e.flags & PGXP_X_VALID) && ((e.word ^ v) & 0xFFFF) == 0) {
        // A valid half is relative to its signed 16-bit value, so it is rebased to the 11-bit one.
        // For a low half of 0x0FFF, 4095 becomes -1 and the position moves by -4096, leaving the
        // fraction intact.
        out[n++] = {wrap_add(e.x, uint32_t(sext11(v) - int32_t(int16_t(v))) << 16), 0, (e.flags & PGXP_X_ROUNDED) != 0,
                    depth, e.z};
    } else if ((e.flags & PGXP_X_FIELD) && (((e.word ^ v) >> e.lo_field_shift) & 0x7FF) == 0) {
        // A stored field is already relative to 11 bits, so it needs no rebasing, just its
        // recorded shift.
        out[n++] = {e.x, e.lo_field_shift, (e.flags & PGXP_X_ROUNDED) != 0, depth, e.z};
    }
    const uint32_t hh = v >> 16;
    if ((e.flags & PGXP_Y_VALID) && ((e.word ^ v) >> 16) == 0) {
        out[n++] = {wrap_add(e.y, uint32_t(sext11(hh) - int32_t(int16_t(hh))) << 16), 16,
                    (e.flags & PGXP_Y_ROUNDED) != 0, depth, e.z};
    } else if ((e.flags & PGXP_Y_FIELD) && (((e.word ^ v) >> e.hi_field_shift) & 0x7FF) == 0) {
        out[n++] = {e.y, e.hi_field_shift, (e.flags & PGXP_Y_ROUNDED) != 0, depth, e.z};
    }
    return n;
}

// Tells whether the other operand leaves the 11 bits at shift unchanged: an AND needs all ones
// there, while OR, XOR and a carry-free add need all zeros.
inline bool bits_all(uint32_t v, int shift, bool ones) {
    const uint32_t f = uint32_t((uint64_t(v) >> shift) & 0x7FF);
    return ones ? f == 0x7FF : f == 0;
}

// Writes the candidates that agree with the result word into d. Halves already computed for the
// same r are kept, so this adds to the earlier half-based result rather than replacing it.
void place_fields(PGXPValue* d, uint32_t r, Field* cand, int n) {
    // Candidates sharing a position are ambiguous.
    bool drop[8] = {};
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (cand[i].shift == cand[j].shift) drop[i] = drop[j] = true;
    Field keep[8];
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (drop[i]) continue;
        const int64_t f = int64_t(sext11(uint32_t(uint64_t(r) >> cand[i].shift))) * 65536;
        const int64_t e = int64_t(cand[i].value) - f;
        // The candidate must match the bits that really sit at its position in r. An unrounded one
        // must lie in [field, field + 1), while a rounded one may be more than -1 and less than +2
        // away.
        const bool ok = cand[i].rounded ? (e >= -0xFFFF && e <= 0x1FFFF) : (e >= 0 && e <= 0xFFFF);
        if (ok) keep[k++] = cand[i];
    }
    if (!k) {
        // With nothing to place, a shadow that already describes r stays as it is; one for another
        // word is replaced by a plain one.
        if (!(live(d) && d->word == r)) pv_reset(d, r);
        return;
    }
    if (!(live(d) && d->word == r)) pv_reset(d, r);
    int depth_n = 0;
    int16_t depth_z = 0;
    bool depth_agree = true;
    for (int i = 0; i < k; ++i) {
        const Field& c = keep[i];
        bool placed = false;
        // Shifts 0 and 16 are the natural halfword positions, so these candidates can become
        // ordinary valid halves instead of fields.
        if (c.shift == 0 || c.shift == 16) {
            const bool hi = c.shift == 16;
            const uint32_t half = hi ? r >> 16 : r & 0xFFFF;
            // Widens from 11 bits back to the signed half, the reverse of operand_fields. For half
            // = 0x0FFF the position moves by +4096, from around -1 to around 4095.
            const int32_t v = wrap_add(c.value, uint32_t(int32_t(int16_t(half)) - sext11(half)) << 16);
            const uint16_t valid = hi ? PGXP_Y_VALID : PGXP_X_VALID, field = hi ? PGXP_Y_FIELD : PGXP_X_FIELD;
            const uint16_t rb = hi ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED;
            int32_t& slot = hi ? d->y : d->x;
            // An existing half with the same fraction already carries this information, so it
            // counts as placed and its depth may still be used.
            if ((d->flags & valid) && (uint32_t(slot) & 0xFFFF) == (uint32_t(v) & 0xFFFF)) {
                placed = true;
            } else if (!(d->flags & (valid | field))) {
                slot = v;
                d->flags |= valid | (c.rounded ? rb : 0);
                placed = true;
            }
        }
        if (!placed) {
            // Here x and y are just two storage slots: a field at any shift takes the first free
            // one, and the slot's shift member records where its bits lie in the word.
            if (!(d->flags & (PGXP_X_VALID | PGXP_X_FIELD))) {
                d->x = c.value;
                d->lo_field_shift = uint8_t(c.shift);
                d->flags |= PGXP_X_FIELD | (c.rounded ? PGXP_X_ROUNDED : 0);
                placed = true;
            } else if (!(d->flags & (PGXP_Y_VALID | PGXP_Y_FIELD))) {
                d->y = c.value;
                d->hi_field_shift = uint8_t(c.shift);
                d->flags |= PGXP_Y_FIELD | (c.rounded ? PGXP_Y_ROUNDED : 0);
                placed = true;
            } else if (c.value & 0xFFFF) {
                // A fractional field is worth more than an exact integer half.
                if ((d->flags & PGXP_Y_VALID) && !(d->flags & PGXP_Y_ROUNDED) && !(d->y & 0xFFFF)) {
                    d->flags &= uint16_t(~(PGXP_Y_VALID | PGXP_Y_ROUNDED));
                    d->y = c.value;
                    d->hi_field_shift = uint8_t(c.shift);
                    d->flags |= PGXP_Y_FIELD | (c.rounded ? PGXP_Y_ROUNDED : 0);
                    placed = true;
                } else if ((d->flags & PGXP_X_VALID) && !(d->flags & PGXP_X_ROUNDED) && !(d->x & 0xFFFF)) {
                    d->flags &= uint16_t(~(PGXP_X_VALID | PGXP_X_ROUNDED));
                    d->x = c.value;
                    d->lo_field_shift = uint8_t(c.shift);
                    d->flags |= PGXP_X_FIELD | (c.rounded ? PGXP_X_ROUNDED : 0);
                    placed = true;
                }
            }
        }
        // Only fields that found a slot vote on depth. If two of them disagree on z, the result
        // gets none.
        if (placed && c.depth) {
            if (depth_n++ == 0) depth_z = c.z;
            else if (c.z != depth_z) depth_agree = false;
        }
    }
    if (depth_n && depth_agree && !(d->flags & PGXP_Z_VALID)) {
        d->z = depth_z;
        d->flags |= PGXP_Z_VALID;
    }
}

inline bool offers_fields(const Temp& t) {
    return live(&t.v) && (t.v.flags & (PGXP_X_VALID | PGXP_Y_VALID | PGXP_X_FIELD | PGXP_Y_FIELD));
}

// Runs after the halves of d have been computed and follows coordinates that do not sit on
// halfword boundaries, such as those being packed into or unpacked from one word.
void carry_fields(PGXPValue* d, uint32_t insn, const Temp& ts, const Temp& tt, uint32_t a, uint32_t b, uint32_t r) {
    const uint32_t op = insn >> 26, fn = insn & 63;
    Field c[8];
    int n = 0;
    Field f[2];
    if (op == 0 && fn <= 7) {  // shifts: a is rt, b the amount
        if (offers_fields(tt)) {
            const int s = int(b & 31);
            const bool left = fn == 0 || fn == 4;
            const int m = operand_fields(tt, a, f);
            for (int i = 0; i < m; ++i) {
                const int pos = left ? f[i].shift + s : f[i].shift - s;
                // A position up to 21 keeps all 11 bits inside the word, as 21 + 11 = 32. A field
                // at 16 shifted right by 5 lands at 11; one at 0 shifted right by 5 would be cut
                // and is dropped.
                if (pos >= 0 && pos <= 21) {
                    c[n] = f[i];
                    c[n++].shift = pos;
                }
            }
        }
    } else if (op == 12 || op == 13 || op == 14) {
        if (offers_fields(ts)) {
            const int m = operand_fields(ts, a, f);
            for (int i = 0; i < m; ++i)
                if (bits_all(b & 0xFFFF, f[i].shift, op == 12)) c[n++] = f[i];
        }
    } else {
        const bool and_op = fn == 36;
        // An add moves fields untouched only while it acts like an OR. A shared set bit produces a
        // carry, so no candidates are offered and the call merely settles d for r.
        if ((fn == 32 || fn == 33) && (a & b)) return place_fields(d, r, c, 0);
        const Temp* ops[2] = {&ts, &tt};
        const uint32_t vals[2] = {a, b};
        for (int o = 0; o < 2; ++o) {
            if (!offers_fields(*ops[o])) continue;
            const int m = operand_fields(*ops[o], vals[o], f);
            // A field passes only where the other operand is neutral, so each operand's fields are
            // tested against the opposite word.
            for (int i = 0; i < m; ++i)
                if (bits_all(vals[1 - o], f[i].shift, and_op)) c[n++] = f[i];
        }
    }
    place_fields(d, r, c, n);
}

// ---- Scalars (CPU mode) ----

bool alu_scalar(uint32_t insn, uint32_t result, uint32_t a, uint32_t b, const Temp& ts, const Temp& tt, double* out) {
    const uint32_t op = insn >> 26, fn = insn & 63, rs = f_rs(insn), rt = f_rt(insn);
    double sa, sb;
    if (op == 8 || op == 9) {
        const int32_t k = int16_t(insn & 0xFFFF);
        if (rs == 0 || int64_t(int32_t(a)) + k != int64_t(int32_t(result)) || !temp_scalar(ts, a, &sa)) return false;
        *out = sa + k;
        return true;
    }
    if (op != 0) return false;
    switch (fn) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7: {
        if (rt == 0 || !temp_scalar(tt, a, &sa)) return false;
        const int n = int(b & 31);
        if (fn == 0 || fn == 4) {
            // The left shift must lose no significant bits: the 64-bit product has to equal the
            // signed result.
            if ((int64_t(int32_t(a)) * (int64_t(1) << n)) != int64_t(int32_t(result))) return false;
            *out = std::ldexp(sa, n);
            return true;
        }
        // Nothing is truncated: a scalar of 5 shifted right by 1 stays 2.5 while the register
        // holds 2. A logical shift of a negative word is refused because it is not a division.
        if (fn == 3 || fn == 7 || int32_t(a) >= 0) {
            *out = std::ldexp(sa, -n);
            return true;
        }
        return false;
    }
    case 16:
    case 18: {
        // Reads from HI and LO use the scalar recorded there, such as an unrounded quotient from
        // psx_pgxp_muldiv.
        const PGXPScalar& s = gpr_s(fn == 16 ? REG_HI : REG_LO);
        if (!scalar_live(s) || s.word != result) return false;
        *out = s.value;
        return true;
    }
    case 17:
    case 19:
        if (rs == 0 || !temp_scalar(ts, result, &sa)) return false;
        *out = sa;
        return true;
    case 32:
    case 33:
    case 34:
    case 35: {
        const bool has_a = rs != 0 && temp_scalar(ts, a, &sa);
        const bool has_b = rt != 0 && temp_scalar(tt, b, &sb);
        if (!has_a && !has_b) return false;
        // One known operand is enough; the other enters as its exact signed integer, or 0.0 for
        // register 0.
        if (!has_a) sa = rs ? double(int32_t(a)) : 0.0;
        if (!has_b) sb = rt ? double(int32_t(b)) : 0.0;
        const bool add = fn <= 33;
        const int64_t exact = add ? int64_t(int32_t(a)) + int32_t(b) : int64_t(int32_t(a)) - int32_t(b);
        if (exact != int64_t(int32_t(result))) return false;
        *out = add ? sa + sb : sa - sb;
        return true;
    }
    case 37:
        // OR has a meaning for scalars only as a move, that is when one operand is register 0.
        if (rs == 0) return rt != 0 && temp_scalar(tt, result, out);
        if (rt == 0) return temp_scalar(ts, result, out);
        return false;
    default: return false;
    }
}

// Shadow, scalar and source tag are saved and restored as a unit, so that a register's three
// records stay in step through the load-delay window.
void save_slot(LoadSlot& s, uint32_t r) {
    s.v = gpr(r);
    s.s = gpr_s(r);
    s.tag = source_get(&gpr(r));
}

void put_slot(const LoadSlot& s, uint32_t r) {
    gpr(r) = s.v;
    gpr_s(r) = s.s;
    source_set(&gpr(r), s.tag);
}

void reject_legacy_operations() {
    throw std::logic_error(
        "PSX_PGXP_OPERATIONS is DEPRECATED and disabled. Use PSX_PGXP_DEMAND_REGIONS only with regenerated, "
        "qualified ENHANCED sources, or leave the deprecated options OFF for full precision tracking and "
        "REFERENCE builds.");
}

}  // namespace

extern "C" {

// ---- Loads and stores ----

void psx_pgxp_load(CPUState*, uint32_t insn, uint32_t addr, uint32_t value) {
    if (!g_pgxp_active) return;
    hook_stat(HS_LOAD);
    const uint32_t rt = f_rt(insn), op = insn >> 26;
    if (rt == 0) return;
    // A load replaces the register, so its old scalar is dropped at once; a loaded value brings
    // back precision through its halves.
    gpr_s(rt).generation = 0;
    PGXPValue& d = gpr(rt);
    // LWL at byte 3 and LWR at byte 0 transfer the whole aligned word, so they are handled as LW.
    // Their other alignments merge bytes and fall through to a plain reset.
    if (op == OP_LW || (op == OP_LWL && (addr & 3) == 3) || (op == OP_LWR && (addr & 3) == 0)) {
        PGXPValue* e = pgxp_ptr_w(addr & ~3u);
        if (live(e)) {
            pv_validate(e, value);
            pv_copy(&d, e);
        } else {
            pv_reset(&d, value);
        }
    } else if (op == OP_LH || op == OP_LHU) {
        pv_reset(&d, value);
        // After sign or zero extension the high half is known exactly, so y is valid even if
        // memory offers no precise position.
        d.y = int32_t(value & 0xFFFF0000u);
        d.flags = PGXP_Y_VALID;
        const bool hi = (addr >> 1) & 1;
        const PGXPValue* e = pgxp_ptr(addr & ~3u);
        if (live(e) && !(e->flags & PGXP_UNCLAMPED) && (e->flags & (hi ? PGXP_Y_VALID : PGXP_X_VALID)) &&
            (value & 0xFFFF) == (hi ? e->word >> 16 : e->word & 0xFFFF)) {
            d.x = hi ? e->y : e->x;
            d.flags = PGXP_X_VALID | PGXP_Y_VALID;
            // Either half of the memory word ends up in the register's low half, so its rounded
            // mark becomes the X one.
            if (e->flags & (hi ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED)) d.flags |= PGXP_X_ROUNDED;
        }
    } else {
        pv_reset(&d, value);
    }
}

void psx_pgxp_store(CPUState*, uint32_t insn, uint32_t addr, uint32_t value) {
    if (!g_pgxp_active) return;
    hook_stat(HS_STORE);
    const uint32_t rt = f_rt(insn), op = insn >> 26;
    PGXPValue* e = pgxp_ptr_w(addr & ~3u);
    if (!e) return;
    if (op == OP_SW || (op == OP_SWL && (addr & 3) == 3) || (op == OP_SWR && (addr & 3) == 0)) {
        // Liveness and flags are read before pv_validate can change the register's shadow, so
        // store_record receives the state the register had on entry.
        const bool src_live = rt != 0 && live(&gpr(rt));
        const uint16_t src_flags = rt ? gpr(rt).flags : 0;
        if (src_live) {
            pv_validate(&gpr(rt), value);
            pv_copy(e, &gpr(rt));
        } else {
            pv_reset(e, value);
        }
        const PGXPScalar& s = gpr_s(rt);
        // In CPU mode a matching scalar that lies close to a 16-bit value replaces what was copied
        // from the halves. For value 5 and scalar 5.25, x becomes 0x54000 and y is 0.
        if (rt != 0 && g_pgxp.cpu_mode && scalar_live(s) && s.word == value && fits_s16(value)) {
            const double q = s.value, dv = q - double(int32_t(value));
            if (dv > -1.0 && dv < 2.0) {
                pv_reset(e, value);
                e->x = int32_t(std::floor(q * 65536.0));
                e->y = int32_t(value & 0xFFFF0000u);
                e->flags = PGXP_X_VALID | PGXP_Y_VALID;
                // The mark records that the integer is not simply the floor: value 6 with scalar
                // 5.5 is marked, value 5 with 5.5 is not.
                if (std::floor(q) != double(int32_t(value))) e->flags |= PGXP_X_ROUNDED;
            }
        }
        store_record(addr, value, OP_SW, uint8_t(rt), src_live, src_flags, e);
    } else if (op == OP_SH) {
        const uint32_t v16 = value & 0xFFFF;
        const PGXPScalar& s = gpr_s(rt);
        const bool has_scalar = rt != 0 && scalar_live(s) && (s.word & 0xFFFF) == v16;
        publish_half_shadow(e, addr, v16, rt ? &gpr(rt) : nullptr, has_scalar, has_scalar ? s.value : 0.0);
        store_record(addr, v16, OP_SH, uint8_t(rt), rt != 0 && live(&gpr(rt)), rt ? gpr(rt).flags : 0, e);
    } else if (op == OP_SB) {
        // With no live shadow on the word there is nothing to update; otherwise the byte is
        // patched into the tracked word so that it keeps matching memory, and depth and source tag
        // are dropped.
        if (!live(e)) return;
        const uint32_t sh = (addr & 3) * 8;
        e->word = (e->word & ~(0xFFu << sh)) | ((value & 0xFF) << sh);
        e->flags &= (addr & 2) ? 0x9791 : 0x97A2;
        e->z = 0;
        if (g_pgxp.sources) source_set(e, 0);
    } else {
        // Partial SWL and SWR stores change an unaligned part of the word, so the memory shadow is
        // retired as a whole.
        e->generation = 0;
    }
}

// ---- Load delay ----

int psx_pgxp_load_delay_prepare(uint32_t reg) {
    LoadWindow& w = g_pgxp.window;
    w.prepared_reg = 0;
    if (reg < 1 || reg > 31 || !g_pgxp_active) return 0;
    save_slot(w.slot[0], reg);
    w.prepared_reg = reg;
    return 1;
}

void psx_pgxp_load_delay_arm(uint32_t reg) {
    LoadWindow& w = g_pgxp.window;
    w.armed = 0;
    if (!g_pgxp_active || reg == 0 || reg != w.prepared_reg) return;
    // Moving the snapshot to slot 1 frees slot 0, so a later prepare can run without disturbing
    // the armed window.
    w.slot[1] = w.slot[0];
    w.prepared_reg = 0;
    w.armed_reg = reg;
    // The generation is remembered because a change of g_pgxp.gen in between makes the saved slots
    // outdated; begin and end then leave the register alone.
    w.armed_generation = g_pgxp.gen;
    w.armed = 1;
}

void psx_pgxp_load_delay_begin(uint32_t reg) {
    LoadWindow& w = g_pgxp.window;
    if (!w.armed || reg != w.armed_reg || w.armed_generation != g_pgxp.gen || !g_pgxp_active) return;
    clear_plain_bit(reg);
    // The newly loaded shadow is parked in slot 2 and the old one put back, so the instruction in
    // the delay slot sees the register as it was before the load.
    save_slot(w.slot[2], reg);
    put_slot(w.slot[1], reg);
    w.begun = 1;
}

void psx_pgxp_load_delay_end(uint32_t reg, int written) {
    LoadWindow& w = g_pgxp.window;
    if (!w.armed || reg != w.armed_reg) return;
    // If the delay-slot instruction wrote the register itself, its result stands; otherwise the
    // parked load result now becomes visible.
    if (!written && w.begun && w.armed_generation == g_pgxp.gen) {
        clear_plain_bit(reg);
        put_slot(w.slot[2], reg);
    }
    w.armed = 0;
    w.begun = 0;
}

void psx_pgxp_load_delay_discard(void) { g_pgxp.window = LoadWindow{}; }

// ---- ALU ----

void psx_pgxp_alu(CPUState*, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    hook_stat(HS_ALU);
    Module& m = g_pgxp;
    const uint32_t op = insn >> 26, fn = insn & 63, rs = f_rs(insn), rt = f_rt(insn), rd = f_rd(insn);
    const bool rtype = op == 0;
    uint32_t dst = rtype ? rd : rt;
    if (rtype && fn == 17) dst = REG_HI;
    if (rtype && fn == 19) dst = REG_LO;

    const bool is_shift = rtype && fn <= 7 && fn != 1 && fn != 5;
    // For shifts the rs snapshot is left empty, so a shift-amount register cannot lend its
    // precision to the result; the value being shifted is in rt.
    const Temp ts = gpr_shadow(is_shift ? 0 : rs);
    const Temp tt = gpr_shadow(rt);
    double scalar = 0;
    // Computed before any destination is written, because the destination may also be an operand.
    const bool has_scalar = m.cpu_mode && alu_scalar(insn, result, a, b, gpr_shadow(rs), tt, &scalar);

    bool fields = false;
    if (!rtype) {
        if (rt != 0) {
            PGXPValue* d = &gpr(rt);
            switch (op) {
            case 12:
            case 13:
            case 14:
                alu_bitwise(d, ts, a, Temp{}, b & 0xFFFF, result);
                // An OR into an empty low half gives exactly the immediate there, as when a
                // constant is built from an upper and a lower part, so x can be marked valid.
                if (op == 13 && (a & 0xFFFF) == 0 && !(d->flags & PGXP_X_VALID)) {
                    d->x = int32_t((b & 0xFFFF) << 16);
                    d->flags |= PGXP_X_VALID;
                }
                fields = true;
                break;
            case 8:
            // The immediate is taken sign-extended from the instruction word, not from b.
            case 9: add_immediate_halves(d, ts, result, a, int16_t(insn & 0xFFFF)); break;
            case 15:
                pv_reset(d, result);
                d->y = int32_t(result & 0xFFFF0000u);
                d->flags = PGXP_X_VALID | PGXP_Y_VALID;
                break;
            default: pv_reset(d, result); break;
            }
        }
    } else if (fn == 17 || fn == 19) {
        PGXPValue* d = &gpr(dst);
        if (rs != 0 && m.cpu_mode && live(&gpr(rs))) {
            pv_validate(&gpr(rs), result);
            pv_copy(d, &gpr(rs));
        } else {
            pv_reset(d, result);
        }
    } else if (rd != 0) {
        PGXPValue* d = &gpr(rd);
        switch (fn) {
        case 0:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7: {
            pv_reset(d, result);
            // A shift by 16 moves a complete half to the other side. Going right, y becomes x and
            // the new high half is exact; going left, x becomes y and the low half is an exact
            // zero. Other amounts are left to carry_fields.
            if ((b & 31) == 16 && m.cpu_mode && live(&tt.v)) {
                if (fn == 2 || fn == 3 || fn == 6 || fn == 7) {
                    d->y = int32_t(result & 0xFFFF0000u);
                    d->flags = PGXP_Y_VALID;
                    if ((tt.v.flags & PGXP_Y_VALID) && !(tt.v.flags & PGXP_UNCLAMPED) && ((tt.v.word ^ a) >> 16) == 0) {
                        d->x = tt.v.y;
                        d->flags = PGXP_X_VALID | PGXP_Y_VALID | ((tt.v.flags & PGXP_Y_ROUNDED) ? PGXP_X_ROUNDED : 0);
                    }
                } else {
                    d->x = 0;
                    d->flags = PGXP_X_VALID;
                    if (offers_low(tt.v, a)) {
                        d->y = tt.v.x;
                        d->flags = PGXP_X_VALID | PGXP_Y_VALID | ((tt.v.flags & PGXP_X_ROUNDED) ? PGXP_Y_ROUNDED : 0);
                    }
                }
            }
            fields = true;
            break;
        }
        case 16:
        case 18: {
            const uint32_t src = fn == 16 ? REG_HI : REG_LO;
            if (m.cpu_mode && live(&gpr(src))) {
                pv_validate(&gpr(src), result);
                pv_copy(d, &gpr(src));
            } else {
                pv_reset(d, result);
            }
            break;
        }
        case 32:
        case 33:
        case 34:
        case 35: {
            const bool add = fn <= 33;
            // rt == 0 is a move for both add and subtract, but rs == 0 only for add, since 0 - rt
            // negates.
            if (rt == 0 || (add && rs == 0)) {
                move_temp(d, rt == 0 ? ts : tt, result);
            } else if (!m.cpu_mode) {
                pv_reset(d, result);
            } else {
                // s exposes a carry or borrow between the halves: 0x9000 + 0x8000 gives 0x11000,
                // and 0x0010 - 0x0020 wraps to 0xFFFFFFF0. Both are at least 0x10000 and cause a
                // reset below.
                const uint32_t s = add ? (a & 0xFFFF) + (b & 0xFFFF) : (a & 0xFFFF) - (b & 0xFFFF);
                const int64_t exact = add ? int64_t(int32_t(a)) + int32_t(b) : int64_t(int32_t(a)) - int32_t(b);
                const bool any =
                    offers_low(ts.v, a) || offers_high(ts.v, a) || offers_low(tt.v, b) || offers_high(tt.v, b);
                if ((result & 0xFFFF) != (s & 0xFFFF) || exact != int64_t(int32_t(result)) || s >= 0x10000 || !any) {
                    pv_reset(d, result);
                } else {
                    const int32_t xa = offers_low(ts.v, a) ? ts.v.x : int32_t(a << 16);
                    const int32_t xb = offers_low(tt.v, b) ? tt.v.x : int32_t(b << 16);
                    const int32_t ya = offers_high(ts.v, a) ? ts.v.y : int32_t(a & 0xFFFF0000u);
                    const int32_t yb = offers_high(tt.v, b) ? tt.v.y : int32_t(b & 0xFFFF0000u);
                    const uint16_t bits = derived_bits(ts, a) | derived_bits(tt, b);
                    pv_reset(d, result);
                    d->x = int32_t(add ? uint32_t(xa) + uint32_t(xb) : uint32_t(xa) - uint32_t(xb));
                    d->y = int32_t(add ? uint32_t(ya) + uint32_t(yb) : uint32_t(ya) - uint32_t(yb));
                    d->flags = PGXP_X_VALID | PGXP_Y_VALID | bits;
                    const uint16_t both = PGXP_X_VALID | PGXP_Y_VALID;
                    // The operand supplying depth must have both halves valid for its current
                    // word. In a subtraction only the left operand qualifies.
                    if (live(&ts.v) && (ts.v.flags & both) == both && ts.v.word == a) keep_depth(d, ts, tt);
                    else if (add && live(&tt.v) && (tt.v.flags & both) == both && tt.v.word == b) keep_depth(d, tt, ts);
                }
            }
            fields = fn == 32 || fn == 33;
            break;
        }
        case 36:
        case 37:
        case 38:
        case 39:
            if (fn == 37 && (rs == 0 || rt == 0)) move_temp(d, rs == 0 ? tt : ts, result);
            else alu_bitwise(d, ts, a, tt, b, result);
            // NOR is left out because it inverts the bits, so a field's coordinate would no longer
            // be the one tracked.
            fields = fn != 39;
            break;
        default: pv_reset(d, result); break;
        }
    }
    // Field tracking applies to general registers, so HI and LO are skipped.
    if (fields && dst != 0 && dst < 32) carry_fields(&gpr(dst), insn, ts, tt, a, b, result);

    if (m.cpu_mode && dst >= 1 && dst <= 33) {
        PGXPScalar& s = gpr_s(dst);
        if (has_scalar) s = PGXPScalar{scalar, result, m.gen};
        else s.generation = 0;
    }
}

void psx_pgxp_muldiv(CPUState*, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_v, uint32_t rt_v) {
    if (!g_pgxp_active) return;
    hook_stat(HS_MULDIV);
    Module& m = g_pgxp;
    // HI and LO get plain shadows whatever the mode; any precision from the operation is kept as a
    // scalar on LO.
    pv_reset(&gpr(REG_HI), hi);
    pv_reset(&gpr(REG_LO), lo);
    gpr_s(REG_HI).generation = 0;
    gpr_s(REG_LO).generation = 0;
    if (!m.cpu_mode) return;
    const uint32_t fn = insn & 63, rs = f_rs(insn), rt = f_rt(insn);
    const bool unsigned_op = fn == 0x19 || fn == 0x1B;
    // The arithmetic below reads operands as signed, which agrees with an unsigned operation only
    // when neither top bit is set.
    if (unsigned_op && (int32_t(rs_v) < 0 || int32_t(rt_v) < 0)) return;
    double sa, sb;
    const bool has_a = rs != 0 && temp_scalar(gpr_shadow(rs), rs_v, &sa);
    const bool has_b = rt != 0 && temp_scalar(gpr_shadow(rt), rt_v, &sb);
    if (!has_a && !has_b) return;
    if (!has_a) sa = rs ? double(int32_t(rs_v)) : 0.0;
    if (!has_b) sb = rt ? double(int32_t(rt_v)) : 0.0;
    double v;
    if (fn == 0x18 || fn == 0x19) {
        const int64_t p = int64_t(int32_t(rs_v)) * int64_t(int32_t(rt_v));
        // If the product does not fit a signed 32-bit LO, the scalar would not describe the
        // register, so none is recorded.
        if (p != int64_t(int32_t(lo))) return;
        v = sa * sb;
    } else if (fn == 0x1A || fn == 0x1B) {
        // Rejects division by zero, both for the integer and for a precise divisor that is zero
        // while its integer is not, and the -2^31 / -1 overflow.
        if (rt_v == 0 || sb == 0.0 || (int32_t(rt_v) == -1 && rs_v == 0x80000000u)) return;
        // The quotient keeps its fraction: 7 / 2 records 3.5 for an LO of 3.
        v = sa / sb;
    } else {
        return;
    }
    gpr_s(REG_LO) = PGXPScalar{v, lo, m.gen};
}

// Gives the registers named in mask plain shadows for their final values. The low and high masks,
// chosen by mode, mark which halves count as exact integers; bit 0 is ignored.
void psx_pgxp_region_materialize(const int32_t regs[32], uint32_t mask, uint32_t lo_mask, uint32_t hi_mask,
                                 uint32_t cpu_lo_mask, uint32_t cpu_hi_mask) {
    if (!g_pgxp_active || (mask & ~1u) == 0) return;
    const uint32_t lm = g_pgxp.cpu_mode ? cpu_lo_mask : lo_mask;
    const uint32_t hm = g_pgxp.cpu_mode ? cpu_hi_mask : hi_mask;
    for (uint32_t r = 1; r < 32; ++r) {
        if (!(mask & (1u << r))) continue;
        const uint32_t v = uint32_t(regs[r]);
        PGXPValue& d = gpr(r);
        pv_reset(&d, v);
        gpr_s(r).generation = 0;
        if (lm & (1u << r)) {
            d.x = int32_t(v << 16);
            d.flags |= PGXP_X_VALID;
        }
        if (hm & (1u << r)) {
            d.y = int32_t(v & 0xFFFF0000u);
            d.flags |= PGXP_Y_VALID;
        }
    }
}

void psx_pgxp_region_add_immediates(const int32_t regs[32], const PGXPRegionAdd* items, uint32_t count) {
    if (!g_pgxp_active || !items || count < 1 || count > 31) return;
    // Every item is checked before any is applied, so one bad entry leaves all shadows unchanged.
    for (uint32_t i = 0; i < count; ++i)
        if (items[i].dst < 1 || items[i].dst > 31 || items[i].src < 1 || items[i].src > 31 || items[i].imm == 0) return;
    struct Snap {
        Temp t;
        uint32_t src_value, result;
    } snap[31];
    // All sources are captured before the first write, since one item's destination may be
    // another's source.
    for (uint32_t i = 0; i < count; ++i) {
        snap[i].t = gpr_shadow(items[i].src);
        snap[i].result = uint32_t(regs[items[i].dst]);
        // regs supplies the results, so the source value is recovered by subtracting the
        // immediate, with wraparound.
        snap[i].src_value = snap[i].result - uint32_t(int32_t(items[i].imm));
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t d = items[i].dst;
        add_immediate_halves(&gpr(d), snap[i].t, snap[i].result, snap[i].src_value, items[i].imm);
        double s;
        // Passing a snapshot that contains just the scalar keeps temp_scalar from falling back to
        // the halves.
        if (g_pgxp.cpu_mode && temp_scalar(Temp{PGXPValue{}, 0, snap[i].t.s}, snap[i].src_value, &s) &&
            snap[i].src_value + uint32_t(int32_t(items[i].imm)) == snap[i].result)
            gpr_s(d) = PGXPScalar{s + items[i].imm, snap[i].result, g_pgxp.gen};
        else gpr_s(d).generation = 0;
    }
}

void psx_pgxp_operation_begin(void) { reject_legacy_operations(); }
void psx_pgxp_operation_end(void) { reject_legacy_operations(); }

}  // extern "C"

namespace PSXVantro::PGXP {

// Updates one half of a memory word's shadow after a 16-bit store, with address bit 1 choosing the
// half. A scalar close to the stored value is preferred, then the low half of the register's
// shadow.
void publish_half_shadow(PGXPValue* e, uint32_t address, uint32_t value16, const PGXPValue* reg, bool has_scalar,
                         double scalar) {
    const bool hi = (address >> 1) & 1;
    // A fresh entry starts from a word in which the half not stored is zero, because nothing is
    // known about it here.
    if (!live(e)) pv_reset(e, hi ? value16 << 16 : value16);
    e->word = hi ? (e->word & 0xFFFFu) | (value16 << 16) : (e->word & 0xFFFF0000u) | value16;
    uint16_t f = e->flags;
    // A field can straddle the two halves, so a store to either one invalidates the fields.
    if (f & PGXP_X_FIELD) f &= uint16_t(~(PGXP_X_FIELD | PGXP_X_ROUNDED));
    if (f & PGXP_Y_FIELD)
        f &= uint16_t(~(PGXP_Y_FIELD | PGXP_Y_ROUNDED | PGXP_Z_VALID | PGXP_PROJECTION | PGXP_UNCLAMPED |
                        PGXP_MOD_PLACED | PGXP_MOD_PROJECTION | PGXP_REQUIRES_PROJECTION));
    f &= hi ? 0x9791 : 0x97A2;
    e->flags = f;
    e->z = 0;
    if (g_pgxp.sources) source_set(e, 0);
    const uint16_t valid = hi ? PGXP_Y_VALID : PGXP_X_VALID, rounded = hi ? PGXP_Y_ROUNDED : PGXP_X_ROUNDED;
    int32_t& slot = hi ? e->y : e->x;
    const int32_t r = int16_t(value16);
    if (has_scalar && g_pgxp.cpu_mode && scalar - r > -1.0 && scalar - r < 2.0) {
        // The stored half is read as signed: for value16 = 0xFFFF and scalar -0.5, r is -1, the
        // slot becomes -0x8000, and no rounded mark is needed as the floor is also -1.
        slot = int32_t(std::floor(scalar * 65536.0));
        e->flags |= valid;
        if (std::floor(scalar) != double(r)) e->flags |= rounded;
        return;
    }
    if (reg && live(reg) && (reg->flags & PGXP_X_VALID) && !(reg->flags & PGXP_UNCLAMPED) &&
        (reg->word & 0xFFFF) == value16) {
        // A halfword store writes the register's low half, so the position comes from reg->x even
        // when it goes into the upper half of memory.
        slot = reg->x;
        e->flags |= valid;
        if (reg->flags & PGXP_X_ROUNDED) e->flags |= rounded;
    }
}

}  // namespace PSXVantro::PGXP

// The initialiser is positional, so the order here has to follow the member order of
// PGXPHookTable.
extern "C" const PGXPHookTable g_pgxp_hooks_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                                                     psx_pgxp_cop2};
