// The mod runtime's face towards start-up, the session, the disc layer and
// the launcher: initialisation with the catalog, the commit that installs
// the session plan, its entry-point patches, plugin activation and the
// views of the plan other subsystems read.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VantroLauncherCModProvider;
struct PsxLobbyMatchCaps;

namespace PSXVantroV4 {

struct ModResolution;
class ModPackageManager;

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

using ModPreparationProgress = std::function<bool(float, const std::string&)>;

// Scans the catalog below mods_root and loads the selection. Without an
// entry pc from the title, start-up gives the disc program's with
// mod_runtime_set_entry_pc before the guest runs.
bool mod_runtime_initialize(const std::string& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::string& main_exe, std::string* error);
bool mod_runtime_initialize(const std::string& mods_root, const std::string& game_id, std::string* error);
// The title's required disc digests and fingerprints (empty: any disc).
void mod_runtime_set_entry_pc(uint32_t pc);
void mod_runtime_set_required_disc(const std::vector<std::string>& sha256, const std::vector<std::string>& fps);
// The disc is one the title requires (always true when it names none).
bool mod_runtime_required_disc_matches(const std::string& disc, std::string* error);
void mod_runtime_set_session_plan_fp(const std::string& fp);
std::string mod_runtime_session_plan_fp();
void mod_runtime_clear_session_plan(std::string* error);

// True when the plan is installed or there is nothing to install.
bool mod_runtime_commit(const std::string& disc, std::string* error, bool local);
bool mod_runtime_prepare_for_launcher(const std::string& disc, std::string* error,
                                      const ModPreparationProgress& progress);
bool mod_runtime_prepare_resources(const std::string& disc, std::string* error);
bool mod_runtime_try_prepare_cached(const std::string& disc);
std::string mod_runtime_fingerprint();
std::string mod_runtime_plan_fingerprint_portable(const std::string& disc, std::string* error);
std::string mod_runtime_plan_fingerprint_portable();
bool mod_runtime_verify_session_plan_fp(std::string* error);
std::filesystem::path mod_runtime_root();
std::string mod_runtime_effective_disc_path();
const std::string& mod_runtime_error();

// Netplay sessions: the title profile's commit (a session without mods when
// no title registered a profile), the own-view commit (content negotiation
// off), the direct commit of the user's selection under a portable
// fingerprint, the lobby commit (a direct one while no lobby match exists),
// the return to the user's own selection afterwards and a plan-free session.
bool mod_runtime_commit_netplay(const std::string& disc, std::string* error);
// What a netplay engine announces of the title profile's local offer: the
// settings fingerprint for a one-entry offer, and the content fingerprint.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& match, std::string& sf, std::string* error);
bool mod_runtime_netplay_profile_content_fingerprint(const PsxLobbyMatchCaps& match, const std::string& disc,
                                                     std::string& cf, std::string* error);
bool mod_runtime_commit_for_netplay(const std::string& disc, std::string* error);
bool mod_runtime_commit_for_direct_netplay(const std::string& disc, std::string* error);
bool mod_runtime_commit_netplay_view(const std::string& disc, std::string* error);
void mod_runtime_end_netplay();
bool mod_runtime_clear_for_netplay(std::string* error);
// Features of a plan that change only this player's own view ("package/feature", ascending).
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& r);
bool mod_runtime_feature_host_only(const std::string& package_id, const std::string& feature_id);
bool mod_runtime_local_feature_enabled(const std::string& package_id, const std::string& feature_id);
bool mod_runtime_netplay_view_active();
bool mod_runtime_netplay_input_active();
void mod_runtime_set_netplay_lobby_view(bool flag);
bool mod_runtime_netplay_lobby_view();
void mod_runtime_set_netplay_content_negotiation(bool flag);
bool mod_runtime_netplay_content_negotiation();
// A host's feature-list text: tokens "feature" or "feature=option~value+option~value",
// separated by ","; an empty text wants every feature and sets no option.
void feat_token_split(std::string_view token, std::string* name, std::string* options);
bool feat_csv_wants(std::string_view list, const std::string& feature);
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* list, std::string* error);
// Brings the manager in line with the host's plan in the lobby record; what
// was changed before a failure stays changed.
bool apply_host_mod_plan(ModPackageManager& manager, const PsxLobbyMatchCaps& match, std::string* error);

// Live option values changed while the game runs.
void mod_runtime_reset_live_option_overrides();

// Save states: packages that count for mod snapshot records, and the content
// scope a state belongs to (empty: shared by every plan).
int mod_runtime_snapshot_package_active(const char* package_id);
bool mod_runtime_savestate_scope(std::string& scope, std::string* error);
std::string sha256_text(const std::string& text);

// Session start: plugins of the plan, then the disc layer answers the drive.
void mod_runtime_activate_plugins();
const char* mod_runtime_activation_error();
void mod_runtime_enable_disc_patches();
void mod_runtime_set_progress_hook(void (*hook)());
void mod_runtime_set_mounted_disc_resolver(const char* (*path)(), int (*index)());

