// The "hdres" sidecar of a save-state slot: the HD texture session's
// residency beside the machine state, written after a save and handed back
// after a load from the slot file.
#include "state/savestate_hdres.h"

#include <cstdio>
#include <string>
#include <vector>

#include "psx_hd_textures.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"
#include "common/log.h"

namespace {

constexpr long kMaxResidencyFile = 64l << 20;

// The sidecar shares the state file's name; only the extension differs.
std::string sidecar_path(const char* state_path) {
    std::string p = state_path ? state_path : "";
    const size_t dot = p.rfind('.'), slash = p.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
    return p + ".hdres";
}

}  // namespace

extern "C" {

void savestate_write_hd_residency(int slot, const char* state_path) {
    if (!state_path || !*state_path) return;
    const std::string path = sidecar_path(state_path);
    uint8_t* image = nullptr;
    size_t size = 0;
    if (!gpu_hd_textures_residency_save(&image, &size) || size == 0) {
        std::remove(path.c_str());
        return;
    }
    std::string err;
    const bool ok = psx::atomic_write_file(path, std::string_view(reinterpret_cast<const char*>(image), size), &err);
    gpu_hd_textures_residency_free(image);
    if (!ok) {
        PSX_I(NONE, "savestate: slot %d HD texture residency not saved: %s\n", slot, err.c_str());
        std::remove(path.c_str());
    }
}

void savestate_read_hd_residency(int slot, const char* state_path) {
    if (!state_path || !*state_path) return;
    std::FILE* f = plat_file_fopen_read(sidecar_path(state_path).c_str());
    if (!f) return;
    std::vector<uint8_t> image;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long n = ok ? std::ftell(f) : -1;
    ok = n >= 1 && n <= kMaxResidencyFile && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        image.resize(size_t(n));
        ok = std::fread(image.data(), 1, image.size(), f) == image.size();
    }
    std::fclose(f);
    if (!ok) return;
    if (!gpu_hd_textures_residency_load(image.data(), image.size()))
        PSX_I(NONE,
              "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements "
              "resume on new uploads\n",
              slot);
}

}  // extern "C"
