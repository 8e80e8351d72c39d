// The generic mod runtime behind the flat vmod_* interface: the manifest
// reader and its text scanners, the catalog scan and selection file,
// validation, the commit with its activation identity, the plugin registry
// and the .vmod archive installer. Everything acts on the calling thread's
// active context.
#pragma once
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "mods/package/mod_zip.h"
#include "mods/vmod/vmod_context.h"

namespace VantroMod {

// Text scanners of the manifest subset, shared with the selection file.
std::string strip_comment(std::string_view text);
bool parse_string(std::string_view value, std::string& out);
bool parse_int(std::string_view value, int64_t& out);
bool parse_bool(std::string_view value, bool& out);
bool parse_requirements(std::string_view text, std::vector<std::string>& out);

// A symbolic link (the only reparse point this platform has).
bool is_link(const std::filesystem::path& path);
// path lies strictly below root; root must exist, path need not.
bool inside(const std::filesystem::path& root, const std::filesystem::path& path);
bool resource_is_directory(const Resource& resource);
bool validate_option_value(const Option& option, std::string_view value, std::string* error);
bool read_manifest(const std::filesystem::path& path, Package& out, std::string& error);

// Catalog, selection file and initialisation.
bool scan(Runtime& context, std::string& error);
void read_state(Runtime& context, std::istream& in);
std::string state_text(const Runtime& context);
bool mod_runtime_initialize(const std::filesystem::path& root, const std::string& game_id,
                            const std::string& rom_sha256, std::string* error);

Validation validate(Runtime& context);
const Resource* find_resource(const Package& package, std::string_view feature_id, std::string_view resource_id);
// The package's selection entry with its version filled in, and a feature's entry in it.
PackageSelection& package_selection(Runtime& context, const Package& package);
FeatureSelection& feature_selection(Runtime& context, const Package& package, const std::string& feature_id);
// Settles a feature's effective state: one the user never set takes its default.
bool in_force(Runtime& context, const Package& package, const Feature& feature);

// Commit and activation identity.
bool sha256_file(const std::filesystem::path& path, std::string& digest, std::string* error);
std::string quote_toml(std::string_view text);
bool identity_content(const std::filesystem::path& path, std::vector<uint8_t>& buffer, std::string& error);
bool activation_identity(Runtime& context, std::array<uint8_t, 32>& out, std::string& error);
bool mod_runtime_commit(const std::filesystem::path& source_image, std::string* error);
inline constexpr std::string_view identity_domain_tag = "psxvantro-vmod-v1";

// False when an activation function threw; the others stay active.
bool mod_runtime_activate_plugins();

// .vmod archives.
using ZipEntry = PSXVantroV4::ZipEntry;
bool parse_zip(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error);
bool extract_zip(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries,
                 const std::filesystem::path& destination, std::string* error);
bool safe_archive_name(std::string_view name);
bool install_archive(Runtime& context, const std::filesystem::path& archive, std::string* package_id,
                     std::string* version, std::string* error);

std::filesystem::path utf8_path(std::string_view text);
std::string path_utf8(const std::filesystem::path& path);

}  // namespace VantroMod

// Flat entry points on the active context; each throws
// std::logic_error("no active mod context") when there is none.
int internal_mod_runtime_initialize_c(const char* root, const char* game_id, const char* rom_sha256);
int internal_mod_runtime_commit_c(const char* source_image);
void internal_mod_runtime_identity_c(uint8_t* out);
const char* internal_mod_runtime_last_error_c();
int internal_mod_enable(const char* package_id, const char* feature_id, int enabled);
int internal_mod_set_option(const char* package_id, const char* feature_id, const char* option_id, const char* value);
int internal_mod_option(const char* option_id, char* out, uint32_t capacity);
int internal_mod_resource(const char* resource_id, char* out, uint32_t capacity);
int internal_mod_asset(const char* relative_path, char* out, uint32_t capacity);
int internal_mod_register_activation_plugin(const char* plugin_id, void (*activate)());
int internal_mod_register_exclusive_plugin(const char* plugin_id, const char* exclusive, void (*activate)());
int internal_mod_register_reset_callback(void (*callback)());
int internal_mod_register_frame_callback(void (*callback)());
void internal_mod_runtime_frame_tick_c();
void internal_mod_runtime_deactivate();
void internal_mod_runtime_activate_plugins_c();
bool internal_mod_install_archive(const char* archive_path);
