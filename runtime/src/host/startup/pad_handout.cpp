/*
 * Builds player 1's pad setup in layers and hands it over. title_pads_of lays the title's config
 * over the TitlePads defaults, apply_player_pads lays the player's settings over that, and
 * hand_pads_to_session writes the result into the input globals and the SIO pad code. For the
 * launcher, launcher_pad_of turns the same TitlePads into what the pages show, and
 * take_launcher_pad compares that snapshot with the edited one and stores the differences in
 * UserSettings. Those edits reach the pads once apply_player_pads runs again.
 */
#include "host/startup/pad_handout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/plat_text_file.h"
#include "host/input/pad_sampler.h"
#include "psx_sio.h"
#include "common/log.h"

TitlePads title_pads_of(const PSXVantroV4::RuntimeConfig& rc) {
    TitlePads t;
    // [runtime] controller names the kind of pad; the [controller] table's modes are more specific.
    if (rc.has_controller) t.mode = rc.controller == "digital" ? 2 : 1;
    if (rc.has_pad_mode) t.mode = rc.p1_mode;
    if (rc.has_p1_device) t.device = rc.p1_device;
    // The locks and the fields below have no has_ flag, so the config's value replaces the
    // TitlePads default unconditionally.
    t.mode_locked = rc.lock_mode;
    t.device_locked = rc.lock_device;
    if (rc.has_deadzone) t.deadzone = rc.deadzone;
    if (rc.has_anti_deadzone) t.anti_deadzone = rc.anti_deadzone;
    t.legacy_config = rc.legacy_pad_config;
    t.multitap_port = rc.multitap_port;
    t.multitap_offered = rc.multitap;
    t.multitap_analog = rc.multitap_analog;
    t.jogcon_ffb = rc.experimental_jogcon_force_feedback;
    t.jogcon_ffb_invert = rc.experimental_jogcon_force_feedback_invert;
    return t;
}

// Only the device and the mode respect a lock; a dead zone from the player is taken either way. A
// setting the player has not made leaves the title's value in place.
void apply_player_pads(const PSXVantroV4::UserSettings& s, TitlePads& t) {
    if (s.has_port_device[0] && !t.device_locked) t.device = s.port_device[0];
    if (s.has_port_mode[0] && !t.mode_locked) t.mode = s.port_mode[0];
    if (s.has_port_deadzone[0]) t.deadzone = s.port_deadzone[0];
    if (s.has_multitap_analog && t.multitap_offered) t.multitap_analog = s.multitap_analog;
    // Kept apart from the title's default so that -1 can still mean the player made no choice.
    if (s.has_jogcon_force_feedback) t.jogcon_ffb_player = s.jogcon_force_feedback ? 1 : 0;
    // The stored texts passed the rows' checks when the file was read.
    std::string word;
    if (PSXVantroV4::player_setting_typed_get(s, "controller.anti_deadzone", word))
        t.anti_deadzone = std::clamp(std::atoi(word.c_str()), 0, 32767);
    if (PSXVantroV4::player_setting_typed_get(s, "controller.experimental_jogcon_force_feedback_invert", word))
        t.jogcon_ffb_invert = word == "true";
}

void hand_pads_to_session(const TitlePads& t) {
    g_players[0].deadzone = t.deadzone;
    controller_anti_deadzone = t.anti_deadzone;
    g_controller_mode_locked = t.mode_locked;
    sio_set_legacy_cfg(t.legacy_config ? 1 : 0);
    sio_set_multitap_port(t.multitap_port);
    sio_set_multitap_analog(t.multitap_analog ? 1 : 0);
    g_jogcon_ffb_invert = t.jogcon_ffb_invert;
    psx_jogcon_ffb_set_default(t.jogcon_ffb);
    if (t.jogcon_ffb)
        PSX_I(MAIN,
              "EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
              "setting overrides)\n");
    // Sent only for a real choice, since -1 is a marker and not a setting.
    if (t.jogcon_ffb_player >= 0) psx_jogcon_ffb_set_player_enabled(t.jogcon_ffb_player);
}

namespace {

// The stock dead zone of input.ini, shown where the title gives none.
constexpr int32_t kDefaultDeadzone = 3277;

// Adding 16383, half the divisor, rounds to the nearest percent, then /5*5 drops to a step of 5.
// 3277 gives 344083 / 32767 = 10, shown as 10; 4000 gives 12, also shown as 10; 32767 gives 100,
// held to 50.
int32_t deadzone_percent(int32_t deadzone) {
    const int32_t pct = (deadzone * 100 + 16383) / 32767 / 5 * 5;
    return std::clamp(pct, 0, 50);
}

}  // namespace

LauncherPad launcher_pad_of(const TitlePads& t) {
    LauncherPad l;
    const std::string name = text_lower(text_trim(t.device));
    // Sources by the launcher's codes: 1 keyboard, 2 a pad, 3 the PlayStation mouse, 4 the light gun.
    // The pages always give player 1 a device, so none shows as the keyboard.
    const bool keys = name.empty() || name == "none" || name == "keyboard";
    l.source = keys ? 1 : name == "mouse" ? 3 : name == "guncon" ? 4 : 2;
    // The three generic words mean any pad and leave guid empty. Any other name is kept as a guid,
    // taken from t.device so its letter case survives, and cut to 39 characters.
    if (l.source == 2 && name != "auto" && name != "gamepad" && name != "controller")
        l.guid = text_trim(t.device).substr(0, 39);
    // Modes other than 2 and 3 are shown as type 1.
    l.type = t.mode == 2 || t.mode == 3 ? t.mode : 1;
    l.deadzone_pct = deadzone_percent(t.deadzone > 0 ? t.deadzone : kDefaultDeadzone);
    return l;
}

// Compares with the snapshot, not with the settings, so a field the player left alone is never
// written. A change to a locked device or mode is dropped.
bool take_launcher_pad(const LauncherPad& before, const LauncherPad& now, const TitlePads& t,
                       PSXVantroV4::UserSettings& s) {
    bool taken = false;
    if ((now.source != before.source || now.guid != before.guid) && !t.device_locked) {
        static const char* const kWords[] = {"none", "keyboard", "gamepad", "mouse", "guncon"};
        // kWords is indexed by the source code, and the clamp keeps a stray code inside the table.
        // Source 2 gives its guid when it has one, else "gamepad".
        s.port_device[0] = now.source == 2 && !now.guid.empty() ? now.guid : kWords[std::clamp(now.source, 0, 4)];
        s.has_port_device[0] = taken = true;
    }
    if (now.type != before.type && !t.mode_locked) {
        s.port_mode[0] = now.type == 2 || now.type == 3 ? now.type : 1;
        s.has_port_mode[0] = taken = true;
    }
    // The shown percent is coarser than the stored value: a title's 4000 shows as 10 and stays
    // 4000 unless the page moves it.
    if (now.deadzone_pct != before.deadzone_pct) {
        // 10 percent is stored as 327670 / 100 = 3276, which deadzone_percent turns back into 10.
        s.port_deadzone[0] = std::clamp(now.deadzone_pct, 0, 100) * 32767 / 100;
        s.has_port_deadzone[0] = taken = true;
    }
    return taken;
}
