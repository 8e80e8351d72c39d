// Composition of several replacement parts into one image for a draw: the
// guest texels as colour, with every decoded part painted over its area at
// the finest part's resolution; cached by a signature of all it depends on.
#include <algorithm>
#include <cmath>

#include "enhance/hdtex/hdtex_session.h"

namespace hdtex {

namespace {

constexpr uint32_t kMaxSide = 8192;
// Bounds a single image as well as the whole cache. An image of 4096 x 4096 x 4 bytes is exactly
// this size and still passes.
constexpr uint64_t kMaxBytes = 0x4000000;
constexpr size_t kMaxCompositions = 256;

// Base-2 logarithm of the texels per VRAM word: 2, 1 and 0 for modes 0, 1 and 2, so u >> shift is
// the word offset in the page.
inline int shift_of(uint8_t mode) { return 2 - mode; }

// Scales 0..31 to 0..255 with rounding: 31 gives 255 and 16 gives 4095 / 31 = 132.
uint8_t expand5(uint32_t c) { return uint8_t((c * 255 + 15) / 31); }

// A source pixel's class: 0 transparent, 128 semi-transparent, 255 opaque.
int pixel_class(const uint8_t* p, bool semi) {
    // The class decides which neighbours may blend in part_layer; -1 equals none of the classes
    // compared there.
    if (semi) {
        if (!p[0] && !p[1] && !p[2] && !p[3]) return -1;  // never contributes
        if (p[3] < 243) return 128;
        return p[0] || p[1] || p[2] ? 255 : 0;
    }
    return p[3] >= 128 ? 255 : 0;
}

// Fills every pixel of the image from VRAM, so areas that no decoded part covers show the guest's
// own texels.
void guest_layer(const HdTextureDrawQuery& q, const uint16_t* palette, Composition& c, uint32_t span_u,
                 uint32_t span_v) {
    const int sh = shift_of(q.mode);
    for (uint32_t y = 0; y < c.height; y++) {
        // Samples at the pixel's centre in integer arithmetic. With height 4 over a span of 2,
        // rows 0 to 3 read texel rows 0, 0, 1, 1.
        const uint32_t v = q.v_min + uint32_t((uint64_t(2 * y + 1) * span_v) / (2 * uint64_t(c.height)));
        const uint16_t* row = q.vram + size_t(q.page_y + v) * 1024;
        for (uint32_t x = 0; x < c.width; x++) {
            const uint32_t u = q.u_min + uint32_t((uint64_t(2 * x + 1) * span_u) / (2 * uint64_t(c.width)));
            // This read has no bounds check of its own; compose has already refused draws that
            // reach past the last VRAM column or line.
            const uint16_t word = row[q.page_x + (u >> sh)];
            uint16_t colour = word;
            // Indexed texels sit lowest bits first. In mode 0, u = 6 reads word 1 of the page and
            // takes bits 8 to 11.
            if (q.mode == 0) colour = palette[(word >> (4 * (u & 3))) & 0xF];
            else if (q.mode == 1) colour = palette[(word >> (8 * (u & 1))) & 0xFF];
            uint8_t* o = &c.pixels[(size_t(y) * c.width + x) * 4];
            o[0] = expand5(colour & 31);
            o[1] = expand5((colour >> 5) & 31);
            o[2] = expand5((colour >> 10) & 31);
            // Colour 0 is transparent, bit 15 makes a texel semi-transparent, and the rest is
            // opaque.
            o[3] = colour == 0 ? 0 : (colour & 0x8000) ? 128 : 255;
        }
    }
}

// Paints one part over its area. A transparent source pixel writes zeros, so it erases the guest
// texel instead of letting it show, and a later part overwrites an earlier one.
void part_layer(const HdTextureDrawQuery& q, const ReplTextureMatch& m, const ReplTexturePixels& img, bool linear,
                Composition& c, uint32_t span_u, uint32_t span_v) {
    const int W = img.width, H = img.height;
    const double left = m.part_u, top = m.part_v, pw = m.part_width, ph = m.part_height;
    const auto clampi = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
    // Floor and ceil give a range that may hold a pixel too many at its edges; the centre tests
    // inside the loops drop those. A part at texel 8 of a 32-texel span drawn 64 pixels wide
    // starts at pixel 16.
    const int x0 = clampi(std::floor((left - q.u_min) * c.width / span_u), int(c.width));
    const int x1 = clampi(std::ceil((left + pw - q.u_min) * c.width / span_u), int(c.width));
    const int y0 = clampi(std::floor((top - q.v_min) * c.height / span_v), int(c.height));
    const int y1 = clampi(std::ceil((top + ph - q.v_min) * c.height / span_v), int(c.height));
    if (x0 >= x1 || y0 >= y1) return;
    const bool semi = m.key.semi_transparent != 0;
    const auto at = [&](int x, int y) { return img.pixels + size_t(y) * img.stride + size_t(x) * 4; };
    for (int y = y0; y < y1; y++) {
        const double V = q.v_min + (y + 0.5) * span_v / c.height;
        if (V < top || V >= top + ph) continue;
        // Source coordinates follow the replacement's origin and span, while part_u, part_v and
        // the part size only limit the area painted.
        const double py = H * (V - m.v_origin) / m.span_v;
        for (int x = x0; x < x1; x++) {
            const double U = q.u_min + (x + 0.5) * span_u / c.width;
            if (U < left || U >= left + pw) continue;
            const double px = W * (U - m.u_origin) / m.span_u;
            const int nx = std::clamp(int(std::floor(px)), 0, W - 1), ny = std::clamp(int(std::floor(py)), 0, H - 1);
            const uint8_t* p = at(nx, ny);
            uint8_t* o = &c.pixels[(size_t(y) * c.width + x) * 4];
            int cls;
            if (semi) {
                if (!p[0] && !p[1] && !p[2] && !p[3]) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                if (p[3] < 243) cls = 128;
                else if (!p[0] && !p[1] && !p[2]) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                } else cls = 255;
            } else {
                if (p[3] < 128) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                cls = 255;
            }
            // Alpha comes from the nearest pixel even with linear filtering, so it stays one of
            // the fixed classes and is never a blended value.
            o[3] = uint8_t(cls);
            if (!linear) {
                o[0] = p[0], o[1] = p[1], o[2] = p[2];
                continue;
            }
            // Pixel centres lie at half positions. For px = 3.25, fx is 2.75, so column 2 weighs
            // 0.25 and column 3 weighs 0.75.
            const double fx = px - 0.5, fy = py - 0.5;
            const int bx = int(std::floor(fx)), by = int(std::floor(fy));
            const double ax = fx - bx, ay = fy - by;
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int j = 0; j < 2; j++)
                for (int i = 0; i < 2; i++) {
                    const uint8_t* n = at(std::clamp(bx + i, 0, W - 1), std::clamp(by + j, 0, H - 1));
                    // Neighbours of another class are left out, which keeps the colour of
                    // transparent pixels from bleeding into the edge.
                    if (pixel_class(n, semi) != cls) continue;
                    const double w = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
                    for (int k = 0; k < 3; k++) sum[k] += w * n[k];
                    weight += w;
                }
            // Dividing by the weight that is left makes up for skipped neighbours; with no weight
            // at all the nearest pixel's colour is used.
            for (int k = 0; k < 3; k++)
                o[k] = weight > 0 ? uint8_t(std::clamp(sum[k] / weight + 0.5, 0.0, 255.0)) : p[k];
        }
    }
}

}  // namespace

