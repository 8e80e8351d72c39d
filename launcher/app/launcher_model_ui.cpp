// The model's side of the main screen's requests: restoring default
// settings, the skip-launcher confirmation, the announced launch and the
// small questions the header and footer ask.
#include <cstdio>
#include <cstring>

#include "launcher/input/launcher_binds.h"
#include "launcher/app/launcher_model.h"

// A null model and a running job both read as no, so the question can't be opened while a job is
// still at work on the model.
int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && !m->job_running; }
void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (launcher_model_can_restore_defaults(m)) m->restore_confirm = 1;
}
void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_confirm = 0;
}

namespace {

// Every runtime row of the pages back to unset: the game's own value, as in a fresh folder.
void unset_runtime_rows(LauncherModel* m) {
    // The provider is an optional table of callbacks. All four used below are tested first, so a
    // provider lacking one leaves the rows as they are instead of calling through null.
    const VantroLauncherCModProvider* p = m->game.mod_provider;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !p->feature_set_option) return;
    for (int i = 0, n = p->feature_count(p->context); i < n; ++i) {
        VantroLauncherCModFeature f{};
        // Features of other packages are skipped, so the options of installed mods keep their
        // values.
        if (!p->feature_get(p->context, i, &f) || std::strcmp(f.package_id, "psx.runtime.settings")) continue;
        for (int k = 0; k < f.option_count; ++k) {
            VantroLauncherCModOption o{};
            // The null value is what unsets the option; passing a default text here would store a
            // choice instead.
            if (p->feature_option_get(p->context, f.package_id, f.id, k, &o))
                p->feature_set_option(p->context, f.package_id, f.id, o.id, nullptr);
        }
    }
}

}  // namespace

// Puts the game's defaults in place, then brings the rewind and run-ahead values into range,
// unsets the runtime rows and resets the bindings. Without a defaults table the stored settings
// stay, but the later steps still run.
void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m) return;
    m->restore_confirm = 0;
    VantroLauncherCSettings& s = m->settings;
    if (const VantroLauncherCSettings* d = m->game.settings_defaults) {
        // The disc, BIOS, cards and patch are the player's things, not settings: they stay.
        const VantroLauncherCSettings kept = s;
        // The whole struct is overwritten and the kept fields are put back one by one. A new field
        // that belongs to the player needs its own keep below, or a restore resets it.
        s = *d;
        // Copies bytes because some of these fields are arrays, which can't be assigned. Both
        // arguments are references, so sizeof gives the full array size and not that of a pointer.
        const auto keep = [](auto& now, const auto& was) { std::memcpy(&now, &was, sizeof now); };
        keep(s.RecordReplay, kept.RecordReplay), keep(s.DiscIndex, kept.DiscIndex), keep(s.BiosPath, kept.BiosPath);
        keep(s.MemcardPath, kept.MemcardPath), keep(s.MemcardEnabled, kept.MemcardEnabled);
        keep(s.HostCard, kept.HostCard), keep(s.RomPatchEnabled, kept.RomPatchEnabled);
        keep(s.RomPatchPath, kept.RomPatchPath), keep(s.RomPatchOutput, kept.RomPatchOutput);
        keep(s.RomPatchIdentity, kept.RomPatchIdentity), keep(s.RomPatchCrc, kept.RomPatchCrc);
    }
    if (s.RewindDepth != 50 && s.RewindDepth != 100 && s.RewindDepth != 150 && s.RewindDepth != 200) s.RewindDepth = 50;
    if (s.RewindInterval != 1 && s.RewindInterval != 4 && s.RewindInterval != 8 && s.RewindInterval != 12 &&
        s.RewindInterval != 15)
        s.RewindInterval = 15;
    // Held to 0 through 4: a stored -1 becomes 0 and a 7 becomes 4.
    s.RunAhead = s.RunAhead < 0 ? 0 : s.RunAhead > 4 ? 4 : s.RunAhead;
    unset_runtime_rows(m);
    // Every player's keys and pad inputs back to the built-in layout, the hotkeys to theirs.
    for (int p = 1; p <= m->max_players; ++p) launcher_binds_reset_player(m, p);
    launcher_binds_reset_hotkeys(m);
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    // Turning it off needs no question; turning it on asks first.
    if (m->settings.SkipLauncher) m->settings.SkipLauncher = 0;
    else m->skip_confirm = 1;
}
void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.SkipLauncher = 1;
    m->skip_confirm = 0;
}
void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm = 0;
}

// Starts the launch only from state 0, so repeated requests while one is under way change nothing.
void launcher_model_launch_request(LauncherModel* m) {
    if (m && m->launch_state == 0) m->launch_state = 1;
}

// Meant to be polled. After a request the first call moves state 1 to 2 and returns 0, the second
// moves 2 to 3 and returns 1, and later calls return 0. The caller thus gets one pass between
// request and launch, and the launch is reported once.
int launcher_model_launch_due(LauncherModel* m) {
    if (!m) return 0;
    if (m->launch_state == 1) {
        m->launch_state = 2;
        return 0;
    }
    if (m->launch_state != 2 || m->close_request) return 0;  // a pending close holds the launch
    m->launch_state = 3;
    return 1;
}

// A failure goes back to state 0, which lets launcher_model_launch_request work again. After a
// success the state stays 3 and further requests are ignored.
void launcher_model_launch_finish(LauncherModel* m, int ok) {
    if (!m) return;
    m->launch_state = ok ? 3 : 0;
    if (!ok) m->launch_announced = 0;
}

