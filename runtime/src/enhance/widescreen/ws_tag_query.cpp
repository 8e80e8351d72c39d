// The tag questions the GPU and the renderers ask about the command being
// drawn: is it a tagged sprite or screen packet, does it belong to the
// backdrop, does its packet carry the world role.
#include "enhance/widescreen/ws_tags.h"
#include "gpu/gpu_state.h"
#include "psx_memory.h"

using ws::st;
using ws::tags;

namespace {

// Decides, for the GPU command now being drawn, whether it is tagged and whether it belongs to the
// backdrop, by turning its source address into a key and probing the tag tables. A match also
// needs a recent frame stamp and, for guarded entries, the same command words.
// psx_ws_prim_in_backdrop tries the background tags first, then the debug filter, the world role
// and finally the background phase. That phase is shared through s_bd with ws_bg_phase_note, which
// ends it at the frame's first shaded polygon; both restart it when the frame number changes.
struct Backdrop {
    int32_t phase_backdrop = 0, flat_backdrop = 0, textured_edges = 0, edge_pct = 0;
    ws::BgPhase phase;
    // Unlike phase.over this is not cleared with a new frame, so it tells how long ago a shaded
    // polygon was drawn.
    uint32_t last_3d = 0;
    uint32_t src_frame = 0xFFFFFFFFu;
    // Counted up by debug_gate and published, then zeroed, by psx_ws_dbg_gate_frame_snapshot.
    uint32_t running_match = 0, running_tagged = 0;
};
Backdrop s_bd;

uint32_t source() { return g_gpu.gp0_cmd_source_addr; }

// Hashes the command as it stands in the GPU's buffer, at most 16 words, and compares it with the
// hash taken at tagging. A packet rewritten at the same address fails here.
bool guard_fits(const ws::Guard& g) {
    const int n = g_gpu.gp0_words_needed;
    const ws::Guard cur = ws::guard_of(g_gpu.gp0_cmd_buf, uint32_t(n > 0 ? (n > 16 ? 16 : n) : 0));
    return g.count == cur.count && g.hash == cur.hash;
}

// One pass over the sprite and screen-packet tags for key.
bool tagged_pass(uint32_t key, bool guarded_ok) {
    if (!key) return false;
    const ws::Tags& t = tags();
    const uint32_t now = gpu_ws_frame(), base = (key >> 2) & (ws::kTagSlots - 1);
    // Goes through all eight slots, past unused and stale ones, since a usable entry may lie
    // behind them. An unguarded entry matches by address alone; a guarded one counts only if the
    // caller allows it and the words still agree.
    for (uint32_t i = 0; i < 8; ++i) {
        const ws::SpriteTag& e = t.sprites[(base + i) & (ws::kTagSlots - 1)];
        if (!e.used || e.key != key || !ws::fresh(e.frame, now)) continue;
        if (!e.guarded) return true;
        if (guarded_ok && guard_fits(e.guard)) return true;
    }
    return false;
}

bool background_live() {
    const ws::Tags& t = tags();
    // The subtraction is unsigned, so a stamp later than the current frame, as after a state load,
    // gives a huge age and counts as not live.
    return t.background_used && st().mode == 2 && !gpu_ws_present_native_43() &&
        gpu_ws_frame() - t.background_frame < 3;
}

bool textured(uint32_t w0) {
    const uint32_t op = w0 >> 24;
    // The mask picks polygons with the texture bit set: 0x2C passes and 0x28 does not. Of the
    // rectangles only the variable-sized textured ones count.
    return (w0 & 0xE4000000u) == 0x24000000u || (op >= 0x64 && op <= 0x67);
}

// The debug server's match filter; -1 when none is set.
int debug_gate(uint32_t src) {
    if (g_dbg_mode < 1 || g_dbg_mode > 8) return -1;
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0], phys = src & 0x1FFFFFFFu;
    const bool tex = textured(w0);
    const bool tagged = psx_ws_prim_is_tagged() == 1;
    bool m = false;
    switch (g_dbg_mode) {
    case 1: m = g_dbg_lo < g_dbg_hi && phys >= g_dbg_lo && phys <= g_dbg_hi; break;
    case 2: m = tex && (g_gpu.gp0_cmd_buf[2] >> 16) == g_dbg_clut; break;
    case 3: m = tex && ((g_gpu.gp0_cmd_buf[4] >> 16) & 0x1FF) == (g_dbg_clut & 0x1FF); break;
    case 4: m = tagged; break;
    case 5: m = tex && !tagged; break;
    case 6: m = tex; break;
    case 7: m = true; break;
    case 8: m = !tex; break;
    }
    if (m) {
        ++s_bd.running_match;
        if (tagged) ++s_bd.running_tagged;
    }
    return m ? 1 : 0;
}

}  // namespace

