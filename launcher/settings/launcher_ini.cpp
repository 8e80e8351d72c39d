/*
 * Changes one key of an INI file by reading the whole text, editing it as a list of lines and
 * storing the result through the atomic writer. launcher_ini_kv_write gets the text from
 * read_whole, finds the section with header_name and the key with assigns, then replaces, adds or
 * removes a line. Nothing is cached between calls, so each call works on the file as it is at that
 * moment. The result is written with plain newlines, also where a line ended in a carriage return
 * and a newline.
 */
#include "launcher/settings/launcher_ini.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat_text_file.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"
#include "common/log.h"

namespace {

// Returns the size of the string when only blanks are left, which the insertion code below uses to
// recognise blank lines.
size_t skip_blanks(const std::string& s, size_t i = 0) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

// Folds ASCII letters only, so the result does not depend on the locale. Both buffers must hold n
// bytes; callers compare lengths first.
bool ieq_n(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The header's name, or false when the line is no header.
bool header_name(const std::string& line, std::string* name) {
    size_t i = skip_blanks(line);
    if (i >= line.size() || line[i] != '[') return false;
    // Text after the bracket is ignored, and a header without one runs to the end of the line.
    // Blanks inside the brackets belong to the name, so "[ video ]" does not match "video".
    size_t end = line.find(']', i + 1);
    *name = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    return true;
}

// Whether the line assigns key (after blanks; with commented set, after one "#" and blanks).
bool assigns(const std::string& line, const std::string& key, bool commented) {
    size_t i = skip_blanks(line);
    if (i < line.size() && line[i] == '#') {
        if (!commented) return false;
        i = skip_blanks(line, i + 1);
    } else if (commented) {
        return false;
    }
    if (line.size() - i < key.size() || !ieq_n(line.c_str() + i, key.c_str(), key.size())) return false;
    i = skip_blanks(line, i + key.size());
    // The equals sign must follow the key, so looking for "vol" does not hit "volume = 3".
    return i < line.size() && line[i] == '=';
}

}  // namespace

char* read_whole(const char* path, long* len) {
    if (len) *len = 0;
    // Refused by its size before a byte is read (open_text says so on stderr).
    std::FILE* f = psx_input::open_text(path);
    if (!f) return nullptr;
    std::string data;
    char buf[65536];
    size_t got;
    // Stops once the text exceeds the limit, so a file that grows after the check on opening
    // cannot fill memory; it is then refused below.
    while (data.size() <= psx_input::kTextMaxBytes && (got = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, got);
    const bool failed = std::ferror(f) != 0 || data.size() > psx_input::kTextMaxBytes;
    std::fclose(f);
    if (failed) return nullptr;
    char* out = static_cast<char*>(std::malloc(data.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, data.data(), data.size());
    out[data.size()] = '\0';
    if (len) *len = long(data.size());
    return out;
}

int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !*path || !section || !key) return 0;
    std::vector<std::string> lines;
    long len = 0;
    char* text = read_whole(path, &len);
    if (!text) {
        // Only a file that is not there counts as empty: anything else may hold
        // the player's settings, so it is left alone.
        std::FILE* probe = plat_file_fopen_read(path);
        // errno must be taken before fclose or any other call can change it.
        const int err = errno;
        if (probe) std::fclose(probe);
        if (probe || err != ENOENT) {
            PSX_E(NONE, "launcher: %s cannot be read; not rewriting it\n", path);
            return 0;
        }
    } else {
        const char* p = text;
        const char* end = text + len;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = nl ? nl : end;
            size_t n = size_t(stop - p);
            if (nl && n > 0 && p[n - 1] == '\r') --n;
            // The piece after the last newline counts only when it has text: "a\nb" gives two
            // lines, "a\n" gives one.
            if (nl || n > 0) lines.emplace_back(p, n);
            p = nl ? nl + 1 : end;
        }
        std::free(text);
    }
    std::string entry = std::string(key) + " = " + (value ? value : "");
    if (entry.size() > 767) entry.resize(767);
    const std::string wanted = section;
    size_t body = std::string::npos, body_end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (!header_name(lines[i], &name)) continue;
        if (body == std::string::npos) {
            // Only the first section of that name is edited; the next header of any name ends it.
            if (name.size() == wanted.size() && ieq_n(name.c_str(), wanted.c_str(), name.size())) body = i + 1;
        } else {
            body_end = i;
            break;
        }
    }
    bool done = false;
    if (!value) {
        // No value: the key goes, and its default applies again.
        bool removed = false;
        // Without the section, body_end is the number of lines and the loop does not run.
        // Otherwise every live assignment of the key goes, while commented ones stay.
        for (size_t i = body == std::string::npos ? body_end : body; i < body_end;) {
            if (assigns(lines[i], key, false)) lines.erase(lines.begin() + long(i)), --body_end, removed = true;
            else ++i;
        }
        // An absent key counts as success, and the file is not rewritten.
        if (!removed) return 1;
    } else if (body != std::string::npos) {
        // The first pass looks for a live assignment, the second for a commented one, which the
        // entry then replaces. A live line thus wins even when a commented one stands above it.
        for (int pass = 0; pass < 2 && !done; ++pass)
            for (size_t i = body; i < body_end && !done; ++i)
                if (assigns(lines[i], key, pass == 1)) lines[i] = entry, done = true;
        if (!done) {
            // The entry goes after the last non-blank line of the section, so blank lines before
            // the next header stay there.
            size_t at = body;
            for (size_t i = body; i < body_end; ++i)
                if (skip_blanks(lines[i]) < lines[i].size()) at = i + 1;
            lines.insert(lines.begin() + long(at), entry);
            done = true;
        }
    } else {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        std::string header = "[" + wanted + "]";
        if (header.size() > 95) header.resize(95);
        lines.push_back(header);
        lines.push_back(entry);
    }
    std::string out;
    for (const std::string& l : lines) out += l, out += '\n';
    return vantro_atomic_file_store(path, out.data(), out.size()) ? 1 : 0;
}
