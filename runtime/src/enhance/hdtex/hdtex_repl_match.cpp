// Matching draws against a replacements pack: upload entries through tracked
// sources whose snapshot hash equals theirs, page entries by hashing regions of
// the live page. Both searches are bounded and their answers cached.
#include <algorithm>

#include "enhance/hdtex/hdtex_repl.h"

namespace hdtex {

// Turns a texel range within a page into a rectangle of 16-bit VRAM words, and returns false for
// queries that cannot be looked up. Dumping uses it as well, so both sides agree on which words a
// draw touches.
bool query_rect(const HdTextureDrawQuery& q, Rect* rect) {
    if (!q.vram || q.vram_words < kVramWords || q.mode > 2 || q.u_min > q.u_max || q.v_min > q.v_max) return false;
    // page_x must be a multiple of 64 no greater than 960, and page_y must be 0 or 256.
    if ((q.page_x & ~0x3C0u) || (q.page_y != 0 && q.page_y != 256)) return false;
    const uint32_t page_w = q.mode == 0 ? 64 : q.mode == 1 ? 128 : 256;
    // Pages that would run past the right edge of VRAM are refused: mode 1 at page_x 960 would end
    // at 1088.
    if (q.page_x + page_w > 1024) return false;
    // The shift converts texels to words: 2 for mode 0, 1 for mode 1, 0 for mode 2. In mode 0 with
    // page_x 64 and u from 10 to 21, x is 66 and the width is 5 - 2 + 1 = 4 words.
    const int s = 2 - q.mode;
    rect->x = q.page_x + (q.u_min >> s);
    // The OR acts as an addition as long as v_min is below 256, because page_y is 0 or 256.
    rect->y = q.page_y | q.v_min;
    rect->width = (q.u_max >> s) - (q.u_min >> s) + 1;
    rect->height = q.v_max - q.v_min + 1;
    return rect->width && rect->height && q.page_x + (q.u_max >> s) < 1024 && rect->y + rect->height <= 512;
}

}  // namespace hdtex

using namespace hdtex;

namespace {

constexpr size_t kMaxCandidates = 4096, kMaxRegions = 4096, kMaxParts = 256, kMatchCache = 256;
// Counts only bytes hashed afresh in one search. A mode 0 page of 64x256 words is 32768 bytes, so
// 128 of them use up the budget.
constexpr uint64_t kMaxHashBytes = 4194304;

// Compares the VRAM pointer, not its contents. A cached answer therefore holds only while the
// texels and palette behind it are unchanged, and the cache has to be dropped when they are
// written.
bool same_query(const MatchCache& m, const HdTextureDrawQuery& q, uint32_t semi) {
    const HdTextureDrawQuery& c = m.query;
    return m.semi_transparent == semi && c.vram == q.vram && c.page_x == q.page_x && c.page_y == q.page_y &&
        c.mode == q.mode && c.clut_x == q.clut_x && c.clut_y == q.clut_y && c.u_min == q.u_min && c.u_max == q.u_max &&
        c.v_min == q.v_min && c.v_max == q.v_max;
}

bool palette_ok(const ReplTextureKey& k, const HdTextureDrawQuery& q) {
    // A direct-colour entry must carry a zero palette hash.
    if (q.mode == 2) return k.palette_hash == 0;
    const uint32_t size = q.mode == 0 ? 16 : 256;
    // The range and position tests come before the hash, because they keep its read inside the
    // palette's row.
    if (k.palette_min > k.palette_max || k.palette_max >= size) return false;
    if (q.clut_x > 1023 || (q.clut_x & 15) || q.clut_y > 511) return false;
    uint32_t n;
    if (k.palette_min == 0 && k.palette_max == size - 1) {
        n = std::min<uint32_t>(size, 1024 - q.clut_x);
    } else {
        n = uint32_t(k.palette_max) - k.palette_min + 1;
        if (uint32_t(q.clut_x) + k.palette_max > 1023) return false;
    }
    return repl_texture_hash_words_le(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, n) == k.palette_hash;
}

// State of a single lookup. It is filled by position in repl_texture_pack_match_parts, so
// reordering the members would break that initialiser. Once overflow is set, both walks stop and
// the result is thrown away as a whole, never returned in part.
struct Search {
    ReplTexturePack* pack;
    const HdTextureDrawQuery& q;
    Rect r;
    // Texels per VRAM word: 4, 2 or 1 for modes 0, 1 and 2.
    int z;
    size_t candidates = 0;
    bool overflow = false;
    std::vector<ReplTextureMatch> found;

