// Smooth motion capture: the ordering-table walk. Each time the title hands
// an ordering table to the GPU, the same linked list of GP0 packets is read
// from guest memory (before the GPU consumes it) and every drawable
// primitive becomes triangles of the open frame slot, with the 3D position
// and identity the geometry hooks bound to its position words.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "enhance/enhance_faces.h"
#include "mods/builtin/smooth/sm_state.h"
#include "psx_gpu_precision.h"
#include "psx_gte.h"
#include "psx_memory.h"
#include "psx_pgxp.h"
#include "psx_widescreen.h"

// Packets are decoded in list order, and the drawing state they set (the e1 to e6 words) stays in
// the module for the packets after them. ot_dma first binds the pending sprites, then follows the
// links and hands the words of each node to decode, along with their addresses. decode sends them
// on to polygon, two_tris, line or vram_copy, and the triangles get their records from new_tri.
// The addresses matter as much as the words, because a corner's 3D position and precise pixel are
// looked up by both. list_cur, kind_cur and pkt_cur must be right before new_tri runs, since it
// stamps them into the record.
extern "C" uint32_t psx_mod_read_word(uint32_t address);

using namespace sm;

namespace {

// Sign-extends the low 11 bits and ignores the rest, so a whole position word can be passed for x
// and the word shifted by 16 for y: 0x7FF gives -1 and 0x400 gives -1024.
int32_t s11(uint32_t v) { return int32_t(v << 21) >> 21; }

// The address under which the precision geometry keeps a packet word's shadow.
uint32_t packet_key(uint32_t addr) { return (addr & 0x1F000000u) == 0x1F000000u ? addr : addr & g_psx_ram_mask; }

// Refuses a zero address and a depth within 0.01 of zero, because the callers go on to divide by
// that depth.
bool projection(uint32_t addr, uint32_t word, PGXPProjection* pr) {
    return addr && pgxp_load_projection(addr, word, pr) && std::fabs(pr->proj_depth) > 0.01f;
}

// Appends a record to the open slot, stamped with the current list and drawing state. It returns
// null when no slot is open or the slot is full, and callers must then stop.
ScenePrim* new_tri() {
    SceneModule& s = sc();
    SceneFrame* f = s.fill;
    if (!f) return nullptr;
    if (f->prim_count >= kMaxPrims) {
        ++f->lost;
        return nullptr;
    }
    ScenePrim& p = f->prims[f->prim_count++];
    // Slots are reused, so the record is wiped first; the masks, keys and depths set later rely on
    // starting at zero.
    std::memset(&p, 0, sizeof p);
    p.list = s.list_cur, p.kind = s.kind_cur, p.packet = s.pkt_cur;
    int32_t ax = int32_t(s.e3 & 0x3FF);
    const int32_t ay = int32_t((s.e3 >> 10) & 0x1FF);
    const int32_t right = int32_t(s.e4 & 0x3FF) + 1;
    // When the area is the right half of a buffer exactly as wide as the display, its origin is
    // taken as 0. With a width of 320 and an area from 160 to 319, ax becomes 0 and the clip stays
    // at 160 to 319.
    if (right == 2 * ax && right == gpu_ws_display_width()) ax = 0;
    p.area_x = int16_t(ax), p.area_y = int16_t(ay);
    // Offsets and clip limits are stored relative to the area's origin, so two frames drawn into
    // different buffers can be compared directly: offset 320 in an area at 320 becomes 0.
    p.ofs_x = int16_t(s11(s.e5) - ax), p.ofs_y = int16_t(s11(s.e5 >> 11) - ay);
    p.clip_x0 = int16_t(int32_t(s.e3 & 0x3FF) - ax), p.clip_y0 = 0;
    p.clip_x1 = int16_t(int32_t(s.e4 & 0x3FF) - ax), p.clip_y1 = int16_t(int32_t((s.e4 >> 10) & 0x1FF) - ay);
    // -1 means opaque; zero would be a valid blend mode, so the wipe above is not enough.
    p.blend = -1;
    p.tex_window = s.e2 & 0xFFFFF;
    if (s.e6 & 1) p.flags |= kPrimSetMask;
    if (s.e6 & 2) p.flags |= kPrimCheckMask;
    return &p;
}

// An entry belongs to the frame in seq. An older number makes it count as empty, so the table
// needs no clearing between frames.
struct WeldEntry {
    uint32_t key, seq;
    float x, y;
    uint16_t depth;
};
WeldEntry s_weld[4096];

}  // namespace

