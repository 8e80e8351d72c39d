// Smooth motion capture of polygons the title subdivides: the source polygon
// of each subdivision, and for every child vertex its weights over the
// parent's vertices (recovered from texture coordinates), so that a derived
// vertex gets a key made from its parents' keys and a position blended from
// theirs, the same in every frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "mods/builtin/smooth/sm_state.h"
#include "mods/builtin/widescreen/ws_kw1_modules.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/runtime/mod_plugins.h"

extern "C" {
uint32_t psx_mod_read_word(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
}

using namespace sm;

namespace {

enum Reg { A0 = 4, S3 = 19 };
constexpr uint32_t kPackets = 16384;

// An entry counts only while its gen equals the module's sub_gen, so raising sub_gen empties the
// table without clearing it. A source is an index into s_sources plus 1, or 0xFFFF when the packet
// has none.
struct SubPacket {
    uint32_t addr, gen;
    uint16_t source;
};

// The parent polygon sub_call saw last, with its texture coordinates split into u and v_. It
// becomes valid only when each of its vertices had a binding, and sub_link derives children from
// it.
struct SubRecord {
    uint32_t valid, quad;
    SceneVertex v[4];
    float u[4], v_[4];
};

SubPacket s_sub_packets[kPackets];
SceneSubSource s_sources[kSubSources];
SceneDerived s_deriv[kDeriv];
SubRecord s_sub{};
Ctr (&s_subs)[5] = sc().subs;

// Only address bits 2 to 15 reach the slot, so an address with or without 0x80000000 starts at the
// same place, and packets 64 KB apart collide. The mask needs kPackets to be a power of two.
uint32_t packet_slot(uint32_t packet) { return ((packet >> 2) * 0x39B1u) & (kPackets - 1); }

// The packet's entry of this subdivision generation, made when asked; null when none.
SubPacket* packet_entry(uint32_t packet, bool make) {
    const uint32_t addr = packet & 0x1FFFFC;
    uint32_t slot = packet_slot(packet);
    // The probe gives up after 32 slots, so even a call with make set can return null, and callers
    // must handle that.
    for (uint32_t n = 0; n < 32; ++n, slot = (slot + 1) & (kPackets - 1)) {
        SubPacket& e = s_sub_packets[slot];
        // A slot of another generation ends the search as an empty one would. This holds because
        // entries are never removed within a generation.
        if (e.gen != sc().sub_gen) {
            if (!make) return nullptr;
            e = SubPacket{addr, sc().sub_gen, 0};
            return &e;
        }
        if (e.addr == addr) return &e;
    }
    return nullptr;
}

// Sign-extends the 11-bit screen coordinates and tests for the ends of their range, where the GTE
// saturates. A low half of 0x3FF gives 1023 and 0x400 gives -1024; such a position may not be the
// true one.
bool clamped_word(uint32_t xy) {
    const int32_t x = int32_t(xy << 21) >> 21, y = int32_t((xy >> 16) << 21) >> 21;
    return x == -1024 || x == 1023 || y == -1024 || y == 1023;
}

struct Weights {
    float w[4];
};

float uv_error(const SubRecord& r, const Weights& c, float u, float v, int n) {
    float iu = 0, iv = 0;
    for (int i = 0; i < n; ++i) iu += c.w[i] * r.u[i], iv += c.w[i] * r.v_[i];
    return std::fabs(iu - u) + std::fabs(iv - v);
}

// The best candidate when it is within limit and beats the second by margin.
bool pick(const SubRecord& r, const Weights* c, int count, float u, float v, int n, float limit, Weights* out) {
    float best = 1e30f, second = 1e30f;
    int at = -1;
    for (int i = 0; i < count; ++i) {
        const float e = uv_error(r, c[i], u, v, n);
        if (e < best) second = best, best = e, at = i;
        else if (e < second) second = e;
    }
    // The margin rejects ambiguous matches: errors 0.5 and 1.2 fail because 1.2 is below 1.5,
    // while 0.5 and 1.5 pass. A parent whose corners share one texture coordinate therefore
    // resolves nothing.
    if (at < 0 || best > limit || second < best + 1) return false;
    *out = c[at];
    return true;
}

// Corner order is (0,0), (1,0), (0,1), (1,1) in s and t, so bilinear(0.5, 0) is halfway between
// vertices 0 and 1.
Weights bilinear(float s, float t) { return {{(1 - s) * (1 - t), s * (1 - t), (1 - s) * t, s * t}}; }

// Tries halves, then quarters, then eighths, since a finer grid has closer neighbours that could
// spoil the margin. With a quad mapped 0 to 32 both ways, a child at (8, 0) misses the halves by 8
// texels and matches a quarter step exactly.
bool resolve(const SubRecord& r, float u, float v, Weights* out) {
    if (r.quad) {
        const Weights nine[9] = {bilinear(0, 0),    bilinear(0, 0.5f),    bilinear(0, 1),
                                 bilinear(0.5f, 0), bilinear(0.5f, 0.5f), bilinear(0.5f, 1),
                                 bilinear(1, 0),    bilinear(1, 0.5f),    bilinear(1, 1)};
        if (pick(r, nine, 9, u, v, 4, 1.5f, out)) return true;
        Weights grid[81];
        int n = 0;
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) grid[n++] = bilinear(i * 0.25f, j * 0.25f);
        if (pick(r, grid, n, u, v, 4, 2.0f, out)) return true;
        n = 0;
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) grid[n++] = bilinear(i * 0.125f, j * 0.125f);
        return pick(r, grid, n, u, v, 4, 2.5f, out);
    }
    // Triangles have a single candidate set: three corners, three edge midpoints and the centroid.
    const float h = 0.5f, t = 1.0f / 3;
    const Weights tri[7] = {{{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}, {{h, h, 0, 0}},
                            {{0, h, h, 0}}, {{h, 0, h, 0}}, {{t, t, t, 0}}};
    return pick(r, tri, 7, u, v, 3, 1.5f, out);
}

// Rounding to 1/256 keeps small float differences out of the keys: 0.125 becomes 32 and a third
// becomes 85.
uint64_t quant(float w) { return uint64_t(std::lround(w * 256)); }

void sub_call(CPUState* cpu, uint32_t pc) {
    SceneModule& s = sc();
    if (!s.sw.on) return;
    // Dropped before anything is read, so that children of a parent with unbound vertices are not
    // derived from the previous parent.
    s_sub.valid = 0;
    s.sub_source = 0;
    s_subs[0].add();
    const uint32_t packet = cpu->gpr[A0];
    const uint32_t cmd = psx_mod_read_word(packet + 4);
    SubRecord r{};
    // Bit 27 is the quad bit of the command byte: 0x3C has it, 0x34 does not.
    r.quad = (cmd >> 27) & 1;
    const uint32_t n = r.quad ? 4 : 3;
    bool all = true;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t addr = packet + 8 + 12 * k;
        if (!binding_lookup(addr, psx_mod_read_word(addr), &r.v[k])) all = false;
        const uint16_t uv = psx_mod_read_half(packet + 12 + 12 * k);
        r.u[k] = float(uv & 0xFF), r.v_[k] = float(uv >> 8);
    }
    int32_t source = -1;
    // A packet that already has an entry keeps its source, so a child subdivided again still
    // refers to the first polygon. Otherwise only the first two call sites make a source; the rest
    // leave -1, which sub_link stores as 0xFFFF.
    if (const SubPacket* e = packet_entry(packet, false)) {
        source = e->source;
    } else if (pc == ws::k_kw1_sites[ws::KW1_SM_SUB_CALL_0].pc || pc == ws::k_kw1_sites[ws::KW1_SM_SUB_CALL_1].pc) {
        source = sub_source(packet, uint8_t(cmd >> 24), r.v, n);
    }
    s.sub_source = int16_t(source);
    if (all) {
        r.valid = 1;
        s_sub = r;
        s_subs[1].add();
    }
}

