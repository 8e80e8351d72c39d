// The session's VRAM hooks: every upload, fill, copy, pixel write and drawn
// area reaches both packs' tracking, after the backend changed VRAM.
#include <new>

#include "enhance/hdtex_session.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"

using namespace hdtex;

namespace {

// Compares with the 1024 by 512 VRAM; a rectangle of exactly that size is not oversize.
bool oversize(int width, int height) { return width > 1024 || height > 512; }

int hook_active(void) { return gpu_hd_textures_active(); }
int hook_dump_enabled(void) { return gpu_hd_textures_dump_enabled(); }

// Filled by position, so the entries must keep the order of the struct's fields. Both tables last
// for the whole program, so a receiver may hold on to the pointer.
const GrHdTextureHooks kGpuHooks = {
    hook_active,
    hook_dump_enabled,
    gpu_hd_textures_invalidate,
    gpu_hd_textures_begin_upload,
    gpu_hd_textures_track_upload,
    gpu_hd_textures_begin_copy,
    gpu_hd_textures_end_copy,
    gpu_hd_textures_observe_draw,
    gpu_hd_textures_bind_vram,
};

const GlHdTextureHooks kGlHooks = {
    gpu_hd_textures_acquire_gl_draw,
    gpu_hd_textures_release_image,
    gpu_hd_textures_note_applied,
    gpu_hd_textures_note_gl_cache,
    gpu_hd_textures_bind_vram,
};

}  // namespace

namespace hdtex {

void session_register_hooks() {
    gr_register_hd_texture_hooks(&kGpuHooks);
    gl_renderer_register_hd_texture_hooks(&kGlHooks);
}

}  // namespace hdtex

extern "C" {

// Unlike gpu_hd_textures_bind_vram, which only swaps the pointer, this also drops the tracking
// built from the earlier memory.
void gpu_hd_textures_set_vram(uint16_t* vram) {
    s_hd.native_vram = vram;
    if (s_hd.session) session_reset_tracking(*s_hd.session);
}

void gpu_hd_textures_bind_vram(uint16_t* vram) { s_hd.native_vram = vram; }

// Only drops what was tracked under the target; gpu_hd_textures_track_upload records the new
// texels once they are in VRAM.
void gpu_hd_textures_begin_upload(int x, int y, int width, int height) {
    gpu_hd_textures_invalidate(x, y, width, height);
}

void gpu_hd_textures_invalidate(int x, int y, int width, int height) {
    Session* s = s_hd.session.get();
    if (!s || width <= 0 || height <= 0) return;
    if (oversize(width, height)) {
        session_reset_tracking(*s);
        return;
    }
    // The masks wrap a position into VRAM: x 1030 becomes 6 and -1 becomes 1023. Sizes are passed
    // unwrapped, having been checked above.
    repl_texture_pack_invalidate(s->replacements_pack, uint16_t(x & 0x3FF), uint16_t(y & 0x1FF), uint16_t(width),
                                 uint16_t(height));
}

// First half of a copy, run while the source and destination still hold their old texels;
// gpu_hd_textures_end_copy finishes it.
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int width, int height) {
    Session* s = s_hd.session.get();
    if (!s || !s_hd.native_vram) return;
    // Cleared first, so a start that fails cannot leave an earlier copy's flag for end_copy to act
    // on.
    s->copy_tracked = false;
    if (width < 1 || width > 1024 || height < 1 || height > 512) {
        session_reset_tracking(*s);
        return;
    }
    const int r = repl_texture_pack_begin_copy(s->replacements_pack, uint16_t(sx & 0x3FF), uint16_t(sy & 0x1FF),
                                               uint16_t(dx & 0x3FF), uint16_t(dy & 0x1FF), uint16_t(width),
                                               uint16_t(height), s_hd.native_vram, kVramWords);
    // Only a positive result leaves work for end_copy. Otherwise the destination is invalidated,
    // because its tracked contents are about to be overwritten.
    if (r > 0) s->copy_tracked = true;
    else repl_texture_pack_invalidate(s->replacements_pack, uint16_t(dx & 0x3FF), uint16_t(dy & 0x1FF),
                                      uint16_t(width), uint16_t(height));
}

void gpu_hd_textures_end_copy(void) {
    Session* s = s_hd.session.get();
    if (!s || !s->copy_tracked) return;
    // Cleared before the call, so a second end_copy without a new begin does nothing. If the pack
    // cannot finish, all tracking is dropped rather than left half updated.
    s->copy_tracked = false;
    if (repl_texture_pack_end_copy(s->replacements_pack, s_hd.native_vram, kVramWords) < 0)
        session_reset_tracking(*s);
}

void gpu_hd_textures_track_upload(int x, int y, int width, int height) {
    Session* s = s_hd.session.get();
    if (!s || !s_hd.native_vram || height < 1 || height > 512 || width < 1 || width > 1024) return;
    // An upload covering all of VRAM replaces everything tracked, so it resets instead of being
    // recorded as one texture.
    if (width == 1024 && height == 512) {
        session_reset_tracking(*s);
        return;
    }
    repl_texture_pack_track_upload(s->replacements_pack, uint16_t(x & 0x3FF), uint16_t(y & 0x1FF), uint16_t(width),
                                   uint16_t(height), s_hd.native_vram, kVramWords);
}

void gpu_hd_textures_restage(void) {
    if (s_hd.session) session_reset_tracking(*s_hd.session);
}

// Residency concerns the Hashes.ini pack kind only, which this build does not read.
int gpu_hd_textures_residency_save(uint8_t** out, size_t* out_size) {
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    return 0;
}
int gpu_hd_textures_residency_load(const uint8_t*, uint64_t) { return 0; }
// Deleting null does nothing, so the null from gpu_hd_textures_residency_save can be passed here.
void gpu_hd_textures_residency_free(uint8_t* image) { ::operator delete(image, std::nothrow); }

}  // extern "C"
