// What the mod runtime fills of the disc's, the dispatch roads', the coprocessor's and the GPU's faces.
// The one registration point of this layer's fillers: each row names a face,
// the unit that fills it and the slots it fills, and the list below keeps
// every filler unit in the program (the link names only this list).
#include "common/face_check.h"
#include "disc/disc_faces.h"
#include "gpu/gpu_mod_face.h"
#include "mods/runtime/mod_builtin_hd_textures.h"
#include "mods/runtime/mod_virtual_disc.h"
#include "psx_gte_faces.h"
#include "psx_mod_hook_links.h"

extern "C" const int mod_core_faces_filled;
extern "C" const int mod_gte_faces_filled;
extern "C" const int mod_gpu_face_filled;

extern "C" const void* const mods_fills[] = {
    reinterpret_cast<const void*>(&psx_mod_disc_file_extent),
    &mod_core_faces_filled,
    &mod_gte_faces_filled,
    &mod_gpu_face_filled,
    // Built-in plugins register from static initialisers; naming one keeps its unit.
    reinterpret_cast<const void*>(&psx_register_builtin_hd_textures_plugin),
};

namespace {

PSX_FACE_FILL const FaceFill s_disc("disc/disc_faces.h", "mods/runtime/mod_virtual_disc.cpp",
                                    reinterpret_cast<const void*>(&psx_mod_disc_file_extent), &g_disc_mod_face,
                                    sizeof g_disc_mod_face);
PSX_FACE_FILL const FaceFill s_hooks("psx_mod_hook_links.h", "mods/runtime/mod_core_faces.cpp", &mod_core_faces_filled,
                                     &g_psx_mod_hook_links, sizeof g_psx_mod_hook_links);
PSX_FACE_FILL const FaceFill s_gte("psx_gte_faces.h", "mods/runtime/mod_gte_faces.cpp", &mod_gte_faces_filled,
                                   &g_psx_gte_faces, sizeof g_psx_gte_faces, {PSX_FACE_SLOT(PsxGteFaces, counter_add)});
PSX_FACE_FILL const FaceFill s_gpu("gpu/gpu_mod_face.h", "mods/runtime/mod_gpu_face.cpp", &mod_gpu_face_filled,
                                   &g_gpu_mod_face, sizeof g_gpu_mod_face,
                                   {PSX_FACE_SLOT(GpuModFace, mod_texture_packet_bank),
                                    PSX_FACE_SLOT(GpuModFace, mod_texture_packet_precision),
                                    PSX_FACE_SLOT(GpuModFace, psx_mod_counter_add)});

}  // namespace