// Brings corners that share a native pixel to one precise position, so that neighbouring triangles
// meet without a gap. The first corner seen in a frame sets the position and later ones less than
// a pixel away take it over through px and py.
void sm::weld(const ScenePrim& p, int32_t x, int32_t y, uint16_t depth, float* px, float* py) {
    SceneModule& s = sc();
    // Area origin and drawing offset are added back, so corners are matched by their true pixel in
    // video memory even if the offset changed between packets.
    const uint32_t key = uint32_t(y + p.ofs_y + p.area_y) << 16 | (uint32_t(x + p.ofs_x + p.area_x) & 0xFFFF);
    const uint32_t seq = uint32_t(s.seq);
    // The top 12 bits of the product give a slot from 0 to 4095, matching the table's size. After
    // 16 occupied slots the search gives up and the corner keeps its own position.
    uint32_t slot = (key * 0x9E3779B1u) >> 20;
    for (int i = 0; i < 16; ++i, slot = (slot + 1) & 4095) {
        WeldEntry& e = s_weld[slot];
        if (e.seq != seq) {
            e = WeldEntry{key, seq, *px, *py, depth};
            return;
        }
        if (e.key != key) continue;
        // Two known depths that differ by 2 or more belong to different surfaces on the same
        // pixel: 500 and 501 may be joined, 500 and 502 may not. A depth of 0 is unknown and does
        // not prevent joining.
        if (depth && e.depth && std::abs(int(depth) - int(e.depth)) >= 2) return;
        const float dx = std::fabs(e.x - *px), dy = std::fabs(e.y - *py);
        if ((dx != 0 || dy != 0) && dx < 1 && dy < 1) {
            *px = e.x, *py = e.y;
            s.nat[3].add();
        }
        return;
    }
}

