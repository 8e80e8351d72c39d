// The GPU's command ports: the input is a stream of words, each with a byte
// that sends it to GP0 or GP1 or reads GPUREAD, GPUSTAT or a vertical blank.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_util.h"
#include "psx_gpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool up = [] {
        fuzz::machine();
        return true;
    }();
    (void)up;
    gpu_write_gp1(0);  // reset: every input starts from the same GPU
    for (size_t i = 0; i + 5 <= size; i += 5) {
        uint32_t w;
        std::memcpy(&w, data + i + 1, 4);
        switch (data[i] & 7) {
        case 0: gpu_write_gp1(w); break;
        case 1: (void)gpu_read_gpuread(); break;
        case 2: (void)gpu_read_gpustat(); break;
        case 3: gpu_vblank_tick(); break;
        default: gpu_write_gp0(w); break;
        }
    }
    return 0;
}
