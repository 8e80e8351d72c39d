// State of the built-in smooth-motion module "kw1.scene": the captured frame
// records, the module's switches and counters, and the operations its files
// share. The capture runs on the emulation thread; the provider and the
// in-between frame on whichever thread presents. The two meet only through a
// slot's `busy` and `seq`, `s_rt_latest` and the atomic switches and counters.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "enhance/pgpu_frame.h"

struct CPUState;

namespace sm {

constexpr uint32_t kSlots = 6;
constexpr uint32_t kMaxPrims = 0x6000;
constexpr uint32_t kVertexSlots = 65536;
constexpr uint32_t kDerivedSlots = 16384;
constexpr uint32_t kStage = 32768;
constexpr uint32_t kCache = 8192;
constexpr uint32_t kBind = 65536;
constexpr uint32_t kTrail = 8192;
constexpr uint32_t kDeriv = 8192;
constexpr uint32_t kCopies = 64;
constexpr uint32_t kHud = 4096;
constexpr uint32_t kSprites = 1024;
constexpr uint32_t kSpritePend = 512;
constexpr uint32_t kSpin = 512;
constexpr uint32_t kSpinGroups = 256;
constexpr uint32_t kEvents = 256;
constexpr uint32_t kSubSources = 2048;
constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr int16_t kNoOffset = -32768;

// Slot ownership: free, appended to by a late HUD walk, read by the
// presenting side, or being filled by the capture.
enum : uint32_t { kFree = 0, kAppending = 1, kReading = 2, kFilling = 3 };

struct SceneVertex {
    uint64_t key;
    float x, y, w, m;
    float scale_x, scale_y;
    uint32_t object;
    int16_t sz;
    uint8_t hold, keep, flags, aux, cls;
    float extra;
    uint8_t tail;
};

struct SceneDerived {
    uint64_t key;
    uint64_t parent[4];
    float weight[4];
    uint8_t coarse;
};

// One polygon the title subdivides, as its vertices were transformed.
struct SceneSubSource {
    float pos[4][3];
    float max_m;
    uint32_t object;
    uint32_t rgb[4];
    uint16_t uv[4];
    uint16_t tpage, clut;
    int16_t sz[4];
    uint8_t count, code;
};

struct SceneVramCopy {
    int16_t src_x, src_y, dst_x, dst_y, w, h;
    uint32_t prim_index;
    uint8_t list;
    uint16_t packet;
};

struct SceneEvent {
    uint8_t kind;
    uint32_t a, b;
    uint64_t presents;
};

struct ScenePrim {
    uint64_t user;
    uint32_t flags;
    uint32_t tex_window;
    uint16_t tpage, clut_x, clut_y;
    int16_t blend;
    int16_t clip_x0, clip_y0, clip_x1, clip_y1;
    int16_t sprite_u0, sprite_v0, sprite_u1, sprite_v1;
    int16_t ofs_x, ofs_y;
    int16_t area_x, area_y;
    uint8_t posed_mask, tex_kind, list, kind;
    uint16_t packet, sub_source;
    uint8_t oversize, degenerate, depth_mode;
    float depth[3];
    float max_m;
    uint8_t any_hold, hold_mask, precise_words, wide, projected, near_mask;
    float drawn_x[3], drawn_y[3];
    float precise_x[3], precise_y[3];
    uint8_t drawn_mask, welded, shape;
    int16_t x[3], y[3];
    float pos[3][3];
    uint64_t vertex_key[3];
    uint8_t vertex_class[3];
    uint8_t u[3], v[3];
    uint32_t colour[3];
    int16_t sprite_x, sprite_y, sprite_tu, sprite_tv;
    uint32_t packet_addr;
    uint8_t flag_mask, flags_or;
    uint32_t object;
    float scale_x, scale_y;
};

enum : uint32_t { kPrimTextured = 1, kPrimRaw = 2, kPrimSetMask = 4, kPrimCheckMask = 8, kPrimDither = 16 };
enum : uint8_t { kKindPoly = 1, kKindSprite = 2, kKindLine = 3, kKindFill = 4 };
enum : uint8_t { kVtxConsistent = 0, kVtxConflicting = 1, kVtxUndrawn = 2 };

struct SceneFrame {
    std::atomic<uint64_t> seq;
    std::atomic<uint32_t> busy;
    uint32_t prim_count, off_area_prims, lost, camera_handoff;
    int16_t area_x, area_y;
    uint8_t main_list;
    std::atomic<uint64_t> snapshot;
    uint32_t bound_vertices, posed_vertices, conflicting_vertices, undrawn_vertices;
    uint32_t check_mask_prims, set_mask_prims, semi_prims, untextured_prims, breaks;
    uint16_t sub_source_count;
    SceneSubSource sub_sources[kSubSources];
    ScenePrim prims[kMaxPrims];
    uint64_t vertex_key[kVertexSlots];
    float vertex_pos[kVertexSlots][3];
    uint8_t vertex_state[kVertexSlots];
    float vertex_drawn_x[kVertexSlots], vertex_drawn_y[kVertexSlots];
    int16_t vertex_ofs_x[kVertexSlots], vertex_ofs_y[kVertexSlots];
    SceneDerived derived[kDerivedSlots];
};

// A relaxed counter: the debug command reads and clears what the presenting
// thread counts; a reset that meets an update only loses counts.
struct Ctr {
    std::atomic<uint64_t> v{0};
    void add(uint64_t n = 1) { v.fetch_add(n, std::memory_order_relaxed); }
    uint64_t get() const { return v.load(std::memory_order_relaxed); }
    void clear() { v.store(0, std::memory_order_relaxed); }
    void raise(uint64_t n) {
        uint64_t o = get();
        while (n > o && !v.compare_exchange_weak(o, n, std::memory_order_relaxed)) {}
    }
};

// A switch the debug command sets on the emulation thread and the presenting
// thread reads at its next call.
struct Flag {
    std::atomic<int32_t> v;
    constexpr Flag(int32_t init) : v(init) {}
    operator int32_t() const { return v.load(std::memory_order_relaxed); }
    Flag& operator=(int32_t n) {
        v.store(n, std::memory_order_relaxed);
        return *this;
    }
};

// The presentation GPU as the module uses it; tests put a fake in its place.
struct SceneGpu {
    int (*snapshot_async)(PgpuSnapshotFn callback, void* user);
    void (*release)(uint64_t id);
    int (*render)(const PgpuTriangle* tris, uint32_t n, const PgpuState* states, uint32_t ns);
    int (*wide_layout)(int* width, int* offset);
    int (*write_png)(const char* path, int x, int y, int w, int h);
    void (*set_provider)(PgpuProvider provider, void* user);
};

struct Switches {
    Flag on{0}, fades{0}, fade_dbg{-1}, clip_box{1}, gov_on{1}, sprite_on{0};
    Flag render_on{1}, walk_on{1}, gpu_render_on{1}, field_on{1}, pair_on{1}, under_on{1}, aff_persp{1};
    Flag gone_on{1}, spin_on{1}, spin_far{1}, spin_under{1}, spin_drop{1}, spin_word{1}, spin_rebuild{1};
    Flag spin_hold{0}, native_on{1}, retarget_on{1}, render_decline{0}, ps_on{0}, late_check{0}, mark{0};
    Flag hl{0}, str_on{0}, big_sprites{0};
    Flag activated{0};  // a plan activated the plugin: its options and KW1_60FPS were read
    std::atomic<double> alpha_override{-1.0};
    Flag probe_x{-1}, probe_y{-1};
};

struct Governor {
    Ctr last, drawn[3], skipped[3], held, late_sum, late_max, late_count, forgiven, restores;
    int32_t last_rect[4] = {};
    int32_t last_k = 0;
};

// Provider counters, named as the debug command reports them.
enum Pv : int {
    PV_CALLS,
    PV_REPEATED,
    PV_RENDERED,
    PV_WIDE,
    PV_NEAR,
    PV_FIXED,
    PV_KEPT,
    PV_PAIRED,
    PV_PAIR_MOVED,
    PV_NO_PAIR,
    PV_SCREEN2D,
    PV_WRONG_AREA,
    PV_AREA_SLIDE,
    PV_AREA_SLIDE_DRAWN,
    PV_SLIDE_BANDS,
    PV_UNSUPPORTED,
    PV_CUT,
    PV_HANDOFF_CUTS,
    PV_RENDER_FAILED,
    PV_BUSY,
    PV_VERTS,
    PV_LERPED,
    PV_BUILD_NS,
    PV_GPU_NS,
    PV_MAX_NS,
    PV_DEPTH,
    PV_TIME_SUM,
    PV_TIME_COUNT,
    PV_TIME_MAX,
    PV_SLOT_SKIPS,
    PV_COUNT
};

struct Slide {
    uint8_t on;
    int32_t y_new, clip_top_new, clip_bottom_new, top, bottom, limit;
    double top_f, bottom_f, frac;
};

struct SpinGroup {
    int32_t id;
    uint32_t n, tried;
    double sa[3], sb[3], sab[9], saa;
    double theta, err, emax, spread, scale_x, scale_y;
    int32_t state, dropped;
    double rot[9], t[3], axis[3], point[3], slide;
};

// Debug records of the last in-between frame: the texts the probe point
// collected, large dark triangles and the stretch check's worst cases. The
// presenting thread writes them under the provider's table lock; the debug
// command reads them under a try-lock.
struct HitRecord {
    int32_t lines, hits, moved;
    char text[12][320];
};
struct DarkRect {
    int32_t x0, y0, x1, y1;
    int32_t band, proj, tex, semi, fill;
    uint32_t rgb;
};
struct Stretch {
    Ctr tris, stretched, how[9];
    float worst;
    int32_t lines;
    char text[8][200];
};

struct SceneModule {
    Switches sw;
    SceneFrame* rec = nullptr;
    PgpuTriangle* out_tri = nullptr;
    PgpuState* out_mat = nullptr;
    uint8_t* out_fix = nullptr;
    SceneGpu gpu{};

