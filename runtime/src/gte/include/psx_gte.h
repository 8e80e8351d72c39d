// Geometry coprocessor face for the interpreter, translated code, overlay
// units, native replacements and the renderers. Built in runtime/src/gte.
//
// The architectural copy of the 64 registers lives in CPUState (gte_data,
// gte_ctrl) in canonical read-back form; every command decodes it into a
// GTEState, runs on that and writes it back.
#pragma once
#include <cstdint>

#include "psx_pgxp.h"

struct CPUState;

// The decoded register record (field order is part of the interface).
struct GTEState {
    struct Vec {
        int16_t x, y, z;
    };
    Vec v[3];           // V0..V2
    uint32_t sxy[4];    // SXY0, SXY1, SXY2, SXYP (x low half, y high half)
    uint16_t sz[4];     // SZ0..SZ3
    uint8_t rgbc[4];    // R, G, B, CODE
    uint32_t rgb[3];    // colour FIFO RGB0..RGB2
    uint32_t res1;      // data register 23
    int16_t rt[3][3];   // rotation matrix, 1.3.12
    int32_t tr[3];      // TRX, TRY, TRZ
    int16_t llm[3][3];  // light direction matrix
    int32_t bk[3];      // background colour
    int16_t lcm[3][3];  // light colour matrix
    int32_t fc[3];      // far colour
    int32_t ofx, ofy;   // screen offset, 16.16
    uint16_t h;         // projection plane distance
    int16_t dqa;
    int32_t dqb;
    int16_t zsf3, zsf4;
    int16_t ir[4];   // IR0..IR3
    int32_t mac[4];  // MAC0..MAC3
    uint16_t otz;
    int32_t lzcs;
    uint32_t lzcr;
    uint32_t flag;
};

// Command numbers (instruction bits 0-5).
enum : uint32_t {
    GTE_CMD_RTPS = 0x01,
    GTE_CMD_NCLIP = 0x06,
    GTE_CMD_OP = 0x0C,
    GTE_CMD_DPCS = 0x10,
    GTE_CMD_INTPL = 0x11,
    GTE_CMD_MVMVA = 0x12,
    GTE_CMD_NCDS = 0x13,
    GTE_CMD_CDP = 0x14,
    GTE_CMD_NCDT = 0x16,
    GTE_CMD_NCCS = 0x1B,
    GTE_CMD_CC = 0x1C,
    GTE_CMD_NCS = 0x1E,
    GTE_CMD_NCT = 0x20,
    GTE_CMD_SQR = 0x28,
    GTE_CMD_DPCL = 0x29,
    GTE_CMD_DPCT = 0x2A,
    GTE_CMD_AVSZ3 = 0x2D,
    GTE_CMD_AVSZ4 = 0x2E,
    GTE_CMD_RTPT = 0x30,
    GTE_CMD_GPF = 0x3D,
    GTE_CMD_GPL = 0x3E,
    GTE_CMD_NCCT = 0x3F,
};
constexpr uint32_t GTE_CMD_SF = 1u << 19;  // results shifted right by 12
constexpr uint32_t GTE_CMD_LM = 1u << 10;  // IR results saturate at 0

// FLAG (control register 31).
enum : uint32_t {
    GTE_FLAG_SUMMARY = 1u << 31,
    GTE_FLAG_MAC1_POS = 1u << 30,
    GTE_FLAG_MAC2_POS = 1u << 29,
    GTE_FLAG_MAC3_POS = 1u << 28,
    GTE_FLAG_MAC1_NEG = 1u << 27,
    GTE_FLAG_MAC2_NEG = 1u << 26,
    GTE_FLAG_MAC3_NEG = 1u << 25,
    GTE_FLAG_IR1 = 1u << 24,
    GTE_FLAG_IR2 = 1u << 23,
    GTE_FLAG_IR3 = 1u << 22,
    GTE_FLAG_COLOR_R = 1u << 21,
    GTE_FLAG_COLOR_G = 1u << 20,
    GTE_FLAG_COLOR_B = 1u << 19,
    GTE_FLAG_SZ3_OTZ = 1u << 18,
    GTE_FLAG_DIVIDE = 1u << 17,
    GTE_FLAG_MAC0_POS = 1u << 16,
    GTE_FLAG_MAC0_NEG = 1u << 15,
    GTE_FLAG_SX2 = 1u << 14,
    GTE_FLAG_SY2 = 1u << 13,
    GTE_FLAG_IR0 = 1u << 12,
};
constexpr uint32_t GTE_FLAG_WRITABLE = 0x7FFFF000u;
constexpr uint32_t GTE_FLAG_ERROR_MASK = 0x7F87E000u;  // bits that raise the summary

