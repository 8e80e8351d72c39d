// Hashes.ini upload tracking: which upload last wrote each part of VRAM, cut
// by later writes, indexed by 32 x 32-word cells; and its saved image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "enhance/hdtex/hdtex_hashes.h"

namespace hdtex::hashes {

// An empty side is passed over rather than merged; its zero corner would otherwise stretch the box
// to the origin. {0,0,2,2} and {10,4,1,1} give {0,0,11,5}.
Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Right and bottom edges are exclusive, so rectangles that merely touch, such as x 0 to 32 and x
// 32 to 64, do not overlap.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Splits a rectangle that wraps round VRAM into up to four pieces that do not, each with its
// offset in the source image. For x 1000 and width 40, 24 words lie at column 1000 with source
// column 0, and 16 at column 0 with source column 24. A size out of range gives no pieces.
std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Fragment> out;
    if (w < 1 || w > 1024 || h < 1 || h > 512) return out;
    const uint32_t x0 = x % 1024, y0 = y % 512;
    const uint32_t w1 = std::min(w, 1024 - x0), w2 = w - w1, h1 = std::min(h, 512 - y0), h2 = h - h1;
    out.push_back({x0, y0, w1, h1, 0, 0});
    if (w2) out.push_back({0, y0, w2, h1, w1, 0});
    if (h2) out.push_back({x0, 0, w1, h2, 0, h1});
    if (w2 && h2) out.push_back({0, 0, w2, h2, w1, h1});
    return out;
}

// Appends what is left of f outside r: full-width bands above and below, then the left and right
// parts between them, so the pieces do not overlap. Cutting {4,4,2,2} out of a 10 x 10 piece at
// the origin leaves {0,0,10,4}, {0,6,10,4}, {0,4,4,2} and {6,4,4,2}. Source offsets move with the
// trimmed edges, so each word still maps to the same source word.
void subtract_fragment(const Fragment& f, const Rect& r, std::vector<Fragment>& out) {
    if (!overlap({f.x, f.y, f.w, f.h}, r)) {
        out.push_back(f);
        return;
    }
    const uint32_t iy0 = std::max(f.y, r.y), iy1 = std::min(f.y + f.h, r.y + r.h);
    const uint32_t ix0 = std::max(f.x, r.x), ix1 = std::min(f.x + f.w, r.x + r.w);
    if (f.y < r.y) out.push_back({f.x, f.y, f.w, iy0 - f.y, f.src_x, f.src_y});
    if (iy1 < f.y + f.h) out.push_back({f.x, iy1, f.w, f.y + f.h - iy1, f.src_x, f.src_y + iy1 - f.y});
    if (f.x < ix0) out.push_back({f.x, iy0, ix0 - f.x, iy1 - iy0, f.src_x, f.src_y + iy0 - f.y});
    if (ix1 < f.x + f.w)
        out.push_back({ix1, iy0, f.x + f.w - ix1, iy1 - iy0, f.src_x + ix1 - f.x, f.src_y + iy0 - f.y});
}

