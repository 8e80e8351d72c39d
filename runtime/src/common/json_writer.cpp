/*
 * Writes JSON text piece by piece and escapes the strings in it. Every value passes through
 * value_start, which places the comma from the state of the innermost open container, so callers
 * never write separators. The nesting is not checked: the caller must pair each open with its
 * close and give each key one value.
 */
#include "common/json_writer.h"

#include <cinttypes>
#include <cstdio>

void json_escape_into(std::string& out, std::string_view text) { json_escape_into(out, text, JsonEscapeRule{}); }

void json_escape_into(std::string& out, std::string_view text, const JsonEscapeRule& rule) {
    const auto* u = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    const size_t start = out.size();
    char tmp[8];
    auto put = [&](const char* p, size_t len) {
        if (out.size() - start + len > rule.limit) return false;
        out.append(p, len);
        return true;
    };
    auto put_u = [&](unsigned char c) {
        std::snprintf(tmp, sizeof tmp, rule.upper_hex ? "\\u%04X" : "\\u%04x", c);
        return put(tmp, 6);
    };
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = u[i];
        bool room = true;
        if (c == '"' || c == '\\') {
            const char e[2] = {'\\', char(c)};
            room = put(e, 2);
        } else if (c < 0x20 && c && rule.short_controls.find(char(c)) != std::string_view::npos) {
            // The last arm takes whatever is not one of the four before it, so short_controls may
            // list only controls that have a short JSON form, form feed being the fifth.
            const char e[2] = {'\\', c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : c == '\b' ? 'b' : 'f'};
            room = put(e, 2);
        } else if (c < 0x20 || c == 0x7F) {
            room = put_u(c);
        } else if (c < 0x80) {
            room = put(text.data() + i, 1);
        } else {
            // Keep a well-formed UTF-8 sequence; any other byte is escaped alone.
            size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
            // A sequence cut off by the end of the text is not well formed, and this bound is
            // tested before the loop reads the following bytes.
            bool good = len && i + len <= n;
            for (size_t k = 1; good && k < len; k++) good = (u[i + k] & 0xC0) == 0x80;
            if (good) {
                room = put(text.data() + i, len);
                // The loop's own i++ takes the last step, so a three-byte sequence adds 2 here.
                i += len - 1;
            } else {
                room = put_u(c);
            }
        }
        if (!room) return;
    }
}

std::string json_quoted(std::string_view text, const JsonEscapeRule& rule) {
    std::string out = "\"";
    json_escape_into(out, text, rule);
    out += '"';
    return out;
}

// A value right after a key takes no comma, because the key's own str call already placed it. At
// top level no container is open and nothing is written.
void JsonWriter::value_start() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!filled_.empty()) {
        if (filled_.back()) out_ += ',';
        filled_.back() = true;
    }
}

JsonWriter& JsonWriter::open(char bracket) {
    value_start();
    out_ += bracket;
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::close(char bracket) {
    out_ += bracket;
    if (!filled_.empty()) filled_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    // The name goes through str and so gets the member's comma; after_key_ is raised only
    // afterwards, for the value.
    str(name);
    out_ += ':';
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::str(std::string_view text) {
    value_start();
    out_ += '"';
    json_escape_into(out_, text);
    out_ += '"';
    return *this;
}

JsonWriter& JsonWriter::hex(uint64_t v, int digits) {
    char b[24];
    std::snprintf(b, sizeof b, "\"0x%0*" PRIX64 "\"", digits, v);
    return raw(b);
}

JsonWriter& JsonWriter::num(int64_t v) {
    value_start();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::num(uint64_t v) {
    value_start();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::num(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return raw(b);
}

JsonWriter& JsonWriter::boolean(bool v) { return raw(v ? "true" : "false"); }

JsonWriter& JsonWriter::null() { return raw("null"); }

JsonWriter& JsonWriter::raw(std::string_view json) {
    value_start();
    out_ += json;
    return *this;
}
