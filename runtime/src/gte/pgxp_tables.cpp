// Precision shadows: the tables, generations, value operations, suppression,
// checkpoints and projective scopes.
#include <cstdlib>
#include <new>

#include "gte/pgxp_internal.h"
#include "psx_gte_faces.h"

extern "C" {
int32_t psx_pgxp_plain_enabled = 0;
// One bit per general register. pgxp_invalidate_all clears it whole, and native calls that give a
// register a new shadow clear that register's bit.
uint32_t psx_pgxp_plain_mask = 0;
uint32_t psx_pgxp_plain_values[32] = {};
// The combined switch that most of the tracking code tests first. It is derived state:
// refresh_active has to run after any change to enabled, source tracking or suppression.
int32_t g_pgxp_active = 0;
}

namespace PSXVantro::PGXP {

// The one instance that holds the tables, settings and counters. No lock guards it.
Module g_pgxp;

// Maps an entry to a flat number that indexes the source tags, found by testing which table the
// pointer lies in. A pointer to a local copy matches none and gives ~0, so tag reads on it return
// 0 and tag writes are ignored.
uint32_t entry_number(const PGXPValue* e) {
    const Module& m = g_pgxp;
    if (!e) return ~0u;
    if (m.ram && e >= m.ram && e < m.ram + PGXP_RAM_ENTRIES) return uint32_t(e - m.ram);
    // 256 words cover the 1 KiB scratchpad; the 34 general entries below are the 32 registers plus
    // hi and lo.
    if (e >= m.scratch && e < m.scratch + 256) return PGXP_SCRATCH_BASE + uint32_t(e - m.scratch);
    if (e >= m.r.gpr && e < m.r.gpr + 34) return PGXP_GPR_BASE + uint32_t(e - m.r.gpr);
    if (e >= m.r.gte && e < m.r.gte + 32) return PGXP_GTE_BASE + uint32_t(e - m.r.gte);
    if (e >= m.r.gtc && e < m.r.gtc + 32) return PGXP_GTC_BASE + uint32_t(e - m.r.gtc);
    return ~0u;
}

// The tag table must exist when this is called; the range check covers the entry number only.
uint64_t source_get_tagged(const PGXPValue* e) {
    const uint32_t n = entry_number(e);
    return n < PGXP_ENTRY_COUNT ? g_pgxp.sources[n] : 0;
}

void source_set_tagged(PGXPValue* e, uint64_t tag) {
    const uint32_t n = entry_number(e);
    if (n < PGXP_ENTRY_COUNT) g_pgxp.sources[n] = tag;
}

// Reconciles an entry with the word actually found. Parts whose bits changed lose their precision
// and the rest keeps it. Going from 0x00200010 to 0x00200011 drops X and depth, while Y stays
// valid.
void pv_validate(PGXPValue* e, uint32_t w) {
    if (!live(e)) return;
    const uint32_t d = e->word ^ w;
    const uint16_t f0 = e->flags;
    uint16_t f = f0;
    if (d) {
        f &= 0x97B7;
        // Any change to the word breaks its link to the store that produced it, even if one half
        // survives.
        if (g_pgxp.sources) source_set(e, 0);
    }
    if ((d & 0xFFFF) && (f & PGXP_X_VALID)) f &= uint16_t(~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_X_ROUNDED));
    // Greater than 0xFFFF is the same as "some bit of the upper half changed".
    if (d > 0xFFFF && (f & PGXP_Y_VALID)) f &= uint16_t(~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_Y_ROUNDED));
    // A field is an 11-bit coordinate at a shifted position, and only changes inside those bits
    // matter. With a shift of 5, a change confined to bits 0 to 4 leaves the field intact.
    if ((f0 & PGXP_X_FIELD) && ((d >> e->lo_field_shift) & 0x7FF))
        f &= uint16_t(~(PGXP_X_FIELD | PGXP_X_ROUNDED | PGXP_Z_VALID));
    if ((f & PGXP_Y_FIELD) && ((d >> e->hi_field_shift) & 0x7FF))
        f &= uint16_t(~(PGXP_Y_FIELD | PGXP_Y_ROUNDED | PGXP_Z_VALID));
    e->flags = f;
    // The entry adopts the new word even if nothing precise is left, so the next validation starts
    // from the current contents.
    e->word = w;
}