    // One candidate entry placed at page texel (U, V) and bounded by B (VRAM words).
    void add(uint32_t index, int32_t U, int32_t V, const Rect& B) {
        // Both limits are tested before any palette is hashed, so an entry shared by thousands of
        // names cannot make one draw arbitrarily slow.
        if (++candidates > kMaxCandidates || found.size() >= kMaxParts) {
            overflow = true;
            return;
        }
        const Entry& e = pack->entries[index];
        const ReplTextureKey& k = e.key;
        if (!palette_ok(k, q)) return;
        // Intersects three boxes in page texels: the bounding area, the entry and the draw. The
        // arithmetic is signed because an area may start left of the page: B.x 32 with page_x 64
        // and z 4 gives -128.
        const int32_t left = std::max({(int32_t(B.x) - q.page_x) * z, U, int32_t(q.u_min)});
        const int32_t right = std::min({(int32_t(B.x + B.width) - q.page_x) * z, U + k.width, int32_t(q.u_max) + 1});
        const int32_t top = std::max({int32_t(B.y) - q.page_y, V, int32_t(q.v_min)});
        const int32_t bottom = std::min({int32_t(B.y + B.height) - q.page_y, V + k.height, int32_t(q.v_max) + 1});
        if (right <= left || bottom <= top) return;
        ReplTextureMatch m{};
        m.key = k;
        // Stored as index plus one, so a zero-initialised match names no entry; the ambiguity test
        // subtracts the one again.
        m.entry = uint64_t(index) + 1;
        // Borrowed from the entry's own string, so neither a returned nor a cached match may
        // outlive the pack's entries.
        m.path = e.path.c_str();
        m.u_origin = U;
        m.v_origin = V;
        m.span_u = k.width;
        m.span_v = k.height;
        m.part_u = left;
        m.part_v = top;
        m.part_width = uint16_t(right - left);
        m.part_height = uint16_t(bottom - top);
        found.push_back(m);
    }

    // Looks up each overlapping upload by its snapshot hash and places the entries found relative
    // to the draw's page.
    void uploads() {
        auto& index = pack->upload_index[q.mode];
        for (const Upload& u : pack->uploads) {
            if (overflow) return;
            if (!overlaps(u.rect, r)) continue;
            const Source& s = *u.source;
            u.source->used = 1;
            const auto it = index.find(s.hash);
            if (it == index.end()) continue;
            for (uint32_t i : it->second) {
                if (overflow) return;
                const ReplTextureKey& k = pack->entries[i].key;
                // The entry's area in VRAM words. With z 4, an offset_x of 8 and a width of 32
                // start two words into the source and span eight.
                const Rect region{s.rect.x + k.offset_x / z, s.rect.y + k.offset_y, uint32_t(k.width / z), k.height};
                // The index is keyed by hash alone, so the source size is checked here before an
                // entry counts as a match.
                if (k.source_width == s.rect.width && k.source_height == s.rect.height && overlaps(region, r)) {
                    // Moves the entry into page texels: offset 8 in a source at x 320, seen from
                    // page_x 256 with z 4, lands at 8 + 4 * 64 = 264. Clipping uses the upload's
                    // rectangle, not the source's.
                    add(i, int32_t(k.offset_x) + z * (int32_t(s.rect.x) - q.page_x),
                        int32_t(s.rect.y + k.offset_y) - q.page_y, u.rect);
                } else {
                    // Rejected entries use up the budget too, so a long list under one hash is
                    // still bounded.
                    if (++candidates > kMaxCandidates) overflow = true;
                }
            }
        }
    }

