// The resolution of the catalog and the selection for one game image: what
// the mod runtime installs as its session plan.
#pragma once
#include <memory>

#include "mods/package/mod_package.h"

namespace PSXVantroV4 {

struct ModResolution {
    struct Write {
        struct Field {
            uint64_t offset = 0;
            ModBytes bytes;
            bool operator==(const Field&) const = default;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;
        ModBytes expected;
        ModBytes replace;  // empty for a sparse write
        std::vector<Field> fields;
        std::string package_id;
        std::string feature_id;
    };
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        ModBytes payload;
        std::string sha256;
        std::string expected_sha256;
        std::string package_id;
        std::string feature_id;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        uint64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    struct Plugin {
        std::string id;
        std::string package_id;
        std::string feature_id;
        bool local_view = false;
        bool input = false;
        bool host_output = false;
        bool host_only = false;
    };
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string resource_id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        std::shared_ptr<const ModBytes> bytes;
    };
    struct Diagnostic {
        std::string message;
        std::string resource;
        std::string package_id;
        std::string feature_id;
        std::string other_package_id;
        std::string other_feature_id;
    };
    struct ImplicitFeature {
        std::string package_id;
        std::string feature_id;
        std::string required_by_package;
        std::string required_by_feature;
    };

    bool ok = false;
    std::string fingerprint;
    std::vector<const ModPackage*> packages;
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections;
    std::vector<std::string> errors;
};

// Lets a built-in resolver see the other active packages and the selections in force.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage*>& active_packages;
    const std::map<std::string, ModSelection>& selections;
};

// Writes, overlays and plugins merged in place: duplicates collapse, clashes
// become errors and diagnostics.
void mod_merge_resolution(ModResolution& resolution);

}  // namespace PSXVantroV4
