/*
 * Hands a title's cull site lists and its aspect cone table to the widescreen layer in one pass.
 * Lists go over as pointer and count, and the cone sites are first split into parallel arrays in
 * locals.
 */
#include "enhance/ws_title_config.h"

#include <vector>

#include "psx_widescreen.h"

namespace {

// Gives a definite null for an empty list, which data() alone does not promise.
const uint32_t* data_of(const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); }
int32_t count_of(const std::vector<uint32_t>& v) { return int32_t(v.size()); }

}  // namespace

// Every setter is called even for an empty list, which arrives as null and zero.
void ws_configure_title_sites(const PSXVantroV4::WidescreenCull& c) {
// Takes pointer and count from the same list, so they always match.
#define PSXV_WS_LIST(v) data_of(c.v), count_of(c.v)
    gpu_ws_set_cull_screen_x_sites(PSXV_WS_LIST(screen_x_sites));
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
#undef PSXV_WS_LIST
    // The title's table names no cone threshold or forward vector: its sites
    // are counted and keep the game's own decisions.
    const PSXVantroV4::WidescreenAspectCone& ac = c.aspect_cone;
    // Index i is one cone site in all five arrays.
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> obj, x, z, y;
    for (const PSXVantroV4::WidescreenConeSite& s : ac.sites) {
        addrs.push_back(s.site);
        obj.push_back(uint8_t(s.object_reg));
        x.push_back(uint8_t(s.x_reg));
        z.push_back(uint8_t(s.z_reg));
        y.push_back(uint8_t(s.y_reg));
    }
    // Kept when the title has no cone table.
    int32_t offsets[3] = {0, 2, 4};
    if (ac.present)
        for (int i = 0; i < 3; ++i) offsets[i] = int32_t(ac.forward_offsets[i]);
    // Runs without sites too, because the offsets and queue arrays travel in the same call.
    gpu_ws_set_aspect_cone(addrs.empty() ? nullptr : addrs.data(), nullptr, nullptr, obj.data(), x.data(), z.data(),
                           y.data(), nullptr, int32_t(addrs.size()), 0, offsets, 0, 0, 0, ac.queue_count_addrs,
                           ac.queue_capacities, ac.queue_type_masks);
}
