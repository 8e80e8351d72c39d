/*
 * Passes the widescreen settings read from a title's game.toml to the widescreen layer through its
 * setters. The entry points keep no state here; each reads its config struct and calls out. Lists
 * travel as a pointer and a count, and lists of structs are first split into parallel arrays in
 * locals, whose pointers end with the scope that built them. The plain cull lists go over even
 * when empty, while the other title keys go over just when the title gives them. A manual view
 * anchor is logged with the rest but applied by a separate, later call.
 */
#include "enhance/widescreen/ws_title_config.h"

#include <cstdio>
#include <string>
#include <vector>

#include "enhance/enhance_faces.h"
#include "gpu/gpu_ws_prepass.h"
#include "psx_gte.h"
#include "psx_widescreen.h"
#include "common/log.h"

namespace {

// data() on an empty vector need not be null, so this makes an empty list arrive as null with a
// count of zero.
const uint32_t* data_of(const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); }
int32_t count_of(const std::vector<uint32_t>& v) { return int32_t(v.size()); }

}  // namespace

// Every plain list reaches its setter here, an empty one as null and zero. The vertex groups are
// the exception: with no groups their setter is not called.
void ws_configure_title_sites(const PSXVantroV4::WidescreenCull& c) {
// Expands one list name into its pointer and count, so the two arguments cannot come from
// different lists.
#define PSXV_WS_LIST(v) data_of(c.v), count_of(c.v)
    gpu_ws_set_cull_screen_x_sites(PSXV_WS_LIST(screen_x_sites));
    // The lists of one call all have the same type, so the compiler would not notice two of them
    // swapped; their order has to match the setter's parameters.
    gpu_ws_set_explicit_cull_sites(PSXV_WS_LIST(bias_sites), PSXV_WS_LIST(slti_sites), PSXV_WS_LIST(range_sites));
    gpu_ws_set_bias_lower_cull_sites(PSXV_WS_LIST(bias_lower_sites));
    gpu_ws_set_slti_lower_cull_sites(PSXV_WS_LIST(slti_lower_sites));
    gpu_ws_set_negsub_cull_sites(PSXV_WS_LIST(negsub_sites));
    gpu_ws_set_vxrange_cull_sites(PSXV_WS_LIST(vxrange_sites));
    gpu_ws_set_depth_cull_sites(PSXV_WS_LIST(depth_sites));
    gpu_ws_set_plane_nx_sites(PSXV_WS_LIST(plane_nx_sites));
    gpu_ws_set_xclip_load_sites(PSXV_WS_LIST(xclip_load_sites));
    gpu_ws_set_branch_cull_sites(PSXV_WS_LIST(bltz_sites), PSXV_WS_LIST(bgez_sites), PSXV_WS_LIST(branch_keep_sites));
    gpu_ws_set_clip_edge_x_load_sites(PSXV_WS_LIST(clip_edge_x_load_sites), 0);
    gpu_ws_set_cull_imms(PSXV_WS_LIST(screen_w_imms), PSXV_WS_LIST(screen_h_imms));
    gpu_ws_set_nclip_title_sites(PSXV_WS_LIST(nclip_exact_sites), PSXV_WS_LIST(nclip_keep_sites));
#undef PSXV_WS_LIST
    // a1 sites name the registers of the title's own widening hooks, which its
    // built-in module carries; the table has nothing to change in this build.
    if (!c.a1_sites.empty())
        PSX_I(WIDESCREEN,
              "game.toml [widescreen.cull] a1_sites: %zu site(s) listed; the title's module "
              "widens a1 at its own sites, these have no effect\n",
              c.a1_sites.size());
    // Both arrays grow in the same step, so index i names one site and its register, and a single
    // count covers both.
    std::vector<uint32_t> sxy_sites, sxy_regs;
    for (const PSXVantroV4::WidescreenSxySite& s : c.sxy) sxy_sites.push_back(s.site), sxy_regs.push_back(s.reg);
    gpu_ws_set_sxy_title_sites(data_of(sxy_sites), data_of(sxy_regs), count_of(sxy_sites));
    if (!c.sxy_groups.empty()) {
        const size_t n = c.sxy_groups.size();
        // One entry per group for the counts and guards, four per group for the vertices. Vertex j
        // of group i sits at 4 * i + j, so vertex 3 of group 2 is at 11.
        std::vector<uint32_t> counts(n), addrs(4 * n), words(4 * n), regs(4 * n), guard_addrs(n), guard_words(n);
        for (size_t i = 0; i < n; ++i) {
            const PSXVantroV4::WidescreenSxyGroup& g = c.sxy_groups[i];
            // The group's count travels separately; the loop below copies all four slots whatever
            // that count is, which keeps the stride at four.
            counts[i] = g.count, guard_addrs[i] = g.guard_site, guard_words[i] = g.guard_word;
            for (size_t j = 0; j < 4; ++j)
                addrs[4 * i + j] = g.site[j], words[4 * i + j] = g.word[j], regs[4 * i + j] = g.reg[j];
        }
        // The last argument is the number of groups, not the 4 * n length of the vertex arrays.
        gpu_ws_set_sxy_cull_sites(counts.data(), addrs.data(), words.data(), regs.data(), guard_addrs.data(),
                                  guard_words.data(), int32_t(n));
        PSX_I(WIDESCREEN, "game.toml [[widescreen.cull.sxy]]: %zu vertex group(s) handed over\n", n);
    }
    // The title's table names no cone threshold or forward vector: its sites
    // are counted and keep the game's own decisions.
    const PSXVantroV4::WidescreenAspectCone& ac = c.aspect_cone;
    // Parallel arrays again, one entry per cone site. The register numbers are narrowed to a byte,
    // which loses nothing for the CPU's registers 0 to 31.
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> obj, x, z, y;
    for (const PSXVantroV4::WidescreenConeSite& s : ac.sites) {
        addrs.push_back(s.site);
        obj.push_back(uint8_t(s.object_reg));
        x.push_back(uint8_t(s.x_reg));
        z.push_back(uint8_t(s.z_reg));
        y.push_back(uint8_t(s.y_reg));
    }
    // These offsets stand when the title has no cone table; a table that is present replaces all
    // three together.
    int32_t offsets[3] = {0, 2, 4};
    if (ac.present)
        for (int i = 0; i < 3; ++i) offsets[i] = int32_t(ac.forward_offsets[i]);
    // Called even without sites, since the offsets and the queue arrays go over in the same call.
    // The site count of zero then covers the empty register arrays, whose data() is passed without
    // a null check.
    gpu_ws_set_aspect_cone(addrs.empty() ? nullptr : addrs.data(), nullptr, nullptr, obj.data(), x.data(), z.data(),
                           y.data(), nullptr, int32_t(addrs.size()), 0, offsets, 0, 0, 0, ac.queue_count_addrs,
                           ac.queue_capacities, ac.queue_type_masks);
}

