// What the GPU decoder asks the widescreen layer about the packet it draws:
// explicit and projected HUD anchors, screen tags, tagged anchors, repeat and
// feedback tags, automatic UI items, roles, radial masks; and the native-wide
// options it reads.
#include <cstring>

#include "enhance/widescreen/ws_tags.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_prepass.h"
#include "gpu/gpu_backend.h"
#include "psx_memory.h"

using ws::st;
using ws::tags;

namespace {

struct Options {
    int32_t hud_corners = 0, backdrop = 0, band_extension = 0;
    uint32_t left_hud_lo = 0, left_hud_hi = 0;
    // Counts the extensions noted and is reported beside the switch.
    uint64_t band_extended = 0;
};
Options s_opt;

uint32_t source() { return g_gpu.gp0_cmd_source_addr; }
uint32_t words_needed() {
    const int n = g_gpu.gp0_words_needed;
    // Clamped to 0 to 16, so that a digest reads at most 16 words of the command buffer whatever
    // the decoder says.
    return uint32_t(n < 0 ? 0 : n > 16 ? 16 : n);
}

bool guard_matches(const ws::Guard& g) {
    // The length is compared first, so the digest is computed only for a packet of the right size.
    // A match shows that the words are still those the tag was filed for, even if the guest reuses
    // the address.
    return g.count == words_needed() && g.hash == ws_command_digest(g_gpu.gp0_cmd_buf, words_needed());
}

bool ratio_live() { return st().xnum != st().xden && !gpu_ws_present_native_43(); }

// Per drawing-area top row: the frame + 1 and the host arena generation its
// margins were last cleared in.
struct MarginClears {
    // Storing the frame + 1 leaves 0 free to mean never cleared, even for frame 0.
    uint32_t frame1[512];
    uint32_t generation[512];
};
MarginClears s_clears;

// Looks among at most four frame buffer origins, and compares x alone.
bool is_fb_base(int32_t x) {
    int32_t bases[4];
    const int32_t n = gpu_ws_fb_bases(bases);
    for (int32_t i = 0; i < n; ++i)
        if (bases[i] == x) return true;
    return false;
}

// A frame buffer's margins hold nothing the game drew this frame: they are
// cleared before its first draw, once a frame, or once an arena generation
// while host backgrounds fill them.
void clear_margins_once(uint32_t op) {
    // The drawing commands: polygons, lines and rectangles. Others leave the margins untouched.
    if (op < 0x20 || op > 0x7F) return;
    uint32_t base, size;
    gpu_ws_bg2d_host_arena(&base, &size);
    const bool arena = size != 0;
    const ws::WsState& s = st();
    const bool fresh = ws_view_enabled() && s.view_frame >= 0 && s.frame - uint32_t(s.view_frame) <= 1;
    // Without a host arena, only a recent view with padding on at least one side needs the clear.
    const bool flags = fresh && (s.view[3] != 0 || s.view[4] != 0);
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    if (!ws_view_enabled() && !(arena && ws_native_wide_active() && W <= 384)) return;
    const int32_t top = g_gpu.draw_area_top;
    // The top row indexes the two 512-entry arrays, so anything outside them is turned away first.
    if (!(flags || arena) || top < 0 || top >= 512) return;
    const uint32_t frame1 = s.frame + 1;
    // With an arena the row is cleared when its generation changes, otherwise when the frame does.
    // In frame 7 the first draw stores 8, later draws find 8 and skip, and frame 8 compares
    // against 9.
    const bool stale = arena ? s_clears.frame1[top] == 0 || s_clears.generation[top] != g_bg2d_host_generation
                             : s_clears.frame1[top] != frame1;
    // The base is checked before the stamps are written, so drawing into an off-screen area does
    // not use up the frame buffer's clear for that row.
    if (!stale || !is_fb_base(g_gpu.draw_area_left)) return;
    s_clears.frame1[top] = frame1;
    s_clears.generation[top] = g_bg2d_host_generation;
    // The bottom row is inclusive: rows 0 to 239 make a height of 240.
    gr_wide_clear_margins(g_gpu.draw_area_left, top, g_gpu.draw_area_bottom - top + 1, 0, 3);
}

}  // namespace

