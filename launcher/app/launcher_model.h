// The launcher's state behind every screen: built from the host's game
// information and the settings, changed by the screens and the automation
// script, committed into the caller's settings when the launcher closes.
#pragma once
#include <cstring>
#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher.h"
#include "launcher/app/launcher_profiles.h"
#include "launcher/jobs/launcher_toolchain.h"

enum { LM_MAX_DISCS = 8, LM_MAX_PLAYERS = 8 };

struct LauncherModel {
    VantroLauncherCSettings settings;
    VantroLauncherCGameInfo game;  // copy; null callbacks when none
    int32_t has_game;
    const SystemProfile* profile;
    char title[128];
    char user_dir[512];
    // Game image
    uint8_t rom_state;
    char rom_path[1024];
    char rom_display_name[128];
    char rom_report_head[48];
    int32_t disc_selection_locked;
    const VantroLauncherCDisc* discs;
    int32_t disc_count;
    int32_t disc_selected;
    char disc_paths[LM_MAX_DISCS][1024];
    // Verification of the current disc
    int32_t disc_verified;
    int32_t disc_verdict;  // 0 unknown, 1 ok, 2 warning, 3 refused
    char disc_serial[16];
    char disc_region[8];
    char disc_verdict_text[256];
    int32_t iso_header_ok;  // 1 an ISO9660 volume, 0 none, -1 not read
    // The verifier's serial judgement (0 none, 1 another disc of the set, 2
    // refused), the serials the game needs, its content note; the last
    // refusal note revealed and the polls it has left.
    int32_t disc_serial_judgement;
    char disc_expected_serials[96];
    char disc_note_text[160];
    char disc_note_seen[256];
    int32_t disc_note_reveal_count;
    int32_t regional_handoff;
    char setup_error[640];
    char setup_error_seen[640];  // the last setup error revealed, and the reveals it has left
    int32_t setup_error_reveal;
    // Players and cards
    int32_t max_players;
    // Leading interpolation rates the display can take (0, 90, 120, 144, 165, 240, 360).
    int32_t interp_choice_count;
    int32_t selected_player;
    int32_t card_tab_index;
    int32_t memcard_slot_count;
    uint16_t memcard_block_flags[2];
    uint8_t memcard_inspected[2];
    uint8_t memcard_valid[2];
    uint8_t memcard_exists[2];
    uint8_t memcard_created[2];
    uint8_t memcard_confirm[2];  // an overwrite waits for the user's yes
    char memcard_message[2][256];
    // BIOS: usable now, or only once a build adds it; the questions the screens ask about a switch
    int32_t bios_ok;
    int32_t bios_needs_build;
    int32_t bios_rejected;     // the last pick was refused; the choice before it stays
    int32_t bios_confirm;      // "Switch BIOS?" waits for an answer
    int32_t bios_play_prompt;  // "BIOS not ready to Play" waits for an answer
    int32_t bios_uncommitted;  // BiosPath waits for its build; bios_previous_path comes back if it fails
    char bios_pending_path[512];
    char bios_previous_path[512];
    char bios_message[256];
    // Setup job
    int32_t job_running;
    float job_spinner;
    float job_progress;
    char job_title[128];
    char job_status[256];
    // Cover art beside the game: fetched by the host's download when it names a service
    char cover_path[1025];
    int32_t have_cover;
    int32_t cover_state;  // 0 idle, 1 fetching, else the last result code
    // ROM patch
    char rom_patch_message[256];
    char password_text[128];
    char patched_rom_path[512];
    char patched_rom_digest[41];
    // Play waits on the patch job and goes on when it succeeds.
    int32_t patch_launch_pending;
    // Views: 0 dashboard, 1 settings, 2 controller
    int32_t view;
    int32_t config_ini_supported;
    // Binding labels (binds.cpp) and the host hotkeys of config.ini's KeyMap
    char key_labels[8][24][32];
    char alt_key_labels[8][24][32];
    char pad_labels[8][24][256];
    char pad_names[8][64];
    int32_t pad_ids[8];
    char hotkey_labels[21][32];
    const char* key_usage[512];
    int32_t host_shortcut_count;
    int32_t host_shortcut_key_defaults[16];
    // Capture: 0 idle, 1 a key for a button, 2 a pad input for a button, 3 a hotkey, 4 a shortcut key,
    // 5 a pad input for a shortcut
    int32_t capture_kind;
    int32_t capture_player;
    int32_t capture_button;
    int32_t capture_slot;
    int32_t capture_map_all;  // each commit arms the next button
    int32_t capture_map_step;
    int32_t capture_wait_release;  // pad input is ignored until the player's pad is at rest
    int32_t capture_mouse_allowed;
    int32_t capture_pending_pad;  // pad id + 1 of a B/Circle press that waits for its release
    uint32_t capture_pending_time;
    // Close request: 1 play, 2 quit, 3 relaunch
    int32_t close_request;
    char built_exe_path[512];
    int32_t dlc_busy;
    // Screens: the status line of Play and the mod operations, the announced launch
    char status_message[256];
    // Why the last Play did not start, shown beside the button until Play is pressed again.
    char play_refusal[256];
    int32_t immediate_play;
    int32_t launch_announced;
    int32_t launch_state;  // 0 idle, 1 asked, 2 announced on screen, 3 launched
    int32_t resume_mode;
    // Mods view
    int32_t mods_page;              // 0 features, 1 installed packages
    int32_t mods_selected;          // the installed package shown
    int32_t mods_feature_selected;  // the provider index of the feature shown
    char mods_search[96];
    // Dialog requests of the main screen
    int32_t skip_confirm;
    int32_t pgo_confirm;
    int32_t fmv_timing_confirm;
    int32_t restore_confirm;
    int32_t setup_wizard_open;
    int32_t setup_offered;
    LauncherCodegenState codegen;
    // Netplay entry (never entered without the host's netplay table)
    int32_t netplay_mode;
    char netplay_status[160];
    // Native save import into a memory card slot
    int32_t save_import_request;  // 0 none, 1 check a file, 2 import a save
    int32_t save_import_source;
    int32_t save_import_entry;
    int32_t save_import_scroll;
    int32_t save_import_dialog;
    int32_t save_import_chosen[2];
    char save_import_path[1024];
    char save_import_message[1024];
};

