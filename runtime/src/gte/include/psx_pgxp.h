// Precision geometry (PGXP): beside every guest word and register that may
// carry a screen coordinate, a shadow with the sub-pixel value the geometry
// coprocessor produced. Guest loads, stores, ALU operations and coprocessor
// moves carry the shadows along; the renderers ask for them when they decode
// a primitive. Nothing here changes a guest-visible value.
// Built in runtime/src/gte (pgxp_*.cpp). Emulation thread only.
#pragma once
#include <cstdint>

// Ties each shadow to a guest word by value and by age: most queries take the word beside the
// address or register number, so that a shadow left from an earlier value can be told from a
// current one. The load, store, ALU, multiply/divide and coprocessor hooks get the instruction
// with its operands and results, the projection side pushes new positions, and the renderer and
// native-replacement calls read or publish them. Records that go out in bulk have their sizes
// asserted, since readers step through them by size. The tables behind these calls are shared
// state, so the calls must follow guest execution order.
struct CPUState;

extern "C" {

// ---- Value model ----

struct PGXPProjection {
    // Sixteen bytes without padding. PGXPValue and PGXPWordShadow embed this record and assert
    // their own sizes, so a fifth float here breaks both.
    float proj_a, proj_b, proj_depth, proj_aux;
};

struct PGXPValue {
    // The top 16 bits are whole pixels and the low 16 the fraction: 0x00108000 is 16.5. The guest
    // word's own half holds whole pixels.
    int32_t x;  // 16.16 precise value of the low half (or of a field)
    int32_t y;  // 16.16 precise value of the high half
    // Signed, while the guest's SZ registers run to 0xFFFF and the queries return uint16_t. A
    // depth of 0x9000 (36864) reads as -28672 here, so go through uint16_t before comparing or
    // widening it.
    int16_t z;  // depth, with PGXP_Z_VALID
    uint16_t flags;
    // An 11-bit field at shift 11 covers bits 11 to 21, so the coordinate need not sit in a half
    // of the word.
    uint8_t lo_field_shift;  // with PGXP_X_FIELD: bit position of the 11-bit field x describes
    uint8_t hi_field_shift;
    uint8_t pad[2];
    // Compared with the word a caller holds. If guest memory changed by a path that carried no
    // shadow, the two differ and the shadow must not be used.
    uint32_t word;        // the guest word this shadow describes
    // A change of the current generation makes all older shadows stale at once, without a walk
    // over the tables.
    uint32_t generation;  // live while equal to the current generation
    PGXPProjection proj;
};
// 8 bytes of coordinates, 4 of depth and flags, 4 of shifts and padding, 8 of word and generation,
// 16 of projection.
static_assert(sizeof(PGXPValue) == 40);

// One bit each, so they combine freely; 0x8000 is the one bit unused. An OR of two of them is an
// int, so storing it in a uint16_t field narrows.
enum : uint16_t {
    PGXP_X_VALID = 0x0001,
    PGXP_Y_VALID = 0x0002,
    PGXP_Z_VALID = 0x0004,
    PGXP_PROJECTION = 0x0008,
    PGXP_X_ROUNDED = 0x0010,
    PGXP_Y_ROUNDED = 0x0020,
    PGXP_UNCLAMPED = 0x0040,
    PGXP_X_FIELD = 0x0080,
    PGXP_Y_FIELD = 0x0100,
    PGXP_MARK_EXPAND = 0x0200,
    PGXP_MARK_DEPTH = 0x0400,
    PGXP_MOD_PLACED = 0x0800,
    PGXP_MARK_PAINTER = 0x1000,
    PGXP_MOD_PROJECTION = 0x2000,
    PGXP_REQUIRES_PROJECTION = 0x4000,
};

// A register's full-width precise value (CPU mode).
struct PGXPScalar {
    // A double has 53 bits of mantissa, so any 32-bit register value fits exactly with at least 21
    // bits left for a fraction.
    double value;
    uint32_t word;
    uint32_t generation;
};

// Entry numbers shared by the source tags and the checkpoint bitmap.
enum : uint32_t {
    // The ranges follow one another without gaps: 0x100 scratchpad words (1 KB), 0x22 entries from
    // the general registers' base, two more than the 32 registers, then 0x20 data and 0x20 control
    // registers of the coprocessor, ending at 0x440162. Widening one range means moving each base
    // after it and the count.
    PGXP_RAM_ENTRIES = 0x440000u,
    PGXP_SCRATCH_BASE = 0x440000u,
    PGXP_GPR_BASE = 0x440100u,
    PGXP_GTE_BASE = 0x440122u,
    PGXP_GTC_BASE = 0x440142u,
    PGXP_ENTRY_COUNT = 0x440162u,
};

// Shared with the game's translated module.
extern int32_t psx_pgxp_plain_enabled;
extern uint32_t psx_pgxp_plain_mask;
extern uint32_t psx_pgxp_plain_values[32];
// The one flag every hook tests first.
extern int32_t g_pgxp_active;

// ---- Tables (value model) ----
void pgxp_invalidate_all(void);
void pgxp_invalidate_word(uint32_t address);
void pgxp_write_owned(void);

// ---- Load and store tracking ----
struct PGXPStoreRecord {
    uint64_t seq;
    uint32_t frame, pc, address, value;
    uint8_t op, reg, src_live, zero;
    uint16_t src_flags, dst_flags;
    int32_t x16, y16;
};
// 8 for the sequence number, 16 for four words, 4 for the bytes, 4 for the flags and 8 for the
// coordinates. A multiple of 8, so records in an array stay aligned.
static_assert(sizeof(PGXPStoreRecord) == 40);

void psx_pgxp_load(CPUState* cpu, uint32_t insn, uint32_t addr, uint32_t value);
void psx_pgxp_store(CPUState* cpu, uint32_t insn, uint32_t addr, uint32_t value);
int psx_pgxp_load_delay_prepare(uint32_t reg);
void psx_pgxp_load_delay_arm(uint32_t reg);
void psx_pgxp_load_delay_begin(uint32_t reg);
void psx_pgxp_load_delay_end(uint32_t reg, int written);
void psx_pgxp_load_delay_discard(void);

// ---- ALU and multiply/divide tracking ----
struct PGXPRegionAdd {
    // Register numbers and a signed 16-bit immediate, -32768 to 32767, the range of a MIPS
    // add-immediate.
    uint8_t dst, src;
    int16_t imm;
};
// The result comes before the two operands. All are uint32_t, so a swapped call still compiles.
void psx_pgxp_alu(CPUState* cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
void psx_pgxp_region_materialize(const int32_t regs[32], uint32_t mask, uint32_t lo_mask, uint32_t hi_mask,
                                 uint32_t cpu_lo_mask, uint32_t cpu_hi_mask);
void psx_pgxp_region_add_immediates(const int32_t regs[32], const PGXPRegionAdd* items, uint32_t count);
// Retired: both raise the configuration error.
void psx_pgxp_operation_begin(void);
void psx_pgxp_operation_end(void);

// The five per-instruction hooks of native overlay units, in this order.
struct PGXPHookTable {
    // The load and store slots have the same type, so exchanging them compiles without a word and
    // sends loads to the store hook.
    void (*load)(CPUState*, uint32_t, uint32_t, uint32_t);
    void (*store)(CPUState*, uint32_t, uint32_t, uint32_t);
    void (*alu)(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*muldiv)(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*cop2)(CPUState*, uint32_t, uint32_t, uint32_t);
};
extern const PGXPHookTable g_pgxp_hooks_table;

// ---- Geometry coprocessor ----
struct PGXPMvmva {
    uint32_t mx, v, cv, sf;
    int16_t m[9];
    int16_t vec[3];
    // 64 bits because a translation scaled by 0x1000, as the projection scales it, reaches 2^43.
    int64_t t[3];
    int32_t mac[3];
    uint32_t ir[3];
    uint32_t flag;
};

// Value comes before address here, the reverse of the load and store hooks; the compiler cannot
// tell the two apart.
void psx_pgxp_cop2(CPUState* cpu, uint32_t insn, uint32_t value, uint32_t addr);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
void pgxp_gte_op_end(uint32_t command);
void pgxp_gte_mvmva(const PGXPMvmva* m);
// The sums arrive with their shift, beside the saturated values, because the shift drops
// precision: a sum of 0x1800 shifted by 12 leaves 1 and loses the half.
int pgxp_project_precise(int64_t mac1, int64_t mac2, int64_t mac3, int32_t shift, int32_t ir1, int32_t ir2, int32_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, int64_t num, int64_t den, int32_t* x, int32_t* y);
int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy);
void pgxp_gte_push_sxy(int32_t x, int32_t y, int16_t z, uint32_t sxy);
// Full width, since SZ saturates at 0xFFFF: a depth of 70000 reads as 65535 in the guest register.
void pgxp_gte_mark_unclamped(uint32_t depth);
void pgxp_gte_set_projection(const PGXPProjection* p);
// The result needs 64 bits: 16.16 coordinates within 1024 pixels are below 2^26 or so, their
// differences about 2^27, and a product of two differences about 2^54.
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t* out);
int pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y);
int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t word, int check_word, int32_t* x, int32_t* y);
int pgxp_get_gte_projection(uint32_t index, uint32_t word, PGXPProjection* out);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t gte_word, uint32_t stored_word);
int pgxp_tag_gte_source(uint32_t index, uint32_t word, uint64_t tag);
int pgxp_tag_word_source(uint32_t address, uint32_t word, uint64_t tag);
uint64_t pgxp_load_source(uint32_t address, uint32_t word);

