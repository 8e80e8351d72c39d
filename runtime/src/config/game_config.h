// The title's game.toml as one record: its own tables ([game], the widescreen
// cull and background-layer tables) and the preference tables (RuntimeConfig).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/runtime_config.h"

namespace PSXVantroV4 {

// [widescreen.cull] lists of guest instruction sites, hex texts in the file.
// clang-format off
#define PSXV_WS_CULL_SITE_LISTS(X)                                                              \
    X(bias_sites) X(bias_lower_sites) X(range_sites) X(a1_sites) X(screen_x_sites) X(slti_sites) \
    X(slti_lower_sites) X(bltz_sites) X(negsub_sites) X(vxrange_sites) X(depth_sites)            \
    X(plane_nx_sites) X(xclip_load_sites) X(nclip_keep_sites) X(nclip_exact_sites)               \
    X(branch_keep_sites) X(bgez_sites) X(clip_edge_x_load_sites) X(screen_w_imms) X(screen_h_imms)
// clang-format on

// [widescreen.bg2d] guest addresses (0 when absent) and counts with their defaults.
// clang-format off
#define PSXV_WS_BG2D_ADDRESSES(X)                                                            \
    X(count_site) X(startcol_site) X(startx_site) X(stream_left_site) X(stream_right_site)    \
    X(bufbase_site) X(cap_site) X(layer_base) X(ring_base) X(map_size_addr) X(layer_stride_addr) \
    X(init_func)
// clang-format on
#define PSXV_WS_BG2D_COUNTS(X) X(ring_cols, 64) X(layer_count, 3) X(layer_struct_stride, 84) X(packet_cap, 1000)

// Register indices a cone site uses when neither the site nor the table names one.
constexpr uint32_t kConeDefaultObjectReg = 4;  // a0
constexpr uint32_t kConeDefaultXReg = 8;       // t0
constexpr uint32_t kConeDefaultZReg = 10;      // t2
constexpr uint32_t kConeDefaultYReg = 9;       // t1

struct WidescreenSxySite {
    uint32_t site = 0;
    uint32_t reg = 0;
};

// One polygon's screen-XY ANDs (3 or 4 vertices), taken only while the guard
// word and every vertex's instruction still hold.
struct WidescreenSxyGroup {
    uint32_t count = 0;
    uint32_t site[4] = {}, word[4] = {}, reg[4] = {};
    uint32_t guard_site = 0, guard_word = 0;
};

struct WidescreenConeSite {
    uint32_t site = 0;
    uint32_t object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;
};

struct WidescreenAspectCone {
    bool present = false;
    uint32_t forward_offsets[3] = {};
    uint32_t queue_capacities[3] = {};
    uint32_t queue_count_addrs[3] = {};
    uint32_t queue_type_masks[3] = {};
    std::vector<WidescreenConeSite> sites;
};

struct WidescreenCull {
#define PSXV_WS_LIST_MEMBER(name) std::vector<uint32_t> name;
    PSXV_WS_CULL_SITE_LISTS(PSXV_WS_LIST_MEMBER)
#undef PSXV_WS_LIST_MEMBER
    std::vector<WidescreenSxySite> sxy;
    std::vector<WidescreenSxyGroup> sxy_groups;  // at most 64
    WidescreenAspectCone aspect_cone;
};

struct WidescreenBg2d {
    bool present = false;
#define PSXV_WS_ADDR_MEMBER(name) uint32_t name = 0;
    PSXV_WS_BG2D_ADDRESSES(PSXV_WS_ADDR_MEMBER)
#undef PSXV_WS_ADDR_MEMBER
#define PSXV_WS_COUNT_MEMBER(name, def) uint32_t name = def;
    PSXV_WS_BG2D_COUNTS(PSXV_WS_COUNT_MEMBER)
#undef PSXV_WS_COUNT_MEMBER
};

// Operand-matched [widescreen.cull] sites: the address and the instruction
// word expected there, with the kind's own value (keep: the result 0/1;
// masked reject: the mask; scale: 1 to scale rt, 0 to scale rs).
struct WidescreenOperandSite {
    uint32_t site = 0;
    uint32_t word = 0;
    uint32_t value = 0;
    int32_t half_extent = 0;  // scale sites only
};

// [[widescreen.cull.<kind>]] tables of operand-matched sites.
#define PSXV_WS_OPERAND_KINDS(X) X(keep) X(packed_x) X(masked_reject) X(scale) X(angle) X(signed_x_bound)

// The [widescreen] switches, addresses and lists beside the cull tables; a
// key left out stays unset, so the layer keeps its own default.
struct WidescreenTitle {
    std::optional<uint32_t> sprite_anchor_addr;
    std::optional<bool> hud_sprite_squash, auto_ui_in_place, auto_ui_proportional, full_2d, gte_game_mode,
        precise_nclip, nw_hud_corners, nw_backdrop, nw_flat_backdrop, nw_phase_backdrop, nw_textured_edges,
        clear_reveal, wide_fast, auto_backdrop_hooks;
    std::optional<int32_t> nw_textured_edge_pct, cull_guard_pixels, activation_guard_pixels, manual_view_anchor;
    bool has_gameplay_state_gate = false;
    uint32_t gameplay_state_addr = 0;
    std::vector<uint32_t> gameplay_state_values;
    bool has_left_hud_packets = false;
    uint32_t left_hud_packet_lo = 0, left_hud_packet_hi = 0;
    // [widescreen.view_anchor]: camera X, least and greatest camera X, active byte.
    bool has_view_anchor = false;
    uint32_t view_camera_addr = 0, view_min_addr = 0, view_max_addr = 0, view_active_addr = 0;
    // Optional fixed least and greatest camera X, read instead of the two bound addresses.
    std::optional<int32_t> view_bounds_min, view_bounds_max;
    std::vector<uint32_t> backdrop_sites;  // at most 16
    std::vector<uint32_t> dome_sites;      // at most 32
#define PSXV_WS_OPERAND_MEMBER(name) std::vector<WidescreenOperandSite> name;
    PSXV_WS_OPERAND_KINDS(PSXV_WS_OPERAND_MEMBER)
#undef PSXV_WS_OPERAND_MEMBER
};

// One disc of the title's program set ([[game.discs]]).
struct GameDiscEntry {
    std::filesystem::path path;  // anchored on the project root
    std::string serial;          // boot serial, may be empty
    std::string netplay_fp;      // table-of-contents fingerprint for online play, may be empty
};

struct GameConfig {
    std::filesystem::path path;          // game.toml as loaded
    std::filesystem::path project_root;  // base of project-relative paths
    // [game]
    std::string name;
    std::string serial;
    std::filesystem::path exe;  // boot executable, anchored on the project root
    bool has_load_address = false;
    uint32_t load_address = 0;
    bool has_text_end = false;
    uint32_t text_end = 0;
    bool has_code_range = false;
    uint32_t code_start = 0;
    uint32_t code_end = 0;
    std::vector<std::string> required_disc_sha256;  // 64 lower-case hex digits each
    std::vector<std::string> required_disc_fps;
    // The program-set roster, disc 1 first, and the set discs this program boots (1-based).
    std::vector<GameDiscEntry> discs;
    std::vector<int> program_discs;
    // [widescreen]: the game renders wide (off: squash mode), the automatic
    // screen-X cull hooks and the automatic UI squash; then [widescreen.cull], [widescreen.bg2d]
    bool ws_native_wide = true;
    bool ws_auto_cull_hooks = false;
    bool ws_auto_ui_squash = false;
    WidescreenCull ws_cull;
    WidescreenBg2d ws_bg2d;
    WidescreenTitle ws;
    RuntimeConfig runtime;
};

// Reads game.toml. Throws std::runtime_error with the whole message (or
// toml11's type error) on any problem; nothing partial is returned.
GameConfig load_game_config(const std::filesystem::path& path);

// Key of the overlay cache: CRC-32 over the site lists that change generated code.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

}  // namespace PSXVantroV4
