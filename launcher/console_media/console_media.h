// Media and extras that other consoles' hosts offer beside the game: N64
// Transfer Paks, native saves, presets, MSU-1 packs, the solar sensor,
// display options, the Zapper and peripheral rows. A host offers them by
// attaching a table to the model; without one (the PlayStation host) every
// operation finds its capability absent and does nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct LauncherModel;
struct VantroLauncherCModPreset;

struct LauncherTpakInfo {
    int32_t rom_refused;
    int32_t save_refused;
    char message[192];
};

struct LauncherPeripheralDevice {
    int32_t option;
    char path[1024];
};

struct LauncherPeripheralOption {
    const char* label;  // not read by the launcher
    int32_t needs_image;
};

struct LauncherPeripheralRow {
    const LauncherPeripheralOption* options;
    int32_t option_count;
    LauncherPeripheralDevice attached_device;
    int32_t attached;
    char message[256];
};

struct LauncherConsoleMediaInfo {
    int32_t tpak_offered;
    int32_t tpak_ports;
    void* tpak_ctx;
    int (*tpak_inspect)(void* ctx, const char* rom, const char* save, LauncherTpakInfo* out);
    const char* native_save_path_fixed;
    const char* (*native_save_path)(void* user, const char* rom_path);
    void* native_save_path_user;
    uint64_t native_save_expected_size;
    const char* const* msu1_packs;  // pack names
    int32_t msu1_pack_count;
    const char* msu1_patch_path;
    int32_t msu1_patch_prompt;
    int32_t solar_offered;
    int32_t integer_scale_offered;
    int32_t hdpack_offered;
    int32_t zapper_offered;
    LauncherPeripheralRow* peripheral_rows;
    int32_t peripheral_count;
    int (*peripheral_attach)(void* user, int row, const LauncherPeripheralDevice* device, char* message, int size);
    void* peripheral_user;
};

// The per-model state the operations keep; null until a host attaches.
struct LauncherConsoleMedia {
    LauncherConsoleMediaInfo info;
    LauncherTpakInfo tpak_info[4];
    int32_t tpak_info_valid[4];
    char tpak_message[4][192];
    uint8_t tpak_rom_readable[4];
    uint8_t tpak_save_readable[4];
    char native_save_message[256];
    char content_message[256];
    int32_t msu1_patch_prompt;
    int32_t msu1_patch_done;
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
};

void launcher_console_media_attach(LauncherModel* m, const LauncherConsoleMediaInfo* info);
void launcher_console_media_detach(LauncherModel* m);
LauncherConsoleMedia* launcher_console_media(const LauncherModel* m);

int launcher_model_tpak_ports(const LauncherModel* m);
bool launcher_model_tpak_enabled(const LauncherModel* m, int port);
void launcher_model_toggle_tpak(LauncherModel* m, int port);
void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int port);
void launcher_model_refresh_tpak_files(LauncherModel* m);
void lm_refresh_tpak_files(LauncherModel* m, int port);
bool launcher_model_tpak_file_readable(const char* path);
int launcher_model_tpak_blocking_port(const LauncherModel* m);
int vantro_launcher_set_n64_pak_options(int count, int32_t* table);
int launcher_model_n64_pak_options(void);
int launcher_model_n64_pak_kind(const LauncherModel* m, int port);
void launcher_model_set_n64_pak_kind(LauncherModel* m, int port, int kind);

long launcher_native_save_size(const char* path);
const char* launcher_model_native_save_path(const LauncherModel* m);
void launcher_model_import_sram(LauncherModel* m, const char* source);
void launcher_model_clear_sram(LauncherModel* m);

void launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);

FILE* lm_fopen_utf8(const char* path, const char* mode);
bool lm_copy_file(const char* source, const char* target);
void lm_remove_utf8(const char* path);
// The path as UTF-16 in a new allocation (free() it); null with errno 22
// for text that is not UTF-8.
char16_t* lm_native_save_path_wide(const char* path);
bool lm_is_dir_utf8(const char* path);