namespace {

// The box also covers gaps between pieces; an upload wrapped at the right edge gets one spanning
// the full width. It can therefore rule an overlap out but not prove one.
Rect bounds_of(const std::vector<Fragment>& fragments) {
    Rect b;
    for (const Fragment& f : fragments) b = unite(b, {f.x, f.y, f.w, f.h});
    return b;
}

// Calls f with the number of each 32 x 32 cell the rectangle touches, 32 cells to a row. Columns
// 30 to 33 touch cells 0 and 1, as 33 >> 5 is 1. The limits 15 and 31 keep the number below 512.
template <class F>
void for_cells(const Rect& r, F&& f) {
    if (r.empty()) return;
    const uint32_t row1 = std::min<uint32_t>((r.y + r.h - 1) >> 5, 15),
                   col1 = std::min<uint32_t>((r.x + r.w - 1) >> 5, 31);
    for (uint32_t row = r.y >> 5; row <= row1; row++)
        for (uint32_t col = r.x >> 5; col <= col1; col++) f(uint16_t(col + row * 32));
}

// Enters the upload under each cell of its bounds and notes those cells in the upload, so
// index_remove can undo it. by_serial stores a position in p.uploads and goes stale once elements
// there move.
void index_add(HdTexturePack& p, size_t at) {
    Upload& u = p.uploads[at];
    if (u.fragments.empty() || u.bounds.empty()) return;
    p.by_serial[u.serial] = at;
    for_cells(u.bounds, [&](uint16_t cell) {
        p.cells[cell].push_back(u.serial);
        u.cells.push_back(cell);
    });
}

// Works from the stored cell list, not from the bounds, so it is still right after the fragments
// have been cut.
void index_remove(HdTexturePack& p, Upload& u) {
    for (uint16_t cell : u.cells) {
        auto& list = p.cells[cell];
        list.erase(std::remove(list.begin(), list.end(), u.serial), list.end());
    }
    u.cells.clear();
    p.by_serial.erase(u.serial);
}

// Needed whenever positions in p.uploads change. The old lists are cleared first because index_add
// appends. This also shrinks p.bounds back to what the uploads now cover.
void index_rebuild(HdTexturePack& p) {
    for (auto& c : p.cells) c.clear();
    p.by_serial.clear();
    p.bounds = Rect{};
    for (size_t i = 0; i < p.uploads.size(); i++) {
        p.uploads[i].cells.clear();
        index_add(p, i);
        p.bounds = unite(p.bounds, p.uploads[i].bounds);
    }
}

// Cells of the rectangles, serials sorted and unique.
void collect(const HdTexturePack& p, const Rect* rects, size_t n, std::vector<uint64_t>& out) {
    out.clear();
    for (size_t i = 0; i < n; i++)
        for_cells(rects[i], [&](uint16_t cell) { out.insert(out.end(), p.cells[cell].begin(), p.cells[cell].end()); });
    // An upload spanning several cells is found once per cell; sorting and removing repeats leaves
    // it once. The result is a list of candidates, as sharing a cell does not mean overlapping.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Cuts the written area out of each tracked upload and drops those with nothing left. Sizes out of
// range are ignored here, so a caller with a larger area must reset the tracking instead.
void invalidate(HdTexturePack& p, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (w < 1 || w > 1024 || h < 1 || h > 512 || p.bounds.empty()) return;
    // The quick exit is for rectangles that do not wrap, since a wrapped one also touches the
    // opposite edge. p.bounds may be larger than the live area after cuts; that costs a search but
    // misses nothing.
    if (x + w <= 1024 && y + h <= 512 && !overlap({x, y, w, h}, p.bounds)) return;
    // physical_fragments returns at most four pieces, so n cannot run past the array.
    Rect rects[4];
    size_t n = 0;
    for (const Fragment& f : physical_fragments(x, y, w, h)) rects[n++] = {f.x, f.y, f.w, f.h};
    std::vector<uint64_t> serials;
    // The serials are copied out before any cutting, because index_remove and index_add change the
    // cell lists they come from.
    collect(p, rects, n, serials);
    std::vector<Fragment> next;
    for (uint64_t serial : serials) {
        for (size_t i = 0; i < n; i++) {
            const auto found = p.by_serial.find(serial);
            if (found == p.by_serial.end()) break;
            const size_t at = found->second;  // index_remove erases the node
            Upload& u = p.uploads[at];
            if (!overlap(rects[i], u.bounds)) continue;
            next.clear();
            for (const Fragment& f : u.fragments) subtract_fragment(f, rects[i], next);
            u.fragments.swap(next);
            index_remove(p, u);
            if (u.fragments.empty()) {
                u.bounds = Rect{};
                break;
            }
            u.bounds = bounds_of(u.fragments);
            // The position still holds because nothing is erased from p.uploads inside the loop;
            // emptied uploads wait for the pass below.
            index_add(p, at);
        }
    }
    const size_t before = p.uploads.size();
    p.uploads.erase(
        std::remove_if(p.uploads.begin(), p.uploads.end(), [](const Upload& u) { return u.fragments.empty(); }),
        p.uploads.end());
    // Erasing shifts later uploads down, which leaves the positions in by_serial wrong until the
    // rebuild.
    if (p.uploads.size() != before) index_rebuild(p);
}

// Tracking state image.
constexpr uint32_t kMagic = 0x31544448u;  // "HDT1"
// Magic, version 1, the next serial in two halves, the upload count and a zero word. Each upload
// then takes 20 bytes plus 12 per fragment, all little-endian.
constexpr size_t kHeader = 24;
constexpr uint32_t kMaxUploads = 8192;
// At both count limits an image takes 24 + 8192 * 20 + 262144 * 12 = 3309592 bytes, which is under
// kMaxImage.
constexpr uint64_t kMaxFragments = 0x40000;
constexpr size_t kMaxImage = 8u << 20;

// The piece must lie inside VRAM without wrapping, and its source area inside the upload's own
// width and height.
bool fragment_ok(const Fragment& f, uint32_t width, uint32_t height) {
    return f.w >= 1 && f.h >= 1 && f.x <= 1023 && f.y <= 511 && f.x + f.w <= 1024 && f.y + f.h <= 512 &&
        f.src_x < width && f.src_y < height && f.src_x + f.w <= width && f.src_y + f.h <= height;
}

// Checks the whole image and writes the outputs once everything has passed, so a refused image
// changes nothing. With null uploads it checks without keeping the list.
bool parse_tracking_state(const uint8_t* image, size_t size, uint64_t* next_serial, std::vector<Upload>* uploads) {
    if (!image || size < kHeader || size > kMaxImage) return false;
    const uint64_t next = uint64_t(le32(image + 8)) | uint64_t(le32(image + 12)) << 32;
    const uint32_t count = le32(image + 16);
    if (le32(image) != kMagic || le32(image + 4) != 1 || next == 0 || le32(image + 20) != 0 || count > kMaxUploads)
        return false;
    size_t at = kHeader;
    uint64_t fragments = 0, largest = 0;
    std::unordered_set<uint64_t> seen;
    std::vector<Upload> list;
    for (uint32_t i = 0; i < count; i++) {
        if (size - at < 20) return false;
        Upload u;
        u.serial = uint64_t(le32(image + at)) | uint64_t(le32(image + at + 4)) << 32;
        u.hash = le32(image + at + 8);
        u.width = le16(image + at + 12);
        u.height = le16(image + at + 14);
        const uint32_t n = le32(image + at + 16);
        at += 20;
        if (u.serial == 0 || u.width < 1 || u.width > 1024 || u.height < 1 || u.height > 512 || n < 1 ||
            fragments + n > kMaxFragments)
            return false;
        fragments += n;
        // Dividing the bytes left avoids a product n * 12 that could overflow: 30 bytes left allow
        // two fragments. After this test the loop below cannot read past the end.
        if ((size - at) / 12 < n) return false;
        for (uint32_t k = 0; k < n; k++, at += 12) {
            const uint8_t* q = image + at;
            const Fragment f{le16(q), le16(q + 2), le16(q + 4), le16(q + 6), le16(q + 8), le16(q + 10)};
            if (!fragment_ok(f, u.width, u.height)) return false;
            for (const Fragment& e : u.fragments)
                if (overlap({e.x, e.y, e.w, e.h}, {f.x, f.y, f.w, f.h})) return false;
            u.fragments.push_back(f);
        }
        u.bounds = bounds_of(u.fragments);
        // by_serial holds one position per serial, so a repeated serial would hide an upload from
        // the index.
        if (!seen.insert(u.serial).second) return false;
        largest = std::max(largest, u.serial);
        if (uploads) list.push_back(std::move(u));
    }
    // Refuses trailing bytes, and a next serial that is not above all stored ones, since later
    // uploads would then reuse a serial.
    if (at != size || largest >= next) return false;
    *next_serial = next;
    if (uploads) *uploads = std::move(list);
    return true;
}

}  // namespace

}  // namespace hdtex::hashes

