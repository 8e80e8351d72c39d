// BIOS module builder interface. The tree's BIOS translator works from a linked
// image with its routine symbols and the build's compiler; a retail dump has no
// symbols and an installed program carries no compiler, so no module is built
// at run time: the probe answers 0 and acquiring explains why.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "psx_bios.h"

namespace {

constexpr uint64_t RETAIL_BIOS_BYTES = 524288;

struct KnownImage {
    const char* label;
    uint32_t crc32;
};
// Retail images the builder knows by their CRC-32.
constexpr KnownImage KNOWN_IMAGES[] = {
    {"SCPH-1001", 0x37157331u},
    {"SCPH-5500", 0xFF3EEB8Cu},
    {"SCPH-5501", 0x8D8CB7E4u},
    {"SCPH-5552", 0xD786F0B9u},
};

struct ModuleBuilderState {
    PsxBiosModuleProgressFn progress = nullptr;
    void* progress_ctx = nullptr;
};
ModuleBuilderState s_builder;

void put_error(char* error, uint32_t size, const char* text) {
    if (!error || !size) return;
    std::snprintf(error, size, "%s", text);
}

}  // namespace

extern "C" {

int psx_bios_module_supported(const char* exe_folder) {
    (void)exe_folder;
    return 0;
}

const char* psx_bios_module_known_id(uint32_t crc32, uint64_t size) {
    if (size != RETAIL_BIOS_BYTES) return nullptr;
    for (const KnownImage& k : KNOWN_IMAGES)
        if (k.crc32 == crc32) return k.label;
    return nullptr;
}

int psx_bios_module_is_cached(const char* bios_path, const char* exe_folder) {
    (void)bios_path;
    (void)exe_folder;
    return 0;  // nothing is ever built, so nothing is cached
}

PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_folder, int build, char* error,
                                        uint32_t error_size) {
    (void)exe_folder;
    (void)build;
    if (!bios_path || !*bios_path) {
        put_error(error, error_size, "no BIOS image was given");
        return nullptr;
    }
    put_error(error, error_size,
              "a BIOS module cannot be built from a retail dump here: the BIOS translator needs the linked image "
              "with its routine symbols, which a dump does not have, and the compiler of a build tree");
    return nullptr;
}

void psx_bios_module_set_progress(PsxBiosModuleProgressFn fn, void* context) {
    s_builder.progress = fn;
    s_builder.progress_ctx = fn ? context : nullptr;
}

}  // extern "C"
