// Settings files read as text: within bounds, a line at a time, refused when too
// large or not a regular file (with the text helpers their readers trim with).
#pragma once
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "platform/plat_file.h"
#include "common/log.h"

namespace psx_input {

// Far above any settings file the programs write; a larger one is refused
// before a byte of it is read, and a longer line is skipped.
inline constexpr uintmax_t kTextMaxBytes = 1u << 20;
inline constexpr size_t kTextMaxLine = 4096;

// Why a settings file there may not be read whole ("" when it may, or when
// nothing is there to say about: a missing file is the caller's business).
inline std::string text_file_refusal(const char* path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || uintmax_t(st.st_size) <= kTextMaxBytes) return {};
    return "it is " + std::to_string(uintmax_t(st.st_size)) + " bytes, more than the " + std::to_string(kTextMaxBytes) +
        " bytes a settings file may have";
}

// Opens a settings file for reading; null when it cannot be opened (errno
// says why) or is refused for its size (errno EFBIG) or for not being a
// regular file (errno EINVAL: a FIFO or device never blocks the start), with
// a line on stderr.
inline std::FILE* open_text(const char* path) {
    const std::string why = text_file_refusal(path);
    if (!why.empty()) {
        PSX_I(MAIN, "%s not read: %s; the defaults are used\n", path, why.c_str());
        errno = EFBIG;
        return nullptr;
    }
    if (!path) return nullptr;
    const char* refusal = nullptr;
    std::FILE* f = plat_file_fopen_read(path, &refusal);
    if (!f && refusal) PSX_I(MAIN, "%s; the defaults are used\n", plat_file_refusal_line(path, refusal).c_str());
    return f;
}

// One line, its line feed included when there is one; false at the end of
// the file. A line longer than kTextMaxLine comes back empty (every reader
// skips blank lines), and stderr says so when the file's path is given.
inline bool read_line(std::FILE* f, std::string* line, const char* path = nullptr) {
    line->clear();
    int c;
    bool any = false, cut = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (!cut) line->push_back(char(c));
        if (c == '\n') break;
        if (line->size() > kTextMaxLine) {
            cut = true;
            line->clear();
        }
    }
    if (cut) {
        if (path) PSX_W(MAIN, "%s: a line longer than %zu bytes skipped\n", path, kTextMaxLine);
        line->assign(1, '\n');
    }
    return any;
}

}  // namespace psx_input
