// A runner's text file held as lines with their own line endings, so a
// rewrite that changes a few lines gives back every other byte as it was.
#pragma once
#include <string>
#include <vector>

struct TextLines {
    std::vector<std::string> text;
    std::vector<std::string> eol;  // "\n", "\r\n" or "" (last line without one)
    std::string new_eol = "\n";    // ending for added lines: the file's own
    bool exists = false;
};

// Reads path into lines. A missing file gives no lines and true; a file that
// exists but cannot be read, or is too large for a settings file, gives
// false with a reason in *err, and must then not be rewritten.
bool text_lines_read(const char* path, TextLines* out, std::string* err);
// Replaces the file through the crash-safe writer.
bool text_lines_write(const char* path, const TextLines& lines);
void text_lines_insert(TextLines& lines, size_t at, const std::string& text);
void text_lines_append(TextLines& lines, const std::string& text);
// Offset of the first character that is not a space or a tab.
size_t text_skip_blanks(const std::string& s, size_t i = 0);
// Leading spaces and tabs, and trailing blanks with the line end.
std::string text_trim_line(const std::string& s);
// True when line (after leading blanks) is key, optional blanks, then "=".
bool text_assigns(const std::string& line, const std::string& key);
// The text after the first "=" of line, trimmed.
std::string text_value(const std::string& line);
