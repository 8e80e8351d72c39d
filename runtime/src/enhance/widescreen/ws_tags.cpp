// Primitive tags: what game-specific code knows about a GPU packet (a HUD
// element on one side, a background to stretch, a screen mask), kept in small
// hash tables keyed by the packet, stamped with the frame and guarded by a
// hash of the command words so a rewritten packet is not taken for the
// tagged one.
#include <cmath>
#include <cstring>

#include "cpu_state.h"
#include "enhance/widescreen/ws_tags.h"
#include "psx_gpu.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"

using ws::st;

namespace ws {

// Records facts about GPU packets in the shared Tags tables and answers simple lookups on them. A
// tagging call checks the mode and address, reads the packet's command from guest memory, accepts
// only certain opcodes, and stores key, frame and guard in the slot that probe_slot gives. Anchor
// and rectangle tags are keyed by the command word, screen packets and roles by the address the
// caller passes, and the lookups must use the same form. Tags are not deleted one by one: they go
// out of use by age, or all at once in gpu_ws_tags_reset.
Tags& tags() {
    static Tags t;
    return t;
}

// Dropping the segment bits gives every mirror of a packet one key: 0x80100004 and 0xA0100004 both
// become 0x100004. 0 means no key, so callers test for it, and physical address 0 cannot be
// tagged.
uint32_t packet_key(uint32_t addr) {
    if (addr & 3) return 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys < g_psx_ram_size) return phys;
    return psx_mod_gpu_dma_memory_contains(addr, 4) ? phys : 0;
}

// Copies a whole drawing command into words and returns its length, or 0 when the address is
// unaligned, the opcode is below 0x20, the command is longer than cap, or it does not lie fully in
// RAM or in mod memory.
int command_words(uint32_t addr, uint32_t* words, int cap) {
    if (addr & 3) return 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    const uint32_t first = psx_read_word(addr);
    if ((first >> 24) < 0x20) return 0;
    const int n = gpu_gp0_command_word_count(first >> 24);
    if (n <= 0 || n > cap) return 0;
    // The sum is 64-bit so that an address near the top cannot wrap round and seem to fit.
    const bool ram = uint64_t(phys) + uint64_t(n) * 4 <= g_psx_ram_size;
    if (!ram && !psx_mod_gpu_dma_memory_contains(addr, uint32_t(n) * 4)) return 0;
    for (int i = 0; i < n; ++i) words[i] = psx_read_word(addr + 4u * uint32_t(i));
    return n;
}

// Mixes in each word byte by byte, lowest first, and then the count, so commands of different
// length differ in more than their words. A count of 0 reads nothing from words.
Guard guard_of(const uint32_t* words, uint32_t count) {
    uint64_t h = kGuardSeed;
    for (uint32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * kFnvPrime;
    return {count, (h ^ count) * kFnvPrime};
}

// True for this frame and the two before it. At frame 10 a stamp of 8 passes and 7 fails; a stamp
// of 11 wraps to a huge age and fails too.
bool fresh(uint32_t written, uint32_t now) { return now - written <= 2; }

}  // namespace ws

