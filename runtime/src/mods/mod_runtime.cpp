#include "mods/mod_runtime.h"

#include <fstream>

namespace PSXVantroV4 {

// No plug-in is registered in this build, so only unreadable manifests can fail the audit.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& paths) {
    ModPluginAudit audit;
    audit.manifest_count = paths.size();
    for (const auto& p : paths) {
        std::ifstream in(p, std::ios::binary);
        if (!in) audit.manifest_errors.push_back(p + ": cannot read manifest");
    }
    return audit;
}

std::vector<std::string> mod_registered_plugin_ids() { return {}; }

bool mod_runtime_initialize(const std::string&, const std::string&, std::string* error) {
    if (error) error->clear();
    return true;
}

bool mod_runtime_commit(const std::string&, std::string* error, bool) {
    if (error) error->clear();
    return true;
}

std::string mod_runtime_effective_disc_path() { return {}; }

}  // namespace PSXVantroV4