// Compares a 16.16 value with a signed 16-bit half. For a rounded value and h = 5, anything up to
// 0x0006FFFF passes and 0x00070000 fails. Unrounded values must have h as their floor, unless
// preserved projections open the wider window.
bool half_agrees(int32_t p, int32_t h, bool rounded) {
    const int64_t e = int64_t(p) - (int64_t(h) * 65536);
    if (rounded) return e >= -0xFFFF && e <= 0x1FFFF;
    const uint32_t bits = uint32_t(h) & 0xFFFF;
    const int32_t s = (bits >> 15) & 1;
    if (g_pgxp.preserve_projection && h >= -1023 && h <= 1022 && int32_t((bits >> 11) & 1) == s &&
        int32_t((bits >> 12) & 1) == s)
        return e >= -0x3FFFF && e <= 0x4FFFF;
    return (p >> 16) == h;
}

// Saves an entry's old contents for rollback, so it must run before the entry is modified. An
// entry is logged once per checkpoint; later writes find its bit set and return.
void ck_note(PGXPValue* e) {
    Module& m = g_pgxp;
    if (!e || m.ck_depth == 0) return;
    // Lossy means the log can no longer undo everything. Nothing more is recorded then, and the
    // rollback ends by invalidating all shadows.
    if (!m.ck_bits || m.ck_lossy || m.ram != m.ck_ram) {
        m.ck_lossy = 1;
        return;
    }
    uint32_t n;
    if (e >= m.scratch && e < m.scratch + 256) n = PGXP_SCRATCH_BASE + uint32_t(e - m.scratch);
    else if (m.ram && e >= m.ram && e < m.ram + PGXP_RAM_ENTRIES) n = uint32_t(e - m.ram);
    else return;  // register entries are restored wholesale
    if (m.ck_bits[n >> 3] & (1u << (n & 7))) return;
    if (m.ck_n == m.ck_cap) {
        const uint64_t cap = m.ck_cap ? m.ck_cap * 2 : 0x10000;
        void* p = std::realloc(m.ck_log, cap * sizeof(CheckpointEntry));
        // A failed realloc leaves the old block valid, so the log pointer is replaced only after
        // the check and the entries logged so far can still be undone.
        if (!p) {
            m.ck_lossy = 1;
            return;
        }
        m.ck_log = static_cast<CheckpointEntry*>(p);
        m.ck_cap = cap;
    }
    // Set only once there is room in the log; a marked entry without a log record would never be
    // restored.
    m.ck_bits[n >> 3] |= uint8_t(1u << (n & 7));
    m.ck_log[m.ck_n++] = CheckpointEntry{e, n, *e, m.sources ? m.sources[n] : 0};
}

// Does nothing until the ring exists. Call it after the destination has been updated, as the
// destination's flags and position are read here.
void store_record(uint32_t address, uint32_t value, uint8_t op, uint8_t reg, bool src_live, uint16_t src_flags,
                  const PGXPValue* dst) {
    Module& m = g_pgxp;
    if (!m.store_ring) return;
    const uint64_t n = m.store_seq++;
    PGXPStoreRecord& r = m.store_ring[n & (STORE_RING - 1)];
    r.seq = n;
    r.frame = m.trace_frame ? uint32_t(*m.trace_frame) : 0;
    r.pc = m.trace_pc ? *m.trace_pc : 0;
    r.address = address;
    r.value = value;
    r.op = op;
    r.reg = reg;
    r.src_live = src_live ? 1 : 0;
    r.zero = 0;
    r.src_flags = src_flags;
    const bool dl = live(dst);
    // Flags read 0 for an entry that is not live, but x and y are copied as they stand, so stale
    // coordinates are recognised by the zero flags.
    r.dst_flags = dl ? dst->flags : 0;
    r.x16 = dst ? dst->x : 0;
    r.y16 = dst ? dst->y : 0;
}

// Accepts word-aligned addresses up to 0xBFFFFFFF. With the segment bits masked off, the word must
// lie in the first 8 MiB, which takes in the RAM mirrors, or in the 1 KiB scratchpad. Anything
// else is left to the GPU DMA memory check.
bool native_address_ok(uint32_t a) {
    if ((a & 3) || a > 0xBFFFFFFFu) return false;
    if ((a & 0x1FFFFFFFu) < 0x800000u) return true;
    if ((a & 0x1FFFFC00u) == 0x1F800000u) return true;
    return g_psx_gte_faces.gpu_dma_memory_contains(a, 4) != 0;
}

