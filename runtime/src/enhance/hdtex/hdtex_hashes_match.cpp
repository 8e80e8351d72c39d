// Hashes.ini matching: the tracked upload that wholly holds what a draw
// samples, keyed by its checksum and the draw's palette checksum.
#include <algorithm>

#include "enhance/hdtex/hdtex_hashes.h"

namespace hdtex::hashes {

namespace {

// Both ends are inclusive, hence the + 1 wherever a size is taken.
struct Range {
    uint32_t start, end;
};

// Splits a coordinate span that wraps at 256 and returns the number of pieces: lo 240 and hi 15
// give 240-255 and 0-15.
int ranges(uint8_t lo, uint8_t hi, Range* out) {
    if (hi >= lo) {
        out[0] = {lo, hi};
        return 1;
    }
    out[0] = {lo, 255};
    out[1] = {0, hi};
    return 2;
}

// The sampled area split at the VRAM edges; at most 16 rectangles.
size_t sampled_rects(const HdTextureDrawQuery& q, Rect* out) {
    // Shift from texels to 16-bit VRAM words: four texels a word in mode 0, two in mode 1, one in
    // mode 2.
    const uint32_t s = q.mode == 0 ? 2 : q.mode == 1 ? 1 : 0;
    Range us[2], vs[2];
    const int nu = ranges(q.u_min, q.u_max, us), nv = ranges(q.v_min, q.v_max, vs);
    size_t n = 0;
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            // Each end is shifted before subtracting, so partly used words count: u 3 to 4 in mode
            // 0 touches words 0 and 1, giving w = 2.
            const uint32_t x = q.page_x + (us[i].start >> s), w = (us[i].end >> s) - (us[i].start >> s) + 1;
            const uint32_t y = q.page_y + vs[j].start, h = vs[j].end - vs[j].start + 1;
            for (const Fragment& f : physical_fragments(x, y, w, h)) out[n++] = {f.x, f.y, f.w, f.h};
        }
    return n;
}

// True if the upload's remaining fragments together hide every rectangle. Each fragment is cut out
// of what is left: a 64-wide rectangle over fragments 0-31 and 32-63 loses its left half, then its
// right. Any remainder fails the upload.
bool covers(const Upload& u, const Rect* rects, size_t n) {
    std::vector<Fragment> left, next;
    for (size_t i = 0; i < n; i++) {
        // The source offsets are left at 0 because only the position of the pieces matters here.
        left.assign(1, Fragment{rects[i].x, rects[i].y, rects[i].w, rects[i].h, 0, 0});
        for (const Fragment& f : u.fragments) {
            next.clear();
            for (const Fragment& piece : left) subtract_fragment(piece, {f.x, f.y, f.w, f.h}, next);
            left.swap(next);
            if (left.empty()) break;
        }
        if (!left.empty()) return false;
    }
    return true;
}

// Candidates in fixed storage while they fit; the growable list gives the same set.
template <class F>
void for_candidates(const HdTexturePack& p, const Rect* rects, size_t n, F&& f) {
    uint64_t fixed[64];
    size_t count = 0;
    bool spill = false;
    for (size_t i = 0; i < n && !spill; i++) {
        const Rect& r = rects[i];
        // The grid has 32 columns and 16 rows of 32 by 32 words. An x of 60 with w = 8 ends at 67,
        // so columns 1 and 2 are visited.
        const uint32_t row1 = std::min<uint32_t>((r.y + r.h - 1) >> 5, 15),
                       col1 = std::min<uint32_t>((r.x + r.w - 1) >> 5, 31);
        for (uint32_t row = r.y >> 5; row <= row1 && !spill; row++)
            for (uint32_t col = r.x >> 5; col <= col1 && !spill; col++)
                for (uint64_t serial : p.cells[col + row * 32]) {
                    // Repeats count towards the 64, as they are removed only after collecting.
                    if (count == 64) {
                        spill = true;
                        break;
                    }
                    fixed[count++] = serial;
                }
    }
    if (!spill) {
        // An upload is listed in each cell it touches, so the same serial can turn up several
        // times; left in, it would look like two matching uploads.
        std::sort(fixed, fixed + count);
        const size_t unique = size_t(std::unique(fixed, fixed + count) - fixed);
        f(fixed, unique);
        return;
    }
    // Starts over from the first rectangle, since the fixed list stopped partway.
    std::vector<uint64_t> all;
    for (size_t i = 0; i < n; i++) {
        const Rect& r = rects[i];
        const uint32_t row1 = std::min<uint32_t>((r.y + r.h - 1) >> 5, 15),
                       col1 = std::min<uint32_t>((r.x + r.w - 1) >> 5, 31);
        for (uint32_t row = r.y >> 5; row <= row1; row++)
            for (uint32_t col = r.x >> 5; col <= col1; col++)
                all.insert(all.end(), p.cells[col + row * 32].begin(), p.cells[col + row * 32].end());
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    f(all.data(), all.size());
}

}  // namespace

}  // namespace hdtex::hashes

