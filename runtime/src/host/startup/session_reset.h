// The session reset run once before the BIOS is resolved, and the small
// helpers main installs around the session.
#pragma once
#include <cstdint>

struct TitleValues;

// Puts every mod-owned value back to the title's state; false refuses the start.
bool reset_session_state(bool netplay, const TitleValues& title);
// After the plugins are activated: a mod's load acceleration goes on unless
// the title opts out of fast loading; either way the choice is printed.
void apply_mod_load_acceleration(bool title_optout);
// The guest-cycle-scale RAM gates' reader: little-endian over 1..4 bytes, kept inside RAM.
uint32_t gcs_gate_read_ram(uint32_t start, uint32_t length);
// Follows the guest's video standard; returns the new frame period in ms, or 0 when unchanged.
double sync_guest_cadence_to_video_standard();
bool host_pause_refuse_netplay();
