// The mod runtime's and the renderer's slots as a program without them answers.
#include "gpu/gpu_mod_face.h"

namespace {

int refused(int) { return 0; }

}  // namespace

constinit GpuModFace g_gpu_mod_face = {
    .mod_texture_packet_bank = [](uint32_t, const uint32_t*, int) { return uint32_t(0); },
    .mod_texture_packet_precision = [](uint32_t, float*, float*) { return 0; },
    .psx_mod_counter_add = [](const char*, uint32_t) {},
    .gl_renderer_select_texture_bank = refused,
    .gl_renderer_select_texture_bank_live_clut = refused,
};