// Collects everything the composed image depends on except which parts are decoded, which is the
// separate mask. It also fills the caller's palette of up to 256 entries, which guest_layer later
// reads; mode 2 leaves it untouched.
std::vector<uint64_t> composition_signature(const HdTextureDrawQuery& q, const ReplTextureMatch* m, size_t count,
                                            uint16_t* palette) {
    const int sh = shift_of(q.mode);
    const uint16_t* row = q.vram + size_t(q.clut_y & 511) * 1024;
    const size_t entries = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    // The palette wraps within its VRAM line: with clut_x 1020, entry 5 comes from column 1.
    for (size_t i = 0; i < entries; i++) palette[i] = row[(q.clut_x + i) & 1023];
    std::vector<uint64_t> sig;
    sig.reserve(5 + 10 * count);
    sig.push_back(uint64_t(q.mode) << 32 | uint64_t(q.page_y) << 16 | q.page_x);
    sig.push_back(uint64_t(q.u_min) | uint64_t(q.v_min) << 8 | uint64_t(q.u_max) << 16 | uint64_t(q.v_max) << 24);
    // Hashing the texels makes a changed VRAM area miss the cache. The width counts words: in mode
    // 0, u 5..18 touches words 1 to 4, so 4 words.
    sig.push_back(repl_texture_hash_rect(q.vram, q.vram_words, uint16_t(q.page_x + (q.u_min >> sh)),
                                         uint16_t(q.page_y + q.v_min), uint16_t((q.u_max >> sh) - (q.u_min >> sh) + 1),
                                         uint16_t(q.v_max - q.v_min + 1)));
    sig.push_back(repl_texture_hash_words_le(palette, entries));
    // The filter changes the pixels, so switching it must not find images built the other way.
    sig.push_back(s_hd.session && repl_texture_pack_linear_filter(s_hd.session->replacements_pack) ? 1 : 0);
    const auto u32 = [](int32_t v) { return uint64_t(uint32_t(v)); };
    for (size_t i = 0; i < count; i++)
        for (uint64_t w : {m[i].entry, u32(m[i].u_origin), u32(m[i].v_origin), uint64_t(m[i].span_u),
                           uint64_t(m[i].span_v), u32(m[i].part_u), u32(m[i].part_v), uint64_t(m[i].part_width),
                           uint64_t(m[i].part_height), uint64_t(m[i].key.semi_transparent)})
            sig.push_back(w);
    return sig;
}

