#include "common/json_writer.h"

#include <cinttypes>
#include <cstdio>

void json_escape_into(std::string& out, std::string_view text) {
    const auto* u = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char tmp[8];
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = u[i];
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(tmp, sizeof tmp, "\\u%04x", c);
            out += tmp;
        } else if (c < 0x80) {
            out.push_back(char(c));
        } else {
            // Keep a well-formed UTF-8 sequence; any other byte is escaped alone.
            size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
            bool good = len && i + len <= n;
            for (size_t k = 1; good && k < len; k++) good = (u[i + k] & 0xC0) == 0x80;
            if (good) {
                out.append(text.data() + i, len);
                i += len - 1;
            } else {
                std::snprintf(tmp, sizeof tmp, "\\u%04x", c);
                out += tmp;
            }
        }
    }
}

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
