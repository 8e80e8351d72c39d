// The mod runtime's one process-wide record and the operations its parts
// share: commit, the entry-point patches, the virtual disc, plugin
// activation and the hooks. Everything here runs on the emulation thread
// (or the launcher's commit worker while the game does not run); nothing
// is locked.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mods/package/mod_package_manager.h"
#include "mods/runtime/mod_plugins.h"

struct CPUState;
namespace vantro_image {
class ImageReader;
}

// A CD-audio track a plugin appends: from its resource, or a track of the image.
struct DEREviCddaTrack {
    const char* resource_id;
    uint64_t offset;
    uint32_t sector_count;
    uint32_t track;
};

namespace PSXVantroV4 {

// The options and resources a plugin of a .vmod package was resolved with:
// what its option and resource queries answer while it runs.
struct ModPluginAnswers {
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> resources;
};

struct RuntimeMods {
    // Sector bodies (2336 bytes each) appended after the stock image.
    struct DiscExtent {
        uint32_t first_lba = 0;
        uint32_t count = 0;
        const uint8_t* bodies = nullptr;  // not owned
    };
    // Bytes laid over the user-data stream from offset on.
    struct DerivedDiscPatch {
        uint64_t offset = 0;
        std::vector<uint8_t> bytes;
    };
    struct AudioTrack {
        uint32_t first_lba = 0;
        uint32_t count = 0;
        uint32_t source_lba = 0;
        const uint8_t* data = nullptr;  // null: the image's sectors at source_lba
    };
    using SectorIndex = std::map<uint32_t, std::vector<uint64_t>>;

    std::vector<DiscExtent> disc_extents;
    std::vector<DerivedDiscPatch> derived_disc_patches;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> owned_sector_buffers;
    std::vector<AudioTrack> cdda_tracks;
    uint32_t stock_sector_count = 0;
    bool plugin_activation_open = false;
    ModPackageManager manager;
    ModResolution resolution;
    ModResolution last_resolution;
    SectorIndex raw_write_index;
    SectorIndex user_write_index;
    SectorIndex raw_overlay_index;
    SectorIndex user_overlay_index;
    std::string game_id;
    std::string title_game_id;  // the title configuration's serial; empty: the disc's own
    std::string error;
    std::string exe_sha256;
    std::string measured_disc_digest;
    std::filesystem::path disc_path;
    std::filesystem::path effective_disc_path;
    uint32_t entry_pc = 0;
    bool initialized = false;
    bool plan_installed = false;
    bool main_plan_applied = false;
    bool disc_patches_enabled = false;
    bool disc_overlay_rejected = false;
    bool netplay_committed = false;
    const ModResolution::Plugin* current_plugin = nullptr;
    CPUState* current_hook = nullptr;
    bool hook_finished = false;
    // Set while a plugin of a .vmod package runs: it answers from that package's selection.
    const ModPluginAnswers* current_answers = nullptr;
};

RuntimeMods& mods_state();

// The runtime's message goes to its own error text and to the caller's.
bool mods_fail(RuntimeMods& m, std::string* error, const std::string& message);
void mods_copy_error(RuntimeMods& m, std::string* error);

// Virtual disc.
void build_disc_index(RuntimeMods& m);
void clear_disc_additions(RuntimeMods& m);
// The cd-rom EDC of a Mode 2 Form 1 body's first 2056 bytes.
uint32_t mod_disc_edc(const uint8_t* data, size_t length);

// The reader for an image: the read session's cached one, else fallback opened.
vantro_image::ImageReader* mod_disc_read_reader(const std::filesystem::path& path, vantro_image::ImageReader& fallback);

// Entry-point plan: the dispatch watch follows whether a plan waits.
void mods_update_entry_watch(RuntimeMods& m);

// Installs a resolved plan: local saves the selection, netplay_check asks for
// verified resources and the session's fingerprint.
bool mods_install_plan(RuntimeMods& m, ModResolution r, bool local, bool netplay_check, std::string* error);
// Every resource of the plan has loaded bytes with a SHA-256 (the message names the first that has not).
bool netplay_resources_verified(const ModResolution& r, std::string* error);
// The user's own manager kept by a netplay commit is dropped (a new initialisation).
void mod_netplay_forget_offline_manager();
// The user's own manager while a netplay commit runs another (empty otherwise).
std::optional<ModPackageManager>& mod_netplay_offline_manager();
void announce_vanilla_netplay();
// A copy of the manager holding only the title profile's loading feature (none without a profile).
ModPackageManager title_loading_selection(const ModPackageManager& manager);
// The disc's content digest, inside the launch timing of a disc hash.
bool mods_measure_disc(const std::filesystem::path& disc, std::string& digest, std::string* error);
// Media preparation for the manager (the runtime's own when null), measuring the disc when it changed.
bool mods_prepare_resources(RuntimeMods& m, const std::filesystem::path& disc, std::string* error,
                            ModPackageManager* manager);

// Hooks and plugin callbacks.
void clear_function_entry_hooks();
// The active hook tables back to the game's own PGXP hooks alone.
void clear_hook_tables();
// Function-entry hooks running now (part of the callback context).
extern int function_entry_depth;
// Host-output calls under netplay: inside, writes to guest memory are dropped;
// the accessors give a CPU copy reads of guest memory and no writes.
struct ModHostOutputScope {
    ModHostOutputScope();
    ~ModHostOutputScope();
    ModHostOutputScope(const ModHostOutputScope&) = delete;
    ModHostOutputScope& operator=(const ModHostOutputScope&) = delete;
};
void mod_host_output_accessors(CPUState* cpu);
// Texture packs named by feature resources. The verdict for (game id, path),
// from the process-wide cache unless force; emptying the cache; a fresh check
// of a new choice; every pack of a feature, unless its replacements are off.
bool texture_pack_verdict(const std::string& game_id, const std::string& path, bool force, std::string& message);
void texture_install_forget();
bool texture_pack_accepts(const std::string& game_id, const std::string& path, std::string& message);
bool texture_install_check(const ModPackage& package, const std::string& feature_id, std::string& error, bool force);
// The guest range lies in main RAM (any segment below 0xC0000000).
bool mod_guest_ram_range(uint32_t address, uint32_t length);
// Arms the plan's package function overrides; the failure text, empty when all were armed.
std::string arm_function_overrides(const RuntimeMods& m);
void build_function_entry_hooks(RuntimeMods& m);

// Derived disc: the cached image of the plan's first derived disc, built
// when missing. Empty path and false with m.error on failure.
bool mods_derived_disc(RuntimeMods& m, const ModResolution::DerivedDisc& disc, const std::string& fingerprint,
                       std::filesystem::path& out);
// The file holding an image's first track (the first FILE of a cue sheet).
std::filesystem::path raw_image_path(const std::filesystem::path& image, std::string* error);

// The callback context every plugin callback runs in.
struct ModCallbackContext {
    int function_entry_depth = 0;
    int replacement_depth = 0;
    const ModResolution::Plugin* plugin = nullptr;
    CPUState* cpu = nullptr;
    bool finished = false;
};
struct ModCallbackScope {
    ModCallbackContext saved;
    const ModPluginAnswers* saved_answers = nullptr;
    ModCallbackScope(const ModResolution::Plugin* plugin, CPUState* cpu, const ModPluginAnswers* answers = nullptr);
    ~ModCallbackScope();
    ModCallbackScope(const ModCallbackScope&) = delete;
    ModCallbackScope& operator=(const ModCallbackScope&) = delete;
};

}  // namespace PSXVantroV4