// ---- Renderer queries ----
struct PGXPMissRecord {
    uint64_t seq;
    uint32_t address, packet, shadow;
    uint8_t flags, live, reason, spare;
};
// 8 for the sequence number, 12 for three words and 4 for the bytes.
static_assert(sizeof(PGXPMissRecord) == 24);
constexpr uint32_t PGXP_TRI_RECORD_BYTES = 80;

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t dx, int32_t dy, int32_t* x, int32_t* y,
                            uint16_t* z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t dx, int32_t dy);
int pgxp_peek_precise_vertex(uint32_t address, uint32_t word, int32_t dx, int32_t dy, int32_t* x, int32_t* y);
int pgxp_peek_precise_vertex_depth(uint32_t address, uint32_t word, int32_t dx, int32_t dy, int32_t* x, int32_t* y,
                                   uint16_t* z);
// A float is exact for whole depths up to 2^24, well past the 0xFFFF where SZ saturates.
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
int pgxp_peek_precise_word(uint32_t address, uint32_t word, int16_t* z);
int pgxp_load_projection(uint32_t address, uint32_t word, PGXPProjection* out);
int pgxp_has_attached_projection(uint32_t address, uint32_t word);
int pgxp_packet_requires_projection(uint32_t address, uint32_t word);
// The count is unsigned and the stride signed: multiplied together they become unsigned, so a
// negative stride has to be widened first.
int pgxp_resolve_packet_projection(uint32_t address, const uint32_t* words, uint32_t count, int32_t stride,
                                   int required, int fallback, PGXPProjection* out, int32_t* resolved);