// Gives one key to the different names of a word: 0x80010004 and 0xA0010004 both reduce to
// 0x00010004. Below 8 MiB the RAM mask then folds the mirrors together. The low two bits are
// dropped too, so both halves of a word share a key.
uint32_t normalised_address(uint32_t a) {
    uint32_t p = a & 0x1FFFFFFCu;
    if (p < 0x800000u) p &= g_psx_ram_mask;
    return p;
}

void miss_record(uint32_t address, uint32_t packet, const PGXPValue* e, uint8_t reason) {
    Module& m = g_pgxp;
    const uint64_t n = m.miss_seq++;
    PGXPMissRecord& r = m.miss_ring[n & (MISS_RING - 1)];
    r.seq = n;
    r.address = address;
    r.packet = packet;
    r.shadow = e ? e->word : 0;
    // The member is 8 bits wide, so flags above bit 7 are not logged.
    r.flags = e ? uint8_t(e->flags) : 0;
    r.live = live(e) ? 1 : 0;
    r.reason = reason;
    r.spare = 0;
}

namespace {

void zero_tables() {
    Module& m = g_pgxp;
    if (m.ram) std::memset(m.ram, 0, sizeof(PGXPValue) * PGXP_RAM_ENTRIES);
    std::memset(m.scratch, 0, sizeof m.scratch);
    m.r = RegTables{};
    if (m.sources) std::memset(m.sources, 0, sizeof(uint64_t) * PGXP_ENTRY_COUNT);
}

bool alloc_ram() {
    Module& m = g_pgxp;
    if (m.ram) return true;
    // Zeroed memory means generation 0 throughout, so a new table starts with no live entries.
    m.ram = static_cast<PGXPValue*>(std::calloc(PGXP_RAM_ENTRIES, sizeof(PGXPValue)));
    return m.ram != nullptr;
}

uint64_t& reg_tag(uint32_t n) { return g_pgxp.sources[n]; }

}  // namespace

}  // namespace PSXVantro::PGXP

using namespace PSXVantro::PGXP;

