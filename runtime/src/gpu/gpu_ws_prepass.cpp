// The linked-list UI prepass of the automatic UI squash.
#include "gpu/gpu_ws_prepass.h"

namespace gpu_ws {

Prepass& prepass() {
    static Prepass p;
    return p;
}

}  // namespace gpu_ws

using gpu_ws::prepass;

extern "C" {

void ws_ui_prepass_discard(void) {
    gpu_ws::Prepass& p = prepass();
    p.count = 0;
    p.node_count = 0;
    ++p.gen;
    p.rank = gpu_ws::kNoRank;
    p.dense = 0;
}

void gpu_ws_set_auto_ui_squash(int32_t on) {
    gpu_ws::Prepass& p = prepass();
    p.auto_ui_squash = on != 0;
    ws_ui_prepass_discard();
    for (uint32_t& r : p.reject) r = 0;
    for (uint32_t& r : p.stale_why) r = 0;
    p.rankdrop_count = 0;
}

void gpu_ws_set_auto_ui_in_place(int32_t on) { prepass().auto_ui_in_place = on != 0; }

}  // extern "C"
