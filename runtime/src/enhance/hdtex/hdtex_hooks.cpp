// The session's VRAM hooks: every upload, fill, copy, pixel write and drawn
// area reaches both packs' tracking, after the backend changed VRAM.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "enhance/hdtex/hdtex_session.h"
#include "enhance/enhance_faces.h"
#include "gpu/gpu_backend.h"

using namespace hdtex;

namespace {

bool oversize(int width, int height) { return width > 1024 || height > 512; }

// Starts a 16-byte header: magic, version, checksum of all VRAM, pack identity. The tracking image
// follows.
constexpr uint32_t kResidencyMagic = 0x52444850u;  // "PHDR"
constexpr uint32_t kResidencyVersion = 2;

// The rectangle's words out of VRAM, wrapping at its right and bottom edges; false when out of memory.
bool copy_rect(const uint16_t* vram, int x, int y, int width, int height, std::vector<uint16_t>& out) {
    try {
        out.resize(size_t(width) * height);
    } catch (const std::bad_alloc&) { return false; }
    for (int i = 0; i < height; i++) {
        // The masks wrap negative coordinates as well: -1 & 1023 is column 1023.
        const uint16_t* row = vram + size_t((y + i) & 511) * 1024;
        for (int j = 0; j < width; j++) out[size_t(i) * width + j] = row[(x + j) & 1023];
    }
    return true;
}

int hook_active(void) { return gpu_hd_textures_active(); }
int hook_dump_enabled(void) { return gpu_hd_textures_dump_enabled(); }

// The entries are matched by position, so their order must follow the struct. Some share a
// signature, and swapping those would still compile.
const GrHdTextureHooks kGpuHooks = {
    hook_active,
    hook_dump_enabled,
    gpu_hd_textures_invalidate,
    gpu_hd_textures_begin_upload,
    gpu_hd_textures_track_upload,
    gpu_hd_textures_begin_copy,
    gpu_hd_textures_end_copy,
    gpu_hd_textures_observe_draw,
    gpu_hd_textures_set_vram,  // the GPU binds VRAM when it initialises: tracking starts afresh
};

const GlHdTextureHooks kGlHooks = {
    gpu_hd_textures_acquire_gl_draw, gpu_hd_textures_release_image, gpu_hd_textures_note_applied,
    gpu_hd_textures_note_gl_cache,   gpu_hd_textures_bind_vram,     gpu_hd_textures_restage,
};

}  // namespace

namespace hdtex {

void session_register_hooks() {
    gr_register_hd_texture_hooks(&kGpuHooks);
    enhance_gl::register_hd_texture_hooks(&kGlHooks);
}

}  // namespace hdtex

extern "C" {

// New memory makes existing tracking meaningless, so it is reset. gpu_hd_textures_bind_vram below
// swaps the pointer and keeps the tracking.
void gpu_hd_textures_set_vram(uint16_t* vram) {
    s_hd.native_vram = vram;
    if (s_hd.session) session_reset_tracking(*s_hd.session);
}

void gpu_hd_textures_bind_vram(uint16_t* vram) { s_hd.native_vram = vram; }

// Removes the old owners of the area; gpu_hd_textures_track_upload then records the new one.
void gpu_hd_textures_begin_upload(int x, int y, int width, int height) {
    gpu_hd_textures_invalidate(x, y, width, height);
}

void gpu_hd_textures_invalidate(int x, int y, int width, int height) {
    Session* s = s_hd.session.get();
    if (!s || width <= 0 || height <= 0) return;
    if (oversize(width, height)) {
        // The Hashes.ini tracking ignores sizes beyond 1024 x 512, so passing one on would leave
        // stale uploads. Dropping everything covers such a write.
        session_reset_tracking(*s);
        return;
    }
    // Coordinates are reduced to VRAM's range first, so x -1 becomes 1023 and the packs handle the
    // wrap from there.
    hd_texture_pack_invalidate(s->hashes_pack, uint16_t(x & 0x3FF), uint16_t(y & 0x1FF), uint16_t(width),
                               uint16_t(height));
    repl_texture_pack_invalidate(s->replacements_pack, uint16_t(x & 0x3FF), uint16_t(y & 0x1FF), uint16_t(width),
                                 uint16_t(height));
}

void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int width, int height) {
    Session* s = s_hd.session.get();
    if (!s || !s_hd.native_vram) return;
    // Clears a flag left by an earlier copy that had no matching end, so the next end cannot act
    // on it.
    s->copy_tracked = false;
    if (width < 1 || width > 1024 || height < 1 || height > 512) {
        session_reset_tracking(*s);
        return;
    }
    // The Hashes.ini pack forgets what the copy overwrites; it does not follow copied content.
    hd_texture_pack_invalidate(s->hashes_pack, uint16_t(dx & 0x3FF), uint16_t(dy & 0x1FF), uint16_t(width),
                               uint16_t(height));
    const int r = repl_texture_pack_begin_copy(s->replacements_pack, uint16_t(sx & 0x3FF), uint16_t(sy & 0x1FF),
                                               uint16_t(dx & 0x3FF), uint16_t(dy & 0x1FF), uint16_t(width),
                                               uint16_t(height), s_hd.native_vram, kVramWords);
    // A positive result means the replacements pack follows this copy and expects the matching end
    // call. Otherwise the destination is forgotten, as for any other write.
    if (r > 0) s->copy_tracked = true;
    else
        repl_texture_pack_invalidate(s->replacements_pack, uint16_t(dx & 0x3FF), uint16_t(dy & 0x1FF), uint16_t(width),
                                     uint16_t(height));
}