extern "C" {

void pgxp_invalidate_all(void) {
    Module& m = g_pgxp;
    // While suppression is open the request is remembered, and pgxp_suppress_end carries it out
    // when the last level closes.
    if (m.suppress) {
        m.deferred_invalidate = 1;
        return;
    }
    m.window = LoadWindow{};
    psx_pgxp_plain_mask = 0;
    // Raising the generation retires all entries at once without touching the tables. After a wrap
    // to 0, very old entries could match again, so the tables are cleared and counting restarts at
    // 1.
    if (++m.gen != 0) return;
    // Clearing bypasses ck_note, so an open checkpoint can no longer restore what was there.
    if (m.ck_depth) m.ck_lossy = 1;
    zero_tables();
    m.gen = 1;
}

void pgxp_invalidate_word(uint32_t address) {
    if (!g_pgxp_active) return;
    if (PGXPValue* e = pgxp_ptr_w(address & ~3u)) e->generation = 0;
}

void pgxp_write_owned(void) {}

// ---- Suppression ----

int pgxp_suppress_begin(void) {
    // Suppression nests by counting; each begin needs its own end before tracking can resume.
    Module& m = g_pgxp;
    ++m.suppress;
    refresh_active();
    return g_pgxp_active;
}

int pgxp_suppress_end(void) {
    Module& m = g_pgxp;
    // An end without a begin is ignored, which keeps the counter from going negative.
    if (m.suppress == 0) return 0;
    if (--m.suppress > 0) return m.suppress;
    if (m.deferred_invalidate) {
        // By now the count is 0, so the call really invalidates instead of deferring itself again;
        // the flag is cleared so it happens once.
        m.deferred_invalidate = 0;
        pgxp_invalidate_all();
    }
    refresh_active();
    return (m.source_tracking || m.enabled) ? 1 : 0;
}

// ---- Checkpoints ----

int pgxp_checkpoint_begin(void) {
    Module& m = g_pgxp;
    // Nested begins share the outermost snapshot, and an inner rollback just lowers the depth.
    // Registers are copied whole here, while RAM and scratchpad entries are saved one by one as
    // ck_note sees them.
    if (m.ck_depth++ > 0) return 1;
    m.ck_source_revision = m.source_revision;
    m.ck_lossy = 0;
    if (!m.ck_bits) {
        m.ck_bits = static_cast<uint8_t*>(std::calloc(CK_BITS / 8, 1));
        // The checkpoint still opens without its bitmap, but the rollback will invalidate
        // everything at the end.
        if (!m.ck_bits) m.ck_lossy = 1;
    }
    m.ck_ram = m.ram;
    m.ck_n = 0;
    m.ck_regs = m.r;
    if (m.sources)
        for (uint32_t i = 0; i < 98; ++i) m.ck_reg_tags[i] = reg_tag(PGXP_GPR_BASE + i);
    m.ck_window = m.window;
    m.ck_gen = m.gen;
    m.ck_suppress = m.suppress;
    m.ck_deferred = m.deferred_invalidate;
    return 1;
}

int pgxp_checkpoint_rollback(void) {
    Module& m = g_pgxp;
    if (m.ck_depth == 0) return 0;
    if (--m.ck_depth > 0) return m.ck_depth;
    for (uint64_t i = m.ck_n; i-- > 0;) {
        const CheckpointEntry& c = m.ck_log[i];
        *c.where = c.content;
        if (m.sources && m.source_tracking) m.sources[c.number] = c.tag;
        // Clearing just the bits that were logged leaves the bitmap empty for the next checkpoint
        // without sweeping it.
        if (m.ck_bits) m.ck_bits[c.number >> 3] &= uint8_t(~(1u << (c.number & 7)));
    }
    m.ck_n = 0;
    m.r = m.ck_regs;
    if (m.sources)
        for (uint32_t i = 0; i < 98; ++i) reg_tag(PGXP_GPR_BASE + i) = m.ck_reg_tags[i];
    m.window = m.ck_window;
    // Going back to the old generation makes untouched entries live again even if
    // pgxp_invalidate_all ran meanwhile.
    m.gen = m.ck_gen;
    m.suppress = m.ck_suppress;
    m.deferred_invalidate = m.ck_deferred;
    refresh_active();
    // The log did not cover everything, or the tables were replaced or retagged, so the restored
    // contents cannot be relied on. Suppression was restored above; if it is still open, this
    // invalidation is deferred.
    if (m.ck_lossy || m.ram != m.ck_ram || m.source_revision != m.ck_source_revision) {
        m.ck_lossy = 0;
        pgxp_invalidate_all();
    }
    return 0;
}

namespace {

// Puts a captured record back while a checkpoint is open. It returns 0, with the entry's contents
// unchanged, if the record does not fit the checkpoint, the word or the address.
int restore_word(uint32_t address, uint32_t word, const PGXPWordShadow* rec, bool relocated) {
    Module& m = g_pgxp;
    if (m.ck_depth == 0 || m.ck_lossy || !rec) return 0;
    if (!native_address_ok(address)) return 0;
    // Compared with the generation at the start of the checkpoint, not the current one, which may
    // have moved on since the record was captured.
    if (rec->live > 1 || rec->generation != m.ck_gen || !native_address_ok(rec->address) ||
        rec->address != normalised_address(rec->address) || (rec->live && !m.enabled))
        return 0;
    if (rec->word != word) return 0;
    if (!relocated && rec->address != normalised_address(address)) return 0;
    PGXPValue* e = pgxp_ptr(address);
    // With no entry to write to, the call succeeds only if the record had nothing precise to
    // restore.
    if (!e) return rec->live ? 0 : 1;
    ck_note(e);
    // ck_note may have failed to log the old contents; stopping here means the entry is not
    // changed without a way back.
    if (m.ck_lossy) return 0;
    if (rec->live) {
        e->x = rec->x;
        e->y = rec->y;
        e->z = rec->z;
        e->flags = rec->flags;
        e->word = rec->word;
        e->proj = rec->proj;
        e->generation = m.gen;
    } else {
        e->generation = 0;
    }
    // Captured records have their field flags removed, so shifts left over from the previous
    // contents must not stay behind.
    e->lo_field_shift = e->hi_field_shift = 0;
    source_set(e, 0);
    return 1;
}

}  // namespace

int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PGXPWordShadow* record) {
    return restore_word(address, word, record, false);
}

// Lets a record captured at one address be applied at another, for data that has moved; the word
// itself must still be the same.
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word, const PGXPWordShadow* record) {
    return restore_word(address, word, record, true);
}

// ---- Projective scopes ----

