// Shared: the records that cross between the host and the launcher (the
// host's game information with its service tables, and the settings record),
// which the launcher reads and the host and the overlay fill.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

enum VantroLauncherResult {
    VANTRO_LAUNCHER_PLAY = 0,
    VANTRO_LAUNCHER_CLOSED = 1,
    VANTRO_LAUNCHER_WINDOW_FAILED = 2,
    VANTRO_LAUNCHER_RELAUNCH = 3,
    VANTRO_LAUNCHER_REGIONAL = 4,
};

// Filled by the host's disc-verify service; fixed layout.
struct VantroLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t iso9660;  // 1 a volume, 0 none, -1 the image did not open
    int32_t verdict;  // 1 ok, 2 warning, 3 refused
    int32_t reserved_a;
    int32_t content_ok;
    char reserved_text[65];
    char content_message[160];
    int32_t reserved_b;
    int32_t handoff;
    int32_t set_match;  // 0 not judged, 1 in the set, 2 not
    char expected[96];
};

// One row of the game's disc roster.
struct VantroLauncherCDisc {
    int32_t number;  // 0 or less: position plus 1
    const char* label;
    const char* path;
};

// The host's memory-card files for kind-2 cards (fixed slots). Every
// operation returns 0 on success.
struct VantroLauncherCMemcardOps {
    void* user;
    // Fills in-use bits (bit n: block n+1); 1 in *valid for a formatted card.
    int (*inspect)(void* user, const char* path, uint16_t* block_flags, int32_t* valid);
    // Writes a formatted card; refuses an existing file.
    int (*create)(void* user, const char* path);
};

// One setup job as the host runs it on the prepare thread. The job polls
// cancel between steps and reports fraction and text through progress.
typedef void (*VantroLauncherProgressFn)(void* job, float fraction, const char* text);
typedef int (*VantroLauncherBiosPrepareFn)(void* user, const char* input, char* message, int message_size,
                                           VantroLauncherProgressFn progress, void* job,
                                           const volatile int32_t* cancel);

// Netplay launch block: filled by the host's netplay settle step, copied whole.
struct VantroLauncherCNetplayLaunch {
    int32_t active;
    int32_t local_slot;
    int32_t reserved;
    char bind_address[64];
    char peer_address[64];
    uint32_t session;
    uint8_t rest[248 - 4 * 4 - 128];
};

