// ZIP archive reading for mod packages: the central directory and the bytes
// of one entry, all in memory and bounded by the archive itself.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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

// How strictly a reader treats entry names beyond the name rule itself.
struct ZipNameRules {
    bool (*safe_name)(std::string_view name) = nullptr;  // the package manager's rule when null
    bool refuse_links = false;                           // external attributes marking a symbolic link or reparse point
    bool refuse_case_duplicates = false;                 // two names equal but for ASCII case or a trailing slash
};

// Reads and checks the central directory under the given rules.
bool zip_read_entries(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, const ZipNameRules& rules,
                      std::string* error);
// The package manager's reader: default rules and a root manifest.toml.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error);
// The checked bytes of one file entry.
bool zip_entry_bytes(const std::vector<uint8_t>& archive, const ZipEntry& entry, std::vector<uint8_t>& out,
                     std::string* error);
// Unpacks every entry below destination, which must exist; removes nothing on failure.
bool zip_extract_entries(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                         const std::filesystem::path& destination, std::string* error);

}  // namespace PSXVantroV4
