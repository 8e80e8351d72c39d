// Small text helpers shared by the readers of settings, lists and names.
// Letter case is ASCII only: names and files are UTF-8, and a byte above 0x7F
// is never a letter to fold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What std::isspace takes in the "C" locale.
inline constexpr std::string_view kTextSpace = " \t\n\v\f\r";
// Blanks and line ends only; a form feed or vertical tab is kept as text.
inline constexpr std::string_view kTextBlank = " \t\r\n";

std::string text_trim(std::string_view s, std::string_view chars = kTextSpace);
std::string text_trim_left(std::string_view s, std::string_view chars = kTextSpace);
std::string text_trim_right(std::string_view s, std::string_view chars = kTextSpace);

inline char text_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string text_lower(std::string s);
bool text_iequals(std::string_view a, std::string_view b);

// Two hex digits a byte, no separators; lower-case unless asked.
void text_hex_into(std::string& out, const uint8_t* p, size_t n, bool upper = false);
std::string text_hex(const uint8_t* p, size_t n, bool upper = false);
