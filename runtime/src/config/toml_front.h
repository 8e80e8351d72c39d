// The one way a TOML file from outside reaches the parser. The parser recurses
// once per nesting level and per dotted key part and trusts its input to be
// UTF-8, so a small hostile file can exhaust the stack or read past a buffer;
// this reader refuses such files before the parser sees a byte.
#pragma once
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <toml.hpp>

namespace PSXVantroV4 {

// Limits far above any file the system writes or ships.
inline constexpr size_t kTomlMaxBytes = 8u << 20;
inline constexpr int kTomlMaxDepth = 32;     // open brackets and braces at once
inline constexpr int kTomlMaxKeyParts = 16;  // parts of one dotted key or table name
// The parser looks over a value's whole line for its comments, so a line of V
// values and L bytes costs V * L; each value and key costs far more than a
// byte. These bounds keep any file the reader takes well under a second.
inline constexpr size_t kTomlMaxLineWork = 1u << 22;  // values * bytes of one line
inline constexpr size_t kTomlValueWork = 64;          // one value or key, counted in bytes
inline constexpr size_t kTomlMaxWork = 1u << 21;      // bytes + values * kTomlValueWork + line work / 4

// A file refused before parsing; callers treat it like a syntax error.
struct TomlRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Empty when the text may be parsed, else why not (without the file's name).
std::string toml_front_check(std::string_view text);

// Checks the text, then parses it. Throws TomlRefused ("<name>: <why>") or
// the parser's own errors.
toml::value toml_parse_text(std::string_view text, const std::string& name);

// Reads a file (refusing one past kTomlMaxBytes before reading it), then as
// toml_parse_text. A missing or unreadable file is TomlRefused too.
toml::value toml_parse_file(const std::filesystem::path& path);

}  // namespace PSXVantroV4