void pgxp_note_triangle(int32_t precise);
// Untyped, so nothing checks the layout: the block must be PGXP_TRI_RECORD_BYTES long.
void pgxp_note_triangle_detail(const void* record80);
void pgxp_note_rect_bypass(int whole);
void pgxp_note_nclip(int disagree, int corrected);
int pgxp_accept(int32_t x, int32_t y, int32_t dx, int32_t dy, uint32_t word, uint16_t flags);

// ---- Capture and publish for native replacements ----
struct PGXPWordShadow {
    uint32_t address, word, generation, live;
    int32_t x, y;
    int16_t z;
    uint16_t flags;
    PGXPProjection proj;
    // Fills bytes 44 to 47, so that the 64-bit source sits at offset 48 without a hidden gap.
    uint32_t zero;
    uint64_t source;
};
static_assert(sizeof(PGXPWordShadow) == 56);

int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PGXPWordShadow* out);
// The arrays run in parallel: entry i of each belongs to the same word, and each needs room for
// count entries.
int pgxp_native_capture_words(const uint32_t* addresses, const uint32_t* words, PGXPWordShadow* out, uint32_t count);
int pgxp_native_capture_half(uint32_t address, uint32_t value, int is_signed, PGXPWordShadow* out);
int pgxp_native_publish_words(const uint32_t* addresses, const PGXPWordShadow* records, uint32_t count);
// A separate switch, because 0.0 is a proper scalar and cannot stand for none.
int pgxp_native_publish_half(uint32_t address, const PGXPWordShadow* record, double scalar, int has_scalar);
int pgxp_native_import_gpr(uint32_t reg, const PGXPWordShadow* record);
int pgxp_native_import_sxy(uint32_t reg, const PGXPWordShadow* record);
int pgxp_native_import_data(uint32_t reg, const PGXPWordShadow* record);
int pgxp_native_import_control(uint32_t reg, const PGXPWordShadow* record);
int pgxp_native_clobber(const CPUState* cpu, uint32_t gpr_mask, uint32_t gte_mask);
int pgxp_native_exact_gpr(const CPUState* cpu, uint32_t gpr_mask);
int pgxp_native_scalar_gpr(const CPUState* cpu, uint32_t reg, double scalar, int has_scalar);
int pgxp_native_scalar_data(uint32_t reg, uint32_t value, double scalar, int has_scalar);
int pgxp_native_gpr_scalar(uint32_t reg, uint32_t value, double* out);
int pgxp_native_gte_scalar(uint32_t reg, uint32_t value, double* out);
int pgxp_native_word_exact(uint32_t address, uint32_t word);

