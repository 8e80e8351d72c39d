// Native code-unit log of a replay: the unit-name rule and the parser that
// checks the order of events before a playback relies on them.
#include <cstdlib>
#include <cstring>

#include "replay_session.h"

// The name must be a relative path with at least one character before its suffix: "a.so" passes,
// ".so" does not. Two dots in a row are refused anywhere, even inside a name such as "a..so". The
// character set has no space or line break, so a name cannot split a log line.
int code_unit_name_ok(const char* name) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    if (n == 0 || n >= 768 || name[0] == '/' || !std::strncmp(name, "./", 2)) return 0;
    if (std::strstr(name, "..") || std::strstr(name, "/./") || std::strstr(name, "//")) return 0;
    if (!(n > 4 && !std::strcmp(name + n - 4, ".dll")) && !(n > 3 && !std::strcmp(name + n - 3, ".so"))) return 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '/' || c == '_';
        if (!ok) return 0;
    }
    return 1;
}

// Resetting the structure leaves a null pointer behind, so freeing the same log twice does no
// harm.
void code_log_free(ReplayCodeLog* log) {
    std::free(log->ev);
    *log = ReplayCodeLog{};
}

// Each line is "frame letter unit" with its line end. The events point into text instead of
// copying names, so text must outlive the log, and a unit is bounded by unit_len, not by a NUL. On
// failure out is left alone and the partial list is freed; empty text gives an empty log.
const char* code_log_parse(const char* text, uint32_t frame_count, ReplayCodeLog* out) {
    ReplayCodeLog log;
    auto fail = [&](const char* why) {
        code_log_free(&log);
        return why;
    };
    uint32_t prev = 0;
    bool other_than_s = false;  // a letter other than S was seen
    char last = 0;
    for (const char* p = text; *p;) {
        const char* end = std::strchr(p, '\n');
        if (!end) return fail("a line without its end");
        const char* q = p;
        uint64_t frame = 0;
        if (q == end || *q < '0' || *q > '9') return fail("a frame number");
        while (q < end && *q >= '0' && *q <= '9') {
            frame = frame * 10 + uint64_t(*q++ - '0');
            // Checked after every digit, so frame stays within 32 bits and the next multiplication
            // cannot overflow its 64 bits.
            if (frame > frame_count) return fail("a frame number");
        }
        if (q >= end || *q != ' ' || frame < prev) return fail("a frame number");
        ++q;
        if (q + 2 >= end + 1 || q + 1 >= end || q[1] != ' ' || q + 2 >= end) return fail("a frame number");
        const char letter = q[0];
        const char* unit = q + 2;
        const size_t unit_len = size_t(end - unit);
        const bool dash = unit_len == 1 && unit[0] == '-';
        switch (letter) {
        case 'A':
            // The schedule mark may follow start units only, and comes once. A valid opening is S,
            // S, A, K, all at frame 0.
            if (frame != 0 || other_than_s || log.paced) return fail("capture schedule order");
            log.paced = true;
            break;
        case 'K':
            if (frame != 0 || last != 'A' || log.autocapture_input) return fail("capture input order");
            log.autocapture_input = true;
            break;
        case 'C':
            if (!log.paced) return fail("capture without a schedule");
            break;
        case 'R': break;
        case 'I':
        case 'L':
        case 'S': {
            char name[768];
            if (unit_len >= sizeof name) return fail("a native code unit name");
            std::memcpy(name, unit, unit_len);
            name[unit_len] = 0;
            if (!code_unit_name_ok(name)) return fail("a native code unit name");
            // Playback takes the start units as one run from the front of the list, so no S may
            // come after another letter.
            if (letter == 'S' && (frame != 0 || other_than_s)) return fail("a start unit after the start");
            break;
        }
        default: return fail("an operation");
        }
        if ((letter == 'A' || letter == 'C' || letter == 'K' || letter == 'R') && !dash)
            return fail("a capture or scan operation with a unit");
        if (log.n == log.cap) {
            const uint32_t cap = log.cap ? log.cap * 2 : 64;
            void* grown = std::realloc(log.ev, sizeof(ReplayCodeEvent) * cap);
            // A failed realloc leaves the old block with the log, and fail frees it.
            if (!grown) return fail("out of memory");
            log.ev = static_cast<ReplayCodeEvent*>(grown);
            log.cap = cap;
        }
        log.ev[log.n++] = {uint32_t(frame), letter, unit, unit_len};
        if (letter != 'S') other_than_s = true;
        last = letter;
        prev = uint32_t(frame);
        p = end + 1;
    }
    *out = log;
    return nullptr;
}
