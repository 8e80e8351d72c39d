/*
 * Loads a text file into two parallel lists, line texts and line endings, and joins them again for
 * writing, so that reading and writing without a change gives the same bytes. Both lists must keep
 * the same length, which insert and append see to. The small string helpers at the end pick apart
 * "key = value" lines and work on one line at a time.
 */
#include "launcher/console_binds/text_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vantro_atomic_file.h"
#include "common/log.h"

namespace {
constexpr long kMaxBytes = 4L << 20;
}

bool text_lines_read(const char* path, TextLines* out, std::string* err) {
    *out = TextLines{};
    if (!path || !*path) {
        if (err) *err = "no file name";
        return false;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        // A missing file is a normal result: true, with exists still false. Any other open error
        // is a failure.
        if (errno == ENOENT) return true;
        if (err) *err = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    out->exists = true;
    std::string bytes;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, n);
        // Stops soon after the limit, so a huge file is not read whole. Exactly 4 MiB still
        // passes; one byte more is refused below.
        if (long(bytes.size()) > kMaxBytes) break;
    }
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        if (err) *err = std::string("cannot read ") + path;
        return false;
    }
    if (long(bytes.size()) > kMaxBytes) {
        if (err) *err = std::string(path) + " is larger than a settings file can be; left as it is";
        return false;
    }
    size_t crlf = 0, lf = 0;
    // "a\r\nb" gives the texts "a" and "b" with the endings "\r\n" and "". A final line end adds
    // no empty line, since i then equals the size.
    for (size_t i = 0; i < bytes.size();) {
        size_t e = bytes.find('\n', i);
        if (e == std::string::npos) {
            out->text.push_back(bytes.substr(i));
            out->eol.push_back("");
            break;
        }
        // The test e > i keeps e - 1 inside this line; for an empty first line e is 0 and e - 1
        // would wrap.
        if (e > i && bytes[e - 1] == '\r') {
            out->text.push_back(bytes.substr(i, e - 1 - i));
            out->eol.push_back("\r\n");
            ++crlf;
        } else {
            out->text.push_back(bytes.substr(i, e - i));
            out->eol.push_back("\n");
            ++lf;
        }
        i = e + 1;
    }
    // The more frequent ending wins; a tie or an empty file gives "\n".
    out->new_eol = crlf > lf ? "\r\n" : "\n";
    return true;
}

bool text_lines_write(const char* path, const TextLines& lines) {
    std::string bytes;
    for (size_t i = 0; i < lines.text.size(); ++i) bytes += lines.text[i] + lines.eol[i];
    if (!vantro_atomic_file_store(path, bytes.data(), bytes.size())) {
        PSX_E(LAUNCHER, "cannot write %s; it was left as it was\n", path);
        return false;
    }
    return true;
}

void text_lines_insert(TextLines& lines, size_t at, const std::string& text) {
    if (at >= lines.text.size()) {
        text_lines_append(lines, text);
        return;
    }
    lines.text.insert(lines.text.begin() + long(at), text);
    lines.eol.insert(lines.eol.begin() + long(at), lines.new_eol);
}

void text_lines_append(TextLines& lines, const std::string& text) {
    // A last line without an ending must get one first, or the new text would run on in the same
    // line.
    if (!lines.eol.empty() && lines.eol.back().empty()) lines.eol.back() = lines.new_eol;
    lines.text.push_back(text);
    lines.eol.push_back(lines.new_eol);
}

size_t text_skip_blanks(const std::string& s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

std::string text_trim_line(const std::string& s) {
    size_t b = text_skip_blanks(s);
    size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

bool text_assigns(const std::string& line, const std::string& key) {
    size_t i = text_skip_blanks(line);
    // i is at most the line's length, so compare does not throw; a line too short for the key just
    // compares unequal.
    if (line.compare(i, key.size(), key) != 0) return false;
    i = text_skip_blanks(line, i + key.size());
    // Rejects keys that merely begin with the wanted one: for "up", the line "upper = x" has "p"
    // here.
    return i < line.size() && line[i] == '=';
}

// An empty result means either no "=" or nothing after it; text_assigns tells the two apart.
std::string text_value(const std::string& line) {
    size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : text_trim_line(line.substr(eq + 1));
}
