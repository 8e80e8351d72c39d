/*
 * Wraps the TOML parser for the package code and turns parse and type failures into ModTomlError
 * through mod_toml_fail. Text passes the front check, then the parser, and the typed readers work
 * on the resulting tree through mod_toml_get. The readers differ in how they treat a missing key
 * and a wrong type: required ones refuse both, optional ones refuse only the wrong type, and
 * lenient ones accept both and use the fallback. Pointers and references handed out point into the
 * caller's tree, so it must outlive them.
 */
#include "mods/package/mod_toml.h"

#include <algorithm>

#include "config/toml_front.h"

namespace PSXVantroV4 {

namespace {

const char* mod_toml_type_name(toml::value_t t) {
    switch (t) {
    case toml::value_t::boolean: return "boolean";
    case toml::value_t::integer: return "integer";
    case toml::value_t::floating: return "float";
    case toml::value_t::string: return "string";
    case toml::value_t::array: return "array";
    case toml::value_t::table: return "table";
    default: return "date/time";
    }
}

// Names the key, the wanted type and the type found, as in: key "enabled" must be a boolean, not
// string.
[[noreturn]] void mod_toml_type_error(const char* key, const toml::value& v, const char* wanted) {
    mod_toml_fail(std::string("key \"") + key + "\" must be " + wanted + ", not " + mod_toml_type_name(v.type()));
}

}  // namespace

void mod_toml_fail(const std::string& message) { throw ModTomlError(message); }

toml::value mod_toml_parse(const std::string& text, const std::string& name) {
    // Refusals of the shared front reader (depth, UTF-8, key parts, size) read like syntax errors.
    std::string why = toml_front_check(text);
    // The front check reports by text, and an empty text means accepted. It has to run before the
    // parser, which would otherwise work on input beyond the limits.
    if (!why.empty()) mod_toml_fail("TOML refused: " + why);
    try {
        return toml_parse_text(text, name);
    } catch (const std::exception& e) {
        // The parser's message spans several lines with a source excerpt; the first says what is wrong.
        std::string m = e.what();
        // With no newline, find gives npos and the whole message is kept.
        m = m.substr(0, m.find('\n'));
        if (m.rfind("[error] ", 0) == 0) m = m.substr(8);
        // Drops a leading parser function name. For example, "[error] toml::parse_key: bad key"
        // first loses its 8-character tag, then everything through the first ": ", leaving "bad
        // key". The colons inside "toml::" do not match because no space follows them.
        if (m.rfind("toml::", 0) == 0 && m.find(": ") != std::string::npos) m = m.substr(m.find(": ") + 2);
        mod_toml_fail("TOML syntax error: " + m);
    }
}

const toml::value* mod_toml_get(const toml::value& table, const char* key) {
    // A value that is not a table has no keys, so callers can ask without checking first. The
    // required readers then report the key as not found.
    if (!table.is_table()) return nullptr;
    const auto& t = table.as_table();
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

bool mod_toml_has(const toml::value& table, const char* key) { return mod_toml_get(table, key) != nullptr; }

namespace {
// The reference is always valid, because a missing key throws. The mod_req_ readers add only their
// type check.
const toml::value& mod_req(const toml::value& table, const char* key) {
    const toml::value* v = mod_toml_get(table, key);
    if (!v) mod_toml_fail(std::string("key \"") + key + "\" not found");
    return *v;
}
}  // namespace

std::string mod_req_string(const toml::value& table, const char* key) {
    const toml::value& v = mod_req(table, key);
    if (!v.is_string()) mod_toml_type_error(key, v, "a string");
    return v.as_string().str;
}

int64_t mod_req_int(const toml::value& table, const char* key) {
    const toml::value& v = mod_req(table, key);
    if (!v.is_integer()) mod_toml_type_error(key, v, "an integer");
    return v.as_integer();
}

bool mod_req_bool(const toml::value& table, const char* key) {
    const toml::value& v = mod_req(table, key);
    if (!v.is_boolean()) mod_toml_type_error(key, v, "a boolean");
    return v.as_boolean();
}

// Returns a reference into the tree passed in, not a copy.
const toml::value& mod_req_table(const toml::value& table, const char* key) {
    const toml::value& v = mod_req(table, key);
    if (!v.is_table()) mod_toml_type_error(key, v, "a table");
    return v;
}

std::string mod_opt_string(const toml::value& table, const char* key, const std::string& fallback) {
    const toml::value* v = mod_toml_get(table, key);
    if (!v) return fallback;
    // A present value of the wrong type is an error here, whereas mod_len_string would quietly use
    // the fallback.
    if (!v->is_string()) mod_toml_type_error(key, *v, "a string");
    return v->as_string().str;
}

std::string mod_len_string(const toml::value& table, const char* key, const std::string& fallback) {
    const toml::value* v = mod_toml_get(table, key);
    return v && v->is_string() ? v->as_string().str : fallback;
}

int64_t mod_len_int(const toml::value& table, const char* key, int64_t fallback) {
    const toml::value* v = mod_toml_get(table, key);
    return v && v->is_integer() ? v->as_integer() : fallback;
}

bool mod_len_bool(const toml::value& table, const char* key, bool fallback) {
    const toml::value* v = mod_toml_get(table, key);
    return v && v->is_boolean() ? v->as_boolean() : fallback;
}

// Covers both [[name]] records and an inline array of tables. The pointers stay good only while
// the parsed document lives unchanged, so a caller must keep it in a variable through its loop.
std::vector<const toml::value*> mod_table_array(const toml::value& table, const char* key) {
    std::vector<const toml::value*> out;
    const toml::value* v = mod_toml_get(table, key);
    if (!v) return out;
    if (!v->is_array()) mod_toml_type_error(key, *v, "an array of tables");
    for (const auto& e : v->as_array()) {
        // One element of another type refuses the whole array, so callers may use each result as a
        // table.
        if (!e.is_table()) mod_toml_type_error(key, e, "an array of tables");
        out.push_back(&e);
    }
    return out;
}

// An absent key gives an empty list, the same as an empty array. The strings are copies and do not
// depend on the document.
std::vector<std::string> mod_string_array(const toml::value& table, const char* key) {
    std::vector<std::string> out;
    const toml::value* v = mod_toml_get(table, key);
    if (!v) return out;
    if (!v->is_array()) mod_toml_type_error(key, *v, "an array of strings");
    for (const auto& e : v->as_array()) {
        if (!e.is_string()) mod_toml_type_error(key, e, "an array of strings");
        out.push_back(e.as_string().str);
    }
    return out;
}

std::vector<std::string> mod_table_keys(const toml::value& table) {
    std::vector<std::string> keys;
    // A value that is not a table gives an empty list.
    if (table.is_table())
        for (const auto& [k, v] : table.as_table()) keys.push_back(k);
    // Sorting makes the result independent of the order in which the table type iterates.
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace PSXVantroV4