// Hands over the layout first and the sites second. Without a table the sites are cleared and the
// layout is left as it is.
void ws_configure_title_bg2d(const PSXVantroV4::WidescreenBg2d& b) {
    if (!b.present) {
        gpu_ws_set_bg2d_sites(nullptr, 0);
        return;
    }
    // An address the table leaves out keeps the layout's own.
    uint32_t layer = 0, ring = 0, map = 0, stride = 0;
    // Fetches the layer's current addresses, so that the next call can send them back for whatever
    // the title left out.
    gpu_ws_bg2d_layout(&layer, &ring, &map, &stride);
    // Zero means left out for the four addresses: a table giving just ring_base changes the ring
    // and returns the other three unchanged. The column, layer, stride and packet numbers have no
    // such fallback and go over even when zero.
    gpu_ws_bg2d_configure(b.layer_base ? b.layer_base : layer, b.ring_base ? b.ring_base : ring,
                          b.map_size_addr ? b.map_size_addr : map, b.layer_stride_addr ? b.layer_stride_addr : stride,
                          int32_t(b.ring_cols), int32_t(b.layer_count), int32_t(b.layer_struct_stride),
                          int32_t(b.packet_cap));
    // The setter gets these by position, so the order is part of the contract.
    const uint32_t sites[8] = {b.count_site,        b.startcol_site, b.startx_site, b.stream_left_site,
                               b.stream_right_site, b.bufbase_site,  b.cap_site,    b.init_func};
    // The second argument is the ring's column count, not the length of the array; nothing in the
    // call tells the setter that there are eight entries.
    gpu_ws_set_bg2d_sites(sites, int32_t(b.ring_cols));
}

