// The unit cache of one title stays bounded: every start may compile units
// for code the game left in RAM in another state, and nothing else ever
// removes them. Past the bound the libraries used least recently go, with
// their manifests: a game's working set, loaded at every start, stays, and
// the compile command builds a library again only if its code runs again.
#include "overlay/cache_prune.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "platform/plat_proc.h"

namespace fs = std::filesystem;

namespace ovworker {
namespace {

// The process that writes "<name>.<pid>.tmp"; 0 when the name is not such a file.
unsigned long tmp_owner(const std::string& name) {
    if (name.size() < 7 || name.compare(name.size() - 4, 4, ".tmp") != 0) return 0;
    const size_t end = name.size() - 4, dot = name.rfind('.', end - 1);
    if (dot == std::string::npos || dot + 1 == end) return 0;
    unsigned long pid = 0;
    for (size_t i = dot + 1; i < end; i++) {
        if (name[i] < '0' || name[i] > '9' || pid > 0x7FFFFFFFul) return 0;
        pid = pid * 10 + unsigned(name[i] - '0');
    }
    return pid;
}

// One stat a file: its modification time in nanoseconds and its size, both 0 when it is gone.
std::pair<int64_t, uint64_t> stamp_and_size(const fs::path& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return {0, 0};
    return {int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, uint64_t(st.st_size)};
}

// The last use of each library the record names.
std::map<std::string, int64_t> read_uses(const fs::path& file) {
    std::map<std::string, int64_t> uses;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t sp = line.find(' ');
        if (sp == 0 || sp == std::string::npos || sp + 1 == line.size()) continue;
        char* end = nullptr;
        const long long t = std::strtoll(line.c_str(), &end, 10);
        if (end != line.c_str() + sp) continue;
        int64_t& u = uses[line.substr(sp + 1)];
        u = std::max<int64_t>(u, t);
    }
    return uses;
}

std::string amount(uint64_t bytes) {
    char b[32];
    if (bytes >= (uint64_t(1) << 20)) std::snprintf(b, sizeof b, "%.1f MiB", double(bytes) / double(1 << 20));
    else std::snprintf(b, sizeof b, "%.1f KiB", double(bytes) / 1024.0);
    return b;
}

}  // namespace

uint64_t overlay_cache_bound() {
    const char* v = psx_env_get("PSX_OVERLAY_CACHE_MAX_KIB");
    if (!v || !v[0]) return k_overlay_cache_bytes;
    char* end = nullptr;
    const unsigned long long kib = std::strtoull(v, &end, 10);
    if (*end || kib == 0 || kib > (uint64_t(1) << 40)) {
        PSX_W(MAIN, "PSX_OVERLAY_CACHE_MAX_KIB=%s is no number of KiB; the cache keeps %s\n", v,
              amount(k_overlay_cache_bytes).c_str());
        return k_overlay_cache_bytes;
    }
    return uint64_t(kib) << 10;
}

size_t overlay_cache_prune(const fs::path& title_dir, uint64_t max_bytes) {
    struct Lib {
        int64_t used;
        uint64_t bytes;
        fs::path path;
        std::string rel;
    };
    std::vector<Lib> libs;
    // The sizes of the other files, for the manifests beside each library.
    std::map<std::string, uint64_t> sizes;
    std::error_code ec;
    const std::string prefix = title_dir.string() + "/";
    for (fs::recursive_directory_iterator it(title_dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // A compile's scratch folder is its own business.
        if (it->is_directory(ec) && it->path().filename() == "tmp") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        const fs::path& p = it->path();
        // Half a file a killed compile was writing: never renamed into place.
        if (const unsigned long owner = tmp_owner(p.filename().string()); owner && !plat_proc_alive(owner)) {
            fs::remove(p, ec);
            continue;
        }
        const fs::path ext = p.extension();
        if (ext == ".ranges" || ext == ".resident") sizes[p.string()] = stamp_and_size(p).second;
        if (ext != ".so") continue;
        const auto [stamp, bytes] = stamp_and_size(p);
        const std::string s = p.string();
        libs.push_back({stamp, bytes, p, s.compare(0, prefix.size(), prefix) == 0 ? s.substr(prefix.size()) : s});
    }
    for (Lib& l : libs)
        for (const char* ext : {".ranges", ".resident"}) {
            fs::path side = l.path;
            if (auto f = sizes.find(side.replace_extension(ext).string()); f != sizes.end()) l.bytes += f->second;
        }
    const fs::path use_file = title_dir / k_overlay_cache_use_file;
    const std::map<std::string, int64_t> uses = read_uses(use_file);
    uint64_t total = 0;
    for (Lib& l : libs) {
        total += l.bytes;
        if (auto u = uses.find(l.rel); u != uses.end()) l.used = std::max(l.used, u->second);
    }
    std::sort(libs.begin(), libs.end(),
              [](const Lib& a, const Lib& b) { return a.used != b.used ? a.used < b.used : a.path < b.path; });
    const uint64_t before = total;
    size_t removed = 0, next = 0;
    for (; next < libs.size() && (total > max_bytes || libs.size() - next > k_overlay_cache_libraries); next++) {
        const Lib& l = libs[next];
        fs::path manifest = l.path, resident = l.path;
        manifest.replace_extension(".ranges");
        resident.replace_extension(".resident");
        // The manifest first: a library without one is never loaded.
        fs::remove(manifest, ec);
        fs::remove(resident, ec);
        if (fs::remove(l.path, ec)) removed++;
        total -= l.bytes;
    }
    if (!uses.empty()) {
        // The record again, one line for each library that is left.
        const fs::path tmp = use_file.string() + "." + std::to_string(::getpid()) + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            for (size_t i = next; i < libs.size(); i++)
                if (auto u = uses.find(libs[i].rel); u != uses.end()) out << u->second << ' ' << libs[i].rel << '\n';
        }
        fs::rename(tmp, use_file, ec);
        if (ec) fs::remove(tmp, ec);
    }
    if (removed)
        PSX_I(MAIN,
              "overlay cache: removed the %zu least recently used of %zu libraries in %s (%s of %s) to "
              "keep %s\n",
              removed, libs.size(), title_dir.c_str(), amount(before - total).c_str(), amount(before).c_str(),
              amount(max_bytes).c_str());
    return removed;
}

void overlay_cache_sweep_scratch(const fs::path& cache_root) {
    std::error_code ec;
    for (fs::directory_iterator it(cache_root / "tmp", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, 4, "run-") != 0 || !it->is_directory(ec)) continue;
        const unsigned long pid = std::strtoul(name.c_str() + 4, nullptr, 10);
        std::error_code rm;
        if (pid && !plat_proc_alive(pid)) fs::remove_all(it->path(), rm);
    }
}

}  // namespace ovworker