int pgxp_projective_scope_begin(PGXPProjectiveScope* scope) {
    // Temporarily turns on precision and CPU mode, remembering both in the caller's scope object.
    // An object that is already open is refused, as a second begin would overwrite the saved
    // state.
    Module& m = g_pgxp;
    if (!scope || scope->open) return 0;
    scope->was_enabled = m.enabled;
    scope->saved_cpu_mode = m.cpu_mode;
    if (!m.enabled) {
        // Enabling can fail for want of memory, so the result is read back from the module and the
        // scope stays closed on failure.
        pgxp_set_enabled(1);
        if (!m.enabled) {
            m.cpu_mode = scope->saved_cpu_mode;
            return 0;
        }
    }
    m.cpu_mode = 1;
    scope->open = 1;
    return 1;
}

void pgxp_projective_scope_end(PGXPProjectiveScope* scope) {
    Module& m = g_pgxp;
    if (!scope || !scope->open) return;
    // Scopes may nest if they are closed in reverse order, since each puts back the CPU mode it
    // found. Precision is turned off only by the scope that turned it on, and its shadows are
    // dropped with it.
    m.cpu_mode = scope->saved_cpu_mode;
    if (!scope->was_enabled && m.enabled) {
        m.enabled = 0;
        pgxp_invalidate_all();
        refresh_active();
    }
    scope->open = 0;
}

// ---- Settings ----

int pgxp_set_enabled(int on) {
    Module& m = g_pgxp;
    int e = on != 0;
    // The store log is optional: if its allocation fails, store_record simply skips logging. The
    // RAM table is required, and without it the call stays off and returns 0.
    if (e && !m.store_ring)
        m.store_ring = static_cast<PGXPStoreRecord*>(std::calloc(STORE_RING, sizeof(PGXPStoreRecord)));
    bool fresh = false;
    if (e && !m.ram) {
        fresh = alloc_ram();
        if (!fresh) e = 0;
    }
    // An unchanged setting returns early and keeps the existing shadows. A real change invalidates
    // them, because stores made while disabled were not followed.
    if (!fresh && m.enabled == e) return m.enabled;
    m.enabled = e;
    pgxp_invalidate_all();
    refresh_active();
    return m.enabled;
}

int pgxp_enabled(void) { return g_pgxp.enabled; }
int pgxp_active(void) { return g_pgxp_active; }
void pgxp_set_cpu_mode(int on) { g_pgxp.cpu_mode = on != 0; }
int pgxp_cpu_mode(void) { return g_pgxp.cpu_mode; }

int pgxp_set_source_tracking(int on) {
    Module& m = g_pgxp;
    const int e = on != 0;
    if (e) {
        // Remembered so that a failed tag allocation frees the RAM table only if this call created
        // it; otherwise precision may be using it.
        const bool had_ram = m.ram != nullptr;
        if (!alloc_ram()) return 0;
        if (!m.sources) {
            m.sources = static_cast<uint64_t*>(std::calloc(PGXP_ENTRY_COUNT, sizeof(uint64_t)));
            if (!m.sources) {
                if (!had_ram) {
                    std::free(m.ram);
                    m.ram = nullptr;
                }
                return 0;
            }
        }
    }
    if (m.source_tracking != e) {
        // An open checkpoint compares this count on rollback and invalidates everything if
        // tracking was switched in between.
        ++m.source_revision;
        m.source_tracking = e;
        pgxp_invalidate_all();
        refresh_active();
    }
    if (!e) {
        // Freed after the switch has been turned off and the active state refreshed. free accepts
        // null, so turning off twice is harmless.
        std::free(m.sources);
        m.sources = nullptr;
    }
    return 1;
}

void pgxp_set_projection_tracking(int on) {
    const int e = on != 0;
    if (g_pgxp.projection_tracking == e) return;
    g_pgxp.projection_tracking = e;
    // Entries made under the other setting would be mixed with new ones, so a change starts from
    // empty shadows.
    pgxp_invalidate_all();
}
int pgxp_projection_tracking(void) { return g_pgxp.projection_tracking; }
void pgxp_set_tolerance(float t) { g_pgxp.tolerance = t; }
float pgxp_tolerance(void) { return g_pgxp.tolerance; }
void pgxp_set_position_fallback(int on) { g_pgxp.position_fallback = on != 0; }
int pgxp_position_fallback(void) { return g_pgxp.position_fallback; }
void pgxp_set_preserve_projection(int on) { g_pgxp.preserve_projection = on != 0; }
int pgxp_preserve_projection(void) { return g_pgxp.preserve_projection; }
void pgxp_set_culling(int on) { g_pgxp.culling = on != 0; }
int pgxp_culling(void) { return g_pgxp.culling; }

