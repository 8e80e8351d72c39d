// input.ini reader: gamepad sources for the 24 pad inputs.
#include "host/input/input_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_text_file.h"
#include "host/input/psx_keybinds.h"
#include "host/startup/runtime_paths.h"

// Reads input.ini into lists of gamepad sources for each pad input: one shared map, plus a full
// copy for every controller GUID that has its own section. load_input_config first restores the
// defaults, then lets the file replace single entries, and ends by starting the key bindings on
// each path. controller_map_for later picks the map for a player's device. The maps are plain
// globals without a lock, and a reload rebuilds them in place.
PlayerInput g_players[1];
// The order must match kDefaultSources, which is paired with it by index. The left-stick rows have
// no mask in the first column but repeat a d-pad bit in the last: ls_up has 0x0010, the mask of
// up.
PsxControllerMap controller_map = {
    {0x0010, "up", {}, 0},    {0x0040, "down", {}, 0},    {0x0080, "left", {}, 0},    {0x0020, "right", {}, 0},
    {0x4000, "cross", {}, 0}, {0x2000, "circle", {}, 0},  {0x8000, "square", {}, 0},  {0x1000, "triangle", {}, 0},
    {0x0400, "l1", {}, 0},    {0x0800, "r1", {}, 0},      {0x0100, "l2", {}, 0},      {0x0200, "r2", {}, 0},
    {0x0002, "l3", {}, 0},    {0x0004, "r3", {}, 0},      {0x0008, "start", {}, 0},   {0x0001, "select", {}, 0},
    {0, "ls_up", {}, 0x0010}, {0, "ls_down", {}, 0x0040}, {0, "ls_left", {}, 0x0080}, {0, "ls_right", {}, 0x0020},
    {0, "rs_up", {}, 0},      {0, "rs_down", {}, 0},      {0, "rs_left", {}, 0},      {0, "rs_right", {}, 0},
};
// Keyed by lower-case GUID. Each vector holds PSX_MAP_ENTRIES rows in the order of controller_map,
// so callers can walk either map the same way.
std::map<std::string, std::vector<PsxButtonMap>> controller_maps_by_guid;
// About a tenth of 32767, the largest value the reader accepts.
int controller_deadzone = 3277;
int controller_anti_deadzone = 0;

namespace {

// One source per row of controller_map, in the same order. Up on a stick is the minus side,
// because SDL's Y axes grow downwards.
const char* const kDefaultSources[PSX_MAP_ENTRIES] = {
    "dpup",         "dpdown",        "dpleft",      "dpright",      "a",         "b",          "x",       "y",
    "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger", "leftstick", "rightstick", "start",   "back",
    "lefty-",       "lefty+",        "leftx-",      "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+",
};

// The comparison is exact and the names are lower case, so the key must be lower case too. An
// unknown key gives null, which the callers ignore.
PsxButtonMap* entry_named(PsxButtonMap* map, const std::string& key) {
    for (int i = 0; i < PSX_MAP_ENTRIES; ++i)
        if (key == map[i].name) return &map[i];
    return nullptr;
}

}  // namespace

// Written when no input.ini exists. Its mapping and deadzone repeat the built-in defaults, so the
// first run, which does not read it back, behaves like the next; change both together.
const char* const kInputIniDefault =
    "; PSXVantro input mapping. PSX buttons are active when any listed source is pressed.\n"
    "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
    "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
    "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
    "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
    "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up = dpup\n"
    "down = dpdown\n"
    "left = dpleft\n"
    "right = dpright\n"
    "cross = a\n"
    "circle = b\n"
    "square = x\n"
    "triangle = y\n"
    "l1 = leftshoulder\n"
    "r1 = rightshoulder\n"
    "l2 = lefttrigger\n"
    "r2 = righttrigger\n"
    "l3 = leftstick\n"
    "r3 = rightstick\n"
    "start = start\n"
    "select = back\n"
    "ls_up = lefty-\n"
    "ls_down = lefty+\n"
    "ls_left = leftx-\n"
    "ls_right = leftx+\n"
    "rs_up = righty-\n"
    "rs_down = righty+\n"
    "rs_left = rightx-\n"
    "rs_right = rightx+\n";

