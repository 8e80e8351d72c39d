// input.ini: the gamepad sources of the 24 pad inputs, globally and per
// controller GUID, and the local player's device.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PsxSource {
    uint32_t kind;   // 1 button, 2 axis positive, 3 axis negative
    uint32_t index;  // SDL button or axis number
};

struct PsxButtonMap {
    uint32_t mask;
    const char* name;
    std::vector<PsxSource> sources;
    uint32_t digital_mask;
};

constexpr int PSX_MAP_ENTRIES = 24;
using PsxControllerMap = PsxButtonMap[PSX_MAP_ENTRIES];

struct PsxJogconFfb {
    int16_t level;
    uint16_t spring;
};

struct PsxJogconHaptic {
    SDL_Haptic* haptic = nullptr;
    int32_t constant_id = -1;
    int32_t spring_id = -1;
};

struct PlayerInput {
    int32_t kind = 0;  // 0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 light gun
    char guid[40] = {};
    // Of two identical pads (one GUID), the n-th connected one.
    int32_t guid_ordinal = 1;
    int32_t mode = 2;  // 1 analog, 2 digital, 3 negCon
    int32_t deadzone = 0;
    SDL_GameController* gamepad = nullptr;
    int32_t instance = -1;
    int32_t wanted_instance = -1;
    uint8_t rumble_small_last = 0, rumble_large_last = 0;
    bool rumble_last_valid = false;
    bool rumble_rejected_logged = false;
    bool wheel = false;
    bool keyboard_adopted = false;
    PsxJogconHaptic jogcon_haptic;
    PsxJogconFfb jogcon_ffb_last = {0, 0};
    int32_t jogcon_ffb_playing = 0;
    bool jogcon_ffb_open_tried = false;
};

enum PlayerKind : int32_t { PK_NONE = 0, PK_KEYBOARD = 1, PK_GAMEPAD = 2, PK_MOUSE = 3, PK_GUNCON = 4 };

extern PlayerInput g_players[1];
extern PsxControllerMap controller_map;
extern std::map<std::string, std::vector<PsxButtonMap>> controller_maps_by_guid;
extern int controller_deadzone;
extern int controller_anti_deadzone;

// The text written into a folder that has no input.ini.
extern const char* const kInputIniDefault;

std::vector<PsxSource> parse_source_list(const std::string& value);
void apply_sources_to_map(const char* name, const char* value);
const PsxButtonMap* controller_map_for(const PlayerInput& player);
// (Re)loads input.ini from the folder of argv0 (the executable), writing the
// default when missing, then the keyboard binds beside it.
void load_input_config(const char* argv0);
