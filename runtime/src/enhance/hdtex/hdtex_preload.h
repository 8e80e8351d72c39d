// The preload pool shared by both pack kinds: a few threads, the caller's
// included, take list positions one by one and are joined before return.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "enhance/hdtex/hdtex_image.h"

namespace psx_texpreload {

// Runs task(position) for every position below count on
// min(hardware threads, max(threads, 1), count) threads; returns the number
// of positions whose task threw.
int run(size_t count, uint32_t threads, const std::function<void(size_t)>& task);

enum LoadStatus { kLoaded = 1, kNoImage = 2, kOverCap = 3 };

// One preload task: reads and probes the file, reserves its decoded bytes
// within cap on the shared counter, decodes. A failed decode gives the
// reservation back; a loaded image keeps it.
LoadStatus load_image(const std::string& path, uint64_t per_image_budget, uint64_t cap, std::atomic<uint64_t>& reserved,
                      DecodedTextureImage* out);

}  // namespace psx_texpreload
