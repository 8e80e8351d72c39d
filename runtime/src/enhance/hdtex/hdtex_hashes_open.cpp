// Opening a Hashes.ini pack: its layout, the numeric PNG names and the
// Hashes.ini values, the entry table and its identity; the key checksums.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/env_registry.h"
#include "common/text.h"
#include "enhance/hdtex/hdtex_hashes.h"
#include "platform/plat_file_stream.h"

namespace fs = std::filesystem;

namespace hdtex::hashes {

namespace {

// A message longer than the buffer is cut to fit and still ends in a zero byte. A null buffer or a
// zero size drops the message.
void write_error(char* error, size_t size, const std::string& text) {
    if (error && size) std::snprintf(error, size, "%s", text.c_str());
}

// Takes one to eight hex digits with no prefix or sign, so the value fits 32 bits. Each digit
// shifts the value left by four bits: "1a" goes 1, then 1 << 4 | 10 = 26. On failure *out is left
// as it was.
bool parse_hex(const std::string& s, uint32_t* out) {
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        const int d = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'         ? c - 'a' + 10
            : c >= 'A' && c <= 'F'         ? c - 'A' + 10
                                           : -1;
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *out = v;
    return true;
}

// The extension is compared in lower case, so ".PNG" counts too. "1a2b-index.png" gives texture
// hash 0x1a2b and kIndexClut.
bool parse_png_filename(const fs::path& p, uint32_t* texture_hash, uint32_t* clut_hash) {
    if (text_lower(p.extension().string()) != ".png") return false;
    return parse_key_text(p.stem().string(), texture_hash, clut_hash);
}

// A file system error lands in ec and makes the entry count as not numeric instead of throwing.
bool numeric_png(const fs::directory_entry& e) {
    uint32_t t, c;
    std::error_code ec;
    return e.is_regular_file(ec) && parse_png_filename(e.path().filename(), &t, &c);
}

// Maps each key to its value text. A file that cannot be opened gives an empty map, because the
// loop body is not entered; callers treat that as a pack without values, not as an error.
std::map<uint64_t, std::string> read_ini(const fs::path& file) {
    std::map<uint64_t, std::string> values;
    std::ifstream in = plat_file_ifstream(file);
    std::string line;
    while (in && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = text_trim(line);
        // Section headers are skipped, not interpreted, so keys from all sections land in one map.
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        const size_t eq = line.find('=');
        uint32_t t, c;
        // The split is at the first '=', so a value may itself contain that character. Lines whose
        // left side is not a key are ignored.
        if (eq == std::string::npos || !parse_key_text(text_trim(line.substr(0, eq)), &t, &c)) continue;
        const std::string value = text_trim(line.substr(eq + 1));
        // Keys are compared as numbers: "0A-1" and "a-01" are the same key, and the later line
        // replaces the earlier. An empty value does not erase one already read.
        if (!value.empty()) values[key_of(t, c)] = value;
    }
    return values;
}

// 32-bit FNV-1a over the eight bytes of each key, lowest byte first, so the result does not depend
// on the host's byte order. A result of 0 becomes 1, which keeps 0 free to mean "no pack" in
// hd_texture_pack_identity.
uint32_t fnv1a_keys(const std::vector<uint64_t>& keys) {
    uint32_t h = 0x811C9DC5u;
    for (uint64_t k : keys)
        for (int i = 0; i < 8; i++) h = (h ^ uint8_t(k >> (8 * i))) * 0x01000193u;
    return h ? h : 1;
}

// The pack's folders; an empty text on success, else the message.
std::string open_pack(const fs::path& root, HdTexturePack& pack) {
    std::error_code ec;
    fs::path replacement_dir, ini;
    bool layout_a = false;
    // One numeric PNG directly in the root settles the layout, so the probe stops there. A scan
    // error just ends the probe and the other layout is tried.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (numeric_png(*it)) {
            layout_a = true;
            break;
        }
    if (layout_a) {
        replacement_dir = root;
        // With the PNGs in the root itself, a Hashes.ini beside them wins over one in the parent
        // folder. If neither exists the pack still opens, with no values.
        ini = fs::is_regular_file(root / "Hashes.ini", ec) ? root / "Hashes.ini" : root.parent_path() / "Hashes.ini";
    } else {
        if (!fs::is_regular_file(root / "Hashes.ini", ec))
            return "no numeric PNGs or Hashes.ini + replacement directory found";
        std::vector<fs::path> found;
        const std::string tail = "-texture-replacements";
        std::error_code lec;
        for (fs::directory_iterator it(root, lec), end; !lec && it != end; it.increment(lec)) {
            std::error_code dec;
            const std::string name = text_lower(it->path().filename().string());
            // The length test must come first: for a shorter name the subtraction would wrap and
            // compare would throw std::out_of_range.
            if (it->is_directory(dec) && name.size() >= tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                found.push_back(it->path());
        }
        if (found.size() != 1) return "pack root must contain exactly one *-texture-replacements directory";
        replacement_dir = found[0].lexically_normal();
        ini = root / "Hashes.ini";
    }
    pack.root = root.string();
    pack.replacement_dir = replacement_dir.string();
    const std::map<uint64_t, std::string> values = read_ini(ini);
    pack.ini_entries = values.size();

    std::vector<std::string> files;
    std::error_code sec;
    fs::directory_iterator it(replacement_dir, sec);
    for (fs::directory_iterator end; !sec && it != end; it.increment(sec))
        if (numeric_png(*it)) files.push_back(it->path().lexically_normal().string());
    // Both a failed open and a failed step end the loop above with sec set. Testing it here
    // refuses the pack instead of accepting a partial list of files.
    if (sec) return "failed to scan replacement directory";
    if (files.empty()) return "replacement directory has no numeric PNGs";
    // Directory order is unspecified. Sorting the paths makes the same file win whenever several
    // share a key.
    std::sort(files.begin(), files.end());
    std::vector<uint64_t> keys;
    for (const std::string& f : files) {
        uint32_t t, c;
        if (!parse_png_filename(fs::path(f).filename(), &t, &c)) continue;
        pack.png_files++;
        const uint64_t key = key_of(t, c);
        keys.push_back(key);
        auto found = pack.entries.find(key);
        if (found != pack.entries.end()) {
            // Counts keys, not surplus files. Three files with one key give png_files 3, one entry
            // and duplicate_keys 1. The entry keeps the first path but is flagged, and lookups
            // then refuse it.
            if (!found->second.duplicate) pack.duplicate_keys++;
            found->second.duplicate = true;
            continue;
        }
        EntryRecord e;
        e.texture_hash = t;
        e.clut_hash = c;
        e.path = f;
        const auto v = values.find(key);
        if (v != values.end()) e.ini_value = v->second;
        pack.entries.emplace(key, std::move(e));
        pack.texture_hashes.insert(t);
    }
    // The identity covers the sorted set of distinct keys. Renaming "A-1.png" to "0a-01.png" keeps
    // it; adding a new key changes the input. Paths, image contents and ini values play no part.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    pack.identity = fnv1a_keys(keys);
    return {};
}

}  // namespace

// Needs exactly one dash, so "12-34-56" fails, as does an empty side. The word "index" in any
// letter case stands for kIndexClut; it cannot be mistaken for a number, as 'i' is no hex digit.
// Both outputs are written together, after both halves have parsed.
bool parse_key_text(const std::string& text, uint32_t* texture_hash, uint32_t* clut_hash) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return false;
    const std::string head = text.substr(0, dash), tail = text.substr(dash + 1);
    uint32_t t, c;
    if (!parse_hex(head, &t)) return false;
    if (text_lower(tail) == "index") c = kIndexClut;
    else if (!parse_hex(tail, &c)) return false;
    *texture_hash = t;
    *clut_hash = c;
    return true;
}

}  // namespace hdtex::hashes