void gpu_hd_textures_end_copy(void) {
    Session* s = s_hd.session.get();
    if (!s || !s->copy_tracked) return;
    s->copy_tracked = false;
    // A negative result means the copy could not be completed in the tracking, so all of it is
    // dropped rather than left half updated.
    if (repl_texture_pack_end_copy(s->replacements_pack, s_hd.native_vram, kVramWords) < 0) session_reset_tracking(*s);
}

void gpu_hd_textures_track_upload(int x, int y, int width, int height) {
    Session* s = s_hd.session.get();
    if (!s || !s_hd.native_vram || height < 1 || height > 512 || width < 1 || width > 1024) return;
    // An upload that fills VRAM replaces everything at once; it clears the tracking and is not
    // recorded as a texture.
    if (width == 1024 && height == 512) {
        session_reset_tracking(*s);
        return;
    }
    const UploadRect r{uint16_t(x & 0x3FF), uint16_t(y & 0x1FF), uint16_t(width), uint16_t(height)};
    uint32_t hash = 0;
    if (s->hashes_pack) {
        // A missed upload would leave stale tracking; without memory for the copy all tracking goes.
        std::vector<uint16_t> words;
        if (!copy_rect(s_hd.native_vram, x, y, width, height, words)) {
            session_reset_tracking(*s);
            return;
        }
        // The words are read back from VRAM, so the hash describes what is stored there. copy_rect
        // sizes the vector to exactly width * height, the count the call requires.
        hd_texture_pack_track_upload(s->hashes_pack, r.x, r.y, r.width, r.height, words.data(), words.size(), &hash);
    }
    repl_texture_pack_track_upload(s->replacements_pack, r.x, r.y, r.width, r.height, s_hd.native_vram, kVramWords);
    // Uploads whose hash the pack knows are the ones noted for gpu_hd_textures_restage. Without a
    // Hashes.ini pack the hash stays 0 and the first test stops here.
    if (s->hashes_pack && hd_texture_pack_has_texture(s->hashes_pack, hash)) note_recent_upload(*s, r);
}

// Rebuilds the Hashes.ini tracking from VRAM after a reset. Each noted rectangle is hashed again
// and tracked if the pack still knows the content. Where two overlap, the later one in the list
// takes the shared area.
void gpu_hd_textures_restage(void) {
    Session* s = s_hd.session.get();
    if (!s) return;
    session_reset_tracking(*s);
    if (!s->hashes_pack || !s_hd.native_vram) return;
    std::vector<uint16_t> words;
    for (const UploadRect& r : s->recent_uploads) {
        if (!copy_rect(s_hd.native_vram, r.x, r.y, r.width, r.height, words)) return;
        // Entries whose content changed since are skipped but kept.
        if (!hd_texture_pack_has_texture(s->hashes_pack, hd_texture_crc32_words_le(words.data(), words.size())))
            continue;
        hd_texture_pack_track_upload(s->hashes_pack, r.x, r.y, r.width, r.height, words.data(), words.size(), nullptr);
    }
}

// Saves the Hashes.ini tracking together with what it depends on: the VRAM content and the pack's
// key set. The replacements pack's state is not included. The caller frees the block with
// gpu_hd_textures_residency_free.
int gpu_hd_textures_residency_save(uint8_t** out, size_t* out_size) {
    if (out) *out = nullptr;
    if (out_size) *out_size = 0;
    Session* s = s_hd.session.get();
    if (!out || !out_size || !s || !s->hashes_pack || !s_hd.native_vram) return 0;
    uint8_t* tracking = nullptr;
    size_t n = 0;
    if (!hd_texture_pack_tracking_state_save(s->hashes_pack, &tracking, &n)) return 0;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(16 + n));
    if (!image) {
        // The tracking block is a separate allocation and must be freed on this path as well as
        // after the copy below.
        hd_texture_pack_tracking_state_free(tracking);
        return 0;
    }
    put32(image, kResidencyMagic);
    put32(image + 4, kResidencyVersion);
    put32(image + 8, hd_texture_crc32_words_le(s_hd.native_vram, kVramWords));
    put32(image + 12, hd_texture_pack_identity(s->hashes_pack));
    std::memcpy(image + 16, tracking, n);
    hd_texture_pack_tracking_state_free(tracking);
    *out = image;
    *out_size = 16 + n;
    return 1;
}

// Accepts an image when VRAM and the pack match those it was saved with, so VRAM must hold its
// restored content before this call. Any mismatch returns 0 and leaves the tracking as it is.
int gpu_hd_textures_residency_load(const uint8_t* image, uint64_t size) {
    Session* s = s_hd.session.get();
    if (!image || size < 16 || !s || !s->hashes_pack || !s_hd.native_vram) return 0;
    // The tests run left to right and stop at the first mismatch, so the checksum over all of VRAM
    // is reached after the cheap ones have passed.
    if (le32(image) != kResidencyMagic || le32(image + 4) != kResidencyVersion ||
        le32(image + 12) != hd_texture_pack_identity(s->hashes_pack) ||
        le32(image + 8) != hd_texture_crc32_words_le(s_hd.native_vram, kVramWords))
        return 0;
    // The size test above keeps size - 16 from wrapping; an image with nothing after the header
    // fails here.
    if (!hd_texture_pack_tracking_state_check(image + 16, size_t(size - 16))) return 0;
    return hd_texture_pack_tracking_state_load(s->hashes_pack, image + 16, size_t(size - 16));
}

void gpu_hd_textures_residency_free(uint8_t* image) { std::free(image); }

}  // extern "C"
