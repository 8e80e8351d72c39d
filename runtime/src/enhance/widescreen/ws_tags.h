// The primitive tag tables, shared by the tagging room and the tag questions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "enhance/widescreen/ws_state.h"

namespace ws {

constexpr int kTagSlots = 4096;
constexpr int kRectSlots = 256;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
// The guards' seed (not the usual FNV basis, so an empty packet hashes apart from zero words).
constexpr uint64_t kGuardSeed = 0x14650FB0739D0383ull;

struct Guard {
    uint32_t count;
    uint64_t hash;
};

struct AnchorTag {
    uint32_t key, frame;
    int8_t side;
    uint8_t used, projected;
    Guard guard;
};

struct RectTag {
    uint32_t key, frame;
    int32_t value;
    uint8_t used;
    Guard guard;
};

struct SpriteTag {
    uint32_t key, frame;
    uint8_t used;
    int32_t a, b, c;
    int32_t guarded;
    Guard guard;
    int32_t stretch[4];
};

struct RoleTag {
    uint32_t key, frame;
    int8_t hud_side;
    uint8_t world, used;
};

struct Tags {
    AnchorTag hud[kTagSlots], background[kTagSlots], reveal_clear[kTagSlots], screen_mask[kTagSlots],
        reveal_edge[kTagSlots], radial[kTagSlots];
    float radial_scale[kTagSlots];
    RectTag repeat[kRectSlots], feedback[kRectSlots];
    SpriteTag sprites[kTagSlots];
    RoleTag roles[kTagSlots];
    int32_t background_used;
    uint32_t background_frame;
    int32_t reveal_edge_used;
    // Not part of a render pass's checkpoint from here on.
    uint16_t sxy[524288];
    WsTagStats hud_stats, background_stats;
};

Tags& tags();
// The word-aligned physical address of a packet in RAM or mod DMA memory; 0 for none.
uint32_t packet_key(uint32_t addr);
// The drawing command at addr (at most cap words): its word count, 0 when unreadable.
int command_words(uint32_t addr, uint32_t* words, int cap);
Guard guard_of(const uint32_t* words, uint32_t count);
// Written within the last two frames (and not after now).
bool fresh(uint32_t written, uint32_t now);
// The slot a key goes to: its own or an empty one among depth probes, else
// the last at least 3 frames old, else the first probed.
template <class E, size_t N>
E* probe_slot(E (&table)[N], uint32_t key, uint32_t now, int depth) {
    const uint32_t base = (key >> 2) & (N - 1);
    E* reuse = nullptr;
    for (int i = 0; i < depth; ++i) {
        E& e = table[(base + uint32_t(i)) & (N - 1)];
        if (e.key == key || !e.used) return &e;
        if (now - e.frame >= 3) reuse = &e;
    }
    return reuse ? reuse : &table[base];
}

// 1 hit (side through the pointer), 0 none, -1 stale, -2 guard mismatch with the command at key.
int anchor_lookup(const AnchorTag* table, uint32_t key, const uint32_t* words, uint32_t count, uint32_t now,
                  int32_t* side);
int rect_tag_insert(RectTag (&table)[kRectSlots], uint32_t key, int32_t value, const Guard& g);

}  // namespace ws
