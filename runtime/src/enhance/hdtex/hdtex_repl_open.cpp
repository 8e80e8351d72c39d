// Opening a replacements pack: root resolution, the bounded walk of its
// replacements folder, the entry index and the information read-out. Bad files
// and bad config lines are notes; only the root, the walk and hard limits fail.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "enhance/hdtex/hdtex_repl.h"

namespace fs = std::filesystem;

namespace hdtex {

namespace {

// Counts everything the walk visits, folders and unrelated files included, unlike the entry limit,
// which counts only candidates.
constexpr uint64_t kScanLimit = 1048576;
constexpr int kMaxDepth = 16;

// Carries a message meant for the caller; repl_texture_pack_create copies it into the error
// buffer.
struct OpenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Collects candidate images under dir without parsing their names. An unreadable subfolder is
// skipped, but other errors of the walk and both limits end the opening with an exception.
void scan(ReplTexturePack* pack, const fs::path& dir, std::vector<fs::path>* out) {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) throw OpenError("cannot scan replacement directory: " + ec.message());
    uint64_t visited = 0;
    // The loop has no increment of its own: it.increment(ec) at the bottom reports errors through
    // ec, so they become an OpenError with a message of its own.
    for (const fs::recursive_directory_iterator end; it != end;) {
        if (visited == kScanLimit) throw OpenError("texture replacement directory scan limit exceeded");
        const fs::directory_entry& e = *it;
        // Files directly in dir have depth 0. At depth 16 a file is noted but still considered,
        // whereas a folder must have its pending recursion switched off or the next increment
        // would enter it.
        if (it.depth() >= kMaxDepth) {
            note(pack, "replacement nesting exceeds 16 levels");
            if (e.is_directory(ec)) it.disable_recursion_pending();
        }
        visited++;
        if (e.is_regular_file(ec)) {
            const std::string name = e.path().filename().string();
            // Files without one of these prefixes are passed over silently; a note is added only
            // when the prefix fits but the image format does not.
            if (starts_with(name, "texupload-") || starts_with(name, "texpage-") || starts_with(name, "vram-write-")) {
                if (!image_extension(name)) {
                    note(pack, "unsupported replacement image format");
                } else {
                    if (out->size() >= kMaxEntries) throw OpenError("texture replacement file limit (262144) exceeded");
                    out->push_back(e.path());
                }
            }
        }
        it.increment(ec);
        if (ec) throw OpenError("cannot scan replacement directory: " + ec.message());
    }
}

// Resolves the paths, indexes the files, then reads the config. The paths must be set first
// because read_config uses root and replacements_dir.
void open_pack(ReplTexturePack* pack, const char* root_text) {
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(root_text), ec);
    if (ec) throw OpenError("texture pack root is not a directory");
    root = root.lexically_normal();
    const fs::file_status st = fs::status(root, ec);
    // Only an existing root that is not a folder is refused. A missing one is let through and
    // gives a pack without entries.
    if (!ec && fs::exists(st) && !fs::is_directory(st)) throw OpenError("texture pack root is not a directory");
    fs::path repl;
    const std::string last = root.filename().string();
    // The caller may name the replacements folder itself: /packs/x/Replacements gives /packs/x as
    // the root, so config.yaml and dumps are found beside it.
    if (!last.empty() && lower_ascii(last) == "replacements") {
        repl = root;
        root = root.parent_path();
    } else {
        repl = root / "replacements";
    }
    pack->root = root.string();
    pack->replacements_dir = repl.string();
    pack->dumps_dir = (root / "dumps").string();
    const fs::file_status rst = fs::status(repl, ec);
    std::vector<fs::path> candidates;
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw OpenError("cannot inspect replacement directory: " + ec.message());
    if (!ec && fs::is_directory(rst)) scan(pack, repl, &candidates);
    // Directory order is unspecified. Sorting fixes the entry indexes, and with them which of
    // several duplicates is kept and how ties in part_before are settled.
    std::sort(candidates.begin(), candidates.end());
    for (const fs::path& p : candidates) {
        ReplTextureKey key{};
        const std::string name = p.filename().string();
        if (repl_texture_parse_name(name.c_str(), &key)) add_entry(pack, key, p.string());
        else note(pack, "invalid or unsupported replacement filename");
    }
    // Must stay last: an alias is skipped when its name is already indexed, so the files have to
    // be in place by now.
    read_config(pack);
}

}  // namespace

// The count keeps rising after the text is full. The length is tested before appending, so the
// last note may run past 2047 characters.
void note(ReplTexturePack* pack, const std::string& text) {
    pack->ignored_count++;
    if (pack->notes.size() > 2047) return;
    if (!pack->notes.empty()) pack->notes += "; ";
    pack->notes += text;
}

