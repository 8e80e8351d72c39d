// Fills the diagnostics' slots of the host (debug/debug_host_face.h) and adds
// the host's commands to the debug server, before main.
#include "debug/debug_host_face.h"
#include "debug/server/debug_internal.h"
#include "host/frame/host_frame.h"
#include "host/input/debug_input.h"
#include "host/input/mod_input.h"

// These declarations must agree with the definitions in the handlers' own files. In C++ a
// definition with other parameter types is a different function, and the table's reference would
// stay unresolved at link time.
void handle_audio_stats(uint32_t id, const char* line);
void handle_cd_reinsert(uint32_t id, const char* line);
void handle_debug_key(uint32_t id, const char* line);
void handle_disc_select(uint32_t id, const char* line);
void handle_disc_tray_log(uint32_t id, const char* line);
void handle_game_options(uint32_t id, const char* line);
void handle_host_button(uint32_t id, const char* line);
void handle_host_key(uint32_t id, const char* line);
void handle_host_mouse(uint32_t id, const char* line);
void handle_host_pause(uint32_t id, const char* line);
void handle_load_transitions(uint32_t id, const char* line);
void handle_menu_host(uint32_t id, const char* line);
void handle_runtime_menu(uint32_t id, const char* line);
void handle_stack_profile(uint32_t id, const char* line);
void handle_turbo_audio_sink(uint32_t id, const char* line);
void handle_turbo_loads(uint32_t id, const char* line);
void handle_xlate(uint32_t id, const char* line);

// Named by the layer's registration point (*_fills.cpp), so this unit, its filled slots and the commands are always there.
extern "C" const int host_debug_faces_filled = 1;

namespace {

// Pairs each command name with its handler. The null pair marks the end, so new entries belong
// above it. The table has static storage and stays valid for the whole run.
const DebugCommand s_host_commands[] = {
    {"xlate", handle_xlate},
    {"game_options", handle_game_options},
    {"stack_profile", handle_stack_profile},
    {"debug_key", handle_debug_key},
    {"host_pause", handle_host_pause},
    {"host_key", handle_host_key},
    {"host_button", handle_host_button},
    {"menu_host", handle_menu_host},
    {"host_mouse", handle_host_mouse},
    {"audio_stats", handle_audio_stats},
    {"runtime_menu", handle_runtime_menu},
    {"disc_tray_log", handle_disc_tray_log},
    {"disc_select", handle_disc_select},
    {"cd_reinsert", handle_cd_reinsert},
    {"turbo_loads", handle_turbo_loads},
    {"turbo_audio_sink", handle_turbo_audio_sink},
    {"load_transitions", handle_load_transitions},
    {nullptr, nullptr},
};

// The bool exists so that its initialiser runs the registration during static initialisation. The
// language fixes no order between this and the dynamic initialisers of other units, so the lambda
// cannot count on those having run.
const bool s_filled = [] {
    // The slots are filled by position, so the three functions must stand in the order of the
    // structure's fields.
    g_debug_host_face = {psx_host_frame_rate, stack_profile_json, mod_controller_source_present};
    debug_commands_add(s_host_commands);
    return true;
}();

}  // namespace