using namespace hdtex::hashes;

HdTexturePack::HdTexturePack() {
    entries.max_load_factor(1.0f);
    texture_hashes.max_load_factor(1.0f);
    by_serial.max_load_factor(1.0f);
    decode.items.max_load_factor(1.0f);
}

HdTexturePack::~HdTexturePack() {
    {
        // The flag changes under the mutex, so a worker that tests it under the same mutex before
        // waiting cannot miss the wake-up. The inner scope releases the lock before the join;
        // holding it there would block a worker that needs it to finish.
        std::lock_guard<std::mutex> lock(decode.mutex);
        decode.stop = true;
    }
    decode.wake.notify_all();
    if (decode.worker.joinable()) decode.worker.join();
}

// Returns 1 and hands the caller a pack to release with hd_texture_pack_destroy, or 0 with a
// message. *out is null and the message empty until the outcome is known.
int hd_texture_pack_create(const char* root, HdTexturePack** out, char* error, size_t error_size) {
    if (out) *out = nullptr;
    if (error && error_size) error[0] = 0;
    if (!out) {
        write_error(error, error_size, "out_pack is null");
        return 0;
    }
    try {
        // A non-empty argument wins; null or "" falls back to the environment variable.
        std::string text = root && *root ? root : "";
        if (text.empty())
            if (const char* env = psx_env_get("PSXVANTRO_HD_TEXTURE_ROOT"); env && *env) text = env;
        if (text.empty()) {
            write_error(error, error_size, "HD asset root is unset (PSXVANTRO_HD_TEXTURE_ROOT)");
            return 0;
        }
        std::error_code ec;
        const fs::path abs = fs::absolute(fs::u8path(text), ec).lexically_normal();
        if (ec || !fs::is_directory(abs, ec)) {
            write_error(error, error_size, "HD asset root is not a directory");
            return 0;
        }
        // A trailing separator leaves an empty last component; the folder is the same.
        const fs::path folder = abs.has_filename() ? abs : abs.parent_path();
        auto pack = std::make_unique<HdTexturePack>();
        // open_pack may fail with the pack half filled. The unique_ptr then destroys it, so the
        // caller does not see it.
        const std::string why = open_pack(folder, *pack);
        if (!why.empty()) {
            write_error(error, error_size, why);
            return 0;
        }
        *out = pack.release();
        return 1;
    } catch (const std::exception& e) {
        write_error(error, error_size, e.what());
        return 0;
    }
}

