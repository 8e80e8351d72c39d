// The unit cache of one title stays bounded: every start may compile units
// for code the game left in RAM in another state, and nothing else ever
// removes them. Past the bound the oldest libraries go, with their manifests;
// the compile command builds one again if its code comes back.
#include "overlay/cache_prune.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ovworker {

size_t overlay_cache_prune(const fs::path& title_dir, size_t keep) {
    struct Lib {
        fs::file_time_type when;
        fs::path path;
    };
    std::vector<Lib> libs;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(title_dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // A compile's scratch folder is its own business.
        if (it->is_directory(ec) && it->path().filename() == "tmp") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() != ".so" || !it->is_regular_file(ec)) continue;
        const fs::file_time_type t = fs::last_write_time(it->path(), ec);
        if (!ec) libs.push_back({t, it->path()});
    }
    if (libs.size() <= keep) return 0;
    std::sort(libs.begin(), libs.end(),
              [](const Lib& a, const Lib& b) { return a.when != b.when ? a.when < b.when : a.path < b.path; });
    const size_t drop = libs.size() - keep;
    size_t removed = 0;
    for (size_t i = 0; i < drop; i++) {
        fs::path manifest = libs[i].path;
        manifest.replace_extension(".ranges");
        fs::path resident = libs[i].path;
        resident.replace_extension(".resident");
        // The manifest first: a library without one is never loaded.
        fs::remove(manifest, ec);
        fs::remove(resident, ec);
        if (fs::remove(libs[i].path, ec)) removed++;
    }
    if (removed)
        std::printf(
            "psxvantro: overlay cache: removed the %zu oldest of %zu libraries in %s (the oldest from %s) to keep "
            "%zu\n",
            removed, libs.size(), title_dir.c_str(), libs[0].path.filename().c_str(), keep);
    return removed;
}

}  // namespace ovworker
