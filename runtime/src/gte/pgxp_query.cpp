// What the renderers ask of the precision shadows: a packet word's precise
// vertex with its acceptance test, word-level depth, attached projections,
// and the counters and rings through which they report what they drew.
#include <cmath>
#include <cstdlib>

#include "gte/pgxp_internal.h"
#include "psx_gte.h"

using namespace PSXVantro::PGXP;

namespace {

inline int32_t sext11(uint32_t v) { return int32_t(v << 21) >> 21; }

// The agreement rule on a decoded coordinate d, the half's own bits giving
// the wider window that preserved projections use.
bool coordinate_agrees(int32_t p, int32_t d, uint32_t half_bits, bool rounded) {
    // Widened to 64 bits because a 16.16 value minus another can exceed the 32-bit range.
    const int64_t e = int64_t(p) - int64_t(d) * 65536;
    // A rounded coordinate may lie just under one pixel below d or just under two above it.
    if (rounded) return e >= -0xFFFF && e <= 0x1FFFF;
    const uint32_t s = (half_bits >> 15) & 1;
    // The wide window, just under four pixels below to just under five above, applies when bits 11
    // and 12 repeat the sign. The end values -1024 and 1023 are left out, as the GTE clamps to
    // them and the true position may be far away.
    if (g_pgxp.preserve_projection && d >= -1023 && d <= 1022 && ((half_bits >> 11) & 1) == s &&
        ((half_bits >> 12) & 1) == s)
        return e >= -0x3FFFF && e <= 0x4FFFF;
    // The strict rule compares the floor: 10.5 (0x000A8000) agrees with 10, and -0.5 agrees with
    // -1.
    return (p >> 16) == d;
}

// Distance in pixels. For a rounded coordinate the whole pixel above d costs nothing: an offset of
// 0.6 gives 0, 1.25 gives 0.25 and -0.25 gives 0.25.
double tolerance_distance(int32_t p, int32_t d, bool rounded) {
    const double e = (double(p) - double(d) * 65536.0) / 65536.0;
    if (!rounded) return std::fabs(e);
    return e < 0 ? -e : (e > 1 ? e - 1 : 0.0);
}

const PGXPValue* word_entry(uint32_t address, uint32_t word) {
    if (!g_pgxp.enabled) return nullptr;
    const PGXPValue* e = pgxp_ptr(address);
    return (live(e) && e->word == word) ? e : nullptr;
}

// Returns 2 when the position came from the word's own shadow, 1 when it came from the geometry
// correction lookup, and 0 when the caller gets the native position. The output pointers may be
// null. With counted false, no statistics change, so probes do not distort the figures.
int vertex_query(uint32_t address, uint32_t word, int32_t dx, int32_t dy, int32_t* ox, int32_t* oy, uint16_t* oz,
                 bool counted) {
    Module& m = g_pgxp;
    if (counted) stat(ST_LOOKUPS);
    int32_t x = 0, y = 0;
    uint16_t z = 0, flags = 0;
    int answer = 0;
    // The common way out: the decoded coordinates in 16.16 with zero depth.
    const auto native = [&]() {
        if (counted) stat(ST_NATIVE);
        if (ox) *ox = int32_t(uint32_t(dx) << 16);
        if (oy) *oy = int32_t(uint32_t(dy) << 16);
        if (oz) *oz = 0;
        return 0;
    };
    // The address 0xFFFFFFFF stands for a vertex with no known memory word; it goes straight to
    // the fallback.
    const PGXPValue* e = (address != 0xFFFFFFFFu && m.enabled) ? pgxp_ptr(address) : nullptr;
    // An entry with no coordinate or depth flag, such as one that merely requires a projection, is
    // treated as absent and not counted as a mismatch.
    if (live(e) && (e->flags & (PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID))) {
        if ((e->flags & 3) == 3 && e->word == word) {
            x = e->x;
            y = e->y;
            z = (e->flags & PGXP_Z_VALID) ? uint16_t(e->z) : 0;
            flags = e->flags;
            answer = 2;
        } else {
            if (counted) stat(ST_VALUE_MISMATCH);
            if (!m.position_fallback) return native();
        }
    }
    if (!answer) {
        if (!m.position_fallback) return native();
        // This lookup is given the word but not the address, so its result arrives without flags
        // or depth and is held to the unrounded agreement rule.
        const int hit =
            counted ? gte_geometry_correction_lookup(word, &x, &y) : gte_geometry_correction_lookup_probe(word, &x, &y);
        if (!hit) return native();
        flags = 0;
        answer = 1;
    }
    // The GPU reads 11-bit coordinates: a guest that keeps other bits in
    // 11..15 still means the decoded position, so the precise one follows it.
    const uint32_t lo = word & 0xFFFF, hi = word >> 16;
    const auto mixed = [](uint32_t half) {
        const uint32_t b = (half >> 11) & 0x1F;
        return b != 0 && b != 0x1F;
    };
    // Example: a half of 0x0810 is 2064 as a 16-bit number but decodes to 16, so x moves by -2048
    // and a precise 2064.5 becomes 16.5. Without this step the agreement test would reject it.
    // Plain sign extension in bits 11 to 15 needs no correction.
    if (dx == sext11(lo) && dx != int16_t(lo) && mixed(lo)) x += int32_t(uint32_t(dx - int16_t(lo)) << 16);
    if (dy == sext11(hi) && dy != int16_t(hi) && mixed(hi)) y += int32_t(uint32_t(dy - int16_t(hi)) << 16);

    switch (pgxp_accept(x, y, dx, dy, word, flags)) {
    case 0:
        if (counted) {
            stat(answer == 2 ? ST_DATAFLOW_HIT : ST_FALLBACK_HIT);
            if (z) stat(ST_W_VALID);
        }
        if (ox) *ox = x;
        if (oy) *oy = y;
        if (oz) *oz = z;
        return answer;
    case 1:
        if (counted) stat(ST_TRUNC_REJECT);
        return native();
    default:
        if (counted) {
            stat(ST_TOLERANCE_REJECT);
            if (z) stat(ST_DEPTH_ONLY);
        }
        // Too far off to use as a position, yet the depth is still useful. The pixel coordinates
        // are written first and the zero depth then replaced, so a caller that wants depth must
        // look at it even though the result is 0.
        native();
        if (oz) *oz = z;
        return 0;
    }
}

}  // namespace

