// Private state and building blocks of the precision shadows, shared by the
// pgxp_*.cpp files: the tables, the address mapping, the value operations and
// the counters. Emulation thread only, no locks.
#pragma once
#include <cstdint>
#include <cstring>

#include "psx_ram.h"
#include "psx_pgxp.h"

namespace PSXVantro::PGXP {

constexpr uint32_t STORE_RING = 0x40000;
constexpr uint32_t TRI_RING = 0x10000;
constexpr uint32_t MISS_RING = 8192;
constexpr uint32_t CK_BITS = PGXP_GPR_BASE;  // one bit per memory entry
constexpr uint32_t REG_HI = 32, REG_LO = 33;

// Counter indices of s_stats (g_pgxp_stat_names order).
enum Stat : int {
    ST_LOOKUPS,
    ST_DATAFLOW_HIT,
    ST_FALLBACK_HIT,
    ST_NATIVE,
    ST_VALUE_MISMATCH,
    ST_TRUNC_REJECT,
    ST_TOLERANCE_REJECT,
    ST_DEPTH_ONLY,
    ST_W_VALID,
    ST_PRODUCED,
    ST_SWC2_STORES,
    ST_PPP_PRODUCED,
    ST_PPP_WINDOW_FALLBACK,
    ST_TRI_PRECISE,
    ST_TRI_MIXED,
    ST_TRI_NATIVE,
    ST_RECT_BYPASS,
    ST_RECT_PARTIAL,
    ST_NCLIP_PRECISE,
    ST_NCLIP_DISAGREE,
    ST_NCLIP_CORRECTED,
    ST_WORD_LOOKUPS,
    ST_WORD_HIT,
    ST_WORD_UNTRACKED,
    ST_WORD_MISMATCH,
    ST_WORD_PARTIAL,
    ST_WORD_NO_Z,
};
enum HookStat : int {
    HS_ALU,
    HS_LOAD,
    HS_STORE,
    HS_COP2,
    HS_MULDIV,
    HS_PLAIN_BATCHES,
    HS_PLAIN_REGISTERS,
    HS_NATIVE_CAPTURED,
    HS_NATIVE_PUBLISHED,
    HS_NATIVE_SXY_IMPORTS,
    HS_NATIVE_CLOBBERS,
    HS_NATIVE_GPR_IMPORTS,
};

// A register shadow in transit through the load-delay window.
struct LoadSlot {
    PGXPValue v;
    PGXPScalar s;
    uint64_t tag;
};
struct LoadWindow {
    LoadSlot slot[3];  // prepared, armed, loaded
    uint32_t prepared_reg, armed_reg, armed_generation;
    uint8_t armed, begun;
};

struct CheckpointEntry {
    PGXPValue* where;
    uint32_t number;
    PGXPValue content;
    uint64_t tag;
};

struct RegTables {
    PGXPValue gpr[34], gte[32], gtc[32];
    PGXPScalar gpr_s[34], gte_s[32], gtc_s[32];
};

struct Module {
    PGXPValue* ram = nullptr;
    PGXPValue scratch[256] = {};
    RegTables r = {};
    uint64_t* sources = nullptr;

    uint32_t gen = 1;
    int32_t enabled = 0;
    int32_t source_tracking = 0;
    uint32_t source_revision = 0;
    int32_t suppress = 0, deferred_invalidate = 0;
    int32_t cpu_mode = 0, projection_tracking = 0, preserve_projection = 0, culling = 0;
    float tolerance = 0.5f;
    int32_t position_fallback = 1;

    LoadWindow window = {};

    uint64_t stats[PGXP_STAT_COUNT] = {};
    uint64_t hook_stats[PGXP_HOOK_STAT_COUNT] = {};

    PGXPStoreRecord* store_ring = nullptr;
    uint64_t store_seq = 0;
    uint8_t* tri_ring = nullptr;
    uint64_t tri_seq = 0;
    PGXPMissRecord miss_ring[MISS_RING] = {};
    uint64_t miss_seq = 0;
    const uint32_t* trace_pc = nullptr;
    const int32_t* trace_frame = nullptr;

    // Checkpoints.
    int32_t ck_depth = 0;
    uint8_t ck_lossy = 0;
    uint8_t* ck_bits = nullptr;
    CheckpointEntry* ck_log = nullptr;
    uint64_t ck_n = 0, ck_cap = 0;
    PGXPValue* ck_ram = nullptr;
    uint32_t ck_source_revision = 0;
    RegTables ck_regs = {};
    uint64_t ck_reg_tags[98] = {};
    LoadWindow ck_window = {};
    uint32_t ck_gen = 0;
    int32_t ck_suppress = 0, ck_deferred = 0;

    // Mod request and session corrections.
    int32_t mod_request = 0, mod_request_cpu = 0, mod_request_cull = 0;
    int32_t corrections_set = 0, geometry = 0, texture = 0;

