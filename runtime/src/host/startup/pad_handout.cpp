#include "host/startup/pad_handout.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/input/pad_sampler.h"
#include "psx_sio.h"

TitlePads title_pads_of(const PSXVantroV4::RuntimeConfig& rc) {
    TitlePads t;
    // [runtime] controller names the kind of pad; the [controller] table's modes are more specific.
    if (rc.has_controller) t.mode = rc.controller == "digital" ? 2 : 1;
    if (rc.has_pad_mode) t.mode = rc.p1_mode;
    if (rc.has_p1_device) t.device = rc.p1_device;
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

void apply_player_pads(const PSXVantroV4::UserSettings& s, TitlePads& t) {
    if (s.has_port_device[0] && !t.device_locked) t.device = s.port_device[0];
    if (s.has_port_mode[0] && !t.mode_locked) t.mode = s.port_mode[0];
    if (s.has_port_deadzone[0]) t.deadzone = s.port_deadzone[0];
    if (s.has_multitap_analog && t.multitap_offered) t.multitap_analog = s.multitap_analog;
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
        std::printf("psxvantro: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                    "setting overrides)\n");
    if (t.jogcon_ffb_player >= 0) psx_jogcon_ffb_set_player_enabled(t.jogcon_ffb_player);
}
