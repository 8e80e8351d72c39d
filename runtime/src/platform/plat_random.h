// The operating system's random source.
#pragma once
#include <cstddef>

// Fills len bytes from getrandom; false on failure or a short read.
bool plat_random_fill(void* out, size_t len);