extern "C" {

// Returns 0 to accept, 1 if the precise value does not agree with the decoded pixel, and 2 if it
// agrees but exceeds the tolerance.
int pgxp_accept(int32_t x, int32_t y, int32_t dx, int32_t dy, uint32_t word, uint16_t flags) {
    const Module& m = g_pgxp;
    if (flags & PGXP_MOD_PLACED) return 0;
    // An unclamped position may lie well outside what the word can hold, so with projections
    // preserved it is not compared with the word's bits. The tolerance still applies.
    if (!((flags & PGXP_UNCLAMPED) && m.preserve_projection)) {
        if (!coordinate_agrees(x, dx, word & 0xFFFF, flags & PGXP_X_ROUNDED)) return 1;
        if (!coordinate_agrees(y, dy, word >> 16, flags & PGXP_Y_ROUNDED)) return 1;
    }
    // A negative tolerance switches the distance test off. With 0.25, a precise 10.5 against pixel
    // 10 is half a pixel away and yields 2.
    if (m.tolerance < 0) return 0;
    if (tolerance_distance(x, dx, flags & PGXP_X_ROUNDED) > m.tolerance) return 2;
    if (tolerance_distance(y, dy, flags & PGXP_Y_ROUNDED) > m.tolerance) return 2;
    return 0;
}

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t dx, int32_t dy, int32_t* x, int32_t* y,
                            uint16_t* z) {
    return vertex_query(address, word, dx, dy, x, y, z, true);
}

// Answers whether a precise vertex would be used, without delivering it or touching the counters.
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t dx, int32_t dy) {
    return vertex_query(address, word, dx, dy, nullptr, nullptr, nullptr, false);
}

int pgxp_peek_precise_vertex(uint32_t address, uint32_t word, int32_t dx, int32_t dy, int32_t* x, int32_t* y) {
    return vertex_query(address, word, dx, dy, x, y, nullptr, false);
}

int pgxp_peek_precise_vertex_depth(uint32_t address, uint32_t word, int32_t dx, int32_t dy, int32_t* x, int32_t* y,
                                   uint16_t* z) {
    return vertex_query(address, word, dx, dy, x, y, z, false);
}

// Uses 0.0 as the answer for "no unclamped depth", covering a changed word, missing flags and the
// setting being off.
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
    if (!g_pgxp_active || !g_pgxp.preserve_projection) return 0.0f;
    const PGXPValue* e = pgxp_ptr(address);
    if (!live(e) || e->word != word) return 0.0f;
    if ((e->flags & (PGXP_UNCLAMPED | PGXP_Z_VALID)) != (PGXP_UNCLAMPED | PGXP_Z_VALID)) return 0.0f;
    return e->proj.proj_depth;
}

