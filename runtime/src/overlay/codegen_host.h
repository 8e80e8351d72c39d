// The code-generation host: the set-up side of a project folder laid out for
// the generator (game configuration, the generator's script, the generated
// sources and the build folders). It finds files, writes small sidecars and
// starts processes; it never builds anything itself.
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

extern "C" {
void psx_game_codegen_forward_if_built(int argc, char** argv);
// After the launcher asked for a relaunch: hands the choices over and starts
// the rebuild helper or the product at target (the launcher's relaunch
// path; empty ends the process); never returns.
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char* target, const char* disc);
// The launcher's progress function: (user, fraction 0..1 or -1 for text only, text).
typedef void (*CodegenProgressFn)(void* user, float progress, const char* text);
struct VantroLauncherCGameInfo;
// Fills the launcher's generate, rebuild and build-tools slots; the result is not used.
void psx_game_codegen_setup_apply(VantroLauncherCGameInfo* gameinfo);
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
    std::string cli_path, game_toml, python, cmake, helper_path;
    std::string toolchain_bin, cli_toolchain_bin;
    bool ready = false, relaunch_is_helper = false;
    std::string wizard_bios;
    bool wizard_bios_explicit = false;
    std::vector<std::string> wizard_discs;
    std::string tc_repair_note;
    std::vector<std::pair<std::string, std::string>> tc_rejected;  // bin folder, failed step
    std::string tc_check_step;
    int tc_aside_error = 0;
    std::string loop_breaker_note;
};
HostState& host_state();
void host_reset(const PsxCodegenConfig* cfg);
bool host_usable(const PsxCodegenConfig* cfg);

// The environment the host's children get. Changes are kept here, never in
// the process environment (other threads may read that at any moment).
const char* host_getenv(const char* name);
void host_setenv(const std::string& name, const std::string& value);
void host_env_clear();
// A switch counts as on when set, not empty and not beginning with "0".
bool host_env_on(const char* name);
// The process environment with the host's changes, as an envp array.
std::vector<std::string> host_environment();

// Children: an argument vector with an absolute program (a bare name is
// looked up on the host's PATH), never a command line.
std::string host_path_lookup(const std::string& name);
struct HostSpawn {
    std::string cwd;  // "" inherited
    int out_fd = -1;  // standard output and error into this descriptor; -1 inherited
    bool null_stdin = true;
    bool new_session = false;
};
pid_t host_spawn(const std::vector<std::string>& argv, const HostSpawn& how, int* err);
// The exit code, or 128 + the signal that ended it.
int host_wait(pid_t pid);
// Runs argv to its end; false when it could not start. Quiet sends its output to /dev/null.
bool run_argv_wait(const std::vector<std::string>& argv, int* exit_code, const std::string& cwd = "",
                   bool quiet = false);
// Reads a child's output in 512-byte blocks until it ends: each line
// (carriage returns dropped, cut to max characters) goes to on_line, a last
// one without its line feed too; on_line answers false to stop reading.
void read_output_lines(int fd, size_t max, const std::function<bool(const std::string&)>& on_line);

// Files.
bool is_file(const std::string& p);
bool is_dir(const std::string& p);
std::string read_first_line(const std::string& path, size_t max);
// Writes text and a newline crash-safely, or removes the file when text is empty.
bool write_line_file(const std::string& path, const std::string& text);
void write_sidecar_near_exe(const std::string& exe, const char* name, const std::string& text);
bool absolutize_existing_file(std::string* out, const std::string& path);
std::string full_path(const std::string& p);
bool host_paths_same_file(const std::string& a, const std::string& b);
bool mkdir_p(const std::string& path);
// The system's temporary folder ("" when it cannot be read).
std::string host_temp_dir();

bool discover_project_root();
bool resolve_build_paths();
bool bios_backends_missing();
// The title's boot serial in the generator's form AAAA_NNN.NN ("" when the text is no serial).
std::string boot_serial_form(const std::string& serial);
// The game's generated dispatch source, relative to the project root: named
// for the serial of the project's game.toml, else the record's name.
std::string host_game_dispatch();
// 1 when the game's generated sources are missing; also sets the record in force.
int psxvantro_codegen_host_sources_missing(const PsxCodegenConfig* cfg);
// Prints the self-check object and answers the process's exit code.
int setup_selfcheck(const PsxCodegenConfig* cfg);

// Forwarding and relaunch.
bool handover_adds_launcher(int argc, char** argv);
void sync_project_disc_cfg_to_product(const std::string& product);
void sync_project_settings_to_product(const std::string& product);
// The forwarded argument vector: the product, the arguments, "--launcher" when asked for.
std::vector<std::string> forward_argv(const std::string& product, int argc, char** argv);
// Returns only when the process goes on as the set-up host.
void psxvantro_codegen_host_forward_if_built(int argc, char** argv, const PsxCodegenConfig* cfg);
[[noreturn]] void psxvantro_codegen_host_relaunch_or_exit(const char* target, const char* disc);
// The same with the relaunch target given.
[[noreturn]] void relaunch_to(const std::string& target, const char* disc);

