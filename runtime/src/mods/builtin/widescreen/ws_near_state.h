// State of the built-in near-clip module, shared by its polygon hooks
// (ws_module_near_clip.cpp) and its sub-packet corner hook (ws_near_subdiv.cpp).
#pragma once
#include <cstdint>

// Gathers the near-clip module's switches, counters and caches in one NearState that callers reach
// by reference through ns(). sub_quad reads the switches, raises counters and keeps its latest
// result in last, where the next call looks first.
struct CPUState;

namespace ws::near {

struct Projection {
    double xw = 0, yw = 0, depth = 0;
    int32_t overflow = 0;
};

struct Switches {
    int32_t enabled = 0, keep_on = 1, face_on = 1, whole_on = 1;
    // place_max is in whole pixels; sub_quad leaves a corner where it is when the shift on either
    // axis exceeds it.
    int32_t subrec_on = 1, place_on = 1, partial_on = 1, place_max = 8;
};

struct Counters {
    uint32_t fire[8];
    uint32_t near_polys, kept, behind, dropped_far, kept_linked, refaced, unsplit, bgez, ir_clamped;
    uint32_t checked, mismatched, mm_x;
    uint32_t link_native, attached, queued_native, queued_attached, obj_native, attached_obj;
    uint32_t sub_attached, sub_placed, sub_far, sub_skipped, sub_nosrc, sub_unrec;
};

struct Poly {
    uint8_t valid = 0, proj_done = 0, clamped = 0, kept = 0;
    int32_t near_level = 0;
    uint32_t v1 = 0, s2 = 0, ptr[4] = {}, n = 0;
    uint8_t slots = 0, order[4] = {};
    Projection proj[4];
};

// dst, src and words form the key of the remembered run; placed is its outcome for each corner.
struct SubCache {
    uint32_t dst = 0, src = 0, words[4] = {};
    uint8_t placed[4] = {};
    int32_t valid = 0;
};

struct NearState {
    Switches sw;
    Counters c{};
    Poly poly;
    SubCache last;
    double kx = 1.0;
    double mm_last[6] = {};
    uint32_t last_h = 0;
    uint64_t vbl = 0, brk = 0;
};

NearState& ns();
void sub_quad(CPUState* cpu, uint32_t pc);

}  // namespace ws::near