extern "C" {
extern uint64_t g_mod_vblanks;
extern int32_t g_psx_mod_instruction_hooks;
int psx_mod_function_entry(CPUState* cpu, uint32_t address);
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address);
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word);
int psx_mod_finish_function(CPUState* cpu);
// The game's own hooks, outside every plan: PGXP on instructions (applied
// while the predicate wants them) and function entry under netplay.
int psx_game_register_pgxp_instruction(uint32_t pc, uint32_t word, PSXVantroV4::ModPgxpApplyCallback apply,
                                       PSXVantroV4::ModPgxpPredicate predicate);
int psx_game_register_netplay_function_entry(uint32_t address, PSXVantroV4::ModEntryCallback entry);
int psx_game_register_netplay_function_filter(uint32_t address, PSXVantroV4::ModFilterCallback filter);
int psx_mod_function_entry_has_hook(uint32_t address);
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PSXVantroV4::ModEntryCallback cb);
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PSXVantroV4::ModFilterCallback cb);
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PSXVantroV4::ModEntryCallback cb);
int psx_mod_register_instruction_plugin(const char* id, uint32_t pc, uint32_t word,
                                        PSXVantroV4::ModInstructionCallback cb);
int psx_mod_register_memory_address_plugin(const char* id, uint32_t pc, uint32_t word,
                                           PSXVantroV4::ModMemoryAddressCallback cb);
uint32_t mod_runtime_disc_request(int32_t* out);
void mod_runtime_function_entry_context_save(PSXVantroV4::ModCallbackContext* record);
void mod_runtime_function_entry_context_restore(const PSXVantroV4::ModCallbackContext* record);
int psx_mod_current_resource_bytes(const char* id, const uint8_t** data, uint64_t* size);
int psx_mod_append_disc_extent(const char* id, uint64_t offset, uint32_t count, uint32_t* first_lba);
int psx_mod_append_cdda_tracks(const DEREviCddaTrack* entries, uint32_t count, uint32_t* first_lbas,
                               uint32_t* sector_counts);
int psx_mod_replace_disc_file(const char* path, const uint8_t* data, uint32_t size, uint32_t* lba);
int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t buffer_size, uint32_t* length);
int psx_mod_mounted_disc(void);
// Registers a native body for the guest function at address under "plugin:name"; armed at activation.
int psx_mod_register_function_override(const char* name, uint32_t address, int (*body)(CPUState* cpu),
                                       const uint32_t* words, uint32_t word_count, int32_t cycle_charge);
// Runs the guest function with four arguments until it returns to return_address; every
// general register, pc, hi and lo come back as they were. The result is v0.
uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
// The same call whose cycles are not charged to the machine clock unless it
// runs past budget (charged is then 1); a call inside another uncharged one
// runs in the outer window (charged and counted 0).
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget, int* charged,
                                              uint64_t* counted);
uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget, int* charged);
// Installs (or with a null callback removes) the native replacement of the guest function at address.
int psx_mod_set_function_replacement(uint32_t address, int (*callback)(CPUState* cpu, uint32_t address));
int psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int depth);
void psx_mod_clear_function_replacements(void);
}