    // Page entries are grouped by rectangle, so a region of the live page is hashed once and then
    // compared with all entries for that rectangle.
    void pages() {
        size_t regions = 0;
        uint64_t hashed = 0;
        for (auto& [packed, g] : pack->page_groups[q.mode]) {
            if (overflow) return;
            const Rect region{q.page_x + g.rect.x / z, q.page_y + g.rect.y, g.rect.width / z, g.rect.height};
            if (!region.width || !overlaps(region, r)) continue;
            if (++regions > kMaxRegions) {
                overflow = true;
                return;
            }
            const RectHash* cached = nullptr;
            for (const RectHash& h : pack->hash_cache)
                if (h.vram == q.vram && h.rect.x == region.x && h.rect.y == region.y && h.rect.width == region.width &&
                    h.rect.height == region.height)
                    cached = &h;
            uint64_t hash;
            if (cached) {
                hash = cached->hash;
            } else {
                // Two bytes per word, added before hashing so that the limit is enforced before
                // the work is done. Cache hits cost nothing here.
                hashed += uint64_t(region.width) * region.height * 2;
                if (hashed > kMaxHashBytes) {
                    overflow = true;
                    return;
                }
                hash = repl_texture_hash_rect(q.vram, q.vram_words, uint16_t(region.x), uint16_t(region.y),
                                              uint16_t(region.width), uint16_t(region.height));
                // A limit of zero turns caching off; otherwise the oldest hash makes room for the
                // new one. Like the match cache, these hashes go stale when VRAM under them
                // changes.
                if (pack->max_hash_cache_entries) {
                    if (pack->hash_cache.size() >= pack->max_hash_cache_entries)
                        pack->hash_cache.erase(pack->hash_cache.begin());
                    pack->hash_cache.push_back({region, hash, q.vram});
                }
            }
            const auto it = g.by_hash.find(hash);
            if (it == g.by_hash.end()) continue;
            for (uint32_t i : it->second) {
                if (overflow) return;
                add(i, int32_t(g.rect.x), int32_t(g.rect.y), region);
            }
        }
    }
};

// Leaves out semi_transparent and the path on purpose of the merge below: two variants that differ
// only in that flag count as one part.
bool same_part(const ReplTextureMatch& a, const ReplTextureMatch& b) {
    return a.key.kind == b.key.kind && a.key.format == b.key.format && a.key.hash == b.key.hash &&
        a.key.palette_hash == b.key.palette_hash && a.key.palette_min == b.key.palette_min &&
        a.key.palette_max == b.key.palette_max && a.u_origin == b.u_origin && a.v_origin == b.v_origin &&
        a.span_u == b.span_u && a.span_v == b.span_v && a.part_u == b.part_u && a.part_v == b.part_v &&
        a.part_width == b.part_width && a.part_height == b.part_height;
}

// Page entries come before uploads, whose kind is 0, then larger areas before smaller ones. Entry
// index and position break ties, so the order is the same each time.
bool part_before(const ReplTextureMatch& a, const ReplTextureMatch& b) {
    if (a.key.kind != b.key.kind) return a.key.kind > b.key.kind;
    const uint32_t aa = uint32_t(a.span_u) * a.span_v, ba = uint32_t(b.span_u) * b.span_v;
    if (aa != ba) return aa > ba;
    if (a.entry != b.entry) return a.entry < b.entry;
    if (a.part_v != b.part_v) return a.part_v < b.part_v;
    return a.part_u < b.part_u;
}

}  // namespace

