// The code-generation host: the set-up side of a project folder laid out for
// the generator (game configuration, the generator's script, the generated
// sources and the build folders). It finds files, writes small sidecars and
// starts processes; it never builds anything itself.
#pragma once
#include <string>
#include <vector>

extern "C" {
void psx_game_codegen_forward_if_built(int argc, char** argv);
}

namespace cghost {

struct PsxCodegenConfig {
    const char* display_name;
    const char* project_root_env;
    const char* build_dir_env;
    const char* force_setup_env;
    const char* cli_script;
    const char* project_marker;
    const char* game_config;
    const char* game_dispatch;
    const char* build_dir_name;
    const char* cmake_target;
    const char* exe_basename;
    const char* describe_build;
    const char* describe_helper_rebuild;
    const char* describe_manual_rebuild;
    const char* const* cmake_extra;  // ends at a null entry
};

extern const PsxCodegenConfig kCodegenConfig;

// The default generator script, relative to a project root.
extern const char* const kDefaultCliScript;

// Path helpers shared by the host's steps. A result that does not fit its
// capacity is a failure, never a cut path.
bool join_path(std::string* out, size_t cap, const std::string& a, const std::string& b);
std::string dirname_copy(const std::string& path);
// The text as a JSON string literal.
std::string host_json_str(const char* text);

// The host's state in force (the configuration record and the paths found).
struct HostState {
    const PsxCodegenConfig* cfg = nullptr;
    std::string project_root, build_dir, exe_path;
};
HostState& host_state();
void host_reset(const PsxCodegenConfig* cfg);

bool discover_project_root();
bool resolve_build_paths();
bool bios_backends_missing();
// 1 when the game's generated sources are missing; also sets the record in force.
int psxvantro_codegen_host_sources_missing(const PsxCodegenConfig* cfg);
// Prints the self-check object and answers the process's exit code.
int setup_selfcheck(const PsxCodegenConfig* cfg);

// The deferred rebuild helper: a POSIX sh script in the build folder that
// waits for this process to end, ensures the toolchain, runs the generator's
// rebuild, checks what it produced and starts the product.
struct RebuildHelperInputs {
    unsigned long parent_pid = 0;
    std::string python, cli, root, config, build_dir, target, exe_base, exe, display;
    std::string gen_marker;  // "" none
    std::string disc;        // profile-guided build only
    std::string tc_bin;      // "" when no toolchain bin folder is known
    bool pgo = false;
    std::vector<std::string> cmake_extra;
};
constexpr const char* kRebuildHelperName = "vantro_deferred_rebuild.sh";
// A value as one single-quoted sh word.
std::string sh_quote(const std::string& value);
std::string rebuild_helper_text(const RebuildHelperInputs& in);
// Creates the build folder and writes the helper there; its path, or "" with *err set.
std::string write_rebuild_helper(const RebuildHelperInputs& in, std::string* err);
// The argument vector that runs the helper.
std::vector<std::string> rebuild_helper_argv(const std::string& helper);

}  // namespace cghost