// Bounded copy: always terminated, cut to the buffer without a message.
inline void lm_copy(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    if (!src) src = "";
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    std::memmove(dst, src, n);
    dst[n] = '\0';
}
void lm_terminate_texts(VantroLauncherCSettings* s);
// A file that opens for reading; a rewind interval the settings offer.
bool lm_file_opens(const char* path);
bool lm_rewind_interval_known(int v);

void launcher_codegen_init(LauncherModel* m);
void launcher_model_init(LauncherModel* m, const VantroLauncherCSettings* settings, const VantroLauncherCGameInfo* game,
                         const char* initial_path);
void launcher_model_commit(LauncherModel* m, VantroLauncherCSettings* out);
// The chosen disc(s) and BIOS told to the host and the ROM sidecar written (commit and set-up's end).
void launcher_model_persist_setup(LauncherModel* m);

// Game image and discs
// The disc path the user chose: set it, then look for the set's other discs.
void choose_disc(LauncherModel* m, const char* path);
void launcher_model_set_rom(LauncherModel* m, const char* path);
const char* launcher_model_effective_rom_path(const LauncherModel* m);
const char* launcher_model_disc_effective_path(const LauncherModel* m, int i);
void launcher_model_select_disc(LauncherModel* m, int i);
void launcher_model_set_disc_path(LauncherModel* m, int i, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* m);
void lm_bind_disc_selection(LauncherModel* m);