namespace {

// Fills in corner k's precise position, drawn position and depth, falling back on the packet's
// whole pixel. p.ofs and p.area must be set already, as weld uses them.
uint32_t drawn_position(ScenePrim& p, int k, uint32_t addr, uint32_t word) {
    const int32_t x = s11(word), y = s11(word >> 16);
    // Positions are held with 16 fractional bits, so pixel 5 is 327680.
    int32_t px = x * 65536, py = y * 65536;
    bool precise = false;
    if (gte_geometry_correction_enabled() && addr) {
        uint16_t z = 0;
        precise = pgxp_peek_precise_vertex_depth(addr, word, 0, 0, &px, &py, &z) != 0;
        float depth = float(z);
        // 0xFFFF is the largest value z can hold, so the depth may be greater; a positive
        // unclamped depth is used in its place.
        if (z == 0xFFFF) {
            const float u = pgxp_get_unclamped_depth(addr, word);
            if (u > 0) depth = u;
        }
        // A depth of 0 records that no precise position was found, which later rules out depth
        // mode 0x20 for the triangle.
        p.depth[k] = precise ? depth : 0;
        if (!precise) px = x * 65536, py = y * 65536;
    }
    p.precise_x[k] = float(px) / 65536.0f, p.precise_y[k] = float(py) / 65536.0f;
    p.drawn_x[k] = p.precise_x[k], p.drawn_y[k] = p.precise_y[k];
    // Only the drawn position is welded. precise_x and precise_y keep the value before welding,
    // and the area test in polygon uses those.
    if (precise && (sc().weld_tri >> k & 1))
        weld(p, x, y, uint16_t(std::min(p.depth[k], 65535.0f)), &p.drawn_x[k], &p.drawn_y[k]);
    p.drawn_mask |= uint8_t(1u << k);
    if (precise) p.welded = 1;
    return 1u << k;
}

// Makes the 3D position agree with the drawn one, so drawn_position must have run for this corner.
// A difference of up to 2 pixels is absorbed; a larger one, or a depth of 0.5 or less, sets the
// corner's near bit.
void align(ScenePrim& p, int k) {
    SceneModule& s = sc();
    float* pos = p.pos[k];
    if (pos[2] <= 0.5f) {
        p.near_mask |= uint8_t(1u << k);
        return;
    }
    const float dx = p.drawn_x[k] - pos[0] / pos[2], dy = p.drawn_y[k] - pos[1] / pos[2];
    if (std::fabs(dx) <= 2 && std::fabs(dy) <= 2) {
        if (s.sw.native_on) {
            // The position is multiplied by depth, so dividing it later gives back the drawn
            // pixel: at depth 200 a drawn x of 50.5 is stored as 10100.
            pos[0] = p.drawn_x[k] * pos[2], pos[1] = p.drawn_y[k] * pos[2];
            s.nat[0].add();
            if (std::fabs(dx) > 0.01f || std::fabs(dy) > 0.01f) s.nat[1].add();
        }
    } else {
        p.near_mask |= uint8_t(1u << k);
        s.nat[2].add();
    }
}

struct Vert {
    uint32_t xy, addr, colour, uv;
};

// Vertices of a triangle at least 4 pixels long that may be welded: those
// that do not sit on another vertex's pixel.
uint32_t weld_bits(const Vert* v, const int* order) {
    if (!gte_geometry_correction_enabled() || !gpu_pgxp_weld_enabled(nullptr)) return 0;
    float x[3], y[3];
    for (int j = 0; j < 3; ++j) {
        const Vert& vv = v[order[j]];
        int32_t px = s11(vv.xy) * 65536, py = s11(vv.xy >> 16) * 65536;
        uint16_t z = 0;
        if (vv.addr) pgxp_peek_precise_vertex_depth(vv.addr, vv.xy, 0, 0, &px, &py, &z);
        x[j] = float(px) / 65536.0f, y[j] = float(py) / 65536.0f;
    }
    float longest = 0;
    for (int j = 0; j < 3; ++j) {
        const float dx = x[(j + 1) % 3] - x[j], dy = y[(j + 1) % 3] - y[j];
        longest = std::max(longest, dx * dx + dy * dy);
    }
    // Lengths are squared, so 16 stands for 4 pixels. Corners (0,0), (3,0), (0,2) have a longest
    // side of 13 squared and are not welded.
    if (longest < 16) return 0;
    uint32_t bits = 0;
    for (int j = 0; j < 3; ++j) {
        const uint32_t w = v[order[j]].xy, a = v[order[(j + 1) % 3]].xy, b = v[order[(j + 2) % 3]].xy;
        // Compares the 11 bits of each coordinate and ignores the unused bits above them.
        const auto same = [](uint32_t p, uint32_t q) { return ((p ^ q) & 0x07FF07FFu) == 0; };
        if (!same(w, a) && !same(w, b)) bits |= 1u << j;
    }
    return bits;
}

// Decodes one polygon into one or two records. w and a run in parallel, a word and the guest
// address it came from, starting at the command.
void polygon(const uint32_t* w, const uint32_t* a, uint32_t n) {
    SceneModule& s = sc();
    const uint32_t cmd = w[0];
    const uint32_t nv = (cmd & (1u << 27)) ? 4 : 3;
    const bool gouraud = cmd & (1u << 28), textured = cmd & (1u << 26), semi = cmd & (1u << 25), raw = cmd & (1u << 24);
    // One command word, one or two words per corner, and a colour for each corner after the first
    // when shaded: a textured, shaded quad takes 1 + 8 + 3 = 12.
    const uint32_t need = 1 + nv * (1 + textured) + (gouraud ? nv - 1 : 0);
    if (n < need) {
        s.last_unsupported = cmd >> 24;
        ++s.fill->lost;
        s.walk[2].add();
        return;
    }
    Vert v[4]{};
    uint32_t i = 1;
    for (uint32_t k = 0; k < nv; ++k) {
        v[k].colour = cmd & 0xFFFFFF;
        // The first corner's colour is in the command word itself; later corners of a shaded
        // polygon have theirs just before the position.
        if (k && gouraud) v[k].colour = w[i++] & 0xFFFFFF;
        v[k].xy = w[i], v[k].addr = a[i], ++i;
        if (textured) v[k].uv = w[i++];
    }
    // A textured polygon carries its texture page in the second corner's word and changes the
    // current draw mode with it, so untextured primitives and sprites that follow see the new
    // value.
    if (textured) s.e1 = (s.e1 & ~0x9FFu) | ((v[1].uv >> 16) & 0x9FF);
    bool clamped = false;
    for (uint32_t k = 0; k < nv; ++k) {
        const int32_t x = s11(v[k].xy), y = s11(v[k].xy >> 16);
        // These are the ends of the 11-bit range, where the geometry unit saturates, so a corner
        // there may really lie further out.
        if (x == -1024 || x == 1023 || y == -1024 || y == 1023) clamped = true;
    }
    const bool near_clip = psx_mod_near_clip_enabled() != 0;
    // The GPU does not draw a triangle 1024 or more wide or 512 or more high, so a textured one of
    // that size is handled like a clamped one.
    const auto span_big = [&](int a0, int a1, int a2) {
        int32_t xs[3] = {s11(v[a0].xy), s11(v[a1].xy), s11(v[a2].xy)};
        int32_t ys[3] = {s11(v[a0].xy >> 16), s11(v[a1].xy >> 16), s11(v[a2].xy >> 16)};
        const int32_t w0 = std::max({xs[0], xs[1], xs[2]}) - std::min({xs[0], xs[1], xs[2]});
        const int32_t h0 = std::max({ys[0], ys[1], ys[2]}) - std::min({ys[0], ys[1], ys[2]});
        return w0 >= 1024 || h0 >= 512;
    };
    if (textured && near_clip && (span_big(0, 1, 2) || (nv == 4 && span_big(1, 2, 3)))) clamped = true;
    const bool out_of_range = textured && clamped;
    bool marked = false;
    if (textured && !out_of_range && v[0].addr && near_clip)
        marked = psx_mod_pgxp_wide_projection_marked(v[0].addr, v[0].xy) != 0;
    bool projected = false;
    PGXPProjection proj[4]{};
    if (out_of_range || marked) {
        bool all = true, behind = false;
        for (uint32_t k = 0; k < nv; ++k) {
            if (!v[k].addr || !pgxp_load_projection(v[k].addr, v[k].xy, &proj[k])) all = false;
            else if (proj[k].proj_depth < proj[k].proj_aux) behind = true;
        }
        // The stored projections replace the packet's positions only if every corner has one. A
        // polygon that is merely marked must also have a corner nearer than its own limit.
        projected = all && (out_of_range || behind);
    }
    uint8_t shape = 0;
    const int32_t x0 = s11(v[0].xy), y0 = s11(v[0].xy >> 16), x1 = s11(v[1].xy), y1 = s11(v[1].xy >> 16);
    const int32_t x2 = s11(v[2].xy), y2 = s11(v[2].xy >> 16), x3 = s11(v[3].xy), y3 = s11(v[3].xy >> 16);
    const bool rect = nv == 4 && x0 == x2 && x1 == x3 && y0 == y1 && y2 == y3;
    if (nv == 4 && !textured && !gouraud) {
        if (rect && y0 < y2 && x0 < x1) {
            shape = 1;
        } else {
            const int32_t lx = std::min({x0, x1, x2, x3}), hx = std::max({x0, x1, x2, x3});
            const int32_t ly = std::min({y0, y1, y2, y3}), hy = std::max({y0, y1, y2, y3});
            uint8_t corners = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                const int32_t x = s11(v[k].xy), y = s11(v[k].xy >> 16);
                // Sets one bit for each corner of the bounding box that is occupied: 0 for least x
                // and y, 3 for greatest x and y. All four make 15, so a rectangle listed in an
                // unusual corner order is still recognised as shape 4.
                if ((x == lx || x == hx) && (y == ly || y == hy)) corners |= uint8_t(1u << ((x == hx) + 2 * (y == hy)));
            }
            shape = corners == 15 ? 4 : 0;
        }
    }
    // Upright rectangles are screen artwork more often than scenery, so a plain one keeps whole
    // pixels, and a textured one with an upright image uses precise positions only if all four
    // corners have them.
    s.drawn_precise = 1;
    if (rect && !gouraud) {
        if (!textured) {
            s.drawn_precise = 0;
        } else {
            const auto uu = [&](int k) { return v[k].uv & 0xFF; };
            const auto vv = [&](int k) { return (v[k].uv >> 8) & 0xFF; };
            if (uu(0) == uu(2) && uu(1) == uu(3) && vv(0) == vv(1) && vv(2) == vv(3)) {
                bool all = true;
                for (uint32_t k = 0; k < 4; ++k)
                    if (pgxp_probe_precise_vertex(v[k].addr, v[k].xy, 0, 0) != 2) all = false;
                s.drawn_precise = all ? 1 : 0;
            }
        }
    }
    const uint32_t tris = nv == 4 ? 2 : 1;
    // The GPU splits a quad along the line between its second and third corners. For corners in
    // the usual zigzag order the two halves wind in opposite directions.
    static const int order[2][3] = {{0, 1, 2}, {1, 2, 3}};
    for (uint32_t t = 0; t < tris; ++t) {
        ScenePrim* pp = new_tri();
        if (!pp) return;
        ScenePrim& p = *pp;
        p.wide = (!near_clip || projected) ? 1 : 0;
        p.projected = projected ? 1 : 0;
        p.shape = shape;
        p.packet_addr = a[0];
        // This is the address just before the command, which for the first command of a node is
        // the node's header word.
        p.sub_source = sub_source_of(a[0] - 4);
        if (textured) {
            p.tex_kind = 1;
            p.flags |= kPrimTextured | (raw ? uint32_t(kPrimRaw) : 0u);
            p.tpage = uint16_t(v[1].uv >> 16);
            const uint32_t clut = v[0].uv >> 16;
            // The low 6 bits count steps of 16 pixels and the next 9 are the row: 0x7801 gives x
            // 16 and y 480.
            p.clut_x = uint16_t((clut & 0x3F) * 16), p.clut_y = uint16_t((clut >> 6) & 0x1FF);
        }
        if (semi) p.blend = int16_t(((textured ? p.tpage : s.e1) >> 5) & 3);
        if ((s.e1 & (1u << 9)) && (gouraud || textured) && !(textured && raw)) p.flags |= kPrimDither;
        // Must be set before the corner loop, because drawn_position reads these bits to decide
        // which corners to weld.
        s.weld_tri = weld_bits(v, order[t]);
        for (int j = 0; j < 3; ++j) {
            const Vert& vv = v[order[t][j]];
            p.x[j] = int16_t(s11(vv.xy)), p.y[j] = int16_t(s11(vv.xy >> 16));
            // Whole pixels are the default, and they stand for corners that do not go through
            // drawn_position.
            p.drawn_x[j] = p.precise_x[j] = p.x[j], p.drawn_y[j] = p.precise_y[j] = p.y[j];
            p.colour[j] = vv.colour;
            p.u[j] = uint8_t(vv.uv), p.v[j] = uint8_t(vv.uv >> 8);
            SceneVertex b{};
            PGXPProjection pr{};
            // A bound corner brings both identity and 3D position. One with only a projection gets
            // a position but no key, so it cannot be matched by vertex between frames. The rest
            // stay flat.
            if (vv.addr && binding_lookup(vv.addr, vv.xy, &b)) {
                p.vertex_key[j] = b.key;
                p.pos[j][0] = b.x, p.pos[j][1] = b.y, p.pos[j][2] = b.w;
                p.max_m = std::max(p.max_m, b.m);
                if (b.hold) p.any_hold = 1;
                if (b.keep) p.hold_mask |= uint8_t(1u << j);
                if (b.object) p.object = b.object, p.scale_x = b.scale_x, p.scale_y = b.scale_y;
                // flag_mask notes which corners had flags, whatever they were, while flags_or
                // gathers just bits 2 and 4.
                if (b.flags) p.flag_mask |= uint8_t(1u << j), p.flags_or |= uint8_t(b.flags & 6);
                p.vertex_class[j] = b.cls;
                drawn_position(p, j, vv.addr, vv.xy);
                // Has to follow drawn_position, since it compares the 3D position with the drawn
                // pixel found there.
                align(p, j);
                p.posed_mask |= uint8_t(1u << j);
                ++s.fill->bound_vertices, ++s.fill->posed_vertices;
            } else if (projection(vv.addr, vv.xy, &pr)) {
                p.pos[j][0] = pr.proj_a, p.pos[j][1] = pr.proj_b, p.pos[j][2] = pr.proj_depth;
                p.max_m = std::max(p.max_m, pr.proj_aux);
                drawn_position(p, j, vv.addr, vv.xy);
                align(p, j);
                p.posed_mask |= uint8_t(1u << j);
                ++s.fill->posed_vertices;
            } else if (s.drawn_precise) {
                drawn_position(p, j, vv.addr, vv.xy);
            }
        }
        const bool sel = psx_mod_selective_depth_enabled() != 0, precise_depth = enhance_gl::pgxp_depth() != 0;
        // Semi-transparent polygons keep depth mode 0.
        if (!semi && (sel || precise_depth)) {
            uint32_t flags = 0x1400;
            bool no_addr = false;
            for (int j = 0; j < 3 && flags && !no_addr; ++j) {
                const Vert& vv = v[order[t][j]];
                if (!vv.addr) no_addr = true;
                else flags &= uint32_t(pgxp_word_depth_flags(vv.addr, vv.xy));
            }
            // A flag counts only if every corner has it. 0x1000 comes first and leaves the mode at
            // 0, even where the other conditions would hold.
            if (!no_addr && (flags & 0x1000)) {
            } else if (!no_addr && sel && (flags & 0x400)) {
                p.depth_mode = 8;
            } else if (precise_depth && !projected && s.drawn_precise && p.depth[0] > 0 && p.depth[1] > 0 &&
                       p.depth[2] > 0) {
                p.depth_mode = 0x20;
            }
        }
        if (textured && s.drawn_precise) {
            bool all = true;
            for (int j = 0; j < 3; ++j) {
                const Vert& vv = v[order[t][j]];
                int16_t z = 0;
                // placeholder
                if (!vv.addr || !pgxp_peek_precise_word(packet_key(vv.addr), vv.xy, &z)) all = false;
            }
            p.precise_words = all ? 1 : 0;
        }
        const int32_t lx = std::min({p.x[0], p.x[1], p.x[2]}), hx = std::max({p.x[0], p.x[1], p.x[2]});
        const int32_t ly = std::min({p.y[0], p.y[1], p.y[2]}), hy = std::max({p.y[0], p.y[1], p.y[2]});
        p.oversize = (hx - lx > 1023 || hy - ly > 511) ? 1 : 0;
        // A corner of a projected polygon is replaced if it has no position yet, or if its own
        // differs by more than 0.5 in depth or one pixel on screen. Smaller differences keep the
        // bound position.
        if (projected) {
            for (int j = 0; j < 3; ++j) {
                const PGXPProjection& q = proj[order[t][j]];
                const float* pos = p.pos[j];
                const bool has = p.posed_mask & (1u << j);
                const bool differ = !has || std::fabs(pos[2] - q.proj_depth) > 0.5f ||
                    std::fabs(pos[0] / pos[2] - q.proj_a / q.proj_depth) > 1 ||
                    std::fabs(pos[1] / pos[2] - q.proj_b / q.proj_depth) > 1;
                if (!differ) continue;
                p.pos[j][0] = q.proj_a, p.pos[j][1] = q.proj_b, p.pos[j][2] = q.proj_depth;
                p.max_m = std::max(p.max_m, q.proj_aux);
                p.posed_mask |= uint8_t(1u << j);
                ++s.cmp;
            }
        }
        const float area = (p.precise_x[1] - p.precise_x[0]) * (p.precise_y[2] - p.precise_y[0]) -
            (p.precise_y[1] - p.precise_y[0]) * (p.precise_x[2] - p.precise_x[0]);
        // Uses the precise positions, so a triangle that collapses in whole pixels can still
        // count: (0,0), (5,5), (10,10) gives 0 and is degenerate.
        p.degenerate = std::fabs(area) < 0.0001f ? 1 : 0;
    }
}