void pgxp_mod_request(int enable, int cpu, int cull) {
    Module& m = g_pgxp;
    // Replaces any earlier request. The CPU and culling wishes count only together with enable, so
    // a request of (0, 1, 1) stores three zeros.
    m.mod_request = enable != 0;
    m.mod_request_cpu = m.mod_request && cpu;
    m.mod_request_cull = m.mod_request && cull;
}

int pgxp_mod_requested(int* cpu, int* cull) {
    if (cpu) *cpu = g_pgxp.mod_request_cpu;
    if (cull) *cull = g_pgxp.mod_request_cull;
    return g_pgxp.mod_request;
}

int pgxp_mod_request_take(int* cpu, int* cull) {
    // Read before the clearing below; the caller gets the request once.
    const int r = pgxp_mod_requested(cpu, cull);
    g_pgxp.mod_request = g_pgxp.mod_request_cpu = g_pgxp.mod_request_cull = 0;
    return r;
}

// ---- Statistics and debug accessors ----

const char* const g_pgxp_stat_names[PGXP_STAT_COUNT] = {
    "lookups",
    "dataflow_hit",
    "fallback_hit",
    "native",
    "value_mismatch",
    "trunc_reject",
    "tolerance_reject",
    "depth_only",
    "w_valid",
    "produced",
    "swc2_stores",
    "ppp_produced",
    "ppp_window_fallback",
    "tri_precise",
    "tri_mixed",
    "tri_native",
    "rect_bypass",
    "rect_partial",
    "nclip_precise",
    "nclip_disagree",
    "nclip_corrected",
    "lookups",
    "hit",
    "untracked",
    "mismatch",
    "partial",
    "no_z",
};
// Position matters: a name belongs to the counter at the same index in pgxp_get_hook_stats, so the
// two must be extended together.
const char* const g_pgxp_hook_stat_names[PGXP_HOOK_STAT_COUNT] = {
    "alu",
    "load",
    "store",
    "cop2",
    "muldiv",
    "plain_batches",
    "plain_registers",
    "native_words_captured",
    "native_words_published",
    "native_sxy_imports",
    "native_clobbers",
    "native_gpr_imports",
    "operations",
    "operation_refusals",
    "operation_alu",
    "operation_loads",
    "operation_stores",
};

void pgxp_get_stats(uint64_t out[PGXP_STAT_COUNT]) {
    if (out) std::memcpy(out, g_pgxp.stats, sizeof g_pgxp.stats);
}
void pgxp_get_hook_stats(uint64_t out[PGXP_HOOK_STAT_COUNT]) {
    if (out) std::memcpy(out, g_pgxp.hook_stats, sizeof g_pgxp.hook_stats);
}

// Returns the number of records written so far, which is also the next sequence number; the newest
// record sits at (result - 1) & (capacity - 1). The pointer refers to the ring itself, so later
// stores change what it shows.
uint64_t pgxp_store_ring(const PGXPStoreRecord** ring, uint32_t* capacity) {
    const Module& m = g_pgxp;
    if (ring) *ring = m.store_ring;
    if (capacity) *capacity = m.store_ring ? STORE_RING : 0;
    return m.store_ring ? m.store_seq : 0;
}

uint64_t pgxp_tri_ring(const uint8_t** ring, uint32_t* capacity) {
    const Module& m = g_pgxp;
    if (ring) *ring = m.tri_ring;
    if (capacity) *capacity = m.tri_ring ? TRI_RING : 0;
    return m.tri_ring ? m.tri_seq : 0;
}

uint64_t pgxp_word_miss_ring(const PGXPMissRecord** ring, uint32_t* capacity) {
    if (ring) *ring = g_pgxp.miss_ring;
    if (capacity) *capacity = MISS_RING;
    return g_pgxp.miss_seq;
}

// The pointers are kept and read again at each logged store, so they must stay valid until
// replaced. Either may be null, and its member is then logged as 0.
void pgxp_set_trace_sources(const uint32_t* pc, const int32_t* frame) {
    g_pgxp.trace_pc = pc;
    g_pgxp.trace_frame = frame;
}