// ---- Mod interface ----
void psx_mod_pgxp_forget_word(uint32_t address);
void psx_mod_pgxp_mark_expand(uint32_t address);
void psx_mod_pgxp_mark_depth(uint32_t address);
void psx_mod_pgxp_mark_painter_order(uint32_t address);
void psx_mod_pgxp_set_position(uint32_t address, uint32_t word, int32_t x, int32_t y);
void psx_mod_pgxp_place_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, float depth);
void psx_mod_pgxp_snap_keep_depth(uint32_t address);
int psx_mod_pgxp_attach_projection(uint32_t address, uint32_t word, float a, float b, float depth, float aux);
int psx_mod_pgxp_require_projection(uint32_t address, uint32_t word);
int pgxp_word_marked_expand(uint32_t address, uint32_t word);
int pgxp_word_marked_depth(uint32_t address, uint32_t word);
int pgxp_word_depth_flags(uint32_t address, uint32_t word);

// ---- Checkpoints, suppression and projective scopes ----
struct PGXPProjectiveScope {
    // Storage of the caller that carries the earlier settings from begin to end. Pass the same
    // record to both, and a separate one for a nested scope.
    int32_t was_enabled, saved_cpu_mode, open;
};
// Suppression has a depth, which pgxp_test_suppress_depth reads, so a begin without its end leaves
// it raised.
int pgxp_suppress_begin(void);
int pgxp_suppress_end(void);
int pgxp_checkpoint_begin(void);
int pgxp_checkpoint_rollback(void);
int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PGXPWordShadow* record);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word, const PGXPWordShadow* record);
int pgxp_projective_scope_begin(PGXPProjectiveScope* scope);
void pgxp_projective_scope_end(PGXPProjectiveScope* scope);

// ---- Settings, statistics, debug hooks, session arming ----
int pgxp_set_enabled(int on);
int pgxp_enabled(void);
int pgxp_active(void);
void pgxp_set_cpu_mode(int on);
int pgxp_cpu_mode(void);
int pgxp_set_source_tracking(int on);
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking(void);
void pgxp_set_tolerance(float t);
float pgxp_tolerance(void);
void pgxp_set_position_fallback(int on);
int pgxp_position_fallback(void);
void pgxp_set_preserve_projection(int on);
int pgxp_preserve_projection(void);
void pgxp_set_culling(int on);
int pgxp_culling(void);
void pgxp_mod_request(int enable, int cpu, int cull);
int pgxp_mod_requested(int* cpu, int* cull);
int pgxp_mod_request_take(int* cpu, int* cull);