// Setting operations (setting_ops.cpp, the rewind interval in model.cpp)
void launcher_model_cycle_rewind_interval(LauncherModel* m);
const char* launcher_model_rewind_interval_label(const LauncherModel* m);
void launcher_model_cycle_scale(LauncherModel* m);
void launcher_model_set_scale(LauncherModel* m, int v);
void launcher_model_toggle_filter(LauncherModel* m);
int launcher_model_cycle_freq(LauncherModel* m);
void launcher_model_volume_delta(LauncherModel* m, int d);
void launcher_model_cycle_window_size(LauncherModel* m);
const char* launcher_model_window_size_label(const LauncherModel* m);
void launcher_model_toggle_widescreen(LauncherModel* m);
int launcher_model_renderer_count(const LauncherModel* m);
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i);
const char* launcher_model_renderer_label(const LauncherModel* m);
int launcher_model_renderer_offered(const LauncherModel* m);
// The render pipeline rows: offered with the OpenGL renderer chosen; the
// present thread and smooth motion need the render thread on.
int launcher_model_render_pipeline_offered(const LauncherModel* m);
int launcher_model_render_pipeline_children_enabled(const LauncherModel* m);
void launcher_model_toggle_renderer(LauncherModel* m);
void launcher_model_set_renderer(LauncherModel* m, int i);
void launcher_model_apply_renderer_settings(LauncherModel* m);
void launcher_model_cycle_vsync(LauncherModel* m);
const char* launcher_model_vsync_label(const LauncherModel* m);
void launcher_model_cycle_supersampling(LauncherModel* m);
const char* launcher_model_supersampling_label(const LauncherModel* m);
void launcher_model_cycle_aa(LauncherModel* m);
const char* launcher_model_aa_label(const LauncherModel* m);
int launcher_model_toggle_frame_interp(LauncherModel* m);
void launcher_model_cycle_interp_fps(LauncherModel* m);
const char* launcher_model_interp_fps_label(const LauncherModel* m);
// How many interpolation rates a display of this refresh (Hz; 0 or less: 240) allows.
int launcher_interp_choice_count(int refresh_hz);
// The i-th interpolation rate (0: the display's refresh); -1 past the table.
int launcher_interp_rate(int i);
void launcher_model_toggle_spu_hq(LauncherModel* m);
int launcher_model_toggle_skip_fmv(LauncherModel* m);
int launcher_model_toggle_turbo_loads(LauncherModel* m);
void launcher_model_toggle_rewind_enabled(LauncherModel* m);
void launcher_model_cycle_rewind_depth(LauncherModel* m);
const char* launcher_model_rewind_depth_label(const LauncherModel* m);
void launcher_model_cycle_fullscreen(LauncherModel* m);
void launcher_model_toggle_fullscreen(LauncherModel* m);
void launcher_model_set_fullscreen(LauncherModel* m, int v);
const char* launcher_model_fullscreen_label(const LauncherModel* m);
void launcher_model_set_vsync(LauncherModel* m, int v);
int launcher_model_internal_resolution_offered(const LauncherModel* m);
int launcher_model_internal_resolution_index(const LauncherModel* m);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i);
void launcher_model_set_internal_resolution(LauncherModel* m, int i);
const char* launcher_model_internal_resolution_note(const LauncherModel* m);
// The title's languages: the next one (modulo their count), and the chosen one's label ("" without any).
void launcher_model_cycle_language(LauncherModel* m);
const char* launcher_model_language_label(const LauncherModel* m);
void launcher_model_cycle_deadzone_pct(LauncherModel* m);
const char* launcher_model_deadzone_pct_label(const LauncherModel* m);
// Walks a cycle on a copy of the model and emits each distinct label; the count.
int launcher_model_each_cycle_label(const LauncherModel* m, void (*cycle)(LauncherModel*),
                                    const char* (*label)(const LauncherModel*), void (*emit)(const char*, void*),
                                    void* user);

