// Records of one generic mod context: installed packages, the user's choices,
// the latest validation and the plugins the executable registered.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace VantroMod {

struct Target {
    std::string game_id;
    std::string rom_sha256;
};

struct Feature {
    std::string id;
    std::string name;
    std::string description;
    std::string group = "General";
    bool default_enabled = false;
    std::string channel = "stable";
    std::vector<std::string> plugins;
    std::vector<std::string> requires_;  // "package/feature"
};

enum class OptionType : int32_t { boolean = 0, choice = 1, integer = 2 };

struct Choice {
    std::string value;
    std::string label;
};

struct Option {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string group;
    OptionType type = OptionType::boolean;
    std::string default_value = "false";
    int64_t min = 0;
    int64_t max = 1;
    int64_t step = 1;
    std::vector<Choice> choices;
};

struct Resource {
    std::string feature;
    std::string id;
    std::string label;
    std::string description;
    std::string format;
    std::string sha256;
    std::string file_patterns;
    std::string file_description;
    int64_t size = 0;
    bool required = true;
};

struct Package {
    int32_t format_version = 0;
    std::string id;
    std::string version;
    std::string name;
    std::string author;
    std::string description;
    std::string license;
    std::filesystem::path directory;
    std::vector<Target> targets;
    std::vector<Feature> features;
    std::vector<Option> options;
    std::vector<Resource> resources;
};

struct FeatureSelection {
    bool enabled = false;
    bool user_set = false;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> resources;
};

struct PackageSelection {
    std::string version;
    std::map<std::string, FeatureSelection> features;
};

struct RegisteredPlugin {
    void (*activate)() = nullptr;
    std::string exclusive;
};

struct ResolvedPlugin {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
    void (*activate)() = nullptr;
    std::map<std::string, std::string> options;
    std::filesystem::path package_directory;
    std::map<std::string, std::string> resources;
};

struct Diagnostic {
    std::string package_id;
    std::string feature_id;
    std::string other_package_id;
    std::string other_feature_id;
    std::string code;
    std::string message;
};

struct Validation {
    bool ok = true;
    std::vector<Diagnostic> diagnostics;
    std::vector<ResolvedPlugin> plugins;
};

struct Runtime {
    std::map<std::string, RegisteredPlugin> registered_plugins;
    std::vector<void (*)()> reset_callbacks;
    std::vector<void (*)()> frame_callbacks;
    std::filesystem::path root;
    std::string game_id;
    std::string rom_sha256;
    std::map<std::string, std::map<std::string, Package>> catalog;
    std::map<std::string, PackageSelection> selection;
    Validation validation;
    Validation active_validation;
    std::string last_error;
    bool initialized = false;
    bool committed = false;
    std::array<uint8_t, 32> identity{};
    ResolvedPlugin* activating = nullptr;
};

// The context the calling thread's operations act on; set by the flat interface per call.
extern thread_local Runtime* active_runtime;
// Makes a context the active one for a scope; the earlier one comes back on every way out.
struct ActiveScope {
    Runtime* saved;
    explicit ActiveScope(Runtime* r) : saved(active_runtime) { active_runtime = r; }
    ~ActiveScope() { active_runtime = saved; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;
};

// The active context; throws std::logic_error("no active mod context") when there is none.
Runtime& active();

// The selected version: the pinned one when installed, else the highest by semantic-version order.
const Package* selected_package(const Runtime& context, const std::string& package_id);
const Feature* find_feature(const Package& package, std::string_view feature_id);
// Ids: the package rule plus no reserved device name before the first '.'.
bool valid_id(std::string_view text);
bool valid_sha256(std::string_view text);
// Length as 8 little-endian bytes, then the text.
void identity_text(std::vector<uint8_t>& buffer, std::string_view text);

}  // namespace VantroMod

// The flat interface's handle.
struct vmod_context {
    VantroMod::Runtime runtime;
};
