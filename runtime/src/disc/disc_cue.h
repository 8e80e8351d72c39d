// Cue sheets: FILE entries resolved against the sheet's folder and TRACK
// entries with their indexes and gaps in frames (75 a second).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantro_image {

struct CueFileRef {
    std::string name;            // as written in the sheet
    std::filesystem::path path;  // resolved against the sheet's folder
    bool binary = false;
    bool present = false;
};

struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    uint64_t file = 0;
    uint32_t index1 = 0;
    uint32_t index0 = 0;
    bool has_index0 = false;
    uint32_t pregap = 0;
    uint32_t postgap = 0;
    uint32_t sector_size = 0;  // 2352, 2048, 2336 or 0
};

struct CueSheet {
    bool ok = true;
    bool opened = false;
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    bool usable() const;
    bool has_non_binary_file() const;
    uint64_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& folder, const std::string& name);
bool path_has_extension_ci(const std::filesystem::path& path, const std::string& extension);
bool host_path_is_absolute(const std::filesystem::path& path);

// ASCII upper case, and only the letters and digits of a text, upper-cased.
std::string disc_upper(std::string s);
std::string disc_alnum_upper(const std::string& s);
// Four letters then five digits: the shape of a boot serial.
bool disc_serial_shape(const std::string& n);

// Exact name first, then a case-insensitive match of the last component in
// its folder (Linux file systems are case-sensitive, users' sheets are not).
std::filesystem::path find_path_ci(const std::filesystem::path& candidate);

}  // namespace vantro_image