void sub_link(CPUState* cpu, uint32_t pc) {
    SceneModule& s = sc();
    if (!s.sw.on) return;
    const uint32_t parent = cpu->gpr[A0], child = cpu->gpr[S3];
    const SubPacket* pe = packet_entry(parent, false);
    const int32_t src = pe ? pe->source : s.sub_source;
    // The child inherits its source even when the parent record is invalid and no vertex can be
    // derived.
    if (SubPacket* ce = packet_entry(child, true)) ce->source = uint16_t(src == 0 ? 0xFFFF : src);
    if (!s_sub.valid) return;
    const uint32_t cmd = psx_mod_read_word(child + 4);
    const uint32_t n = (cmd >> 27) & 1 ? 4 : 3, np = s_sub.quad ? 4 : 3;
    Weights w[4];
    bool ok[4] = {};
    uint64_t g = 81;
    for (uint32_t j = 0; j < n; ++j) {
        const uint16_t uv = psx_mod_read_half(child + 12 + 12 * j);
        ok[j] = resolve(s_sub, float(uv & 0xFF), float(uv >> 8), &w[j]);
        // Weights of all the child's vertices feed one hash, with 511 for an unresolved vertex
        // because a real weight never exceeds 256. Derived keys thus differ between children of
        // different shape, even at the same parent midpoint.
        for (int i = 0; i < 4; ++i) g = mix(hc(g, ok[j] ? quant(w[j].w[i]) : 511));
    }
    const uint64_t shape = g + kGolden;
    for (uint32_t k = 0; k < n; ++k) {
        s_subs[2].add();
        if (!ok[k]) {
            s_subs[4].add();
            continue;
        }
        const uint32_t addr = child + 8 + 12 * k;
        const uint32_t xy = psx_mod_read_word(addr);
        const bool clamped = clamped_word(xy) || kw1_subdiv_corner_placed(cpu, pc, k) != 0;
        int whole = -1;
        for (uint32_t i = 0; i < np; ++i)
            if (w[k].w[i] >= 0.999f) whole = int(i);
        // A child vertex on a parent corner takes the parent's binding unchanged, so both share
        // one key.
        if (whole >= 0) {
            bind_vertex(addr, s_sub.v[whole]);
            s_subs[3].add();
            continue;
        }
        SceneVertex d{};
        uint64_t c = 0x5B;
        double x = 0, y = 0, wsum = 0;
        float m = 0;
        bool coarse = clamped;
        uint8_t keep = 1;
        for (uint32_t i = 0; i < np; ++i) {
            const float wi = w[k].w[i];
            if (!(wi > 0)) continue;
            const SceneVertex& p = s_sub.v[i];
            c = mix(hc(mix(hc(c, p.key)), quant(wi)));
            x += wi * p.x, y += wi * p.y, wsum += wi * p.w;
            m = std::max(m, p.m);
            if (p.w < p.m) coarse = true;
            keep &= p.keep;
        }
        d.key = mix(hc(c, shape));
        // Key 0 marks an empty slot in the frame's derived table.
        if (!d.key) d.key = 1;
        d.w = float(wsum), d.m = m, d.keep = keep;
        // With a usable drawn position, x and y are the screen pixel times w, so pixel 100 at w
        // 512 stores 51200. A clamped or corner-placed vertex, or one with a contributing parent
        // whose w is below its m, uses the parents' blend instead.
        if (!coarse) {
            const int32_t sx = int32_t(xy << 21) >> 21, sy = int32_t((xy >> 16) << 21) >> 21;
            d.x = d.w * float(sx), d.y = d.w * float(sy), d.hold = 1;
        } else {
            d.x = float(x), d.y = float(y);
        }
        d.scale_x = s_sub.v[0].scale_x, d.scale_y = s_sub.v[0].scale_y, d.object = s_sub.v[0].object;
        d.aux = 1, d.cls = 5;
        // When the list is full the vertex is still bound, but its parents and weights are not
        // recorded.
        if (s.nderiv < kDeriv) {
            SceneDerived& r = s_deriv[s.nderiv++];
            r = SceneDerived{};
            r.key = d.key;
            for (uint32_t i = 0; i < 4; ++i) {
                r.parent[i] = i < np && w[k].w[i] > 0 ? s_sub.v[i].key : 0;
                r.weight[i] = std::max(w[k].w[i], 0.0f);
            }
            r.coarse = coarse;
        }
        bind_vertex(addr, d);
        s_subs[3].add();
    }
}

}  // namespace