using namespace hdtex::hashes;

// Returns 1 for a single match, 0 for none, 2 when the choice is ambiguous and -1 for a bad query.
// Except on 1, out stays zeroed.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureMatch* out) {
    if (out) *out = HdTextureMatch{};
    if (!pack || !query || query->mode > 2 || !query->vram || query->vram_words < kVramWords) return -1;
    const HdTextureDrawQuery& q = *query;
    Rect rects[16];
    const size_t n = sampled_rects(q, rects);
    int result = 0;
    for_candidates(*pack, rects, n, [&](const uint64_t* serials, size_t count) {
        if (count == 0) return;
        // Hashing the palette is put off until some candidate's texture checksum is known to the
        // pack, so draws without replacements skip it.
        bool known = false;
        for (size_t i = 0; i < count && !known; i++) {
            const auto it = pack->by_serial.find(serials[i]);
            known = it != pack->by_serial.end() && pack->texture_hashes.count(pack->uploads[it->second].hash);
        }
        if (!known) return;
        const uint32_t clut = hd_texture_hash_clut(q.vram, q.vram_words, q.clut_x, q.clut_y, q.mode);
        const Upload* hit = nullptr;
        const EntryRecord* entry = nullptr;
        for (size_t i = 0; i < count; i++) {
            const auto it = pack->by_serial.find(serials[i]);
            if (it == pack->by_serial.end()) continue;
            const Upload& u = pack->uploads[it->second];
            auto e = pack->entries.find(key_of(u.hash, clut));
            // An entry for the exact palette wins; the kIndexClut entry is a fallback for the
            // palette modes only.
            if (e == pack->entries.end() && q.mode != 2) e = pack->entries.find(key_of(u.hash, kIndexClut));
            // Coverage is tested last because it is the costly step and matters only for uploads
            // with an entry.
            if (e == pack->entries.end() || !covers(u, rects, n)) continue;
            // A second covering upload is ambiguous even if it leads to the same entry, and so is
            // a duplicate key; the search ends there.
            if (e->second.duplicate || hit) {
                result = 2;
                return;
            }
            hit = &u;
            entry = &e->second;
        }
        if (!hit) return;
        result = 1;
        // out is optional. The strings it receives point into the pack's entry, so they are valid
        // only as long as that entry.
        if (!out) return;
        const uint32_t s = q.mode == 0 ? 2 : q.mode == 1 ? 1 : 0;
        // The first sampled word, wrapped at the VRAM edges: page_x 960 with u_min 100 in mode 2
        // gives 1060, which becomes 36.
        const uint32_t px = (q.page_x + (q.u_min >> s)) % 1024, py = (q.page_y + q.v_min) % 512;
        *out = HdTextureMatch{entry->texture_hash,
                              entry->clut_hash,
                              entry->path.c_str(),
                              entry->ini_value.c_str(),
                              hit->serial,
                              hit->width,
                              hit->height,
                              0,
                              0};
        for (const Fragment& f : hit->fragments)
            if (px >= f.x && px < f.x + f.w && py >= f.y && py < f.y + f.h) {
                // Moves from VRAM to a place in the original upload, in words across: px 70 in a
                // fragment at x 64 with src_x 8 gives 14.
                out->offset_x = uint16_t(px - f.x + f.src_x);
                out->offset_y = uint16_t(py - f.y + f.src_y);
                break;
            }
    });
    return result;
}

// Unpacks the tpage word and hands over to hd_texture_pack_match, with the same results. For 0x9A,
// the low four bits give page_x 640, bit 4 gives page_y 256 and bits 7-8 give mode 1.
int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t tpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t* vram,
                               uint64_t vram_words, HdTextureMatch* out) {
    if (out) *out = HdTextureMatch{};
    const uint8_t mode = uint8_t((tpage >> 7) & 3);
    if (mode == 3) return -1;
    HdTextureDrawQuery q{uint16_t((tpage & 0xF) * 64),
                         uint16_t(tpage & 0x10 ? 256 : 0),
                         mode,
                         u_min,
                         u_max,
                         v_min,
                         v_max,
                         clut_x,
                         clut_y,
                         vram,
                         vram_words};
    return hd_texture_pack_match(pack, &q, out);
}