    // Capture (emulation thread).
    uint64_t seq = 1;
    uint32_t gen = 1, sub_gen = 1;
    SceneFrame* fill = nullptr;
    SceneFrame* post = nullptr;
    uint8_t frame_skipped = 0;  // the slot could not be opened: the frame stays uncaptured
    std::atomic<uint64_t> rt_latest{0};
    uint64_t release[kSlots] = {};
    Ctr cap[3];
    SceneEvent ev[kEvents] = {};
    std::atomic<uint32_t> nev{0};
    Ctr tm[64];
    uint64_t lists_at_seal = 0;
    std::atomic<uint64_t> seal_call{0};
    uint8_t list_cur = 0, post_list = 0;
    uint16_t pkt_cur = 0;
    SceneVramCopy vcopy[kCopies] = {}, vcopy_last[kCopies] = {};
    uint32_t nvcopy = 0, nvcopy_last = 0;
    uint8_t vcopy_lost = 0;
    Ctr vret[3];
    Ctr postc[7];
    uint32_t nstage = 0, nderiv = 0;
    int16_t sub_source = 0;
    uint32_t nsub_sources = 0;

    // Walk (emulation thread).
    Ctr walk[3];
    uint32_t e1 = 0, e2 = 0, e3 = 0, e4 = 0, e5 = 0, e6 = 0;
    uint8_t kind_cur = 0;
    uint32_t last_unsupported = 0;
    uint64_t copy_ring[8] = {};
    uint32_t ncopy = 0, copy_wh = 0, fills = 0, fill_last[3] = {};
    uint32_t drawn_precise = 0, weld_tri = 0;
    Ctr nat[4];
    uint32_t cmp = 0;
    Ctr sprs[8];

