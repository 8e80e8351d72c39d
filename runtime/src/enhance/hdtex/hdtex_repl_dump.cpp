// Texture dumping: draws leave observations on the tracked sources they
// sampled; finalising a source turns each observation into an image named by
// its key and queues it for the worker, which writes the PNG.
#include <algorithm>
#include <filesystem>

#include "enhance/hdtex/hdtex_repl.h"

using namespace hdtex;

namespace {

constexpr uint64_t kMaxObservations = 8192;
constexpr size_t kMaxHistory = 8192;
constexpr size_t kMaxQueuedDumps = 7;
constexpr uint64_t kMaxQueuedDumpBytes = 32ull << 20;

uint8_t expand5(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }

int record_usage(ReplTexturePack* pack, const SourceRef& source, const Rect& s, const HdTextureDrawQuery& q,
                 int semi) {
    source->used = 1;
    Observation o{};
    o.rect = Rect{s.x - source->rect.x, s.y - source->rect.y, s.width, s.height};
    o.mode = q.mode;
    o.page_x = q.page_x;
    o.page_y = q.page_y;
    o.clut_x = q.clut_x;
    o.clut_y = q.clut_y;
    o.semi_transparent = semi ? 1 : 0;
    if (q.mode < 2) {
        if ((q.clut_x & 0xFC0F) || q.clut_y > 511) return 0;
        o.palette_count = uint16_t(std::min<uint32_t>(q.mode == 0 ? 16 : 256, 1024 - q.clut_x));
        std::copy_n(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, o.palette_count, o.palette);
        o.palette_hash = repl_texture_hash_words_le(o.palette, o.palette_count);
    }
    for (Observation& e : source->observations) {
        bool same;
        if (q.mode == 2) {
            same = e.mode == 2 && e.palette_hash == 0 &&
                   std::all_of(e.palette, e.palette + 256, [](uint16_t w) { return w == 0; });
        } else {
            same = e.mode == q.mode && e.palette_hash == o.palette_hash &&
                   std::equal(e.palette, e.palette + 256, o.palette) && e.clut_x == q.clut_x && e.clut_y == q.clut_y;
        }
        if (!same) continue;
        const Rect before = e.rect;
        if (e.rect.width && e.rect.height) {
            const uint32_t x0 = std::min(e.rect.x, o.rect.x), y0 = std::min(e.rect.y, o.rect.y);
            const uint32_t x1 = std::max(e.rect.x + e.rect.width, o.rect.x + o.rect.width);
            const uint32_t y1 = std::max(e.rect.y + e.rect.height, o.rect.y + o.rect.height);
            e.rect = Rect{x0, y0, x1 - x0, y1 - y0};
        } else {
            e.rect = o.rect;
        }
        const bool moved = before.x != e.rect.x || before.y != e.rect.y || before.width != e.rect.width ||
                           before.height != e.rect.height;
        const int result = moved || (o.semi_transparent && !e.semi_transparent) ? 1 : 0;
        e.semi_transparent |= o.semi_transparent;
        source->dirty |= uint8_t(result);
        return result;
    }
    if (pack->observation_count >= kMaxObservations) {
        for (const SourceRef& other : std::vector<SourceRef>(pack->sources.begin(), pack->sources.end())) {
            if (other->owner != pack || other->observations.empty()) continue;
            if (!finalize_source(pack, other, false)) return 0;
            if (pack->observation_count < kMaxObservations) break;
        }
        if (pack->observation_count >= kMaxObservations) {
            pack->last_error = "palette record budget exhausted";
            return 0;
        }
    }
    source->observations.push_back(o);
    pack->observation_count++;
    source->dirty = 1;
    return 1;
}

// The image and the key of one observation; false when it is not dumped.
bool build_dump(ReplTexturePack* pack, const Source& src, const Observation& o, std::string* name, Image* image) {
    const ReplTexturePackConfig& cfg = pack->config;
    const int s = format_shift(o.mode), z = 1 << s;
    const Rect region = src.kind == 1 && cfg.DumpFullTexturePages ? Rect{0, 0, src.rect.width, src.rect.height} : o.rect;
    if (o.mode == 2 && !cfg.DumpC16Textures) return false;
    if ((region.width << s) < cfg.DumpTextureWidthThreshold || region.height < cfg.DumpTextureHeightThreshold)
        return false;
    ReplTextureKey key{};
    key.kind = src.kind;
    key.format = o.mode;
    key.semi_transparent = cfg.DumpTextureForceAlphaChannel ? 0 : o.semi_transparent;
    const auto word = [&](uint32_t row, uint32_t col) {
        return src.pixels[size_t(region.y + row) * src.rect.width + region.x + col];
    };
    if (src.kind == 1) {
        std::vector<uint16_t> words;
        words.reserve(size_t(region.width) * region.height);
        for (uint32_t r = 0; r < region.height; r++)
            for (uint32_t c = 0; c < region.width; c++) words.push_back(word(r, c));
        key.hash = repl_texture_hash_words_le(words.data(), words.size());
    } else {
        key.hash = src.hash;
    }
    key.source_width = uint16_t(src.rect.width);
    key.source_height = uint16_t(src.rect.height);
    key.offset_x = uint16_t(region.x << s);
    key.offset_y = uint16_t(region.y);
    key.width = uint16_t(region.width << s);
    key.height = uint16_t(region.height);
    if (o.mode < 2) {
        if (cfg.ReducePaletteRange) {
            uint32_t lo = 255, hi = 0;
            const uint32_t bits = o.mode == 0 ? 4 : 8, mask = (1u << bits) - 1;
            for (uint32_t r = 0; r < region.height; r++)
                for (uint32_t c = 0; c < region.width; c++)
                    for (int i = 0; i < z; i++) {
                        const uint32_t index = (word(r, c) >> (i * bits)) & mask;
                        lo = std::min(lo, index);
                        hi = std::max(hi, index);
                    }
            const uint32_t top = o.palette_count ? o.palette_count - 1u : 0u;
            lo = std::min(lo, top);
            hi = std::min(hi, top);
            key.palette_min = uint8_t(lo);
            key.palette_max = uint8_t(hi);
            key.palette_hash = repl_texture_hash_words_le(o.palette, hi - lo + 1);
        } else {
            key.palette_min = 0;
            key.palette_max = o.mode == 0 ? 15 : 255;
            key.palette_hash = o.palette_hash;
        }
    }
    char buf[192];
    if (!repl_texture_format_name(&key, buf, sizeof buf) || !buf[0]) return false;
    *name = buf;
    if (pack->dump_history->names.count(*name)) return false;
    image->width = region.width << s;
    image->height = region.height;
    image->pixels.resize(size_t(image->width) * image->height * 4);
    uint8_t* px = image->pixels.data();
    for (uint32_t row = 0; row < image->height; row++) {
        for (uint32_t col = 0; col < image->width; col++, px += 4) {
            const uint16_t w = word(row, col >> s);
            uint16_t color = w;
            if (o.mode == 0) color = o.palette[(w >> ((col & 3) * 4)) & 15];
            else if (o.mode == 1) color = o.palette[(w >> ((col & 1) * 8)) & 255];
            px[0] = expand5(color & 31);
            px[1] = expand5((color >> 5) & 31);
            px[2] = expand5((color >> 10) & 31);
            px[3] = cfg.DumpTextureForceAlphaChannel ? 255
                    : color == 0                     ? 0
                    : (color & 0x8000) && o.semi_transparent ? 143
                                                             : 255;
        }
    }
    return true;
}

}  // namespace