// Splits a rectangle into two records for sprites and memory fills. Its corners stay in whole
// pixels and get no 3D position or key here.
void two_tris(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, bool textured, uint32_t uv, uint8_t shape,
              int16_t blend) {
    SceneModule& s = sc();
    const int32_t u0 = int32_t(uv & 0xFF), v0 = int32_t((uv >> 8) & 0xFF);
    // The far edge is x + w, one past the last pixel, as triangles leave out their right and
    // bottom edges.
    const int32_t cx[4] = {x, x + w, x, x + w}, cy[4] = {y, y, y + h, y + h};
    const int32_t cu[4] = {u0, u0 + w, u0, u0 + w}, cv[4] = {v0, v0, v0 + h, v0 + h};
    static const int order[2][3] = {{0, 1, 2}, {1, 2, 3}};
    for (int t = 0; t < 2; ++t) {
        ScenePrim* pp = new_tri();
        if (!pp) return;
        ScenePrim& p = *pp;
        p.shape = shape;
        p.blend = blend;
        p.sprite_x = int16_t(x), p.sprite_y = int16_t(y);
        if (textured) {
            p.tex_kind = 2;
            p.flags |= kPrimTextured | (((uv >> 24) & 1) ? uint32_t(kPrimRaw) : 0u);
            p.tpage = uint16_t(s.e1 & 0x9FF);
            const uint32_t clut = uv >> 16;
            p.clut_x = uint16_t((clut & 0x3F) * 16), p.clut_y = uint16_t((clut >> 6) & 0x1FF);
            p.sprite_tu = int16_t(u0), p.sprite_tv = int16_t(v0);
            // The texel range is inclusive. Start 240 with width 16 gives 240 to 255; width 32
            // runs past the page and wraps, so the whole range 0 to 255 is given.
            p.sprite_u0 = int16_t(u0 + w <= 256 ? u0 : 0), p.sprite_u1 = int16_t(u0 + w <= 256 ? u0 + w - 1 : 255);
            p.sprite_v0 = int16_t(v0 + h <= 256 ? v0 : 0), p.sprite_v1 = int16_t(v0 + h <= 256 ? v0 + h - 1 : 255);
        }
        for (int j = 0; j < 3; ++j) {
            const int c = order[t][j];
            p.x[j] = int16_t(cx[c]), p.y[j] = int16_t(cy[c]);
            p.colour[j] = colour;
            p.u[j] = uint8_t(cu[c] & 255), p.v[j] = uint8_t(cv[c] & 255);
        }
    }
}

