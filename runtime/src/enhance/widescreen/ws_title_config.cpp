#include "enhance/widescreen/ws_title_config.h"

#include <cstdio>
#include <vector>

#include "psx_widescreen.h"

namespace {

const uint32_t* data_of(const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); }
int32_t count_of(const std::vector<uint32_t>& v) { return int32_t(v.size()); }

}  // namespace

void ws_configure_title_sites(const PSXVantroV4::WidescreenCull& c) {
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
    gpu_ws_set_nclip_title_sites(PSXV_WS_LIST(nclip_exact_sites), PSXV_WS_LIST(nclip_keep_sites));
#undef PSXV_WS_LIST
    // a1 sites name the registers of the title's own widening hooks, which its
    // built-in module carries; the table has nothing to change in this build.
    if (!c.a1_sites.empty())
        std::printf("[widescreen] game.toml [widescreen.cull] a1_sites: %zu site(s) listed; the title's module "
                    "widens a1 at its own sites, these have no effect\n",
                    c.a1_sites.size());
    std::vector<uint32_t> sxy_sites, sxy_regs;
    for (const PSXVantroV4::WidescreenSxySite& s : c.sxy) sxy_sites.push_back(s.site), sxy_regs.push_back(s.reg);
    gpu_ws_set_sxy_title_sites(data_of(sxy_sites), data_of(sxy_regs), count_of(sxy_sites));
    // The title's table names no cone threshold or forward vector: its sites
    // are counted and keep the game's own decisions.
    const PSXVantroV4::WidescreenAspectCone& ac = c.aspect_cone;
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> obj, x, z, y;
    for (const PSXVantroV4::WidescreenConeSite& s : ac.sites) {
        addrs.push_back(s.site);
        obj.push_back(uint8_t(s.object_reg));
        x.push_back(uint8_t(s.x_reg));
        z.push_back(uint8_t(s.z_reg));
        y.push_back(uint8_t(s.y_reg));
    }
    int32_t offsets[3] = {0, 2, 4};
    if (ac.present)
        for (int i = 0; i < 3; ++i) offsets[i] = int32_t(ac.forward_offsets[i]);
    gpu_ws_set_aspect_cone(addrs.empty() ? nullptr : addrs.data(), nullptr, nullptr, obj.data(), x.data(), z.data(),
                           y.data(), nullptr, int32_t(addrs.size()), 0, offsets, 0, 0, 0, ac.queue_count_addrs,
                           ac.queue_capacities, ac.queue_type_masks);
}

void ws_configure_title_bg2d(const PSXVantroV4::WidescreenBg2d& b) {
    if (!b.present) {
        gpu_ws_set_bg2d_sites(nullptr, 0);
        return;
    }
    // An address the table leaves out keeps the layout's own.
    uint32_t layer = 0, ring = 0, map = 0, stride = 0;
    gpu_ws_bg2d_layout(&layer, &ring, &map, &stride);
    gpu_ws_bg2d_configure(b.layer_base ? b.layer_base : layer, b.ring_base ? b.ring_base : ring,
                          b.map_size_addr ? b.map_size_addr : map, b.layer_stride_addr ? b.layer_stride_addr : stride,
                          int32_t(b.ring_cols), int32_t(b.layer_count), int32_t(b.layer_struct_stride),
                          int32_t(b.packet_cap));
    const uint32_t sites[8] = {b.count_site,        b.startcol_site, b.startx_site, b.stream_left_site,
                               b.stream_right_site, b.bufbase_site,  b.cap_site,    b.init_func};
    gpu_ws_set_bg2d_sites(sites, int32_t(b.ring_cols));
}
