// The mod archive reader and its inflate: whatever the bytes, every entry is
// read or refused with a message, never a crash or an out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mods/package/mod_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> archive(data, data + size);
    std::vector<PSXVantroV4::ZipEntry> entries;
    std::string error;
    if (!PSXVantroV4::zip_read_directory(archive, entries, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const auto& e : entries) {
        std::vector<uint8_t> out;
        std::string why;
        if (!e.directory && !PSXVantroV4::zip_entry_bytes(archive, e, out, &why) && why.empty()) std::abort();
    }
    return 0;
}