// Turns a line into a rectangle one pixel thick. From (10,5) to (14,5) the end moves to 15 and the
// corners span x 10 to 15 and y 5 to 6, which is five pixels.
void line(uint32_t xy0, uint32_t xy1, uint32_t c0, uint32_t c1, uint32_t cmd, bool gouraud) {
    SceneModule& s = sc();
    int32_t x0 = s11(xy0), y0 = s11(xy0 >> 16), x1 = s11(xy1), y1 = s11(xy1 >> 16);
    // Lines this long are not drawn by the GPU, so they are left out without being counted as
    // lost.
    if (std::abs(x1 - x0) >= 1024 || std::abs(y1 - y0) > 511) return;
    const bool vertical = std::abs(x1 - x0) < std::abs(y1 - y0);
    if (vertical) {
        // The greater end is pushed out by one along the longer direction, so that the last pixel
        // is covered whichever way the line runs. A line of a single point becomes one pixel.
        if (y1 >= y0) ++y1;
        else ++y0;
    } else {
        if (x1 >= x0) ++x1;
        else ++x0;
    }
    const int32_t px = vertical ? 1 : 0, py = vertical ? 0 : 1;
    const int32_t X[4] = {x0, x1, x0 + px, x1 + px}, Y[4] = {y0, y1, y0 + py, y1 + py};
    const uint32_t C[4] = {c0, c1, c0, c1};
    static const int order[2][3] = {{0, 1, 2}, {1, 2, 3}};
    for (int t = 0; t < 2; ++t) {
        ScenePrim* pp = new_tri();
        if (!pp) return;
        if (cmd & (1u << 25)) pp->blend = int16_t((s.e1 >> 5) & 3);
        if (gouraud && (s.e1 & (1u << 9))) pp->flags |= kPrimDither;
        for (int j = 0; j < 3; ++j) {
            const int c = order[t][j];
            pp->x[j] = int16_t(X[c]), pp->y[j] = int16_t(Y[c]);
            pp->colour[j] = C[c] & 0xFFFFFF;
        }
    }
}

