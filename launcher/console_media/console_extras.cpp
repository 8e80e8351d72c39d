/*
 * Changes the settings behind the launcher's extra console options, after checking that the host
 * offers them. Most functions fetch the state attached to the model with launcher_console_media
 * and do nothing when there is none, which also covers a null model. Values from the user are
 * trimmed, cut or clamped before they reach m->settings. The MSU-1 patch and the peripheral rows
 * do more: one writes a new ROM file and switches the model to it, the other calls back into the
 * host.
 */
#include "launcher/console_media/console_extras.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "launcher/app/launcher_model.h"
#include "launcher/console_media/console_media.h"
#include "launcher/console_pages/console_pages.h"
#include "launcher/jobs/rom_patch.h"
#include "vantro_atomic_file.h"
#include "common/log.h"

namespace {

std::string trimmed(const char* text) { return text_trim(text, " \t"); }

// Trims before cutting, so leading blanks do not use up the keep limit. Null text clears the
// field.
void set_text(char* field, size_t size, const char* text, size_t keep) {
    const std::string s = text ? trimmed(text).substr(0, keep) : std::string();
    lm_copy(field, size, s.c_str());
}

// Takes the capability as a pointer to member, so one test serves every flag. Any nonzero value
// counts as offered.
bool offered(const LauncherModel* m, int32_t LauncherConsoleMediaInfo::*flag) {
    const LauncherConsoleMedia* c = launcher_console_media(m);
    return c && c->info.*flag;
}

}  // namespace

// Accepts a name that exactly matches one in the host's list and is shorter than 64 characters. An
// empty name clears the choice, but also needs a nonempty list. A false result leaves the setting
// unchanged.
bool launcher_model_set_msu1_pack(LauncherModel* m, const char* name) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c || !m->game.msu1_supported || !c->info.msu1_packs || c->info.msu1_pack_count < 1 || !name) return false;
    if (!*name) {
        m->settings.Msu1Pack[0] = 0;
        return true;
    }
    for (int i = 0; i < c->info.msu1_pack_count; ++i)
        if (c->info.msu1_packs[i] && !std::strcmp(c->info.msu1_packs[i], name) && std::strlen(name) < 64) {
            lm_copy(m->settings.Msu1Pack, sizeof m->settings.Msu1Pack, name);
            return true;
        }
    return false;
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->game.msu1_supported) m->settings.Msu1Enabled = !m->settings.Msu1Enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* folder) {
    if (m) lm_copy(m->settings.Msu1Dir, sizeof m->settings.Msu1Dir, folder);
}

// Cuts the path into folder, stem and extension and puts ".msu1" before the extension:
// "title.v1.sfc" gives "title.v1.msu1.sfc". A result longer than 599 characters is cut.
void lm_msu1_target_path(const char* game_path, char out[600]) {
    const std::string g = game_path ? game_path : "";
    const size_t slash = g.find_last_of("/\\");
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = g.rfind('.');
    // A dot in a folder name is no extension: in "a.b/game" the dot is at 1 and the name starts at
    // 4, so the result is "a.b/game.msu1".
    if (dot == std::string::npos || dot < name_at) dot = g.size();
    std::snprintf(out, 600, "%.*s%.*s.msu1%s", int(name_at), g.c_str(), int(dot - name_at), g.c_str() + name_at,
                  g.c_str() + dot);
}

// Each failure returns before msu1_patch_done is set and leaves the prompt at 1, so the patch can
// be tried again.
void launcher_model_apply_msu1_patch(LauncherModel* m) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c || c->msu1_patch_prompt != 1 || m->rom_state != 1 || !c->info.msu1_patch_path || !*c->info.msu1_patch_path)
        return;
    std::vector<uint8_t> rom, patch, out;
    std::string err;
    if (!rom_patch_read_file(m->rom_path, kRomPatchMaxBytes, rom, err) ||
        !rom_patch_read_file(c->info.msu1_patch_path, kRomPatchMaxBytes, patch, err))
        return;
    const RomPatchFormat kind = rom_patch_detect(patch.data(), patch.size());
    // Detection can report other patch formats, but just these two go on to rom_patch_apply.
    if ((kind != ROM_PATCH_IPS && kind != ROM_PATCH_IPS32) ||
        !rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), out, err)) {
        PSX_E(NONE, "launcher: IPS patch failed (%s)\n", c->info.msu1_patch_path);
        return;
    }
    char target[600];
    lm_msu1_target_path(m->rom_path, target);
    // The patched image is published whole; the source image is never written.
    if (!vantro_atomic_file_store(target, out.data(), out.size())) {
        PSX_E(NONE, "launcher: cannot write %s\n", target);
        return;
    }
    PSX_I(NONE, "launcher: wrote MSU-1 patched ROM: %s\n", target);
    // Set before the ROM changes, so whatever launcher_model_set_rom runs already sees the patch
    // as done.
    c->msu1_patch_done = 1;
    launcher_model_set_rom(m, target);
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (c && c->msu1_patch_prompt == 1) {
        c->msu1_patch_prompt = 0;
        c->msu1_patch_done = 1;
    }
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (offered(m, &LauncherConsoleMediaInfo::solar_offered))
        set_text(m->settings.SolarPostalCode, sizeof m->settings.SolarPostalCode, text, 15);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (offered(m, &LauncherConsoleMediaInfo::solar_offered))
        set_text(m->settings.SolarCountry, sizeof m->settings.SolarCountry, text, 7);
}

