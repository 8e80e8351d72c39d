// The title's preference tables of game.toml ([localization], [runtime],
// [tovello_timing], [timing], [video], [launcher], [audio], [controller]) as
// one plain record. Every field has a default; has_* flags exist only where a
// consumer must tell an absent key from one given with the default value.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <toml.hpp>

namespace PSXVantroV4 {

// One selectable language: a code and the label that goes with it, kept in
// RuntimeConfig::languages. That list starts empty while RuntimeConfig::language starts as "en",
// so a default record names a language that has no entry in the list. Code that looks up the
// current language there has to cope with finding nothing.
struct RuntimeConfigLanguageOption {
    std::string code;
    std::string label;
    // Compares code and then label exactly, letter case included, so two options with the same
    // code but different labels are unequal. Having it also lets whole vectors of options be
    // compared with ==, which checks length and order as well.
    bool operator==(const RuntimeConfigLanguageOption&) const = default;
};

// One entry of RuntimeConfig::warm_cd_routes: a single arming sector number together with the list
// of sectors that belong to it. It is a plain value, so copying a route copies its sector list
// too.
struct RuntimeConfigWarmCdRoute {
    uint32_t arm_lba = 0;
    // The type does not enforce the bound: a default-built route has an empty list, which is
    // already outside it. Whoever fills a route has to check the count before adding it to the
    // record.
    std::vector<uint32_t> lbas;  // 1..64 sectors
    // Belongs to this route alone and starts at 32. The field of the same name in RuntimeConfig is
    // separate: it starts at 0 and is paired with has_instant_max_per_frame, so the two must not
    // be mixed up.
    uint32_t instant_max_per_frame = 32;
    // Sector lists are compared element by element in order, so {10, 11} and {11, 10} make two
    // different routes even when the other fields agree.
    bool operator==(const RuntimeConfigWarmCdRoute&) const = default;
};

// One element of RuntimeConfig::guest_cycle_scale_gate, held as four raw 32-bit numbers. The
// struct does no checking of its own, so combinations that make no sense have to be refused before
// an element is stored.
struct RuntimeConfigGuestCycleScaleGatePred {
    uint32_t addr = 0;
    // The default of 4 matches the byte width of the 32-bit mask and value fields below.
    uint32_t size = 4;
    // All bits set, so an AND with the default mask leaves a 32-bit word unchanged; a narrower
    // mask has to be given explicitly.
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t value = 0;
    // Compares the stored numbers as they are and does not apply the mask first. With mask 0xFF,
    // the values 0x001 and 0x101 share their low byte, yet the two elements are unequal.
    bool operator==(const RuntimeConfigGuestCycleScaleGatePred&) const = default;
};

// X(type, name, default), in the record's declared order.
#define PSXV_RUNTIME_CONFIG_FIELDS(X)                                   \
    X(bool, has_debug_port, false)                                      \
    X(uint16_t, debug_port, 0)                                          \
    X(std::string, language, "en")                                      \
    X(std::vector<LanguageOption>, languages, {})                       \
    X(bool, has_window_title, false)                                    \
    X(std::string, window_title, {})                                    \
    X(bool, has_controller, false)                                      \
    X(std::string, controller, {})                                      \
    X(bool, has_memcard_dir, false)                                     \
    X(std::filesystem::path, memcard_dir, {})                           \
    X(bool, has_disc_speed, false)                                      \
    X(std::string, disc_speed, {})                                      \
    X(bool, has_instant_max_per_frame, false)                           \
    X(uint32_t, instant_max_per_frame, 0)                               \
    X(std::vector<WarmCdRoute>, warm_cd_routes, {})                     \
    X(bool, fast_boot, false)                                           \
    X(bool, diraruvo, true)                                             \
    X(bool, bios_hle, true)                                             \
    X(bool, bios_hle_keep_intro, false)                                 \
    X(bool, hide_hidden_mod_features, false)                            \
    X(bool, hle_scheduler, true)                                        \
    X(bool, overlay_cache, false)                                       \
    X(bool, overlay_capture_history, false)                             \
    X(std::string, overlay_capture_persist_dir, {})                     \
    X(bool, turbo_loads, false)                                         \
    X(bool, has_turbo_loads, false)                                     \
    X(bool, fast_loading_optout, false)                                 \
    X(bool, offer_turbo_loads, false)                                   \
    X(bool, has_offer_turbo_loads, false)                               \
    X(bool, turbo_audio_sink, false)                                    \
    X(bool, idle_skip, false)                                           \
    X(bool, idle_skip_store_counters, false)                            \
    X(std::vector<uint32_t>, idle_skip_store_counter_sites, {})         \
    X(bool, has_overlay_autocompile_cmd, false)                         \
    X(std::string, overlay_autocompile_cmd, {})                         \
    X(bool, has_overlay_autocompile_cmd_tcc, false)                     \
    X(std::string, overlay_autocompile_cmd_tcc, {})                     \
    X(std::string, overlay_backend, {})                                 \
    X(bool, has_overlay_region_floor, false)                            \
    X(uint32_t, overlay_region_floor, 0)                                \
    X(std::vector<uint32_t>, overlay_native_block, {})                  \
    X(bool, has_tovello_timing, false)                                  \
    X(std::string, tovello_mode, "stock")                               \
    X(uint32_t, tovello_extra_early, 0)                                 \
    X(uint32_t, tovello_extra_late, 0)                                  \
    X(int32_t, supersampling, 1)                                        \
    X(int32_t, depth24_trailing_margin, 8)                              \
    X(int32_t, internal_resolution, 0)                                  \
    X(bool, dynamic_resolution, false)                                  \
    X(int32_t, dynamic_resolution_min, 720)                             \
    X(int32_t, resolution_reference_lines, 240)                         \
    X(int32_t, match_display_max_lines, 0)                              \
    X(int32_t, supersample_disable_at_lines, 0)                         \
    X(int32_t, window_width, 0)                                         \
    X(bool, antialiasing, true)                                         \
    X(int32_t, antialiasing_mode, 0)                                    \
    X(float, bloom, 0.0f)                                               \
    X(std::filesystem::path, post_shader, {})                           \
    X(int32_t, supersample_milli, 1000)                                 \
    X(int32_t, texture_filtering, 0)                                    \
    X(int32_t, fmv_filter, 0)                                           \
    X(int32_t, renderer, 1)                                             \
    X(bool, has_renderer, false)                                        \
    X(bool, geometry_correction, false)                                 \
    X(bool, perspective_texturing, false)                               \
    X(bool, pgxp_cpu_mode, false)                                       \
    X(double, pgxp_tolerance, 0.5)                                      \
    X(bool, has_pgxp_tolerance, false)                                  \
    X(bool, pgxp_position_fallback, true)                               \
    X(bool, has_pgxp_position_fallback, false)                          \
    X(bool, pgxp_preserve_projection, false)                            \
    X(bool, pgxp_depth_buffer, false)                                   \
    X(bool, fmv_chroma_smoothing, false)                                \
    X(int32_t, texture_lod, 0)                                          \
    X(int32_t, anisotropic_filtering, 1)                                \
    X(bool, accurate_blending, true)                                    \
    X(int32_t, dithering, 1)                                            \
    X(bool, pgxp_color_correction, false)                               \
    X(int32_t, pgxp_seam, 0)                                            \
    X(double, pgxp_depth_threshold, 4096.0)                             \
    X(bool, pgxp_mod_only, false)                                       \
    X(bool, offer_vulkan, false)                                        \
    X(bool, offer_render_pipeline, true)                                \
    X(bool, quick_controls, false)                                      \
    X(bool, texture_window_batching, false)                             \
    X(bool, render_thread, false)                                       \
    X(bool, frame_generation, false)                                    \
    X(int32_t, frame_generation_method, 0)                              \
    X(uint32_t, guest_cycle_scale, 1)                                   \
    X(bool, guest_cycle_scale_gated, false)                             \
    X(bool, guest_cycle_scale_batch, false)                             \
    X(std::vector<GuestCycleScaleGatePred>, guest_cycle_scale_gate, {}) \
    X(bool, present_thread, false)                                      \
    X(bool, low_latency_input, true)                                    \
    X(int32_t, vsync, 1)                                                \
    X(bool, frame_interpolation, false)                                 \
    X(int32_t, frame_interpolation_fps, 0)                              \
    X(bool, offer_frame_interpolation, true)                            \
    X(int32_t, crt_filter, 0)                                           \
    X(bool, scanlines, false)                                           \
    X(double, scanline_strength, 0.5)                                   \
    X(bool, auto_skip_fmv, false)                                       \
    X(bool, offer_skip_fmv, true)                                       \
    X(uint32_t, fmv_skip_total_table, 0)                                \
    X(uint32_t, fmv_skip_movie_id, 0)                                   \
    X(uint32_t, fmv_skip_end_total, 0)                                  \
    X(bool, fmv_skip_no_xa, false)                                      \
    X(int32_t, fmv_skip_no_xa_hold, 4)                                  \
    X(int32_t, aspect_num, 4)                                           \
    X(int32_t, aspect_den, 3)                                           \
    X(int32_t, buffer_ms, 180)                                          \
    X(bool, spu_hq, false)                                              \
    X(bool, has_pad_mode, false)                                        \
    X(int32_t, p1_mode, 1)                                              \
    X(int32_t, p2_mode, 1)                                              \
    X(bool, has_p1_device, false)                                       \
    X(bool, has_p2_device, false)                                       \
    X(std::string, p1_device, {})                                       \
    X(std::string, p2_device, {})                                       \
    X(bool, lock_mode, false)                                           \
    X(bool, lock_device, false)                                         \
    X(bool, has_deadzone, false)                                        \
    X(int32_t, deadzone, 0)                                             \
    X(bool, has_multitap_port, false)                                   \
    X(int32_t, multitap_port, 1)                                        \
    X(std::string, direct_shortcut, {})                                 \
    X(std::string, direct_shortcut_button, {})                          \
    X(bool, select_shortcuts, true)                                     \
    X(bool, experimental_jogcon_force_feedback, false)                  \
    X(bool, experimental_jogcon_force_feedback_invert, false)           \
    X(bool, has_multitap_analog, false)                                 \
    X(bool, multitap_analog, true)                                      \
    X(bool, has_multitap, false)                                        \
    X(bool, multitap, true)                                             \
    X(bool, legacy_pad_config, false)                                   \
    X(bool, has_anti_deadzone, false)                                   \
    X(int32_t, anti_deadzone, 0)

// The record the table readers fill in. They take it by reference and overwrite a field when its
// key is present, so the member defaults double as the values for absent keys: an empty [video],
// [launcher] or [audio] table leaves the record as it was constructed. It owns its strings, paths
// and vectors, so a copy is independent of the parsed TOML. The aliases below must stay ahead of
// the field expansion, because the list spells its element types as LanguageOption, WarmCdRoute
// and GuestCycleScaleGatePred.
struct RuntimeConfig {
    using LanguageOption = RuntimeConfigLanguageOption;
    using WarmCdRoute = RuntimeConfigWarmCdRoute;
    using GuestCycleScaleGatePred = RuntimeConfigGuestCycleScaleGatePred;
// Turns one row into a member with a default initialiser, so X(int32_t, vsync, 1) becomes "int32_t
// vsync = 1;" and a {} default gives an empty string, path or vector. The preprocessor splits
// arguments at commas even inside <> or {}, so a type such as std::map<int, int> or a default such
// as {1, 2} would break the row; give such a type an alias first.
#define PSXV_RC_MEMBER(type, name, def) type name = def;
    // Declares the whole list as members. A new field needs only a new row there, but the row's
    // place matters: the struct is an aggregate, so positional initialisation follows this order.
    // Where a has_* flag exists, test it before trusting the value. For instance, renderer is 1
    // both when the key is absent and when the file asks for 1, and only has_renderer separates
    // the two. Fields without a flag, such as supersampling, cannot make that distinction.
    PSXV_RUNTIME_CONFIG_FIELDS(PSXV_RC_MEMBER)
#undef PSXV_RC_MEMBER
};

// Reads the preference tables of a parsed game.toml. Returns a complete
// record or throws; paths are anchored on project_root.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

// "W:H", each 1..99, no narrower than 4:3 and no wider than 32:9.
bool parse_aspect_ratio(const std::string& text, int& width, int& height);

// Lowercased "digital" 2, "analog" 1; "hybrid" throws; anything else the fallback.
int pad_mode_from_string(const std::string& text, int fallback);

// Exact movie upload filter names: nearest 0, bilinear 1, sharp 2, bicubic 3, enhanced 4.
int video_fmv_filter_parse(const std::string& name, int* out);

}  // namespace PSXVantroV4

