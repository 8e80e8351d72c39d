// The replacements/dumps texture pack: a folder of replacement images named by
// their guest texture's key, a config.yaml, and a dumps folder. One object per
// opened pack; the session calls it from the thread that runs the renderer.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <chrono>
#include <cstdio>

#include "enhance/hdtex/hdtex_image.h"
#include "enhance/hdtex/hdtex_names.h"
#include "psx_hd_textures.h"

// Declared ahead because Source points back to its pack, while the pack's own members need Source
// complete.
struct ReplTexturePack;

// The initial values are what a newly built pack holds until its config is changed.
struct ReplTexturePackConfig {
    uint16_t MaxVRAMWriteSplits = 0;
    uint16_t MaxVRAMWriteCoalesceWidth = 0;
    uint16_t MaxVRAMWriteCoalesceHeight = 0;
    uint16_t DumpTextureWidthThreshold = 16;
    uint16_t DumpTextureHeightThreshold = 16;
    uint16_t DumpVRAMWriteWidthThreshold = 128;
    uint16_t DumpVRAMWriteHeightThreshold = 128;
    bool DumpTexturePages = false;
    bool DumpFullTexturePages = false;
    bool DumpTextureForceAlphaChannel = false;
    bool DumpVRAMWriteForceAlphaChannel = true;
    bool DumpC16Textures = false;
    bool ReducePaletteRange = true;
    bool ConvertCopiesToWrites = false;
    bool ReplacementScaleLinearFilter = false;
};

// The two strings are bare pointers and own nothing, so a caller that keeps the text longer must
// copy it.
struct ReplTexturePackInfo {
    const char* root;
    const char* notes;
    uint64_t replacements, ambiguous, ignored, dumps_queued, pending_sources, pending_observations, snapshot_bytes,
        decoded_images, decode_evictions, decoded_bytes;
};

struct ReplTextureMatch {
    ReplTextureKey key;
    // The offset of one leaves 0 free to mean no entry: the entry at index 0 is known as 1.
    uint64_t entry;  // entry index + 1, the decode key
    const char* path;
    int32_t u_origin, v_origin;
    uint16_t span_u, span_v;
    int32_t part_u, part_v;
    uint16_t part_width, part_height;
};

// The pixel pointer is only borrowed. The lease stands for the hold on the image and goes back
// through repl_texture_pixels_release().
struct ReplTexturePixels {
    const uint8_t* pixels;
    int32_t width, height, stride;
    void* lease;
};

namespace hdtex {

struct Rect {
    uint32_t x, y, width, height;
};
// Rectangles are half open, so neighbours that only touch do not overlap: x 0 with width 64
// against x 64 fails at 64 < 64. An empty rectangle strictly inside another still counts as
// overlapping.
inline bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct Observation {
    Rect rect;  // relative to the source
    // Stored inline at full size whatever the mode, so each observation takes more than 512 bytes.
    uint16_t palette[256];
    uint64_t palette_hash;
    uint16_t palette_count;
    uint16_t clut_x, clut_y, page_x, page_y;
    uint8_t mode, semi_transparent;
};

// Uploads, the source list and the page sources all hold this by shared pointer, so leaving one
// list does not free it while another still has it. The owner is a plain pointer and does not keep
// the pack alive.
struct Source {
    Rect rect{};
    uint64_t hash = 0;
    std::vector<uint16_t> pixels;
    std::vector<Observation> observations;
    ReplTexturePack* owner = nullptr;
    uint8_t kind = 0, used = 0, dirty = 0;
};
using SourceRef = std::shared_ptr<Source>;

struct Upload {
    SourceRef source;
    Rect rect;
    uint32_t splits;
};
struct CopyUpdate {
    Rect source_rect, upload_rect;
    uint32_t splits;
};
struct PageSource {
    SourceRef source;
    uint8_t mode;
    uint16_t clut_x, clut_y;
};

// The set answers whether a name is known but keeps no order of arrival; the deque keeps that
// order. A change to one needs the matching change in the other.
struct DumpHistory {
    std::unordered_set<std::string> names;
    std::deque<std::string> order;
};

struct Decode {
    int state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    // A shared reference: dropping this record frees the pixels only if nobody else still holds
    // the image.
    ImageRef image;
    uint64_t last_use = 0;
    uint8_t pinned = 0;
};
// Holds its own reference to the image, so the pixels last until the dump is done with, whatever
// happens elsewhere.
struct Dump {
    std::string path;
    ImageRef image;
};

// State shared between the pack's calling thread and the background thread, so the queues,
// counters and flags are to be touched under the mutex. A flag or queue changed without it can be
// missed by a thread about to sleep on the condition variable. The thread must be joined before
// this is destroyed, since destroying a joinable std::thread ends the process.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<uint64_t, Decode> decodes;
    std::deque<uint64_t> decode_queue;
    std::deque<Dump> dump_queue;
    std::thread thread;
    // 64 << 20 is 67108864 bytes, exactly one image of 4096 * 4096 pixels at 4 bytes each, the
    // largest the decoder accepts.
    uint64_t max_replacement_cache_bytes = 64ull << 20;
    uint64_t decoded_bytes = 0, dump_bytes_queued = 0, use_clock = 0, decoded_images = 0, decode_evictions = 0,
             pinned_count = 0;
    bool stop = false, busy = false;
    std::string error;
};

