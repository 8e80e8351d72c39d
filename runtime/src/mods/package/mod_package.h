// Mod package records: one package version as its manifest.toml describes it,
// the user's selection records, and the small value rules every part of the
// package manager shares (ids, versions, option values, hex, archive paths).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PSXVantroV4 {

enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };
enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };
enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };
enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };
enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2, decimal = 3, binding = 4 };
enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };
enum class ModConstraintDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

using ModBytes = std::vector<uint8_t>;
using ModConditions = std::map<std::string, std::string>;

struct ModAuthorLink {
    std::string name;
    std::string url;
};

struct ModTarget {
    std::string game_id;
    std::string exe_sha256;
    std::string disc_sha256;
};

struct ModRequirement {
    std::string id;
    std::string version;
};

struct ModFeature {
    std::string id;
    std::string name;
    std::string author;
    std::string description;
    std::string group = "General";
    ModChannel channel = ModChannel::stable;
    bool default_enabled = false;
    bool hidden = false;
    bool legacy = false;
    bool quick = false;
    bool host_only = false;
    bool vsync_off = false;
    std::string status_file;
};

struct ModChoice {
    std::string value;
    std::string label;
};

struct ModOption {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group = "General";
    ModOptionType type = ModOptionType::boolean;
    std::string default_value;
    int64_t min = 0;
    int64_t max = 0;
    int64_t step = 1;
    bool slider = false;
    bool allow_wheel = false;
    int64_t display_divisor = 1;
    std::vector<ModChoice> choices;
    std::string disabled_by;
};

struct ModConstraint {
    std::string feature;
    ModConstraintKind kind = ModConstraintKind::ordered_integer;
    ModConstraintDirection direction = ModConstraintDirection::nondecreasing;
    std::vector<std::string> options;
    std::string requires_feature;
    std::string requires_option;
    std::string requires_value;
};

struct ModFeatureRequirement {
    std::string feature;
    std::string package;
    std::string version = "*";
    std::string requires_feature;
    ModConditions conditions;
};

struct ModPatchField {
    uint64_t offset = 0;
    ModBytes replace;
    std::string option;
    ModValueEncoding encoding = ModValueEncoding::u8;
    int64_t addend = 0;
};

struct ModPatch {
    std::string feature;
    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t location = 0;
    ModBytes expected;
    ModBytes replace;
    std::string replace_from_option;
    ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
    int64_t replace_from_offset = 0;
    int64_t replace_from_addend = 0;
    bool omit_when_default = false;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;
    ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
    int64_t when_integer_value = 0;
    std::vector<ModPatchField> fields;
    int64_t order = 0;
};

struct ModOverlay {
    struct FeaturePredicate {
        bool present = false;
        std::string package;
        std::string feature;
        bool enabled = true;
    };
    std::string feature;
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::filesystem::path file;
    std::string resource;
    uint64_t resource_offset = 0;
    std::string sha256;
    std::string expected_sha256;
    uint64_t size = 0;
    ModConditions conditions;
    FeaturePredicate when_feature;
    int64_t order = 0;
};

struct ModPlugin {
    std::string feature;
    std::string id;
    ModConditions conditions;
    int64_t order = 0;
    bool local_view = false;
    bool input = false;
    bool host_output = false;
    bool host_only = false;
};

struct ModResource {
    std::string feature;
    ModConditions conditions;
    std::string id;
    std::string label;
    std::string description;
    std::string file_patterns;
    std::string file_description;
    std::string texture_game_id;
    std::string format = "file";
    bool required = false;
    int64_t size = 0;
    std::string sha256;
    std::string shared_source;
    bool input_only = false;
    bool hidden = false;
    std::string default_path;
};

struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;
    std::string patch_sha256;
    std::string output_sha256;
    int64_t output_size = 0;
    std::string when_option;
    std::string when_value;
    ModConditions conditions;
};

struct ModPackage {
    uint32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;
    std::string source_url;
    std::string resolver = "declarative";
    std::string prepare;
    std::string save_compatibility = "shared";
    ModChannel channel = ModChannel::stable;
    ModPackageOrigin origin = ModPackageOrigin::installed;
    bool installed_version_shadows_bundled = false;
    std::filesystem::path directory;
    std::vector<ModTarget> targets;
    std::vector<ModRequirement> dependencies;
    std::vector<std::string> conflicts;
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModConstraint> constraints;
    std::vector<ModFeatureRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;
};

// The user's saved choice for one feature; while enabled_explicit is false
// the feature's default_enabled is its state.
struct ModFeatureSelection {
    bool enabled = false;
    bool enabled_explicit = false;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

// The user's saved choice for one package id. enabled and values belong to a
// package made of the synthesised legacy feature only.
struct ModSelection {
    bool enabled = false;
    std::string version;
    std::map<std::string, std::string> values;
    std::map<std::string, ModFeatureSelection> features;
};

using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

// Enumeration words of the manifest.
std::string mod_channel_name(ModChannel channel);
bool mod_channel_from_name(std::string_view text, ModChannel& out);
bool parse_value_encoding(std::string_view text, ModValueEncoding& out);
bool parse_integer_predicate_op(std::string_view text, ModIntegerPredicateOp& out);
const char* mod_target_name(ModPatchTarget target);
// Bytes an encoding claims and the largest value it holds.
uint64_t value_encoding_width(ModValueEncoding encoding);
uint64_t value_encoding_max(ModValueEncoding encoding);

// Ids: 1 to 96 of a-z 0-9 - . _, neither end a '.'.
bool valid_mod_id(std::string_view text);
bool valid_lower_sha256(std::string_view text);
bool valid_web_url(std::string_view text);

struct SemanticVersion {
    int64_t major = 0;
    int64_t minor = 0;
    int64_t patch = 0;
    std::string prerelease;
    bool valid = false;
};
SemanticVersion parse_semver(std::string_view text);
int compare_semver(std::string_view a, std::string_view b);
bool version_satisfies(std::string_view version, std::string_view range);
bool parse_canonical_int64(std::string_view text, int64_t& out);

// Underscores and white space dropped, then hex pairs of either case.
bool parse_hex_bytes(std::string_view text, ModBytes& out);
std::string hex_bytes(const ModBytes& bytes);
// Two little-endian words at p: a LUI into r != 0 from $zero, then an ORI r, r.
bool mips_lui_ori_linked(const uint8_t* p);

// Lookups over one package record; none when there is no match.
const ModFeature* find_feature(const ModPackage& package, std::string_view feature_id);
const ModOption* find_option(const ModPackage& package, std::string_view feature_id, std::string_view option_id);
const ModResource* find_resource(const ModPackage& package, std::string_view feature_id, std::string_view resource_id);
// The version a selection refers to: the pinned one, or the highest by
// semantic-version order (first in text order among equals).
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package_id,
                                const ModSelection& selection);
bool mod_is_legacy_package(const ModPackage& package);

bool valid_option_value(const ModOption& option, std::string_view text);
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* error);

// Whole file up to 256 MiB.
bool read_file(const std::filesystem::path& path, ModBytes& bytes, std::string* error);
std::string fingerprint_text(std::string_view text);
std::string sha256_hex(const void* data, size_t size);
void set_error(std::string* error, const std::string& message);
// A relative path from an archive or a manifest that may be joined below a package folder.
bool safe_archive_name(std::string_view name);
// A feature's status_file as a relative path; empty when unsafe.
std::filesystem::path relative_status_file(std::string_view text);
std::string mod_path_text(const std::filesystem::path& path);

}  // namespace PSXVantroV4