namespace sm {

uint16_t sub_source(uint32_t packet, uint8_t code, const SceneVertex* v, uint32_t count) {
    SceneModule& s = sc();
    SubPacket* e = packet_entry(packet, true);
    if (!e) return 0xFFFF;
    if (e->source) return e->source;
    if (s.nsub_sources >= kSubSources) {
        e->source = 0xFFFF;
        return 0xFFFF;
    }
    // The index is taken before the polygon is checked. A rejected polygon keeps its number but
    // has count 0, which tells readers that its geometry is not filled in.
    const uint32_t n = s.nsub_sources++;
    SceneSubSource& r = s_sources[n];
    r = SceneSubSource{};
    r.code = code;
    e->source = uint16_t(n + 1);
    for (uint32_t i = 0; i < count && !r.object; ++i) r.object = v[i].object;
    // Ignoring bits 0, 1 and 3 admits 0x34 to 0x37 and 0x3C to 0x3F, the shaded textured triangles
    // and quads; the offsets below rely on that layout.
    if ((code & ~0x0Bu) != 0x34 || !r.object) return uint16_t(n + 1);
    for (uint32_t i = 0; i < count; ++i) {
        // A set aux marks a vertex that sub_link derived, so only directly bound vertices of a
        // single object describe a source.
        if (!v[i].key || v[i].aux || v[i].object != r.object) return uint16_t(n + 1);
        r.pos[i][0] = v[i].x, r.pos[i][1] = v[i].y, r.pos[i][2] = v[i].w;
        r.sz[i] = v[i].sz;
        r.rgb[i] = psx_mod_read_word(packet + 4 + 12 * i) & 0xFFFFFF;
        r.uv[i] = psx_mod_read_half(packet + 12 + 12 * i);
        r.max_m = std::isnan(r.max_m) ? v[i].m : std::max(r.max_m, v[i].m);
    }
    r.count = uint8_t(count);
    r.tpage = psx_mod_read_half(packet + 26);
    r.clut = psx_mod_read_half(packet + 14);
    return uint16_t(n + 1);
}

uint16_t sub_source_of(uint32_t packet) {
    const SubPacket* e = packet_entry(packet, false);
    return e && e->source != 0xFFFF ? e->source : 0;
}

void subdiv_seal(SceneFrame& f) {
    SceneModule& s = sc();
    f.sub_source_count = uint16_t(s.nsub_sources);
    std::memcpy(f.sub_sources, s_sources, sizeof(SceneSubSource) * s.nsub_sources);
    for (uint32_t i = 0; i < s.nderiv; ++i) {
        const SceneDerived& d = s_deriv[i];
        uint32_t slot = fold16(d.key) & (kDerivedSlots - 1);
        // Linear probing from the folded key; a repeated key overwrites its earlier entry. At most
        // 8192 records go into 16384 slots, so a table that starts with zero keys has room for
        // them all.
        for (uint32_t n = 0; n < kDerivedSlots; ++n, slot = (slot + 1) & (kDerivedSlots - 1))
            if (f.derived[slot].key == 0 || f.derived[slot].key == d.key) {
                f.derived[slot] = d;
                break;
            }
    }
}

void subdiv_register(int& ok) {
    static const ws::Kw1Hook k_hooks[] = {
        {ws::KW1_SM_SUB_CALL_0, sub_call}, {ws::KW1_SM_SUB_CALL_1, sub_call}, {ws::KW1_SM_SUB_CALL_2, sub_call},
        {ws::KW1_SM_SUB_CALL_3, sub_call}, {ws::KW1_SM_SUB_CALL_4, sub_call}, {ws::KW1_NC_SUB_0, sub_link},
        {ws::KW1_NC_SUB_1, sub_link},      {ws::KW1_NC_SUB_2, sub_link},      {ws::KW1_NC_SUB_3, sub_link},
        {ws::KW1_NC_SUB_TRI_0, sub_link},  {ws::KW1_NC_SUB_TRI_1, sub_link},
    };
    ok &= ws::register_kw1_hooks("kw1.scene", k_hooks, sizeof k_hooks / sizeof k_hooks[0]);
}

}  // namespace sm

// Registers a source from the module's current face, with order mapping packet vertices to face
// vertices. A later sub_call on the same packet in this generation finds the entry and keeps its
// source.
extern "C" void kw1_scene_sub_source(uint32_t packet, uint32_t count, const uint8_t order[4]) {
    SceneModule& s = sc();
    if (count > 4 || !s.sw.on) return;
    SceneVertex v[4];
    for (uint32_t i = 0; i < count; ++i) v[i] = s.face[order[i] & 3];
    sub_source(packet, uint8_t(psx_mod_read_word(packet + 4) >> 24), v, count);
}