// Render pose of stereo and local-view render passes (176 bytes).
struct GteRenderPose {
    int32_t enabled;
    int32_t matrix[3][3];  // 4.12 fixed point
    int32_t view[3];       // GTE translation units
    int32_t projective;
    uint32_t ref_h;              // 0 = none
    int32_t scale_x, scale_y;    // 16.16 screen units per unit of X/Z
    int32_t offset_x, offset_y;  // 16.16, added to OFX/OFY
    int32_t use_double;
    double dmatrix[3][3];
    double dtrans[3];
};
static_assert(sizeof(GteRenderPose) == 176);

struct GtePresentationProjection {
    double fx, fy, cx, cy, near_z;
};
struct GtePostfxProjection {
    uint32_t h;
    int32_t ofx;
    int32_t ofy;
};

extern "C" {

// Runs one COP2 command (the instruction word's low 25 bits) and charges its latency.
void gte_execute(CPUState* cpu, uint32_t command);
// The same without charging latency (native replacements account time themselves).
void psx_hle_gte_execute(CPUState* cpu, uint32_t command);
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);           // MFC2 / SWC2
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t v);  // MTC2 / LWC2
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);           // CFC2
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t v);  // CTC2
// After a machine-state load: rewrites the words canonically and drops precise results.
void gte_canonicalize_cpu_state(CPUState* cpu);

// Replay sandbox: commands compute their registers but touch no outside record.
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
int gte_replay_sandbox_active(void);

uint64_t gte_get_exec_count(void);  // always 0: no command counter is kept
// Undefined command numbers met in guest code (they compute nothing and clear FLAG).
uint64_t gte_unknown_command_count(void);

// Projection hooks (widescreen, field of view, render passes, post-processing).
void gte_set_display_aspect(int w, int h);
void gte_get_ws_ratio(int32_t* num, int32_t* den);
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int threshold);
int gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(uint32_t* min, int32_t* max, int32_t* count, int32_t* far_count);
int gte_ws_set_dome_expand(int on, int w, int h);
void gte_ws_get_dome_ratio(int32_t* num, int32_t* den);
void gte_ws_configure_dome_sites(const uint32_t* sites, int n);
int gte_ws_dome_site_count(void);
void gte_dome_probe(int on, int threshold);
int gte_dome_probe_dump(uint32_t* sites, uint32_t* counts, uint32_t* max_sz, int capacity);
int gte_set_fov_scale(int num, int den);
void gte_get_fov_scale(int32_t* num, int32_t* den);
// The field-of-view setting as the projection takes it: (1000, scale x 1000)
// for any positive scale other than 1.0, else (1, 1).
void gte_apply_fov_setting(double scale);
uint32_t gte_h_scaled(uint32_t h);
// Reads `[video] fov_scale` from the title configuration file at path (1.0 when
// absent or unusable, with a line on standard error for the unusable case).
double psx_projection_scale_load_config(const char* path);
// The same on TOML text already in memory; source names it in parse errors.
double psx_projection_scale_from_toml(const char* toml_text, const char* source);
void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* pose);
void gte_render_view_set(const int32_t xyz[3]);
void gte_render_view_get(int32_t xyz[3]);
void gte_presentation_capture(int on);
int gte_presentation_projection(uint32_t index, uint32_t sxy, uint32_t sz, GtePresentationProjection* out);
uint32_t gte_postfx_projection_enable(int on);
int gte_postfx_projection_read(GtePostfxProjection* out);

// Debug-server read-outs: no rings or per-command statistics are kept.
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* buf, int cap);
int gte_intpl_ring_dump_json(char* buf, int cap);
int gte_fstat_dump_json(char* buf, int cap);
int gte_latch_dump_json(char* buf, int cap);

