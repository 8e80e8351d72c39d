// The settings pages' rows: a muted label with its control right-aligned (or,
// on the PlayStation settings page, in a label column), and the cards built
// from them: display, audio, input and system, and the shader row.
#pragma once
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct SettingsChoice {
    int value;
    const char* label;
};
extern const SettingsChoice kVsyncChoices[4], kScaleChoices[6], kRunAheadChoices[5];
extern bool g_psx_compact_settings;

void row_label_right(const char* label, const LauncherTheme* t, float control_w);
float settings_fit_w(const char* label, const LauncherTheme* t, float content_w, bool arrow);
void settings_measure_label(const char* text, void* max_width);
int settings_combo_row(const char* label, const LauncherTheme* t, const char* id, const SettingsChoice* choices,
                       int rows, int current);
// A button that steps a cycle, as wide as its widest label.
bool settings_cycle_row(const char* label, const LauncherTheme* t, const char* id, LauncherModel* m,
                        void (*cycle)(LauncherModel*), const char* (*label_of)(const LauncherModel*));

bool video_card_grows(const LauncherModel* m);
void draw_display_controls(LauncherModel* m, const LauncherTheme* t);
void draw_audio_controls(LauncherModel* m, const LauncherTheme* t);
void draw_input_controls(LauncherModel* m, const LauncherTheme* t);
void draw_system_controls(LauncherModel* m, const LauncherTheme* t);
int draw_audio_buffer_slider(const char* id, int* ms);
void request_bios_picker(LauncherModel* m, const char* title, bool in_wizard);

// Shader presets under the assets' shaders folder.
struct ShaderPresetEntry {
    std::string name, path;
};
// Chooses a preset by the name the shader row shows ("" for none), as picking it there does; 0 when none has it.
int launcher_choose_shader_preset(LauncherModel* m, const char* name);
// The presets below root of the given extension (".pfx"); none given: GLSL presets (".glsl", ".glslp").
const std::vector<ShaderPresetEntry>& refresh_shader_presets(const std::string& root, const char* extension = nullptr);
bool shader_path_matches(const std::string& preset_path, const std::string& stored, const std::string& root);
// The path stored for a chosen preset: relative to the presets folder (or
// absolute), so it names the same file whatever the working folder.
std::string shader_store_path(const std::string& preset_path, const std::string& root);
void draw_shader_row(LauncherModel* m, const LauncherTheme* t);