void hd_texture_pack_destroy(HdTexturePack* pack) { delete pack; }

// The strings point into the pack and last as long as it does. A null pack gives a cleared struct.
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out) {
    if (!out) return;
    *out = HdTexturePackInfo{};
    if (!pack) return;
    out->root = pack->root.c_str();
    out->replacement_dir = pack->replacement_dir.c_str();
    out->png_files = pack->png_files;
    // The entry table holds one record per distinct key, duplicated ones included. Files with keys
    // A, A, A, B, C give three entries and one duplicate key, so two usable textures.
    out->textures = pack->entries.size() - pack->duplicate_keys;
    out->duplicate_keys = pack->duplicate_keys;
    out->ini_entries = pack->ini_entries;
}

// Returns -1 without a pack, 0 for an unknown key, 2 for a key held by several files and 1 for a
// hit. Except on a hit, *out stays cleared. Its strings belong to the pack.
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t texture_hash, uint32_t clut_hash,
                           HdTextureEntryInfo* out) {
    if (out) *out = HdTextureEntryInfo{};
    if (!pack) return -1;
    const auto it = pack->entries.find(key_of(texture_hash, clut_hash));
    if (it == pack->entries.end()) return 0;
    if (it->second.duplicate) return 2;
    if (out)
        *out = {it->second.texture_hash, it->second.clut_hash, it->second.path.c_str(), it->second.ini_value.c_str()};
    return 1;
}

uint32_t hd_texture_pack_identity(const HdTexturePack* pack) { return pack ? pack->identity : 0; }

// Answers by texture hash alone, so it is also true when each key with that hash is a duplicate
// and lookup would return 2.
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t texture_hash) {
    return pack && pack->texture_hashes.count(texture_hash) ? 1 : 0;
}

// Feeds each word to CRC-32 low byte first, 0x1234 as 34 12, so the hash is the same on hosts of
// either byte order. The buffer takes 2048 words at a time. Null or empty input gives 0.
uint32_t hd_texture_crc32_words_le(const uint16_t* words, uint64_t count) {
    if (!words || count == 0) return 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint8_t buf[4096];
    while (count) {
        const size_t n = size_t(std::min<uint64_t>(count, sizeof buf / 2));
        for (size_t i = 0; i < n; i++) {
            buf[2 * i] = uint8_t(words[i]);
            buf[2 * i + 1] = uint8_t(words[i] >> 8);
        }
        crc = crc32(crc, buf, uInt(2 * n));
        words += n;
        count -= n;
    }
    return uint32_t(crc);
}

// Hashes 16 palette words for mode 0 and 256 for mode 1; other modes give 0. The column wraps
// within its row: clut_x 1020 in mode 0 reads columns 1020 to 1023, then 0 to 11. The masks keep
// the highest index at 511 * 1024 + 1023 = 524287.
uint32_t hd_texture_hash_clut(const uint16_t* vram, uint64_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t mode) {
    if (mode >= 2 || !vram || vram_words < kVramWords) return 0;
    const uint32_t n = mode == 0 ? 16 : 256;
    const uint16_t* row = vram + size_t(clut_y & 511) * 1024;
    uint16_t entries[256];
    for (uint32_t i = 0; i < n; i++) entries[i] = row[(clut_x + i) & 1023];
    return hd_texture_crc32_words_le(entries, n);
}