// Zeros mean never cleared, so each row is cleared again at its next eligible draw.
void ws::margin_clears_reset() { std::memset(&s_clears, 0, sizeof s_clears); }

extern "C" {

void gpu_ws_set_nw_hud_corners(int32_t on) { s_opt.hud_corners = on != 0; }
void gpu_ws_set_nw_backdrop(int32_t on) { s_opt.backdrop = on != 0; }
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    // Drops the segment bits, so that 0x80010000, 0xA0010000 and 0x00010000 name the same address.
    s_opt.left_hud_lo = lo & 0x1FFFFFFFu;
    s_opt.left_hud_hi = hi & 0x1FFFFFFFu;
}
void gpu_ws_set_band_extension(int32_t on) { s_opt.band_extension = on != 0; }
int32_t gpu_ws_band_extension(uint64_t* extended) {
    if (extended) *extended = s_opt.band_extended;
    return s_opt.band_extension;
}
void gpu_ws_note_band_extended(void) { ++s_opt.band_extended; }

int32_t gpu_ws_hud_sprt(void) { return st().hud_sprt; }
uint32_t gpu_ws_anchor_addr(void) { return st().anchor_addr; }
int32_t gpu_ws_nw_backdrop(void) { return s_opt.backdrop; }

int gpu_ws_in_left_hud_range(uint32_t src) {
    const uint32_t a = src & 0x1FFFFFFFu;
    // The upper end is exclusive, and equal or reversed ends make an empty range. The no-source
    // marker is compared before masking, since the masked value could look like an address.
    return src != kNoSource && s_opt.left_hud_hi > s_opt.left_hud_lo && a >= s_opt.left_hud_lo && a < s_opt.left_hud_hi;
}

int gpu_ws_nw_hud_corners_live(uint32_t src) {
    if (!gpu_ws_in_left_hud_range(src) && !s_opt.hud_corners) return 0;
    // With an anchor address set, a tagged primitive is left out of the corner treatment unless
    // the tag rectangle setting is on.
    return !(st().anchor_addr != 0 && !gpu_ws_nw_hud_tag_rects() && psx_ws_prim_is_tagged());
}

int ws_split_gate_passes(void) { return ws::split_recent() && ws::local_gate_passes(); }

int ws_split_viewport_in_force(void) { return st().local_cfg && st().local_native && ws_split_gate_passes(); }
int ws_split_shared_ui_live(void) { return st().local_cfg && st().mode != 2 && ws_split_gate_passes(); }

void ws_bg2d_host_block(uint32_t* base, uint32_t* size) { gpu_ws_bg2d_host_arena(base, size); }

uint64_t ws_command_digest(const uint32_t* words, uint32_t n) { return ws::guard_of(words, n).hash; }

int ws_explicit_hud_anchor_ex(int32_t* side, int32_t* value) {
    const uint32_t src = source(), n = uint32_t(g_gpu.gp0_words_needed);
    // Only a word-aligned source and a packet of 1 to 12 words can carry an explicit anchor.
    if (src == kNoSource || (src & 3) || n < 1 || n > 12) return 0;
    const uint32_t key = ws::packet_key(src);
    if (!key) return 0;
    ws::Tags& t = tags();
    const uint32_t now = gpu_ws_frame();
    int32_t s = 0;
    // The lookup returns 1 for a hit, -1 for a stale entry and -2 for changed words; any other
    // result is a plain miss and is not counted.
    const int r = ws::anchor_lookup(t.hud, key, g_gpu.gp0_cmd_buf, n, now, &s);
    if (r == -1) ++t.hud_stats.stale;
    if (r == -2) ++t.hud_stats.guard_mismatch;
    if (r != 1) return 0;
    // Each successful query counts, including those from ws_tagged_anchor and ws_view_for_command
    // that discard the answer, so this is not a number of primitives.
    ++t.hud_stats.hit;
    t.hud_stats.last_hit_frame = now;
    if (side) *side = s;
    if (value) {
        // The small value filed with the anchor: 1 for a projected HUD element.
        const uint32_t base = (key >> 2) & (ws::kTagSlots - 1);
        *value = 0;
        // The lookup yields the side but not the entry, so the same eight slots are searched
        // again. The mask wraps the search at the end of the table.
        for (uint32_t i = 0; i < 8; ++i) {
            const ws::AnchorTag& e = t.hud[(base + i) & (ws::kTagSlots - 1)];
            if (e.used && e.key == key) {
                *value = e.projected;
                break;
            }
        }
    }
    return 1;
}

