// The user's settings.toml: reader, writer and the path forms it stores.
// Every optional value carries a has_* flag; the writer writes exactly the
// keys whose flag is set, so untouched keys keep following game.toml.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace PSXVantroV4 {

// Optional values: O(type, name, default) gives has_<name> and <name>.
#define PSXV_USER_SETTINGS_OPTIONAL(O)          \
    O(int32_t, renderer, 1)                     \
    O(int32_t, window_width, 1280)              \
    O(double, fov_scale, 1.0)                   \
    O(bool, auto_skip_fmv, false)               \
    O(bool, turbo_loads, false)                 \
    O(bool, fast_boot, false)                   \
    O(bool, bios_hle, false)                    \
    O(int32_t, fullscreen, 0)                   \
    O(bool, low_latency_input, true)            \
    O(bool, render_thread, false)               \
    O(bool, present_thread, false)              \
    O(bool, frame_generation, false)            \
    O(int32_t, vsync, 1)                        \
    O(bool, frame_interpolation, false)         \
    O(int32_t, frame_interpolation_fps, 0)      \
    O(bool, adaptive_view, false)               \
    O(int32_t, volume, 100)                     \
    O(int32_t, rewind_pad, 1272)                \
    O(int32_t, save_state_menu_pad, 2040)       \
    O(double, fast_forward_speed, 4.0)          \
    O(int32_t, fast_forward_pad, 1528)          \
    O(int32_t, fast_forward_toggle_pad, 0)      \
    O(bool, skip_launcher, false)               \
    O(std::string, player_name, {})             \
    O(std::string, lobby_url, {})               \
    O(std::filesystem::path, bios_path, {})     \
    O(std::filesystem::path, disc_path, {})     \
    O(int32_t, disc_selected, 1)                \
    O(std::filesystem::path, disc_patch, {})    \
    O(std::filesystem::path, memcard_dir, {})   \
    O(std::filesystem::path, memcard_card1, {}) \
    O(std::filesystem::path, memcard_card2, {}) \
    O(bool, memcard_enable1, true)              \
    O(bool, memcard_enable2, true)              \
    O(bool, multitap, true)                     \
    O(bool, multitap_analog, true)              \
    O(double, mouse_sensitivity, 1.0)           \
    O(bool, mouse_capture, true)                \
    O(bool, jogcon_force_feedback, false)       \
    O(int32_t, deadzone, 3277)                  \
    O(std::string, language, "en")              \
    O(std::string, tovello_mode, "stock")       \
    O(int32_t, tovello_extra_early, 0)          \
    O(int32_t, tovello_extra_late, 0)

// How the last load went; parse_failed is set only for syntax_error, the one
// case where start-up moves the file aside.
enum class UserSettingsLoad { defaults, loaded, unreadable, syntax_error };

struct UserSettings {
    int32_t settings_format = 0;
    bool legacy_builtin_settings_migrated = false;
    bool parse_failed = false;
    bool legacy_boot_keys_dropped = false;
    UserSettingsLoad load_status = UserSettingsLoad::defaults;

#define PSXV_US_MEMBER(type, name, def) \
    bool has_##name = false;            \
    type name = def;
    PSXV_USER_SETTINGS_OPTIONAL(PSXV_US_MEMBER)
#undef PSXV_US_MEMBER

    bool has_aspect_ratio = false;
    int32_t aspect_num = 4;
    int32_t aspect_den = 3;
    bool has_fast_forward_mode = false;
    bool fast_forward_toggle = false;  // "toggle" true, "hold" false

    // Ports 1..5 at indices 0..4; a port's analog and mode keys share port_mode.
    std::array<bool, 5> has_port_device{};
    std::array<std::string, 5> port_device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, 5> has_port_mode{};
    std::array<int32_t, 5> port_mode{1, 1, 1, 1, 1};
    std::array<bool, 5> has_port_deadzone{};
    std::array<int32_t, 5> port_deadzone{3277, 3277, 3277, 3277, 3277};

    // Extra player settings by "section.key", byte-wise ordered.
    std::map<std::string, std::string> extra_settings;
};

UserSettings load_user_settings(const std::filesystem::path& path);

// The whole file text the writer produces for path (paths made relative to
// its folder), and the crash-safe write of it into the file there, whose
// comments, unknown tables and keys the writer does not own stay as they were.
std::string user_settings_to_toml(const std::filesystem::path& path, const UserSettings& settings);
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

std::filesystem::path relative_to_folder(const std::filesystem::path& path, const std::filesystem::path& folder,
                                         const std::filesystem::path& second_root);
void set_user_settings_install_root(const std::filesystem::path& root);

// Extra player settings by id, as text; set stores only a value the row accepts.
bool player_setting_typed_get(const UserSettings& settings, const std::string& id, std::string& value);
void player_setting_typed_set(UserSettings& settings, const std::string& id, const std::string& value);

}  // namespace PSXVantroV4
