// A replacements pack's texture-pack.toml through the install check: any
// bytes give a verdict and a message, never a crash, a hang or a deep stack.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "enhance/hdtex/hdtex_validate.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string pack = [] {
        const std::string d = fuzz::scratch_dir() + "/pack";
        ::mkdir(d.c_str(), 0700);
        ::mkdir((d + "/replacements").c_str(), 0700);
        return d;
    }();
    fuzz::write_scratch("pack/texture-pack.toml", data, size);
    char path[4096], message[1024];
    gpu_hd_textures_validate_install(pack.c_str(), "SLUS_000.01", path, sizeof path, message, sizeof message);
    return 0;
}
