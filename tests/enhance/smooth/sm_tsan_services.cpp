// Stand-ins for the services around the smooth-motion module, for its
// ThreadSanitizer build: no guest memory, no precision geometry, no renderer
// (the test gives the module its own stand-in GPU).
#include <cstdint>
#include <string>

#include "mods/builtin/smooth/sm_scene.h"
#include "mods/builtin/smooth/sm_state.h"
#include "mods/runtime/mod_launch_timing.h"
#include "mods/runtime/mod_plugins.h"
#include "present/scene/presentation.h"
#include "psx_pgxp.h"

// Keeps the low 21 bits, a 2 MiB range: 0x80100004 becomes 0x100004.
uint32_t g_psx_ram_mask = 0x1FFFFF;

namespace PSXVantroV4 {
// Reports success and drops the callback, so nothing here ever calls back into the module for a
// saved state.
bool mod_register_savestate_plugin(const std::string&, ModPluginCallback) { return true; }
}  // namespace PSXVantroV4

extern "C" {
// Returns 0 and leaves the counter behind the pointer unwritten.
int gpu_pgxp_weld_enabled(uint64_t*) { return 0; }
int gpu_texture_correction_enabled(void) { return 1; }
int gr_backend(void) { return 1; }
// Like the other registrations below, it answers 1 and keeps neither the address nor the
// callbacks, so no hook fires from this file.
int psx_game_register_pgxp_instruction(uint32_t, uint32_t, PSXVantroV4::ModPgxpApplyCallback,
                                       PSXVantroV4::ModPgxpPredicate) {
    return 1;
}
void psx_mod_pgxp_mark_painter_order(uint32_t) {}
uint8_t psx_mod_read_byte(uint32_t) { return 0; }
int32_t gpu_ws_display_width(void) { return 320; }
uint32_t kw1_right_stick_camera_handoff(void) { return 0; }
int gr_texture_filter(void) { return 0; }
int gte_geometry_correction_enabled(void) { return 0; }
// A result of 0 comes with the projection record untouched, so a caller has to test the result
// before reading it.
int pgxp_get_gte_projection(uint32_t, uint32_t, PGXPProjection*) { return 0; }
float pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0; }
int pgxp_load_projection(uint32_t, uint32_t, PGXPProjection*) { return 0; }
int pgxp_peek_precise_vertex_depth(uint32_t, uint32_t, int32_t, int32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
int pgxp_peek_precise_word(uint32_t, uint32_t, int16_t*) { return 0; }
int pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
void pgxp_set_projection_tracking(int) {}
void pgxp_mod_request(int, int, int) {}
// Precision geometry counts as on while the lookups around it find nothing, so code behind this
// check meets the case of a vertex without precise data.
int pgxp_enabled(void) { return 1; }
int kw1_subdiv_corner_placed(CPUState*, uint32_t, uint32_t) { return 0; }
int pgxp_word_depth_flags(uint32_t, uint32_t) { return 0; }
// Ends the buffer at its first byte so that a caller reading it despite the 0 result sees an empty
// string. A null buffer or a size of 0 is left alone, since there is no byte to write.
int psx_mod_current_option_value(const char*, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = 0;
    return 0;
}
int psx_mod_near_clip_enabled(void) { return 0; }
int psx_mod_pgxp_wide_projection_marked(uint32_t, uint32_t) { return 0; }
int psx_mod_selective_depth_enabled(void) { return 0; }
uint16_t psx_mod_read_half(uint32_t) { return 0; }
// Reads as zero at every address, as the byte and halfword reads do.
uint32_t psx_mod_read_word(uint32_t) { return 0; }
int psx_mod_register_command(const char*, psx::ModCommandFn) { return 1; }
int psx_mod_register_function_override(const char*, uint32_t, int (*)(CPUState*), const uint32_t*, uint32_t, int32_t) {
    return 1;
}
int psx_mod_register_option_changed_plugin(const char*, int32_t (*)(const char*, const char*)) { return 1; }
int psx_mod_register_activation_plugin(const char*, void (*)()) { return 1; }
int psx_mod_register_vblank_plugin(const char*, void (*)()) { return 1; }
int psx_mod_register_instruction_plugin(const char*, uint32_t, uint32_t, PSXVantroV4::ModInstructionCallback) {
    return 1;
}
void psx_presentation_gpu_release(uint64_t) {}
int psx_presentation_gpu_render(const PgpuTriangle*, uint32_t, const PgpuState*, uint32_t) { return 0; }
void psx_presentation_gpu_set_provider(PgpuProvider, void*) {}
// Returns 0 without ever calling the callback, so no snapshot handle is created that would need a
// release.
int psx_presentation_gpu_snapshot_async(PgpuSnapshotFn, void*) { return 0; }
int psx_presentation_gpu_wide_layout(int*, int*) { return 0; }
int psx_presentation_gpu_write_png(const char*, int, int, int, int) { return 0; }
}

// The presentation's GPU as the program's presentation hands it to the module.
namespace {
// The bool exists so that its initialiser runs the lambda during static initialisation, which puts
// the table in place before the test bodies start.
const bool s_presentation_filled = [] {
    // Static because the module is handed its address, which has to stay valid after the lambda
    // returns. The entries are positional and must follow the member order of the struct.
    static const sm::SceneGpu gpu{psx_presentation_gpu_snapshot_async, psx_presentation_gpu_release,
                                  psx_presentation_gpu_render,         psx_presentation_gpu_wide_layout,
                                  psx_presentation_gpu_write_png,      psx_presentation_gpu_set_provider};
    // The order against static initialisers in other source files is not fixed, so this call must
    // not depend on an object that one of them constructs.
    kw1_scene_set_presentation_gpu(&gpu);
    return true;
}();
}  // namespace
