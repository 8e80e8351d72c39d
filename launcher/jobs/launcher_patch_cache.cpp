// Patched discs kept for the next Play: a result is used again while the
// source track and the patch hash as they did when it was made; the folder
// keeps the few most recently played results and removes the others.
#include "launcher/jobs/launcher_patch_cache.h"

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

}  // namespace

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

bool launcher_patch_cache_find(const char* cache_dir, const std::string& key, LauncherPatchedDisc* out) {
    const std::string folder = launcher_patch_cache_folder(cache_dir, key);
    if (folder.empty()) return false;
    const fs::path rec = fs::path(folder) / kRecord;
    std::ifstream in(rec);
    std::string whole, path, sha1, crc;
    if (!std::getline(in, whole) || whole != key || !std::getline(in, path) || !std::getline(in, sha1) ||
        !std::getline(in, crc))
        return false;
    std::error_code ec;
    if (sha1.size() != 40 || crc.size() != 8 || fs::path(path).parent_path() != fs::path(folder) || !fs::is_regular_file(path, ec))
        return false;
    lm_copy(out->path, sizeof out->path, path.c_str());
    lm_copy(out->sha1, sizeof out->sha1, sha1.c_str());
    lm_copy(out->crc, sizeof out->crc, crc.c_str());
    // Played again: the newest, last to be removed.
    fs::last_write_time(rec, fs::file_time_type::clock::now(), ec);
    return true;
}

void launcher_patch_cache_remember(const char* cache_dir, const std::string& key, const LauncherPatchedDisc& done) {
    const std::string folder = launcher_patch_cache_folder(cache_dir, key);
    if (folder.empty()) return;
    const fs::path rec = fs::path(folder) / kRecord;
    std::ofstream(rec.string() + ".tmp") << key << "\n" << done.path << "\n" << done.sha1 << "\n" << done.crc << "\n";
    std::error_code ec;
    fs::rename(rec.string() + ".tmp", rec, ec);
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
