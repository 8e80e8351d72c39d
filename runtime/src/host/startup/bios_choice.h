// BIOS discovery, resolution and validation before the machine is built, and
// the launcher's BIOS-verify and BIOS-prepare answers.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

struct PsxBiosBackend;

struct PsxKnownBiosImage {
    const char* id;
    const char* label;
    uint32_t crc32;
    uint32_t size;
};

extern "C" {
// Filled by the BIOS-verify callback; crosses into the launcher, fixed layout.
struct VantroLauncherCBiosVerify {
    int32_t ok;
    int32_t crc_mismatch;
    char message[160];
    int32_t can_prepare;
};
typedef void (*VantroLauncherProgressFn)(void* user, float value, const char* text);
}

constexpr uint32_t kPsxBiosBytes = 524288;
extern const PsxKnownBiosImage psx_known_bios_images[4];

extern bool s_diraruvo_allowed;
extern std::string s_picker_game_name;
extern std::string s_bios_exe_dir;
extern bool g_lnch_can_regen;
extern const char* g_lnch_argv0;
extern const char* const s_bundled_bios_rel;

PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_out, uint64_t* size_out);
std::string bios_accepted_images();
std::filesystem::path resolve_bios_path(const std::string& path, const char* argv0);
std::filesystem::path discover_retail_bios_near(const char* argv0);
std::filesystem::path resolve_bios_for_runtime(const std::string& arg, const char* argv0, bool from_cli);
bool validate_bios_for_launch(const std::filesystem::path& path);

// What the start makes of a BIOS file (an empty path: the built-in one), with the
// reason in words for the player. The launcher asks this before it offers Play.
struct BiosAcceptance {
    bool accepted = false;
    std::string reason;
};
BiosAcceptance bios_acceptance(const std::filesystem::path& path, const char* argv0);

int ae_bios_verify(const char* path, VantroLauncherCBiosVerify* out);
int ae_bios_prepare(const char* path, char* error, int error_size, VantroLauncherProgressFn progress, void* user);
