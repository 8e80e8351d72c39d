// Text helpers of the input files: trimming and ASCII lower case.
#pragma once
#include <cctype>
#include <cstdio>
#include <string>

namespace psx_input {

inline std::string lower_copy(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Without leading and trailing white space as isspace classifies it.
inline std::string trim_text(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// One whole line, its line feed included when there is one, however long;
// false at the end of the file.
inline bool read_line(std::FILE* f, std::string* line) {
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        line->push_back(char(c));
        if (c == '\n') break;
    }
    return !line->empty();
}

}  // namespace psx_input
