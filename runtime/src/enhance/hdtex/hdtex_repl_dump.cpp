// Texture dumping: draws leave observations on the tracked sources they
// sampled; a source's observations become images when it is finalised
// (hdtex_repl_source.cpp), and a checkpoint writes what is pending.
#include <algorithm>
#include <filesystem>

#include "enhance/hdtex/hdtex_repl.h"

using namespace hdtex;

namespace {

// Budget for the whole pack, counted in observation_count across its sources, not per source.
constexpr uint64_t kMaxObservations = 8192;

// Folds one draw into the source's observations: it widens a record with the same mode and
// palette, or appends a new one. Returns 1 when the source gained something to write and 0
// otherwise, including when the palette position is invalid or the budget cannot be freed.
int record_usage(ReplTexturePack* pack, const SourceRef& source, const Rect& s, const HdTextureDrawQuery& q, int semi) {
    source->used = 1;
    Observation o{};
    // Stored relative to the source's origin. s must not start left of or above the source, or the
    // unsigned subtraction would wrap.
    o.rect = Rect{s.x - source->rect.x, s.y - source->rect.y, s.width, s.height};
    o.mode = q.mode;
    o.page_x = q.page_x;
    o.page_y = q.page_y;
    o.clut_x = q.clut_x;
    o.clut_y = q.clut_y;
    o.semi_transparent = semi ? 1 : 0;
    if (q.mode < 2) {
        // The mask demands a clut_x that is a multiple of 16 and below 1024; with the row check
        // this keeps the palette copy below inside VRAM.
        if ((q.clut_x & 0xFC0F) || q.clut_y > 511) return 0;
        // A palette is cut off at the right edge of the 1024-word row: 256 colours at clut_x 960
        // leave 64 words. The rest of o.palette keeps its initial value, which the full 256-entry
        // comparison below depends on.
        o.palette_count = uint16_t(std::min<uint32_t>(q.mode == 0 ? 16 : 256, 1024 - q.clut_x));
        std::copy_n(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, o.palette_count, o.palette);
        o.palette_hash = repl_texture_hash_words_le(o.palette, o.palette_count);
    }
    for (Observation& e : source->observations) {
        bool same;
        if (q.mode == 2) {
            // Direct-colour draws have no palette, so their records merge on mode alone, wherever
            // the query's CLUT fields point.
            same = e.mode == 2 && e.palette_hash == 0 &&
                std::all_of(e.palette, e.palette + 256, [](uint16_t w) { return w == 0; });
        } else {
            // The hash is the quick test and the word-by-word comparison guards against
            // collisions. The same colours at another CLUT position still make a separate record.
            same = e.mode == q.mode && e.palette_hash == o.palette_hash &&
                std::equal(e.palette, e.palette + 256, o.palette) && e.clut_x == q.clut_x && e.clut_y == q.clut_y;
        }
        if (!same) continue;
        const Rect before = e.rect;
        if (e.rect.width && e.rect.height) {
            // Grows the record to the bounding box of both areas, gaps included: 16x16 at x 0
            // joined with 16x16 at x 32 becomes 48x16.
            const uint32_t x0 = std::min(e.rect.x, o.rect.x), y0 = std::min(e.rect.y, o.rect.y);
            const uint32_t x1 = std::max(e.rect.x + e.rect.width, o.rect.x + o.rect.width);
            const uint32_t y1 = std::max(e.rect.y + e.rect.height, o.rect.y + o.rect.height);
            e.rect = Rect{x0, y0, x1 - x0, y1 - y0};
        } else {
            e.rect = o.rect;
        }
        const bool moved = before.x != e.rect.x || before.y != e.rect.y || before.width != e.rect.width ||
            before.height != e.rect.height;
        // Repeating a draw that is already covered gives 0 and leaves dirty untouched, so a
        // checkpoint does not write the same source again for it.
        const int result = moved || (o.semi_transparent && !e.semi_transparent) ? 1 : 0;
        e.semi_transparent |= o.semi_transparent;
        source->dirty |= uint8_t(result);
        return result;
    }
    // When the budget is full, this pack's sources are finalised one after another until a slot is
    // free. The loop walks a copy of the list, so its iterators stay valid if finalising changes
    // pack->sources.
    if (pack->observation_count >= kMaxObservations) {
        for (const SourceRef& other : std::vector<SourceRef>(pack->sources.begin(), pack->sources.end())) {
            if (other->owner != pack || other->observations.empty()) continue;
            if (!finalize_source(pack, other, false)) return 0;
            if (pack->observation_count < kMaxObservations) break;
        }
        if (pack->observation_count >= kMaxObservations) {
            // The caller turns a non-empty last_error into -1 for this draw, and for later ones
            // until the text is cleared, as repl_texture_pack_reset_dump does.
            pack->last_error = "palette record budget exhausted";
            return 0;
        }
    }
    source->observations.push_back(o);
    pack->observation_count++;
    source->dirty = 1;
    return 1;
}

}  // namespace

