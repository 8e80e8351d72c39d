// The preload pool shared by both pack kinds: a few threads, the caller's
// included, take list positions one by one and are joined before return.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace psx_texpreload {

// Runs task(position) for every position below count on
// min(hardware threads, max(threads, 1), count) threads; returns the number
// of positions whose task threw.
int run(size_t count, uint32_t threads, const std::function<void(size_t)>& task);

}  // namespace psx_texpreload