int ws_projection_hud_anchor_ex(int32_t* anchor, int32_t* value) {
    if (!ratio_live()) return 0;
    int32_t side, v;
    if (!ws_explicit_hud_anchor_ex(&side, &v)) return 0;
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    if (value) *value = v;
    // A negative side is the left edge, a positive one the right edge and zero the centre: 0, 320
    // and 160 for an area 320 wide that starts at 0.
    if (anchor) *anchor = side < 0 ? L : side > 0 ? L + W : L + W / 2;
    return 1;
}

int32_t ws_projected_hud_shift(int32_t a) {
    int32_t L, W, H;
    ws_reference_area(&L, &W, &H);
    const int32_t c = L + W / 2;
    // How far the squeeze moves the anchor, less how far it moves the centre. An anchor at the
    // centre therefore shifts by 0, and the others shift relative to it.
    return (a - ws_squeeze(a)) - (c - ws_squeeze(c));
}

int ws_screen_tag(WsScreenTagView* out) {
    const uint32_t src = source();
    if (st().mode != 1 || !ratio_live() || src == kNoSource) return 0;
    // Screen tags are filed under the word before the first command word.
    const uint32_t key = ws::packet_key(src - 4);
    if (!key) return 0;
    const uint32_t now = gpu_ws_frame(), base = (key >> 2) & (ws::kTagSlots - 1);
    for (uint32_t i = 0; i < 8; ++i) {
        const ws::SpriteTag& e = tags().sprites[(base + i) & (ws::kTagSlots - 1)];
        // Unguarded tags are ignored here, and a failed match moves on to the next slot rather
        // than ending the search.
        if (!e.used || e.key != key || !ws::fresh(e.frame, now) || !e.guarded || !guard_matches(e.guard)) continue;
        if (out) *out = {e.a, e.b, e.c, e.stretch[0], e.stretch[1], e.stretch[2], e.stretch[3]};
        return 1;
    }
    return 0;
}

int ws_tagged_anchor(int32_t* anchor) {
    const uint32_t src = source();
    if (!ratio_live() || src == kNoSource) return 0;
    // An explicit anchor outranks a sprite tag for the same packet.
    if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;
    const uint32_t now = gpu_ws_frame();
    // The first pass tries the word before the command, the second the command's own address.
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t key = ws::packet_key(pass == 0 ? src - 4 : src);
        if (!key) continue;
        const uint32_t base = (key >> 2) & (ws::kTagSlots - 1);
        for (uint32_t i = 0; i < 8; ++i) {
            const ws::SpriteTag& e = tags().sprites[(base + i) & (ws::kTagSlots - 1)];
            if (!e.used || e.key != key || !ws::fresh(e.frame, now)) continue;
            const bool guarded_ok = pass == 0 && st().mode == 1 && e.guarded && guard_matches(e.guard);
            // A guarded tag counts only in the first pass, in mode 1 and with unchanged words. In
            // the other cases it is skipped, not used without its guard.
            if (e.guarded && !guarded_ok) continue;
            *anchor = e.a;
            return 1;
        }
    }
    return 0;
}

int ws_anchor_table_hit(int table) {
    const uint32_t src = source();
    if (src == kNoSource) return 0;
    ws::Tags& t = tags();
    // Table 0 is the screen mask; any other number selects the reveal clears.
    const ws::AnchorTag* tab = table == 0 ? t.screen_mask : t.reveal_clear;
    return ws::anchor_lookup(tab, ws::packet_key(src), g_gpu.gp0_cmd_buf, words_needed(), gpu_ws_frame(), nullptr) == 1;
}

