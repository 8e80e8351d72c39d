// The state image loader. Two kinds of input: the sections of an image behind
// a valid header (the first byte even), or byte patches to a whole image this
// machine just saved (the first byte odd), so the walk gets past the header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_util.h"
#include "psx_state.h"

namespace {

constexpr uint32_t kBios = 0x1234ABCDu, kEntry = 0x80010000u;

const std::vector<uint8_t>& saved_image() {
    static const std::vector<uint8_t> img = [] {
        uint8_t* out = nullptr;
        size_t n = 0;
        if (!boot_state_save_buffer(&fuzz::machine(), kBios, kEntry, &out, &n) || !out) std::abort();
        std::vector<uint8_t> v(out, out + n);
        std::free(out);
        return v;
    }();
    return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPUState& cpu = fuzz::machine();
    const std::vector<uint8_t>& base = saved_image();
    if (size == 0) return 0;
    std::vector<uint8_t> img;
    if ((data[0] & 1) == 0) {
        img.assign(base.begin(), base.begin() + BOOT_STATE_HEADER_BYTES - 8);
        img.insert(img.end(), data + 1, data + size);
        if (img.size() < BOOT_STATE_HEADER_BYTES) img.resize(BOOT_STATE_HEADER_BYTES);
        // The words after the count are the header's own; the count comes from the input.
        std::memcpy(img.data() + BOOT_STATE_HEADER_BYTES - 4, base.data() + BOOT_STATE_HEADER_BYTES - 4, 4);
    } else {
        img = base;
        // Patches of five bytes: a 32-bit offset into the image and the new byte.
        for (size_t i = 1; i + 5 <= size; i += 5) {
            uint32_t off;
            std::memcpy(&off, data + i, 4);
            img[off % img.size()] = data[i + 4];
        }
    }
    boot_state_load_buffer_quiet(img.data(), img.size(), kBios, kEntry, &cpu);
    return 0;
}