struct Entry {
    ReplTextureKey key;
    std::string path;
    bool ambiguous = false;
};
// Gathers the entries that share a rectangle, so a single hash of the guest's pixels there can
// look up the whole group. One hash may lead to several entries.
struct PageGroup {
    Rect rect;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_hash;
};
// The VRAM pointer is kept beside the rectangle because a hash holds only for the buffer it was
// taken from.
struct RectHash {
    Rect rect;
    uint64_t hash;
    const uint16_t* vram;
};
// Keeps the query beside its outcome, so a later draw can be compared with it and take the stored
// matches.
struct MatchCache {
    HdTextureDrawQuery query;
    uint32_t semi_transparent;
    int32_t result;
    std::vector<ReplTextureMatch> matches;
};

// Far below the range of the uint32_t entry indexes used by the lookup tables.
constexpr size_t kMaxEntries = 262144;
constexpr size_t kMaxTracked = 8192;

}  // namespace hdtex

// All state of one opened pack. The lookup tables hold positions in the entries vector, not
// pointers, so the vector may grow, but removing or reordering entries would make those positions
// wrong.
struct ReplTexturePack {
    std::string root;
    std::string notes;
    std::string info_text;
    std::string replacements_dir;
    std::string dumps_dir;
    std::vector<hdtex::Entry> entries;
    std::unordered_map<uint64_t, std::vector<uint32_t>> upload_index[3];
    std::map<uint64_t, hdtex::PageGroup> page_groups[3];
    std::unordered_map<std::string, uint32_t> by_name;
    uint64_t ignored_count = 0, ambiguous_count = 0;

    ReplTexturePackConfig config;
    uint64_t max_hash_cache_entries = 256;
    uint64_t max_hash_cache_bytes = 64ull << 20;

    // Tracking.
    std::vector<hdtex::Upload> uploads;
    std::deque<hdtex::SourceRef> sources;
    std::vector<hdtex::CopyUpdate> copy_updates;
    // repl_texture_pack_end_copy() is given no rectangles, so what it needs to know of the copy
    // has to stay in the pack from the begin call on.
    bool copy_pending = false;
    uint64_t snapshot_bytes = 0;
    // Starts at 1, so a caller's remembered 0 differs from the revision of a new pack.
    uint64_t revision = 1;
    std::string last_error;

    // Matching.
    std::vector<hdtex::RectHash> hash_cache;
    std::vector<hdtex::MatchCache> match_cache;
    bool budget_noted = false;

    // Dumping.
    std::vector<hdtex::PageSource> page_sources;
    uint64_t observation_count = 0;
    uint64_t dumps_queued = 0;
    // Never null in a new pack. As a shared pointer it can also be held by a second pack and
    // outlive this one.
    std::shared_ptr<hdtex::DumpHistory> dump_history = std::make_shared<hdtex::DumpHistory>();
    int32_t draw_count = 0;
    // The steady clock does not jump when the system time is set. The first checkpoint time lies
    // one second after construction.
    std::chrono::steady_clock::time_point next_checkpoint = std::chrono::steady_clock::now() + std::chrono::seconds(1);

    hdtex::Worker worker;