// Returns 1 only for a word with both coordinates and a non-zero depth. Each failure is counted
// and logged with its own reason, 1 to 4, in the order the tests run. Nothing is written to the
// outputs for reasons 1 to 3.
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z) {
    if (!g_pgxp.enabled) return 0;
    stat(ST_WORD_LOOKUPS);
    const PGXPValue* e = pgxp_ptr(address);
    if (!live(e)) {
        stat(ST_WORD_UNTRACKED);
        miss_record(address, word, e, 1);
        return 0;
    }
    if (e->word != word) {
        stat(ST_WORD_MISMATCH);
        miss_record(address, word, e, 2);
        return 0;
    }
    if ((e->flags & 3) != 3) {
        stat(ST_WORD_PARTIAL);
        miss_record(address, word, e, 3);
        return 0;
    }
    const bool has_z = e->flags & PGXP_Z_VALID;
    // Written before the depth test, so a word without depth returns 0 but still delivers its
    // precise coordinates.
    if (x) *x = e->x;
    if (y) *y = e->y;
    if (z) *z = has_z ? uint16_t(e->z) : 0;
    if (has_z && e->z != 0) {
        stat(ST_WORD_HIT);
        return 1;
    }
    stat(ST_WORD_NO_Z);
    miss_record(address, word, e, 4);
    return 0;
}

int pgxp_peek_precise_word(uint32_t address, uint32_t word, int16_t* z) {
    const PGXPValue* e = word_entry(address, word);
    constexpr uint16_t need = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
    if (!e || (e->flags & need) != need || e->z == 0) return 0;
    if (z) *z = e->z;
    return 1;
}

// A null out turns this into a plain test, which is how pgxp_has_attached_projection uses it.
int pgxp_load_projection(uint32_t address, uint32_t word, PGXPProjection* out) {
    if (!g_pgxp.projection_tracking) return 0;
    const PGXPValue* e = word_entry(address, word);
    constexpr uint16_t need = PGXP_X_VALID | PGXP_Y_VALID | PGXP_PROJECTION;
    if (!e || (e->flags & need) != need) return 0;
    if (out) *out = e->proj;
    return 1;
}

int pgxp_has_attached_projection(uint32_t address, uint32_t word) {
    if (!pgxp_load_projection(address, word, nullptr)) return 0;
    // The entry can be dereferenced directly because the successful load above has just found it.
    return (pgxp_ptr(address)->flags & PGXP_MOD_PROJECTION) ? 1 : 0;
}

int pgxp_packet_requires_projection(uint32_t address, uint32_t word) {
    const PGXPValue* e = word_entry(address, word);
    return (e && (e->flags & PGXP_REQUIRES_PROJECTION)) ? 1 : 0;
}

// Returns 2 when every vertex has a projection, 1 when the caller may use its fallback, and 0 when
// a required projection is missing. resolved is written only if some vertex fails and then holds
// the index of the first one.
int pgxp_resolve_packet_projection(uint32_t address, const uint32_t* words, uint32_t count, int32_t stride,
                                   int required, int fallback, PGXPProjection* out, int32_t* resolved) {
    if (!required) return fallback ? 1 : 0;
    if (count == 0) return 2;
    uint32_t i = 0;
    if (g_pgxp.enabled && g_pgxp.projection_tracking && words) {
        for (; i < count; ++i) {
            // Word 0 of the packet is skipped, and stride counts words: with a stride of 2 the
            // vertices are words 1, 3 and 5, at byte offsets 4, 12 and 20.
            const uint32_t k = 1 + i * uint32_t(stride);
            PGXPProjection p;
            if (!pgxp_load_projection(address + 4 * k, words[k], &p)) break;
            // Filled as the loop goes, so after a failure the entries before the failing index
            // have already been overwritten.
            if (out) out[i] = p;
        }
        if (i == count) return 2;
    }
    if (resolved) *resolved = int32_t(i);
    return fallback ? 1 : 0;
}

void pgxp_note_triangle(int32_t precise) {
    stat(precise >= 3 ? ST_TRI_PRECISE : (precise <= 0 ? ST_TRI_NATIVE : ST_TRI_MIXED));
}

void pgxp_note_triangle_detail(const void* record80) {
    Module& m = g_pgxp;
    if (!record80) return;
    if (!m.tri_ring) {
        // Allocated on first use. If that fails, this record is dropped and the next call tries
        // again.
        m.tri_ring = static_cast<uint8_t*>(std::calloc(TRI_RING, PGXP_TRI_RECORD_BYTES));
        if (!m.tri_ring) return;
    }
    const uint64_t n = m.tri_seq++;
    // Masking replaces a modulo, which requires TRI_RING to be a power of two.
    uint8_t* slot = m.tri_ring + (n & (TRI_RING - 1)) * PGXP_TRI_RECORD_BYTES;
    std::memcpy(slot, record80, PGXP_TRI_RECORD_BYTES);
    // The sequence number and the checkpoint marker overwrite parts of the caller's record, so
    // they have to be stored after the full copy.
    std::memcpy(slot, &n, 8);
    slot[17] = m.ck_depth > 0 ? 1 : 0;
}

void pgxp_note_rect_bypass(int whole) { stat(whole ? ST_RECT_BYPASS : ST_RECT_PARTIAL); }

void pgxp_note_nclip(int disagree, int corrected) {
    if (disagree) stat(ST_NCLIP_DISAGREE);
    if (corrected) stat(ST_NCLIP_CORRECTED);
}

}  // extern "C"
