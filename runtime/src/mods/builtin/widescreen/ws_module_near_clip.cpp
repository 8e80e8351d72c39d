// Built-in module "kw1.near-clip": the title drops a world polygon as soon as
// a vertex comes too close to the camera. These hooks recompute the polygon's
// view-space projections in double precision, keep polygons that cross the
// near plane, correct their back-face test, stop their subdivision and attach
// the projections to the GPU packet so the GPU clips them against the plane.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "enhance/enhance_session_face.h"
#include "cpu_state.h"
#include "mods/builtin/widescreen/ws_kw1_modules.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/widescreen/ws_near_state.h"
#include "mods/runtime/mod_launch_timing.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_pgxp.h"
#include "common/log.h"

extern "C" {
// Declared by hand with C linkage, so the linker does not check the parameter types; these lines
// must match the definitions.
uint32_t psx_mod_read_word(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
int psx_mod_register_command(const char* name, psx::ModCommandFn callback);
}

namespace ws::near {

// The single state shared by the hooks, the vblank callback and the debug command. It is built on
// the first call, so no caller depends on the order in which globals are initialised.
NearState& ns() {
    static NearState s;
    return s;
}

}  // namespace ws::near

using namespace ws::near;

namespace {

constexpr const char* kPlugin = "kw1.near-clip";
// MIPS register numbers, used as indices into cpu->gpr.
enum Reg { V0 = 2, V1 = 3, A1 = 5, T0 = 8, T1 = 9, T2 = 10, T3 = 11, T7 = 15, S2 = 18, S3 = 19, T8 = 24, T9 = 25 };
// Indices into the fire counters. The debug command prints fire[0] to fire[7] under fixed labels,
// so a change of order here must be repeated in its format string.
enum Fire { F_POLY, F_FACING, F_LINK, F_SIZE, F_NOSPLIT, F_SUBQ, F_SUBT, F_OBJ };

// Both helpers sign-extend their half: 0x0005FFFE gives -2 from lo16 and 5 from hi16.
int32_t lo16(uint32_t v) { return int16_t(v & 0xFFFF); }
int32_t hi16(uint32_t v) { return int16_t(v >> 16); }
// The GTE saturates screen coordinates to -1024..1023. A value at or next to those limits may be a
// clamped one, so it does not count as a real position: 1022 passes, 1023 does not.
bool on_screen(int32_t v) { return v >= -1022 && v <= 1022; }

struct Gte {
    int64_t r[9];
    int64_t tr[3];
    double ofx, ofy;
    uint32_t h;
};

// The rotation is packed two signed halves to a register, row by row with the low half first, and
// the ninth element sits alone in register 4. The screen offsets are 16.16 fixed point, so
// 0x00A00000 becomes 160.0.
Gte gte_of(const CPUState* cpu) {
    const uint32_t* c = cpu->gte_ctrl;
    Gte g;
    g.r[0] = lo16(c[0]), g.r[1] = hi16(c[0]), g.r[2] = lo16(c[1]);
    g.r[3] = hi16(c[1]), g.r[4] = lo16(c[2]), g.r[5] = hi16(c[2]);
    g.r[6] = lo16(c[3]), g.r[7] = hi16(c[3]), g.r[8] = lo16(c[4]);
    g.tr[0] = int32_t(c[5]), g.tr[1] = int32_t(c[6]), g.tr[2] = int32_t(c[7]);
    g.ofx = int32_t(c[24]) / 65536.0;
    g.ofy = int32_t(c[25]) / 65536.0;
    g.h = c[26] & 0xFFFF;
    return g;
}

// Repeats the GTE's fixed-point transform, where 4096 stands for 1.0, but leaves out the divide:
// xw and yw are the screen position times depth. Points at or behind the camera thus stay finite.
// With h 200, kx 1, ofx 160, xv 100 and zv 400, xw is 20000 + 64000 = 84000, and 84000 / 400 gives
// screen x 210. The sums need 64 bits because the translation is scaled by 4096 first.
Projection project(const Gte& g, int32_t vx, int32_t vy, int32_t vz) {
    const int64_t xv = (g.tr[0] * 4096 + g.r[0] * vx + g.r[1] * vy + g.r[2] * vz) >> 12;
    const int64_t yv = (g.tr[1] * 4096 + g.r[3] * vx + g.r[4] * vy + g.r[5] * vz) >> 12;
    const int64_t zv = (g.tr[2] * 4096 + g.r[6] * vx + g.r[7] * vy + g.r[8] * vz) >> 12;
    Projection p;
    p.xw = double(g.h) * ns().kx * double(xv) + g.ofx * double(zv);
    p.yw = double(g.h) * double(yv) + g.ofy * double(zv);
    p.depth = double(zv);
    // The GTE clamps view x and y to 16 bits, so beyond that range its own screen position no
    // longer agrees with this one.
    p.overflow = (xv != int16_t(xv) || yv != int16_t(yv)) ? 1 : 0;
    return p;
}

// Needs the pointers polygon() recorded and the GTE control registers still holding that polygon's
// transform.
void compute_proj(const CPUState* cpu) {
    NearState& s = ns();
    const Gte g = gte_of(cpu);
    for (uint32_t i = 0; i < s.poly.n; ++i) {
        // Transformed vertices are 12 bytes apart from v1 and their sources 8 bytes apart from s2,
        // with the same index: a pointer at v1 + 36 is vertex 3, read from s2 + 24. The division
        // is exact because polygon() rejects other offsets.
        const uint32_t src = s.poly.s2 + (s.poly.ptr[i] - s.poly.v1) / 12 * 8;
        s.poly.proj[i] = project(g, int16_t(psx_mod_read_half(src)), int16_t(psx_mod_read_half(src + 2)),
                                 int16_t(psx_mod_read_half(src + 4)));
    }
    s.poly.proj_done = 1;
}

// Hands over the packet word as it stands now, so the position must already have been written to
// addr. Callers count a result above 0 as attached.
int attach(uint32_t addr, const Projection& p, uint32_t h) {
    return psx_mod_pgxp_attach_projection(addr, psx_mod_read_word(addr), float(p.xw), float(p.yw), float(p.depth),
                                          float(h / 2));
}

// Lets the attaching hooks leave a projection that is already recorded for this address and word
// in place.
bool has_projection(uint32_t addr) {
    PGXPProjection pr;
    return pgxp_load_projection(addr, psx_mod_read_word(addr), &pr) != 0;
}

// Opens the record for one world polygon; facing, link, size_test and no_split act on what it
// leaves. near_level 0 means nothing unusual, 1 means the title's coordinates may be clamped or
// close to it, and 2 means a vertex lies at or before the near plane.
void polygon(CPUState* cpu, uint32_t) {
    NearState& s = ns();
    Poly& p = s.poly;
    ++s.c.fire[F_POLY];
    // Cleared before the first return, so the later hooks cannot pick up the previous polygon's
    // data.
    p.valid = p.proj_done = p.clamped = p.kept = 0;
    p.near_level = 0;
    if (!s.sw.enabled) return;
    const uint32_t* r = cpu->gpr;
    p.v1 = r[V1];
    p.s2 = r[S2];
    p.ptr[0] = r[T0], p.ptr[1] = r[T1], p.ptr[2] = r[T2], p.ptr[3] = r[T9];
    p.n = int32_t(r[T8]) < 0 ? 4 : 3;
    // A pointer off the 12-byte grid from v1 cannot be traced to its source vertex. The polygon
    // then stays invalid and the later hooks ignore it.
    for (uint32_t i = 0; i < p.n; ++i)
        if (p.ptr[i] < p.v1 || (p.ptr[i] - p.v1) % 12) return;
    const uint32_t h = cpu->gte_ctrl[26] & 0xFFFF;
    p.valid = 1;
    p.slots = uint8_t(p.n);
    for (int i = 0; i < 4; ++i) p.order[i] = uint8_t(i);
    s.last_h = h;
    for (uint32_t i = 0; i < p.n; ++i) {
        const uint32_t xy = psx_mod_read_word(p.ptr[i]);
        const int32_t x = lo16(xy), y = hi16(xy);
        const int64_t z = psx_mod_read_word(p.ptr[i] + 4) & 0xFFFF;
        // The second test undoes the projection: view x is about x * z / h, and 32000 is close to
        // the 16-bit limit. With h 300, x 500 and z 19200 both sides are 9600000, so the vertex is
        // marked. Only a saturated coordinate also sets clamped, which lets facing() overrule the
        // title.
        if (!on_screen(x) || !on_screen(y)) {
            p.clamped = 1;
            p.near_level = 1;
        } else if (z <= h || std::llabs(x) * z >= 32000ll * h || std::llabs(y) * z >= 32000ll * h) {
            p.near_level = 1;
        }
    }
    const ws::Kw1SiteEntry& facing = ws::k_kw1_sites[ws::KW1_NC_FACING];
    // A hook runs only while its word is in place, so this counts polygons whose facing test will
    // not be corrected.
    if (psx_mod_read_word(facing.pc) != facing.word) ++s.c.bgez;
    if (p.near_level == 0) return;
    compute_proj(cpu);
    // Starts below any real depth so that the first vertex replaces it.
    double far_depth = -1e300;
    for (uint32_t i = 0; i < p.n; ++i) {
        // The near plane lies at half of h: with h 300, depth 150 crosses it and 151 does not.
        if (p.proj[i].depth <= h / 2.0) {
            p.near_level = 2;
            p.clamped = 1;
        } else if (p.proj[i].overflow) {
            p.clamped = 1;
            ++s.c.ir_clamped;
        }
        if (p.proj[i].depth > far_depth) far_depth = p.proj[i].depth;
    }
    if (p.near_level == 2) ++s.c.near_polys;
    // The title drops the polygon only when t3 is negative; otherwise there is nothing to rescue.
    if (int32_t(r[T3]) >= 0) return;
    // One vertex at depth 1 or more is enough to keep the polygon, even if that is still short of
    // h / 2. Writing 0 to t3 clears the sign that the bltz at this site tests. The counter rises
    // even with keep_on off, whereas p.kept records an actual change.
    if (p.near_level == 2 && far_depth >= 1.0) {
        ++s.c.kept;
        if (s.sw.keep_on) {
            cpu->gpr[T3] = 0;
            p.kept = 1;
        }
    } else if (p.near_level == 2) {
        ++s.c.behind;
    } else {
        // No vertex reached the near plane, so the title's decision to drop stands.
        ++s.c.dropped_far;
    }
}

void facing(CPUState* cpu, uint32_t) {
    NearState& s = ns();
    const Poly& p = s.poly;
    ++s.c.fire[F_FACING];
    if (!s.sw.enabled || !s.sw.face_on || !p.valid || !p.clamped || !p.proj_done) return;
    const Projection& a = p.proj[0];
    const Projection& b = p.proj[1];
    const Projection& c = p.proj[2];
    // For positive depths this equals the product of the three depths and twice the signed screen
    // area, so its sign gives the facing. It needs no divide and so still works with a vertex
    // behind the camera. Corners (0,0), (10,0) and (0,10) at depth 1 give 100, a front face. A
    // result of 0 leaves t7 alone.
    const double det = a.xw * (b.yw * c.depth - b.depth * c.yw) - a.yw * (b.xw * c.depth - b.depth * c.xw) +
        a.depth * (b.xw * c.yw - b.yw * c.xw);
    int32_t& t7 = reinterpret_cast<int32_t&>(cpu->gpr[T7]);
    if (det > 0 && t7 < 0) {
        t7 = 1;
        ++s.c.refaced;
    } else if (det < 0 && t7 >= 0) {
        t7 = -1;
        ++s.c.refaced;
    }
}

// The packet at s3 must already hold its vertex positions, at offsets 8, 20, 32 and, for four
// vertices, 44.
void link(CPUState* cpu, uint32_t) {
    NearState& s = ns();
    Poly& p = s.poly;
    ++s.c.fire[F_LINK];
    if (!s.sw.enabled || !p.valid || p.near_level == 0) return;
    s.c.kept_linked += p.kept;
    const uint32_t s3 = cpu->gpr[S3];
    const double ofx = int32_t(cpu->gte_ctrl[24]) / 65536.0;
    const uint32_t h = cpu->gte_ctrl[26] & 0xFFFF;
    if (p.proj_done)
        for (uint32_t i = 0; i < p.n; ++i) {
            const uint32_t xy = psx_mod_read_word(s3 + 8 + 12 * i);
            const int32_t x = lo16(xy), y = hi16(xy);
            const Projection& v = p.proj[i];
            // Only vertices the title itself could project without clamping are fit for
            // comparison.
            if (!on_screen(x) || !on_screen(y) || v.depth < h || v.overflow) continue;
            ++s.c.checked;
            const double px = v.xw / v.depth, py = v.yw / v.depth;
            if (std::fabs(px - x) > 2 || std::fabs(py - y) > 2) {
                ++s.c.mismatched;
                if (std::fabs(px - x) > 2) ++s.c.mm_x;
                const double sz = psx_mod_read_word(p.ptr[i] + 4) & 0xFFFF;
                const double mm[6] = {px, double(x), py, double(y), v.depth, sz};
                std::memcpy(s.mm_last, mm, sizeof mm);
            }
            // Removing the offset and kx leaves h times view x, so (x - ofx) * depth / a is the
            // horizontal scale the title really used. Vertices within 64 unscaled pixels of the
            // centre are skipped, as rounding weighs too much there. Each sample moves kx by 2
            // percent of the gap: from 1.0 towards 0.75 gives 0.995. Projections already computed
            // keep the old scale.
            const double a = (v.xw - ofx * v.depth) / s.kx;
            if (std::fabs(a) > 64 * v.depth) s.kx += 0.02 * ((x - ofx) * v.depth / a - s.kx);
        }
    for (uint32_t j = 0; j < p.n; ++j) {
        const uint32_t addr = s3 + 8 + 12 * j;
        if (has_projection(addr)) {
            ++s.c.link_native;
            continue;
        }
        if (!p.proj_done) compute_proj(cpu);
        s.c.attached += uint32_t(attach(addr, p.proj[j], h) > 0);
    }
}

// Unlike link(), this does not look at near_level, so a polygon left at level 0 gets its
// projections computed here.
void size_test(CPUState* cpu, uint32_t) {
    NearState& s = ns();
    Poly& p = s.poly;
    ++s.c.fire[F_SIZE];
    if (!s.sw.enabled || !p.valid) return;
    const uint32_t s3 = cpu->gpr[S3];
    // s3 is already past the packet. Positions are 12 bytes apart from offset 8, so 52 bytes reach
    // the fourth one at 44, while 40 bytes end after the third at 32.
    const uint32_t packet = cpu->gpr[T7] == 0 ? s3 - 52 : s3 - 40;
    const uint32_t h = cpu->gte_ctrl[26] & 0xFFFF;
    kw1_scene_sub_source(packet, p.slots, p.order);
    for (uint32_t i = 0; i < p.slots; ++i) {
        const uint32_t addr = packet + 8 + 12 * i;
        if (has_projection(addr)) {
            ++s.c.queued_native;
            continue;
        }
        if (!p.proj_done) compute_proj(cpu);
        s.c.queued_attached += uint32_t(attach(addr, p.proj[p.order[i]], h) > 0);
    }
}

// Both sites test v0 with beqz, so clearing it takes the path without subdivision. Only polygons
// that cross the near plane are affected.
void no_split(CPUState* cpu, uint32_t) {
    NearState& s = ns();
    ++s.c.fire[F_NOSPLIT];
    if (s.sw.enabled && s.sw.whole_on && s.poly.valid && s.poly.near_level == 2 && cpu->gpr[V0] != 0) {
        cpu->gpr[V0] = 0;
        ++s.c.unsplit;
    }
}

// Leaves the triangle alone unless a corner is saturated, but then treats all three, since one bad
// corner spoils the whole shape.
void object_tri(CPUState* cpu, uint32_t) {
    NearState& s = ns();
    ++s.c.fire[F_OBJ];
    if (!s.sw.enabled) return;
    const uint32_t s3 = cpu->gpr[S3];
    bool saturated = false;
    for (int i = 0; i < 3; ++i) {
        const uint32_t xy = psx_mod_read_word(s3 + 8 + 12 * i);
        if (!on_screen(lo16(xy)) || !on_screen(hi16(xy))) saturated = true;
    }
    if (!saturated) return;
    const Gte g = gte_of(cpu);
    for (int i = 0; i < 3; ++i) {
        const uint32_t addr = s3 + 8 + 12 * i;
        if (has_projection(addr)) {
            ++s.c.obj_native;
            continue;
        }
        // The GTE keeps its three input vertices in data registers 0 to 5, two for each vertex.
        // They must still be the ones this packet was made from, in the same corner order.
        const uint32_t vxy = cpu->gte_data[2 * i], vz = cpu->gte_data[2 * i + 1];
        s.c.attached_obj += uint32_t(attach(addr, project(g, lo16(vxy), hi16(vxy), lo16(vz)), g.h) > 0);
    }
}

// Only a value starting with the digit 0 switches something off; unset, empty or "off" leaves it
// on.
bool env_off(const char* name) {
    const char* v = psx_env_get(name);
    return v && v[0] == '0';
}

void activate() {
    NearState& s = ns();
    // The command is offered once the module is part of a session, so the
    // debug server's few command slots stay free for plans that do not use it.
    static bool command_added = false;
    // A refused registration leaves the flag false, so the next activation tries again.
    if (!command_added) command_added = psx_mod_register_command("kw1_near", kw1_near_command) != 0;
    s.sw.enabled = env_off("KW1_NEAR_CLIP") ? 0 : 1;
    psx_mod_set_near_clip(s.sw.enabled);
    s.sw.place_on = env_off("KW1_SUBDIV_PLACE") ? 0 : 1;
    s.sw.partial_on = env_off("KW1_SUBDIV_PARTIAL") ? 0 : 1;
    if (const char* m = psx_env_get("KW1_SUBDIV_PLACE_MAX"); m && *m >= '0' && *m <= '9') s.sw.place_max = std::atoi(m);
    // Words separated by spaces are run as debug commands after the switches above, so they win:
    // "p1" overrides KW1_SUBDIV_PLACE=0, and "k0 m3" clears keep_on and sets place_max to 3.
    if (const char* dbg = psx_env_get("KW1_NEAR_DEBUG")) {
        const char* p = dbg;
        while (*p) {
            while (*p == ' ') ++p;
            const char* e = p;
            while (*e && *e != ' ') ++e;
            const size_t n = size_t(e - p);
            // Seven characters plus the terminator fill word. Words starting with 0, 1, b or z are
            // skipped, so this variable cannot change the main switch, set a break or clear the
            // counters.
            if (n >= 1 && n <= 7 && *p != '0' && *p != '1' && *p != 'b' && *p != 'z') {
                char word[8];
                std::memcpy(word, p, n);
                word[n] = 0;
                kw1_near_command(word, nullptr, 0);
            }
            p = e;
        }
    }
    PSX_I(KW1, "near wall drawing %s (kw1.enhancement.near-clip 1.0)\n", s.sw.enabled ? "on" : "off");
    std::fflush(stdout);
}

void vblank() {
    NearState& s = ns();
    ++s.vbl;
    s.last.valid = 0;
    // The break fires once. With vbl at 550, "b600" pauses at count 600; a number already passed
    // pauses on the next vblank, and "b0" cancels.
    if (s.brk && s.vbl >= s.brk) {
        s.brk = 0;
        enhance_session::pause_push("kw1_near break");
    }
}

int32_t* flag_for(char k) {
    Switches& w = ns().sw;
    switch (k) {
    case 'f': return &w.face_on;
    case 'k': return &w.keep_on;
    case 'n': return &w.whole_on;
    case 'p': return &w.place_on;
    case 'q': return &w.subrec_on;
    case 'r': return &w.partial_on;
    default: return nullptr;
    }
}

}  // namespace

// Applies at most one change, chosen by the first letter, then builds the reply from the resulting
// state. Null, empty or unknown arguments only report.
extern "C" int32_t kw1_near_command(const char* args, char* out, int32_t out_size) {
    NearState& s = ns();
    const char* a = args ? args : "";
    if (a[0] == 'b' && a[1] >= '0' && a[1] <= '9') {
        s.brk = std::strtoull(a + 1, nullptr, 10);
    } else if (a[0] == '0' || a[0] == '1') {
        s.sw.enabled = a[0] - '0';
        psx_mod_set_near_clip(s.sw.enabled);
    } else if (a[0] == 'z') {
        // Clears the counters only; kx, mm_last and the vblank count carry on.
        s.c = Counters{};
    } else if (a[0] == 'm' && a[1] >= '0' && a[1] <= '9') {
        s.sw.place_max = std::atoi(a + 1);
    } else if (int32_t* f = flag_for(a[0]); f && (a[1] == '0' || a[1] == '1')) {
        *f = a[1] - '0';
    }
    const Counters& c = s.c;
    const int correction = gte_geometry_correction_enabled() ? 1 : 0;
    char scratch[1];
    char* dst = out && out_size > 0 ? out : scratch;
    const size_t cap = out && out_size > 0 ? size_t(out_size) : 0;
    // snprintf returns the full length even when it cuts the text, so a result of out_size or more
    // means a truncated reply. With no buffer the capacity is 0 and nothing is written.
    return std::snprintf(
        dst, cap,
        "{\"enabled\":%d,\"near_clip\":%d,\"fire\":{\"poly\":%u,\"facing\":%u,\"link\":%u,\"size\":%u,\"nosplit\":%u,"
        "\"subq\":%u,\"subt\":%u,\"obj\":%u},\"near\":%u,\"kept\":%u,\"kept_linked\":%u,\"behind\":%u,"
        "\"dropped_far\":%u,\"bgez\":%u,\"refaced\":%u,\"unsplit\":%u,\"link_native\":%u,\"attached\":%u,"
        "\"queued_native\":%u,\"queued\":%u,\"obj_native\":%u,\"obj\":%u,\"checked\":%u,\"mismatched\":%u,"
        "\"kx\":%.4f,\"sub\":%u,\"placed\":%u,\"far\":%u,\"subskip\":%u,\"nosrc\":%u,\"unrec\":%u,\"place\":%d,"
        "\"partial\":%d,\"max\":%d,\"h\":%u,\"vbl\":%llu,\"keep\":%d,\"face\":%d,\"whole\":%d,\"mm_x\":%u,"
        "\"ir_clamped\":%u,\"mm_last\":[%.1f,%.1f,%.1f,%.1f,%.1f,%.0f],\"correction\":%d%s}",
        s.sw.enabled, psx_mod_near_clip_enabled(), c.fire[0], c.fire[1], c.fire[2], c.fire[3], c.fire[4], c.fire[5],
        c.fire[6], c.fire[7], c.near_polys, c.kept, c.kept_linked, c.behind, c.dropped_far, c.bgez, c.refaced,
        c.unsplit, c.link_native, c.attached, c.queued_native, c.queued_attached, c.obj_native, c.attached_obj,
        c.checked, c.mismatched, s.kx, c.sub_attached, c.sub_placed, c.sub_far, c.sub_skipped, c.sub_nosrc, c.sub_unrec,
        s.sw.place_on, s.sw.partial_on, s.sw.place_max, s.last_h, (unsigned long long)s.vbl, s.sw.keep_on, s.sw.face_on,
        s.sw.whole_on, c.mm_x, c.ir_clamped, s.mm_last[0], s.mm_last[1], s.mm_last[2], s.mm_last[3], s.mm_last[4],
        s.mm_last[5], correction,
        // Corners are placed from the precision shadow's projections, which only geometry correction makes.
        s.sw.place_on && !correction ? ",\"needs\":\"geometry_correction\"" : "");
}

extern "C" int kw1_register_near_clip(void) {
    using namespace PSXVantroV4;
    static const ws::Kw1Hook k_hooks[] = {
        {ws::KW1_NC_POLYGON, polygon},
        {ws::KW1_NC_FACING, facing},
        {ws::KW1_NC_LINK_TRI, link},
        {ws::KW1_NC_LINK_QUAD_0, link},
        {ws::KW1_NC_LINK_QUAD_1, link},
        {ws::KW1_NC_SIZE_TEST, size_test},
        {ws::KW1_NC_NO_SPLIT_0, no_split},
        {ws::KW1_NC_NO_SPLIT_1, no_split},
        {ws::KW1_NC_OBJECT_TRI, object_tri},
        {ws::KW1_NC_SUB_0, ws::near::sub_quad},
        {ws::KW1_NC_SUB_1, ws::near::sub_quad},
        {ws::KW1_NC_SUB_2, ws::near::sub_quad},
        {ws::KW1_NC_SUB_3, ws::near::sub_quad},
        {ws::KW1_NC_SUB_TRI_0, ws::near::sub_quad},
        {ws::KW1_NC_SUB_TRI_1, ws::near::sub_quad},
    };
    // Each step runs even if an earlier one was refused; the result is 1 only when all were
    // accepted.
    int ok = psx_mod_register_activation_plugin(kPlugin, activate);
    ok &= psx_mod_register_vblank_plugin(kPlugin, vblank);
    ok &= ws::register_kw1_hooks(kPlugin, k_hooks, sizeof k_hooks / sizeof k_hooks[0]);
    return ok;
}
