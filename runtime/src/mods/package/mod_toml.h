// TOML access for the package manager's files (manifest.toml, state.toml):
// one bounded parse and the key classes the readers use. Every failure is a
// ModTomlError carrying a one-line message.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include <toml.hpp>

namespace PSXVantroV4 {

struct ModTomlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void mod_toml_fail(const std::string& message);

// Parses text as TOML through the shared front reader, so hostile files are
// refused before the parser sees them.
toml::value mod_toml_parse(const std::string& text, const std::string& name);

const toml::value* mod_toml_get(const toml::value& table, const char* key);
bool mod_toml_has(const toml::value& table, const char* key);

// required: absent -> "key not found", other type -> type error.
std::string mod_req_string(const toml::value& table, const char* key);
int64_t mod_req_int(const toml::value& table, const char* key);
bool mod_req_bool(const toml::value& table, const char* key);
const toml::value& mod_req_table(const toml::value& table, const char* key);
// optional: absent -> fallback, other type -> type error.
std::string mod_opt_string(const toml::value& table, const char* key, const std::string& fallback);
// lenient: absent or other type -> fallback.
std::string mod_len_string(const toml::value& table, const char* key, const std::string& fallback);
int64_t mod_len_int(const toml::value& table, const char* key, int64_t fallback);
bool mod_len_bool(const toml::value& table, const char* key, bool fallback);
// An array whose elements are all tables; empty when the key is absent.
std::vector<const toml::value*> mod_table_array(const toml::value& table, const char* key);
std::vector<std::string> mod_string_array(const toml::value& table, const char* key);
// Keys of a table in byte order.
std::vector<std::string> mod_table_keys(const toml::value& table);

}  // namespace PSXVantroV4
