// manifest.toml: whatever the bytes, a package record or one message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_util.h"
#include "mods/package/mod_package_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::write_scratch("manifest.toml", data, size);
    PSXVantroV4::ModPackage package;
    std::string error;
    if (!PSXVantroV4::ModPackageManager::read_manifest(path, package, &error) && error.empty()) std::abort();
    return 0;
}
