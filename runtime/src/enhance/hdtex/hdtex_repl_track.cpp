// Upload sources and VRAM tracking of a replacements pack: which rectangles of
// VRAM still hold exactly what the guest wrote there, and what that was.
#include <algorithm>
#include <new>
#include <set>

#include "enhance/hdtex/hdtex_repl.h"

namespace hdtex {

namespace {

// A write to VRAM first goes through repl_texture_pack_invalidate, which cuts or drops what it
// touches, and repl_texture_pack_track_upload then captures the new words as a source. Several
// uploads may share one source, being the bands left of one write; retire_unused finalises and
// frees a source once no upload or page source refers to it. A copy inside VRAM takes two calls,
// begin_copy before the words move and end_copy after, joined by copy_updates and copy_pending.
constexpr uint32_t kVramW = 1024, kVramH = 512;

// Cut at the right edge, not wrapped: a 4-bit palette at clut_x 1020 gives a row of 4 words. The
// inner min keeps a clut_x above 1024 from wrapping the subtraction.
Rect palette_row(uint16_t clut_x, uint16_t clut_y, uint8_t mode) {
    const uint32_t n = std::min<uint32_t>(kVramW - std::min<uint32_t>(clut_x, kVramW), mode == 0 ? 16 : 256);
    return Rect{clut_x, clut_y, n, 1};
}

Rect page_rect(const HdTextureDrawQuery& q) {
    return Rect{q.page_x, q.page_y, q.mode == 0 ? 64u : q.mode == 1 ? 128u : 256u, 256};
}

// A page source also falls when a palette used with it is overwritten, even if its own texels
// stay. Mode 2 has no palette, so its observations are left out.
bool page_source_hit(const PageSource& ps, const Rect& p) {
    if (overlaps(ps.source->rect, p)) return true;
    for (const Observation& o : ps.source->observations)
        if (o.mode < 2 && overlaps(Rect{o.clut_x, o.clut_y, o.palette_count, 1}, p)) return true;
    return false;
}

bool match_cache_hit(const MatchCache& m, const Rect& p) {
    if (overlaps(page_rect(m.query), p)) return true;
    return m.query.mode < 2 && overlaps(palette_row(m.query.clut_x, m.query.clut_y, m.query.mode), p);
}

bool anything_hit(const ReplTexturePack* pack, const Rect* pieces) {
    for (int i = 0; i < 4; i++) {
        const Rect& p = pieces[i];
        if (!p.width || !p.height) continue;
        for (const Upload& u : pack->uploads)
            if (overlaps(u.rect, p)) return true;
        for (const PageSource& ps : pack->page_sources)
            if (page_source_hit(ps, p)) return true;
        for (const RectHash& h : pack->hash_cache)
            if (overlaps(h.rect, p)) return true;
        for (const MatchCache& m : pack->match_cache)
            if (match_cache_hit(m, p)) return true;
    }
    return false;
}

// The surviving bands of an upload cut by P, in the order top, bottom, left, right.
void split_upload(const Upload& u, const Rect& p, std::vector<Upload>* out) {
    const uint32_t ix0 = std::max(u.rect.x, p.x), iy0 = std::max(u.rect.y, p.y);
    const uint32_t ur = u.rect.x + u.rect.width, ub = u.rect.y + u.rect.height;
    const uint32_t ix1 = std::min(ur, p.x + p.width), iy1 = std::min(ub, p.y + p.height);
    const uint32_t s = u.splits + 1;
    // Top and bottom take the full width, left and right only the height of the cut, so no two
    // bands overlap. An upload at 0,0 of 64 x 64 cut at 16,16 by 16 x 16 leaves 64 x 16 at 0,0, 64
    // x 32 at 0,32, 16 x 16 at 0,16 and 32 x 16 at 32,16.
    if (u.rect.y < p.y && u.rect.width)
        out->push_back({u.source, {u.rect.x, u.rect.y, u.rect.width, iy0 - u.rect.y}, s});
    if (ub - iy1 && u.rect.width) out->push_back({u.source, {u.rect.x, iy1, u.rect.width, ub - iy1}, s});
    if (u.rect.x < p.x && iy1 > iy0) out->push_back({u.source, {u.rect.x, iy0, ix0 - u.rect.x, iy1 - iy0}, s});
    if (ur - ix1 && iy1 > iy0) out->push_back({u.source, {ix1, iy0, ur - ix1, iy1 - iy0}, s});
}

bool covers(const Rect& outer, const Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
        inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

// A source whose dumps cannot be queued stays listed, and its bytes stay counted, so a later call
// can try again.
void retire_unused(ReplTexturePack* pack) {
    std::set<const Source*> live;
    for (const Upload& u : pack->uploads) live.insert(u.source.get());
    for (const PageSource& ps : pack->page_sources) live.insert(ps.source.get());
    for (auto it = pack->sources.begin(); it != pack->sources.end();) {
        if (live.count(it->get())) {
            ++it;
            continue;
        }
        if (!finalize_source(pack, *it, false)) {
            if (pack->last_error.empty()) pack->last_error = "texture dump could not be finalized";
            ++it;
            continue;
        }
        pack->snapshot_bytes -= (*it)->pixels.size() * 2;
        it = pack->sources.erase(it);
    }
}

}  // namespace hdtex

using namespace hdtex;

void repl_texture_pack_invalidate(ReplTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    if (!pack || !width || !height) return;
    if (width > kVramW || height > kVramH) {
        repl_texture_pack_reset_tracking(pack);
        return;
    }
    x &= 0x3FF;
    y &= 0x1FF;
    // A write past the right or bottom edge wraps round, so it is seen as up to four pieces. At x
    // 1000 with width 100, w0 is 24 and the second piece covers x 0 to 75.
    const uint32_t w0 = std::min<uint32_t>(width, kVramW - x), h0 = std::min<uint32_t>(height, kVramH - y);
    const Rect pieces[4] = {
        {x, y, w0, h0}, {0, y, width - w0, h0}, {x, 0, w0, height - h0}, {0, 0, width - w0, height - h0}};
    // A write that touches nothing known leaves the revision and the caches as they are.
    if (!anything_hit(pack, pieces)) return;
    pack->revision++;
    bool changed = false;
    try {
        for (const Rect& p : pieces) {
            if (!p.width || !p.height) continue;
            if (std::any_of(pack->uploads.begin(), pack->uploads.end(),
                            [&](const Upload& u) { return overlaps(u.rect, p); })) {
                std::vector<Upload> next;
                next.reserve(pack->uploads.size() + 4);
                for (const Upload& u : pack->uploads) {
                    if (!overlaps(u.rect, p)) {
                        if (next.size() < kMaxTracked) next.push_back(u);
                        else changed = true;
                        continue;
                    }
                    changed = true;
                    // An upload wholly overwritten, or already split as often as allowed, goes
                    // entirely; with a limit of 0 any overlap drops it.
                    if (u.splits >= pack->config.MaxVRAMWriteSplits || covers(p, u.rect) || next.size() >= 8189)
                        continue;
                    split_upload(u, p, &next);
                }
                pack->uploads.swap(next);
            }
            const size_t before = pack->page_sources.size();
            std::erase_if(pack->page_sources, [&](const PageSource& ps) { return page_source_hit(ps, p); });
            if (pack->page_sources.size() != before) changed = true;
            std::erase_if(pack->hash_cache, [&](const RectHash& h) { return overlaps(h.rect, p); });
            std::erase_if(pack->match_cache, [&](const MatchCache& m) { return match_cache_hit(m, p); });
        }
        if (changed) retire_unused(pack);
    } catch (...) { pack->match_cache.clear(); }
}

int repl_texture_pack_track_upload(ReplTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                   const uint16_t* vram, uint64_t vram_words) {
    if (!pack) return 0;
    // The write changed VRAM whether or not it can be tracked, so this comes before the checks
    // that may refuse it. The array must already hold the written words, as the capture reads them
    // from there.
    repl_texture_pack_invalidate(pack, x, y, width, height);
    if (!vram || vram_words < kVramWords || !width || !height || uint32_t(x) + width > kVramW ||
        uint32_t(y) + height > kVramH)
        return 0;
    try {
        const Rect r{x, y, width, height};
        if (!pack->uploads.empty()) {
            // A picture sent in strips becomes one source: rows of 64 x 1 at y 0, 1 and 2 grow the
            // rectangle to 64 x 2 and then 64 x 3. This works only on the last upload in the list,
            // while it is unsplit and its source unused, and for a strip directly below or to the
            // right.
            const Upload& last = pack->uploads.back();
            const Rect s = last.source->rect;
            const bool vertical = x == s.x && width == s.width && height <= pack->config.MaxVRAMWriteCoalesceHeight &&
                y == s.y + s.height;
            const bool horizontal =
                y == s.y && height == s.height && width <= pack->config.MaxVRAMWriteCoalesceWidth && x == s.x + s.width;
            if (last.splits == 0 && !last.source->used && (vertical || horizontal)) {
                Rect merged = r;
                if (s.width && s.height) {
                    merged.x = std::min(s.x, r.x);
                    merged.y = std::min(s.y, r.y);
                    merged.width = std::max(s.x + s.width, r.x + r.width) - merged.x;
                    merged.height = std::max(s.y + s.height, r.y + r.height) - merged.y;
                }
                // The old strip goes before the capture, so that its bytes are normally free again
                // when the budget is checked. If the capture fails, neither strip is tracked.
                pack->uploads.pop_back();
                retire_unused(pack);
                SourceRef src = capture_source(pack, merged, vram, 0);
                if (!src) return 0;
                pack->uploads.push_back({src, merged, 0});
                pack->match_cache.clear();
                return 1;
            }
        }
        SourceRef src = capture_source(pack, r, vram, 0);
        if (!src) return 0;
        pack->uploads.push_back({src, r, 0});
        pack->match_cache.clear();
        return 1;
    } catch (...) { return 0; }
}

int repl_texture_pack_begin_copy(ReplTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x, uint16_t dst_y,
                                 uint16_t width, uint16_t height, const uint16_t* vram, uint64_t vram_words) {
    if (!pack || !vram || vram_words < kVramWords) return 0;
    pack->copy_updates.clear();
    pack->copy_pending = false;
    if (!width || !height || uint32_t(src_x) + width > kVramW || uint32_t(dst_x) + width > kVramW ||
        uint32_t(src_y) + height > kVramH || uint32_t(dst_y) + height > kVramH) {
        repl_texture_pack_invalidate(pack, dst_x, dst_y, width, height);
        return 0;
    }
    try {
        const Rect dst{dst_x, dst_y, width, height};
        if (pack->config.ConvertCopiesToWrites) {
            // With this option an upload that holds the whole target survives the copy as if it
            // had been written that way. Its observations are finalised against the old texels
            // here; both rectangles and the split count are kept for the recapture.
            for (const Upload& u : pack->uploads) {
                if (!overlaps(u.rect, dst)) continue;
                if (!finalize_source(pack, u.source, false)) return 0;
                if (covers(u.rect, dst)) pack->copy_updates.push_back({u.source->rect, u.rect, u.splits});
            }
            // Taken out before the invalidation, which would otherwise cut them into bands that
            // stay tracked beside the recaptured upload.
            std::erase_if(pack->uploads, [&](const Upload& u) { return covers(u.rect, dst); });
        }
        repl_texture_pack_invalidate(pack, dst_x, dst_y, width, height);
        pack->copy_pending = true;
        return 1;
    } catch (...) {
        pack->copy_updates.clear();
        return 0;
    }
}

int repl_texture_pack_end_copy(ReplTexturePack* pack, const uint16_t* vram, uint64_t vram_words) {
    if (!pack || !vram || vram_words < kVramWords || !pack->copy_pending) return 0;
    pack->copy_pending = false;
    try {
        for (const CopyUpdate& c : pack->copy_updates) {
            // The whole rectangle of the source is captured again from the changed VRAM, although
            // the upload may be just a band of it, so the band keeps its place within the source.
            SourceRef src = capture_source(pack, c.source_rect, vram, 0);
            if (!src) {
                pack->copy_updates.clear();
                return 0;
            }
            pack->uploads.push_back({src, c.upload_rect, c.splits});
        }
    } catch (...) {
        pack->copy_updates.clear();
        return 0;
    }
    pack->copy_updates.clear();
    pack->match_cache.clear();
    pack->revision++;
    return 1;
}

void repl_texture_pack_reset_tracking(ReplTexturePack* pack) {
    if (!pack) return;
    // If the dumps cannot be flushed, the sources and their byte count stay, so observations not
    // yet queued are not lost; the uploads go either way.
    const bool flushed = repl_texture_pack_flush_dumps(pack, nullptr, 0) == 1;
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->copy_updates.clear();
    pack->copy_pending = false;
    if (flushed) {
        pack->sources.clear();
        pack->snapshot_bytes = 0;
        pack->observation_count = 0;
    }
    pack->hash_cache.clear();
    pack->match_cache.clear();
    pack->revision++;
}

int repl_texture_pack_copy_tracking(ReplTexturePack* d, ReplTexturePack* s) {
    if (!d || !s) return 0;
    if (d == s) return 1;
    try {
        std::map<const Source*, SourceRef> clones;
        std::deque<SourceRef> queue;
        uint64_t bytes = 0, observations = 0;
        const bool same_root = d->root == s->root;
        // One clone serves all uploads and pages that refer to the same source, so the sharing
        // survives. The clone's owner must be the target pack, or finalize_source would pass over
        // its observations. The new queue follows first use, which becomes the eviction order
        // there.
        const auto clone = [&](const SourceRef& src) {
            auto found = clones.find(src.get());
            if (found != clones.end()) return found->second;
            auto c = std::make_shared<Source>(*src);
            c->owner = d;
            if (!same_root && !c->observations.empty()) c->dirty = 1;
            clones.emplace(src.get(), c);
            queue.push_back(c);
            bytes += c->pixels.size() * 2;
            observations += c->observations.size();
            return c;
        };
        std::vector<Upload> uploads = s->uploads;
        for (Upload& u : uploads) u.source = clone(u.source);
        std::vector<PageSource> pages = s->page_sources;
        for (PageSource& p : pages) p.source = clone(p.source);
        // What can fail comes before the first swap, so a failure leaves the target's uploads and
        // page sources in place, though its observations may be flushed already.
        if (bytes > d->max_hash_cache_bytes || repl_texture_pack_flush_dumps(d, nullptr, 0) != 1) return 0;
        d->uploads.swap(uploads);
        d->page_sources.swap(pages);
        d->sources.swap(queue);
        d->snapshot_bytes = bytes;
        d->observation_count = observations;
        // Packs with the same root share one history, so a name queued through either is not
        // queued again by the other while it is remembered.
        if (same_root) d->dump_history = s->dump_history;
        d->hash_cache.clear();
        d->copy_updates.clear();
        d->match_cache.clear();
        d->copy_pending = false;
        d->revision++;
        return 1;
    } catch (...) { return 0; }
}
