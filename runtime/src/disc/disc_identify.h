// What the system learns of a disc image before it runs it: path resolution
// to a mountable image, boot serial and region, table of contents, digests,
// the multi-disc roster and BIOS ROM discovery. Nothing here keeps state or
// logs; problems are sentences in the returned records.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantro_image {
class ImageReader;
}

namespace PSXVantroV4 {

// Result of resolve_disc_path. identify_disc hands one path to the sector reader and the other to
// the byte-level probe, so the two must describe the same disc.
struct DiscPathResolution {
    std::filesystem::path requested;
    // Opened through ImageReader; its extension decides between the CHD and the plain file probe.
    std::filesystem::path mount_path;
    // Opened as a plain file for the header check, the serial scan and the CRC.
    std::filesystem::path data_file;
    bool via_cue = false;
    bool cue_upgraded = false;
    // Counts as not having a full cue when netplay requires one, even if via_cue is set.
    bool cue_fallback = false;
    // Shown in place of the general text when data_file cannot be opened.
    std::string message;
    ~DiscPathResolution() = default;
};

DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

// The defaults demand nothing beyond a TOC that could be mounted.
struct NetplayDiscExpect {
    bool require_cue = false;
    int32_t required_tracks = 0;
    // A flag of its own, so the LBA needs no reserved value for "not required".
    bool has_required_leadout = false;
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;
};

// Filled in stages by identify_disc; a field whose stage was not reached keeps the default given
// here.
struct DiscIdentity {
    bool opened = false;
    bool iso9660 = false;
    std::string volume_id;
    std::string serial;
    std::string region;
    bool expected_serial_given = false;
    // False also when no serial was expected, so read it together with expected_serial_given.
    bool serial_matches = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool expected_crc_given = false;
    // Means something only if crc_computed and expected_crc_given are both true.
    bool crc_matches = false;
    bool via_cue = false;
    bool cue_fallback = false;
    bool cue_upgraded = false;
    bool toc_mounted = false;
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;
    // Starts as true, so a probe without expectations is not by itself a refusal.
    bool netplay_ok = true;
    std::string netplay_message;
    // May be set although opened is true, for example when the header was found but the scan
    // failed.
    std::string message;
    ~DiscIdentity() = default;
};

// A null expect skips the netplay rules; expected_crc is compared only if has_expected_crc is
// true.
DiscIdentity identify_disc(const std::filesystem::path& path, const std::string& expected_serial, uint32_t expected_crc,
                           bool has_expected_crc, bool compute_crc, const NetplayDiscExpect* expect);
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect);
std::string scan_boot_serial(const uint8_t* data, size_t length);
std::string region_from_serial(const std::string& serial);

// Digests.
std::string disc_toc_fingerprint(vantro_image::ImageReader& reader);
bool disc_content_sha256(const std::filesystem::path& path, std::string& out, std::string* error);
bool required_disc_content_matches(const std::filesystem::path& path, const std::vector<std::string>& sha256_list,
                                   std::string* message, const std::vector<std::string>& fingerprint_list);
std::string disc_digest_hex(const uint8_t digest[32]);

// Multi-disc roster.
int32_t disc_roster_index(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& path);
std::string disc_roster_key(std::filesystem::path path);
std::string disc_roster_serial_key(const std::string& serial);
int disc_roster_judge_serial(const std::vector<std::string>& serials, uint64_t count, const std::string& found);
std::string disc_roster_serial_list(const std::vector<std::string>& serials);
std::string disc_roster_wrong_disc_sentence(const std::string& found, const std::string& needed);

// BIOS ROM discovery and launcher device names.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);
std::string bios_model_token(const std::filesystem::path& path);
bool bios_name_matches(const std::filesystem::path& path, const std::string& token);
std::string normalize_launcher_device(const std::string& text);

}  // namespace PSXVantroV4