using namespace hdtex::hashes;

// Hashes the whole upload, even where later writes will cut it, so the hash keeps naming the
// source image. Words beyond width * height are ignored. Returns 0 and records nothing on bad
// arguments.
int hd_texture_pack_track_upload(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                 const uint16_t* words, uint64_t word_count, uint32_t* out_hash) {
    if (out_hash) *out_hash = 0;
    if (!pack || !words || width < 1 || width > 1024 || height < 1 || height > 512 ||
        word_count < uint64_t(width) * height)
        return 0;
    const uint32_t hash = hd_texture_crc32_words_le(words, uint64_t(width) * height);
    // The old owners must lose the area before the new upload is added. Otherwise two uploads
    // would claim the same words, or the new one would be cut by its own write.
    invalidate(*pack, x, y, width, height);
    Upload u;
    u.serial = pack->next_serial++;
    u.hash = hash;
    u.width = width;
    u.height = height;
    u.fragments = physical_fragments(x, y, width, height);
    u.bounds = bounds_of(u.fragments);
    pack->bounds = unite(pack->bounds, u.bounds);
    pack->uploads.push_back(std::move(u));
    index_rebuild(*pack);
    if (out_hash) *out_hash = hash;
    return 1;
}

void hd_texture_pack_invalidate(HdTexturePack* pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (pack) invalidate(*pack, x, y, w, h);
}

