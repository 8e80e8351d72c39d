#include "config/game_options.h"
#include "config/toml_front.h"
#include "config/toml_util.h"

#include <fmt/format.h>

#include <cctype>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace PSXVantroV4 {

namespace {

// toml11 explains errors over several lines with a source excerpt; the caller
// prints one line per refused file.
std::string one_line(const char* text) {
    std::string out;
    bool blank = false;
    for (const char* p = text; *p; p++) {
        const bool space = *p == '\n' || *p == '\r' || *p == ' ' || *p == '\t';
        if (space) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

GameOptions game_options_read(const fs::path& path) {
    GameOptions out;
    if (path.empty()) return out;
    std::string bytes, reason;
    switch (config_read_file(path, bytes, &reason)) {
    case ConfigFileRead::missing: return out;
    case ConfigFileRead::unreadable: config_fail(fmt::format("cannot open {}: {}", path.string(), reason));
    case ConfigFileRead::refused: throw TomlRefused(fmt::format("{}: {}", path.string(), reason));
    case ConfigFileRead::ok: break;
    }
    const toml::value root = toml_parse_text(bytes, path.string());
    const toml::value* list = toml_find(root, "option");
    if (!list) return out;
    for (const toml::value& e : list->as_array()) {
        (void)e.as_table();
        GameOption o;
        o.name = toml::find(e, "name").as_string().str;
        o.addr =
            parse_hex(toml::find(e, "addr").as_string().str, fmt::format("game_options [[option]] '{}' addr", o.name));
        const int64_t size = toml::find(e, "size").as_integer();
        if (size != 1 && size != 2)
            config_fail(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
        o.size = static_cast<int32_t>(size);
        std::string pc;
        if (toml_key_string(e, "init_store_pc", pc))
            o.init_store_pc = parse_hex(pc, fmt::format("game_options '{}' init_store_pc", o.name));
        if (toml_key_int(e, "max", o.max)) {
            toml_key_int(e, "min", o.min);
            if (o.max < o.min) config_fail(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
            o.has_range = true;
        }
        out.options.push_back(std::move(o));
    }
    return out;
}

}  // namespace

GameOptions load_game_options(const fs::path& path) {
    try {
        return game_options_read(path);
    } catch (const std::runtime_error&) { throw; } catch (const std::exception& e) {
        throw std::runtime_error(one_line(e.what()));
    }
}

namespace {

size_t skip_blanks(const std::string& line, size_t i = 0) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    return i;
}

bool is_header_line(const std::string& line) {
    const size_t i = skip_blanks(line);
    return i < line.size() && line[i] == '[';
}

std::string_view unquote(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// "[controller]", also with blanks or quotes inside the brackets, which TOML
// allows: not recognising them would append a second table and break the file.
bool is_controller_header(const std::string& line) {
    const size_t open = skip_blanks(line);
    if (open >= line.size() || line[open] != '[') return false;
    const size_t close = line.find(']', open);
    if (close == std::string::npos) return false;
    std::string_view inner(line.data() + open + 1, close - open - 1);
    if (!inner.empty() && inner.front() == '[') return false;
    while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\t')) inner.remove_prefix(1);
    while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\t')) inner.remove_suffix(1);
    return unquote(inner) == "controller";
}

// The key bare or quoted, then blanks, then "=".
bool is_key_line(const std::string& line, std::string_view key) {
    size_t i = skip_blanks(line);
    if (i < line.size() && line[i] == '#') return false;
    for (std::string_view form : {std::string(key), "\"" + std::string(key) + "\"", "'" + std::string(key) + "'"}) {
        if (line.compare(i, form.size(), form) != 0) continue;
        const size_t j = skip_blanks(line, i + form.size());
        if (j < line.size() && line[j] == '=') return true;
    }
    return false;
}

bool has_content(const std::string& line) { return skip_blanks(line) < line.size(); }

bool toml_text_parses(const std::string& text, toml::value* root = nullptr) {
    try {
        toml::value v = toml_parse_text(text, "game.toml");
        if (root) *root = std::move(v);
        return true;
    } catch (const std::exception&) { return false; }
}

// The edited text reads as TOML and its [controller] table holds the key with the value.
bool edit_took_effect(const std::string& text, const char* key, bool value) {
    toml::value root;
    if (!toml_text_parses(text, &root)) return false;
    const toml::value* table = root.is_table() ? toml_find(root, "controller") : nullptr;
    if (!table || !table->is_table()) return false;
    const toml::value* v = toml_find(*table, key);
    return v && v->is_boolean() && v->as_boolean() == value;
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key, bool value) {
    if (!key || !*key) return false;
    std::string text;
    // A title file that exists but cannot be read must never be replaced by
    // a file holding only the one key.
    const ConfigFileRead read = config_read_file(path, text, nullptr);
    if (read == ConfigFileRead::unreadable || read == ConfigFileRead::refused) return false;
    // A byte order mark is no part of the first line's text; it goes back as it came.
    std::string bom;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bom = text.substr(0, 3);
        text.erase(0, 3);
    }
    // A key outside the bare-key alphabet is written quoted so the line stays valid TOML.
    bool bare = true;
    for (const char* p = key; *p; p++)
        bare = bare && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '-');
    const std::string key_text = bare ? std::string(key) : toml_quote(key);
    const char* value_text = value ? "true" : "false";
    const std::string new_line = fmt::format("{} = {}", key_text, value_text);

    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    const bool ended_with_lf = !text.empty() && text.back() == '\n';

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); i++)
        if (is_controller_header(lines[i])) {
            header = i;
            break;
        }

    auto joined = [&lines, ended_with_lf] {
        std::string out;
        for (size_t i = 0; i < lines.size(); i++) {
            if (i) out += '\n';
            out += lines[i];
        }
        if (ended_with_lf) out += '\n';
        return out;
    };

    std::string out;
    if (header == lines.size()) {
        // Without a header the table may still exist as dotted root keys or an
        // inline table; a second definition would make the file invalid.
        const std::string dotted = std::string("controller.") + key;
        size_t root_end = 0, last_dotted = lines.size();
        bool replaced = false;
        while (root_end < lines.size() && !is_header_line(lines[root_end])) root_end++;
        for (size_t i = 0; i < root_end && !replaced; i++) {
            if (is_key_line(lines[i], "controller")) return false;
            if (is_key_line(lines[i], dotted)) {
                lines[i] = fmt::format("controller.{} = {}", key_text, value_text);
                replaced = true;
            } else if (lines[i].compare(skip_blanks(lines[i]), 11, "controller.") == 0) {
                last_dotted = i;
            }
        }
        if (!replaced && last_dotted != lines.size()) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_dotted + 1),
                         fmt::format("controller.{} = {}", key_text, value_text));
            replaced = true;
        }
        if (replaced) {
            out = joined();
        } else {
            out = text;
            if (!out.empty() && out.back() != '\n') out += '\n';
            out += "\n[controller]\n" + new_line + "\n";
        }
    } else {
        size_t table_end = header + 1;
        while (table_end < lines.size() && !is_header_line(lines[table_end])) table_end++;
        bool replaced = false;
        size_t last_content = header;
        for (size_t i = header + 1; i < table_end; i++) {
            if (has_content(lines[i])) last_content = i;
            if (is_key_line(lines[i], key)) {
                lines[i] = new_line;
                replaced = true;
                break;
            }
        }
        if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last_content + 1), new_line);
        out = joined();
    }
    // The edit reads lines, not TOML: a line inside a multi-line array or
    // string can pass for a header or a key. A title file that was valid
    // before must stay valid (or the next start could not read it at all)
    // and must really hold the new value.
    if (toml_text_parses(text) && !edit_took_effect(out, key, value)) return false;
    return config_write_file(path, bom + out, nullptr);
}

}  // namespace PSXVantroV4