// Turns a comma-separated list into pairs of kind and index: kind 1 is a button, 2 the positive
// side of an axis, 3 the negative side. "a, lefty-, rt" gives {1,0}, {3,1}, {2,5}. Unknown names
// are dropped, and "none" adds nothing, so it can empty an entry.
std::vector<PsxSource> parse_source_list(const std::string& value) {
    std::vector<PsxSource> out;
    size_t pos = 0;
    while (pos <= value.size()) {
        const size_t comma = std::min(value.find(',', pos), value.size());
        std::string t = text_lower(text_trim(value.substr(pos, comma - pos)));
        pos = comma + 1;
        if (t.empty() || t == "none" || t == "disabled") continue;
        int sign = 0;  // -1 negative, 1 positive
        if (t.size() >= 2 && (t.back() == '-' || t.back() == '+')) {
            const unsigned char before = static_cast<unsigned char>(t[t.size() - 2]);
            // The sign is cut off only after a letter, digit or underscore, so a token made of
            // signs alone stays whole and matches no name.
            if (std::isalnum(before) || before == '_') {
                sign = t.back() == '-' ? -1 : 1;
                t.pop_back();
            }
        }
        // The numbers are SDL's game controller button values. The table comes before SDL's own
        // lookup because it adds aliases such as "lb", "view" and "dpadup".
        static const struct {
            const char* name;
            uint32_t button;
        } kButtons[] = {{"a", 0},
                        {"b", 1},
                        {"x", 2},
                        {"y", 3},
                        {"back", 4},
                        {"view", 4},
                        {"select", 4},
                        {"guide", 5},
                        {"start", 6},
                        {"menu", 6},
                        {"leftstick", 7},
                        {"rightstick", 8},
                        {"leftshoulder", 9},
                        {"lb", 9},
                        {"l1", 9},
                        {"rightshoulder", 10},
                        {"rb", 10},
                        {"r1", 10},
                        {"dpup", 11},
                        {"dpadup", 11},
                        {"dpdown", 12},
                        {"dpaddown", 12},
                        {"dpleft", 13},
                        {"dpadleft", 13},
                        {"dpright", 14},
                        {"dpadright", 14}};
        static const struct {
            const char* name;
            uint32_t axis;
            int fixed;  // 0: the token's sign (required for sticks, positive default for triggers)
            bool trigger;
        } kAxes[] = {{"lefttrigger", 4, 0, true},  {"lt", 4, 0, true},       {"l2", 4, 0, true},
                     {"righttrigger", 5, 0, true}, {"rt", 5, 0, true},       {"r2", 5, 0, true},
                     {"leftx", 0, 0, false},       {"lefty", 1, 0, false},   {"rightx", 2, 0, false},
                     {"righty", 3, 0, false},      {"lsright", 0, 1, false}, {"lsleft", 0, -1, false},
                     {"lsdown", 1, 1, false},      {"lsup", 1, -1, false},   {"rsright", 2, 1, false},
                     {"rsleft", 2, -1, false},     {"rsdown", 3, 1, false},  {"rsup", 3, -1, false}};
        bool done = false;
        for (const auto& b : kButtons)
            if (t == b.name) {
                out.push_back({1, b.button});
                done = true;
                break;
            }
        if (done) continue;
        for (const auto& a : kAxes)
            if (t == a.name) {
                // A direction built into the name wins over a sign: "lsup+" still means the
                // negative side.
                int s = a.fixed ? a.fixed : sign;
                if (a.trigger && s == 0) s = 1;
                if (s != 0) out.push_back({s > 0 ? 2u : 3u, a.axis});
                // Set even when nothing was added. A bare "leftx" names no direction and must stop
                // here, or the SDL axis lookup below would take it as positive.
                done = true;
                break;
            }
        if (done) continue;
        // Reached only by names missing from both tables, which SDL may still know.
        const SDL_GameControllerButton sb = SDL_GameControllerGetButtonFromString(t.c_str());
        if (sb != SDL_CONTROLLER_BUTTON_INVALID) {
            out.push_back({1, uint32_t(sb)});
            continue;
        }
        const SDL_GameControllerAxis sa = SDL_GameControllerGetAxisFromString(t.c_str());
        if (sa != SDL_CONTROLLER_AXIS_INVALID) out.push_back({sign < 0 ? 3u : 2u, uint32_t(sa)});
    }
    return out;
}

// Replaces the entry's sources in the shared map only; the per-device copies keep theirs. The name
// must be in lower case.
void apply_sources_to_map(const char* name, const char* value) {
    if (!name || !value) return;
    if (PsxButtonMap* e = entry_named(controller_map, name)) e->sources = parse_source_list(value);
}

