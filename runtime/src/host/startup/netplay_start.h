// The session's netplay start: the host profile, then the engine. A build
// without the netplay library refuses every start that asks for netplay.
#pragma once

struct PsxNetplayConfig;

// False when the start was refused (recorded for the run report, origin set).
bool session_netplay_start(PsxNetplayConfig& cfg);

// The host shortcut keymap from config.ini beside the executable, else the defaults.
void load_host_keymap(const char* argv0);