// Needs an exact match of mask and signature. A hit refreshes last_used, which protects the image
// from eviction in compose.
std::shared_ptr<Composition> find_composition(Session& s, const std::vector<uint64_t>& signature, uint64_t mask) {
    for (const auto& c : s.compositions)
        if (c->part_mask == mask && c->signature == signature) {
            s.composition_hits++;
            c->last_used = ++s.use_clock;
            return c;
        }
    return nullptr;
}

// Builds the image from the decoded parts, or returns null when the draw leaves VRAM or the result
// would be too large. The signature is moved from only when a new image is built.
std::shared_ptr<Composition> compose(Session& s, const HdTextureDrawQuery& q, const ReplTextureMatch* m,
                                     const ReplTexturePixels* parts, size_t count, std::vector<uint64_t>&& signature,
                                     const uint16_t* palette) {
    const int sh = shift_of(q.mode);
    if ((q.u_max >> sh) + q.page_x > 1023 || q.page_y + q.v_max > 511) return nullptr;
    const bool linear = repl_texture_pack_linear_filter(s.replacements_pack) != 0;
    uint64_t mask = 0;
    // Starting at 1 keeps the image from being coarser than the guest texels. Each axis takes the
    // largest ratio: 128 pixels over a span of 32 texels gives 4.
    double sx = 1.0, sy = 1.0;
    for (size_t i = 0; i < count; i++) {
        if (!parts[i].pixels) continue;
        mask |= uint64_t(1) << i;
        sx = std::max(sx, double(parts[i].width) / m[i].span_u);
        sy = std::max(sy, double(parts[i].height) / m[i].span_v);
    }
    // The caller looked only for the complete image; this finds one built earlier from the same
    // incomplete set of parts.
    if (auto hit = find_composition(s, signature, mask)) return hit;
    const uint32_t span_u = q.u_max - q.u_min + 1, span_v = q.v_max - q.v_min + 1;
    const double w = std::ceil(sx * span_u), h = std::ceil(sy * span_v);
    if (w > kMaxSide || h > kMaxSide || w * h * 4 > double(kMaxBytes)) return nullptr;
    const uint32_t out_w = uint32_t(w), out_h = uint32_t(h);
    const uint64_t bytes = uint64_t(out_w) * out_h * 4;
    // Evicts the least recently used images until both count and bytes fit. The size check above
    // ensures that the new image fits an empty cache, so the loop can end. Evicted images still
    // held by a lease live on outside the byte count.
    while (!s.compositions.empty() &&
           (s.compositions.size() > kMaxCompositions - 1 || s.composition_bytes + bytes > kMaxBytes)) {
        auto oldest = std::min_element(s.compositions.begin(), s.compositions.end(),
                                       [](const auto& a, const auto& b) { return a->last_used < b->last_used; });
        s.composition_bytes -= (*oldest)->pixels.size();
        s.compositions.erase(oldest);
    }
    auto c = std::make_shared<Composition>();
    c->signature = std::move(signature);
    c->width = out_w;
    c->height = out_h;
    c->part_mask = mask;
    c->pixels.assign(bytes, 0);
    s.composition_builds++;
    s.composition_pixels += uint64_t(out_w) * out_h;
    // The guest texels must go first, since the parts are painted over them in match order.
    guest_layer(q, palette, *c, span_u, span_v);
    for (size_t i = 0; i < count; i++)
        if (parts[i].pixels) part_layer(q, m[i], parts[i], linear, *c, span_u, span_v);
    // A fresh serial gives each build its own key, so a rebuilt image is not taken for an older
    // one; bit 63 marks the key as a composition's.
    c->key = ++s_hd.composition_serial | (uint64_t(1) << 63);
    c->last_used = ++s.use_clock;
    s.compositions.push_back(c);
    s.composition_bytes += bytes;
    return c;
}

}  // namespace hdtex
