// Diagnostics folder beside the executable.
#include "host/diag_paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/platform/plat_path.h"

namespace {
std::string s_folder_override;
}

// A folder set through diag_set_folder_for_testing wins, and setting an empty one brings the
// default back. If the executable's folder is unknown, the result is "./diagnostics", relative to
// the working directory.
std::string diag_folder() {
    if (!s_folder_override.empty()) return s_folder_override;
    const std::string dir = plat_path_executable_dir();
    return (dir.empty() ? std::string(".") : dir) + "/diagnostics";
}

void diag_set_folder_for_testing(const std::string& folder) { s_folder_override = folder; }

// Accepts a single file name of 1 to 200 bytes. Refusing separators, colons, "." and ".." keeps
// folder + "/" + name directly inside the folder.
bool diag_name_ok(const char* name) {
    if (!name || !*name) return false;
    const size_t n = std::strlen(name);
    if (n > 200) return false;
    if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // names would be refused as control characters.
        if (c == '/' || c == '\\' || c == ':' || (unsigned char)c < 0x20) return false;
    }
    return true;
}

// Returns an open descriptor that the caller must close, or -1 with the reason in error. Both
// pointers may be null. Once the name is accepted, path is set even if a later step fails.
int diag_create_exclusive(const char* name, std::string* path, std::string* error) {
    const std::string folder = diag_folder();
    if (path) path->clear();
    if (!diag_name_ok(name)) {
        if (error) *error = "not a plain file name for the diagnostics folder";
        return -1;
    }
    const std::string full = folder + "/" + name;
    if (path) *path = full;
    // An existing folder is fine, but EEXIST also comes back for a file or link of that name, so
    // the type is checked next. lstat does not follow links, so a link to a folder is refused too.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = "cannot create " + folder + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = folder + " is not a folder";
        return -1;
    }
    // O_EXCL makes the open fail if the name exists, so an earlier file is never overwritten.
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && error) *error = "cannot create " + full + ": " + std::strerror(errno);
    return fd;
}
