// Which C compiler the compile command names, and whether it can be trusted:
// a compiler in or beside the toolchain folder ("compiler.txt"), or one entry
// of a content-addressed shared store, verified file by file against its
// manifest and locked for as long as the process runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "config/toml_util.h"
#include "overlay/worker.h"
#include "psx_digest.h"
#include "platform/plat_file.h"
#include "platform/plat_file_stream.h"

namespace fs = std::filesystem;

namespace ovworker {
namespace {

// Turns the first line of compiler.txt into the compiler path for the compile command.
// resolve_overlay_compiler_path takes one of two routes: if compiler-store.sha256 is present,
// verify_store must accept the whole store entry, otherwise the path is checked just for being a
// regular file. Verification is a chain: the digest file fixes the hash of SHA256SUMS.txt, and
// that manifest fixes the hash of each file it lists. A store failure throws and does not fall
// back to the plain route.
int s_lock_fd = -1;
std::mutex s_lock_mutex;

// An open or read error gives an empty string, which can equal no 64-digit digest, so callers that
// compare the result treat an unreadable file as a mismatch.
std::string file_sha256(const fs::path& p) {
    std::FILE* f = plat_file_fopen_read(p.c_str());
    if (!f) return {};
    VmodSha256Ctx ctx;
    vmod_sha256_init(&ctx);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) vmod_sha256_update(&ctx, buf, n);
    const bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) return {};
    uint8_t d[32];
    vmod_sha256_final(&ctx, d);
    char hex[65];
    // Each call writes two digits and a zero byte that the next call overwrites; the last zero
    // lands at index 64, hence the 65 bytes.
    for (int i = 0; i < 32; i++) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// Capitals are refused because digests are compared as text with the lower-case output of
// file_sha256.
bool lower_hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

[[noreturn]] void corrupt(const fs::path& what) {
    throw std::runtime_error("shared overlay compiler unavailable or corrupt: " + what.string() +
                             "; repair or reinstall the shared compiler store, or rebuild as portable");
}

bool name_ok(const std::string& name) {
    if (name.empty() || name.find('\\') != std::string::npos || name.find(':') != std::string::npos) return false;
    if (name[0] == '/') return false;
    const fs::path p(name);
    if (p.has_root_name() || p.has_root_directory()) return false;
    for (const auto& e : p)
        if (e == "..") return false;
    // Allows one spelling per file: "./bin/clang" and "bin//clang" both normalise to "bin/clang"
    // and are refused. The loop above is still needed, since "../x" is already in normal form.
    return p.lexically_normal().generic_string() == name;
}

// Returns only when every check has passed; each failure leaves through corrupt(), which throws.
void verify_store(const fs::path& toolchain, const std::string& ref) {
    const fs::path digest_file = toolchain / "compiler-store.sha256";
    std::ifstream df = plat_file_ifstream(digest_file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(df)), std::istreambuf_iterator<char>());
    if (!df.good() && !df.eof()) corrupt(digest_file);
    if (bytes.size() != 65 || bytes[64] != '\n') corrupt(digest_file);
    const std::string digest = bytes.substr(0, 64);
    if (!lower_hex64(digest)) corrupt(digest_file);
    const fs::path clang(ref);
    if (!PSXVantroV4::host_path_is_absolute(clang) || clang.filename() != "clang" ||
        clang.parent_path().filename() != "bin")
        corrupt(toolchain / "compiler.txt");
    const fs::path entry = clang.parent_path().parent_path();
    // Ties the two text files together: the path in compiler.txt must lead into the folder named
    // after the digest in compiler-store.sha256.
    if (entry.filename() != "overlay-clang-" + digest) corrupt(entry);
    {
        // Makes the test and the open one step, so two threads cannot both see -1 and lose a
        // descriptor.
        std::lock_guard<std::mutex> g(s_lock_mutex);
        if (s_lock_fd < 0) {
            const fs::path lock = entry.string() + ".lock";
            s_lock_fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            if (s_lock_fd < 0) corrupt(lock);
        }
    }
    const fs::path sums = entry / "SHA256SUMS.txt";
    if (file_sha256(sums) != digest) corrupt(sums);
    std::ifstream in = plat_file_ifstream(sums, std::ios::binary);
    std::string line, prev;
    bool have_clang = false, first = true;
    while (std::getline(in, line)) {
        // A line is 64 hex digits, two spaces and a name starting at index 66, so 67 characters is
        // the shortest possible.
        if (line.size() < 67 || line[64] != ' ' || line[65] != ' ' || !lower_hex64(line.substr(0, 64))) corrupt(sums);
        const std::string name = line.substr(66);
        // Names must rise strictly in byte order, which also rules out listing a file twice.
        if (!name_ok(name) || (!first && name <= prev)) corrupt(sums);
        const fs::path file = entry / name;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec) || file_sha256(file) != line.substr(0, 64)) corrupt(file);
        have_clang |= name == "bin/clang";
        prev = name;
        first = false;
    }
    // getline ends the loop on a read error just as at the end of the file, so bad() tells them
    // apart. An empty manifest fails through have_clang.
    if (in.bad() || !have_clang) corrupt(sums);
}

}  // namespace

std::string resolve_overlay_compiler_path(const fs::path& toolchain) {
    std::string ref;
    {
        std::ifstream f(toolchain / "compiler.txt", std::ios::binary);
        if (f) std::getline(f, ref);
        while (!ref.empty() && (ref.back() == '\n' || ref.back() == '\r' || ref.back() == ' ')) ref.pop_back();
    }
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link selects the verified route
    // instead of slipping into the plain one.
    if (fs::exists(fs::symlink_status(toolchain / "compiler-store.sha256", ec))) {
        verify_store(toolchain, ref);
        return ref;
    }
    if (ref.empty()) return {};
    const bool absolute = ref[0] == '/' || (ref.size() > 1 && ref[0] == '/' && ref[1] == '/');
    const fs::path joined = absolute ? fs::path(ref) : toolchain / ref;
    const fs::path abs = fs::absolute(joined, ec).lexically_normal();
    if (!ec && fs::is_regular_file(abs, ec)) return abs.string();
    // A relative path names a compiler shipped with the toolchain, so its absence is an error:
    // "bin/clang" under /t must exist as /t/bin/clang. A missing absolute path yields an empty
    // result, as an empty compiler.txt does.
    if (!absolute) throw std::runtime_error("bundled overlay compiler is missing: " + (toolchain / ref).string());
    return {};
}

}  // namespace ovworker