// Falls back to the shared map for a device without a GUID or a section of its own. The pointer
// into a device map is valid only until the next load_input_config, which clears them.
const PsxButtonMap* controller_map_for(const PlayerInput& player) {
    if (player.guid[0]) {
        auto it = controller_maps_by_guid.find(text_lower(player.guid));
        if (it != controller_maps_by_guid.end()) return it->second.data();
    }
    return controller_map;
}

void load_input_config(const char* argv0) {
    // The defaults go in first, so inputs the file does not mention keep a source.
    for (int i = 0; i < PSX_MAP_ENTRIES; ++i) {
        controller_map[i].sources.clear();
        apply_sources_to_map(controller_map[i].name, kDefaultSources[i]);
    }
    controller_maps_by_guid.clear();
    const std::string path = (exe_dir_from_argv(argv0 ? argv0 : "") / "input.ini").string();
    // keybinds.ini sits beside input.ini in the executable's folder, whatever input.ini is.
    const std::string folder = (exe_dir_from_argv(argv0 ? argv0 : "") / "").string();
    std::FILE* f = psx_input::open_text(path.c_str());
    if (!f) {
        // errno must be checked before another library call can change it.
        if (errno == ENOENT) {
            // Only a missing file is replaced; one we cannot open is left alone.
            if (std::FILE* w = std::fopen(path.c_str(), "wbx")) {
                // The x mode makes fopen fail when the file already exists, so one that appeared
                // in the meantime is not overwritten.
                std::fputs(kInputIniDefault, w);
                std::fclose(w);
            }
        }
        psx_keybinds_init(folder.c_str());
        return;
    }
    // Only noted here and applied after the whole file is read, so its place in the file does not
    // matter.
    bool enabled = true;
    std::string section;
    PsxButtonMap* current = nullptr;
    std::string line;
    while (psx_input::read_line(f, &line, path.c_str())) {
        // A comment may start anywhere in the line, so values cannot contain "#" or ";".
        const size_t c = line.find_first_of("#;");
        if (c != std::string::npos) line.resize(c);
        line = text_trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            // Lower-casing here also normalises the GUID, matching the lower-cased lookup in
            // controller_map_for.
            section = text_lower(text_trim(line.substr(1, line.size() - 2)));
            current = nullptr;
            // The length check refuses "mapping." with no GUID behind it.
            if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) {
                const std::string guid = section.substr(8);
                // A new GUID starts from the shared map as it stands at this line, so it inherits
                // only the [mapping] entries above it. A repeated header continues with the
                // existing copy.
                auto it = controller_maps_by_guid.find(guid);
                if (it == controller_maps_by_guid.end())
                    it = controller_maps_by_guid
                             .emplace(guid, std::vector<PsxButtonMap>(controller_map, controller_map + PSX_MAP_ENTRIES))
                             .first;
                // Stays valid while more GUIDs are added, since std::map does not move its
                // elements and the vectors are not resized.
                current = it->second.data();
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = text_lower(text_trim(line.substr(0, eq)));
        const std::string value = text_trim(line.substr(eq + 1));
        if (section == "mapping") {
            if (PsxButtonMap* e = entry_named(controller_map, key)) e->sources = parse_source_list(value);
        } else if (section == "controller") {
            // 40000 is stored as 32767 and -5 as 0; text that is not a number also gives 0.
            if (key == "deadzone") controller_deadzone = std::max(0, std::min(32767, std::atoi(value.c_str())));
            // Any other word leaves the setting as it was.
            if (key == "enabled") {
                const std::string v = text_lower(value);
                if (v == "1" || v == "on" || v == "yes" || v == "true") enabled = true;
                if (v == "0" || v == "no" || v == "off" || v == "false") enabled = false;
            }
        } else if (current) {
            if (PsxButtonMap* e = entry_named(current, key)) e->sources = parse_source_list(value);
        }
    }
    std::fclose(f);
    // Empties the source lists but keeps the rows, so callers still find every entry, just with
    // nothing that could press it.
    if (!enabled) {
        for (auto& e : controller_map) e.sources.clear();
        for (auto& [guid, map] : controller_maps_by_guid)
            for (auto& e : map) e.sources.clear();
    }
    psx_keybinds_init(folder.c_str());
}
