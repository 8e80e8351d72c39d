// The generic mod runtime's packages (.vmod archives) in a game session.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace PSXVantroV4 {

// Where .vmod packages are installed: a catalog of its own below the mods folder.
std::filesystem::path vmod_session_root(const std::filesystem::path& mods_root);
// Whether an archive is meant for that catalog: its extension is .vmod in any
// case (the archive reader itself takes only the lower-case one, and says so).
bool vmod_archive_name(const std::filesystem::path& archive);
// Installs a .vmod archive into that catalog (made when missing).
bool vmod_install_package(const std::filesystem::path& mods_root, const std::filesystem::path& archive,
                          std::string* package_id, std::string* version, std::string* error);
// An installed .vmod version as the package lists show it.
struct VmodInstalled {
    std::string id, version, name, author, description, license;
    bool enabled = false;  // a feature of it is in force by the selection
};
// Every installed version; one whose manifest cannot be read is left out and
// named in failed ("manifest path: reason").
std::vector<VmodInstalled> vmod_installed_packages(const std::filesystem::path& mods_root,
                                                   std::vector<std::string>* failed);
// Takes one installed version out of the catalog.
bool vmod_remove_package(const std::filesystem::path& mods_root, const std::string& id, const std::string& version,
                         std::string* error);
// Commits the installed packages against the disc and activates their plugins (the
// runtime's own, by id). Nothing installed: nothing done, true. A refusal is said
// in one line and the session goes on without them (false).
bool vmod_session_begin(const std::filesystem::path& mods_root, const std::string& game_id,
                        const std::filesystem::path& disc);
void vmod_session_end();
// Once per guest frame: the frame hooks of the activated plugins.
void vmod_session_frame_tick();

}  // namespace PSXVantroV4