// Notes the opcode and counts the loss. Callers in decode return right after it, because without a
// known length the next command in the packet cannot be found.
void unsupported(uint32_t cmd) {
    SceneModule& s = sc();
    s.last_unsupported = cmd >> 24;
    ++s.fill->lost;
    s.walk[2].add();
}

// Records a copy within video memory, to be placed among the triangles later. A copy onto itself
// is counted but has no effect.
void vram_copy(const uint32_t* w) {
    SceneModule& s = sc();
    const uint32_t src = w[1], dst = w[2], size = w[3];
    s.copy_ring[s.ncopy % 8] = uint64_t(src) << 32 | dst;
    ++s.ncopy;
    s.copy_wh = size;
    if (src == dst) return;
    const int32_t sx = int32_t(src & 0x3FF), sy = int32_t((src >> 16) & 0x1FF);
    const int32_t dx = int32_t(dst & 0x3FF), dy = int32_t((dst >> 16) & 0x1FF);
    // A size of 0 means the maximum: subtracting 1, masking and adding 1 turns it into 1024 wide
    // or 512 high, and leaves 16 at 16.
    const int32_t cw = int32_t(((size - 1) & 0x3FF) + 1), ch = int32_t((((size >> 16) - 1) & 0x1FF) + 1);
    const int32_t rw = int32_t(size & 0x3FF), rh = int32_t((size >> 16) & 0x1FF);
    const int32_t ax0 = int32_t(s.e3 & 0x3FF), ay0 = int32_t((s.e3 >> 10) & 0x1FF);
    const int32_t ax1 = int32_t(s.e4 & 0x3FF), ay1 = int32_t((s.e4 >> 10) & 0x1FF);
    // A copy that lands in the current drawing area would change the picture itself, and triangles
    // cannot express that, so it counts as unsupported.
    if (rw && rh && dx <= ax1 && dx + rw > ax0 && dy <= ay1 && dy + rh > ay0) return unsupported(w[0]);
    // Copies that run past the edge of video memory, or that find the list full, only set
    // vcopy_lost.
    if (s.nvcopy < kCopies && sx + cw <= 1024 && sy + ch <= 512 && dx + cw <= 1024 && dy + ch <= 512) {
        // prim_count at this moment gives the copy its place in the order: it comes after the
        // triangles recorded so far.
        s.vcopy[s.nvcopy++] = SceneVramCopy{int16_t(sx), int16_t(sy),        int16_t(dx), int16_t(dy), int16_t(cw),
                                            int16_t(ch), s.fill->prim_count, s.list_cur,  s.pkt_cur};
    } else {
        s.vcopy_lost = 1;
    }
}