// The launcher's slots of this host: 1 when the project's generator and configuration were found.
int psxvantro_codegen_host_apply(VantroLauncherCGameInfo* gameinfo, const PsxCodegenConfig* cfg);

// The generate step.
void host_persist_setup(const char* disc, const char* bios);
void host_persist_setup_discs(const char* const* paths, int count, const char* bios);
// The launcher's set-up: finds the generator, configuration, Python and toolchain.
bool codegen_host_prepare_state(const PsxCodegenConfig* cfg);
std::vector<std::string> read_disc_set(const std::string& game_toml);
int host_prepare_generate(const char* disc, char* out, int out_size, char* err, int err_size,
                          CodegenProgressFn progress, void* user);
bool resolve_bios_arg(std::string* out);
struct CliTail {
    std::string last, error;
};
void handle_progress_line(const std::string& line, CodegenProgressFn progress, void* user);
void cli_tail_note(CliTail* tail, const std::string& line);
std::string host_loop_breaker_note();
void host_clear_generate_stamp();

// Python and the toolchain.
bool find_python();
bool python_env_usable(const char* path);
bool python_exe_under_py_root(const std::string& folder, std::string* out);
bool resolve_toolchain_bin(std::string* out);
bool resolve_toolchain_bin_under(const std::string& folder, std::string* out);
bool toolchain_bin_has_cmake(const std::string& bin);
bool pack_root_has_cmake_direct(const std::string& folder);
bool unwrap_toolchain_pack_root(const std::string& folder, std::string* root);
std::vector<std::string> collect_toolchain_cache_bases();
std::string shared_toolchain_cache();
bool shared_toolchain_latest_dir(std::string* out);
bool toolchain_bin_is_healthy(const std::string& bin);
bool read_pack_version(const std::string& root, std::string* out);
int compare_versions(const std::string& a, const std::string& b);
bool pack_meets_min_version(const std::string& root);
bool find_cmake();
bool host_portable_cmake_ready();
void activate_toolchain_path();
const char* host_toolchain_repair_note();

// Cache maintenance.
bool toolchain_readonly();
void readonly_log(const char* action, const std::string& path);
bool set_dir_aside(const std::string& folder, std::string* aside);
bool restore_dir_aside(const std::string& aside, const std::string& former);
void rmtree_path(const std::string& path);
bool remove_pointer_only(const std::string& path);
bool junction_dir(const std::string& link, const std::string& target);
int aside_entry_fate(const std::string& base, const std::string& name, std::string* former);
void toolchain_put_back_set_aside();
bool set_toolchain_latest_pointer(const std::string& cache, const std::string& pack);
bool link_or_stamp_project_toolchain(const std::string& pack);
bool write_project_toolchain_stamp(const std::string& bin);
void clear_project_toolchain_stamp();
void reject_toolchain_bin(const std::string& bin);
bool activate_installed_pack_root(const std::string& folder);
void migrate_legacy_psxvantro_toolchain();
void heal_broken_toolchain_pointers();
void prune_old_toolchain_tags(const std::string& keep);
bool path_is_under_dir(const std::string& path, const std::string& dir);

// The launcher's toolchain step.
int host_toolchain_is_ready();
int host_ensure_toolchain_with_progress(int mode, const char* zip, char* err, int err_size, CodegenProgressFn progress,
                                        void* user);
int host_toolchain_update_available(char* current, int current_size, char* latest, int latest_size);
int host_download_and_install_toolchain(CodegenProgressFn progress, void* user, char* err, int err_size);
int host_install_toolchain_from_zip(const char* zip, CodegenProgressFn progress, void* user, char* err, int err_size);
std::string toolchain_text_rename_failed(int code);
// The pinned SHA-256 digests a pack archive must match (lower-case hex).
std::vector<std::string> toolchain_pinned_digests();
std::string pack_tag_for(const std::string& root);

// The deferred rebuild helper: a POSIX sh script in the build folder that
// waits for this process to end, ensures the toolchain, runs the generator's
// rebuild, checks what it produced and starts the product.
struct RebuildHelperInputs {
    unsigned long parent_pid = 0;
    unsigned wait_limit_s = 120;  // how long the helper waits for that process to end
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
int host_rebuild_game_ex(const char* disc, int pgo, char* out, int out_size, char* err, int err_size,
                         CodegenProgressFn progress, void* user);
int host_rebuild_game(const char* disc, char* out, int out_size, char* err, int err_size, CodegenProgressFn progress,
                      void* user);
int host_pgo_optimize(const char* disc, char* out, int out_size, char* err, int err_size, CodegenProgressFn progress,
                      void* user);

// Copies text into a caller's buffer, cut to its size.
void copy_out(char* out, int size, const std::string& text);

}  // namespace cghost
