/*
 * Turns the text of an environment variable into a whole number within min..max. Absent or empty
 * text silently yields the fallback, which is not itself checked against the range; malformed text
 * yields it with a warning, and a well-formed number out of range is clamped with a warning.
 */
#include "psx_env_number.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "common/log.h"

extern "C" long long psx_env_number_text(const char* name, const char* text, long long min, long long max,
                                         long long fallback) {
    if (!text || !*text) return fallback;
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    bool digits = *p != '\0', over = false;
    unsigned long long v = 0;
    for (const char* d = p; *d; ++d) {
        if (*d < '0' || *d > '9') {
            digits = false;
            break;
        }
        // Tested before the multiplication so v cannot wrap. The loop still runs on after an
        // overflow, so a huge number with a stray letter counts as malformed, not as too large.
        if (v > (~0ull - 9) / 10) over = true;
        else v = v * 10 + unsigned(*d - '0');
    }
    if (!digits || (negative && min >= 0)) {
        PSX_W(MAIN, "%s='%s' ignored: not a whole number%s; %lld used\n", name, text,
              negative && min >= 0 && digits ? " of 0 or more" : "", fallback);
        return fallback;
    }
    long long value;
    if (over || v > 0x7FFFFFFFFFFFFFFFull) value = negative ? min : max, over = true;
    else value = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    if (over || value < min || value > max) {
        // With 1..16, "40" gives 16, while "40x" has already left with the fallback.
        const long long used = over ? value : value < min ? min : max;
        PSX_W(MAIN, "%s=%s is outside %lld..%lld; %lld used\n", name, text, min, max, used);
        return used;
    }
    return value;
}

extern "C" long long psx_env_number(const char* name, long long min, long long max, long long fallback) {
    return psx_env_number_text(name, name ? psx_env_get(name) : nullptr, min, max, fallback);
}
