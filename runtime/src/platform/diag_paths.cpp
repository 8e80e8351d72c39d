// Diagnostics folder beside the executable.
#include "psx_diag_paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/env_registry.h"
#include "platform/plat_path.h"

namespace {
std::string s_folder_override;
}

std::string diag_folder() {
    if (!s_folder_override.empty()) return s_folder_override;
    if (const char* env = psx_env_get("PSX_DIAG_DIR"); env && *env) return env;
    const std::string dir = plat_path_executable_dir();
    return (dir.empty() ? std::string(".") : dir) + "/diagnostics";
}

void diag_set_folder_for_testing(const std::string& folder) { s_folder_override = folder; }

bool diag_name_ok(const char* name) {
    if (!name || !*name) return false;
    const size_t n = std::strlen(name);
    if (n > 200 || name[0] == '/' || name[0] == '~') return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
    }
    // Every component is a real name: no empty ones, no "." or "..".
    for (size_t start = 0; start <= n;) {
        const char* slash = std::strchr(name + start, '/');
        const size_t end = slash ? size_t(slash - name) : n;
        const size_t len = end - start;
        if (len == 0 || (len == 1 && name[start] == '.') || (len == 2 && name[start] == '.' && name[start + 1] == '.'))
            return false;
        start = end + 1;
    }
    return true;
}

int diag_create_exclusive(const char* name, std::string* path, std::string* error) {
    const std::string folder = diag_folder();
    if (path) path->clear();
    if (!diag_name_ok(name)) {
        if (error) *error = "not a relative file name inside the diagnostics folder";
        return -1;
    }
    const std::string full = folder + "/" + name;
    if (path) *path = full;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create " + folder + ": " + std::strerror(errno);
        return -1;
    }
    // Sub-folders of the name are made inside the folder as needed.
    for (size_t p = folder.size() + 1; (p = full.find('/', p)) != std::string::npos; ++p)
        ::mkdir(full.substr(0, p).c_str(), 0755);
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && error) *error = "cannot create " + full + ": " + std::strerror(errno);
    return fd;
}
