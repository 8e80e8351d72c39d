/*
 * Trims, compares and folds text, and prints bytes as hex; the results are new strings that do not
 * point into the caller's text, except that text_hex_into appends to a string it is given.
 */
#include "common/text.h"

std::string text_trim_left(std::string_view s, std::string_view chars) {
    const size_t a = s.find_first_not_of(chars);
    return a == std::string_view::npos ? std::string() : std::string(s.substr(a));
}

std::string text_trim_right(std::string_view s, std::string_view chars) {
    const size_t b = s.find_last_not_of(chars);
    // b is the index of the last kept character, hence the + 1: "ab" followed by blanks has b = 1
    // and keeps 2.
    return b == std::string_view::npos ? std::string() : std::string(s.substr(0, b + 1));
}

std::string text_trim(std::string_view s, std::string_view chars) {
    const size_t a = s.find_first_not_of(chars);
    if (a == std::string_view::npos) return std::string();
    // The second search cannot fail, since the first one found a character to keep.
    return std::string(s.substr(a, s.find_last_not_of(chars) - a + 1));
}

std::string text_lower(std::string s) {
    for (char& c : s) c = text_lower(c);
    return s;
}

bool text_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (text_lower(a[i]) != text_lower(b[i])) return false;
    return true;
}

void text_hex_into(std::string& out, const uint8_t* p, size_t n, bool upper) {
    const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out.reserve(out.size() + n * 2);
    for (size_t i = 0; i < n; i++) {
        // High half first: 0x3C gives '3', then 'c'.
        out.push_back(d[p[i] >> 4]);
        out.push_back(d[p[i] & 15]);
    }
}

std::string text_hex(const uint8_t* p, size_t n, bool upper) {
    std::string s;
    text_hex_into(s, p, n, upper);
    return s;
}
