// The widescreen layer's per-frame bookkeeping as a whole: cleared at a GPU
// reset and a state load, and checkpointed for render passes. A mod render
// pass (a stereo eye, a local view) runs the guest's drawing of a frame
// again; rolling it back must leave the tag tables, the UI prepass, the scene
// evidence and the backdrop grid as the frame left them.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "enhance/widescreen/ws_tags.h"
#include "gpu/gpu_ws.h"
#include "gpu/gpu_ws_prepass.h"

namespace {

// The tables up to the GTE screen-position record, which a pass does not roll back.
constexpr size_t kTagBytes = offsetof(ws::Tags, sxy);

struct PassImage {
    uint8_t tags[kTagBytes];
    gpu_ws::PrepassItem items[gpu_ws::kPrepassItems];
    gpu_ws::PrepassNode nodes[gpu_ws::kPrepassNodes];
    int32_t item_count, node_count, dense, shared_copy;
    uint16_t rank;
    ws::BgPhase phase;
    uint8_t evidence[512], grid[8192];
};
std::unique_ptr<PassImage> s_img;
bool s_saved = false;

// n bytes from the live state into the image (save) or back (restore).
void keep(void* live, void* kept, size_t n, bool save) {
    if (save) std::memcpy(kept, live, n);
    else std::memcpy(live, kept, n);
}

// The evidence and grid.
void scalars(bool save) {
    size_t n = 0, m = 0;
    void* ev = ws::evidence_bytes(&n);
    void* grid = ws_bdx_state(&m);
    keep(ev, s_img->evidence, n, save);
    keep(grid, s_img->grid, m, save);
}

// Everything else: the tag tables, the prepass and the background phase.
void tables(bool save) {
    PassImage& p = *s_img;
    gpu_ws::Prepass& pp = gpu_ws::prepass();
    keep(&ws::tags(), p.tags, kTagBytes, save);
    keep(&pp.count, &p.item_count, sizeof pp.count, save);
    keep(&pp.node_count, &p.node_count, sizeof pp.node_count, save);
    keep(pp.items, p.items, sizeof(pp.items[0]) * size_t(pp.count), save);
    keep(pp.nodes, p.nodes, sizeof(pp.nodes[0]) * size_t(pp.node_count), save);
    keep(&pp.rank, &p.rank, sizeof pp.rank, save);
    keep(&pp.dense, &p.dense, sizeof pp.dense, save);
    keep(&ws::bg_phase(), &p.phase, sizeof p.phase, save);
    if (save) p.shared_copy = gpu_ws_shared_ui_copy();
    else gpu_ws_set_shared_ui_copy(p.shared_copy);
}

}  // namespace

extern "C" {

void ws_frame_bookkeeping_reset(void) {
    gpu_ws_tags_reset();
    gpu_ws_bdx_reset();
    ws::evidence_reset();
}

int ws_pass_checkpoint_save(void) {
    if (!s_img) {
        s_img.reset(new (std::nothrow) PassImage);
        if (!s_img) return 0;
    }
    size_t n = 0, m = 0;
    ws::evidence_bytes(&n);
    ws_bdx_state(&m);
    if (n > sizeof s_img->evidence || m > sizeof s_img->grid) return 0;
    tables(true);
    scalars(true);
    s_saved = true;
    return 1;
}

void ws_pass_checkpoint_restore(void) {
    if (!s_saved) return;
    tables(false);
    scalars(false);
    // Re-synchronising asks the 4:3 fallback, which moves its latch: put it back after.
    ws_nw_sync_target();
    scalars(false);
    s_saved = false;
}

}  // extern "C"
