// Draw acquisition: the session turns a textured draw into a query, offers it
// to the dumper, and hands the renderer a decoded replacement that stays alive
// until the renderer releases it.
#include <algorithm>
#include <new>

#include "enhance/hdtex/hdtex_session.h"
#include "enhance/enhance_faces.h"

using namespace hdtex;

namespace {

// Keeps the pixels behind one acquired image alive. An acquisition fills one of the three holds,
// or none when the renderer already has the texture cached. The pointer travels in out->lease
// until release_lease ends it.
struct Lease {
    HdTexturePixels hashes{};
    ReplTexturePixels repl{};
    std::shared_ptr<Composition> composition;
};

// The handles of every part's decode, released together.
struct DecodedParts {
    // Sized like the match array in acquire and the 64-bit part mask, so part i has slot i and bit
    // i.
    ReplTexturePixels parts[64]{};
    ~DecodedParts() {
        for (ReplTexturePixels& p : parts) repl_texture_pixels_release(&p);
    }
};

// Several parts, or one that leaves texels of the draw uncovered, make one composed image.
bool acquire_composed(Session& s, const HdTextureDrawQuery& q, const ReplTextureMatch* m, size_t n, Lease& lease) {
    uint16_t palette[256];
    std::vector<uint64_t> signature = composition_signature(q, m, n, palette);
    // Shifting a 64-bit value by 64 is undefined, so 64 parts take the all-ones mask directly.
    // Three parts give (1 << 3) - 1 = 7.
    const uint64_t all = n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    // Asks first for the image with every part painted in; a hit needs no decode at all.
    lease.composition = find_composition(s, signature, all);
    if (lease.composition) return true;
    DecodedParts decoded;
    bool any = false;
    for (size_t i = 0; i < n; i++) {
        repl_texture_pack_request_decode(s.replacements_pack, m[i].entry);
        // Parts that are not decoded yet keep null pixels, and compose leaves them out. One
        // decoded part is enough to go on; when more arrive the part mask differs, so a fuller
        // image is built under a new key.
        any |= repl_texture_pack_acquire_decoded(s.replacements_pack, m[i].entry, &decoded.parts[i]) == 1;
    }
    if (!any) return false;
    // The composition owns its own pixel buffer, so the part decodes can be released when this
    // function returns.
    lease.composition = compose(s, q, m, decoded.parts, n, std::move(signature), palette);
    return lease.composition != nullptr;
}

void release_lease(Lease* lease) {
    hd_texture_pixels_release(&lease->hashes);
    repl_texture_pixels_release(&lease->repl);
    delete lease;
}

// Common end of the successful paths. From here the lease belongs to the image and is freed
// through gpu_hd_textures_release_image.
int ready(Session& s, GpuHdTextureImage* out, Lease* lease) {
    out->generation = s_hd.generation;
    out->lease = lease;
    s.ready_draws++;
    return 1;
}

// A Hashes.ini pack, when open, is the only one asked for replacements.
int acquire_hashes(Session& s, const HdTextureDrawQuery& q, GpuHdTextureImage* out) {
    HdTextureMatch m{};
    if (hd_texture_pack_match(s.hashes_pack, &q, &m) != 1) return 0;
    Lease* lease = new (std::nothrow) Lease;
    if (!lease) return 0;
    s.matched_draws++;
    // The decode goes on in the background; a later draw finds it ready.
    hd_texture_pack_request_decode(s.hashes_pack, m.texture_hash, m.clut_hash);
    // The draw already counts as matched here, but not as ready, so the two counters differ while
    // decodes are pending.
    if (hd_texture_pack_acquire_decoded(s.hashes_pack, m.texture_hash, m.clut_hash, &lease->hashes) != 1) {
        release_lease(lease);
        return 0;
    }
    // Mode 0 gives 4, mode 1 gives 2 and mode 2 gives 1.
    const int texels = 4 >> q.mode;  // texels per VRAM word
    out->pixels = lease->hashes.pixels;
    out->width = int32_t(lease->hashes.width);
    out->height = int32_t(lease->hashes.height);
    out->stride = int32_t(lease->hashes.stride);
    out->span_u = texels * m.upload_width;
    out->span_v = m.upload_height;
    // The upload offset counts VRAM words, so u_min is first rounded down to the first texel of
    // its word. In mode 0, u_min 37 becomes 36, and an offset_x of 2 moves the origin back 8
    // texels to 28.
    out->u_origin = (q.u_min & ~(texels - 1)) - texels * m.offset_x;
    out->v_origin = q.v_min - m.offset_y;
    out->key = uint64_t(m.texture_hash) << 32 | m.clut_hash;
    out->kind = m.clut_hash == 0xFFFFFFFFu ? 5 : 1;
    return ready(s, out, lease);
}

// The window maps t to (t & ~(mask * 8)) | ((offset & mask) * 8); without a
// mask the bounds stay as they are.
void window_bounds(int lo, int hi, uint32_t mask, uint32_t offset, uint8_t* out_min, uint8_t* out_max) {
    if (mask == 0) {
        *out_min = uint8_t(lo);
        *out_max = uint8_t(hi);
        return;
    }
    // Masking does not keep order, so mapping only the two ends is not enough. With mask 1 and
    // offset 0, the range 6..9 maps to 6, 7, 0, 1: the ends give 6 and 1, while the true bounds
    // are 0 and 7.
    int mn = 255, mx = 0;
    for (int t = lo; t <= hi; t++) {
        const int w = int((uint32_t(t) & ~(mask * 8)) | ((offset & mask) * 8)) & 255;
        mn = std::min(mn, w);
        mx = std::max(mx, w);
    }
    *out_min = uint8_t(mn);
    *out_max = uint8_t(mx);
}

// Steps 3 to 6 of every acquisition: false when the draw cannot be a query.
bool build_query(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* b, uint32_t window,
                 HdTextureDrawQuery* q) {
    // Mode 3 is refused here because the texel shifts used later only work for modes 0 to 2.
    if (!s_hd.native_vram || !b || ((tpage >> 7) & 3) == 3) return false;
    // The bounds are u_min, v_min, u_max, v_max, inclusive. Keeping them ordered and within 0..255
    // makes the narrowing to uint8_t in window_bounds lossless.
    if (b[0] < 0 || b[1] < 0 || b[2] > 255 || b[3] > 255 || b[0] > b[2] || b[1] > b[3]) return false;
    *q = HdTextureDrawQuery{};
    // The window packs four 5-bit fields: u mask at bit 0, v mask at bit 5, u offset at bit 10 and
    // v offset at bit 15.
    window_bounds(b[0], b[2], window & 31, (window >> 10) & 31, &q->u_min, &q->u_max);
    window_bounds(b[1], b[3], (window >> 5) & 31, (window >> 15) & 31, &q->v_min, &q->v_max);
    // The page base is in VRAM words and lines: a tpage of 0x1F gives page_x 960, page_y 256 and
    // mode 0.
    q->page_x = uint16_t((tpage & 0xF) * 64);
    q->page_y = (tpage & 0x10) ? 256 : 0;
    q->mode = uint8_t((tpage >> 7) & 3);
    q->clut_x = clut_x;
    q->clut_y = clut_y;
    q->vram = s_hd.native_vram;
    q->vram_words = kVramWords;
    return true;
}

// The first failed dump sets dump_failed, which stops further attempts for this session and keeps
// the message in last_error. A result of 0 changes nothing.
void offer_dump(Session& s, const HdTextureDrawQuery& q, int semi) {
    if (!s.dump_enabled || s.dump_failed || s_hd.dumps_suppressed) return;
    char msg[256] = {};
    const int r = repl_texture_pack_dump_draw(s.replacements_pack, &q, semi, msg, sizeof msg);
    if (r == 1) s.dumped_textures++;
    else if (r < 0) {
        s.dump_failed = true;
        s.last_error = msg;
    }
}

// Clears the output before it can refuse, so a 0 result leaves an empty image with no lease to
// release. A result of 1 carries a lease that the caller must give back.
int acquire(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds, uint32_t window, int semi,
            GpuHdTextureImage* out, bool ask_cache) {
    if (!out) return 0;
    *out = GpuHdTextureImage{};
    Session* s = s_hd.session.get();
    if (!s) return 0;
    s->draw_queries++;
    HdTextureDrawQuery q;
    if (!build_query(tpage, clut_x, clut_y, bounds, window, &q)) return 0;
    // Dumping comes before the replacement switch, so textures can be dumped while replacements
    // are off.
    offer_dump(*s, q, semi);
    if (!s->replacements_enabled) return 0;
    if (s->hashes_pack) return acquire_hashes(*s, q, out);
    ReplTextureMatch m[64];
    uint64_t n = 0;
    if (repl_texture_pack_match_parts(s->replacements_pack, &q, semi, m, 64, &n) != 1 || n == 0) return 0;
    const ReplTextureMatch& p = m[0];
    // One part is used directly only if it covers the whole draw. Its far edge is exclusive while
    // u_max is inclusive: a part at 0 with width 64 covers u_max 63 but not 64.
    const bool single = n == 1 && p.part_u <= q.u_min && p.part_v <= q.v_min && p.part_u + p.part_width > q.u_max &&
        p.part_v + p.part_height > q.v_max;
    Lease* lease = new (std::nothrow) Lease;
    if (!lease) return 0;
    s->matched_draws++;
    if (!single) {
        // Composing allocates vectors and may throw. The lease is a raw pointer, so it has to be
        // released on this path too.
        try {
            if (!acquire_composed(*s, q, m, size_t(n), *lease)) {
                release_lease(lease);
                return 0;
            }
        } catch (...) {
            release_lease(lease);
            return 0;
        }
        // The pixels stay valid even if the session evicts this composition, because the lease
        // shares ownership of it.
        const Composition& c = *lease->composition;
        out->pixels = c.pixels.data();
        out->width = int32_t(c.width);
        out->height = int32_t(c.height);
        out->stride = int32_t(4 * c.width);
        out->u_origin = q.u_min;
        out->v_origin = q.v_min;
        out->span_u = q.u_max - q.u_min + 1;
        out->span_v = q.v_max - q.v_min + 1;
        out->key = c.key;
        out->kind = 4;
        return ready(*s, out, lease);
    }
    int32_t w = 0, h = 0;
    // On a cache hit the pixels stay null and no decode is requested; the renderer finds its
    // texture by key and generation.
    if (ask_cache && enhance_gl::hd_texture_cached(p.entry, s_hd.generation, &w, &h)) {
        out->width = w;
        out->height = h;
        out->stride = 4 * w;
    } else {
        repl_texture_pack_request_decode(s->replacements_pack, p.entry);
        if (repl_texture_pack_acquire_decoded(s->replacements_pack, p.entry, &lease->repl) != 1) {
            release_lease(lease);
            return 0;
        }
        out->pixels = lease->repl.pixels;
        out->width = lease->repl.width;
        out->height = lease->repl.height;
        out->stride = lease->repl.stride;
    }
    out->u_origin = p.u_origin;
    out->v_origin = p.v_origin;
    out->span_u = p.span_u;
    out->span_v = p.span_v;
    // The same value is passed to hd_texture_cached above, so a texture stored under this key is
    // found by a later draw.
    out->key = p.entry;
    out->kind = p.key.semi_transparent ? 3 : 2;
    return ready(*s, out, lease);
}

}  // namespace