// Cards and players (cards.cpp)
int launcher_model_card_tabs(const LauncherModel* m);
const char* launcher_model_card_path(const LauncherModel* m, int slot);
void launcher_model_set_card_path(LauncherModel* m, int slot, const char* path);
void lm_inspect_memcard(LauncherModel* m, int slot);
// 1 created, 0 waits for confirmation, -1 failed (message set).
int launcher_model_new_memcard(LauncherModel* m, int slot);
int launcher_model_new_memcard_confirm(LauncherModel* m, int slot, int yes);
// A fresh card at a path where no file is, then chosen for the slot; 1 created, -1 refused (message set).
int launcher_model_new_memcard_at(LauncherModel* m, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int slot);
int launcher_model_card_blocks_used(const LauncherModel* m, int slot);
void launcher_model_set_multitap(LauncherModel* m, int on);
int launcher_model_player_count(const LauncherModel* m);
void launcher_model_select_player(LauncherModel* m, int player);

// BIOS (cards.cpp, bios_flow.cpp)
void launcher_model_refresh_bios_status(LauncherModel* m);
// Sets the BIOS as given (empty: the built-in one), without asking anything.
void launcher_model_set_bios(LauncherModel* m, const char* path);
// A BIOS the player picked: taken when usable, refused with the reason (the choice before
// it stays), or, when only a build can add it, asked about ("Switch BIOS?").
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
int launcher_model_bundled_bios_offered(const LauncherModel* m);
int launcher_model_bios_prepare_available(const LauncherModel* m);
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m);
// The generate job can run for the current disc ("Generate & rebuild..." in the dialogs).
int launcher_model_bios_generate_ready(const LauncherModel* m);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
// Play with a BIOS that needs a build first asks what to do.
bool launcher_model_bios_blocks_play(const LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_use_diraruvo(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);
// The open BIOS question answered as its buttons do: 0 cancel, 1 build (or prepare), 2 the built-in BIOS.
void launcher_model_bios_answer(LauncherModel* m, int answer);
// The generate flow for the BIOS in BiosPath, and the way back to the choice before it.
void lm_bios_kick_generate(LauncherModel* m);
void lm_bios_commit_uncommitted(LauncherModel* m);
void lm_bios_revert_uncommitted(LauncherModel* m);

// Cover art: offered only when the host names a service; start, and the per-frame poll.
int launcher_model_cover_offered(const LauncherModel* m);
void launcher_model_cover_start(LauncherModel* m);
void launcher_model_cover_poll(LauncherModel* m);

// ROM patch (patch_model.cpp): choose, forget, switch, and prepare before play.
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
// True when Play may go on now; false with the reason, or with the patch job started
// (patch_launch_pending set) when the image is still to be patched.
bool launcher_model_prepare_rom_patch(LauncherModel* m);
// Starts patching the chosen disc for Play on the job thread.
void launcher_model_begin_rom_patch(LauncherModel* m);
// The patch job's end: the patched image taken, or the refusal shown. 1 when Play waited for it and goes on now,
// -1 when Play waited and is refused, else 0.
int launcher_rom_patch_outcome(LauncherModel* m, bool ok, const char* path, const char* sha1, const char* crc,
                               const char* why);

// Game passwords (media.cpp): the record read back for display, and its writer.
void launcher_model_password_reload(LauncherModel* m);
// 1 stored, 0 refused (not twelve digits 1..8, or the save could not be opened).
int launcher_model_password_commit(LauncherModel* m, const char* text);

// Screens' requests (model_ui.cpp): restore defaults, skip-launcher, launch timing.
int launcher_model_can_restore_defaults(const LauncherModel* m);
void launcher_model_request_restore_defaults(LauncherModel* m);
void launcher_model_cancel_restore_defaults(LauncherModel* m);
// Display, audio, controller and launcher choices back to their defaults; the
// chosen disc, BIOS and card files stay.
void launcher_model_restore_defaults(LauncherModel* m);
void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);
// Play asked for a launch; it happens at the second frame after, so the
// announcement is drawn first.
void launcher_model_launch_request(LauncherModel* m);
int launcher_model_launch_due(LauncherModel* m);
void launcher_model_launch_finish(LauncherModel* m, int ok);
int launcher_model_can_open_mods(const LauncherModel* m);
// The disc's serial is known and not refused; the disc is refused for its serial.
int launcher_model_disc_serial_ok(const LauncherModel* m);
// The ISO header row's word: "OK" for a volume, "Mismatch" for none, "Not read" when the image did not open.
const char* launcher_model_iso_header_word(const LauncherModel* m);
int launcher_model_disc_serial_refused(const LauncherModel* m);
// The note that says which disc the game needs (empty when none); *refused
// is set for a refusal note.
const char* launcher_model_disc_note(const LauncherModel* m, char* buf, size_t size, int* refused);
// True on the first two polls after a new refusal note appears.
bool launcher_model_disc_note_reveal(LauncherModel* m);
// True on the first two polls after a new setup error appears.
bool launcher_model_setup_error_reveal(LauncherModel* m);
// The first-run set-up may end: a disc chosen (every disc of a set there), the BIOS usable,
// the sources built when they were missing, no job running, the disc not refused.
bool launcher_model_can_finish_setup(const LauncherModel* m);
// Ends it when it may: the choice persisted, the wizard closed, its job and error lines emptied.
void launcher_model_finish_setup(LauncherModel* m);
// The mod provider's presets: 1..64 when it offers all four operations, else 0; an
// apply the provider refuses leaves its reason (or "Unable to apply preset") in the status line.
int launcher_model_preset_count(const LauncherModel* m);
bool launcher_model_preset_get(const LauncherModel* m, int index, VantroLauncherCModPreset* out);
bool launcher_model_apply_preset(LauncherModel* m, const char* id);
int launcher_model_rom_sources_ready(const LauncherModel* m);
const char* launcher_model_disc_label(const LauncherModel* m, int i, char* out, size_t size);
void launcher_model_set_view(LauncherModel* m, int view);
// How far to scroll a view so an item shows with a margin: negative up, 0 when it shows.
float launcher_model_scroll_into_view(float item_top, float item_bottom, float view_top, float view_bottom,
                                      float margin);