int ws_nw_reveal_edges(int words) {
    const uint32_t src = source();
    if (gpu_ws_mode() != 2 || gpu_ws_present_native_43() || !tags().reveal_edge_used || src == kNoSource) return 0;
    int32_t side = 0;
    if (ws::anchor_lookup(tags().reveal_edge, ws::packet_key(src), g_gpu.gp0_cmd_buf, uint32_t(words), gpu_ws_frame(),
                          &side) != 1)
        return 0;
    if (ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;
    // A bit for each edge: 1 for a negative side, 2 for a positive one, and both for zero.
    return side < 0 ? 1 : side > 0 ? 2 : 3;
}

int32_t ws_repeat_rect_tag_lookup(int table, uint32_t key, uint32_t n) {
    if (!key) return 0;
    const ws::RectTag* tab = table == 0 ? tags().repeat : tags().feedback;
    const uint32_t now = gpu_ws_frame(), base = (key >> 2) & (ws::kRectSlots - 1);
    for (uint32_t i = 0; i < 8; ++i) {
        const ws::RectTag& e = tab[(base + i) & (ws::kRectSlots - 1)];
        // An empty slot ends this search, unlike the sprite tag searches, which step over it.
        // Emptying a single slot in the middle of a run would hide the entries behind it.
        if (!e.used) return 0;
        if (e.key != key) continue;
        // A tag filed at frame 10 is good up to frame 12. The first entry with the key decides, so
        // a stale or changed one ends the search.
        if (now - e.frame >= 3 || e.guard.count != n || e.guard.hash != ws_command_digest(g_gpu.gp0_cmd_buf, n))
            return 0;
        return e.value;
    }
    return 0;
}

const gpu_ws::PrepassItem* ws_auto_ui_item(void) {
    gpu_ws::Prepass& p = gpu_ws::prepass();
    const uint32_t src = source();
    if (!p.auto_ui_squash || !ratio_live() || src == kNoSource) return nullptr;
    const uint32_t key = ws::packet_key(src);
    for (int32_t i = 0; i < p.count; ++i) {
        const gpu_ws::PrepassItem& it = p.items[i];
        if (it.key != key) continue;
        // The item was digested when the list was walked; the same words must still be there when
        // the packet is drawn.
        if (it.word_count == words_needed() && it.digest == ws_command_digest(g_gpu.gp0_cmd_buf, words_needed())) {
            ++p.candidates;
            return &it;
        }
        // The guest changed the list since it was walked: no item of it can be trusted.
        ws_ui_prepass_discard();
        // Slot 1 counts items whose words had changed by the time they were drawn, and stale_addr
        // keeps the key of the latest one.
        ++p.stale_why[1];
        ++p.reject[gpu_ws::R_STALE];
        p.stale_addr = key;
        return nullptr;
    }
    return nullptr;
}

int ws_primitive_role_side(void) {
    const uint32_t src = source();
    if (src == kNoSource) return 0;
    const uint32_t key = ws::packet_key(src - 4);
    if (!key) return 0;
    const uint32_t now = gpu_ws_frame(), base = (key >> 2) & (ws::kTagSlots - 1);
    // Only four slots are searched here, not eight, and role tags are matched by key and age
    // without a guard.
    for (uint32_t i = 0; i < 4; ++i) {
        const ws::RoleTag& e = tags().roles[(base + i) & (ws::kTagSlots - 1)];
        if (e.used && e.key == key && ws::fresh(e.frame, now)) return e.hud_side;
    }
    return 0;
}

int ws_radial_mask_scale(float* scale) {
    const uint32_t src = source();
    const uint32_t key = src == kNoSource ? 0 : ws::packet_key(src);
    if (!key) return 0;
    const ws::Tags& t = tags();
    const uint32_t now = gpu_ws_frame(), base = (key >> 2) & (ws::kTagSlots - 1);
    for (uint32_t i = 0; i < 8; ++i) {
        // The slot also indexes radial_scale, so an entry and its scale must be filed at the same
        // place.
        const uint32_t slot = (base + i) & (ws::kTagSlots - 1);
        const ws::AnchorTag& e = t.radial[slot];
        if (!e.used) return 0;
        if (e.key != key) continue;
        if (now - e.frame >= 3 || !guard_matches(e.guard)) return 0;
        *scale = t.radial_scale[slot];
        return 1;
    }
    return 0;
}

void ws_view_packet(int32_t out[5]) {
    // A frame shown at 4:3 has no margin.
    const int32_t m = gpu_ws_present_native_43() ? 0 : ws_nw_configured_offset();
    const uint32_t slot = ws_bg2d_host_packet();
    if (slot && (source() & 0x1FFFFFFFu) != 4) {
        // Makes the packet's offset an address in the guest's cached segment.
        const uint32_t base = 0x80000000u | slot;
        // The top bit is masked off, so it plays no part in the comparison below.
        const uint32_t tag = psx_read_word(base + 28) & 0x7FFFFFFFu;
        const uint32_t raw = psx_read_word(base + 16);
        // With this tag the position is the signed low halfword, so 0x0001FFF0 reads as -16;
        // otherwise the whole word is the position.
        const int32_t lx = tag == 0x58364248u ? int32_t(int16_t(raw & 0xFFFF)) : int32_t(raw);
        const int32_t le = int32_t(psx_read_word(base + 20)), re = int32_t(psx_read_word(base + 24));
        if (gpu_ws_mode() == 2) {
            // With m 53, lx 10, le 4 and re 6 the left is 59 and the right 106 - 69 = 37. With
            // those three at zero, both sides equal the margin.
            out[0] = lx + m - le;
            out[1] = 2 * m - (lx + m + re);
        } else {
            // The same sums with a margin of 0.
            out[0] = lx - le;
            out[1] = -(lx + re);
        }
        out[2] = lx, out[3] = le, out[4] = re;
        return;
    }
    const ws::WsState& s = st();
    // A layer found for this source goes before the frame's general view.
    if (ws_view_enabled() && source() != kNoSource && ws::view_layer_at(source(), out)) return;
    if (ws_view_enabled() && s.view_frame >= 0 && s.frame - uint32_t(s.view_frame) < 2) {
        for (int i = 0; i < 5; ++i) out[i] = s.view[i];
        return;
    }
    // With no view from this frame or the last, both sides get the plain margin, without shift or
    // padding.
    out[0] = out[1] = m;
    out[2] = out[3] = out[4] = 0;
}

int ws_view_configured(void) {
    uint32_t base, size;
    gpu_ws_bg2d_host_arena(&base, &size);
    return st().view_camera_addr != 0 || st().view_manual != 0 || size != 0;
}

void ws_view_for_command(uint32_t op) {
    if (!ws_view_configured()) return;
    // Has to precede the drawing of this command, or the clear would erase what it puts in the
    // margins.
    clear_margins_once(op);
    int32_t v[5];
    ws_view_packet(v);
    const uint32_t src = source();
    if (gpu_ws_mode() == 2) {
        uint32_t base, size;
        gpu_ws_bg2d_host_arena(&base, &size);
        // While an arena is live, a tagged world primitive keeps the view's shift even if it also
        // has an explicit anchor; only the left HUD range can still override that.
        const bool host_world = size != 0 && ws_tagged_world_primitive();
        if ((src != kNoSource && gpu_ws_in_left_hud_range(src)) ||
            (!host_world && op >= 0x20 && op <= 0x7F && ws_explicit_hud_anchor_ex(nullptr, nullptr)))
            v[2] = v[3] = v[4] = 0;
    }
    // Only the shift and the two paddings are passed on; the left and right values serve other
    // callers of ws_view_packet.
    gr_wide_set_view(ws_view_enabled(), v[2], v[3], v[4]);
}

}  // extern "C"
