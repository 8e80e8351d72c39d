#include "platform/plat_random.h"

#include <cerrno>

#include <sys/random.h>

bool plat_random_fill(void* out, size_t len) {
    // Requests of up to 256 bytes are never cut short once the pool is ready.
    for (;;) {
        ssize_t n = getrandom(out, len, 0);
        if (n >= 0) return static_cast<size_t>(n) == len;
        if (errno != EINTR) return false;
    }
}
