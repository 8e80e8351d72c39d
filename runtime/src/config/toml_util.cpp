/*
 * Gives config code its checked access to values, paths and files. Values of the wrong form or
 * range end in an exception, while file reading and writing report by status and text, leaving the
 * caller to decide. The path helpers make paths absolute and find the project folder from a
 * game.toml. toml_quote is the writing side: it turns any bytes into a string that a TOML file can
 * hold.
 */
#include "config/toml_util.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "config/toml_front.h"
#include "platform/plat_file.h"
#include "platform/plat_file_read.h"
#include "vantro_atomic_file.h"

namespace fs = std::filesystem;

namespace PSXVantroV4 {

// Never returns; parse_hex and toml_int_within rely on that, as they carry on after the call as if
// the check had passed.
void config_fail(std::string message) { throw std::runtime_error(std::move(message)); }

// Behaves like a 32-bit strtoul in base 16: the form the title files were
// written for, where "-1" is 0xFFFFFFFF and a 33-bit magnitude is out of range.
uint32_t parse_hex(const std::string& text, const std::string& label) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows. In "0x" alone the 0 is the number and
    // parsing stops at the x, giving 0.
    if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    uint64_t value = 0;
    size_t digits = 0;
    bool overflow = false;
    // Stops at the first byte that is not a hex digit and ignores the rest: "12G" gives 0x12.
    for (; i < n && std::isxdigit(static_cast<unsigned char>(text[i])); i++, digits++) {
        const char c = text[i];
        const unsigned d = c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        value = value * 16 + d;
        // Clamping at each step keeps value * 16 + d far inside 64 bits however many digits
        // follow; the flag remembers that the number was too large. Leading zeros do no harm.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (digits == 0)
        config_fail(
            fmt::format("config field '{}': expected hex string, got '{}' ({})", label, text, "no hexadecimal digits"));
    if (overflow)
        config_fail(fmt::format("config field '{}': expected hex string, got '{}' ({})", label, text,
                                "value does not fit 32 bits"));
    const uint32_t v = static_cast<uint32_t>(value);
    // Negation wraps modulo 2^32: "-10" gives 0xFFFFFFF0.
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

int64_t toml_int_within(int64_t value, int64_t lo, int64_t hi, std::string_view where, std::string_view key) {
    // Both bounds are allowed values.
    if (value < lo || value > hi) config_fail(fmt::format("{} {} must be {}..{}: {}", where, key, lo, hi, value));
    return value;
}

const toml::value* toml_find(const toml::value& table, const char* key) {
    const auto& t = table.as_table();
    auto it = t.find(key);
    // The pointer leads into the caller's table, so it must not outlive that table or a change to
    // it.
    return it == t.end() ? nullptr : &it->second;
}

const toml::value* toml_find_table(const toml::value& root, const char* name) {
    const toml::value* v = toml_find(root, name);
    // Called only for its type check: a name that exists but is not a table throws, while an
    // absent one stays nullptr.
    if (v) (void)v->as_table();
    return v;
}

double toml_number(const toml::value& table, const std::string& key) {
    const toml::value& v = toml::find(table, key);
    // Lets a setting written as 3 stand for 3.0; as_floating would throw on an integer.
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.as_floating();
}

fs::path host_resolve(const fs::path& base, const fs::path& path) {
    if (path.is_absolute()) return path;
    std::error_code ec;
    fs::path joined = base / path;
    // Works on the path's text, so the file need not exist, and ".." parts are not resolved.
    fs::path abs = fs::absolute(joined, ec);
    return ec ? joined : abs;
}

bool host_path_is_absolute(const fs::path& path) { return path.is_absolute(); }

fs::path find_project_root(const fs::path& game_toml) {
    std::error_code ec;
    fs::path start = fs::absolute(game_toml, ec).parent_path();
    if (ec) start = game_toml.parent_path();
    for (fs::path dir = start; !dir.empty(); dir = dir.parent_path()) {
        // Both markers must be in the same folder. An error while looking counts as not found, and
        // the walk goes on upwards.
        if (fs::is_regular_file(dir / "game.toml", ec) && fs::is_directory(dir / "generated", ec)) return dir;
        // The parent of a root is the root itself, so without this the loop would not end.
        if (dir == dir.root_path()) break;
    }
    // With no match on the way up, the folder of the given file is the answer.
    return start;
}

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when there is none
// (stray continuation, overlong form, surrogate, above U+10FFFF, cut short).
size_t utf8_sequence_length(std::string_view text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07u;
    else return 0;
    // Written as a subtraction from the size, which cannot wrap because i is inside the text.
    if (text.size() - i < n) return 0;
    for (size_t k = 1; k < n; k++) {
        const unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        // E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
        cp = (cp << 6) | (d & 0x3Fu);
    }
    // Two-byte forms need no test, since a lead of C2 or more already gives at least 0x80. F4 90
    // 80 80 comes to 0x110000 and is refused.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

}  // namespace

std::string toml_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A TOML file must be UTF-8 throughout: one stray byte (a file name
            // from a non-UTF-8 folder) would make every setting in it unreadable.
            const size_t n = utf8_sequence_length(text, i);
            // Only the one bad byte is replaced and the scan resumes at the next, so three stray
            // bytes give three replacement escapes.
            if (n == 0) {
                out += "\\uFFFD";
            } else {
                out.append(text.substr(i, n));
                // One less than the length, as the loop adds the last step.
                i += n - 1;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04X}", c);
            else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

ConfigFileRead config_read_file(const fs::path& path, std::string& bytes, std::string* reason) {
    // The size is checked before a byte is read; a file that grows past the
    // limit while it is read is refused too.
    const PlatFileRead r = plat_file_read_all(path.c_str(), &bytes, {.max_bytes = kTomlMaxBytes});
    std::string why;
    // Stands for each failure below except an absent file, which returns early without touching
    // reason, and one past the size limit.
    ConfigFileRead out = ConfigFileRead::unreadable;
    switch (r.status) {
    case PlatFileRead::ok: return ConfigFileRead::ok;
    case PlatFileRead::cannot_open:
        if (r.err == ENOENT || r.err == ENOTDIR) return ConfigFileRead::missing;
        why = r.err == EACCES ? "cannot open for reading" : std::error_code(r.err, std::generic_category()).message();
        break;
    case PlatFileRead::not_regular:
        why = std::string("it is ") + plat_file_kind_text(r.mode) + ", not a regular file";
        break;
    case PlatFileRead::too_large:
        why = fmt::format("file of {} bytes is larger than the {} bytes a TOML file may have", r.size, kTomlMaxBytes);
        out = ConfigFileRead::refused;
        break;
    case PlatFileRead::read_failed: why = "read error"; break;
    }
    if (reason) *reason = why;
    return out;
}

bool config_write_file(const fs::path& path, std::string_view bytes, std::string* err) {
    return psx::atomic_write_file(path.string(), bytes, err);
}

}  // namespace PSXVantroV4

std::string psx_path::utf8(const fs::path& path) { return path.string(); }