    // Hooks (emulation thread).
    uint32_t room = 0, room_a3 = 0, actor_inst = 0, obj_model = 0, obj_inst = 0;
    SceneVertex face[4] = {};
    uint32_t lq_p = 0, lq_w0 = 0, lq_w2 = 0;
    Ctr halves_moved, bg_marked;
    Ctr subs[5];  // subdivision calls, with every vertex bound, child vertices, bound, unresolved
    Ctr tag[5];

    // Governor.
    uint64_t gd[128] = {};
    uint64_t gd_count = 0;
    std::atomic<int32_t> gov_restart{0};
    std::atomic<uint64_t> gov_late{0};
    Governor gov;

    // Provider (presenting thread).
    // Cadence, owned by the presenting thread; the debug command reads it.
    std::atomic<int32_t> k{0}, hold{3}, hold_count{0};
    std::atomic<uint64_t> presents{0};
    uint64_t last_call_ns = 0;
    Ctr gap_sum[3], gap_n[3];
    Ctr pv[PV_COUNT];
    Ctr tm_hold[10], tm_lead[10], tm_k[5][4], tm_miss;
    Slide slide{};
    Ctr ps[8][3];
    std::mutex paths;  // dump_path and watch_path: set by the command, read at a present
    char dump_path[512] = {};
    std::atomic<int32_t> dump_left{0}, dump_n{0};

