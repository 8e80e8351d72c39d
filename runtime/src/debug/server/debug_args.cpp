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
// The first field of the running request whose value is not of its type or
// range; the request is refused with it.
thread_local std::string s_field_error;

bool refuse_field(const char* key, const char* what) {
    if (s_field_error.empty()) s_field_error = std::string(key) + " " + what;
    return false;
}

// A value ends where the JSON value does: at its closing quote, or at a blank,
// comma or closing brace (or the line's end) when bare.
bool value_ends(const char* p, bool quoted) {
    if (quoted) return *p == '"';
    return !*p || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',' || *p == '}' || *p == ']';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An integer field: a number in automatic base, bare or in quotes, from
// INT32_MIN to UINT32_MAX (a 32-bit word keeps its bits).
bool read_int(const char* line, const char* key, int64_t* out) {
    const char* p = key_value_at(line, key);
    if (!p) return false;
    const bool quoted = *p == '"';
    if (quoted) p++;
    char* end = nullptr;
    errno = 0;
    const long long v = (*p == '-' || (*p >= '0' && *p <= '9')) ? std::strtoll(p, &end, 0) : 0;
    if (!end || end == p || !value_ends(end, quoted) || errno == ERANGE || v > int64_t(UINT32_MAX) || v < INT32_MIN)
        return refuse_field(key, "must be an integer from -2147483648 to 4294967295");
    *out = v;
    return true;
}
}  // namespace

const char* dbg_field_error() { return s_field_error.empty() ? nullptr : s_field_error.c_str(); }
void dbg_field_error_clear() { s_field_error.clear(); }

bool dbg_has_int_arg(const char* line, const char* key, int32_t* out) {
    int64_t v;
    if (!read_int(line, key, &v)) return false;
    *out = int32_t(uint32_t(v));
    return true;
}

int32_t dbg_int_arg(const char* line, const char* key, int32_t def) {
    int32_t v;
    return dbg_has_int_arg(line, key, &v) ? v : def;
}

bool dbg_int_in(const char* line, const char* key, int32_t def, int32_t lo, int32_t hi, int32_t* out) {
    *out = def;
    if (!key_value_at(line, key)) return true;
    int64_t v;
    if (read_int(line, key, &v) && v >= lo && v <= hi) {
        *out = int32_t(v);
        return true;
    }
    s_field_error.clear();
    char what[96];
    std::snprintf(what, sizeof what, "must be an integer from %d to %d", lo, hi);
    return refuse_field(key, what);
}

// An address or word: a bare decimal number, or text of "0x" and 1 to 8
// hexadecimal digits. Without the prefix the text is still hexadecimal when
// it has no letter or is a whole halfword or word (4 or 8 digits, as dumps
// print them); "abc" is no number.
bool dbg_hex_arg(const char* line, const char* key, uint32_t* out) {
    const char* p = key_value_at(line, key);
    if (!p) return false;
    uint64_t v = 0;
    bool ok = false;
    if (*p == '"') {
        const char* q = p + 1;
        const bool prefixed = q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
        if (prefixed) q += 2;
        int n = 0;
        bool letters = false;
        for (; n < 9 && hex_digit(q[n]) >= 0; n++) {
            v = v * 16 + uint64_t(hex_digit(q[n]));
            letters = letters || q[n] > '9';
        }
        ok = n > 0 && n <= 8 && q[n] == '"' && (prefixed || !letters || n == 4 || n == 8);
    } else {
        int n = 0;
        for (; n < 11 && p[n] >= '0' && p[n] <= '9'; n++) v = v * 10 + uint64_t(p[n] - '0');
        ok = n > 0 && n <= 10 && value_ends(p + n, false) && v <= UINT32_MAX;
    }
    if (!ok)
        return refuse_field(key, "must be a number up to 4294967295 or text of \"0x\" and 1 to 8 hexadecimal digits");
    *out = uint32_t(v);
    return true;
}

bool dbg_u64_arg(const char* line, const char* key, uint64_t* out) {
    const char* p = key_value_at(line, key);
    if (!p) return false;
    const bool quoted = *p == '"';
    if (quoted) p++;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = *p >= '0' && *p <= '9' ? std::strtoull(p, &end, 0) : 0;
    if (!end || end == p || !value_ends(end, quoted) || errno == ERANGE)
        return refuse_field(key, "must be an integer from 0 to 18446744073709551615");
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
