// A tracked source's life: captured from VRAM under the authoring budget (the
// oldest evicted first), then finalised, each observation becoming a named image
// queued for the worker. Tracking and dumping both stand on it.
#include <algorithm>
#include <filesystem>

#include "enhance/hdtex/hdtex_repl.h"

using namespace hdtex;

namespace {

// Making room comes before copying: capture_source calls evict_oldest until the new snapshot fits,
// and an eviction finalises first, because build_dump reads its texels from the snapshot about to
// go. finalize_source converts on the caller's thread without the worker's lock and takes it only
// to wait for room and queue the image. The dump history, keyed by name, keeps one picture from
// being queued twice while its name is remembered. repl_texture_pack_flush_dumps finalises the
// sources, then waits until the worker is idle.
constexpr uint32_t kVramW = 1024;
constexpr size_t kMaxHistory = 8192;
constexpr size_t kMaxQueuedDumps = 7;
constexpr uint64_t kMaxQueuedDumpBytes = 32ull << 20;

// Scales 0..31 to 0..255 and rounds to nearest: 31 gives 7920 / 31 = 255, and 16 gives 4095 / 31 =
// 132.
uint8_t expand5(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }

// The image and the key of one observation; false when it is not dumped.
bool build_dump(ReplTexturePack* pack, const Source& src, const Observation& o, std::string* name, Image* image) {
    const ReplTexturePackConfig& cfg = pack->config;
    const int s = format_shift(o.mode), z = 1 << s;
    // Counted from the source's own corner, not from VRAM's: x and width in 16-bit words, y and
    // height in lines. A shift by s turns words into texels, so 64 words at 4 bits are 256 texels
    // across.
    const Rect region =
        src.kind == 1 && cfg.DumpFullTexturePages ? Rect{0, 0, src.rect.width, src.rect.height} : o.rect;
    if (o.mode == 2 && !cfg.DumpC16Textures) return false;
    if ((region.width << s) < cfg.DumpTextureWidthThreshold || region.height < cfg.DumpTextureHeightThreshold)
        return false;
    ReplTextureKey key{};
    key.kind = src.kind;
    key.format = o.mode;
    // Forced alpha gives the same pixels with or without semi-transparency, so the key drops the
    // flag and both cases share one name.
    key.semi_transparent = cfg.DumpTextureForceAlphaChannel ? 0 : o.semi_transparent;
    const auto word = [&](uint32_t row, uint32_t col) {
        return src.pixels[size_t(region.y + row) * src.rect.width + region.x + col];
    };
    // A source of kind 1 is hashed over the region alone, row by row, so the hash follows what is
    // dumped. Any other kind keeps the hash of its whole snapshot, and the offsets below place the
    // region within it.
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
            // Indices in the texels may exceed the entries held. With 16 entries and indices 3 to
            // 40, top is 15 and the range becomes 3 to 15.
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
            // Forced alpha wins over everything. Otherwise the word 0 is fully transparent, bit 15
            // gives 143 on a semi-transparent observation, and the rest is opaque: 0x8000, black
            // with the bit set, becomes 143 or 255, not 0.
            px[3] = cfg.DumpTextureForceAlphaChannel     ? 255
                : color == 0                             ? 0
                : (color & 0x8000) && o.semi_transparent ? 143
                                                         : 255;
        }
    }
    return true;
}

// Evicts the oldest source; false when its dumps could not be queued.
bool evict_oldest(ReplTexturePack* pack) {
    SourceRef s = pack->sources.front();
    if (!finalize_source(pack, s, false)) return false;
    std::erase_if(pack->uploads, [&](const Upload& u) { return u.source == s; });
    std::erase_if(pack->page_sources, [&](const PageSource& ps) { return ps.source == s; });
    pack->snapshot_bytes -= s->pixels.size() * 2;
    pack->observation_count -= std::min<uint64_t>(pack->observation_count, s->observations.size());
    pack->sources.pop_front();
    pack->match_cache.clear();
    return true;
}

}  // namespace

namespace hdtex {

// The rectangle must lie inside VRAM, whose lines are 1024 words apart. The new source is counted
// and listed here, but the caller must add an upload or page source that refers to it, or
// retire_unused will drop it.
SourceRef capture_source(ReplTexturePack* pack, const Rect& rect, const uint16_t* vram, uint8_t kind) {
    const uint64_t need = uint64_t(rect.width) * rect.height * 2;
    if (need > pack->max_hash_cache_bytes) {
        pack->last_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    while (pack->snapshot_bytes + need > pack->max_hash_cache_bytes || pack->uploads.size() >= kMaxTracked ||
           pack->sources.size() >= kMaxTracked) {
        if (pack->sources.empty() || !evict_oldest(pack)) return nullptr;
    }
    auto s = std::make_shared<Source>();
    s->rect = rect;
    s->kind = kind;
    s->owner = pack;
    s->pixels.resize(size_t(rect.width) * rect.height);
    for (uint32_t r = 0; r < rect.height; r++)
        std::copy_n(vram + (rect.y + r) * kVramW + rect.x, rect.width, s->pixels.data() + size_t(r) * rect.width);
    s->hash = s->pixels.size() > kVramWords ? 0 : repl_texture_hash_words_le(s->pixels.data(), s->pixels.size());
    pack->snapshot_bytes += need;
    pack->sources.push_back(s);
    return s;
}

// False means that at least one image was not queued; the observations are then kept for a later
// attempt, which skips names still in the history. With checkpoint true they are kept on success
// too, and only the dirty mark goes.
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
        // The lock is released during the wait, so the worker can take jobs out. A worker error
        // also ends the wait, and then this image is not queued.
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
        // The history forgets its oldest name at 8192. Should that picture turn up again it is
        // queued once more, and write_dump leaves an existing file as it is.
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
    // An empty queue is not enough, since the worker takes a job out before writing it; busy
    // covers that gap. Without a started thread there is nothing to wait for.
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