ws::BgPhase& ws::bg_phase() { return s_bd.phase; }

extern "C" {

void gpu_ws_set_nw_phase_backdrop(int32_t on) { s_bd.phase_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int32_t on) { s_bd.flat_backdrop = on != 0; }
int32_t gpu_ws_nw_flat_backdrop_enabled(void) { return s_bd.flat_backdrop; }
void gpu_ws_set_nw_textured_edges(int32_t on, int32_t pct) {
    s_bd.textured_edges = on != 0;
    s_bd.edge_pct = pct;
}

void ws_bg_phase_note(uint32_t op) {
    const uint32_t now = gpu_ws_frame();
    if (s_bd.phase.frame != now) {
        s_bd.phase.frame = now;
        s_bd.phase.over = 0;
    }
    // 0x30 to 0x3F are the shaded polygons, textured or not; one of them closes the background
    // phase for the rest of the frame.
    if (op >= 0x30 && op <= 0x3F) {
        s_bd.phase.over = 1;
        s_bd.last_3d = now;
    }
}

uint32_t gpu_ws_last_3d_frame(void) { return s_bd.last_3d; }

int psx_ws_prim_is_tagged(void) {
    const uint32_t src = source();
    if (st().mode == 0 || src == kNoSource) return 0;
    // Screen packets are keyed by their header, one word before the command: source 0x80100004
    // looks up 0x100000. Their guarded entries count in mode 1 only. The second pass tries the
    // command's own address and accepts unguarded entries alone.
    if (tagged_pass(ws::packet_key(src - 4), st().mode == 1)) return 1;
    return tagged_pass(ws::packet_key(src), false) ? 1 : 0;
}

int ws_tagged_world_primitive(void) {
    const uint32_t src = source();
    if (src == kNoSource) return 0;
    const uint32_t key = ws::packet_key(src - 4);
    if (!key) return 0;
    const ws::Tags& t = tags();
    const uint32_t now = gpu_ws_frame(), base = (key >> 2) & (ws::kTagSlots - 1);
    // Four slots, matching the four that role() passes to probe_slot when it writes.
    for (uint32_t i = 0; i < 4; ++i) {
        const ws::RoleTag& e = t.roles[(base + i) & (ws::kTagSlots - 1)];
        if (e.used && e.key == key && ws::fresh(e.frame, now)) return e.world;
    }
    return 0;
}

// Returns 0 for no, 1 for backdrop and 2 for a textured polygon while textured edges are on.
int psx_ws_prim_in_backdrop(void) {
    const uint32_t src = source(), now = gpu_ws_frame();
    const int n = g_gpu.gp0_words_needed;
    ws::Tags& t = tags();
    // Tagging hashes at most 12 words, so a longer command cannot match a background tag.
    if (background_live() && src != kNoSource && n >= 1 && n <= 12 && !(src & 3) &&
        (src & 0x1FFFFFFFu) < g_psx_ram_size) {  // the guest's RAM, 8 MiB when a mod asks
        const int r =
            ws::anchor_lookup(t.background, ws::packet_key(src), g_gpu.gp0_cmd_buf, uint32_t(n), now, nullptr);
        // A stale or rewritten tag is only counted; the command then goes on to the rules below as
        // if it had none.
        if (r == -1) ++t.background_stats.stale;
        else if (r == -2) ++t.background_stats.guard_mismatch;
        else if (r == 1) {
            ++t.background_stats.hit;
            t.background_stats.last_hit_frame = now;
            return 1;
        }
    }
    if (src != kNoSource) {
        const uint32_t phys = src & 0x1FFFFFFFu;
        if (s_bd.src_frame != now) {
            s_bd.src_frame = now;
            g_bdg_src_lo = phys;
            g_bdg_src_hi = 0;
        } else {
            if (phys < g_bdg_src_lo) g_bdg_src_lo = phys;
            if (phys > g_bdg_src_hi) g_bdg_src_hi = phys;
        }
    }
    const int gate = debug_gate(src);
    if (gate >= 0) return gate;
    // The world role overrules the edge, phase and sprite-tag rules, so it has to be tested before
    // them.
    if (ws_tagged_world_primitive()) return 0;
    if (s_bd.textured_edges && (g_gpu.gp0_cmd_buf[0] & 0xE4000000u) == 0x24000000u) return 2;
    if (s_bd.phase_backdrop) {
        // The first command of a new frame restarts the phase and is therefore backdrop itself.
        if (s_bd.phase.frame != now) {
            s_bd.phase.frame = now;
            s_bd.phase.over = 0;
            return 1;
        }
        if (!s_bd.phase.over) return 1;
    }
    if (s_bd.phase.frame != now) {
        s_bd.phase.frame = now;
        s_bd.phase.over = 0;
        return psx_ws_prim_is_tagged();
    }
    // Without the phase rule a command needs a tag of its own, and even that counts only before
    // the first shaded polygon.
    return s_bd.phase.over ? 0 : psx_ws_prim_is_tagged();
}

int gpu_ws_background_stretch_active(void) { return background_live(); }

int gpu_ws_background_requires_full_composite(void) {
    // Cross-multiplied to stay in integers: 16:9 gives 48 against 36 and passes, while 4:3 gives
    // 12 against 12 and does not.
    return st().mode == 2 && 3ll * st().cfg_num > 4ll * st().cfg_den &&
        (s_bd.phase_backdrop || tags().background_used || s_bd.flat_backdrop);
}

void psx_ws_dbg_gate_frame_snapshot(void) {
    g_dbg_match_n = s_bd.running_match;
    g_dbg_match_tagged = s_bd.running_tagged;
    s_bd.running_match = s_bd.running_tagged = 0;
}

}  // extern "C"