    // In-between frame (presenting thread).
    int32_t persp = 0, filter = 0;
    Ctr ph[10], ph_n, ph_kind[5];
    Ctr how[9];
    Ctr under[3], gn[7], fade[4], spins_ctr[12], der[2], shape_rejects, reps[2], clip[2], scr_near;
    std::atomic<uint32_t> ngone{0}, nspin_pub{0};
    std::atomic<uint32_t> rep_count{0};
    std::atomic<float> rep_median{0};
    std::atomic<int32_t> dbg_geo[6] = {};
    char watch_path[512] = {};
    std::atomic<int32_t> watch_grp{0};
    HitRecord hit{};
    DarkRect dark[8] = {};
    uint32_t ndark = 0;
    Stretch str{};
    float old_xyz[3][3] = {}, new_xyz[3][3] = {};
    Ctr spin_path[4];
    std::atomic<double> turn_deg[2] = {};
    Ctr ph_late, ph_gone, ph_scan, late_checked, late_differ;
    std::atomic<uint32_t> fade_last[2] = {};  // the last blended fade: older and newer colour
};

SceneModule& sc();
// The frame slots and output arrays, made once (zero-filled); false when memory is short.
bool allocate_buffers();

// Tallies pairs of values, keeping at most four distinct ones (a fifth is
// not counted); the most frequent wins, the first seen on ties.
struct Tally4 {
    int16_t a[4] = {}, b[4] = {};
    uint32_t n = 0, count[4] = {};
    void add(int16_t x, int16_t y) {
        uint32_t j = 0;
        while (j < n && (a[j] != x || b[j] != y)) ++j;
        if (j == n) {
            if (n == 4) return;
            a[n] = x, b[n] = y, ++n;
        }
        ++count[j];
    }
    bool best(int16_t* x, int16_t* y) const {
        if (!n) return false;
        uint32_t k = 0;
        for (uint32_t j = 1; j < n; ++j)
            if (count[j] > count[k]) k = j;
        *x = a[k], *y = b[k];
        return true;
    }
};

// Key hashing shared by the hooks, the walk and the frame end.
inline uint64_t hc(uint64_t seed, uint64_t value) { return seed ^ (value + kGolden + (seed << 6) + (seed >> 2)); }
inline uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 31)) * 0xBF58476D1CE4E5B9ull;
    return z ^ (z >> 29);
}
inline uint64_t aged_key(uint64_t key, uint32_t age) { return mix(hc(key, 0xA6E0u + age)) | 1; }
inline uint32_t fold16(uint64_t key) { return uint32_t((key >> 32) ^ key) & 0xFFFF; }
uint64_t now_ns();
// Governor measurement at every guest vertical blank, and its restart after a state load.
void gov_vblank();
void gov_restore();
void event(uint8_t kind, uint32_t a, uint32_t b);