// Normal-clip sign queries of compiled overlay units and the widescreen layer.
struct GteNclipStat {
    uint32_t key, total, third, fourth, frame;
};
int32_t gte_nclip_exact_sign(int32_t native_mac0, uint32_t site);
int gte_nclip_zero_positive(int32_t native_mac0, uint32_t site);
int gte_nclip_native_wide_sign(int32_t native_mac0, int32_t* out);
int gte_nclip_native_wide_previous_sign(int32_t native_mac0, int32_t* out);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int gte_nclip_func_stats(GteNclipStat* out, int capacity);
int gte_nclip_site_stats(GteNclipStat* out, int capacity);
void gte_nclip_stats_reset(void);
int gte_nclip_exact_set_enabled(int on);
int gte_nclip_exact_enabled(void);

// Precision timeline and geometry correction. The PGXP shadows themselves
// are in psx_pgxp.h.
void gte_precision_timeline_invalidate(void);
int gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
int gte_precision_tracking_set(int on);
// After a guest SWC2 of an SXY register (the interpreter and overlay units).
void gte_precision_store_word(uint32_t addr, uint32_t reg);
void gte_precision_invalidate_word(void);
// The precise vertex behind a packet word: 1 only for a current shadow of
// exactly this word with both coordinates and a depth.
int gte_precision_load_word(uint32_t addr, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
uint32_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* miss_unrecorded,
                                   uint32_t* miss_ambiguous);
int gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y);
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);

}  // extern "C"

// Packet form for native replacements holding a GTEState.
void psx_hle_gte_packet_load(GTEState& state, const CPUState& cpu);
void psx_hle_gte_packet_store(CPUState& cpu, const GTEState& state);
// Accepts NCLIP, DPCS, MVMVA, DPCT, AVSZ3 and AVSZ4 only; false changes nothing.
bool psx_hle_gte_packet_command(GTEState& state, uint32_t command);

namespace PSXVantro::GTE {
void gte_import_cpu_state(GTEState* s, const CPUState* cpu);
void gte_export_cpu_state(CPUState* cpu, const GTEState* s);
void gte_mtc2(GTEState* s, uint8_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState* s, uint8_t reg);
void gte_ctc2(GTEState* s, uint8_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState* s, uint8_t reg);
uint32_t gte_lzcr_of(uint32_t lzcs);
uint32_t gte_pack_irgb(int32_t ir1, int32_t ir2, int32_t ir3);
// The perspective divide: h / sz3 as 1.16 fixed point, 0x1FFFF on overflow.
uint32_t gte_divide(uint32_t h, uint32_t sz3, bool* overflow);
const uint8_t* gte_divide_table(void);  // 257 entries
// The lean RTPT's lane road on (where the host has AVX2) or off, for tests
// and benchmarks that hold it against the plain one.
void gte_set_wide_rtpt(int on);

// Command functions: each clears FLAG, computes and sets the summary bit.
void gte_rtps(GTEState* s, uint32_t cmd);
void gte_rtpt(GTEState* s, uint32_t cmd);
void gte_nclip(GTEState* s, uint32_t cmd);
void gte_avsz3(GTEState* s, uint32_t cmd);
void gte_avsz4(GTEState* s, uint32_t cmd);
void gte_ncs(GTEState* s, uint32_t cmd);
void gte_nct(GTEState* s, uint32_t cmd);
void gte_nccs(GTEState* s, uint32_t cmd);
void gte_ncct(GTEState* s, uint32_t cmd);
void gte_ncds(GTEState* s, uint32_t cmd);
void gte_ncdt(GTEState* s, uint32_t cmd);
void gte_cc(GTEState* s, uint32_t cmd);
void gte_cdp(GTEState* s, uint32_t cmd);
void gte_dpcs(GTEState* s, uint32_t cmd);
void gte_dpct(GTEState* s, uint32_t cmd);
void gte_dpcl(GTEState* s, uint32_t cmd);
void gte_intpl(GTEState* s, uint32_t cmd);
void gte_mvmva(GTEState* s, uint32_t cmd);
void gte_op(GTEState* s, uint32_t cmd);
void gte_sqr(GTEState* s, uint32_t cmd);
void gte_gpf(GTEState* s, uint32_t cmd);
void gte_gpl(GTEState* s, uint32_t cmd);
// Runs a command on a record; false for a number the coprocessor does not define.
bool gte_dispatch(GTEState* s, uint32_t cmd);
}  // namespace PSXVantro::GTE