// Sizes both the name table and the caller's array. A new counter needs its name at the same
// position, or the names after it label the wrong numbers.
constexpr int PGXP_STAT_COUNT = 27;
constexpr int PGXP_HOOK_STAT_COUNT = 17;
// Names of the counters in pgxp_get_stats / pgxp_get_hook_stats order.
extern const char* const g_pgxp_stat_names[PGXP_STAT_COUNT];
extern const char* const g_pgxp_hook_stat_names[PGXP_HOOK_STAT_COUNT];
// The array bound is not enforced, as the parameter is a pointer: the caller must supply 27
// entries, 216 bytes.
void pgxp_get_stats(uint64_t out[PGXP_STAT_COUNT]);
void pgxp_get_hook_stats(uint64_t out[PGXP_HOOK_STAT_COUNT]);
// The caller gets a pointer to the ring's records through ring, not a copy of them, so they can
// change under a reader when emulation goes on.
uint64_t pgxp_store_ring(const PGXPStoreRecord** ring, uint32_t* capacity);
uint64_t pgxp_tri_ring(const uint8_t** ring, uint32_t* capacity);
uint64_t pgxp_word_miss_ring(const PGXPMissRecord** ring, uint32_t* capacity);
void pgxp_set_trace_sources(const uint32_t* pc, const int32_t* frame);
int pgxp_debug_shadow(int space, uint32_t key, int* live, uint32_t* word, uint16_t* flags, int32_t* x, int32_t* y,
                      int16_t* z);
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t word, int32_t x, int32_t y, int16_t z, int live);
void pgxp_test_get_gte_sxy(uint32_t index, uint32_t* word, int32_t* x, int32_t* y, int16_t* z, uint8_t* live);
uint32_t pgxp_test_generation(void);
// Going back to an earlier number can revive shadows: one stored at generation 5 matches again
// once the current generation is 5.
void pgxp_test_set_generation(uint32_t g);
int pgxp_test_suppress_depth(void);
int pgxp_test_active(void);

struct PGXPSessionConfig {
    uint32_t geometry_correction, perspective_texturing, pgxp_cpu_mode;
    float pgxp_tolerance;
    // The fields ending in _set tell a chosen 0 from no choice: a tolerance of 0 with its flag at
    // 1 is a setting.
    uint32_t pgxp_position_fallback, pgxp_tolerance_set, pgxp_position_fallback_set, pgxp_preserve_projection,
        pgxp_mod_only, netplay, player_geometry_set, player_texture_set, player_pgxp_cpu_set, player_pgxp_culling;
};
struct PGXPSessionResult {
    uint32_t geometry_correction, texture_correction, cpu_mode, culling;
};
struct PGXPSessionReport {
    uint32_t geometry, texturing, cpu_mode;
    int32_t env_geometry, env_texturing, env_cpu_mode, env_culling;
    uint32_t mod_request, mod_cpu, mod_cull, mod_only, netplay, corrections_set, req_geometry, req_texture,
        player_geometry_set, player_texture_set, player_cpu_set, player_culling;
};
// 3 outcomes, 4 environment values, 8 request and session words and 4 player words. A field added
// here changes the record for its readers.
static_assert(sizeof(PGXPSessionReport) == 19 * 4);

void psx_pgxp_session_request_corrections(int geometry, int texture);
void psx_pgxp_session_reset(void);
PGXPSessionResult* psx_pgxp_session_arm(PGXPSessionResult* out, const PGXPSessionConfig* cfg,
                                        PGXPSessionReport* report);

void psx_qn_note_wood_batch_ot(uint32_t address);
void psx_qn_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
uint32_t psx_qn_wood_batch_ot(void);
void psx_qn_note_sibling_ot_hint(uint32_t address);
uint32_t psx_qn_sibling_ot_hint(void);

// A machine-state load keeps no shadow: the GTE's canonicalisation after the
// load (gte_canonicalize_cpu_state) invalidates them all; settings stay.

}  // extern "C"