namespace {

using ws::AnchorTag;
using ws::Guard;
using ws::tags;

bool nw_wide() { return st().mode == 2 && 3ll * st().cfg_num > 4ll * st().cfg_den; }
// Callers go on to use addr + 4; the upper bound keeps that sum from wrapping to 0.
bool address_ok(uint32_t addr) { return !(addr & 3) && addr < 0xFFFFFFFCu; }

// The command of the packet whose node header is at addr (words from addr + 4).
int packet_command(uint32_t addr, uint32_t* words, Guard* g) {
    // The cap of 12 is the size of the word buffers in the callers, so the two have to change
    // together.
    const int n = ws::command_words(addr + 4, words, 12);
    if (n > 0) *g = ws::guard_of(words, uint32_t(n));
    return n;
}

void store_anchor(AnchorTag (&table)[ws::kTagSlots], uint32_t key, int8_t side, uint8_t projected, const Guard& g) {
    const uint32_t now = gpu_ws_frame();
    // Eight slots, the same reach that anchor_lookup searches; a longer reach here would store
    // tags that the lookup cannot find.
    AnchorTag* e = ws::probe_slot(table, key, now, 8);
    *e = AnchorTag{};
    e->key = key;
    e->frame = now;
    e->side = side;
    e->used = 1;
    e->projected = projected;
    e->guard = g;
}

void count_call(WsTagStats& s, bool made) {
    // Refused calls count here as well, and they also move last_tag_frame, so that frame tells of
    // the last attempt and not of the last tag made.
    ++s.tag_calls;
    if (!made) ++s.tag_rejected;
    s.last_tag_frame = gpu_ws_frame();
}

int8_t sign_of(int32_t v) { return int8_t(v > 0 ? 1 : v < 0 ? -1 : 0); }

void hud_tag(uint32_t addr, int32_t side, uint8_t projected) {
    ws::Tags& t = tags();
    // HUD tags are also taken outside the native-wide mode, whenever the horizontal scale is not
    // 1:1; the other anchor tags go through nw_command and need native-wide.
    const bool mode_ok = nw_wide() || st().xnum != st().xden;
    uint32_t w[12];
    Guard g{};
    const uint32_t key = address_ok(addr) ? ws::packet_key(addr + 4) : 0;
    // The tests run left to right, so the packet is read only once the mode and the key are good,
    // and g is filled whenever made is true.
    const bool made = mode_ok && key && packet_command(addr, w, &g) > 0;
    if (made) store_anchor(t.hud, key, sign_of(side), projected, g);
    count_call(t.hud_stats, made);
}

// The common gate of the native-wide tags, and the packet's command.
int nw_command(uint32_t addr, uint32_t* w, Guard* g, uint32_t* key) {
    // Returns the word count, or 0 when the mode, address or command is refused; *key is only
    // meaningful when the count is above 0.
    if (!nw_wide() || !address_ok(addr)) return 0;
    *key = ws::packet_key(addr + 4);
    return *key ? packet_command(addr, w, g) : 0;
}

bool flat_quad(uint32_t op) { return op >= 0x28 && op <= 0x2B; }
bool textured_rect_var(uint32_t op) { return op == 0x64 || op == 0x65; }

// A cleared sprite-table entry for key, stamped now.
ws::SpriteTag* new_sprite_entry(uint32_t key) {
    // The slot comes back cleared, and therefore unguarded until the caller fills in a guard.
    const uint32_t now = gpu_ws_frame();
    ws::SpriteTag* e = ws::probe_slot(tags().sprites, key, now, 8);
    *e = ws::SpriteTag{};
    e->key = key;
    e->frame = now;
    e->used = 1;
    return e;
}

// The guard is taken from the command at addr + 4, while the key comes from key_addr, the packet's
// header in the calls below. That is why psx_ws_prim_is_tagged looks up its source minus 4.
void screen_packet(uint32_t addr, uint32_t key_addr, int32_t a, int32_t b, int32_t c, const int32_t* stretch) {
    if (st().mode == 0 || !address_ok(addr)) return;
    uint32_t w[12];
    Guard g{};
    if (packet_command(addr, w, &g) <= 0) return;
    const uint32_t key = ws::packet_key(key_addr);
    if (!key) return;
    ws::SpriteTag* e = new_sprite_entry(key);
    e->a = a, e->b = b, e->c = c;
    e->guarded = 1;
    e->guard = g;
    if (stretch) std::memcpy(e->stretch, stretch, sizeof e->stretch);
}

}  // namespace