extern "C" {

// May answer with null pixels and only a size, when the renderer's cache already holds the
// texture.
int gpu_hd_textures_acquire_gl_draw(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds,
                                    uint32_t texture_window, int semi_transparent, GpuHdTextureImage* out) {
    return acquire(tpage, clut_x, clut_y, bounds, texture_window, semi_transparent, out, true);
}

// Never asks the renderer's cache, so a single replacement comes from the pack's decoded pixels.
int gpu_hd_textures_acquire_draw(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds,
                                 uint32_t texture_window, int semi_transparent, GpuHdTextureImage* out) {
    return acquire(tpage, clut_x, clut_y, bounds, texture_window, semi_transparent, out, false);
}

// The image is cleared after its lease is freed, so releasing the same structure twice does
// nothing the second time.
void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
    if (!image) return;
    if (Lease* lease = static_cast<Lease*>(image->lease)) release_lease(lease);
    *image = GpuHdTextureImage{};
}

// Offers a draw for dumping without acquiring an image. It leaves before building the query when
// dumping is off or has failed, so such draws are not counted.
void gpu_hd_textures_observe_draw(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int32_t* bounds,
                                  uint32_t texture_window, int semi_transparent) {
    Session* s = s_hd.session.get();
    if (!s || !s->dump_enabled || s->dump_failed) return;
    HdTextureDrawQuery q;
    if (!build_query(tpage, clut_x, clut_y, bounds, texture_window, &q)) return;
    s->draw_queries++;
    offer_dump(*s, q, semi_transparent);
}

}  // extern "C"
