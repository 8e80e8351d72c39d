// The precision timeline (which precise results belong to the guest state of
// the moment), speculative windows, render-pass checkpoints and the
// geometry-correction cache that maps a native screen position back to the
// sub-pixel position that produced it.
#include <cstdlib>
#include <cstring>

#include "gte/gte_internal.h"
#include "psx_gte_faces.h"

namespace PSXVantro::GTE {

namespace {

// Keeps a grid with one cell per native screen position, holding the sub-pixel position last
// recorded there, and decides when those cells stop counting. Cells are stamped with a generation
// number, so moving to a new generation drops them without touching memory. Speculative windows
// put that move off until the outermost window closes, and checkpoints log overwritten cells so
// that a rollback can restore both cells and generation. The shared state lives in g_gte.prec, and
// most entry points also pass their event on to the PGXP layer, whose begin and end calls must
// stay paired with these.
GtePrecision& P() { return g_gte.prec; }

void log_cell(GteGeomCell* c) {
    GtePrecision& p = P();
    // Cell addresses in the log refer to the cache seen at checkpoint start. If that cache has
    // changed or there is no bit map, the write cannot be undone, so the checkpoint is marked
    // lossy.
    if (p.cache != p.ck_cache || !p.ck_bits) {
        p.ck_lossy = 1;
        return;
    }
    const uint64_t i = uint64_t(c - p.cache);
    // One bit per cell marks those already logged; only the value from before the first write
    // matters to a rollback.
    if (p.ck_bits[i >> 3] & (1u << (i & 7))) return;
    if (p.ck_n == p.ck_cap) {
        const uint64_t cap = p.ck_cap ? p.ck_cap * 2 : 16384;
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid, and its entries are still needed for the rollback.
        void* m = std::realloc(p.ck_log, cap * sizeof(GteGeomUndo));
        if (!m) {
            p.ck_lossy = 1;
            return;
        }
        p.ck_log = static_cast<GteGeomUndo*>(m);
        p.ck_cap = cap;
    }
    p.ck_bits[i >> 3] |= uint8_t(1u << (i & 7));
    // The cell is copied here, so this has to run before gte_geom_record changes it.
    p.ck_log[p.ck_n++] = GteGeomUndo{c, *c};
}

}  // namespace

void gte_precision_new_generation() {
    GtePrecision& p = P();
    GteNclipState& nc = g_gte.nclip;
    nc.last.precise_valid = 0;
    nc.last_zero_safe = 0;
    nc.previous.precise_valid = 0;
    // When the counter wraps to 0, old stamps could match again, so the cells are cleared and
    // counting restarts at 1. Generation 0 thus marks a cell that was never recorded.
    if (++p.generation == 0) {
        if (p.cache) std::memset(p.cache, 0, sizeof(GteGeomCell) * GTE_GEOM_CELLS);
        p.generation = 1;
    }
}

void gte_geom_record(int32_t sx2, int32_t sy2, int32_t x, int32_t y) {
    GtePrecision& p = P();
    if (!p.cache || gte_speculative() || g_gte.replay_sandbox) return;
    // The edge values -1024 and 1023 are left out along with anything beyond: many clipped
    // positions share them, so such a cell would not identify one source position.
    if (sx2 < -1023 || sx2 > 1022 || sy2 < -1023 || sy2 > 1022) return;
    GteGeomCell* c = &p.cache[uint32_t(sy2 + 1024) * GTE_GEOM_SIDE + uint32_t(sx2 + 1024)];
    if (p.ck_depth > 0) log_cell(c);
    if (c->generation == p.generation) {
        // Two different sub-pixel positions landed on one pixel. The mark stays for the rest of
        // the generation, even if the first position is recorded again.
        if (c->x != x || c->y != y) c->ambiguous = 1;
    } else {
        *c = GteGeomCell{x, y, p.generation, 0};
    }
}

void gte_seam_pgxp_mvmva(const GTEState* s, uint32_t cmd) {
    if (!g_pgxp_active) return;
    PGXPMvmva m{};
    m.mx = (cmd >> 17) & 3;
    m.v = (cmd >> 15) & 3;
    m.cv = (cmd >> 13) & 3;
    m.sf = (cmd & GTE_CMD_SF) ? 12 : 0;
    // Selector 3 has no stored matrix, so the elements stay at the zeros from the initialiser.
    if (m.mx <= 2) {
        const int16_t(*mat)[3] = m.mx == 0 ? s->rt : (m.mx == 1 ? s->llm : s->lcm);
        for (int k = 0; k < 9; ++k) m.m[k] = mat[k / 3][k % 3];
    }
    if (m.v < 3) {
        m.vec[0] = s->v[m.v].x;
        m.vec[1] = s->v[m.v].y;
        m.vec[2] = s->v[m.v].z;
    } else {
        for (int j = 0; j < 3; ++j) m.vec[j] = s->ir[j + 1];
    }
    const int32_t* t = m.cv == 0 ? s->tr : (m.cv == 1 ? s->bk : (m.cv == 2 ? s->fc : nullptr));
    for (int i = 0; i < 3; ++i) {
        m.t[i] = t ? int64_t(t[i]) * 0x1000 : 0;
        m.mac[i] = s->mac[i + 1];
        m.ir[i] = uint32_t(int32_t(s->ir[i + 1]));
    }
    m.flag = s->flag;
    pgxp_gte_mvmva(&m);
}

}  // namespace PSXVantro::GTE

using namespace PSXVantro::GTE;

extern "C" {

void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    // The PGXP data is dropped at once, but inside a speculative window the new generation is only
    // noted and follows when the window closes.
    if (P().speculative_depth > 0) P().speculative_invalidated = 1;
    else gte_precision_new_generation();
}

