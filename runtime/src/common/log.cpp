#include "common/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<int> s_most{PSX_LOG_DEBUG};

const char* const k_prefix[] = {
    "",                     // NONE
    "psxvantro: ",          // MAIN
    "psxvantro capture: ",  // CAPTURE
    "psxvantro runtime: ",  // RUNTIME
    "psxvantro rumble: ",   // RUMBLE
    "psxvantro ffb: ",      // FFB
    "kw1: ",                // KW1
    "[dbg] ",               // DBG
    "[launcher] ",          // LAUNCHER
    "[vui] ",               // VUI
    "[Keybinds] ",          // KEYBINDS
    "[video] ",             // VIDEO
    "[widescreen] ",        // WIDESCREEN
    "[xlate] ",             // XLATE
    "[timing] ",            // TIMING
    "replay: ",             // REPLAY
    "boot_state: ",         // BOOT_STATE
    "savestate: ",          // SAVESTATE
    "psxvantro-codegen: ",  // CODEGEN
};
static_assert(sizeof k_prefix / sizeof *k_prefix == PSX_AREA_COUNT, "one prefix for each area, in the enum's order");
}  // namespace

extern "C" {

void psx_log_set_level(PsxLogLevel most) { s_most.store(int(most), std::memory_order_relaxed); }

PsxLogLevel psx_log_level(void) { return PsxLogLevel(s_most.load(std::memory_order_relaxed)); }

const char* psx_log_area_prefix(PsxLogArea area) {
    return int(area) >= 0 && int(area) < PSX_AREA_COUNT ? k_prefix[area] : "";
}

void psx_log_inv(PsxLogArea area, PsxLogLevel level, const char* fmt, va_list ap) {
    if (int(level) > s_most.load(std::memory_order_relaxed)) return;
    const char* prefix = psx_log_area_prefix(area);
    const size_t plen = std::strlen(prefix);
    // The whole line is made first and handed over in one fwrite, which holds
    // the stream's lock throughout: another thread's line comes before or after,
    // never inside, however the program has buffered stderr.
    char stack[1024];
    char* line = stack;
    size_t cap = sizeof stack;
    if (plen >= cap) return;
    std::memcpy(line, prefix, plen);
    va_list again;
    va_copy(again, ap);
    int n = std::vsnprintf(line + plen, cap - plen, fmt, ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (size_t(n) >= cap - plen) {
        char* big = static_cast<char*>(std::malloc(plen + size_t(n) + 1));
        if (big) {
            std::memcpy(big, prefix, plen);
            std::vsnprintf(big + plen, size_t(n) + 1, fmt, again);
            line = big;
        } else {
            n = int(cap - plen - 1);  // no memory: the line's head is better than nothing
        }
    }
    va_end(again);
    std::fwrite(line, 1, plen + size_t(n), stderr);
    if (line != stack) std::free(line);
}

void psx_log_in(PsxLogArea area, PsxLogLevel level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    psx_log_inv(area, level, fmt, ap);
    va_end(ap);
}

void psx_logv(PsxLogLevel level, const char* fmt, va_list ap) { psx_log_inv(PSX_AREA_NONE, level, fmt, ap); }

void psx_log(PsxLogLevel level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    psx_logv(level, fmt, ap);
    va_end(ap);
}

}  // extern "C"
