// The HD texture session's private record, shared by its files.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "enhance/hdtex/hdtex_hashes.h"
#include "enhance/hdtex/hdtex_repl.h"
#include "psx_hd_textures.h"

namespace hdtex {

struct UploadRect {
    uint16_t x, y, width, height;
};

// One composed image: the guest texels with decoded parts painted over them.
struct Composition {
    std::vector<uint64_t> signature;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    uint64_t key = 0;
    uint64_t last_used = 0;
    uint64_t part_mask = 0;
};

struct Session {
    std::string root;
    HdTexturePack* hashes_pack = nullptr;
    ReplTexturePack* replacements_pack = nullptr;
    bool replacements_enabled = false;
    bool dump_enabled = false;
    bool dump_failed = false;
    bool copy_tracked = false;
    std::string last_error;
    std::deque<std::string> diagnostic_texts;
    std::vector<std::shared_ptr<Composition>> compositions;
    uint64_t composition_bytes = 0;
    uint64_t use_clock = 0;
    std::vector<UploadRect> recent_uploads;
    uint64_t draw_queries = 0, matched_draws = 0, ready_draws = 0, applied_draws = 0, dumped_textures = 0,
             composition_hits = 0, composition_builds = 0, composition_pixels = 0, gl_uploads = 0, gl_evictions = 0;
    ~Session() {
        hd_texture_pack_destroy(hashes_pack);
        repl_texture_pack_destroy(replacements_pack);
    }
};

struct SessionState {
    std::unique_ptr<Session> session;
    uint16_t* native_vram = nullptr;
    bool dumps_suppressed = false;
    uint64_t generation = 0;
    uint64_t composition_serial = 0;
};
extern SessionState s_hd;

// The tracking reset: the renderer's HD cache and both packs' tracking.
void session_reset_tracking(Session& s);
// Recent uploads the Hashes.ini pack knows: no repeats, at most 256 entries and
// 0x80000 pixels while two or more are held.
void note_recent_upload(Session& s, const UploadRect& r);

// Composition: the signature (and the palette copy it reads), a cached
// composition for the signature and part mask, and a new one from the decoded parts.
std::vector<uint64_t> composition_signature(const HdTextureDrawQuery& q, const ReplTextureMatch* m, size_t count,
                                            uint16_t* palette);
std::shared_ptr<Composition> find_composition(Session& s, const std::vector<uint64_t>& signature, uint64_t mask);
std::shared_ptr<Composition> compose(Session& s, const HdTextureDrawQuery& q, const ReplTextureMatch* m,
                                     const ReplTexturePixels* parts, size_t count, std::vector<uint64_t>&& signature,
                                     const uint16_t* palette);
// Registers the session's hooks with the GPU forwarders and the renderer.
void session_register_hooks();

}  // namespace hdtex
