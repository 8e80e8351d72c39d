// A texture pack's replacement image through its probe and decode: any bytes
// give a verdict within the budget (the first byte halves it up to 15 times),
// and a decoded image is the size its probe said, never more than the budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "enhance/hdtex/hdtex_image.h"

// The PNG and JPEG decoder itself, compiled here with the fuzzer's coverage so
// that its paths guide the search; the system library's copy has none, and
// the reader's calls bind to this one. Its copies of nothing from a null
// buffer (an empty chunk) are left to it: they move no byte. So are the
// over-wide shifts of its bit reader on a corrupt progressive scan (a
// combined code longer than the bits it holds), and the wrapping products of
// its JPEG coefficient sums on a corrupt scan (a DC prediction run up past an
// int): they make wrong bits of a picture that is wrong anyway, and the
// address sanitizer still watches every byte it reads and writes.
#define STB_IMAGE_IMPLEMENTATION
#pragma clang attribute push(__attribute__((no_sanitize("nonnull-attribute", "shift", "signed-integer-overflow"))), \
                             apply_to = function)
#include <stb/stb_image.h>
#pragma clang attribute pop

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint64_t budget = (kTextureImageMaxPixels * 4) >> (data[0] & 15);
    data++, size--;
    TextureImageProbe probe{};
    std::string why;
    const bool probed = texture_image_probe(data, size, budget, &probe, &why);
    if (probed != why.empty()) std::abort();
    DecodedTextureImage image;
    const bool decoded = texture_image_decode(data, size, budget, &image, &why);
    if (decoded) {
        if (!probed || image.width != probe.width || image.height != probe.height) std::abort();
        if (image.rgba.size() != size_t(image.width) * image.height * 4 || image.rgba.size() > budget) std::abort();
        if (image.width > kTextureImageMaxSide || image.height > kTextureImageMaxSide) std::abort();
    } else if (!image.rgba.empty() || image.width || image.height || why.empty()) {
        std::abort();
    }
    return 0;
}
