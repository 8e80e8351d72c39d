// Patch files (IPS, BPS and the rest the launcher takes) against a small
// image: the patched bytes or a refusal with its reason, never a crash, a
// read outside either buffer or an output past its bound. The first two
// bytes give the image's length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/jobs/rom_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t src_len = size_t(data[0] | data[1] << 8);
    std::vector<uint8_t> src(src_len);
    for (size_t i = 0; i < src_len; i++) src[i] = uint8_t(i * 31 + 7);
    std::vector<uint8_t> out;
    std::string error;
    // The patch on its own heap block, so a read past its end is seen.
    const std::vector<uint8_t> patch(data + 2, data + size);
    if (rom_patch_apply(src.data(), src.size(), patch.data(), patch.size(), out, error) &&
        out.size() > rom_patch_output_limit(src.size()))
        __builtin_trap();
    return 0;
}
