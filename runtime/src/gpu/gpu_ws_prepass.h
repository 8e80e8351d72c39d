// The linked-list UI prepass: before a GPU linked list executes, its HUD-like
// primitives are collected, grouped and anchored so the decoder can move each
// group by its anchor when the UI is squashed. Built in gpu_ws_prepass.cpp.
#pragma once
#include <cstdint>

namespace gpu_ws {

constexpr int kPrepassItems = 2048;
constexpr int kPrepassNodes = 8192;
constexpr int kRankDrops = 8;
constexpr uint16_t kNoRank = 0xFFFF;

struct PrepassItem {
    uint32_t signature;
    int32_t x, w, y, h;
    int32_t anchor_x;
    uint32_t index;
    uint32_t key;
    uint16_t rank;
    int32_t y_copy, h_copy;
    int32_t offset_delta;
    uint8_t opcode, full_area, shared, non_rect;
    int32_t anchor_y;
    uint32_t word_count;
    uint64_t digest;
};

struct PrepassNode {
    uint32_t key, header, word_count;
    uint64_t digest;
};

struct RankDrop {
    int32_t x, y, w, h;
    uint16_t rank;
    uint8_t opcode;
};

// Reject counters in order: unsupported command, non-axis-aligned quad,
// zero size, too large, capacity, dropped by finalisation, discards,
// promotions, non-rectangular joins.
enum Reject { R_OPCODE, R_NOT_AXIS, R_DEGENERATE, R_TOO_BIG, R_CAP, R_RANK, R_STALE, R_PROMOTED, R_JOINED, R_COUNT };

struct Prepass {
    PrepassItem items[kPrepassItems];
    int32_t count;
    PrepassNode nodes[kPrepassNodes];
    int32_t node_count;
    uint32_t gen;
    uint16_t rank = kNoRank;
    int32_t dense;
    uint32_t reject[R_COUNT];
    uint32_t stale_why[6];  // by reason, from 1
    uint32_t stale_addr;
    RankDrop rankdrop[kRankDrops];
    int32_t rankdrop_count;
    uint32_t backing_panels, enclosed_parts;
    uint64_t candidates;
    int32_t auto_ui_squash, auto_ui_in_place;
};

Prepass& prepass();

}  // namespace gpu_ws

extern "C" {
// Words (at most 12) of one command; source is its guest address.
void ws_ui_prepass_add(const uint32_t* words, uint32_t count, uint32_t source, uint16_t rank, int full_area,
                       int32_t offset_x, int32_t fb_base);
void ws_ui_prepass_finalize(uint16_t rank);
void ws_ui_prepass_discard(void);
void gpu_ws_set_auto_ui_squash(int32_t on);
void gpu_ws_set_auto_ui_in_place(int32_t on);
}
