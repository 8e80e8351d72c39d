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

namespace {

// Walks name's folders from the diagnostics folder one at a time with no-follow,
// making the missing ones, so a link or a file anywhere on the way stops the walk
// instead of leading elsewhere. The folder's descriptor (the leaf's parent, or
// name's last folder when whole), else -1 with errno kept. *leaf gets where the
// last part starts.
int walk_folders(const std::string& folder, const char* name, bool whole, size_t* leaf) {
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const size_t n = std::strlen(name);
    size_t start = 0;
    for (size_t end; start < n; start = end + 1) {
        const char* slash = std::strchr(name + start, '/');
        if (!slash && !whole) break;
        end = slash ? size_t(slash - name) : n;
        const std::string part(name + start, end - start);
        if (part.empty() || part == ".") continue;
        ::mkdirat(dir, part.c_str(), 0755);
        const int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(dir);
        if (next < 0) {
            errno = err == ELOOP ? ENOTDIR : err;
            return -1;
        }
        dir = next;
    }
    if (leaf) *leaf = start;
    return dir;
}

std::string reason(const std::string& full, int err) {
    if (err == ENOTDIR) return "cannot create " + full + ": the path leads through a link or a file";
    return "cannot create " + full + ": " + std::strerror(err);
}

}  // namespace

int diag_open_new(const char* name, std::string* path, std::string* error) {
    const std::string folder = diag_folder();
    const std::string full = folder + "/" + name;
    if (path) *path = full;
    size_t leaf = 0;
    const int dir = walk_folders(folder, name, false, &leaf);
    int fd = -1;
    if (dir >= 0) {
        fd = ::openat(dir, name + leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        const int err = errno;
        ::close(dir);
        errno = err == ELOOP ? EEXIST : err;  // a link in the file's place is a name already taken
    }
    if (fd < 0) {
        const int err = errno;
        if (error) *error = reason(full, err);
        errno = err;
    }
    return fd;
}

int diag_create_exclusive(const char* name, std::string* path, std::string* error) {
    if (path) path->clear();
    if (!diag_name_ok(name)) {
        if (error) *error = "not a relative file name inside the diagnostics folder";
        errno = EINVAL;
        return -1;
    }
    return diag_open_new(name, path, error);
}

bool diag_make_folders(const char* name, std::string* path, std::string* error) {
    const std::string folder = diag_folder();
    if (path) *path = folder + "/" + name;
    if (!diag_name_ok(name)) {
        if (error) *error = "not a relative folder name inside the diagnostics folder";
        return false;
    }
    const int dir = walk_folders(folder, name, true, nullptr);
    if (dir < 0) {
        if (error) *error = reason(folder + "/" + name, errno);
        return false;
    }
    ::close(dir);
    return true;
}
