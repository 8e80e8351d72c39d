#include "config/toml_keep.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/text.h"

namespace PSXVantroV4 {
namespace {

enum class Kind { blank, comment, header, key, other };

// One statement of the document with the lines it spans (a multi-line array
// or string is one statement), its table and, for a key, the key's spelling.
struct Item {
    Kind kind = Kind::other;
    std::string table, key, text;
    // A key on one line: where its value starts and ends in text (the rest
    // is blanks and a comment); both 0 when the value spans lines.
    size_t value_at = 0, value_end = 0;
    std::string value() const { return text.substr(value_at, value_end - value_at); }
};

// Where the value that starts at i ends: just past the line feed of the line
// on which its strings and brackets are all closed (or the end of the text).
size_t value_end(std::string_view s, size_t i) {
    enum class In { text, basic, literal, ml_basic, ml_literal } in = In::text;
    int depth = 0;
    const auto at = [&](size_t k, std::string_view w) { return s.substr(k, w.size()) == w; };
    for (; i < s.size(); i++) {
        const char c = s[i];
        switch (in) {
        case In::basic:
            if (c == '\\') i++;
            else if (c == '"' || c == '\n') in = In::text;
            if (c == '\n' && depth == 0) return i + 1;
            continue;
        case In::literal:
            if (c == '\'' || c == '\n') in = In::text;
            if (c == '\n' && depth == 0) return i + 1;
            continue;
        case In::ml_basic:
            if (c == '\\') i++;
            else if (at(i, "\"\"\"")) i += 2, in = In::text;
            continue;
        case In::ml_literal:
            if (at(i, "'''")) i += 2, in = In::text;
            continue;
        case In::text: break;
        }
        if (c == '\n') {
            if (depth <= 0) return i + 1;
        } else if (c == '#') {
            while (i + 1 < s.size() && s[i + 1] != '\n') i++;
        } else if (c == '"') {
            if (at(i, "\"\"\"")) i += 2, in = In::ml_basic;
            else in = In::basic;
        } else if (c == '\'') {
            if (at(i, "'''")) i += 2, in = In::ml_literal;
            else in = In::literal;
        } else if (c == '[' || c == '{') {
            depth++;
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return s.size();
}

// Position of the first c outside quotes in line, or npos.
size_t find_unquoted(std::string_view line, char c) {
    char quote = 0;
    for (size_t i = 0; i < line.size(); i++) {
        if (quote) {
            if (quote == '"' && line[i] == '\\') i++;
            else if (line[i] == quote) quote = 0;
        } else if (line[i] == '"' || line[i] == '\'') {
            quote = line[i];
        } else if (line[i] == c) {
            return i;
        }
    }
    return std::string_view::npos;
}

// A key or table name in one spelling: "vsync", 'vsync' and vsync are one key,
// and blanks around the dots of a dotted key do not count. A quoted part that
// is not a bare key's text (escapes, dots, blanks) keeps its quotes.
std::string key_name(std::string_view spelled) {
    std::string out;
    for (size_t i = 0; i <= spelled.size();) {
        size_t dot = i;
        char quote = 0;
        for (; dot < spelled.size(); dot++) {
            const char c = spelled[dot];
            if (quote) {
                if (quote == '"' && c == '\\') dot++;
                else if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '.') {
                break;
            }
        }
        std::string part = text_trim(spelled.substr(i, std::min(dot, spelled.size()) - i), kTextBlank);
        if (part.size() >= 2 && (part[0] == '"' || part[0] == '\'') && part.back() == part[0]) {
            const std::string inner = part.substr(1, part.size() - 2);
            bool bare = !inner.empty();
            for (char c : inner)
                bare = bare &&
                    ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-');
            if (bare) part = inner;
        }
        out += (i ? "." : "") + part;
        if (dot >= spelled.size()) break;
        i = dot + 1;
    }
    return out;
}

std::vector<Item> statements(std::string_view s) {
    std::vector<Item> out;
    std::string table;
    for (size_t i = 0; i < s.size();) {
        size_t eol = s.find('\n', i);
        eol = eol == std::string_view::npos ? s.size() : eol + 1;
        const std::string_view line = s.substr(i, eol - i);
        const std::string t = text_trim(line, kTextBlank);
        Item it;
        it.table = table;
        size_t end = eol;
        if (t.empty()) {
            it.kind = Kind::blank;
        } else if (t[0] == '#') {
            it.kind = Kind::comment;
        } else if (t[0] == '[') {
            it.kind = Kind::header;
            const bool array = t.size() > 1 && t[1] == '[';
            const std::string_view inner = std::string_view(t).substr(array ? 2 : 1);
            const size_t close = find_unquoted(inner, ']');
            const std::string name = key_name(inner.substr(0, close));
            // Tables of an array repeat and are never a writer's own: named apart.
            table = array ? "[[" + name + "]]" : name;
            it.table = table;
        } else if (const size_t eq = find_unquoted(line, '='); eq != std::string_view::npos) {
            it.kind = Kind::key;
            it.key = key_name(line.substr(0, eq));
            end = value_end(s, i + eq + 1);
            if (end == eol) {
                size_t a = eq + 1, b = line.size();
                while (a < b && (line[a] == ' ' || line[a] == '\t')) a++;
                if (const size_t hash = find_unquoted(line.substr(a), '#'); hash != std::string_view::npos)
                    b = a + hash;
                while (b > a &&
                       (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r' || line[b - 1] == '\n'))
                    b--;
                it.value_at = a;
                it.value_end = b;
            }
        }
        it.text = std::string(s.substr(i, end - i));
        if (it.text.back() != '\n') it.text += '\n';
        out.push_back(std::move(it));
        i = end;
    }
    return out;
}

// The quoted or bare text of a one-line value without its quotes, for comparing
// meanings: 3 and "3" are one value to a reader that takes either.
std::string unquoted(const std::string& v) {
    if (v.size() >= 2 && v[0] == '\'' && v.back() == '\'') return v.substr(1, v.size() - 2);
    if (v.size() >= 2 && v[0] == '"' && v.back() == '"' && v.find('\\') == std::string::npos)
        return v.substr(1, v.size() - 2);
    return v;
}

// Each entry of an array of tables as a record of its own, named by its id
// keys ("[[feature]]{package_id=a;id=b;}"), with the sub-tables that follow it
// ([feature.values]) named after it.
void name_records(std::vector<Item>& items) {
    std::string record, base;
    for (size_t i = 0; i < items.size(); i++) {
        if (items[i].kind != Kind::header) continue;
        const std::string& t = items[i].table;
        std::string name;
        if (t.size() > 4 && t.compare(0, 2, "[[") == 0) {
            base = t.substr(2, t.size() - 4);
            std::string identity;
            for (size_t k = i + 1; k < items.size() && items[k].kind != Kind::header; k++)
                if (items[k].kind == Kind::key && (items[k].key == "package_id" || items[k].key == "id"))
                    identity += items[k].key + "=" + key_name(items[k].value()) + ";";
            record = name = t + "{" + identity + "}";
        } else if (!record.empty() && t.compare(0, base.size() + 1, base + ".") == 0) {
            name = record + t.substr(base.size());
        } else {
            record.clear();
            continue;
        }
        for (size_t k = i; k < items.size() && (k == i || items[k].kind != Kind::header); k++) items[k].table = name;
    }
}

bool is_record(const std::string& table) { return table.compare(0, 2, "[[") == 0; }

// The record a table belongs to ("" for a plain table).
std::string record_of(const std::string& table) {
    return is_record(table) ? table.substr(0, table.find('}') + 1) : std::string();
}

std::string merge(std::string_view old, std::string_view fresh, const TomlOwnedKey& owned, bool records) {
    // The writer's lines by table and key, and its tables in order.
    std::map<std::pair<std::string, std::string>, std::string> lines, values;
    std::vector<std::string> tables{""};
    std::map<std::string, std::vector<std::string>> keys_of;
    std::map<std::string, std::string> header_of;
    std::vector<Item> fresh_items = statements(fresh), items = statements(old);
    if (records) name_records(fresh_items), name_records(items);
    for (const Item& it : fresh_items) {
        if (it.kind == Kind::header && keys_of.emplace(it.table, std::vector<std::string>{}).second)
            tables.push_back(it.table), header_of[it.table] = it.text;
        if (it.kind != Kind::key) continue;
        if (lines.emplace(std::make_pair(it.table, it.key), it.text).second) keys_of[it.table].push_back(it.key);
        values.emplace(std::make_pair(it.table, it.key), it.value());
    }
    std::set<std::pair<std::string, std::string>> written;
    std::set<std::string> seen;
    std::string out;

    // One table of old at a time: its lines, the writer's replacing its own,
    // then the writer's keys it lacked, after its last key.
    // The top level first, even when old starts with a table.
    // A fresh table of a record, or of a record's, written whole (header and keys).
    const auto whole = [&](const std::string& table) {
        std::string text = header_of.count(table) ? header_of[table] : "[" + table + "]\n";
        for (const std::string& k : keys_of[table])
            if (written.insert({table, k}).second) text += lines[{table, k}];
        return text;
    };
    for (size_t i = 0, pass = 0; pass == 0 || i < items.size(); pass++) {
        const bool top = pass == 0;
        const std::string table = top ? "" : items[i].table;
        // A record the writer no longer has goes whole, with its sub-tables.
        if (records && !top && is_record(table) && !keys_of.count(table)) {
            for (i++; i < items.size() && items[i].kind != Kind::header; i++) {}
            continue;
        }
        std::vector<std::string> pieces;
        size_t insert_at = 0;
        bool leading_comments = top;
        if (!top) {
            pieces.push_back(items[i++].text);  // the header
            insert_at = 1;
        }
        for (; i < items.size() && items[i].kind != Kind::header; i++) {
            const Item& it = items[i];
            leading_comments = leading_comments && it.kind == Kind::comment;
            if (leading_comments) insert_at = pieces.size() + 1;
            const auto found = it.kind == Kind::key ? lines.find({table, it.key}) : lines.end();
            if (found != lines.end() || (it.kind == Kind::key && owned(table, it.key))) {
                if (found == lines.end() || !written.insert(found->first).second) continue;
                // A value on one line changes in place: its spacing and comment stay.
                const std::string& value = values[found->first];
                if (records && it.value_end > it.value_at && unquoted(it.value()) == unquoted(value))
                    pieces.push_back(it.text);  // the same value in the player's spelling
                else if (it.value_end > it.value_at && !value.empty())
                    pieces.push_back(it.text.substr(0, it.value_at) + value + it.text.substr(it.value_end));
                else pieces.push_back(found->second);
            } else {
                pieces.push_back(it.text);
            }
            if (it.kind == Kind::key || it.kind == Kind::other) insert_at = pieces.size();
        }
        std::string missing;
        if (seen.insert(table).second)
            for (const std::string& k : keys_of[table])
                if (written.insert({table, k}).second) missing += lines[{table, k}];
        // Keys put before the first table get a blank line after them.
        if (!missing.empty() && top && insert_at == pieces.size() && i < items.size()) missing += '\n';
        pieces.insert(pieces.begin() + long(insert_at), missing);
        for (const std::string& p : pieces) out += p;
        // The end of a record's block: its fresh sub-tables old lacked go right after
        // it, where a reader puts them in the same record.
        const std::string record = records ? record_of(table) : std::string();
        if (!record.empty() && (i >= items.size() || record_of(items[i].table) != record))
            for (const std::string& t : tables)
                if (record_of(t) == record && seen.insert(t).second) out += whole(t);
    }
    for (const std::string& table : tables) {
        if (!seen.insert(table).second) continue;
        if (!out.empty() && out.size() > 1 && out.substr(out.size() - 2) != "\n\n") out += '\n';
        out += whole(table);
    }
    return out;
}

}  // namespace

std::string toml_keep_merge(std::string_view old, std::string_view fresh, const TomlOwnedKey& owned) {
    return merge(old, fresh, owned, false);
}

std::string toml_keep_merge_records(std::string_view old, std::string_view fresh, const TomlOwnedKey& owned) {
    return merge(old, fresh, owned, true);
}

}  // namespace PSXVantroV4
