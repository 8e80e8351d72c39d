/*
 * Turns texts about a failed or doubtful start into stored, path-free strings and into JSON. The
 * setters send titles, messages, notes and the disc warning through one filter into the fixed
 * buffers of a single static record, while the kind is copied as given. Getters return pointers
 * into that record, so a later set or reset changes what a held pointer shows. The JSON functions
 * build their output from the record in the caller's buffer, and on overflow they start that
 * buffer again as null, so half an object is not left behind. Nothing here locks, so callers must
 * serialise their calls.
 */
#include "state/start_refusal.h"

#include <cctype>
#include <cstring>

namespace {

// Static storage starts zeroed, so each text begins empty, and an empty first byte is what marks a
// text as unset.
struct StartRefusalState {
    char kind[48];
    char title[96];
    char message[1024];
    char bios_note[320];
    char disc_note[320];
    char disc_warning[1024];
};
StartRefusalState s_refusal;

// The cast matters for UTF-8 bytes: a negative char passed to isalpha or isalnum is undefined
// behaviour.
bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_sep(char c) { return c == '/' || c == '\\'; }

// A slash path needs a second slash later in the line, so "3/4" stays a ratio.
bool slash_path_at(const char* line, size_t len, size_t k) {
    if (k + 1 >= len || line[k + 1] == ' ' || line[k + 1] == '/') return false;
    return std::memchr(line + k + 1, '/', len - k - 1) != nullptr;
}

bool drive_path_at(const char* line, size_t len, size_t k) {
    return k + 2 < len && is_alpha(line[k]) && line[k + 1] == ':' && is_sep(line[k + 2]);
}

// Where the first path of a line starts, or len when the line has none.
size_t first_path_start(const char* line, size_t len) {
    // Column 0 is tested apart because the loop below looks at the character before k.
    if (drive_path_at(line, len, 0)) return 0;
    if (len >= 2 && line[0] == '\\' && line[1] == '\\') return 0;
    if (len >= 1 && line[0] == '/' && slash_path_at(line, len, 0)) return 0;
    for (size_t k = 1; k < len; ++k) {
        char prev = line[k - 1];
        if (drive_path_at(line, len, k) && !is_alnum(prev)) return k;
        if (line[k] == '\\' && k + 1 < len && line[k + 1] == '\\' && prev != '\\') return k;
        // strchr would also match a NUL, but prev lies inside the line and so cannot be one.
        if (line[k] == '/' && std::strchr("\t \"'(=", prev) && slash_path_at(line, len, k)) return k;
    }
    return len;
}

// Stops one byte short of capacity and drops the rest; the caller writes the terminator into the
// byte kept free.
void append(char* dst, size_t capacity, size_t* n, const char* src, size_t len) {
    while (len-- && *n + 1 < capacity) dst[(*n)++] = *src++;
}

int write_null(char* buf, size_t size) {
    // The word and its terminator take five bytes; a smaller buffer gets an empty string and
    // length 0. The size must be at least 1.
    if (size > 4) {
        std::memcpy(buf, "null", 5);
        return 4;
    }
    buf[0] = '\0';
    return 0;
}

// Writes {"k1": "v1", "k2": "v2"} or falls back to null when anything overflows.
int write_object(char* buf, size_t size, const char* const* keys, const char* const* values, int count) {
    size_t pos = 0;
    auto put_raw = [&](const char* s) {
        size_t l = std::strlen(s);
        // The extra byte is for the terminator, which the next piece then overwrites.
        if (pos + l + 1 > size) return false;
        std::memcpy(buf + pos, s, l + 1);
        pos += l;
        return true;
    };
    if (!put_raw("{")) return write_null(buf, size);
    for (int i = 0; i < count; ++i) {
        if (i && !put_raw(", ")) return write_null(buf, size);
        if (!put_json_string(buf, size, &pos, keys[i]) || !put_raw(": ") ||
            !put_json_string(buf, size, &pos, values[i]))
            return write_null(buf, size);
    }
    if (!put_raw("}")) return write_null(buf, size);
    return static_cast<int>(pos);
}

// Length of a valid UTF-8 sequence starting at p, or 0.
int utf8_len(const unsigned char* p) {
    // The tests go byte by byte and stop at the first failure. A terminator is no continuation
    // byte, so a sequence cut short at the end of a string is not read past.
    auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return cont(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(p[1]) || !cont(p[2])) return 0;
        // After E0 a lower second byte would be an overlong form; after ED, A0 and above would
        // encode surrogates.
        if (c == 0xE0 && p[1] < 0xA0) return 0;
        if (c == 0xED && p[1] >= 0xA0) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
        // The same limits for four bytes: below F0 90 is overlong, from F4 90 on lies past
        // U+10FFFF.
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] >= 0x90) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