void launcher_model_set_solar_source(LauncherModel* m, bool live) {
    if (offered(m, &LauncherConsoleMediaInfo::solar_offered)) m->settings.SolarSource = live ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int step) {
    // Clamps to 0 through 8: -3 becomes 0 and 12 becomes 8.
    if (offered(m, &LauncherConsoleMediaInfo::solar_offered))
        m->settings.SolarLevel = step < 0 ? 0 : step > 8 ? 8 : step;
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int level) {
    // Clamps to 300 through 1200, so 0 is stored as 300.
    if (offered(m, &LauncherConsoleMediaInfo::solar_offered))
        m->settings.SolarFullSun = level < 300 ? 300 : level > 1200 ? 1200 : level;
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (offered(m, &LauncherConsoleMediaInfo::integer_scale_offered))
        m->settings.IntegerScale = !m->settings.IntegerScale;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (offered(m, &LauncherConsoleMediaInfo::hdpack_offered)) m->settings.HdPackEnabled = !m->settings.HdPackEnabled;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* folder) {
    if (m) lm_copy(m->settings.HdPackDir, sizeof m->settings.HdPackDir, folder);
}

namespace {
// flag refers into the attached state, so the flip is seen at once by launcher_console_media's
// callers.
void toggle_zapper(LauncherModel* m, bool mouse) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c || c->info.zapper_offered != 1) return;
    int32_t& flag = mouse ? c->zapper_mouse : c->zapper_crosshair;
    flag = !flag;
    // The binds call takes both switches, so the unchanged one goes along. Otherwise the choice is
    // stored in the settings as 1 or -1; 0 would not do for off, because
    // launcher_console_media_attach reads any value from 0 up as on.
    if (m->game.key_bindings_supported != 1) launcher_binds_set_zapper(c->zapper_mouse, c->zapper_crosshair);
    else (mouse ? m->settings.ZapperMouse : m->settings.ZapperCrosshair) = flag ? 1 : -1;
}
}  // namespace

void launcher_model_toggle_zapper_mouse(LauncherModel* m) { toggle_zapper(m, true); }
void launcher_model_toggle_zapper_crosshair(LauncherModel* m) { toggle_zapper(m, false); }

// Checks the choice, then lets the host's callback do the attaching. On any failure the row's
// attached_device and attached keep their earlier values, and a failure past the first check
// leaves a message in the row.
bool launcher_model_set_peripheral(LauncherModel* m, int row, const LauncherPeripheralDevice* device) {
    LauncherConsoleMedia* c = launcher_console_media(m);
    if (!c || !c->info.peripheral_rows || row < 0 || !device || !c->info.peripheral_attach ||
        row >= c->info.peripheral_count)
        return false;
    LauncherPeripheralRow& r = c->info.peripheral_rows[row];
    // The path must end inside its array before anything reads it as a string.
    const bool terminated = std::memchr(device->path, 0, sizeof device->path) != nullptr;
    if (!r.options || device->option < 0 || device->option >= r.option_count || !terminated ||
        (r.options[device->option].needs_image && !device->path[0])) {
        lm_copy(r.message, sizeof r.message, "Select a valid device and image first.");
        return false;
    }
    // Cleared so that, after a failed callback, an empty message shows that the host gave no
    // reason and the general text is needed.
    r.message[0] = 0;
    if (c->info.peripheral_attach(c->info.peripheral_user, row, device, r.message, sizeof r.message)) {
        r.attached_device = *device;
        r.attached = 1;
        return true;
    }
    if (!r.message[0]) lm_copy(r.message, sizeof r.message, "The device could not be attached.");
    return false;
}
