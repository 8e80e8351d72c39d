// The session's netplay start: the host profile, then the engine. A build
// without the netplay library refuses every start that asks for netplay.
#pragma once

#include <filesystem>

#include "disc/disc_identify.h"

struct PsxNetplayConfig;

// What every peer's disc must match, as start-up recorded it for the title.
extern PSXVantroV4::NetplayDiscExpect g_netplay_disc_expect;
// That expectation for this disc: a disc of the title's set has its own TOC fingerprint.
PSXVantroV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& disc);

// False when the start was refused (recorded for the run report, origin set).
bool session_netplay_start(PsxNetplayConfig& cfg);

// The host shortcut keymap from config.ini beside the executable, else the defaults.
void load_host_keymap(const char* argv0);