// The host's netplay operations; the PlayStation host has none.
struct VantroLauncherCNetplayTable {
    int (*accept_record)(void* user, const char* record, size_t size, char* why, int why_size);
    int (*settle)(void* user, VantroLauncherCNetplayLaunch* out);
    const char* (*last_error)(void* user);
    void (*finish)(void* user);
    void* user;
};

}  // extern "C"
#include "vantro_launcher_mods.h"
extern "C" {

// Key-usage callback: fills names[scancode] with the host shortcut using it.
typedef void (*VantroLauncherKeyUsageFn)(const char* config_path, const char** names, int count);

struct VantroLauncherCGameInfo {
    const char* title;
    const char* console_name;  // "PLAYSTATION"
    const char* serial;
    const char* config_path;  // launcher-window.ini lives beside it
    const char* keybinds_path;
    const char* window_icon_path;
    const char* boxart_path;
    const VantroLauncherCDisc* discs;
    int32_t disc_count;
    int32_t disc_selection_locked;
    int32_t settings_preloaded;
    int32_t max_players;
    int32_t memcard_slot_count;
    int32_t multitap_offered;
    int32_t rewind_supported;
    // Capabilities (non-zero: offered)
    int32_t controller_kinds_offered;
    int32_t renderer_choice;
    int32_t internal_resolution_supported;
    int32_t bios_selectable;
    int32_t window_width_choice;
    int32_t vsync_choice;
    int32_t vsync_extended;
    int32_t widescreen_offered;
    int32_t key_bindings_supported;
    int32_t host_shortcuts;
    int32_t host_shortcut_count;
    int32_t msu1_supported;
    int32_t shader_choice;
    int32_t frame_blend_supported;
    int32_t run_ahead_supported;
    int32_t display_aspect_choice;
    int32_t view_mode_count;
    const char* const* renderer_labels;
    int32_t renderer_count;
    const int32_t* internal_resolution_values;
    const char* const* internal_resolution_labels;
    int32_t internal_resolution_count;
    // ROM patching: offered, the folder the patched image goes to, and the
    // patched image's SHA-1 this build expects (empty: any).
    int32_t rom_patch_offered;
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    // Games with passwords: a plain-text file, or a record inside a save file.
    const char* password_text_path;
    const char* password_save_path;
    int32_t password_save_min_size;
    int32_t password_record_offset;
    const char* rom_sidecar_name;
    int32_t sidecars_external;
    // Disc identification and verification; non-zero when it could judge.
    int (*disc_verify)(const char* path, VantroLauncherCDiscVerify* out);
    VantroLauncherCMemcardOps memcard;
    // BIOS: status text for the selected BIOS (1 usable, 2 usable once a build adds it, 0 refused)
    // and the prepare job; bios_prepare_builds: the job builds a BIOS in (else it only copies one).
    void* bios_user;
    int (*bios_verify)(void* user, const char* path, char* message, int message_size);
    VantroLauncherBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_status;
    int32_t bios_prepare_builds;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    // Remembers the chosen game image(s) and BIOS for the next start (disc.cfg, bios.cfg).
    void* persist_user;
    void (*persist_setup_discs)(void* user, const char* const* paths, int count, const char* bios_path);
    // Cover art: the service's URL template ("{serial}" in it) and the host's
    // download (0 fetched, 1 not found, 2 failed, 3 no tool); none in this build.
    const char* cover_url_template;
    int (*cover_fetch)(void* user, const char* url, const char* out_path);
    void* cover_user;
    const VantroLauncherCNetplayTable* netplay;
    const VantroLauncherCModProvider* mod_provider;
    VantroLauncherKeyUsageFn key_usage;
    // Frame interpolation offered: the Display page's row and its presentation target; the picture presets need it.
    int32_t frame_interpolation_offered;
    int32_t render_pipeline_offered;  // the render thread, present thread and smooth motion rows
    // Player 1's pointer devices the runtime emulates: the PlayStation mouse and the light gun.
    int32_t pointer_devices_offered;
    // Local players the game takes pads for (0: every player tab).
    int32_t local_players;
    // Why the Multitap box is greyed when the multitap is not offered (null: no box).
    const char* multitap_refusal;
    // The shader row's presets: their folder and extension (null: assets/shaders, GLSL).
    const char* shader_dir;
    const char* shader_extension;
    // The Memory Card Manager's service over the card files; none: not offered.
    const struct CardServiceApi* card_service;
    // The code-generation host's step (a project folder with the generator):
    // generate the game's sources from the disc, rebuild, and the build tools.
    int32_t codegen_host_present;
    int32_t codegen_setup_required;
    int32_t codegen_required_before_play;
    void (*persist_setup)(void* user, const char* disc, const char* bios_path);
    void* persist_setup_user;
    // Set-up jobs: (input, out, out size, message, message size, progress, job); 1 on success.
    int (*prepare_generate)(const char* input, char* out, int out_size, char* message, int message_size,
                            VantroLauncherProgressFn progress, void* job);
    int32_t codegen_generate_offered;
    const char* codegen_step_title;
    const char* codegen_busy_text;
    const char* codegen_done_text;
    const char* codegen_action_label;
    const char* codegen_action_description;
    int (*rebuild_game)(const char* input, char* out, int out_size, char* message, int message_size,
                        VantroLauncherProgressFn progress, void* job);
    const char* rebuild_busy_text;
    const char* rebuild_exit_text;
    int32_t rebuild_after_generate;
    int32_t rebuild_exits_for_relaunch;
    int (*pgo_optimize)(const char* input, char* out, int out_size, char* message, int message_size,
                        VantroLauncherProgressFn progress, void* job);
    const char* pgo_busy_text;
    const char* pgo_exit_text;
    // The FMV timing rebuild (sources generated again with the title's load timing, then rebuilt).
    int (*fmv_timing_optimize)(const char* input, char* out, int out_size, char* message, int message_size,
                               VantroLauncherProgressFn progress, void* job);
    const char* fmv_timing_busy_text;
    int32_t toolchain_step_offered;
    int (*toolchain_ready)(void);
    // mode 0 install from the zip (or check the installed tools), 1 download, 2 download an update.
    int (*ensure_toolchain)(int mode, const char* zip, char* message, int message_size,
                            VantroLauncherProgressFn progress, void* job);
    int (*toolchain_update_available)(char* current, int current_size, char* latest, int latest_size);
    const char* (*toolchain_repair_note)(void);
    // Fast-forward speed as a numerator over this scale (10: steps of 0.1) and its range;
    // 0: the shortcut section shows no speed controls.
    int32_t fast_forward_scale;
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    // The host shortcut whose pad button fires without Select held: index + 1, 0 none.
    int32_t direct_shortcut;
    // Each host shortcut's pad code when nothing is saved (host_shortcut_count entries).
    const int32_t* host_shortcut_pad_defaults;
    // The title's languages by label; the settings' Language is an index into them.
    const char* const* language_labels;
    int32_t language_count;
    // The host's defaults for Restore Defaults where they are the title's (picture smoothing, renderer); null: none.
    const struct VantroLauncherCSettings* settings_defaults;
    // Why the start refused the last Play, shown beside Play when the launcher opens again; null: none.
    const char* start_refusal;
};

// The settings the launcher reads and writes; the host copies what it keeps
// into its own settings after a Play.
struct VantroLauncherCSettings {
    int32_t OutputMethod;
    int32_t WindowScale;
    int32_t Fullscreen;
    int32_t IgnoreAspectRatio;
    int32_t LinearFiltering;
    int32_t Widescreen;
    int32_t reserved_a;
    int32_t EnableAudio;
    int32_t AudioFreq;
    int32_t Volume;
    int32_t Source[8];  // 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 light gun
    int32_t Deadzone[8];
    int32_t SkipLauncher;
    int32_t Msu1Enabled;
    char Msu1Dir[512];
    int32_t PadType[8];  // 1 digital, 2 analog
    int32_t DisplayAspect;
    int32_t WindowWidth;
    int32_t RendererKind;
    int32_t Supersampling;
    int32_t AntiAliasing;
    int32_t TextureFilter;
    int32_t ScreenKind;
    int32_t FrameInterpolation;
    int32_t InterpolationFps;
    int32_t SpuHighQuality;
    int32_t SkipFmv;
    int32_t TurboLoads;
    int32_t Language;
    char BiosPath[512];
    char MemcardPath[2][512];
    int32_t HostCard[2];
    char AudioDevice[128];
    char TransferPakRom[4][512];
    char TransferPakSave[4][512];
    int32_t N64PakKind[4];
    int32_t MouseSource;
    float MouseSensitivity;
    int32_t MouseInvertX;
    int32_t MouseInvertY;
    int32_t MouseBind[3];
    int32_t IntegerScale;
    int32_t HdPackEnabled;
    char HdPackDir[512];
    int32_t WidescreenCells;
    int32_t AdaptiveView;
    char PlayerName[64];
    VantroLauncherCNetplayLaunch NetplayLaunch;
    char Guid[8][40];
    float GyroSensitivity;
    int32_t ScalingFilter;
    int32_t AffineFilter;
    char SolarPostalCode[16];
    char SolarCountry[8];
    int32_t SolarSource;
    int32_t SolarLevel;
    int32_t SolarFullSun;
    int32_t DisplayLayout;
    int32_t reserved_b[2];
    int32_t Multitap;
    int32_t MultitapAnalog;
    int32_t AssistTools;
    int32_t Keys[8][24];
    int32_t Pads[8][24];
    int32_t FastForwardSpeed;
    int32_t AssistKeys[16];
    int32_t AssistPads[16];
    int32_t RewindDepth;
    int32_t RewindInterval;
    char IdentityName[64];
    char Shader[512];
    int32_t FmvFilter;
    int32_t VSync;
    int32_t RomPatchEnabled;
    char RomPatchPath[512];
    char RomPatchOutput[512];
    char RomPatchIdentity[41];
    char RomPatchCrc[9];
    int32_t RewindEnabled;
    int32_t DiscIndex;  // 1-based, 0 none
    int32_t VirtualStylus;
    int32_t FrameBlend;
    int32_t RunAhead;
    char Renderer[64];
    int32_t PadInstance[8];
    int32_t Scanlines;
    int32_t ScanlineStrength;
    int32_t NetplayDisplay;
    int32_t InternalResolution;
    int32_t ZapperMouse;
    int32_t ZapperCrosshair;
    int32_t RenderThread;
    int32_t PresentThread;
    int32_t SmoothMotion;
    int32_t FastForwardMode;
    int32_t AutomaticQuality;
    int32_t RecordReplay;
    char Identity[8][65];
    char Name[8][64];
    char Msu1Pack[64];
    int32_t MemcardEnabled[2];  // 1 the card is in its slot for the game
};

}  // extern "C"