int gte_precision_speculative_begin(void) {
    GtePrecision& p = P();
    // Only the outermost window clears the note, so an invalidation seen earlier survives a nested
    // begin.
    if (p.speculative_depth++ == 0) p.speculative_invalidated = 0;
    return pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    GtePrecision& p = P();
    // An end without a begin is ignored and is not passed on, which keeps the depth from wrapping
    // below zero.
    if (p.speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--p.speculative_depth == 0 && p.speculative_invalidated) {
        p.speculative_invalidated = 0;
        gte_precision_new_generation();
    }
}

int gte_precision_tracking_set(int on) { return pgxp_set_enabled(on); }

void gte_precision_store_word(uint32_t addr, uint32_t reg) {
    // Only data registers 12 to 15, the screen XY words, have a precise position to store.
    if (reg >= 12 && reg <= 15 && !g_gte.replay_sandbox) pgxp_store_gte_reg(addr, reg);
}

void gte_precision_invalidate_word(void) {}

int gte_precision_load_word(uint32_t addr, uint32_t word, int32_t* x, int32_t* y, uint16_t* z) {
    if (gte_speculative()) return 0;
    return pgxp_load_precise_word(addr, word, x, y, z);
}

void gte_geometry_correction_set(int on) {
    GtePrecision& p = P();
    p.geom_enabled = on != 0;
    p.lookups = p.hits = p.miss_unrec = p.miss_ambig = 0;
    // The cache is allocated on first use and kept when correction is switched off; if allocation
    // fails the switch goes back to off.
    if (p.geom_enabled && !p.cache) {
        p.cache = static_cast<GteGeomCell*>(std::calloc(GTE_GEOM_CELLS, sizeof(GteGeomCell)));
        if (!p.cache) p.geom_enabled = 0;
    }
    // Cells recorded before the switch must not answer afterwards, so a new generation starts
    // either way.
    gte_precision_new_generation();
    g_psx_gte_faces.precision_rederive();
}

int gte_geometry_correction_enabled(void) { return P().geom_enabled; }
uint32_t gte_geometry_correction_hits(void) { return P().hits; }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrecorded,
                                   uint32_t* miss_ambiguous) {
    const GtePrecision& p = P();
    if (lookups) *lookups = p.lookups;
    if (hits) *hits = p.hits;
    if (miss_unrecorded) *miss_unrecorded = p.miss_unrec;
    if (miss_ambiguous) *miss_ambiguous = p.miss_ambig;
}

static int geom_lookup(uint32_t sxy, int32_t* x, int32_t* y, bool counted) {
    GtePrecision& p = P();
    if (!p.cache || !p.geom_enabled || gte_speculative()) return 0;
    const int32_t sx = int16_t(sxy), sy = int16_t(sxy >> 16);
    // The edges are accepted here although gte_geom_record skips them, so a lookup there counts as
    // unrecorded.
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
    // Each counted lookup from here on ends as exactly one of hit, unrecorded or ambiguous; the
    // probe variant leaves the counters alone.
    if (counted) ++p.lookups;
    const GteGeomCell& c = p.cache[uint32_t(sy + 1024) * GTE_GEOM_SIDE + uint32_t(sx + 1024)];
    if (c.generation != p.generation) {
        if (counted) ++p.miss_unrec;
        return 0;
    }
    if (c.ambiguous) {
        if (counted) ++p.miss_ambig;
        return 0;
    }
    if (x) *x = c.x;
    if (y) *y = c.y;
    if (counted) ++p.hits;
    return 1;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y) { return geom_lookup(sxy, x, y, true); }
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y) { return geom_lookup(sxy, x, y, false); }

void gte_precision_checkpoint_begin(void) {
    GtePrecision& p = P();
    pgxp_checkpoint_begin();
    // Nested begins only raise the depth; the state to return to is that of the outermost one.
    if (p.ck_depth++ > 0) return;
    if (p.cache && !p.ck_bits) p.ck_bits = static_cast<uint8_t*>(std::calloc(GTE_GEOM_CELLS / 8, 1));
    p.ck_n = 0;
    p.ck_generation = p.generation;
    p.ck_cache = p.cache;
    p.ck_spec_depth = p.speculative_depth;
    p.ck_spec_invalidated = p.speculative_invalidated;
}

void gte_precision_checkpoint_rollback(void) {
    GtePrecision& p = P();
    if (p.ck_depth == 0) {
        pgxp_checkpoint_rollback();
        return;
    }
    // Inner rollbacks only lower the depth, and cells are restored when the outermost one is
    // reached.
    if (--p.ck_depth == 0) {
        for (uint64_t i = p.ck_n; i-- > 0;) {
            GteGeomUndo& u = p.ck_log[i];
            *u.cell = u.old;
            const uint64_t n = uint64_t(u.cell - p.cache);
            // Clearing just the bits of logged cells leaves the map empty for the next checkpoint
            // without wiping it whole.
            if (p.ck_bits) p.ck_bits[n >> 3] &= uint8_t(~(1u << (n & 7)));
        }
        p.ck_n = 0;
        p.speculative_depth = p.ck_spec_depth;
        p.speculative_invalidated = p.ck_spec_invalidated;
        // The old generation may return only if each overwritten cell was logged; otherwise a cell
        // written later could pass as valid. A generation below the saved one means the counter
        // wrapped and the cache was cleared.
        if (!p.ck_lossy && p.cache == p.ck_cache && p.generation >= p.ck_generation) {
            p.generation = p.ck_generation;
        } else {
            p.ck_lossy = 0;
            gte_precision_new_generation();
        }
    }
    pgxp_checkpoint_rollback();
}

}  // extern "C"