namespace hdtex {

bool finalize_source(ReplTexturePack* pack, const SourceRef& source, bool checkpoint) {
    if (source->owner != pack) return true;
    bool all = true;
    for (const Observation& o : source->observations) {
        std::string name;
        auto image = std::make_shared<Image>();
        if (!build_dump(pack, *source, o, &name, image.get())) continue;
        if (pack->dump_history->names.count(name)) continue;
        Worker& w = pack->worker;
        std::unique_lock<std::mutex> lock(w.mutex);
        ensure_worker(pack);
        const uint64_t bytes = image->pixels.size();
        w.wake.wait(lock, [&] {
            return !w.error.empty() ||
                   !(w.dump_queue.size() > kMaxQueuedDumps || w.dump_bytes_queued + bytes > kMaxQueuedDumpBytes);
        });
        if (!w.error.empty()) {
            pack->last_error = w.error;
            all = false;
            continue;
        }
        DumpHistory& h = *pack->dump_history;
        if (h.order.size() >= kMaxHistory) {
            h.names.erase(h.order.front());
            h.order.pop_front();
        }
        h.names.insert(name);
        h.order.push_back(name);
        w.dump_bytes_queued += bytes;
        w.dump_queue.push_back(Dump{(std::filesystem::path(pack->dumps_dir) / (name + ".png")).string(), image});
        pack->dumps_queued++;
        w.wake.notify_one();
    }
    if (!all) return false;
    source->dirty = 0;
    if (!checkpoint) {
        pack->observation_count -= std::min<uint64_t>(pack->observation_count, source->observations.size());
        source->observations.clear();
    }
    return true;
}

}  // namespace hdtex

