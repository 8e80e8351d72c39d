// Patched discs kept for the next Play: a result is used again while the
// source track and the patch hash as they did when it was made; the folder
// keeps the few most recently played results and removes the others.
#include "launcher/jobs/launcher_patch_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "launcher/app/launcher_model.h"
#include "psx_digest.h"

namespace fs = std::filesystem;

namespace {

// Each result lives in a folder of its own, named by the digests, with this record in it.
constexpr const char* kRecord = "reuse.txt";

bool hash_file(const fs::path& p, VantroSha1Ctx* ctx) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return false;
    static thread_local std::vector<char> buf(1 << 20);
    for (size_t got; (got = std::fread(buf.data(), 1, buf.size(), f)) > 0;) vantroui_sha1_update(ctx, buf.data(), got);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::string hex(const uint8_t d[20]) {
    char h[41];
    vantroui_sha1_hex(d, h);
    return h;
}

std::string stamp_of(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return {};
    char b[96];
    std::snprintf(b, sizeof b, "%lld:%lld.%09ld:%llu", static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                  static_cast<unsigned long long>(st.st_ino));
    return b;
}

struct Record {
    std::string key, path, sha1, crc, stamp;
};

bool read_record(const fs::path& folder, Record* r) {
    std::ifstream in(folder / kRecord);
    return std::getline(in, r->key) && std::getline(in, r->path) && std::getline(in, r->sha1) &&
        std::getline(in, r->crc) && (std::getline(in, r->stamp) || true);
}

void write_record(const fs::path& folder, const Record& r) {
    const fs::path rec = folder / kRecord;
    std::ofstream(rec.string() + ".tmp") << r.key << "\n"
                                         << r.path << "\n"
                                         << r.sha1 << "\n"
                                         << r.crc << "\n"
                                         << r.stamp << "\n";
    std::error_code ec;
    fs::rename(rec.string() + ".tmp", rec, ec);
}

bool usable(const fs::path& folder, const Record& r, LauncherPatchedDisc* out) {
    std::error_code ec;
    if (r.sha1.size() != 40 || r.crc.size() != 8 || fs::path(r.path).parent_path() != folder ||
        !fs::is_regular_file(r.path, ec))
        return false;
    lm_copy(out->path, sizeof out->path, r.path.c_str());
    lm_copy(out->sha1, sizeof out->sha1, r.sha1.c_str());
    lm_copy(out->crc, sizeof out->crc, r.crc.c_str());
    // Played again: the newest, last to be removed.
    fs::last_write_time(folder / kRecord, fs::file_time_type::clock::now(), ec);
    return true;
}

}  // namespace

std::string launcher_patch_cache_stamp(const char* image) {
    // Where the source lies, its size, time and file number, and its track's: unchanged files keep their digest.
    const std::string track = launcher_patch_disc_track(image);
    const std::string a = stamp_of(image ? image : ""), b = track.empty() ? std::string() : stamp_of(track);
    if (a.empty() || b.empty()) return {};
    std::error_code ec;
    return fs::absolute(image ? image : "", ec).string() + "|" + a + "|" + b;
}

bool launcher_patch_cache_find_stamped(const char* cache_dir, const std::string& stamp, const char* patch,
                                       LauncherPatchedDisc* out) {
    if (stamp.empty() || !cache_dir || !*cache_dir) return false;
    VantroSha1Ctx pat;
    vantroui_sha1_init(&pat);
    if (!hash_file(patch, &pat)) return false;
    uint8_t d[20];
    vantroui_sha1_final(&pat, d);
    const std::string patch_digest = hex(d);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache_dir, ec)) {
        Record r;
        if (!e.is_directory(ec) || !read_record(e.path(), &r) || r.stamp != stamp || r.key.size() != 81 ||
            r.key.compare(41, 40, patch_digest))
            continue;
        if (usable(e.path(), r, out)) return true;
    }
    return false;
}

std::string launcher_patch_cache_key(const char* image, const char* patch) {
    // The data track's bytes (a cue's first file) and the sheet itself, then the patch's.
    VantroSha1Ctx src, pat;
    vantroui_sha1_init(&src);
    vantroui_sha1_init(&pat);
    // The image's kind first: an image of a kind patching refuses never meets another kind's result.
    const std::string kind = fs::path(image ? image : "").extension().string();
    vantroui_sha1_update(&src, kind.data(), kind.size());
    const std::string track = launcher_patch_disc_track(image);
    if (track.empty() || !hash_file(track, &src)) return {};
    if (track != image && !hash_file(image, &src)) return {};
    if (!hash_file(patch, &pat)) return {};
    uint8_t a[20], b[20];
    vantroui_sha1_final(&src, a);
    vantroui_sha1_final(&pat, b);
    return hex(a) + "-" + hex(b);
}

std::string launcher_patch_cache_folder(const char* cache_dir, const std::string& key) {
    if (key.size() != 81 || !cache_dir || !*cache_dir) return {};
    return (fs::path(cache_dir) / (key.substr(0, 16) + "-" + key.substr(41, 16))).string();
}

bool launcher_patch_cache_find(const char* cache_dir, const std::string& key, const std::string& stamp,
                               LauncherPatchedDisc* out) {
    const std::string folder = launcher_patch_cache_folder(cache_dir, key);
    Record r;
    if (folder.empty() || !read_record(folder, &r) || r.key != key || !usable(folder, r, out)) return false;
    // The same bytes under a new stamp (copied, touched): the next Play needs no hashing.
    if (r.stamp != stamp) r.stamp = stamp, write_record(folder, r);
    return true;
}

void launcher_patch_cache_remember(const char* cache_dir, const std::string& key, const std::string& stamp,
                                   const LauncherPatchedDisc& done) {
    const std::string folder = launcher_patch_cache_folder(cache_dir, key);
    if (!folder.empty()) write_record(folder, {key, done.path, done.sha1, done.crc, stamp});
}

std::string launcher_patch_cache_prune(const char* cache_dir, size_t keep) {
    std::error_code ec;
    struct Entry {
        fs::path folder;
        fs::file_time_type when;
    };
    std::vector<Entry> kept;
    for (const auto& e : fs::directory_iterator(cache_dir ? cache_dir : "", ec))
        if (e.is_directory(ec) && fs::is_regular_file(e.path() / kRecord, ec))
            kept.push_back({e.path(), fs::last_write_time(e.path() / kRecord, ec)});
    if (kept.size() <= keep) return {};
    std::sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.when > b.when; });
    std::string removed;
    for (size_t i = keep; i < kept.size(); ++i) {
        std::string names;
        for (const auto& f : fs::directory_iterator(kept[i].folder, ec))
            if (f.path().filename() != kRecord) names += (names.empty() ? "" : " ") + f.path().filename().string();
        if (fs::remove_all(kept[i].folder, ec) == static_cast<std::uintmax_t>(-1) || ec) continue;
        removed += (removed.empty() ? "" : ", ") + kept[i].folder.filename().string() + " (" + names + ")";
    }
    return removed;
}