// A packet may hold several commands, so each branch moves i past exactly the words it used. One
// wrong length would make data words look like commands.
void decode(const uint32_t* w, const uint32_t* a, uint32_t n) {
    SceneModule& s = sc();
    uint32_t i = 0;
    while (i < n) {
        const uint32_t cmd = w[i], op = cmd >> 24;
        const uint32_t left = n - i;
        if (op >= 0x20 && op <= 0x3F) {
            const uint32_t nv = (cmd & (1u << 27)) ? 4 : 3;
            const uint32_t need = 1 + nv * (1 + ((cmd >> 26) & 1)) + ((cmd & (1u << 28)) ? nv - 1 : 0);
            s.kind_cur = kKindPoly;
            if (left < need) return unsupported(cmd);
            polygon(w + i, a + i, need);
            i += need;
        } else if (op >= 0x40 && op <= 0x5F) {
            const bool gouraud = cmd & (1u << 28), poly = cmd & (1u << 27);
            s.kind_cur = kKindLine;
            // A shaded line has a colour word before each later point, so its points are two words
            // apart.
            const uint32_t step = gouraud ? 2 : 1;
            if (left < 1 + 2 * step) return unsupported(cmd);
            uint32_t c0 = cmd & 0xFFFFFF, xy0 = w[i + 1], j = i + 2;
            for (;;) {
                const uint32_t c1 = gouraud ? w[j] & 0xFFFFFF : c0;
                const uint32_t xy1 = w[j + step - 1];
                line(xy0, xy1, c0, c1, cmd, gouraud);
                xy0 = xy1, c0 = c1, j += step;
                // The list of points ends at the terminator word or with the packet, and a single
                // line ends after one segment. The test runs after a segment is drawn, so there is
                // at least one.
                if (!poly || j + step - 1 >= n || (w[j] & 0xF000F000u) == 0x50005000u) break;
            }
            // The terminator is skipped here, otherwise it would be read as the next command.
            if (poly && j < n && (w[j] & 0xF000F000u) == 0x50005000u) ++j;
            i = j;
        } else if (op >= 0x60 && op <= 0x7F) {
            const bool textured = cmd & (1u << 26);
            const uint32_t size_code = (cmd >> 27) & 3;
            const uint32_t need = 2 + textured + (size_code == 0 ? 1 : 0);
            s.kind_cur = kKindSprite;
            if (left < need) return unsupported(cmd);
            // These two draw mode bits mirror sprites, and such sprites are counted as
            // unsupported.
            if (s.e1 & 0x3000) return unsupported(cmd);
            const uint32_t xy = w[i + 1], uv = textured ? w[i + 2] : 0;
            int32_t sw = 1, sh = 1;
            // Size code 0 takes the size from the last word, 2 and 3 mean 8 and 16 pixels square,
            // and 1 keeps the single pixel set above. A size of zero draws nothing.
            if (size_code == 0) sw = int32_t(w[i + need - 1] & 0x3FF), sh = int32_t((w[i + need - 1] >> 16) & 0x1FF);
            else if (size_code == 2) sw = sh = 8;
            else if (size_code == 3) sw = sh = 16;
            if (sw && sh)
                two_tris(s11(xy), s11(xy >> 16), sw, sh, cmd & 0xFFFFFF, textured, uv | (cmd & (1u << 24)),
                         textured ? 0 : 2, (cmd & (1u << 25)) ? int16_t((s.e1 >> 5) & 3) : int16_t(-1));
            i += need;
        } else if (op == 0x02) {
            s.kind_cur = kKindFill;
            if (left < 3) return unsupported(cmd);
            const int32_t x = int32_t(w[i + 1] & 0x3F0), y = int32_t((w[i + 1] >> 16) & 0x1FF);
            // Fills work in steps of 16 pixels: x is rounded down by its mask and the width up, so
            // a width of 20 becomes 32.
            const int32_t fw = int32_t(((w[i + 2] & 0x3FF) + 15) & ~15u), fh = int32_t((w[i + 2] >> 16) & 0x1FF);
            ++s.fills;
            std::memcpy(s.fill_last, w + i, 12);
            if (fw && fh) {
                const uint32_t first = s.fill->prim_count;
                two_tris(x, y, fw, fh, cmd & 0xFFFFFF, false, 0, 3, -1);
                // A fill ignores the drawing offset, the clip area and the mask bits, so what
                // new_tri took from the current state is overwritten. The loop covers however many
                // records were really added.
                for (uint32_t p = first; p < s.fill->prim_count; ++p) {
                    ScenePrim& q = s.fill->prims[p];
                    q.flags = 0;
                    q.ofs_x = int16_t(-q.area_x), q.ofs_y = int16_t(-q.area_y);
                    q.clip_x0 = int16_t(x), q.clip_y0 = int16_t(y);
                    q.clip_x1 = int16_t(x + fw - 1), q.clip_y1 = int16_t(y + fh - 1);
                }
            }
            i += 3;
        } else if (op == 0x80) {
            if (left < 4) return unsupported(cmd);
            vram_copy(w + i);
            i += 4;
        } else if (op >= 0xE1 && op <= 0xE6) {
            switch (op) {
            case 0xE1: s.e1 = cmd; break;
            case 0xE2: s.e2 = cmd; break;
            case 0xE3: s.e3 = cmd; break;
            case 0xE4: s.e4 = cmd; break;
            case 0xE5: s.e5 = cmd; break;
            default: s.e6 = cmd; break;
            }
            ++i;
        } else if (op <= 0x1F || op == 0xE0 || (op >= 0xE7 && op <= 0xEF)) {
            ++i;
        } else {
            return unsupported(cmd);
        }
    }
}

