// Regional packages: several builds of the runtime, each made for one
// regional release's disc, under one package root with the catalogue
// "regional-launch.toml". A start is steered to the build its disc belongs
// to, and the last choice is remembered in "europe-selection.toml".
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVantroV4::regional {

struct Profile {
    std::string id;                 // the disc's boot serial as identification reports it
    std::string sha256;             // of the disc's image file, lowercase hexadecimal
    int64_t size = 0;               // of that image file
    std::filesystem::path backend;  // the build's executable, inside root
};

extern std::filesystem::path root;
extern std::filesystem::path self;
extern std::vector<Profile> profiles;
extern bool disc_selection_locked;
extern std::string selected_disc;
extern std::string pending_disc;
extern const Profile* pending;
extern std::vector<std::string> launch_flags;

// Finds this executable and the catalogue near it; throws on a bad catalogue.
void load(const char* argv0);
std::filesystem::path inside(const std::filesystem::path& backend);
// The catalogue entry whose disc is the image at path, or null.
const Profile* identify(const std::string& path, bool need_backend);

// -1: go on in this process; otherwise the process's exit status.
int startup(int argc, char** argv);
// 0 this build (or no package), 1 another build is now pending, -1 not catalogued or an error.
int picked(const char* path);
// 0 the pending build was started, 1 nothing pending or the start failed.
int handoff();
int spawn(const Profile& p, const std::string& disc);
void remember(const Profile& p, const std::string& disc);
// Forgets everything (tests).
void reset();

}  // namespace PSXVantroV4::regional
