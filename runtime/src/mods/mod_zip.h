// ZIP archive reading for mod packages: the central directory and the bytes
// of one entry, all in memory and bounded by the archive itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace PSXVantroV4 {

struct ZipEntry {
    std::string name;  // backslashes turned into slashes; a folder keeps its trailing slash
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool directory = false;
    uint32_t external_attr = 0;  // the upper 16 bits hold the Unix mode when the archive was made on Unix
};

// Reads and checks the central directory of any archive, within the limits given.
bool zip_read_entries(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error,
                      size_t max_entries, uint64_t max_expanded);

// Reads and checks a mod package's central directory; false with the message in error.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error);
// The checked bytes of one file entry.
bool zip_entry_bytes(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& out,
                     std::string* error);

}  // namespace PSXVantroV4
