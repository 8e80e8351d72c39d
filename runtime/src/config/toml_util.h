// Shared pieces of the configuration readers: hexadecimal addresses, numbers,
// strict key lookups, TOML string quoting, path anchoring and whole-file I/O.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <fmt/format.h>
#include <toml.hpp>

#include "common/text.h"

namespace PSXVantroV4 {

// Guest addresses written as text: base 16, "0x" optional, trailing text
// ignored. Throws "config field '<label>': expected hex string, got ...".
uint32_t parse_hex(const std::string& text, const std::string& label);

// A TOML integer or float as a double; any other type is toml11's type error.
double toml_number(const toml::value& table, const std::string& key);

// An absolute path is kept, a relative one joined to base; made absolute.
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& path);
bool host_path_is_absolute(const std::filesystem::path& path);

// Nearest folder at or above game.toml's that holds game.toml beside the
// generated sources; else game.toml's own folder.
std::filesystem::path find_project_root(const std::filesystem::path& game_toml);

// Text as a TOML basic string, quotes included: UTF-8 text reads back unchanged;
// bytes that are not UTF-8 are written as U+FFFD so the file stays readable.
std::string toml_quote(std::string_view text);

// The value bound to key in a table, or null when the key is absent.
const toml::value* toml_find(const toml::value& table, const char* key);
// The table bound to name in root, null when absent; a non-table is toml11's type error.
const toml::value* toml_find_table(const toml::value& root, const char* name);

[[noreturn]] void config_fail(std::string message);

// Strict look-ups: false when the key is absent; a value of another TOML type
// is toml11's own type error. Integers come back as the full 64-bit value.
inline bool toml_key_bool(const toml::value& table, const char* key, bool& out) {
    const toml::value* v = toml_find(table, key);
    if (v) out = v->as_boolean();
    return v != nullptr;
}
inline bool toml_key_int(const toml::value& table, const char* key, int64_t& out) {
    const toml::value* v = toml_find(table, key);
    if (v) out = v->as_integer();
    return v != nullptr;
}
// An integer key that must lie in lo..hi (tested on the 64-bit value);
// message takes the value as its one "{}". True when the key was read.
template <class T>
bool toml_key_int_range(const toml::value& table, const char* key, int64_t lo, int64_t hi, T& field,
                        const char* message) {
    int64_t i;
    if (!toml_key_int(table, key, i)) return false;
    if (i < lo || i > hi) config_fail(fmt::format(fmt::runtime(message), i));
    field = static_cast<T>(i);
    return true;
}
// A TOML integer checked against the range of the field it goes to: outside
// lo..hi it is refused as "<where> <key> must be lo..hi: <value>", never cut
// to its low bits. Answers the value.
int64_t toml_int_within(int64_t value, int64_t lo, int64_t hi, std::string_view where, std::string_view key);
inline bool toml_key_string(const toml::value& table, const char* key, std::string& out) {
    const toml::value* v = toml_find(table, key);
    if (v) out = v->as_string().str;
    return v != nullptr;
}

enum class ConfigFileRead { ok, missing, unreadable, refused };
// Reads a whole regular file. missing: nothing exists at the path;
// unreadable: it exists but is no readable file (folder, no permission, I/O error);
// refused: larger than a TOML file may be (kTomlMaxBytes), known before a byte
// is read; callers treat it as the TOML reader's refusal.
ConfigFileRead config_read_file(const std::filesystem::path& path, std::string& bytes, std::string* reason);

// Replaces a file through the crash-safe atomic writer, so a crash or a full
// disk never leaves a half-written settings or title file behind.
bool config_write_file(const std::filesystem::path& path, std::string_view bytes, std::string* err);

}  // namespace PSXVantroV4

namespace psx_path {
std::string utf8(const std::filesystem::path& path);
}
