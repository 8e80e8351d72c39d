// The Hashes.ini texture pack: replacement images named by the CRC-32 of the
// uploaded texture words and of the palette, with an optional Hashes.ini
// beside them. Besides its entry table a pack tracks which upload last wrote
// each part of VRAM (so draws can be keyed by what the guest uploaded) and
// keeps a decode cache with one worker thread.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "enhance/hdtex/hdtex_image.h"
#include "enhance/hdtex/hdtex_repl.h"
#include "psx_hd_textures.h"

struct HdTexturePackInfo {
    const char* root;
    const char* replacement_dir;
    uint64_t png_files, textures, duplicate_keys, ini_entries;
};

struct HdTextureEntryInfo {
    uint32_t texture_hash, clut_hash;
    const char* path;
    const char* ini_value;
};

struct HdTextureMatch {
    uint32_t texture_hash, clut_hash;
    const char* path;
    const char* ini_value;
    uint64_t serial;
    uint16_t upload_width, upload_height, offset_x, offset_y;
};

struct HdTexturePixels {
    const uint8_t* pixels;
    uint32_t width, height, stride;
    void* lease;
};

namespace hdtex::hashes {

constexpr uint32_t kIndexClut = 0xFFFFFFFFu;

struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w == 0 || h == 0; }
};
struct Fragment {
    uint32_t x, y, w, h, src_x, src_y;
};
struct Upload {
    uint64_t serial = 0;
    uint32_t hash = 0;
    uint16_t width = 0, height = 0;
    Rect bounds;
    std::vector<Fragment> fragments;
    std::vector<uint16_t> cells;
};

struct EntryRecord {
    uint32_t texture_hash = 0, clut_hash = 0;
    std::string path;
    std::string ini_value;
    bool duplicate = false;
};

// Decode items have the shape of the replacements pack's: state 0 queued,
// 1 decoding, 2 ready, 3 failed; a pinned item came from a preload.
using DecodeItem = hdtex::Decode;
struct DecodeCache {
    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<uint64_t, DecodeItem> items;
    std::deque<uint64_t> queue;
    std::thread worker;
    uint64_t budget = 64ull << 20;
    uint64_t used = 0;
    uint64_t use_counter = 0;
    bool worker_started = false;
    bool stop = false;
};

inline uint64_t key_of(uint32_t texture_hash, uint32_t clut_hash) { return uint64_t(texture_hash) << 32 | clut_hash; }

Rect unite(const Rect& a, const Rect& b);
bool overlap(const Rect& a, const Rect& b);
// A rectangle split at the VRAM edges, each piece with its place in the rectangle.
std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// The pieces of f outside r, in the order top, bottom, left, right.
void subtract_fragment(const Fragment& f, const Rect& r, std::vector<Fragment>& out);
bool parse_key_text(const std::string& text, uint32_t* texture_hash, uint32_t* clut_hash);

}  // namespace hdtex::hashes

struct HdTexturePack {
    std::string root;
    std::string replacement_dir;
    std::unordered_map<uint64_t, hdtex::hashes::EntryRecord> entries;
    std::unordered_set<uint32_t> texture_hashes;
    uint32_t identity = 1;
    uint64_t png_files = 0, duplicate_keys = 0, ini_entries = 0;

    uint64_t next_serial = 1;
    std::vector<hdtex::hashes::Upload> uploads;
    std::vector<uint64_t> cells[512];
    std::unordered_map<uint64_t, size_t> by_serial;  // position in uploads
    hdtex::hashes::Rect bounds;

    hdtex::hashes::DecodeCache decode;

    HdTexturePack();
    ~HdTexturePack();
    HdTexturePack(const HdTexturePack&) = delete;
    HdTexturePack& operator=(const HdTexturePack&) = delete;
};

int hd_texture_pack_create(const char* root, HdTexturePack** out, char* error, size_t error_size);
void hd_texture_pack_destroy(HdTexturePack* pack);
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out);
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                           HdTextureEntryInfo* out);
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash);

uint32_t hd_texture_crc32_words_le(const uint16_t* words, uint64_t count);
uint32_t hd_texture_hash_clut(const uint16_t* vram, uint64_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t mode);

int hd_texture_pack_track_upload(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                 const uint16_t* words, uint64_t word_count, uint32_t* out_hash);
void hd_texture_pack_invalidate(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h);
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, int x, int y, char* text, size_t size);

int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out, size_t* out_size);
int hd_texture_pack_tracking_state_check(const uint8_t* image, size_t size);
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* image, size_t size);
void hd_texture_pack_tracking_state_free(uint8_t* image);

int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTextureMatch* out);
int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t tpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t* vram,
                               uint64_t vram_words, HdTextureMatch* out);

int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash);
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                                    HdTexturePixels* out);
void hd_texture_pixels_release(HdTexturePixels* pixels);
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap, uint32_t threads, TexturePreloadStats* stats);
