// Built-in module "kw1.widescreen": picks the display aspect and side fill at
// activation and widens five of the title's screen-space bounds by the
// widened X margin just before the title culls against them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "enhance/enhance_session_face.h"
#include "cpu_state.h"
#include "mods/builtin/widescreen/ws_kw1_sites.h"
#include "mods/builtin/widescreen/ws_kw1_modules.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "psx_widescreen.h"

extern "C" {
void psx_mod_counter_add(const char* name, uint32_t amount);
}

namespace {

constexpr const char* kPlugin = "kw1.widescreen";
constexpr int kT2 = 10, kA1 = 5, kT6 = 14;

uint32_t margin() { return uint32_t(psx_mod_widescreen_x_margin()); }

// Only the low half of t2 is treated as the bound, so the upper half is put back unchanged. The
// sum stops at 1023. With a margin of 53, 0x00010140 (bound 320) becomes 0x00010175 (bound 373).
void kw1_widen_vertex_bound(CPUState* cpu, uint32_t) {
    uint32_t& t2 = cpu->gpr[kT2];
    const uint32_t v = (t2 & 0xFFFFu) + margin();
    t2 = (t2 & 0xFFFF0000u) | (v < 1023u ? v : 1023u);
    psx_mod_counter_add("kw1.widescreen.vertex_bound", 1);
}

void kw1_widen_a1(CPUState* cpu, uint32_t pc) {
    cpu->gpr[kA1] += margin();
    // The hook serves five sites and changes a1 the same way at each; pc only picks the counter.
    // Masking drops the segment bits, so 0x80010000 and 0x00010000 compare equal.
    const bool cell = (pc & 0x1FFFFFFFu) == (ws::k_kw1_sites[ws::KW1_WS_CELL_BOUND].pc & 0x1FFFFFFFu);
    psx_mod_counter_add(cell ? "kw1.widescreen.cell_bound" : "kw1.widescreen.origin_test", 1);
}

void kw1_widen_size_right(CPUState* cpu, uint32_t) {
    // Wraps like a signed subtraction: 10 minus a margin of 53 leaves 0xFFFFFFD5, which is -43.
    cpu->gpr[kT6] -= margin();
    psx_mod_counter_add("kw1.widescreen.size_right", 1);
}

void kw1_widen_size_left(CPUState* cpu, uint32_t) {
    cpu->gpr[kT6] += margin();
    psx_mod_counter_add("kw1.widescreen.size_left", 1);
}

struct SideFill {
    const char* name;
    uint32_t mode;
};
constexpr SideFill k_side_fills[] = {{"black", 0}, {"mirror", 1}, {"stretch", 2}, {"repeat", 3}};

bool env_text(const char* name, const char*& out) {
    out = psx_env_get(name);
    return out != nullptr;
}

// A malformed or zero aspect returns before anything is set, and a malformed variable does not
// fall back to the option.
void kw1_widescreen_activate() {
    unsigned w = 0, h = 0;
    bool fit = false;
    const char* env = nullptr;
    char option[16];
    // An empty variable counts as unset and leaves the choice to the option. The variable is
    // written 16:9, the option 16_9.
    if (env_text("KW1_WIDESCREEN", env) && *env) {
        if (std::strcmp(env, "fit") == 0) fit = true;
        else if (std::sscanf(env, "%u:%u", &w, &h) != 2) return;
    } else {
        if (!psx_mod_current_option_value("aspect", option, sizeof option)) return;
        if (std::strcmp(option, "fit") == 0) fit = true;
        else if (std::sscanf(option, "%u_%u", &w, &h) != 2) return;
    }
    if (fit) w = 16, h = 9;
    if (w == 0 || h == 0) return;
    // Cross-multiplying in 64 bits compares the ratios without rounding or overflow: 8:6 gives 24
    // == 24 and leaves the display alone.
    if (3ull * w == 4ull * h) return;
    // 32:9 gives 288 > 189 and is cut to 21:9.
    if (9ull * w > 21ull * h) w = 21, h = 9;
    if (!enhance_session::set_fixed_display_aspect(w, h)) return;
    if (fit) enhance_session::set_adaptive_display_aspect(21, 9);
    gpu_ws_set_band_extension(1);

    const char* fill = nullptr;
    if (!(env_text("KW1_SIDE_FILL", env) && *env)) {
        if (!psx_mod_current_option_value("side_fill", option, sizeof option)) return;
        fill = option;
    } else {
        fill = env;
    }
    // A name outside the table matches nothing and leaves the fill as it was.
    for (const SideFill& f : k_side_fills)
        if (std::strcmp(fill, f.name) == 0) enhance_session::set_side_fill(f.mode);
}

}  // namespace

extern "C" int kw1_register_widescreen(void) {
    using namespace PSXVantroV4;
    static const ws::Kw1Hook k_hooks[] = {
        {ws::KW1_WS_VERTEX_BOUND, kw1_widen_vertex_bound},
        {ws::KW1_WS_CELL_BOUND, kw1_widen_a1},
        {ws::KW1_WS_SIZE_RIGHT, kw1_widen_size_right},
        {ws::KW1_WS_SIZE_LEFT, kw1_widen_size_left},
        {ws::KW1_WS_ORIGIN_0, kw1_widen_a1},
        {ws::KW1_WS_ORIGIN_1, kw1_widen_a1},
        {ws::KW1_WS_ORIGIN_2, kw1_widen_a1},
        {ws::KW1_WS_ORIGIN_3, kw1_widen_a1},
    };
    int ok = psx_mod_register_activation_plugin(kPlugin, kw1_widescreen_activate);
    // The &= does not short-circuit, so the hooks are registered even when the first call returned
    // 0.
    ok &= ws::register_kw1_hooks(kPlugin, k_hooks, sizeof k_hooks / sizeof k_hooks[0]);
    return ok;
}