    ReplTexturePack() = default;
    ~ReplTexturePack();
    // A copy would leave each Source's owner pointing at the old pack, and the worker's mutex and
    // thread cannot be copied. Deleting the copies also leaves the type without moves, so a pack
    // keeps its address for life.
    ReplTexturePack(const ReplTexturePack&) = delete;
    ReplTexturePack& operator=(const ReplTexturePack&) = delete;
};

int repl_texture_pack_create(const char* root, ReplTexturePack** pack_out, char* error, uint64_t error_size);
void repl_texture_pack_destroy(ReplTexturePack* pack);
void repl_texture_pack_get_info(ReplTexturePack* pack, ReplTexturePackInfo* info);
void repl_texture_pack_get_config(const ReplTexturePack* pack, ReplTexturePackConfig* out);
int repl_texture_pack_linear_filter(const ReplTexturePack* pack);
uint64_t repl_texture_pack_revision(const ReplTexturePack* pack);

// The buffer's length travels with its pointer because repl_texture_hash_rect() refuses a buffer
// of fewer than 0x80000 words.
int repl_texture_pack_track_upload(ReplTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                   const uint16_t* vram, uint64_t vram_words);
void repl_texture_pack_invalidate(ReplTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
int repl_texture_pack_begin_copy(ReplTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x, uint16_t dst_y,
                                 uint16_t width, uint16_t height, const uint16_t* vram, uint64_t vram_words);
int repl_texture_pack_end_copy(ReplTexturePack* pack, const uint16_t* vram, uint64_t vram_words);
void repl_texture_pack_reset_tracking(ReplTexturePack* pack);
int repl_texture_pack_copy_tracking(ReplTexturePack* destination, ReplTexturePack* source_pack);

int repl_texture_pack_match_parts(ReplTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  ReplTextureMatch* out, uint64_t capacity, uint64_t* out_count);
int repl_texture_pack_match(ReplTexturePack* pack, const HdTextureDrawQuery* query, ReplTextureMatch* out);
int repl_texture_pack_match_draw(ReplTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 ReplTextureMatch* out);

// The entry here is the number from ReplTextureMatch, index + 1, not a bare index into the
// entries.
int repl_texture_pack_request_decode(ReplTexturePack* pack, uint64_t entry);
// Each successful acquire needs one repl_texture_pixels_release() on the same handle to give the
// lease back.
int repl_texture_pack_acquire_decoded(ReplTexturePack* pack, uint64_t entry, ReplTexturePixels* out);
void repl_texture_pixels_release(ReplTexturePixels* handle);
void repl_texture_pack_set_decode_budget(ReplTexturePack* pack, uint64_t bytes);
int repl_texture_pack_preload(ReplTexturePack* pack, uint64_t cap, uint32_t threads, TexturePreloadStats* stats);

int repl_texture_pack_dump_draw(ReplTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* buffer, uint64_t size);
int repl_texture_pack_checkpoint_dumps(ReplTexturePack* pack, char* buffer, uint64_t size);
int repl_texture_pack_flush_dumps(ReplTexturePack* pack, char* buffer, uint64_t size);
void repl_texture_pack_reset_dump(ReplTexturePack* pack);

namespace hdtex {
// Shared by the files of the pack.
void note(ReplTexturePack* pack, const std::string& text);
void add_entry(ReplTexturePack* pack, const ReplTextureKey& key, const std::string& path);
inline void error_text(char* buffer, uint64_t size, const std::string& text) {
    if (!buffer || size == 0) return;
    // Goes through "%s" so that a percent sign in the text, perhaps from a file name, is not read
    // as a format. Text that is too long is cut and still terminated.
    std::snprintf(buffer, size_t(size), "%s", text.c_str());
}
void read_config(ReplTexturePack* pack);
bool query_rect(const HdTextureDrawQuery& q, Rect* rect);
SourceRef capture_source(ReplTexturePack* pack, const Rect& rect, const uint16_t* vram, uint8_t kind);
void retire_unused(ReplTexturePack* pack);
bool finalize_source(ReplTexturePack* pack, const SourceRef& source, bool checkpoint);
// Starts the worker under its held mutex; throws std::system_error when it cannot.
void ensure_worker(ReplTexturePack* pack);
// Writes a PNG of RGBA8 rows with stored deflate blocks.
bool png_write_rgba(std::FILE* file, const uint8_t* rgba, uint32_t width, uint32_t height);
// Lowers the calling thread one step below normal priority.
void lower_thread_priority();
}  // namespace hdtex
