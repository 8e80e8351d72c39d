// The built-in "psx.hd-textures" plugin: at activation it hands the feature's
// "pack" folder and its two switches to the HD texture session.
#include "mods/runtime/mod_builtin_hd_textures.h"

#include <cstdio>
#include <cstring>

#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "psx_hd_textures.h"
#include "common/log.h"

namespace {

bool option_true(const char* id, bool unreadable) {
    char value[16] = {};
    if (!psx_mod_current_option_value(id, value, sizeof value)) return unreadable;
    return std::strcmp(value, "true") == 0;
}

void builtin_hd_textures_activate() {
    // Replacements stay on when the option cannot be read; dumping needs an explicit yes.
    const bool replacements = option_true("replacements", true);
    const bool dump = option_true("dump", false);
    psx_mod_set_hd_texture_pack("pack", replacements, dump);
}

// Static initialisation registers the plugin before the plan is resolved; the
// build keeps this unit linked by naming the registration function.
const int s_registered = psx_register_builtin_hd_textures_plugin();

}  // namespace

extern "C" {

int psx_register_builtin_hd_textures_plugin(void) {
    return PSXVantroV4::mod_register_activation_plugin("psx.hd-textures", builtin_hd_textures_activate) ? 1 : 0;
}

int psx_mod_set_hd_texture_pack(const char* resource, int replacements, int dump) {
    char path[4096];
    if (!psx_mod_current_resource_path(resource, path, sizeof path)) {
        PSX_I(MAIN, "HD textures require a selected pack folder\n");
        return 0;
    }
    char err[512] = {};
    if (!gpu_hd_textures_configure(path, replacements, dump, err, sizeof err)) {
        PSX_I(MAIN, "HD textures: %s\n", err);
        return 0;
    }
    PSX_I(MAIN, "HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
          dump ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int enable) {
    HdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    if (!d.root || !*d.root) return 0;
    gpu_hd_textures_set_dump_enabled(enable);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
    char err[512] = {};
    const int r = gpu_hd_textures_reload(err, sizeof err);
    if (r) return r;
    PSX_I(MAIN, "HD textures: %s\n", err);
    return 0;
}

}  // extern "C"