// Space 0 takes an address, 1 a general register up to 33, and 2 a GTE data register. A dead entry
// still returns 1 with its old contents, so is_live has to be checked before the rest is used.
int pgxp_debug_shadow(int space, uint32_t key, int* is_live, uint32_t* word, uint16_t* flags, int32_t* x, int32_t* y,
                      int16_t* z) {
    const PGXPValue* e = nullptr;
    if (space == 0) e = pgxp_ptr(key);
    else if (space == 1 && key < 34) e = &g_pgxp.r.gpr[key];
    else if (space == 2 && key < 32) e = &g_pgxp.r.gte[key];
    if (!e) return 0;
    if (is_live) *is_live = live(e) ? 1 : 0;
    if (word) *word = e->word;
    if (flags) *flags = e->flags;
    if (x) *x = e->x;
    if (y) *y = e->y;
    if (z) *z = e->z;
    return 1;
}

void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t word, int32_t x, int32_t y, int16_t z, int is_live) {
    if (index > 3) return;
    PGXPValue& e = g_pgxp.r.gte[12 + index];
    e = PGXPValue{};
    e.x = x;
    e.y = y;
    e.z = z;
    // 7 flags X, Y and depth as valid, 3 just the coordinates, so a depth of 0 means "none" here
    // as well.
    e.flags = z ? 7 : 3;
    e.word = word;
    e.generation = is_live ? g_pgxp.gen : 0;
    source_set(&e, 0);
}

void pgxp_test_get_gte_sxy(uint32_t index, uint32_t* word, int32_t* x, int32_t* y, int16_t* z, uint8_t* is_live) {
    if (index > 3) return;
    const PGXPValue& e = g_pgxp.r.gte[12 + index];
    if (word) *word = e.word;
    if (x) *x = e.x;
    if (y) *y = e.y;
    if (z) *z = e.z;
    if (is_live) *is_live = (live(&e) && (e.flags & (PGXP_X_VALID | PGXP_Y_VALID))) ? 1 : 0;
}

uint32_t pgxp_test_generation(void) { return g_pgxp.gen; }
// Setting 0xFFFFFFFF makes the next pgxp_invalidate_all take the wrap path that clears the tables.
void pgxp_test_set_generation(uint32_t g) { g_pgxp.gen = g; }
int pgxp_test_suppress_depth(void) { return g_pgxp.suppress; }
int pgxp_test_active(void) { return g_pgxp_active; }

// ---- Ordering-table hints (kept for the translated module) ----

namespace {
constexpr uint32_t fourcc(const char* s) {
    // Packs the first character into the lowest byte, so "CODE" becomes 0x45444F43. The string
    // must have at least four characters.
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
        uint32_t(uint8_t(s[3])) << 24;
}
// Accepts aligned words from 0x800F0000 to 0x800F7FFC in this one segment; the same memory
// addressed as 0x000F0000 is refused.
bool ot_address_ok(uint32_t a) { return !(a & 3) && a >= 0x800F0000u && a <= 0x800F7FFCu; }
}  // namespace

void psx_qn_note_wood_batch_ot(uint32_t address) {
    if (ot_address_ok(address)) g_pgxp.ot_untagged = address;
}

void psx_qn_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!ot_address_ok(address)) return;
    // Updated for any tag, so an unknown one still leaves a hint of the lowest rank.
    g_pgxp.ot_untagged = address;
    if (tag == fourcc("CODE")) g_pgxp.ot_code = address;
    else if (tag == fourcc("GLOW")) g_pgxp.ot_glow = address;
    else if (tag == fourcc("BOX_")) g_pgxp.ot_box = address;
}

// The ranking is by tag and not by age: an earlier CODE address wins over a later GLOW or untagged
// one. 0 can stand for "none noted" because ot_address_ok never lets it through.
uint32_t psx_qn_wood_batch_ot(void) {
    const Module& m = g_pgxp;
    if (m.ot_code) return m.ot_code;
    if (m.ot_glow) return m.ot_glow;
    if (m.ot_box) return m.ot_box;
    return m.ot_untagged;
}

void psx_qn_note_sibling_ot_hint(uint32_t address) {
    if (ot_address_ok(address)) g_pgxp.ot_sibling = address;
}
uint32_t psx_qn_sibling_ot_hint(void) { return g_pgxp.ot_sibling; }

}  // extern "C"
