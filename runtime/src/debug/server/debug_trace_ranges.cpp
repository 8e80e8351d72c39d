// The text form of physical address ranges: "lo,hi;lo,hi", automatic base.
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "psx_debug_server.h"

namespace {
const char* skip_ws(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') p++;
    return p;
}

// One unsigned number of at most 32 bits; null on error.
const char* read_u32(const char* p, uint32_t* out) {
    // strtoull itself would skip blanks and take a sign, wrapping -1 to a huge value, so the first
    // character must be a digit.
    if (*p == '-' || *p == '+' || !std::isdigit(uint8_t(*p))) return nullptr;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(p, &end, 0);
    if (end == p || errno || v > 0xFFFFFFFFull) return nullptr;
    *out = uint32_t(v);
    return end;
}
}  // namespace

// Returns the number of ranges, 0 for blank text, -1 for malformed text or a null pointer, and -2
// when out is full; ranges stored before an error stay in out.
extern "C" int32_t psx_debug_parse_trace_ranges(const char* text, TraceRange* out, uint32_t capacity) {
    if (!text || !out || (capacity & 0x80000000u)) return -1;
    const char* p = skip_ws(text);
    if (!*p) return 0;
    uint32_t n = 0;
    for (;;) {
        uint32_t lo, hi;
        p = skip_ws(p);
        if (!(p = read_u32(p, &lo))) return -1;
        p = skip_ws(p);
        if (*p != ',') return -1;
        p = skip_ws(p + 1);
        if (!*p || !(p = read_u32(p, &hi))) return -1;
        lo &= 0x1FFFFFFFu;
        hi &= 0x1FFFFFFFu;
        // Tested after the mask: 0x80010000,0x80020000 becomes 0x10000,0x20000, but 0,0x20000000
        // is refused because hi turns into 0.
        if (lo >= hi) return -1;
        if (n >= capacity) return -2;
        out[n++] = TraceRange{lo, hi};
        p = skip_ws(p);
        if (!*p) return int32_t(n);
        if (*p != ';') return -1;
        // Another range must follow, so a trailing ';' ends in -1.
        p++;
    }
}