    // Ordering-table hints of the translated module.
    uint32_t ot_untagged = 0, ot_code = 0, ot_glow = 0, ot_box = 0, ot_sibling = 0;
};
extern Module g_pgxp;

inline Module& M() { return g_pgxp; }
inline bool live(const PGXPValue* e) { return e && e->generation == g_pgxp.gen; }
inline bool scalar_live(const PGXPScalar& s) { return s.generation == g_pgxp.gen; }
inline void refresh_active() {
    Module& m = g_pgxp;
    g_pgxp_active = (m.suppress == 0 && (m.enabled || m.source_tracking)) ? 1 : 0;
    psx_pgxp_plain_enabled = g_pgxp_active;
}

// Table entry of a guest address (none for unmapped addresses).
inline PGXPValue* pgxp_ptr(uint32_t address) {
    Module& m = g_pgxp;
    if ((address & 0x1FFFFC00u) == 0x1F800000u) return &m.scratch[(address >> 2) & 0xFF];
    if (!m.ram) return nullptr;
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys < 0x800000u) return &m.ram[(phys & g_psx_ram_mask) >> 2];
    if (phys < 0x1000000u) return &m.ram[0x200000u + ((phys - 0x800000u) >> 2)];
    if (phys >= 0x1F000000u && phys < 0x1F100000u) return &m.ram[0x400000u + ((phys - 0x1F000000u) >> 2)];
    return nullptr;
}

// Entry number of a table entry, ~0 for anything else.
uint32_t entry_number(const PGXPValue* e);
uint64_t source_get_tagged(const PGXPValue* e);
void source_set_tagged(PGXPValue* e, uint64_t tag);
// Source tags exist only while source tracking is on.
inline uint64_t source_get(const PGXPValue* e) { return g_pgxp.sources ? source_get_tagged(e) : 0; }
inline void source_set(PGXPValue* e, uint64_t tag) {
    if (g_pgxp.sources) source_set_tagged(e, tag);
}
void ck_note(PGXPValue* e);

inline PGXPValue* pgxp_ptr_w(uint32_t address) {
    PGXPValue* e = pgxp_ptr(address);
    if (g_pgxp.ck_depth) ck_note(e);
    return e;
}

// Makes an entry plain: the word is known, no precision.
inline void pv_reset(PGXPValue* e, uint32_t word) {
    e->x = e->y = 0;
    e->z = 0;
    e->flags = 0;
    e->word = word;
    e->generation = g_pgxp.gen;
    if (g_pgxp.sources) source_set(e, 0);
}

inline void pv_copy(PGXPValue* dst, const PGXPValue* src) {
    *dst = *src;
    dst->flags &= uint16_t(~PGXP_MOD_PLACED);
    if (g_pgxp.sources) source_set(dst, source_get(src));
}

void pv_validate(PGXPValue* e, uint32_t w);

// The half agreement rule: does precise value p still describe the 16-bit half h?
bool half_agrees(int32_t p, int32_t h, bool rounded);

// A live entry without UNCLAMPED offers its low (high) half when that half is
// valid and unchanged in the value in hand.
inline bool offers_low(const PGXPValue& e, uint32_t v) {
    return live(&e) && !(e.flags & PGXP_UNCLAMPED) && (e.flags & PGXP_X_VALID) && ((e.word ^ v) & 0xFFFF) == 0;
}
inline bool offers_high(const PGXPValue& e, uint32_t v) {
    return live(&e) && !(e.flags & PGXP_UNCLAMPED) && (e.flags & PGXP_Y_VALID) && ((e.word ^ v) >> 16) == 0;
}

inline void stat(int i) { ++g_pgxp.stats[i]; }
inline void hook_stat(int i) { ++g_pgxp.hook_stats[i]; }

// Records one store into the diagnostic ring.
void store_record(uint32_t address, uint32_t value, uint8_t op, uint8_t reg, bool src_live, uint16_t src_flags,
                  const PGXPValue* dst);
// Half publish shared by SH and native half publishes.
void publish_half_shadow(PGXPValue* e, uint32_t address, uint32_t value16, const PGXPValue* reg, bool has_scalar,
                         double scalar);
// A guest word native code may name: aligned, below KSEG2, in RAM, the
// scratchpad or the mod GPU-DMA window.
bool native_address_ok(uint32_t a);
// The physical word address, masked like RAM below 8 MiB.
uint32_t normalised_address(uint32_t a);
// Records a word miss of the renderer queries.
void miss_record(uint32_t address, uint32_t packet, const PGXPValue* e, uint8_t reason);
// The source tag of a general or GTE register (their entries sit in the tables).
inline void clear_plain_bit(uint32_t r) {
    if (r >= 1 && r <= 31) psx_pgxp_plain_mask &= ~(1u << r);
}

}  // namespace PSXVantro::PGXP
