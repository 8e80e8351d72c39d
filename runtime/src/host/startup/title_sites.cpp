/*
 * Reads lists of guest code addresses and the netplay viewport mode from game.toml, then hands
 * them to the subsystems that act on them. Reading and handing out are separate steps joined by
 * TitleSiteTables, so each group can be delivered at its own moment in start-up. Absent tables and
 * keys simply leave a list empty, while entries of the wrong type throw.
 */
#include "host/startup/title_sites.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "config/toml_front.h"
#include "config/toml_util.h"
#include "psx_idle_skip.h"
#include "psx_mod_memory.h"
#include "psx_widescreen.h"
#include "common/log.h"

namespace {

// Produces texts such as: [runtime] immediate_sites must be a list of hex address strings.
[[noreturn]] void refuse(const std::string& table, const char* key, const std::string& why) {
    throw std::runtime_error("[" + table + "] " + key + " " + why);
}

// A list of guest addresses written as hex texts ("0x80012345"), as the title's other site lists are.
void read_sites(const toml::value* table, const std::string& name, const char* key, std::vector<uint32_t>& out) {
    // A missing table or key is valid and leaves out as it was.
    if (!table) return;
    const toml::value* v = PSXVantroV4::toml_find(*table, key);
    if (!v) return;
    if (!v->is_array()) refuse(name, key, "must be a list of hex address strings");
    for (const toml::value& e : v->as_array()) {
        if (!e.is_string()) refuse(name, key, "must be a list of hex address strings");
        out.push_back(PSXVantroV4::parse_hex(e.as_string().str, name + "." + key));
    }
}

// The result points into root and is null when the table is absent, so root has to outlive it.
const toml::value* table_of(const toml::value& root, const char* name) {
    const toml::value* t = PSXVantroV4::toml_find(root, name);
    if (t && !t->is_table()) throw std::runtime_error(std::string("[") + name + "] must be a table");
    return t;
}

}  // namespace

TitleSiteTables read_title_site_tables(const std::filesystem::path& game_toml) {
    TitleSiteTables t;
    const toml::value root = PSXVantroV4::toml_parse_file(game_toml);
    const toml::value* rt = table_of(root, "runtime");
    read_sites(rt, "runtime", "vsync_query_horizon_sites", t.vsync_query_horizon_sites);
    read_sites(rt, "runtime", "vsync_query_extra_horizon_sites", t.vsync_query_extra_horizon_sites);
    read_sites(rt, "runtime", "draw_distance_clamp_sites", t.draw_distance_clamp_sites);
    read_sites(rt, "runtime", "immediate_sites", t.immediate_sites);
    const toml::value* np = table_of(root, "netplay");
    read_sites(np, "netplay", "local_viewport_width_sites", t.local_viewport_width_sites);
    if (const toml::value* r = np ? PSXVantroV4::toml_find(*np, "local_viewport_rendering") : nullptr) {
        // A value that is not a string becomes an empty word and is refused by the same test as a
        // misspelt one.
        const std::string word = r->is_string() ? r->as_string().str : std::string();
        if (word != "native_wide" && word != "projection")
            refuse("netplay", "local_viewport_rendering", "must be \"native_wide\" or \"projection\"");
        // Assigned only when the key is present, so an explicit "projection" (false) remains
        // distinguishable from no choice at all.
        t.local_viewport_native_wide = word == "native_wide";
    }
    return t;
}

// The setters run even with empty tables, passing a count of 0 and projection rendering.
void handout_netplay_local_viewport(const TitleSiteTables& t) {
    const auto& w = t.local_viewport_width_sites;
    gpu_ws_set_local_viewport_width_sites(w.data(), int32_t(w.size()));
    gpu_ws_set_local_viewport_native_wide(t.local_viewport_native_wide.value_or(false) ? 1 : 0);
    // Tests whether a mode was given, not which one: an explicit "projection" is logged even
    // without any width sites.
    if (!w.empty() || t.local_viewport_native_wide)
        PSX_I(MAIN, "netplay local viewport: %d width site(s), %s rendering\n",
              int(psx_ws_local_viewport_width_site_count()),
              t.local_viewport_native_wide.value_or(false) ? "native-wide" : "projection");
}

// Sites are added one by one and nothing is cleared first, unlike the setters that take a whole
// list.
void handout_vsync_query_sites(const TitleSiteTables& t) {
    for (uint32_t a : t.vsync_query_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(a);
    for (uint32_t a : t.vsync_query_extra_horizon_sites) psx_vsync_query_hle_add_extra_event_horizon_site(a);
}

void handout_draw_distance_and_immediate_sites(const TitleSiteTables& t) {
    const auto& c = t.draw_distance_clamp_sites;
    const auto& i = t.immediate_sites;
    psx_draw_distance_set_clamp_sites(c.data(), uint32_t(c.size()));
    psx_mod_immediate_set_sites(i.data(), uint32_t(i.size()));
    // The counts printed are those the subsystems report after the hand-over, not the lengths of
    // the lists.
    if (!c.empty() || !i.empty())
        PSX_I(MAIN, "%u draw-distance clamp site(s), %u immediate site(s)\n", unsigned(psx_draw_distance_site_count()),
              unsigned(psx_mod_immediate_site_count()));
}