// Non-zero, with the value stored, when the whole text is a number in (0, 8].
extern "C" int psx_projection_scale_parse(const char* text, double* out);

namespace PSXVantroV4 {

// One row of the internal-resolution presets shared with presentation.
struct PsxIrPreset {
    // What the user writes in game.toml. resolution_code compares it without regard to letter
    // case, so two rows must not differ by case alone or the later one could never be chosen. It
    // points to a string literal, so nothing has to be freed.
    const char* word;
    // Display text for the preset. The configuration parser never matches against it, so it can be
    // reworded without changing which files are accepted.
    const char* label;
    // Shares one number space with plain line counts. Multipliers are -(100 + N), so 3x is -103;
    // named heights are their line count, so 4k is 2160; native is 1, display -1 and auto -2.
    // Plain counts start at 2, so they never collide with the special codes. No row uses 0, which
    // is the default of internal_resolution, so 0 there means that no resolution was given.
    int32_t code;
};
// The extent is 32 multipliers plus 9 named entries. It is part of the declared type, which lets
// other sources loop over the table with a range-for, so it has to change here and at the
// definition together.
extern const PsxIrPreset k_psx_ir_presets[41];

// Readers of the single tables, in reading order (split over two sources).
void runtime_config_read_localization(const toml::value& table, RuntimeConfig& rc);
// Takes project_root, as the [video] reader does, so that relative paths in the table can be
// anchored on the project instead of the process's working directory.
void runtime_config_read_runtime(const toml::value& table, const std::filesystem::path& project_root,
                                 RuntimeConfig& rc);
// The record arrives with has_tovello_timing false, tovello_mode "stock" and both extra values at
// 0, so those are the settings that stand when nothing is stored. The extras are unsigned and
// cannot hold a negative amount.
void runtime_config_read_tovello_timing(const toml::value& table, RuntimeConfig& rc);
void runtime_config_read_timing(const toml::value& table, RuntimeConfig& rc);
// Reports a bad value through config_fail at the first offending key. Fields handled earlier have
// been written by then, so a record whose read failed must be thrown away, not used as it stands.
void runtime_config_read_video(const toml::value& table, const std::filesystem::path& project_root, RuntimeConfig& rc);
// Touches quick_controls alone, so its place among the readers does not affect the others shown
// here.
void runtime_config_read_launcher(const toml::value& table, RuntimeConfig& rc);
// Fills buffer_ms and spu_hq and refuses a buffer outside 30..500. The default of 180 lies inside
// that range, so an absent key needs no check.
void runtime_config_read_audio(const toml::value& table, RuntimeConfig& rc);
// Several controller settings in the record come as a has_* flag and a value, for example
// has_deadzone with deadzone. A deadzone of 0 can be a deliberate choice, so consumers should look
// at the flag and not treat 0 as unset.
void runtime_config_read_controller(const toml::value& table, RuntimeConfig& rc);

}  // namespace PSXVantroV4