int repl_texture_pack_dump_draw(ReplTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* buffer, uint64_t size) {
    if (!pack || !query) return -1;
    try {
        Rect r{};
        if (!query_rect(*query, &r)) return 0;
        {
            std::lock_guard<std::mutex> lock(pack->worker.mutex);
            if (!pack->worker.error.empty()) {
                error_text(buffer, size, pack->worker.error);
                return -1;
            }
        }
        for (const Upload& u : pack->uploads)
            if (overlaps(u.rect, r)) u.source->used = 1;
        if (query->mode == 2 && !pack->config.DumpC16Textures) return 0;
        int result = 0;
        if (pack->config.DumpTexturePages) {
            auto ps = std::find_if(pack->page_sources.begin(), pack->page_sources.end(), [&](const PageSource& p) {
                return p.mode == query->mode && p.source->rect.x == query->page_x &&
                       p.source->rect.y == query->page_y &&
                       (query->mode == 2 || (p.clut_x == query->clut_x && p.clut_y == query->clut_y));
            });
            SourceRef src;
            if (ps == pack->page_sources.end()) {
                const Rect page{query->page_x, query->page_y, query->mode == 0 ? 64u : query->mode == 1 ? 128u : 256u,
                                256};
                src = capture_source(pack, page, query->vram, 1);
                if (!src) return 0;
                pack->page_sources.push_back({src, query->mode, query->clut_x, query->clut_y});
            } else {
                src = ps->source;
            }
            result = record_usage(pack, src, r, *query, semi_transparent);
        } else {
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

int repl_texture_pack_flush_dumps(ReplTexturePack* pack, char* buffer, uint64_t size) {
    if (!pack) return -1;
    bool all = true;
    try {
        for (const SourceRef& s : std::vector<SourceRef>(pack->sources.begin(), pack->sources.end()))
            if (!finalize_source(pack, s, false)) all = false;
    } catch (const std::exception& e) {
        error_text(buffer, size, e.what());
        return -1;
    } catch (...) {
        error_text(buffer, size, "texture dump finalization allocation failed");
        return -1;
    }
    Worker& w = pack->worker;
    std::unique_lock<std::mutex> lock(w.mutex);
    w.wake.wait(lock, [&] { return (w.dump_queue.empty() && !w.busy) || !w.thread.joinable(); });
    if (!w.error.empty()) {
        error_text(buffer, size, w.error);
        return -1;
    }
    lock.unlock();
    if (!all) {
        error_text(buffer, size, pack->last_error);
        return -1;
    }
    return 1;
}

void repl_texture_pack_reset_dump(ReplTexturePack* pack) {
    if (!pack) return;
    repl_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->dump_history = std::make_shared<DumpHistory>();
    pack->last_error.clear();
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.error.clear();
}
