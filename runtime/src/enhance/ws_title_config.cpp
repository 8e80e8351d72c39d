#include "enhance/ws_title_config.h"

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
#undef PSXV_WS_LIST
}
