// Smooth motion capture: the geometry hooks inside the title's world, actor
// and object renderers. At the transform they give every vertex a key that
// stays the same from frame to frame and keep its projection under the
// address the title stores it at; when a face is assembled they fetch those
// vertices, and when its packet is linked they bind them to the packet's
// position words, where the ordering-table walk finds them.
#include <cmath>
#include <cstring>

#include "cpu_state.h"
#include "mods/builtin/smooth/sm_state.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "enhance/enhance_faces.h"
#include "gpu/gpu_backend.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_pgxp.h"

extern "C" uint32_t psx_mod_read_word(uint32_t address);
extern "C" uint8_t psx_mod_read_byte(uint32_t address);

using namespace sm;

namespace {

// Indices into cpu->gpr for the registers the hooks read.
enum Reg {
    A0 = 4,
    A3 = 7,
    T0 = 8,
    T1 = 9,
    T2 = 10,
    T3 = 11,
    T4 = 12,
    T5 = 13,
    S1 = 17,
    S3 = 19,
    S4 = 20,
    T9 = 25,
    S8 = 30
};
enum : uint8_t { kClsWorld = 1, kClsActor = 2, kClsObject = 3 };

// An entry counts only while gen equals the current generation, so moving to a new one empties the
// cache without clearing it.
struct CacheEntry {
    uint32_t addr, gen;
    SceneVertex vertex;
};
// Four of these form a ring indexed by the low two bits of the generation, and gen tells whether a
// slot still holds the one asked for.
struct TrailGen {
    uint32_t gen, count;
    SceneVertex v[kTrail];
};

CacheEntry s_cache[kCache];
SceneBinding s_bind[kBind];
SceneVertex s_stage[kStage];
uint32_t s_nstage = 0;
TrailGen s_trail[4];

// Key 0 means "no key" to binding_store and trail_append, so a hash that happens to be 0 becomes
// 1.
uint64_t vkey(uint64_t v) { return v ? v : 1; }

// Each owner hash starts from its own constant, so equal ids in different classes don't lead to
// equal keys. They read what the entry hooks stored last, so an entry hook has to run before the
// transforms it covers.
uint64_t owner_world() { return mix(hc(mix(hc(0x57, sc().room)), sc().room_a3)); }
uint64_t owner_actor() { return mix(hc(0x41, sc().actor_inst)); }
uint64_t owner_object() { return mix(hc(mix(hc(0x4F, sc().obj_inst)), sc().obj_model)); }

// Pixels per model unit at depth 1: the projection distance times the length of the matrix row for
// x or y, divided by that of the depth row. Rows of 2048 and 4096 with h = 320 give 160. An
// all-zero depth row gives 0.
void scales(const CPUState* cpu, float* sx, float* sy) {
    const uint32_t* c = cpu->gte_ctrl;
    const auto row = [&](int16_t a, int16_t b, int16_t d) {
        return std::sqrt(double(a) * a + double(b) * b + double(d) * d);
    };
    const double r1 = row(int16_t(c[0]), int16_t(c[0] >> 16), int16_t(c[1]));
    const double r2 = row(int16_t(c[1] >> 16), int16_t(c[2]), int16_t(c[2] >> 16));
    const double r3 = row(int16_t(c[3]), int16_t(c[3] >> 16), int16_t(c[4]));
    const double h = double(c[26] & 0xFFFF);
    *sx = r3 < 1 ? 0.0f : float(h * r1 / r3);
    *sy = r3 < 1 ? 0.0f : float(h * r2 / r3);
}

uint32_t cache_slot(uint32_t addr) { return ((addr >> 2) * 6577u) & (kCache - 1); }

// A second vertex stored at one address in the same generation replaces the first, so a buffer the
// title reuses yields its latest content. If all slots are taken the vertex is dropped.
void cache_store(uint32_t addr, const SceneVertex& v) {
    SceneModule& s = sc();
    uint32_t slot = cache_slot(addr);
    for (uint32_t n = 0; n < kCache; ++n, slot = (slot + 1) & (kCache - 1)) {
        CacheEntry& e = s_cache[slot];
        if (e.gen == s.gen && e.addr != addr) continue;
        e.addr = addr, e.gen = s.gen, e.vertex = v;
        return;
    }
}

const SceneVertex* cache_find(uint32_t addr) {
    SceneModule& s = sc();
    uint32_t slot = cache_slot(addr);
    for (uint32_t n = 0; n < kCache; ++n, slot = (slot + 1) & (kCache - 1)) {
        const CacheEntry& e = s_cache[slot];
        // A slot from another generation ends the search. This holds because entries aren't
        // removed within a generation, so a chain has no gaps.
        if (e.gen != s.gen) return nullptr;
        if (e.addr == addr) return &e.vertex;
    }
    return nullptr;
}

// The first vertex of a generation takes over the ring slot from the one four generations back or
// older. Beyond kTrail vertices the rest are dropped.
void trail_append(const SceneVertex& v) {
    SceneModule& s = sc();
    TrailGen& t = s_trail[s.gen & 3];
    if (t.gen != s.gen) t.gen = s.gen, t.count = 0;
    if (t.count < kTrail) t.v[t.count++] = v;
}

// The three vertices the coprocessor has just projected.
void transform(const CPUState* cpu, uint64_t owner, uint8_t cls, uint32_t out, uint32_t stride, uint32_t model) {
    SceneModule& s = sc();
    if (!s.sw.on) return;
    float sx = 0, sy = 0;
    scales(cpu, &sx, &sy);
    // Setting the low bit keeps the object id from being 0.
    const uint32_t object = uint32_t(owner >> 32) | 1;
    for (uint32_t i = 0; i < 3; ++i) {
        s.tag[0].add();
        SceneVertex v{};
        PGXPProjection pr{};
        const uint32_t sxy = cpu->gte_data[12 + i];
        // A vertex without a usable projection, or with a depth near 0, keeps key 0 and is counted
        // in tag[1].
        if (pgxp_get_gte_projection(i, sxy, &pr) && std::fabs(pr.proj_depth) > 0.01f) {
            // An actor vertex is named by its address in the model, 8 bytes apart, so its key
            // holds even if its coordinates change. World and object vertices are named by their
            // input coordinates, so corners at the same spot under one owner share a key.
            const uint64_t id = cls == kClsActor
                ? mix(hc(owner, model + 8 * i))
                : mix(hc(mix(hc(owner, cpu->gte_data[2 * i])), cpu->gte_data[2 * i + 1] & 0xFFFF));
            v.key = vkey(id);
            v.x = pr.proj_a, v.y = pr.proj_b, v.w = pr.proj_depth, v.m = pr.proj_aux;
            v.sz = int16_t(cpu->gte_data[17 + i]);
            // The stage copy is taken before scale, object and class are filled in, so those
            // fields stay at their defaults there.
            if (s_nstage < kStage) {
                s_stage[s_nstage] = SceneVertex{};
                s_stage[s_nstage].key = v.key;
                s_stage[s_nstage].x = v.x, s_stage[s_nstage].y = v.y, s_stage[s_nstage].w = v.w;
                s_stage[s_nstage].m = v.m, s_stage[s_nstage].sz = v.sz;
                ++s_nstage;
            }
            v.scale_x = sx, v.scale_y = sy, v.object = object;
        } else {
            s.tag[1].add();
        }
        v.cls = cls;
        if (cls == kClsWorld) v.keep = 1;
        // An object's three vertices are already one face, so they go straight to s.face and need
        // no address. object_pkt binds them from there.
        if (cls == kClsObject) {
            s.face[i] = v;
            continue;
        }
        // Stored even without a key; otherwise faces could fetch an older vertex left at this
        // address in the same generation.
        cache_store(out + stride * i, v);
        if (cls == kClsActor && v.key) trail_append(v);
    }
}

void faces(const uint32_t* addrs, uint32_t n) {
    SceneModule& s = sc();
    for (uint32_t k = 0; k < n; ++k) {
        const SceneVertex* v = cache_find(addrs[k]);
        if (v) {
            s.face[k] = *v;
        } else {
            // A miss must clear the corner, or binding_store would bind the vertex of an earlier
            // face to this packet.
            s.face[k] = SceneVertex{};
            s.tag[4].add();
        }
    }
}

void world_entry(CPUState* cpu, uint32_t) {
    if (!sc().sw.on) return;
    sc().room = cpu->gpr[A0], sc().room_a3 = cpu->gpr[A3];
}
void world_rtpt(CPUState* cpu, uint32_t) { transform(cpu, owner_world(), kClsWorld, cpu->gpr[T2], 12, 0); }
void world_face(CPUState* cpu, uint32_t) {
    SceneModule& s = sc();
    if (!s.sw.on) return;
    // Checks the last quad once, when the next face begins. If the word at +8 now equals what was
    // at +32 when it was linked, and the two differed then, the packet was changed after binding
    // and is counted.
    if (s.lq_p) {
        const uint32_t w = psx_mod_read_word(s.lq_p + 8);
        if (w == s.lq_w2 && s.lq_w2 != s.lq_w0) s.halves_moved.add();
        s.lq_p = 0;
    }
    const uint32_t a[4] = {cpu->gpr[T0], cpu->gpr[T1], cpu->gpr[T2], cpu->gpr[T9]};
    faces(a, 4);
}
// Packet positions lie 12 bytes apart from +8. world_face loaded four corners; a triangle uses the
// first three.
void world_tri(CPUState* cpu, uint32_t) {
    if (!sc().sw.on) return;
    static const uint32_t o[3] = {8, 20, 32};
    binding_store(cpu->gpr[S3], o, 3);
}
void world_quad(CPUState* cpu, uint32_t) {
    SceneModule& s = sc();
    if (!s.sw.on) return;
    static const uint32_t o[4] = {8, 20, 32, 44};
    const uint32_t p = cpu->gpr[S3];
    binding_store(p, o, 4);
    // Keeps the first and third position words as they are at link time for the check in
    // world_face.
    s.lq_p = p, s.lq_w0 = psx_mod_read_word(p + 8), s.lq_w2 = psx_mod_read_word(p + 32);
}
void actor_entry(CPUState* cpu, uint32_t) {
    if (sc().sw.on) sc().actor_inst = cpu->gpr[A3];
}
void actor_rtpt(CPUState* cpu, uint32_t pc) {
    // One transform site writes its results 8 bytes apart, the others 12. The stride must match,
    // or actor_tri would look for vertices at addresses where none were stored.
    const uint32_t stride = pc == ws::k_kw1_sites[ws::KW1_SM_ACTOR_RTPT_1].pc ? 8 : 12;
    transform(cpu, owner_actor(), kClsActor, cpu->gpr[T9], stride, cpu->gpr[S8]);
}
void actor_tri(CPUState* cpu, uint32_t) {
    if (!sc().sw.on) return;
    const uint32_t a[3] = {cpu->gpr[T3], cpu->gpr[T4], cpu->gpr[T5]};
    faces(a, 3);
}
// The three packet layouts differ only in how far apart the position words are: 12, 8 or 4 bytes,
// starting at +8.
void actor_bind(CPUState* cpu, uint32_t o1, uint32_t o2) {
    if (!sc().sw.on) return;
    const uint32_t o[3] = {8, o1, o2};
    binding_store(cpu->gpr[S4], o, 3);
}
void actor_pkt_a(CPUState* cpu, uint32_t) { actor_bind(cpu, 20, 32); }
void actor_pkt_b(CPUState* cpu, uint32_t) { actor_bind(cpu, 16, 24); }
void actor_pkt_c(CPUState* cpu, uint32_t) { actor_bind(cpu, 12, 16); }
void object_entry(CPUState* cpu, uint32_t) {
    if (sc().sw.on) sc().obj_model = cpu->gpr[A0], sc().obj_inst = cpu->gpr[S1];
}
// The address and stride are 0 because transform doesn't use them for objects.
void object_rtpt(CPUState* cpu, uint32_t) { transform(cpu, owner_object(), kClsObject, 0, 0, 0); }
void object_pkt(CPUState* cpu, uint32_t) {
    if (!sc().sw.on) return;
    static const uint32_t o[3] = {8, 20, 32};
    binding_store(cpu->gpr[S3], o, 3);
}

uint32_t bind_slot(uint32_t addr) { return ((addr >> 2) * 0x79B1u) & (kBind - 1); }

}  // namespace