// Returns 1 with parts, 0 for no match, 2 when an ambiguous entry is involved, and -1 for bad
// arguments, an exceeded budget or too small a buffer. out_count stays 0 unless parts are handed
// back, and out may be null only with capacity 0.
int repl_texture_pack_match_parts(ReplTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  ReplTextureMatch* out, uint64_t capacity, uint64_t* out_count) {
    if (out_count) *out_count = 0;
    if (!pack || !query || !out_count || (!out && capacity)) return -1;
    Rect r{};
    if (!query_rect(*query, &r)) return 0;
    const uint32_t semi = semi_transparent != 0;
    try {
        for (const MatchCache& m : pack->match_cache) {
            if (!same_query(m, *query, semi)) continue;
            if (m.matches.size() > capacity) return -1;
            std::copy(m.matches.begin(), m.matches.end(), out);
            *out_count = m.matches.size();
            return m.result;
        }
        Search s{pack, *query, r, 4 >> query->mode, 0, false, {}};
        s.uploads();
        if (!s.overflow) s.pages();
        // Noted once per pack, otherwise each costly draw would add the same text and raise the
        // ignored count.
        if (s.overflow && !pack->budget_noted) {
            note(pack, "page candidate geometry/hash budget exceeded");
            pack->budget_noted = true;
        }
        std::vector<ReplTextureMatch> parts;
        int result;
        if (s.overflow) {
            result = -1;
        } else {
            for (const ReplTextureMatch& c : s.found) {
                auto kept = std::find_if(parts.begin(), parts.end(),
                                         [&](const ReplTextureMatch& k) { return same_part(k, c); });
                // Of two variants of a part, the one whose flag equals the draw's wins. If neither
                // equals it, the first one found stays, so an entry with the other flag can still
                // be used.
                if (kept == parts.end()) parts.push_back(c);
                else if (c.key.semi_transparent == semi && kept->key.semi_transparent != semi) *kept = c;
            }
            const bool ambiguous = std::any_of(parts.begin(), parts.end(), [&](const ReplTextureMatch& m) {
                return pack->entries[m.entry - 1].ambiguous;
            });
            if (!parts.empty() && parts.size() <= 64 && !ambiguous) {
                result = 1;
            } else {
                // More than 64 parts takes precedence over ambiguity. The cap of 64 is also the
                // size of the array in match_one.
                result = parts.size() > 64 ? -1 : ambiguous ? 2 : 0;
                parts.clear();
            }
        }
        std::sort(parts.begin(), parts.end(), part_before);
        if (pack->match_cache.size() >= kMatchCache) pack->match_cache.erase(pack->match_cache.begin());
        // Misses and exceeded budgets are cached as well, so an expensive search is not repeated
        // for the same draw. Storing comes before the capacity check, which lets a retry with a
        // larger buffer hit the cache.
        pack->match_cache.push_back({*query, semi, result, parts});
        if (parts.size() > capacity) return -1;
        std::copy(parts.begin(), parts.end(), out);
        *out_count = parts.size();
        return result;
    } catch (...) { return -1; }
}

namespace {

// Reduces the part list to one replacement that covers the whole draw. out is blanked before the
// other arguments are checked, so a failed call never leaves an old match in it.
int match_one(ReplTexturePack* pack, const HdTextureDrawQuery* query, int semi, ReplTextureMatch* out) {
    if (!out) return -1;
    *out = ReplTextureMatch{};
    if (!pack || !query) return -1;
    ReplTextureMatch parts[64];
    uint64_t n = 0;
    const int r = repl_texture_pack_match_parts(pack, query, semi, parts, 64, &n);
    if (r != 1) return r;
    int covering = 0;
    for (uint64_t i = 0; i < n; i++) {
        const ReplTextureMatch& m = parts[i];
        // u_max and v_max are inclusive while the part's end is exclusive: a draw from 0 to 63 is
        // covered by a part at 0 with width 64.
        if (m.part_u <= query->u_min && m.part_v <= query->v_min && query->u_max < m.part_u + m.part_width &&
            query->v_max < m.part_v + m.part_height) {
            if (++covering == 1) *out = m;
        }
    }
    if (covering == 0) return 0;
    // Two or more covering parts leave no single answer, so the result is 2, the same as for an
    // ambiguous entry.
    if (covering > 1) {
        *out = ReplTextureMatch{};
        return 2;
    }
    return 1;
}

}  // namespace

// Prefers the variants that are not semi-transparent.
int repl_texture_pack_match(ReplTexturePack* pack, const HdTextureDrawQuery* query, ReplTextureMatch* out) {
    return match_one(pack, query, 0, out);
}

int repl_texture_pack_match_draw(ReplTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 ReplTextureMatch* out) {
    return match_one(pack, query, semi_transparent, out);
}
