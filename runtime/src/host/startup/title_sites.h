// The title's lists of guest sites that the configuration record does not
// carry: read from game.toml beside it, handed to the core and the
// widescreen layer at their places in the title hand-out.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

struct TitleSiteTables {
    // [runtime]
    std::vector<uint32_t> vsync_query_horizon_sites;
    std::vector<uint32_t> vsync_query_extra_horizon_sites;
    std::vector<uint32_t> draw_distance_clamp_sites;
    std::vector<uint32_t> immediate_sites;
    // [netplay]: the local viewport's width sites, and native-wide (true) or projection (false) rendering.
    std::vector<uint32_t> local_viewport_width_sites;
    std::optional<bool> local_viewport_native_wide;
};

// Throws std::runtime_error naming the table and key of a bad value; a file
// without these keys gives empty lists.
TitleSiteTables read_title_site_tables(const std::filesystem::path& game_toml);

void handout_netplay_local_viewport(const TitleSiteTables& t);
void handout_vsync_query_sites(const TitleSiteTables& t);
void handout_draw_distance_and_immediate_sites(const TitleSiteTables& t);