// Native save import (save_import.cpp): hooks of the game information.
struct VantroLauncherCSaveEntry {
    int32_t id;
    int32_t enabled;
    char label[128];
    char description[256];
};
struct VantroLauncherCSaveImportRecord {
    int32_t available;
    int32_t state;  // 1 a problem (message), 2 saves listed, 3 imported
    char path[1024];
    char message[512];
    int32_t save_count;
    const VantroLauncherCSaveEntry* saves;
    const char* const* patterns;
    int32_t pattern_count;
    const char* description;
};
struct VantroLauncherCSaveImportHooks {
    void* user;
    int (*get)(void* user, int index, VantroLauncherCSaveImportRecord* out);
    int (*check)(void* user, int index, const char* path);
    int (*import)(void* user, int index, int entry);
    const char* (*error)(void* user);
};
const VantroLauncherCSaveImportHooks* launcher_card_save_import_hooks(LauncherModel* m);
int launcher_model_save_import_get(LauncherModel* m, int index, VantroLauncherCSaveImportRecord* out);
void launcher_model_save_import_preview(LauncherModel* m, int index, const char* path);
void launcher_model_save_import_select_file(LauncherModel* m, int index, int id);
int launcher_model_save_import_confirm(LauncherModel* m);
void launcher_model_save_import_cancel(LauncherModel* m);
void launcher_model_save_import_finished(LauncherModel* m, int index, int ok);

// Launch gating: empty text when Play may go; else why not.
const char* launcher_model_launch_blocker(const LauncherModel* m);
int launcher_model_can_launch(const LauncherModel* m);
void launcher_model_request_launch(LauncherModel* m);
