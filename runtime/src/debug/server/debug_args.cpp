// Request argument scanners, the JSON escaper and the diagnostics folder.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json_writer.h"
#include "debug/server/debug_internal.h"
#include "psx_diag_paths.h"
#include "psx_memory.h"

namespace {
// Where the value of a quoted key starts: its first occurrence, then any
// spaces and colons. Null when the key is absent.
const char* key_value_at(const char* text, const char* key) {
    char pat[130];
    const size_t kl = std::strlen(key);
    if (!text || kl > 125) return nullptr;
    pat[0] = '"';
    std::memcpy(pat + 1, key, kl);
    pat[kl + 1] = '"';
    pat[kl + 2] = 0;
    const char* p = std::strstr(text, pat);
    if (!p) return nullptr;
    p += kl + 2;
    while (*p == ' ' || *p == ':') p++;
    return p;
}
}  // namespace

extern "C" char* json_get_str(const char* text, const char* key, char* buf, uint32_t size) {
    if (!text || !key || !buf || size == 0) return nullptr;
    const char* p = key_value_at(text, key);
    if (!p) return nullptr;
    uint32_t n = 0;
    if (*p == '"') {
        p++;
        while (*p && *p != '"' && n + 1 < size) buf[n++] = *p++;
        buf[n] = 0;
        return buf;
    }
    while (*p && *p != ' ' && *p != ',' && *p != '}' && n + 1 < size) buf[n++] = *p++;
    buf[n] = 0;
    // A bare decimal becomes hexadecimal so that hex readers get its value.
    bool digits = n > 0;
    for (uint32_t i = 0; i < n; i++)
        if (buf[i] < '0' || buf[i] > '9') digits = false;
    if (digits) {
        const unsigned long long v = std::strtoull(buf, nullptr, 10);
        std::snprintf(buf, size, "0x%llX", v);
    }
    return buf;
}

namespace {
// An integer argument's digits: past one opening quote, a sign or a digit.
const char* int_value_at(const char* line, const char* key) {
    const char* p = key_value_at(line, key);
    if (!p) return nullptr;
    if (*p == '"') p++;
    return (*p == '-' || (*p >= '0' && *p <= '9')) ? p : nullptr;
}
}  // namespace

bool dbg_has_int_arg(const char* line, const char* key, int32_t* out) {
    const char* p = int_value_at(line, key);
    if (!p) return false;
    // A 32-bit word keeps its bits (callers take hex words this way); beyond
    // that the value saturates rather than wrapping into a small count.
    const long long v = std::strtoll(p, nullptr, 0);
    *out = v > int64_t(UINT32_MAX) ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(uint32_t(v));
    return true;
}

int32_t dbg_int_arg(const char* line, const char* key, int32_t def) {
    int32_t v;
    return dbg_has_int_arg(line, key, &v) ? v : def;
}

bool dbg_hex_arg(const char* line, const char* key, uint32_t* out) {
    char buf[64];
    if (!json_get_str(line, key, buf, sizeof buf)) return false;
    const char* p = buf;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(p, &end, 16);
    if (end == p) return false;
    *out = uint32_t(v);
    return true;
}

bool dbg_u64_arg(const char* line, const char* key, uint64_t* out) {
    char b[32];
    if (!json_get_str(line, key, b, sizeof b) || !b[0]) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(b, &end, 0);
    if (end == b) return false;
    *out = v;
    return true;
}

std::string dbg_str_arg(const char* line, const char* key, uint32_t size) {
    std::string buf(size, '\0');
    if (!json_get_str(line, key, buf.data(), size)) return {};
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

bool dbg_has_key(const char* line, const char* key) {
    char b[2];
    return json_get_str(line, key, b, sizeof b) != nullptr;
}

bool dbg_peek_byte(uint32_t addr, uint8_t* out) {
    uint32_t w;
    if (!psx_peek_word(addr & ~3u, &w)) return false;
    *out = uint8_t(w >> ((addr & 3u) * 8));
    return true;
}

std::string json_escape(const char* s, size_t n) {
    std::string out;
    out.reserve(n + 8);
    json_escape_into(out, std::string_view(s, n));
    return out;
}

void dbg_error(uint32_t id, const char* text) {
    JsonWriter w;
    w.begin_object().member("id", int32_t(id)).member("ok", false).member("error", text);
    dbg_send_line(w.end_object().text());
}

void dbg_ring_members(JsonWriter& w, uint64_t total, uint32_t capacity) {
    w.member("total", total).member("capacity", capacity);
    w.member("oldest_seq", total >= capacity ? total - capacity : 0).member("newest_seq", total ? total - 1 : 0);
}

void dbg_ok(uint32_t id) { dbg_send_line(dbg_reply(id).end_object().text()); }

void dbg_ok_with_members(uint32_t id, const char* members, bool with_newline) {
    std::string text = dbg_reply(id).text();
    if (members && members[0]) text.append(",").append(members);
    text += with_newline ? "}\n" : "}";
    dbg_send_line(text);
}

void dbg_switch_arg(const char* line, const char* key, void (*set)(int)) {
    const int32_t v = dbg_int_arg(line, key, -1);
    if (v == 0 || v == 1) set(v);
}

void dbg_not_implemented(uint32_t id, const char*) { dbg_error(id, "not implemented"); }

std::string dbg_diag_dir() {
    const std::string dir = diag_folder();
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

std::FILE* dbg_open_output(const std::string& name, std::string* full, const char** why) {
    auto refuse = [&](const char* w) -> std::FILE* {
        if (why) *why = w;
        return nullptr;
    };
    if (name.empty()) return refuse("empty path");
    if (name[0] == '/' || name[0] == '~') return refuse("path must be relative to the diagnostics folder");
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") return refuse("path must not contain ..");
        if (part.empty() || part == ".") {
            if (end == name.size()) return refuse("path names no file");
        }
        start = end + 1;
    }
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\' || c == 0x7F) return refuse("path holds a forbidden character");
    // Through the diagnostics folder's one opener: each folder entered without
    // following a link, so a link inside it never carries a file elsewhere.
    std::string path;
    const int fd = diag_open_new(name.c_str(), &path, nullptr);
    if (fd < 0)
        return refuse(errno == EEXIST        ? "file exists"
                          : errno == ENOTDIR ? "path leads through a link or a file"
                                             : "cannot create file");
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return refuse("cannot create file");
    }
    if (full) *full = path;
    return f;
}