int launcher_model_can_open_mods(const LauncherModel* m) { return m && m->rom_state && m->disc_verdict != 3; }

// Asks only whether paths are known; no file is opened here. One disc without a path is enough to
// make the answer depend on the loaded image, and an empty disc set counts as ready.
int launcher_model_rom_sources_ready(const LauncherModel* m) {
    if (!m) return 0;
    for (int i = 0; i < m->disc_count; ++i)
        if (!launcher_model_disc_effective_path(m, i)[0]) return m->rom_state != 0;
    return 1;
}

// Uses the disc's own label, else its number, else its place in the set: index 1 with neither
// gives "Disc 2". An index out of range writes an empty text, so the returned buffer can be shown
// in every case.
const char* launcher_model_disc_label(const LauncherModel* m, int i, char* out, size_t size) {
    if (!m || i < 0 || i >= m->disc_count) {
        std::snprintf(out, size, "%s", "");
    } else if (m->discs && m->discs[i].label && m->discs[i].label[0]) {
        std::snprintf(out, size, "%s", m->discs[i].label);
    } else {
        const int n = m->discs && m->discs[i].number > 0 ? m->discs[i].number : i + 1;
        std::snprintf(out, size, "Disc %d", n);
    }
    return out;
}

// Returns the change in scroll position, negative for up and 0 when the item and its margin
// already fit. With a view of 0 to 100 and a margin of 10, an item at 90 to 120 gives 30. One at
// 20 to 200 is too tall and gives 10, which stops at its top.
float launcher_model_scroll_into_view(float item_top, float item_bottom, float view_top, float view_bottom,
                                      float margin) {
    const float want_top = item_top - margin, want_bottom = item_bottom + margin;
    if (want_top < view_top) return want_top - view_top;
    if (want_bottom > view_bottom) {
        // Scroll down to show the bottom, but never past the item's top.
        const float down = want_bottom - view_bottom, room = want_top - view_top;
        return down < room ? down : room;
    }
    return 0;
}

// A count outside 1 to 64 is refused outright, not cut down: 65 gives 0. A nonzero result also
// promises that the provider and its four preset callbacks exist, which the two functions below
// rely on.
int launcher_model_preset_count(const LauncherModel* m) {
    const VantroLauncherCModProvider* p = m ? m->game.mod_provider : nullptr;
    if (!p || !p->preset_count || !p->preset_get || !p->preset_current || !p->preset_apply) return 0;
    const int n = p->preset_count(p->context);
    return n >= 1 && n <= 64 ? n : 0;
}

bool launcher_model_preset_get(const LauncherModel* m, int index, VantroLauncherCModPreset* out) {
    if (!out || index < 0 || index >= launcher_model_preset_count(m)) return false;
    std::memset(out, 0, sizeof *out);
    const VantroLauncherCModProvider* p = m->game.mod_provider;
    if (!p->preset_get(p->context, index, out)) return false;
    // The texts come from the provider, so each is ended by force before anyone reads it as a
    // string.
    out->id[sizeof out->id - 1] = out->label[sizeof out->label - 1] = out->description[sizeof out->description - 1] = 0;
    return true;
}

// The id must match a preset the provider lists now; a null or unknown id fails without touching
// the settings or the message.
bool launcher_model_apply_preset(LauncherModel* m, const char* id) {
    const int n = launcher_model_preset_count(m);
    bool known = false;
    for (int i = 0; i < n && !known; ++i) {
        VantroLauncherCModPreset r;
        known = launcher_model_preset_get(m, i, &r) && id && !std::strcmp(r.id, id);
    }
    if (!known) return false;
    const VantroLauncherCModProvider* p = m->game.mod_provider;
    // The provider writes straight into the model's settings. Success also clears the message an
    // earlier failure left.
    if (p->preset_apply(p->context, id, &m->settings)) return m->status_message[0] = 0, true;
    const char* e = p->error ? p->error(p->context) : nullptr;
    std::snprintf(m->status_message, sizeof m->status_message, "%s", e && *e ? e : "Unable to apply preset");
    return false;
}

// The conditions under which the wizard may close. They are read afresh at each call, so a job
// that starts or a BIOS that stops being valid takes the permission away again.
bool launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || m->rom_state != 1 || !m->rom_path[0]) return false;
    if (m->game.bios_selectable && !m->bios_ok) return false;
    // In a set every disc must open, not just have a path. A single disc is covered by the image
    // state tested above.
    if (m->disc_count > 1) {
        int ready = 0;
        for (int i = 0; i < m->disc_count; ++i) {
            const char* path = launcher_model_disc_effective_path(m, i);
            ready += path[0] && lm_file_opens(path);
        }
        if (ready < m->disc_count) return false;
    }
    if (m->codegen.setup_required && !m->codegen.build_done) return false;
    // Where the profile asks for disc verification, verdict 0 and verdict 3 both hold the setup
    // back.
    if (m->profile && m->profile->disc_verification == 1) return m->disc_verdict != 0 && m->disc_verdict != 3;
    return true;
}

// Tests the conditions again itself, so a call made too early does nothing. The choices are
// persisted before the wizard closes.
void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    launcher_model_persist_setup(m);
    m->setup_wizard_open = 0;
    m->job_status[0] = m->setup_error[0] = '\0';
}