extern "C" {

// Works line by line and cuts from the first path start to the last separator of that line.
// "Cannot open C:\Games\My Disc\a.bin now" becomes "Cannot open a.bin now", so folders with spaces
// go too. With two paths on a line, the first file name and the words between are also cut. Null
// text gives an empty string.
void psx_start_refusal_without_folders(char* dst, size_t capacity, const char* text) {
    if (!dst || capacity == 0) return;
    size_t n = 0;
    const char* p = text ? text : "";
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        size_t len = nl ? static_cast<size_t>(nl - p) : std::strlen(p);
        size_t start = first_path_start(p, len);
        if (start == len) {
            append(dst, capacity, &n, p, len);
        } else {
            append(dst, capacity, &n, p, start);
            size_t last = start;
            for (size_t k = start; k < len; ++k)
                if (is_sep(p[k])) last = k + 1;
            append(dst, capacity, &n, p + last, len - last);
        }
        if (!nl) break;
        append(dst, capacity, &n, "\n", 1);
        p = nl + 1;
    }
    dst[n] = '\0';
}

void psx_start_refusal_set(const char* kind, const char* title, const char* message) {
    // The first refusal wins: later ones are ignored until psx_start_refusal_reset empties the
    // kind.
    if (!kind || !*kind || s_refusal.kind[0]) return;
    // The last byte of the kind is not written anywhere, so it stays zero and ends a kind cut at
    // 47 characters.
    std::strncpy(s_refusal.kind, kind, sizeof s_refusal.kind - 1);
    psx_start_refusal_without_folders(s_refusal.title, sizeof s_refusal.title, title);
    psx_start_refusal_without_folders(s_refusal.message, sizeof s_refusal.message, message);
}

const char* psx_start_refusal_kind(void) { return s_refusal.kind[0] ? s_refusal.kind : nullptr; }
const char* psx_start_refusal_title(void) { return s_refusal.title; }
const char* psx_start_refusal_message(void) { return s_refusal.message; }

// Unlike a refusal, a newer note replaces the older one; an unknown name is ignored.
void psx_start_note_launcher(const char* which, const char* text) {
    if (!which) return;
    if (!std::strcmp(which, "bios"))
        psx_start_refusal_without_folders(s_refusal.bios_note, sizeof s_refusal.bios_note, text);
    else if (!std::strcmp(which, "disc"))
        psx_start_refusal_without_folders(s_refusal.disc_note, sizeof s_refusal.disc_note, text);
}

const char* psx_start_launcher_note(const char* which) {
    if (which && !std::strcmp(which, "bios")) return s_refusal.bios_note;
    if (which && !std::strcmp(which, "disc")) return s_refusal.disc_note;
    return "";
}

// Clearing the first bytes is enough to unset the texts. The disc warning is kept, as it has its
// own setter.
void psx_start_refusal_reset(void) {
    s_refusal.kind[0] = s_refusal.title[0] = s_refusal.message[0] = '\0';
    s_refusal.bios_note[0] = s_refusal.disc_note[0] = '\0';
}

void psx_disc_warning_set(const char* text) {
    psx_start_refusal_without_folders(s_refusal.disc_warning, sizeof s_refusal.disc_warning, text);
}

const char* psx_disc_warning_get(void) { return s_refusal.disc_warning; }

// Appends a quoted string at *pos and moves *pos only on success. A failed call may leave partial
// output in the buffer, which is why callers then write null over it.
int put_json_string(char* buf, size_t size, size_t* pos, const char* text) {
    size_t p = *pos;
    auto put = [&](const char* s, size_t l) {
        if (p + l + 1 > size) return false;
        std::memcpy(buf + p, s, l);
        p += l;
        buf[p] = '\0';
        return true;
    };
    if (!put("\"", 1)) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s) {
        unsigned char c = *s;
        bool ok = true;
        // A carriage return matches an empty branch and vanishes, so CR LF comes out as \n alone;
        // a tab or other control byte becomes a space.
        if (c == '"') ok = put("\\\"", 2);
        else if (c == '\\') ok = put("\\\\", 2);
        else if (c == '\n') ok = put("\\n", 2);
        else if (c == '\r') {
        } else if (c <= 0x20) ok = put(" ", 1);
        else if (c < 0x80) ok = put(reinterpret_cast<const char*>(s), 1);
        else if (int l = utf8_len(s)) {
            ok = put(reinterpret_cast<const char*>(s), l);
            // The loop's own step covers the last byte of the sequence.
            s += l - 1;
        } else {
            static const char hex[] = "0123456789abcdef";
            char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            ok = put(esc, 6);
        }
        if (!ok) return 0;
        ++s;
    }
    if (!put("\"", 1)) return 0;
    *pos = p;
    return 1;
}

int psx_start_refusal_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    if (!s_refusal.kind[0] || size <= 9) return write_null(buf, size);
    const char* keys[] = {"kind", "title", "message"};
    const char* values[] = {s_refusal.kind, s_refusal.title, s_refusal.message};
    return write_object(buf, size, keys, values, 3);
}

int psx_start_launcher_status_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    // One note is enough for an object; the other then appears as an empty string.
    if ((!s_refusal.bios_note[0] && !s_refusal.disc_note[0]) || size <= 9) return write_null(buf, size);
    const char* keys[] = {"bios", "disc"};
    const char* values[] = {s_refusal.bios_note, s_refusal.disc_note};
    return write_object(buf, size, keys, values, 2);
}

int psx_disc_warning_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    // The result is a bare JSON string, not an object, or null when there is no warning.
    if (!s_refusal.disc_warning[0]) return write_null(buf, size);
    size_t pos = 0;
    if (!put_json_string(buf, size, &pos, s_refusal.disc_warning)) return write_null(buf, size);
    return static_cast<int>(pos);
}

}  // extern "C"