namespace ws {

// Returns 1 for a match, 0 for no entry, -1 for one too old and -2 for changed words; side is
// written only on 1 and may be null.
int anchor_lookup(const AnchorTag* table, uint32_t key, const uint32_t* words, uint32_t count, uint32_t now,
                  int32_t* side) {
    if (!table || !key) return 0;
    const uint32_t base = (key >> 2) & (kTagSlots - 1);
    for (uint32_t i = 0; i < 8; ++i) {
        const AnchorTag& e = table[(base + i) & (kTagSlots - 1)];
        // An unused slot ends the search, so emptying a single slot would hide the entries stored
        // behind it.
        if (!e.used) return 0;
        if (e.key != key) continue;
        // Ages 0 to 2 pass: at frame 100 a stamp of 98 is good and 97 is stale.
        if (now - e.frame >= 3 || int32_t(e.frame - now) > 0) return -1;
        const Guard g = guard_of(words, count);
        if (e.guard.count != count || e.guard.hash != g.hash) return -2;
        if (side) *side = e.side;
        return 1;
    }
    return 0;
}

int rect_tag_insert(RectTag (&table)[kRectSlots], uint32_t key, int32_t value, const Guard& g) {
    const uint32_t now = gpu_ws_frame();
    // The slot is overwritten whole, so nothing of an earlier tag survives in it.
    RectTag* e = probe_slot(table, key, now, 8);
    *e = {key, now, value, 1, g};
    return 1;
}

}  // namespace ws
