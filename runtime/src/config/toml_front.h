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
// values and L bytes costs V * L; each value costs some 16 bytes, and each
// part of a key or table name some 70 (it looks up or makes a table). These
// bounds keep the heaviest file the reader takes, of any shape, near 60 ms of
// parsing (bench_config's BM_TomlParseHeaviestOfAShape).
inline constexpr size_t kTomlMaxLineWork = 1u << 22;  // values * bytes of one line
inline constexpr size_t kTomlValueWork = 16;          // one value, counted in bytes
inline constexpr size_t kTomlKeyPartWork = 72;        // one part of a key or table name
// bytes + values * kTomlValueWork + key parts * kTomlKeyPartWork + line work / 4
inline constexpr size_t kTomlMaxWork = 1u << 19;
// Files of this size and more are parsed once for all their readers (the last two kept).
inline constexpr size_t kTomlKeepFrom = 16u << 10;

// A file refused before parsing; callers treat it like a syntax error.
struct TomlRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Empty when the text may be parsed, else why not (without the file's name).
std::string toml_front_check(std::string_view text);

// Checks the text, then parses it. Throws TomlRefused ("<name>: <why>") or
// the parser's own errors. A large text read again under the same name gets
// the document (or the error) of its first parse.
toml::value toml_parse_text(std::string_view text, const std::string& name);

// Reads a file (refusing one past kTomlMaxBytes before reading it), then as
// toml_parse_text. A missing or unreadable file is TomlRefused too.
toml::value toml_parse_file(const std::filesystem::path& path);

}  // namespace PSXVantroV4