extern "C" {

void gpu_ws_tag_hud_prim(uint32_t addr, int32_t side) { hud_tag(addr, side, 0); }
void gpu_ws_tag_hud_prim_projected(uint32_t addr, int32_t side) { hud_tag(addr, side, 1); }

void gpu_ws_tag_background_prim(uint32_t addr) {
    ws::Tags& t = tags();
    uint32_t w[12], key = 0;
    Guard g{};
    bool made = false;
    if (nw_command(addr, w, &g, &key) > 0) {
        const uint32_t op = w[0] >> 24;
        // Bit 25 is semi-transparency, so an opaque polygon such as 0x2C is taken and 0x2E is not.
        // Rectangles must be 0x64 or 0x65, which are opaque as well.
        made = (op >= 0x20 && op <= 0x3F && !(w[0] & (1u << 25))) || textured_rect_var(op);
    }
    if (made) {
        store_anchor(t.background, key, 0, 0, g);
        // This flag stays set until the tags are reset; the frame beside it is what tells whether
        // a background was tagged lately.
        t.background_used = 1;
        t.background_frame = gpu_ws_frame();
    }
    count_call(t.background_stats, made);
}

void gpu_ws_tag_black_reveal_rect(uint32_t addr) {
    uint32_t w[12], key = 0;
    Guard g{};
    if (nw_command(addr, w, &g, &key) > 0 && textured_rect_var(w[0] >> 24))
        store_anchor(tags().reveal_clear, key, 0, 0, g);
}

void gpu_ws_tag_screen_mask_quad(uint32_t addr) {
    uint32_t w[12], key = 0;
    Guard g{};
    const int n = nw_command(addr, w, &g, &key);
    const uint32_t op = n > 0 ? w[0] >> 24 : 0;
    // Five words are one colour and four corners, a flat untextured quad, opaque or
    // semi-transparent.
    if (n == 5 && (op == 0x28 || op == 0x2A)) store_anchor(tags().screen_mask, key, 0, 0, g);
}

void gpu_ws_tag_reveal_edge_quad(uint32_t addr, int32_t sides) {
    if (!(sides & 3)) return;
    uint32_t w[12], key = 0;
    Guard g{};
    const int n = nw_command(addr, w, &g, &key);
    if (n <= 0) return;
    const uint32_t op = w[0] >> 24;
    bool ok = n == 5 && flat_quad(op);
    if (op >= 0x2C && op <= 0x2F && n == 9) {
        const uint32_t uv = w[2] & 0xFFFF;
        // A textured quad qualifies only when all four corners name the same texel, so that the
        // whole quad samples a single point of its texture.
        ok = (w[4] & 0xFFFF) == uv && (w[6] & 0xFFFF) == uv && (w[8] & 0xFFFF) == uv;
    }
    if (!ok) return;
    // Sides 1 becomes -1, 2 becomes 1, and both together become 0.
    const int8_t side = (sides & 3) == 3 ? 0 : (sides & 1) ? -1 : 1;
    store_anchor(tags().reveal_edge, key, side, 0, g);
    tags().reveal_edge_used = 1;
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t addr, float scale) {
    // The finite test catches NaN, which would slip through both comparisons after it.
    if (!std::isfinite(scale) || scale < 1.0f || scale > 64.0f) return;
    uint32_t w[12], key = 0;
    Guard g{};
    const int n = nw_command(addr, w, &g, &key);
    const uint32_t op = n > 0 ? w[0] >> 24 : 0;
    // Eight words are a shaded quad, with a colour and a corner four times over.
    if (!((n == 5 && (op == 0x28 || op == 0x2A)) || (n == 8 && (op == 0x38 || op == 0x3A)))) return;
    ws::Tags& t = tags();
    store_anchor(t.radial, key, 0, 0, g);
    // The scale sits in an array parallel to the radial table, under the same index. The second
    // probe has to follow store_anchor, so that it finds the slot the entry has just taken.
    t.radial_scale[ws::probe_slot(t.radial, key, gpu_ws_frame(), 8) - t.radial] = scale;
}

int gpu_ws_tag_repeat_rect(uint32_t addr, int32_t repeat) {
    if (repeat < 1 || repeat > 4096) return 0;
    uint32_t w[12], key = 0;
    Guard g{};
    if (nw_command(addr, w, &g, &key) <= 0 || !textured_rect_var(w[0] >> 24)) return 0;
    const int32_t width = int32_t(w[3] & 0x3FF), height = int32_t((w[3] >> 16) & 0x1FF), u = int32_t(w[2] & 0xFF);
    // The rectangle must stay inside the 256 texels of a texture row: u 64 with width 192 is
    // accepted, width 193 is refused.
    if (width < 1 || width > 256 || height < 1 || height > 511 || u + width > 256) return 0;
    return ws::rect_tag_insert(tags().repeat, key, repeat, g);
}

int gpu_ws_tag_feedback_rect(uint32_t addr) {
    uint32_t w[12], key = 0;
    Guard g{};
    if (nw_command(addr, w, &g, &key) <= 0) return 0;
    const uint32_t op = w[0] >> 24;
    // Unlike the repeat tag, this one also takes the semi-transparent forms 0x66 and 0x67.
    if (op < 0x64 || op > 0x67) return 0;
    return ws::rect_tag_insert(tags().feedback, key, 1, g);
}

void gpu_ws_tag_screen_prim(uint32_t addr, int32_t a) { screen_packet(addr, addr, a, 0, 0, nullptr); }

void gpu_ws_tag_tiled_strip(uint32_t addr, int32_t a, int32_t b, int32_t c) {
    // Values outside these limits are dropped without a tag. For example, b 320 with c 32 is kept,
    // while c 0 or a c larger than b is not.
    if (c >= 1 && c <= 256 && c <= b && b <= 4096) screen_packet(addr, addr, a, b, c, nullptr);
}

void gpu_ws_tag_stretched_prim(uint32_t addr, int32_t from, int32_t to, int32_t a, int32_t d) {
    if (from >= to) return;
    const int32_t stretch[4] = {from, to, a, d};
    screen_packet(addr, addr, a, 0, 0, stretch);
}

void psx_ws_sprite_tag(const CPUState* cpu) {
    if (!cpu || st().mode == 0 || !st().anchor_addr) return;
    // Register 4 is the first argument of the guest's call and serves directly as the key. No
    // guard is stored, so this tag matches by address and age alone.
    const uint32_t key = ws::packet_key(cpu->gpr[4]);
    if (!key) return;
    ws::SpriteTag* e = new_sprite_entry(key);
    // The guest's halfword is sign-extended, so 0xFFF0 is read as -16.
    e->a = int16_t(cpu->read_half(st().anchor_addr) & 0xFFFF);
    psx_ws_note_hud_tag();
}

static void role(uint32_t addr, int hud, int32_t value) {
    const uint32_t key = ws::packet_key(addr);
    if (!key) return;
    const uint32_t now = gpu_ws_frame();
    ws::RoleTag* e = ws::probe_slot(tags().roles, key, now, 4);
    // One entry holds both the HUD side and the world flag. Two calls for a packet in the same
    // frame add up, while a new frame or another key clears the half this call does not set. The
    // test must come before key and frame are overwritten.
    if (e->key != key || e->frame != now) {
        if (hud) e->world = 0;
        else e->hud_side = 0;
    }
    e->key = key;
    e->frame = now;
    e->used = 1;
    if (hud) e->hud_side = sign_of(value);
    else e->world = value != 0;
}

void gpu_ws_tag_hud_primitive(uint32_t addr, int32_t side) { role(addr, 1, side); }
void gpu_ws_tag_world_primitive(uint32_t addr, int32_t flag) { role(addr, 0, flag); }

void gpu_ws_set_gte_sxy_tracking(int32_t on) { g_ws_sxy_tracking = on != 0; }

static bool sxy_live() { return g_ws_sxy_tracking && st().xnum != st().xden && !gpu_ws_present_native_43(); }
// Nine bits of y and ten of x give each position its own slot, and the exclusive-or only reorders
// them. Coordinates wrap, so x -1 shares the slot of x 1023.
static uint32_t sxy_slot(int32_t x, int32_t y) { return ((uint32_t(y & 511) << 10) | uint32_t(x & 1023)) ^ 0x40200u; }

void gpu_ws_note_gte_sxy(int32_t x, int32_t y) {
    // The top bit keeps a stamp from being 0, which stands for never noted, and leaves 15 bits for
    // the frame.
    if (sxy_live()) tags().sxy[sxy_slot(x, y)] = uint16_t(gpu_ws_frame() | 0x8000u);
}

int32_t gpu_ws_gte_sxy_recent(int32_t x, int32_t y) {
    if (!g_ws_sxy_tracking) return 0;
    const uint16_t v = tags().sxy[sxy_slot(x, y)];
    // The mask removes the marker bit and handles wrapping. A note from frame 100 is recent up to
    // frame 108 and no longer at 109; after 32768 frames an old stamp would look new again.
    return v != 0 && ((gpu_ws_frame() - v) & 0x7FFF) < 9;
}

void ws_prepass_packet_guard(uint32_t* count, uint64_t* hash, const uint32_t* words, uint32_t n) {
    const Guard g = ws::guard_of(words, n);
    if (count) *count = g.count;
    if (hash) *hash = g.hash;
}

int ws_hud_anchor_lookup(int table, uint32_t key, const uint32_t* words, uint32_t count, int32_t* side) {
    ws::Tags& t = tags();
    // The table argument is an index into this list, so its order is part of the interface with
    // the callers.
    const AnchorTag* tables[] = {t.hud, t.background, t.reveal_clear, t.screen_mask, t.reveal_edge, t.radial};
    if (table < 0 || table >= int(sizeof tables / sizeof tables[0])) return 0;
    return ws::anchor_lookup(tables[table], key, words, count, gpu_ws_frame(), side);
}

void gpu_ws_tags_reset(void) {
    ws::Tags& t = tags();
    // The counters are set aside and put back because they have to outlive the clearing of the
    // tables.
    const WsTagStats hud = t.hud_stats, bg = t.background_stats;
    std::memset(&t, 0, sizeof t);  // a few megabytes: never a temporary
    // Position tracking is off after a reset and must be switched on again before notes are taken.
    g_ws_sxy_tracking = 0;
    t.hud_stats = hud;
    t.background_stats = bg;
    ws::margin_clears_reset();
}

void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background) {
    if (hud) *hud = tags().hud_stats;
    if (background) *background = tags().background_stats;
}

}  // extern "C"