// Capture (sm_capture.cpp).
void frame_end(CPUState* cpu, uint32_t pc);
void snapshot_ready(void* user, uint64_t handle);
int32_t filled_by(uint32_t prim_index, const int32_t rect[4]);
SceneFrame* open_slot();
int32_t vertex_find(const SceneFrame& f, uint64_t key);
int32_t derived_find(const SceneFrame& f, uint64_t key);

// Geometry hooks (sm_hooks.cpp).
struct SceneBinding {
    uint32_t addr, gen, word;
    SceneVertex vertex;
};
bool binding_lookup(uint32_t addr, uint32_t word, SceneVertex* out);
void binding_store(uint32_t packet, const uint32_t* offsets, uint32_t count);
void bind_vertex(uint32_t addr, const SceneVertex& v);
void hooks_register(int& ok);
// Backdrop polygons drawn in painter's order (a game precision-geometry hook
// at the world link sites, applied while the predicate holds).
int background_mark_enabled();
void mark_background_packet(CPUState* cpu, uint32_t pc);
void stage_reset();
uint32_t stage_count();
const SceneVertex* stage_entries();
const SceneVertex* trail_entries(uint32_t age, uint32_t* count);

// Subdivision (sm_subdiv.cpp): the source of a packet about to be
// subdivided (index + 1, 0xFFFF when none could be made), a walked packet's
// source (0 when none), the frame end's copy into the sealed slot.
uint16_t sub_source(uint32_t packet, uint8_t code, const SceneVertex* v, uint32_t count);
uint16_t sub_source_of(uint32_t packet);
void subdiv_seal(SceneFrame& f);
void subdiv_register(int& ok);

// HUD drawn after the seal (sm_hud.cpp): the walk's end (true when it was a
// HUD pass of the sealed frame), and the frame end's two steps.
bool hud_after_walk(uint32_t walk_start);
void hud_seal_begin();
void hud_carry_in(SceneFrame& f);

// Precise vertices drawn at one screen pixel (x, y) of the frame share one
// sub-pixel position, so that edges the title shares between polygons stay closed.
void weld(const ScenePrim& p, int32_t x, int32_t y, uint16_t depth, float* px, float* py);

// Ordering-table walk (sm_walk.cpp) and the sprites it binds (sm_module.cpp).
void ot_dma(CPUState* cpu, uint32_t pc);
uint32_t sprites_pending(uint32_t* packet, uint64_t* key, uint8_t* flags, uint32_t cap);
// The title sorting a sprite record (a0): it gets an identity that lasts while its countdown runs down.
int sprite_sort(CPUState* cpu);
void sprites_clear();

// Provider (sm_provider.cpp).
int provider(void* user, int x, int y, int w, int h, int mode, int32_t* out);
int main_clip(const SceneFrame& f, int32_t* top, int32_t* bottom);
// How well the newer frame's primitives find partners in the older one, by class (statistics only).
void pair_stats(const SceneFrame& older, const SceneFrame& newer);

// In-between frame (sm_render.cpp).
int32_t render_pair(const SceneFrame& older, const SceneFrame& newer, double alpha, int32_t old_area_x,
                    int32_t origin_row, int32_t width, int32_t height, int32_t wide_w, int32_t wide_off);
// Serialises the presenting thread's tables with the debug command's reads.
bool provider_tables_try_lock();
void provider_tables_unlock();

}  // namespace sm
