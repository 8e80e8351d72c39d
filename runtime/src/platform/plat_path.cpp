#include "platform/plat_path.h"

#include <climits>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <unistd.h>

const std::string& plat_path_executable() {
    static std::string s_exe;
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        char buf[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
        // A full buffer may be a cut name: refuse it rather than use a wrong path.
        if (n > 0 && static_cast<size_t>(n) < sizeof buf) s_exe.assign(buf, static_cast<size_t>(n));
    });
    return s_exe;
}

// Read at start-up, before anything can replace the file on disk.
[[maybe_unused]] static const bool s_exe_read_at_start = !plat_path_executable().empty();

std::string plat_path_executable_dir() {
    const std::string& exe = plat_path_executable();
    size_t slash = exe.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

bool plat_path_absolute(const std::string& path, std::string* out) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return false;
    *out = abs.lexically_normal().string();
    return true;
}

const char* plat_path_running_image() { return "/proc/self/exe"; }
