// Sound, display and widescreen services for plugins, passed on to the SPU's
// private voices and sample banks, the GPU's display state and the widescreen
// layer. Those that change what the machine sounds do nothing inside the
// host-output scope.
#include "mods/runtime/mod_runtime.h"
#include "psx_gpu.h"
#include "psx_spu.h"
#include "psx_widescreen.h"

extern "C" {

// Passes plugin requests on to the SPU, GPU and widescreen layers, converting arguments to the
// types these take. Calls that change sound state return 0 in the host-output scope without
// forwarding anything, while the sound queries answer in any scope. Negative voices, banks and
// modes are refused before the casts, which would turn -1 into 4294967295. The owned variants hand
// the owner pointer through with the request. Display and widescreen calls have no scope test and
// keep no state here.
int psx_mod_spu_sample_bank(int bank, const void* data, uint32_t length) {
    if (psx_mod_host_output_scope() || bank < 1 || bank > 31) return 0;
    return spu_register_sample_bank(uint32_t(bank), data, length);
}

uint32_t psx_mod_spu_sample_bank_epoch(void) { return spu_sample_bank_epoch(); }

// Bank 0 is accepted here although psx_mod_spu_sample_bank refuses to register it, so a voice can
// be bound to a bank that plugins cannot fill through this interface.
int psx_mod_spu_bind_voice_bank(int voice, int bank) {
    if (psx_mod_host_output_scope() || voice < 0 || voice > 23 || bank < 0 || bank > 31) return 0;
    return spu_bind_next_voice_bank(uint32_t(voice), uint32_t(bank));
}

// Only negative numbers are stopped here. Upper limits and the regs pointer are left to the SPU
// layer, whose result is returned as it is.
int psx_mod_spu_private_voice_play(int voice, int bank, const SpuPrivateRegs* regs, int mode) {
    if (psx_mod_host_output_scope() || voice < 0 || bank < 0 || mode < 0) return 0;
    return spu_private_voice_play(uint32_t(voice), uint32_t(bank), regs, uint32_t(mode));
}

int psx_mod_spu_private_voice_stop(uint32_t voices) {
    if (psx_mod_host_output_scope()) return 0;
    return spu_private_voice_stop(voices);
}

// Each volume keeps its low 16 bits, so -1 arrives as 0xFFFF and 0x12345 as 0x2345.
int psx_mod_spu_private_voice_volume(int voice, int left, int right) {
    if (psx_mod_host_output_scope() || voice < 0) return 0;
    return spu_private_voice_volume(uint32_t(voice), uint16_t(left), uint16_t(right));
}

uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }

int psx_mod_spu_private_voice_claim(const void* owner, uint32_t voices) {
    if (psx_mod_host_output_scope()) return 0;
    return spu_private_voice_claim(owner, voices);
}

int psx_mod_spu_private_voice_release(const void* owner, uint32_t voices) {
    if (psx_mod_host_output_scope()) return 0;
    return spu_private_voice_release(owner, voices);
}

// A negative voice has no owner and gives null. The call changes nothing, so it needs no scope
// test.
const void* psx_mod_spu_private_voice_owner(int voice) {
    return voice < 0 ? nullptr : spu_private_voice_owner(uint32_t(voice));
}

// The range tests match those of the play call without an owner. The owner goes through untested,
// null included.
int psx_mod_spu_private_voice_play_owned(const void* owner, int voice, int bank, const SpuPrivateRegs* regs, int mode) {
    if (psx_mod_host_output_scope() || voice < 0 || bank < 0 || mode < 0) return 0;
    return spu_private_voice_play_owned(owner, uint32_t(voice), uint32_t(bank), regs, uint32_t(mode));
}

int psx_mod_spu_private_voice_stop_owned(const void* owner, uint32_t voices) {
    if (psx_mod_host_output_scope()) return 0;
    return spu_private_voice_stop_owned(owner, voices);
}

int psx_mod_spu_private_voice_volume_owned(const void* owner, int voice, int left, int right) {
    if (psx_mod_host_output_scope() || voice < 0) return 0;
    return spu_private_voice_volume_owned(owner, uint32_t(voice), uint16_t(left), uint16_t(right));
}

// The structure is zeroed first, so a width that the GPU call does not fill in reads as 0.
int psx_mod_display_width(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return int(info.width);
}

int psx_mod_display_height(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return int(info.height);
}

int32_t psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }

void psx_mod_set_widescreen_view_anchor(int32_t enable, int32_t anchor) {
    gpu_ws_set_manual_view_anchor(enable, anchor);
}

void psx_mod_tag_hud_primitive(uint32_t address, int32_t side) { gpu_ws_tag_hud_primitive(address, side); }
void psx_mod_anchor_hud_primitive(uint32_t address, int32_t anchor) { gpu_ws_tag_hud_prim(address, anchor); }
void psx_mod_anchor_hud_primitive_projected(uint32_t address, int32_t anchor) {
    gpu_ws_tag_hud_prim_projected(address, anchor);
}
void psx_mod_set_gte_sxy_tracking(int32_t enable) { gpu_ws_set_gte_sxy_tracking(enable); }
// The coordinates arrive unsigned but are looked up as signed values, so 0xFFFFFFFF means -1.
int32_t psx_mod_gte_sxy_recent(uint32_t x, uint32_t y) { return gpu_ws_gte_sxy_recent(int32_t(x), int32_t(y)); }
void psx_mod_tag_screen_mask_quad(uint32_t address) { gpu_ws_tag_screen_mask_quad(address); }
void psx_mod_tag_reveal_edge_quad(uint32_t address, uint32_t edges) {
    gpu_ws_tag_reveal_edge_quad(address, int32_t(edges));
}
void psx_mod_tag_radial_screen_mask_quad(uint32_t address, float scale) {
    gpu_ws_tag_radial_screen_mask_quad(address, scale);
}
void psx_mod_tag_world_primitive(uint32_t address, int32_t flag) { gpu_ws_tag_world_primitive(address, flag); }
int psx_mod_tag_feedback_rect(uint32_t address) { return gpu_ws_tag_feedback_rect(address); }
void psx_mod_set_adaptive_backdrop_preload(int32_t enable) { gpu_ws_set_adaptive_backdrop_preload(enable); }

}  // extern "C"
