// Which disc image is mounted and whether it may be: the right disc of a
// multi-disc set, the mountable file for a chosen one, the title's required
// disc and serial, and the launcher's disc-verify answer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// VantroLauncherCDiscVerify: the disc-verify answer that crosses into the launcher.
#include "launcher/launcher.h"

extern std::vector<std::filesystem::path> g_disc_metadata_roster;
extern std::vector<std::string> g_disc_serials;
extern std::vector<std::string> g_disc_netplay_fps;  // per roster disc, its TOC fingerprint for online play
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
// False with the reason when the title names its disc and this image is another.
bool required_original_disc_matches(const std::filesystem::path& disc, std::string* reason);
}

struct DiscValidation {
    bool mounted = false;
    bool iso9660 = false;
    bool serial_ok = false;
    std::string problem;
    std::string wrong_disc_sentence;
};

std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int number,
                                            const std::filesystem::path& path);
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
bool disc_belongs_to_other_program(const std::filesystem::path& path);
// The first disc of the set this program boots (the set's first when it boots them all); empty without a roster.
std::filesystem::path program_first_disc();
DiscValidation validate_disc_image(const std::filesystem::path& path, const std::string& expected_serial);
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& expected_serial);
// Why the start would refuse this disc (the checks above, without their boxes), or "".
std::string disc_launch_refusal(const std::filesystem::path& path, const std::string& expected_serial);
std::string session_disc_path(const std::filesystem::path& path);
int ae_disc_verify(const char* path, VantroLauncherCDiscVerify* out);