namespace sm {

// Ties a vertex to the packet word at addr and keeps the word's current value, so the packet must
// already hold its positions when this runs.
void bind_vertex(uint32_t addr, const SceneVertex& v) {
    SceneModule& s = sc();
    uint32_t slot = bind_slot(addr);
    for (uint32_t n = 0; n < 64; ++n, slot = (slot + 1) & (kBind - 1)) {
        SceneBinding& b = s_bind[slot];
        // A slot is free if unused or more than 3 generations old. At generation 10 an entry from
        // 7 is still kept and one from 6 may be replaced. After 64 occupied slots the vertex is
        // given up and counted in tag[3].
        if (b.gen != 0 && s.gen - b.gen <= 3 && b.addr != addr) continue;
        b.addr = addr, b.gen = s.gen, b.word = psx_mod_read_word(addr), b.vertex = v;
        s.tag[2].add();
        return;
    }
    s.tag[3].add();
}

void binding_store(uint32_t packet, const uint32_t* offsets, uint32_t count) {
    SceneModule& s = sc();
    for (uint32_t k = 0; k < count; ++k)
        if (s.face[k].key) bind_vertex(packet + offsets[k], s.face[k]);
}

bool binding_lookup(uint32_t addr, uint32_t word, SceneVertex* out) {
    SceneModule& s = sc();
    uint32_t slot = bind_slot(addr);
    for (uint32_t n = 0; n < 64; ++n, slot = (slot + 1) & (kBind - 1)) {
        const SceneBinding& b = s_bind[slot];
        // Unlike cache_find this can't stop at a free slot: entries expire one by one, so a live
        // one may lie behind an expired one. All 64 slots bind_vertex could have used are
        // searched.
        if (b.gen == 0 || s.gen - b.gen > 3 || b.addr != addr) continue;
        // A different word means the memory was rewritten since the binding, so the vertex no
        // longer describes it.
        if (b.word != word) return false;
        *out = b.vertex;
        // A packet bound in an earlier generation and drawn again gets its key passed through
        // aged_key with its age, from 1 to 3.
        if (b.gen != s.gen) out->key = aged_key(out->key, s.gen - b.gen);
        return true;
    }
    return false;
}

void stage_reset() { s_nstage = 0; }
uint32_t stage_count() { return s_nstage; }
const SceneVertex* stage_entries() { return s_stage; }

// Valid for ages 0 to 3. At generation 9, age 2 reads slot 3 and requires it to hold generation 7;
// if nothing was appended then, the slot still carries an older number and the result is null with
// a count of 0.
const SceneVertex* trail_entries(uint32_t age, uint32_t* count) {
    const TrailGen& t = s_trail[(sc().gen - age) & 3];
    if (t.gen + age != sc().gen) {
        *count = 0;
        return nullptr;
    }
    *count = t.count;
    return t.v;
}

int background_mark_enabled() { return gr_backend() == 1 && enhance_gl::pgxp_depth() ? 1 : 0; }

// A world polygon linked into the ordering table's far end (entry 2046) while
// the title draws its backdrop: its words are drawn in painter's order.
void mark_background_packet(CPUState* cpu, uint32_t pc) {
    SceneModule& s = sc();
    // The difference between the two registers is the entry's byte offset in the table: 2046
    // entries of 4 bytes make 8184.
    if (!s.sw.on || psx_mod_read_byte(0x1F8003F7u) != 0xF0 || cpu->gpr[T0] - cpu->gpr[S4] != 8184u) return;
    const uint32_t packet = cpu->gpr[S3];
    // The link site tells a triangle from a quad, and with it whether a fourth position word
    // exists at +44.
    const uint32_t n = pc == ws::k_kw1_sites[ws::KW1_NC_LINK_TRI].pc ? 3 : 4;
    for (uint32_t k = 0; k < n; ++k) psx_mod_pgxp_mark_painter_order(packet + 8 + 12 * k);
    s.bg_marked.add();
}

void hooks_register(int& ok) {
    static const ws::Kw1Hook k_hooks[] = {
        {ws::KW1_SM_WORLD_ENTRY, world_entry},   {ws::KW1_SM_WORLD_RTPT, world_rtpt},
        {ws::KW1_NC_POLYGON, world_face},        {ws::KW1_NC_LINK_TRI, world_tri},
        {ws::KW1_NC_LINK_QUAD_0, world_quad},    {ws::KW1_NC_LINK_QUAD_1, world_quad},
        {ws::KW1_SM_ACTOR_ENTRY_0, actor_entry}, {ws::KW1_SM_ACTOR_ENTRY_1, actor_entry},
        {ws::KW1_SM_ACTOR_RTPT_0, actor_rtpt},   {ws::KW1_SM_ACTOR_RTPT_1, actor_rtpt},
        {ws::KW1_SM_ACTOR_TRI_0, actor_tri},     {ws::KW1_SM_ACTOR_TRI_1, actor_tri},
        {ws::KW1_SM_ACTOR_PKT_A, actor_pkt_a},   {ws::KW1_SM_ACTOR_PKT_B_0, actor_pkt_b},
        {ws::KW1_SM_ACTOR_PKT_C_0, actor_pkt_c}, {ws::KW1_SM_ACTOR_PKT_B_1, actor_pkt_b},
        {ws::KW1_SM_ACTOR_PKT_C_1, actor_pkt_c}, {ws::KW1_SM_OBJECT_ENTRY, object_entry},
        {ws::KW1_SM_OBJECT_RTPT, object_rtpt},   {ws::KW1_NC_OBJECT_TRI, object_pkt},
    };
    // ok is only ever narrowed, so a failure the caller recorded earlier survives.
    ok &= ws::register_kw1_hooks("kw1.scene", k_hooks, sizeof k_hooks / sizeof k_hooks[0]);
    // The game's own hooks stay for the process: a second registration finds them in place.
    static bool marks = false;
    if (!marks) {
        // Set before the results are known, so a site that failed to register isn't tried again
        // and lowers ok only in the first call.
        marks = true;
        for (int site : {ws::KW1_NC_LINK_TRI, ws::KW1_NC_LINK_QUAD_0, ws::KW1_NC_LINK_QUAD_1}) {
            const ws::Kw1SiteEntry& e = ws::k_kw1_sites[site];
            ok &= psx_game_register_pgxp_instruction(e.pc, e.word, mark_background_packet, background_mark_enabled);
        }
    }
}

}  // namespace sm