// Returns 1 if the draw added something to dump, 0 if it was unusable, excluded or already known,
// and -1 with a message on failure.
int repl_texture_pack_dump_draw(ReplTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* buffer, uint64_t size) {
    if (!pack || !query) return -1;
    try {
        Rect r{};
        if (!query_rect(*query, &r)) return 0;
        {
            // worker.error is read under the worker's mutex; the inner block releases it before
            // the slower recording work starts.
            std::lock_guard<std::mutex> lock(pack->worker.mutex);
            if (!pack->worker.error.empty()) {
                error_text(buffer, size, pack->worker.error);
                return -1;
            }
        }
        // Comes before the direct-colour exit, so uploads count as used even when their draws are
        // not dumped.
        for (const Upload& u : pack->uploads)
            if (overlaps(u.rect, r)) u.source->used = 1;
        if (query->mode == 2 && !pack->config.DumpC16Textures) return 0;
        int result = 0;
        // In page mode the source is a snapshot of the whole texture page, shared by draws with
        // the same mode, page position and, for palettised modes, CLUT position.
        if (pack->config.DumpTexturePages) {
            auto ps = std::find_if(pack->page_sources.begin(), pack->page_sources.end(), [&](const PageSource& p) {
                return p.mode == query->mode && p.source->rect.x == query->page_x &&
                    p.source->rect.y == query->page_y &&
                    (query->mode == 2 || (p.clut_x == query->clut_x && p.clut_y == query->clut_y));
            });
            SourceRef src;
            if (ps == pack->page_sources.end()) {
                // A page is 256 texels wide whatever the mode. At four texels per word that is 64
                // VRAM words, at two 128, and at one 256.
                const Rect page{query->page_x, query->page_y,
                                query->mode == 0       ? 64u
                                    : query->mode == 1 ? 128u
                                                       : 256u,
                                256};
                src = capture_source(pack, page, query->vram, 1);
                if (!src) return 0;
                pack->page_sources.push_back({src, query->mode, query->clut_x, query->clut_y});
            } else {
                src = ps->source;
            }
            result = record_usage(pack, src, r, *query, semi_transparent);
        } else {
            // Works on a copy because record_usage may finalise sources when the budget is full,
            // and the loop must survive a change to pack->uploads.
            const std::vector<Upload> uploads = pack->uploads;
            for (const Upload& u : uploads) {
                if (!overlaps(u.rect, r)) continue;
                const uint32_t x0 = std::max(u.rect.x, r.x), y0 = std::max(u.rect.y, r.y);
                const uint32_t x1 = std::min(u.rect.x + u.rect.width, r.x + r.width);
                const uint32_t y1 = std::min(u.rect.y + u.rect.height, r.y + r.height);
                if (record_usage(pack, u.source, Rect{x0, y0, x1 - x0, y1 - y0}, *query, semi_transparent) == 1)
                    result = 1;
            }
        }
        if (!pack->last_error.empty()) {
            error_text(buffer, size, pack->last_error);
            return -1;
        }
        // The clock is read only once in 256 draws. The next deadline is taken after the
        // checkpoint ends, so slow writing does not eat into the one-second gap.
        if ((++pack->draw_count & 0xFF) == 0 && std::chrono::steady_clock::now() >= pack->next_checkpoint) {
            if (repl_texture_pack_checkpoint_dumps(pack, buffer, size) < 0) return -1;
            pack->next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        return result;
    } catch (const std::exception& e) {
        error_text(buffer, size, e.what());
        return -1;
    } catch (...) {
        error_text(buffer, size, "texture dump allocation failed");
        return -1;
    }
}

// Finalises each dirty source and carries on past a failure, so one bad source does not hold back
// the others. Returns 1 when nothing was pending too.
int repl_texture_pack_checkpoint_dumps(ReplTexturePack* pack, char* buffer, uint64_t size) {
    if (!pack) return -1;
    try {
        bool all = true;
        for (const SourceRef& s : std::vector<SourceRef>(pack->sources.begin(), pack->sources.end()))
            if (s->dirty && !finalize_source(pack, s, true)) all = false;
        if (all) return 1;
        error_text(buffer, size, pack->last_error);
        return -1;
    } catch (const std::exception& e) {
        error_text(buffer, size, e.what());
        return -1;
    } catch (...) {
        error_text(buffer, size, "texture dump checkpoint allocation failed");
        return -1;
    }
}

// The flush comes first so that pending observations are still handled with the old history. Both
// error texts are cleared last, since either one makes every usable dump draw return -1.
void repl_texture_pack_reset_dump(ReplTexturePack* pack) {
    if (!pack) return;
    repl_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->dump_history = std::make_shared<DumpHistory>();
    pack->last_error.clear();
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.error.clear();
}
