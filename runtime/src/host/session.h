// The session: the machine brought up from the chosen disc and BIOS, the
// guest run from the reset vector until the session ends, and the teardown
// every exit road of the session shares.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/renderer_choice.h"

struct StartupOptions;
struct TitleValues;
namespace PSXVantroV4 {
struct GameConfig;
}

struct SessionInputs {
    const StartupOptions* opts = nullptr;
    const PSXVantroV4::GameConfig* cfg = nullptr;
    const TitleValues* title = nullptr;
    std::filesystem::path disc;
    std::filesystem::path bios;
    std::filesystem::path memcard_dir;
    std::string card1, card2;  // empty: the folder's default card files
    bool card1_enabled = true, card2_enabled = true;
    bool fast_forward_toggle = false;
    std::string port1_device = "keyboard";  // player 1's device
    int port1_mode = 2;                     // 1 analog, 2 digital  // [hotkeys] fast_forward_mode = "toggle"
    std::filesystem::path settings_path;
    bool settings_loaded_ok = true;
    // The player's rewind settings; -1 where the settings file has none.
    int rewind_enabled = -1, rewind_depth = -1, rewind_interval = -1;
    const char* argv0 = "";
    RendererAsks renderer_asks;    // what each source asked for; a mod's need is weighed against them
    int renderer = 0;              // 0 software, 1 OpenGL (a Vulkan choice arrives as OpenGL)
    int render_thread = -1;        // -1: the title's choice
    int render_thread_frames = 2;  // frames the emulation thread may run ahead
    // The settings' fast_boot and bios_hle; -1 where the file has none.
    int settings_fast_boot = -1, settings_bios_hle = -1;
};

// Brings the session up and runs it; returns main's exit status (refusals 1).
int session_run(const SessionInputs& in);

// A mod's need for a renderer (a bezel draws only on OpenGL), weighed by the
// session's one rule against what the other sources asked; false when a
// higher source keeps another renderer.
bool session_renderer_ask_mod(int32_t code);

// The shared teardown: capture, memory cards, audio, player, debug server.
// Safe to call when parts never started; runs once.
void shutdown_runtime(void);
// Writes "psx_cps_exit_trace.json" in the working folder; false when it cannot be created.
bool write_exit_trace(const char* path);