// The guarded RAM patches: applied when the game's entry point is first
// dispatched, and again after a state load.
void mod_runtime_on_dispatch(uint32_t pc);
void mod_runtime_on_savestate_loaded();
void mod_runtime_on_vblank();

// The launcher's table of mod operations, one static instance.
VantroLauncherCModProvider* mod_runtime_launcher_provider();
void mod_runtime_set_hide_hidden_features(bool hide);
// A running plugin forced vsync off; the key is "package/feature".
void mod_runtime_note_vsync_forced_off();
bool mod_runtime_vsync_forced(const std::string& key);

}  // namespace PSXVantroV4

struct SpuPrivateRegs;

extern "C" {
void psx_mod_set_disc_request_provider(uint32_t (*provider)(int32_t* out));
// The disc a plugin asks for, once per presented frame: the request code, the disc in out.
uint32_t mod_runtime_disc_request(int32_t* out);
void psx_mod_counter_add(const char* name, uint32_t amount);
// The value of a named counter (0 when never added to).
uint64_t psx_mod_counter_get(const char* name);
// Copies up to capacity counters (name, count, vertical blank of the last change)
// and the count lost to a full table; answers how many counters there are.
// Gated services of modules: nothing changes inside the host-output scope (0).
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);
int psx_mod_dma_write_ram(uint32_t address, const uint8_t* data, uint32_t length, int tag);
int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* vblanks, int capacity,
                              uint64_t* overflow);

// Options and features while the game runs.
int psx_mod_register_option_changed_plugin(const char* id, int32_t (*callback)(const char* option, const char* value));
int psx_mod_option_live_capable(const char* package, const char* feature);
int psx_mod_option_live_host_only(const char* package, const char* feature);
// 1 taken by a plugin, 0 not applied, -1 refused during a netplay session.
int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value);
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer, uint32_t size);
int psx_mod_current_option_value(const char* option, char* buffer, uint32_t size);
int psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size);
int psx_mod_feature_enable(const char* package, const char* feature, int enable);
int psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value);
int psx_mod_feature_selected(const char* package, const char* feature);
int psx_mod_feature_active(const char* package, const char* feature);
int psx_mod_save_selection(void);

// Plugin services passed on to the SPU's private voices and sample banks and
// the GPU's display state; the ones that sound do nothing in the host-output scope.
int psx_mod_host_output_scope(void);
int psx_mod_spu_sample_bank(int bank, const void* data, uint32_t length);
uint32_t psx_mod_spu_sample_bank_epoch(void);
int psx_mod_spu_bind_voice_bank(int voice, int bank);
int psx_mod_spu_private_voice_play(int voice, int bank, const SpuPrivateRegs* regs, int mode);
int psx_mod_spu_private_voice_stop(uint32_t voices);
int psx_mod_spu_private_voice_volume(int voice, int left, int right);
uint32_t psx_mod_spu_private_voice_active(void);
int psx_mod_spu_private_voice_claim(const void* owner, uint32_t voices);
int psx_mod_spu_private_voice_release(const void* owner, uint32_t voices);
const void* psx_mod_spu_private_voice_owner(int voice);
int psx_mod_spu_private_voice_play_owned(const void* owner, int voice, int bank, const SpuPrivateRegs* regs, int mode);
int psx_mod_spu_private_voice_stop_owned(const void* owner, uint32_t voices);
int psx_mod_spu_private_voice_volume_owned(const void* owner, int voice, int left, int right);
int psx_mod_display_width(void);
int psx_mod_display_height(void);
int32_t psx_mod_widescreen_view_x_margin(void);
void psx_mod_set_widescreen_view_anchor(int32_t enable, int32_t anchor);
// Widescreen tags of a packet (its node header's guest address) and the GTE's recent screen positions.
void psx_mod_tag_hud_primitive(uint32_t address, int32_t side);
void psx_mod_anchor_hud_primitive(uint32_t address, int32_t anchor);
void psx_mod_anchor_hud_primitive_projected(uint32_t address, int32_t anchor);
void psx_mod_set_gte_sxy_tracking(int32_t enable);
int32_t psx_mod_gte_sxy_recent(uint32_t x, uint32_t y);
void psx_mod_tag_screen_mask_quad(uint32_t address);
void psx_mod_tag_reveal_edge_quad(uint32_t address, uint32_t edges);
void psx_mod_tag_radial_screen_mask_quad(uint32_t address, float scale);
void psx_mod_tag_world_primitive(uint32_t address, int32_t flag);
int psx_mod_tag_feedback_rect(uint32_t address);
void psx_mod_set_adaptive_backdrop_preload(int32_t enable);
// Guest RAM into SPU RAM through the transfer registers, and 16-bit pixels into VRAM through the GPU ports.
uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t bytes, int restore);
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t guest_address);
}
