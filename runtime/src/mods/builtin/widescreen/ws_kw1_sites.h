// The title's hook sites of the built-in modules:
// guest PCs and the instruction words that guard them, in one table. The
// words are the instructions the title holds at those addresses; a hook runs
// only while its word is still in place.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

namespace ws {

enum Kw1Site : int {
    // kw1.widescreen
    KW1_WS_VERTEX_BOUND,
    KW1_WS_CELL_BOUND,
    KW1_WS_SIZE_RIGHT,
    KW1_WS_SIZE_LEFT,
    KW1_WS_ORIGIN_0,
    KW1_WS_ORIGIN_1,
    KW1_WS_ORIGIN_2,
    KW1_WS_ORIGIN_3,
    // kw1.near-clip
    KW1_NC_POLYGON,
    KW1_NC_FACING,
    KW1_NC_LINK_TRI,
    KW1_NC_LINK_QUAD_0,
    KW1_NC_LINK_QUAD_1,
    KW1_NC_SIZE_TEST,
    KW1_NC_NO_SPLIT_0,
    KW1_NC_NO_SPLIT_1,
    KW1_NC_OBJECT_TRI,
    KW1_NC_SUB_0,
    KW1_NC_SUB_1,
    KW1_NC_SUB_2,
    KW1_NC_SUB_3,
    KW1_NC_SUB_TRI_0,
    KW1_NC_SUB_TRI_1,
    // kw1.scene (its world face and link sites are the near-clip module's rows)
    KW1_SM_SPRITE_SORT,
    KW1_SM_FRAME_END,
    KW1_SM_OT_DMA,
    KW1_SM_WORLD_ENTRY,
    KW1_SM_WORLD_RTPT,
    KW1_SM_ACTOR_ENTRY_0,
    KW1_SM_ACTOR_ENTRY_1,
    KW1_SM_ACTOR_RTPT_0,
    KW1_SM_ACTOR_RTPT_1,
    KW1_SM_ACTOR_TRI_0,
    KW1_SM_ACTOR_TRI_1,
    KW1_SM_ACTOR_PKT_A,
    KW1_SM_ACTOR_PKT_B_0,
    KW1_SM_ACTOR_PKT_C_0,
    KW1_SM_ACTOR_PKT_B_1,
    KW1_SM_ACTOR_PKT_C_1,
    KW1_SM_OBJECT_ENTRY,
    KW1_SM_OBJECT_RTPT,
    KW1_SM_SUB_CALL_0,
    KW1_SM_SUB_CALL_1,
    KW1_SM_SUB_CALL_2,
    KW1_SM_SUB_CALL_3,
    KW1_SM_SUB_CALL_4,
    // kw1.camera-collision (its face and object sites are the rows above)
    KW1_CC_APPLY_CAMERA,
    KW1_CC_WORLD_MATRIX,
    // kw1.right-stick-camera
    KW1_RS_ORBIT,
    // kw1.character-geometry (its entry, packet and object sites are the scene rows)
    KW1_CG_A0,
    KW1_CG_A1,
    KW1_CG_B0_0,
    KW1_CG_B1_0,
    KW1_CG_B0_1,
    KW1_CG_B1_1,
    // kw1.distant-characters
    KW1_DC_MODEL,
    // kw1.mouse-aim
    KW1_MA_AIM,
    KW1_SITE_COUNT
};

struct Kw1SiteEntry {
    uint32_t pc;
    uint32_t word;
    const char* what;
};

extern const Kw1SiteEntry k_kw1_sites[KW1_SITE_COUNT];

// One instruction plugin of a module at a table site.
struct Kw1Hook {
    int site;
    void (*cb)(CPUState* cpu, uint32_t pc);
};

// Registers the hooks under the plugin's identifier; 1 when all were taken.
int register_kw1_hooks(const char* plugin, const Kw1Hook* hooks, size_t count);

}  // namespace ws