namespace {

// Operand-matched sites as the layer's parallel arrays.
struct OperandArrays {
    // Index i is the same site in every array. values and scale_rt hold the same operand, unsigned
    // and signed, because the setters take different pointer types.
    std::vector<uint32_t> addrs, words, values;
    std::vector<int32_t> scale_rt, half_extents;
    // Each site is pushed to all the arrays in one pass, so they have equal lengths and n() can
    // count any of them.
    explicit OperandArrays(const std::vector<PSXVantroV4::WidescreenOperandSite>& sites) {
        for (const PSXVantroV4::WidescreenOperandSite& s : sites) {
            addrs.push_back(s.site);
            words.push_back(s.word);
            values.push_back(s.value);
            scale_rt.push_back(int32_t(s.value));
            half_extents.push_back(s.half_extent);
        }
    }
    int32_t n() const { return int32_t(addrs.size()); }
};

// The hand-over as one log line, so a run shows what the title configured.
struct Told {
    // Each entry brings its own leading space, so the final format string has none after its
    // colon. Empty text means that nothing was handed over.
    std::string text;
    // The wide parameter takes flags, pixel counts and list sizes alike; a flag shows as 0 or 1.
    void add(const char* key, long long v) { text += std::string(" ") + key + "=" + std::to_string(v); }
    void hex(const char* key, uint32_t v) {
        // "0x" and eight digits with the terminator need 11 bytes, so 16 is enough for any 32-bit
        // value.
        char b[16];
        std::snprintf(b, sizeof b, "0x%08X", v);
        text += std::string(" ") + key + "=" + b;
    }
};

}  // namespace