// next_serial is not rewound, so serials from before the reset are not handed out again.
void hd_texture_pack_reset_tracking(HdTexturePack* pack) {
    if (!pack) return;
    pack->uploads.clear();
    index_rebuild(*pack);
}

uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack) { return pack ? pack->uploads.size() : 0; }

// Writes the uploads covering one VRAM word as comma-separated JSON objects without enclosing
// brackets, newest first, and returns how many were written.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, int x, int y, char* text, size_t size) {
    if (!text || size == 0) return 0;
    text[0] = 0;
    if (!pack) return 0;
    int written = 0;
    size_t used = 0;
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        for (const Fragment& f : it->fragments) {
            if (x < int(f.x) || x >= int(f.x + f.w) || y < int(f.y) || y >= int(f.y + f.h)) continue;
            const int n = std::snprintf(text + used, size - used,
                                        "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],"
                                        "\"src\":[%u,%u],\"in_pack\":%d}",
                                        written ? "," : "", static_cast<unsigned long long>(it->serial), it->hash,
                                        unsigned(it->width), unsigned(it->height), f.x, f.y, f.w, f.h, f.src_x, f.src_y,
                                        hd_texture_pack_has_texture(pack, it->hash));
            // snprintf returns the length it needed, so a value not below the space left means a
            // cut object. Ending the text at used drops it and keeps the complete ones.
            if (n < 0 || size_t(n) >= size - used) {
                text[used] = 0;
                return written;
            }
            used += size_t(n);
            written++;
            break;
        }
    }
    return written;
}

// A null pack gives a valid image with no uploads and next serial 1. The block comes from malloc
// and goes back through hd_texture_pack_tracking_state_free. State outside the parser's limits is
// refused here rather than written.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out, size_t* out_size) {
    if (!out || !out_size) return 0;
    *out = nullptr;
    *out_size = 0;
    std::vector<uint8_t> b;
    const uint64_t next = pack ? pack->next_serial : 1;
    const size_t count = pack ? pack->uploads.size() : 0;
    if (next == 0 || count > kMaxUploads) return 0;
    append32(b, kMagic);
    append32(b, 1);
    append32(b, uint32_t(next));
    append32(b, uint32_t(next >> 32));
    append32(b, uint32_t(count));
    append32(b, 0);
    uint64_t fragments = 0;
    for (size_t i = 0; i < count; i++) {
        const Upload& u = pack->uploads[i];
        if (u.serial == 0 || u.serial >= next || u.width < 1 || u.width > 1024 || u.height < 1 || u.height > 512 ||
            u.fragments.empty() || (fragments += u.fragments.size()) > kMaxFragments)
            return 0;
        append32(b, uint32_t(u.serial));
        append32(b, uint32_t(u.serial >> 32));
        append32(b, u.hash);
        append16(b, u.width);
        append16(b, u.height);
        append32(b, uint32_t(u.fragments.size()));
        for (const Fragment& f : u.fragments) {
            if (!fragment_ok(f, u.width, u.height)) return 0;
            // fragment_ok has just bounded these values to 1024 or less, so 16 bits hold them.
            for (uint32_t v : {f.x, f.y, f.w, f.h, f.src_x, f.src_y}) append16(b, v);
        }
        if (b.size() > kMaxImage) return 0;
    }
    uint8_t* block = static_cast<uint8_t*>(std::malloc(b.size()));
    if (!block) return 0;
    std::memcpy(block, b.data(), b.size());
    *out = block;
    *out_size = b.size();
    return 1;
}

int hd_texture_pack_tracking_state_check(const uint8_t* image, size_t size) {
    try {
        uint64_t next = 0;
        return parse_tracking_state(image, size, &next, nullptr) ? 1 : 0;
    } catch (...) { return 0; }
}

// Parsing goes into locals first, so a bad image or a failed allocation while parsing leaves the
// pack's tracking alone. The cell index is not part of the image and is rebuilt. A valid image
// with a null pack still returns 1.
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* image, size_t size) {
    try {
        uint64_t next = 0;
        std::vector<Upload> uploads;
        if (!parse_tracking_state(image, size, &next, &uploads)) return 0;
        if (!pack) return 1;
        pack->next_serial = next;
        pack->uploads = std::move(uploads);
        index_rebuild(*pack);
        return 1;
    } catch (...) { return 0; }
}

void hd_texture_pack_tracking_state_free(uint8_t* image) { std::free(image); }
