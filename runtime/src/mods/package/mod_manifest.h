// Steps of the manifest.toml reader shared by its two source files. Every
// refusal throws ModTomlError with the reader's message; read_manifest
// catches it and prefixes the path.
#pragma once
#include "mods/package/mod_package.h"
#include "mods/package/mod_toml.h"

namespace PSXVantroV4 {

struct ManifestRead {
    const toml::value& root;
    ModPackage& pkg;
    bool feature_style = false;
    uint32_t version() const { return pkg.format_version; }
    // The owning feature id of an entry: "legacy" in a legacy package.
    std::string owner(const toml::value& entry) const;
    void need_version(uint32_t at_least, const char* message) const {
        if (pkg.format_version < at_least) mod_toml_fail(message);
    }
};

// Reads when_option/when_value and the when table of an entry, checked
// against the options of feature.
ModConditions manifest_read_conditions(const ManifestRead& m, const toml::value& entry, const std::string& record,
                                       const std::string& feature);
// Refuses the first key of entry outside allowed with prefix + key.
void manifest_known_keys(const toml::value& entry, std::initializer_list<const char*> allowed, const char* prefix);

void manifest_read_patches(ManifestRead& m);
void manifest_read_resources(ManifestRead& m);
void manifest_read_overlays(ManifestRead& m);
void manifest_read_plugins(ManifestRead& m);
void manifest_read_derived_discs(ManifestRead& m);
void manifest_host_only_rule(ManifestRead& m);

}  // namespace PSXVantroV4
