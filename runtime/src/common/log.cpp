#include "common/log.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> s_most{PSX_LOG_DEBUG};
}

extern "C" {

void psx_log_set_level(PsxLogLevel most) { s_most.store(int(most), std::memory_order_relaxed); }

PsxLogLevel psx_log_level(void) { return PsxLogLevel(s_most.load(std::memory_order_relaxed)); }

void psx_logv(PsxLogLevel level, const char* fmt, va_list ap) {
    if (int(level) > s_most.load(std::memory_order_relaxed)) return;
    // stderr is unbuffered: the C library writes each call's text at once.
    std::vfprintf(stderr, fmt, ap);
}

void psx_log(PsxLogLevel level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    psx_logv(level, fmt, ap);
    va_end(ap);
}

}  // extern "C"