// Works through the keys group by group. The tests ask whether a key was given, not whether it is
// true or nonzero, so an explicit false or 0 is still handed over.
void ws_configure_title_widescreen(const PSXVantroV4::WidescreenTitle& t) {
    Told told;
    // One call carries both values, so either key triggers it and the absent one goes over as 0.
    if (t.sprite_anchor_addr || t.hud_sprite_squash) {
        // The mode and aspect are the session's; start-up only stores the title's two values.
        const uint32_t anchor = t.sprite_anchor_addr.value_or(0);
        const int32_t hud = t.hud_sprite_squash.value_or(false);
        gpu_ws_configure(4, 3, anchor, hud, 0);
        told.hex("sprite_anchor_addr", anchor);
        told.add("hud_sprite_squash", hud);
    }
    // Each row ties a log name to an optional in t, held by reference, and to its setter. Rows run
    // in the order written, and a new on/off key needs just another row.
    const struct {
        const char* key;
        const std::optional<bool>& v;
        void (*set)(int32_t);
    } flags[] = {{"auto_ui_in_place", t.auto_ui_in_place, gpu_ws_set_auto_ui_in_place},
                 {"auto_ui_proportional", t.auto_ui_proportional, gpu_ws_set_auto_ui_proportional},
                 {"full_2d", t.full_2d, gpu_ws_set_full_2d},
                 {"gte_game_mode", t.gte_game_mode, gpu_ws_set_gte_game_mode},
                 {"precise_nclip", t.precise_nclip, gpu_ws_set_precise_nclip},
                 {"nw_hud_corners", t.nw_hud_corners, gpu_ws_set_nw_hud_corners},
                 {"nw_backdrop", t.nw_backdrop, gpu_ws_set_nw_backdrop},
                 {"nw_flat_backdrop", t.nw_flat_backdrop, gpu_ws_set_nw_flat_backdrop},
                 {"nw_phase_backdrop", t.nw_phase_backdrop, gpu_ws_set_nw_phase_backdrop},
                 {"clear_reveal", t.clear_reveal, gpu_ws_set_clear_reveal}};
    for (const auto& f : flags)
        if (f.v) {
            // An explicit false arrives as 0 and overrides the layer's default; an absent key
            // never gets here.
            f.set(*f.v);
            told.add(f.key, *f.v);
        }
    // The pair shares one setter, so a missing half is filled in: a percentage of 50 alone sends
    // false and 50.
    if (t.nw_textured_edges || t.nw_textured_edge_pct) {
        gpu_ws_set_nw_textured_edges(t.nw_textured_edges.value_or(false), t.nw_textured_edge_pct.value_or(0));
        told.add("nw_textured_edges", t.nw_textured_edges.value_or(false));
        told.add("nw_textured_edge_pct", t.nw_textured_edge_pct.value_or(0));
    }
    // Logs what the setter returns, which need not be the value the title asked for.
    if (t.wide_fast) told.add("wide_fast", enhance_gl::set_wide_fast(*t.wide_fast));
    if (t.cull_guard_pixels) {
        gpu_ws_set_cull_guard_pixels(*t.cull_guard_pixels);
        told.add("cull_guard_pixels", *t.cull_guard_pixels);
    }
    if (t.activation_guard_pixels) {
        gpu_ws_set_activation_guard_pixels(*t.activation_guard_pixels);
        told.add("activation_guard_pixels", *t.activation_guard_pixels);
    }
    if (t.has_gameplay_state_gate) {
        gpu_ws_set_gameplay_state_gate(t.gameplay_state_addr, t.gameplay_state_values.data(),
                                       int32_t(t.gameplay_state_values.size()));
        told.hex("gameplay_state_addr", t.gameplay_state_addr);
        told.add("gameplay_state_values", (long long)t.gameplay_state_values.size());
    }
    if (t.has_left_hud_packets) {
        gpu_ws_set_nw_left_hud_packet_range(t.left_hud_packet_lo, t.left_hud_packet_hi);
        told.hex("nw_left_hud_lo", t.left_hud_packet_lo);
        told.hex("nw_left_hud_hi", t.left_hud_packet_hi);
    }
    // Bounds are considered only together with an anchor; without one, bounds given by the title
    // are not handed over.
    if (t.has_view_anchor) {
        gpu_ws_set_view_anchor(t.view_camera_addr, t.view_min_addr, t.view_max_addr, t.view_active_addr);
        told.hex("view_camera_addr", t.view_camera_addr);
        // After the anchor: setting the anchor drops any bounds override.
        if (t.view_bounds_min && gpu_ws_set_view_bounds_override(1, *t.view_bounds_min, *t.view_bounds_max)) {
            // Reached only when the layer accepted the override, so refused bounds do not show in
            // the log line.
            told.add("view_bounds_min", *t.view_bounds_min);
            told.add("view_bounds_max", *t.view_bounds_max);
        }
    }
    if (!t.backdrop_sites.empty()) {
        psx_ws_set_backdrop_sites(t.backdrop_sites.data(), int32_t(t.backdrop_sites.size()));
        // The count is asked back from the layer after the call, so the log shows what it holds
        // rather than the list's length.
        told.add("backdrop_sites", psx_ws_backdrop_site_count());
    }
    if (!t.dome_sites.empty()) {
        gte_ws_configure_dome_sites(t.dome_sites.data(), int(t.dome_sites.size()));
        told.add("dome_sites", gte_ws_dome_site_count());
    }
    // A list the title leaves out is not handed over: the layer's own stays.
    if (const OperandArrays a(t.keep); a.n()) {
        // The arrays live until the end of this if statement, and the pointers are valid no longer
        // than that.
        gpu_ws_set_cull_keep_sites(a.addrs.data(), a.words.data(), a.values.data(), a.n());
        told.add("keep", a.n());
    }
    if (const OperandArrays a(t.packed_x); a.n()) {
        gpu_ws_set_packed_x_sites(a.addrs.data(), a.words.data(), a.n());
        told.add("packed_x", a.n());
    }
    if (const OperandArrays a(t.masked_reject); a.n()) {
        gpu_ws_set_masked_reject_sites(a.addrs.data(), a.words.data(), a.values.data(), a.n());
        told.add("masked_reject", a.n());
    }
    if (const OperandArrays a(t.scale); a.n()) {
        // The one setter here that takes the signed operands and the half extents.
        gpu_ws_set_cull_scale_sites(a.addrs.data(), a.words.data(), a.scale_rt.data(), a.half_extents.data(), a.n());
        told.add("scale", a.n());
    }
    if (const OperandArrays a(t.angle); a.n()) {
        gpu_ws_set_angle_sites(a.addrs.data(), a.words.data(), a.n());
        told.add("angle", a.n());
    }
    if (const OperandArrays a(t.signed_x_bound); a.n()) {
        gpu_ws_set_signed_x_bound_sites(a.addrs.data(), a.words.data(), a.n());
        told.add("signed_x_bound", a.n());
    }
    if (t.auto_backdrop_hooks) told.add("auto_backdrop_hooks", *t.auto_backdrop_hooks);
    // Only logged here; ws_configure_title_view applies it.
    if (t.manual_view_anchor) told.add("manual_view_anchor", *t.manual_view_anchor);
    if (!told.text.empty()) PSX_I(WIDESCREEN, "game.toml hands over:%s\n", told.text.c_str());
}

// A given anchor of 0 is still applied, since the test is for presence; without the key no call is
// made.
void ws_configure_title_view(const PSXVantroV4::WidescreenTitle& t) {
    if (t.manual_view_anchor) gpu_ws_set_manual_view_anchor(1, *t.manual_view_anchor);
}
