// Unit caches made at test time (tests and benchmarks): hand-written C units built with gcc (or
// tcc) as shared objects, named and placed in the cache folder layout with
// their range manifests, for the overlay test programs whose function f sits
// at 0x800A0100.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "overlay/unit_trust.h"
#include "psx_digest.h"
#include "psx_exe.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_overlay.h"

namespace ovtest {

namespace fs = std::filesystem;

constexpr uint32_t ENTRY = 0x800A0100u;
constexpr uint32_t REGION = 0x000A0000u;

struct Program {
    const char* name;
    uint32_t len;  // bytes of f
};
// Straight-line ALU, load delays, branches, MULT/DIV, a trapping SYSCALL, GTE moves.
inline const std::vector<Program>& programs() {
    static const std::vector<Program> p = {{"ov_alu", 0x44},    {"ov_loaddelay", 0x48}, {"ov_branch", 0x4C},
                                           {"ov_muldiv", 0x44}, {"ov_syscall", 0x18},   {"ov_gte", 0x30}};
    return p;
}

inline std::string exe_path(const std::string& name) { return std::string(PSXV_GUEST_DIR) + "/" + name + ".exe"; }

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The bytes of [addr, addr + len) in the program as loaded.
inline std::vector<uint8_t> program_bytes(const std::string& name, uint32_t addr, uint32_t len) {
    const std::vector<uint8_t> exe = read_file(exe_path(name));
    uint32_t t_addr = 0;
    if (exe.size() >= 0x20) std::memcpy(&t_addr, exe.data() + 0x18, 4);
    const size_t off = 0x800 + size_t(addr - t_addr);
    if (exe.size() < off + len) return {};
    return std::vector<uint8_t>(exe.begin() + long(off), exe.begin() + long(off + len));
}

inline uint32_t range_crc(const std::string& name, uint32_t len) {
    const std::vector<uint8_t> b = program_bytes(name, ENTRY, len);
    return crc32_compute(b.data(), b.size());
}

inline std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Runs a command line of the test's own making; the exit status and output.
inline int run(const std::string& cmd, std::string* out = nullptr) {
    std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int st = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/psxv-overlay-XXXXXX";
        path_ = ::mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The tier folder of a cache root for this build, optionally a segment sub folder.
inline std::string tier_folder(const std::string& root, const std::string& game = "game", const char* backend = "gcc",
                               const char* sub = nullptr) {
    char tag[64];
    overlay_cache_tag(0, tag, sizeof tag);
    std::string f = root + "/" + game + "/" + backend + "/" + PSX_OVERLAY_ARCH_ABI + "/" + tag;
    if (sub) f += std::string("/") + sub;
    fs::create_directories(f);
    return f;
}

// Builds units/<source>.c into out (gcc unless compiler says otherwise); the gcc or tcc message on failure.
inline bool build_unit(const std::string& source, const std::string& out, const std::string& flags = "",
                       const std::string& compiler = "gcc", std::string* log = nullptr) {
    const std::string units = PSXV_OVERLAY_UNITS;
    const std::string cmd = compiler + " -shared -fPIC -O2 " + (compiler == "gcc" ? "-fvisibility=hidden " : "") +
        flags + " -I" + units + " -I" + PSXV_RUNTIME_INCLUDE + " -o '" + out + "' '" + units + "/" + source + ".c'";
    if (run(cmd, log) != 0) return false;
    ::chmod(out.c_str(), 0700);  // whatever the umask: the loader maps no file others may write
    return true;
}

// The manifest lines that record the library's SHA-256 and this user's
// record of it and of body (the manifest's lines before them), as the compile
// writes them at publication.
inline std::string digest_line(const std::string& library, const std::string& body) {
    const std::vector<uint8_t> b = read_file(library);
    std::string why;
    const std::string lines =
        ov::unit_trust_lines(fs::path(library).filename().string(), b.data(), b.size(), body, &why);
    if (lines.empty()) std::fprintf(stderr, "no unit record: %s\n", why.c_str());
    return lines;
}

inline std::string manifest_text(uint32_t crc, uint32_t len, uint32_t entry = ENTRY) {
    return "S 80000000\nF " + hex8(entry) + " " + hex8(crc) + "\nR " + hex8(entry) + " " + hex8(len) + "\n";
}

// Publishes the unit of program p into the cache at root: "<region>_<crc>.so"
// and its manifest. Returns the library path ("" when the build failed).
inline std::string publish(const std::string& root, const Program& p, const std::string& flags = "",
                           const std::string& game = "game") {
    const uint32_t crc = range_crc(p.name, p.len);
    const std::string base = tier_folder(root, game) + "/" + hex8(REGION) + "_" + hex8(crc);
    std::string log;
    if (!build_unit(p.name, base + ".so", flags, "gcc", &log)) {
        std::fprintf(stderr, "%s", log.c_str());
        return "";
    }
    const std::string body = manifest_text(crc, p.len);
    write_file(base + ".ranges", body + digest_line(base + ".so", body));
    return base + ".so";
}

// The number just before what in a line of counts ("... 3 native calls ..."), -1 when absent.
inline long long count_after(const std::string& out, const std::string& what) {
    const size_t at = out.find(what);
    if (at == std::string::npos) return -1;
    size_t p = at;
    while (p > 0 && out[p - 1] == ' ') p--;
    while (p > 0 && std::isdigit(uint8_t(out[p - 1]))) p--;
    return std::atoll(out.c_str() + p);
}

// Field "key":number of a flat JSON line.
inline long long json_number(const std::string& text, const std::string& key) {
    const size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 3);
}

}  // namespace ovtest
