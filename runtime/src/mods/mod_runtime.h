// The mod runtime's face towards start-up. Mods are not part of this build
// yet: the runtime initialises with an empty catalog, commits an empty plan
// and never swaps the disc.
#pragma once
#include <string>
#include <vector>

namespace PSXVantroV4 {

struct ModPluginAudit {
    size_t manifest_count = 0;
    std::vector<std::string> declared_ids;
    std::vector<std::string> manifest_errors;
    std::vector<std::string> undeclared_registered_ids;
};

// Walks each root folder for manifest.toml files; registered plugin ids no
// manifest declares can never run.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& roots);
std::vector<std::string> mod_registered_plugin_ids();

bool mod_runtime_initialize(const std::string& mods_folder, const std::string& expected_serial, std::string* error);
bool mod_runtime_commit(const std::string& disc_path, std::string* error, bool flag);
std::string mod_runtime_effective_disc_path();

}  // namespace PSXVantroV4