// Gives pending sprite packets a 3D position and an identity. It must run before their packets are
// decoded, as polygon looks the bindings up by address and word.
void bind_pending_sprites() {
    static uint32_t packet[kSpritePend];
    static uint64_t key[kSpritePend];
    static uint8_t flags[kSpritePend];
    SceneModule& s = sc();
    const uint32_t n = sprites_pending(packet, key, flags, kSpritePend);
    for (uint32_t e = 0; e < n; ++e) {
        const uint32_t op = psx_mod_read_word(packet[e] + 4) >> 24;
        // Only flat textured quads are accepted, because the corner addresses below rely on their
        // layout: header, command, then position and texture words in turn, which puts the
        // positions at 8, 16, 24 and 32.
        if (op < 0x2C || op > 0x2F) continue;
        s.sprs[2].add();
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t addr = packet[e] + 8 + 8 * i;
            PGXPProjection pr{};
            if (!projection(addr, psx_mod_read_word(addr), &pr)) {
                s.sprs[4].add();
                continue;
            }
            SceneVertex v{};
            // Each corner gets its own key from the sprite's key and the corner number. The low
            // bit is forced on because 0 means no key.
            v.key = mix(hc(key[e], i)) | 1;
            v.x = pr.proj_a, v.y = pr.proj_b, v.w = pr.proj_depth, v.m = pr.proj_aux;
            // Bit 1 makes the flags nonzero, so polygon sets the corner's bit in flag_mask even if
            // the sprite came with no flags.
            v.flags = uint8_t(flags[e] | 1);
            v.cls = 4;
            bind_vertex(addr, v);
            s.sprs[3].add();
        }
    }
    sprites_clear();
}

}  // namespace

namespace sm {

// Runs when a table is handed over, with its address in register 4. It has to read the packets in
// place, before the guest can reuse that memory.
void ot_dma(CPUState* cpu, uint32_t) {
    SceneModule& s = sc();
    if (!s.sw.on || !s.rec || !s.sw.walk_on) return;
    event('D', cpu->gpr[4], uint32_t(s.seq));
    // The slot is opened by the first table of a frame. After a failure frame_skipped prevents
    // further attempts while it stays set.
    if (!s.fill && !s.frame_skipped && !open_slot()) s.frame_skipped = 1;
    s.walk[0].add();
    // Done even when there is no open slot, so that pending sprites are cleared and do not pile
    // up.
    bind_pending_sprites();
    if (!s.fill) return;
    const uint32_t walk_start = s.fill->prim_count;
    // The length is the header's top byte, at most 255, so 256 entries are enough.
    static uint32_t words[256], addrs[256];
    uint32_t node = cpu->gpr[4] & 0x1FFFFC;
    // The usual end link has all address bits set, which becomes 0xFFFFFC and lies beyond the 2 MB
    // limit. The count stops a list that loops back on itself.
    for (uint32_t count = 0; count < 65536 && node < 0x200000; ++count) {
        const uint32_t header = psx_mod_read_word(0x80000000u | node);
        const uint32_t n = header >> 24;
        if (n) {
            for (uint32_t i = 0; i < n; ++i) {
                addrs[i] = 0x80000000u | (node + 4 + 4 * i);
                words[i] = psx_mod_read_word(addrs[i]);
            }
            s.walk[1].add();
            decode(words, addrs, n);
            // Counts only nodes that carry words, so empty table entries do not shift the packet
            // numbers.
            ++s.pkt_cur;
        }
        node = header & 0xFFFFFC;
    }
    // The next table gets a new list number unless hud_after_walk returns true. The number stops
    // at 255 and further tables then share it.
    if (!hud_after_walk(walk_start) && s.list_cur < 255) ++s.list_cur;
    s.pkt_cur = 0;
}

}  // namespace sm