// Each name gets one entry. A second file with the same name adds none and marks the first
// ambiguous, which makes a match that uses it return 2.
void add_entry(ReplTexturePack* pack, const ReplTextureKey& key, const std::string& path) {
    const std::string name = stem(key);
    const auto found = pack->by_name.find(name);
    if (found != pack->by_name.end()) {
        Entry& earlier = pack->entries[found->second];
        // Counts names, not files: three files sharing a name raise ambiguous_count by one.
        if (!earlier.ambiguous) {
            earlier.ambiguous = true;
            pack->ambiguous_count++;
        }
        return;
    }
    if (pack->entries.size() >= kMaxEntries) throw OpenError("texture replacement entry limit (262144) exceeded");
    // The position the entry gets in the push_back at the end; the name and hash indexes store it,
    // so entries must not be reordered or removed later.
    const uint32_t index = uint32_t(pack->entries.size());
    pack->by_name.emplace(name, index);
    if (key.kind == 0) {
        pack->upload_index[key.format][key.hash].push_back(index);
    } else {
        // Packs offset and size into one key at 16 bits apiece, so entries for the same rectangle
        // share a group and its single hash. This relies on the four fields fitting in 16 bits.
        const uint64_t region =
            uint64_t(key.offset_x) << 48 | uint64_t(key.offset_y) << 32 | uint64_t(key.width) << 16 | key.height;
        PageGroup& group = pack->page_groups[key.format][region];
        group.rect = Rect{key.offset_x, key.offset_y, key.width, key.height};
        group.by_hash[key.hash].push_back(index);
    }
    pack->entries.push_back(Entry{key, path, false});
}

}  // namespace hdtex

// Returns 1 and hands ownership to the caller, who releases it with repl_texture_pack_destroy. On
// failure it returns 0 with a message, and a half-built pack is deleted here.
int repl_texture_pack_create(const char* root, ReplTexturePack** pack_out, char* error, uint64_t error_size) {
    if (!pack_out || !root || !*root) {
        hdtex::error_text(error, error_size, "texture pack root is unset");
        return 0;
    }
    *pack_out = nullptr;
    // Declared outside the try block so that both handlers can delete it; if new itself threw, it
    // is still null and delete does nothing.
    ReplTexturePack* pack = nullptr;
    try {
        pack = new ReplTexturePack();
        hdtex::open_pack(pack, root);
    } catch (const std::exception& e) {
        hdtex::error_text(error, error_size, e.what());
        delete pack;
        return 0;
    } catch (...) {
        hdtex::error_text(error, error_size, "texture pack allocation failed");
        delete pack;
        return 0;
    }
    *pack_out = pack;
    return 1;
}

// Flushes first, because observations not yet written would be lost with the pack.
void repl_texture_pack_destroy(ReplTexturePack* pack) {
    if (!pack) return;
    repl_texture_pack_flush_dumps(pack, nullptr, 0);
    delete pack;
}

// The strings in info point into the pack. notes is valid only until the next call, which rebuilds
// info_text, and both end with the pack.
void repl_texture_pack_get_info(ReplTexturePack* pack, ReplTexturePackInfo* info) {
    if (!info) return;
    *info = ReplTexturePackInfo{};
    if (!pack) return;
    // Starts again from notes each time, so repeated calls do not pile up error texts.
    pack->info_text = pack->notes;
    const auto join = [&](const std::string& part) {
        if (part.empty()) return;
        if (!pack->info_text.empty()) pack->info_text += "; ";
        pack->info_text += part;
    };
    join(pack->last_error);
    {
        // These fields belong to the worker's shared state, so they are copied together under its
        // mutex.
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        join(pack->worker.error);
        info->decoded_images = pack->worker.decoded_images;
        info->decode_evictions = pack->worker.decode_evictions;
        info->decoded_bytes = pack->worker.decoded_bytes;
    }
    info->root = pack->root.c_str();
    info->notes = pack->info_text.c_str();
    info->replacements = pack->entries.size();
    info->ambiguous = pack->ambiguous_count;
    info->ignored = pack->ignored_count;
    info->dumps_queued = pack->dumps_queued;
    info->snapshot_bytes = pack->snapshot_bytes;
    for (const hdtex::SourceRef& s : pack->sources) {
        // Only this pack's own sources with unsaved observations count as pending.
        if (s->owner == pack && s->dirty && !s->observations.empty()) {
            info->pending_sources++;
            info->pending_observations += s->observations.size();
        }
    }
}

// Without a pack the result is all zero bytes, not the defaults a new pack would have.
void repl_texture_pack_get_config(const ReplTexturePack* pack, ReplTexturePackConfig* out) {
    if (!out) return;
    if (!pack) {
        std::memset(static_cast<void*>(out), 0, sizeof *out);
        return;
    }
    *out = pack->config;
}

// A null pack reads as 0, so callers need no check of their own.
int repl_texture_pack_linear_filter(const ReplTexturePack* pack) {
    return pack && pack->config.ReplacementScaleLinearFilter ? 1 : 0;
}

uint64_t repl_texture_pack_revision(const ReplTexturePack* pack) { return pack ? pack->revision : 0; }
