// Which disc image is mounted and whether it may be: the right disc of a
// multi-disc set, the mountable file for a chosen one, the title's required
// disc and serial, and the launcher's disc-verify answer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern std::vector<std::filesystem::path> g_disc_metadata_roster;
extern std::vector<std::string> g_disc_serials;
extern std::vector<int> g_program_discs;
extern std::string g_launcher_disc_path;
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern std::string g_session_disc_fp;
extern bool g_session_netplay_disc_ok;

namespace PSXVantroV4 {
extern std::vector<std::string> required_disc_sha256;
extern std::vector<std::string> required_disc_fps;
}

struct DiscValidation {
    bool mounted = false;
    bool iso9660 = false;
    bool serial_ok = false;
    std::string problem;
    std::string wrong_disc_sentence;
};

extern "C" {
// Filled by the disc-verify callback; crosses into the launcher, fixed layout.
struct VantroLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t iso9660;
    int32_t verdict;  // 1 ok, 2 warning, 3 refused
    int32_t reserved_a;
    int32_t content_ok;
    char reserved_text[65];
    char content_message[160];
    int32_t reserved_b;
    int32_t handoff;
    int32_t set_match;  // 0 not judged, 1 in the set, 2 not
    char expected[96];
};
}

std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int number,
                                            const std::filesystem::path& path);
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
bool disc_belongs_to_other_program(const std::filesystem::path& path);
// The first disc of the set this program boots (the set's first when it boots them all); empty without a roster.
std::filesystem::path program_first_disc();
DiscValidation validate_disc_image(const std::filesystem::path& path, const std::string& expected_serial);
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& expected_serial);
std::string session_disc_path(const std::filesystem::path& path);
int ae_disc_verify(const char* path, VantroLauncherCDiscVerify* out);
