/*
 * Remembers, for each pad layout, which inputs every known controller uses, along with its name
 * and deadzone, in an ini file. Public calls reach their data through store_for, which keeps one
 * store per layout in memory and loads the file at first use or when the path changes. Calls that
 * change a controller edit its map and then rewrite the store's sections, while sections belonging
 * to others are carried over from the file. Reading calls find a map without making one; most
 * changing calls make it on demand, up to 16 per layout. The shared stores have no locking, so
 * calls must not overlap.
 */
#include "launcher/input/launcher_pad_store.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "launcher/settings/launcher_ini.h"
#include "vantro_atomic_file.h"
#include "platform/plat_file.h"
#include "common/log.h"

namespace {

// The position in this table is the input number the public functions take. The defaults below
// follow the same order, so an entry added to one needs its partner in the other.
const char* const kPsxKeys[] = {"up",      "down",     "left",  "right",   "triangle", "circle",
                                "cross",   "square",   "l1",    "l2",      "r1",       "r2",
                                "l3",      "r3",       "start", "select",  "ls_up",    "ls_down",
                                "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
const char* const kPsxDefaults[] = {
    "dpup",         "dpdown",      "dpleft",        "dpright",      "y",         "b",          "a",       "x",
    "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger", "leftstick", "rightstick", "start",   "back",
    "lefty-",       "lefty+",      "leftx-",        "leftx+",       "righty-",   "righty+",    "rightx-", "rightx+"};
// Line beginnings that show a file already lists the stick inputs; without one, load writes the
// file again with the full set. The null ends the list.
const char* const kPsxMarkers[] = {"ls_", "rs_", nullptr};

constexpr int kMaxStores = 4, kMaxMaps = 16, kMaxInputs = 24;

// One controller's bindings, found by GUID. An empty value means unbound and is written as "none";
// a map with in_use false is free for the next controller.
struct Map {
    std::string guid, name;
    // True when the user chose the name, which keeps vui_pad_binds_remember from replacing it with
    // the detected one.
    bool custom = false;
    int deadzone = 0;
    std::string values[kMaxInputs];
    bool in_use = false;
};

// The address of the layout identifies the store, so a layout must stay in place while the program
// runs. A null layout marks a free store.
struct Store {
    const PadLayout* layout = nullptr;
    // The values of the file's [mapping] section laid over the layout's built-in ones. New
    // controllers start from these, and controllers without a map show them.
    std::string defaults[kMaxInputs];
    Map maps[kMaxMaps];
    bool loaded = false;
    std::string path;
};
Store s_stores[kMaxStores];

// Limits the layout's count to the fixed arrays, so loops bounded by it stay inside values and
// defaults.
int count_of(const PadLayout* s) { return s->count < 0 ? 0 : (s->count > kMaxInputs ? kMaxInputs : s->count); }

void copy_out(const std::string& s, char* out, int cap) {
    if (!out || cap <= 0) return;
    size_t n = s.size() < size_t(cap - 1) ? s.size() : size_t(cap - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

// Compares exactly. GUIDs read from the file are lower case, as SDL writes them, so callers must
// pass them in lower case too.
Map* find_map(Store& st, const char* guid) {
    if (!guid || !*guid) return nullptr;
    for (Map& m : st.maps)
        if (m.in_use && m.guid == guid) return &m;
    return nullptr;
}

// Returns the controller's map, making one if needed. Null means an empty GUID or 16 maps in use;
// callers then leave everything unchanged. The pointer holds until the map is deleted or the store
// is loaded again.
Map* take_map(Store& st, const std::string& guid_in) {
    const std::string guid = guid_in.substr(0, 39);
    if (guid.empty()) return nullptr;
    if (Map* m = find_map(st, guid.c_str())) return m;
    for (Map& m : st.maps)
        if (!m.in_use) {
            m = Map{};
            m.in_use = true;
            m.guid = guid;
            m.deadzone = st.layout->default_deadzone;
            // While a file is loading, these are the [mapping] values read so far; lines in the
            // controller's own section then replace them one by one.
            for (int i = 0; i < kMaxInputs; ++i) m.values[i] = st.defaults[i];
            return &m;
        }
    return nullptr;
}

void parse_mapping(const PadLayout* layout, std::string* values, const std::string& key_in,
                   const std::string& value_in) {
    // The key is lowered before the comparison, so the layout's keys have to be lower case to be
    // found. Unknown keys are dropped.
    const std::string key = text_lower(key_in.substr(0, 31));
    for (int i = 0; i < count_of(layout); ++i) {
        if (key != layout->keys[i]) continue;
        std::string v = value_in.substr(0, 255);
        // Without keep_lists just the first source counts: "DPUP, LSUP" is stored as "dpup".
        if (!layout->keep_lists) v = v.substr(0, v.find(','));
        v = text_lower(text_trim(v));
        if (v == "none" || v == "disabled") v.clear();
        values[i] = v;
        return;
    }
}

// Direction inputs swapped onto a neighbour's default go back to their own.
bool heal(const PadLayout* layout, std::string* values) {
    const int start = layout->cardinal_start < 0 ? 0 : layout->cardinal_start;
    int end = start + layout->cardinal_count;
    if (end > count_of(layout)) end = count_of(layout);
    bool changed = false;
    for (int i = start; i < end; ++i) {
        const std::string own = layout->defaults[i] ? layout->defaults[i] : "";
        if (values[i].empty() || values[i] == own) continue;
        // Acts when two directions share one source. With up and down in the range and both set to
        // "dpdown", up returns to "dpup". A complete exchange, up on "dpdown" and down on "dpup",
        // is left as the player's choice.
        for (int k = start; k < end; ++k)
            if (k != i && layout->defaults[k] && values[i] == layout->defaults[k] && values[k] == layout->defaults[k]) {
                values[i] = own;
                changed = true;
                break;
            }
    }
    return changed;
}

// Names the sections that write_store replaces. Others, such as [controller], are kept.
bool store_section(const std::string& name) {
    return name == "mapping" || name.rfind("mapping.", 0) == 0 || name == "gamepads";
}

std::string section_name(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '[') return std::string();
    // A header without its closing bracket takes the rest of the line as its name.
    size_t end = line.find(']', i + 1);
    return text_lower(line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1)).substr(0, 95);
}

// Kept apart from section_name because "[]" is a header with an empty name, and it must still end
// the section before it.
bool is_header(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == '[';
}

void write_store(Store& st) {
    const PadLayout* layout = st.layout;
    int width = layout->key_width;
    // Without a fixed width the column fits the longest key, and at least the 11 characters of
    // "name_custom".
    if (width <= 0) {
        width = 11;
        for (int i = 0; i < count_of(layout); ++i) width = std::max(width, int(std::strlen(layout->keys[i])));
    }
    std::string kept;
    long len = 0;
    // Reads the file again instead of relying on memory, so what others wrote to their sections
    // since the load survives.
    if (char* text = read_whole(st.path.c_str(), &len)) {
        // Lines ahead of the first header belong to nobody here and are kept.
        bool mine = false;
        for (const char* p = text; *p;) {
            const char* nl = std::strchr(p, '\n');
            std::string line(p, nl ? size_t(nl - p) : std::strlen(p));
            p = nl ? nl + 1 : p + line.size();
            // Blank lines are dropped, since the sections written below bring their own and would
            // otherwise add more with each save.
            if (line.empty()) continue;
            if (is_header(line)) mine = store_section(section_name(line));
            if (!mine) kept += line + "\n";
        }
        std::free(text);
    } else if (std::FILE* probe = plat_file_fopen_read(st.path.c_str())) {
        std::fclose(probe);
        return;  // there but unreadable: the player's layouts may be in it
    } else if (errno != ENOENT) {
        // Only a file known to be absent is created; with other open errors nothing is written, so
        // existing content is not replaced unseen.
        return;
    }
    // The layout's header goes in when there is nothing to keep. From then on it is itself part of
    // the kept text, so it is not added twice.
    std::string out = kept.empty() && layout->header ? std::string(layout->header) : kept;
    auto inputs = [&](const std::string* values) {
        char line[512];
        for (int i = 0; i < count_of(layout); ++i) {
            std::snprintf(line, sizeof line, "%-*s = %s\n", width, layout->keys[i],
                          values[i].empty() ? "none" : values[i].c_str());
            out += line;
        }
    };
    bool named = false;
    for (const Map& m : st.maps) named |= m.in_use && !m.name.empty();
    if (named) {
        out += "[gamepads]\n";
        for (const Map& m : st.maps)
            if (m.in_use && !m.name.empty()) out += m.guid + " = " + m.name + "\n";
        out += "\n";
    }
    out += "[mapping]\n";
    // These are the shared values, written in full, so a later load does not fall back on the
    // layout's built-in ones for them.
    inputs(st.defaults);
    out += "\n";
    char line[160];
    for (const Map& m : st.maps) {
        if (!m.in_use) continue;
        out += "[mapping." + m.guid + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n%-*s = %d\n", width, "deadzone",
                      m.deadzone < 0 ? 0 : (m.deadzone > 100 ? 100 : m.deadzone), width, "name_custom",
                      m.custom ? 1 : 0);
        out += line;
        inputs(m.values);
        out += "\n";
    }
    vantro_atomic_file_store(st.path.c_str(), out.data(), out.size());
}

void load(Store& st, const char* path) {
    const PadLayout* layout = st.layout;
    // Without a path the file is "input.ini" in the working directory.
    st.path = path ? path : "input.ini";
    for (int i = 0; i < kMaxInputs; ++i)
        st.defaults[i] = i < count_of(layout) && layout->defaults[i] ? layout->defaults[i] : "";
    for (Map& m : st.maps) m = Map{};
    bool exists = false, marked = false;
    long len = 0;
    if (char* text = read_whole(st.path.c_str(), &len)) {
        exists = true;
        std::string section;
        Map* slot = nullptr;
        for (const char* p = text; *p;) {
            const char* nl = std::strchr(p, '\n');
            std::string line(p, nl ? size_t(nl - p) : std::strlen(p));
            p = nl ? nl + 1 : p + line.size();
            line = text_trim(line);
            if (line.empty() || line[0] == '#' || line[0] == ';') continue;
            // Looks at every line that is not a comment, whichever section it is in.
            if (layout->markers)
                for (const char* const* mk = layout->markers; *mk; ++mk) marked |= line.rfind(*mk, 0) == 0;
            if (line[0] == '[') {
                section = section_name(line);
                // The length test turns away "[mapping.]", which has no GUID. A null slot, also
                // the result when all 16 maps are taken, makes the lines of that section pass
                // unused.
                slot =
                    section.size() > 8 && section.rfind("mapping.", 0) == 0 ? take_map(st, section.substr(8)) : nullptr;
                continue;
            }
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = text_trim(line.substr(0, eq)), value = text_trim(line.substr(eq + 1));
            if (section == "gamepads") {
                // A controller listed here gets a map even without a section of its own, and so
                // counts as known.
                if (Map* m = take_map(st, text_lower(key))) m->name = value.substr(0, 63);
            } else if (section == "mapping") {
                parse_mapping(layout, st.defaults, key, value);
            } else if (slot) {
                const std::string k = text_lower(key.substr(0, 31));
                // Text that is no number reads as 0, and values outside 0 to 100 are pulled to the
                // nearer end.
                if (k == "deadzone") slot->deadzone = std::max(0, std::min(100, std::atoi(value.c_str())));
                else if (k == "name_custom") slot->custom = std::atoi(value.c_str()) != 0;
                else if (k == "name") {
                    // Fills a gap only: a name already given by [gamepads] wins over one in the
                    // controller's section.
                    if (slot->name.empty()) slot->name = value.substr(0, 63);
                } else parse_mapping(layout, slot->values, key, value);
            }
        }
        std::free(text);
    }
    bool healed = heal(layout, st.defaults);
    for (Map& m : st.maps)
        if (m.in_use) healed |= heal(layout, m.values);
    st.loaded = true;
    // Writes back at once when the file was not read, a direction was put right or no marker line
    // was found; otherwise loading leaves the file alone.
    if (!exists || healed || (layout->markers && !marked)) write_store(st);
}

Store* store_for(const PadLayout* layout, const char* path) {
    if (!layout) return nullptr;
    Store* st = nullptr;
    for (Store& s : s_stores)
        if (s.layout == layout) st = &s;
    // A layout seen for the first time takes a free store and keeps it, as nothing here gives a
    // store back.
    if (!st)
        for (Store& s : s_stores)
            if (!s.layout) {
                s = Store{};
                s.layout = layout;
                st = &s;
                break;
            }
    if (!st) {
        PSX_I(NONE, "[pad_binds] no free store for layout %p — raise VUI_PAD_MAX_STORES\n",
              static_cast<const void*>(layout));
        return nullptr;
    }
    // A store holds one path at a time, so another path replaces the maps in memory. A null path
    // reads the file again on every call.
    if (!path || !st->loaded || st->path != path) load(*st, path);
    return st;
}

}  // namespace

// The initialisers go by position and must follow the field order of PadLayout.
const PadLayout kPsxPadLayout = {kPsxKeys,
                                 kPsxDefaults,
                                 24,
                                 4,
                                 10,
                                 9,
                                 "; PSXVantro input mapping. PSX buttons are active when any listed\n"
                                 "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                                 "; [gamepads] lists previously used pads (guid = display name).\n"
                                 "\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n",
                                 kPsxMarkers,
                                 0,
                                 1};

void vui_pad_binds_init(const PadLayout* layout, const char* path) {
    // Clearing the flag makes store_for read the file again even if the path is the same, which
    // picks up edits made outside.
    for (Store& s : s_stores)
        if (s.layout == layout) s.loaded = false;
    store_for(layout, path);
}

void vui_pad_binds_label(const PadLayout* layout, const char* path, const char* guid, int input, char* out, int cap) {
    Store* st = store_for(layout, path);
    std::string v;
    if (st && input >= 0 && input < count_of(layout)) {
        // A controller without a map shows the shared [mapping] values, and asking does not create
        // a map for it.
        const Map* m = find_map(*st, guid);
        v = m ? m->values[input] : st->defaults[input];
    }
    copy_out(v.empty() ? "(unbound)" : v, out, cap);
}

// Replaces the input's whole list of sources with one. Kind 1 is a button and kind 2 an axis, so
// kind 2 with code 1 and direction -1 stores "lefty-". Another kind clears the input, and the file
// then says "none".
void vui_pad_binds_set(const PadLayout* layout, const char* path, const char* guid, int input, int kind, int code,
                       int direction) {
    Store* st = store_for(layout, path);
    if (!st || !guid || !*guid || input < 0 || input >= count_of(layout)) return;
    Map* m = take_map(*st, guid);
    if (!m) return;
    std::string v;
    if (kind == 2) {
        const char* a = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code));
        v = std::string(a && *a ? a : "axis") + (direction >= 0 ? "+" : "-");
    } else if (kind == 1) {
        const char* b = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(code));
        v = b ? b : "";
    }
    m->values[input] = text_lower(v);
    write_store(*st);
}

void vui_pad_binds_reset(const PadLayout* layout, const char* path, const char* guid) {
    Store* st = store_for(layout, path);
    Map* m = st && guid && *guid ? take_map(*st, guid) : nullptr;
    if (!m) return;
    // Goes back to the layout's built-in sources, not the file's [mapping] values. Name and
    // deadzone stay as they are.
    for (int i = 0; i < count_of(layout); ++i) m->values[i] = layout->defaults[i] ? layout->defaults[i] : "";
    write_store(*st);
}

void vui_pad_binds_remember(const PadLayout* layout, const char* path, const char* guid, const char* name,
                            int deadzone) {
    Store* st = store_for(layout, path);
    Map* m = st && guid && *guid ? take_map(*st, guid) : nullptr;
    if (!m) return;
    // "Gamepad" is what the poll reports when SDL has no name, so it must not replace a real one.
    // A name chosen by the user is kept too, unless it is empty.
    if (name && *name && std::strcmp(name, "Gamepad") && (!m->custom || m->name.empty()))
        m->name = std::string(name).substr(0, 63);
    // A negative deadzone means no change here, whereas vui_pad_binds_save_profile turns it into
    // the layout's default.
    if (deadzone >= 0) m->deadzone = deadzone > 100 ? 100 : deadzone;
    write_store(*st);
}

void vui_pad_binds_save_profile(const PadLayout* layout, const char* path, const char* guid, const char* name,
                                int custom, int deadzone) {
    Store* st = store_for(layout, path);
    Map* m = st && guid && *guid ? take_map(*st, guid) : nullptr;
    if (!m) return;
    if (name && *name) m->name = std::string(name).substr(0, 63);
    // Sets the flag either way: passing 0 lets a detected name replace this one later.
    m->custom = custom != 0;
    if (deadzone < 0) deadzone = layout->default_deadzone;
    m->deadzone = deadzone > 100 ? 100 : deadzone;
    write_store(*st);
}

void vui_pad_binds_rename(const PadLayout* layout, const char* path, const char* guid, const char* name) {
    Store* st = store_for(layout, path);
    if (!st || !guid || !*guid || !name || !*name) return;
    Map* m = take_map(*st, guid);
    if (!m) return;
    m->name = std::string(name).substr(0, 63);
    // Without the flag, the next vui_pad_binds_remember would put the detected name back.
    m->custom = true;
    write_store(*st);
}

void vui_pad_binds_delete(const PadLayout* layout, const char* path, const char* guid) {
    Store* st = store_for(layout, path);
    // Uses find_map so that deleting an unknown controller neither creates a map nor writes the
    // file.
    Map* m = st ? find_map(*st, guid) : nullptr;
    if (!m) return;
    *m = Map{};
    write_store(*st);
}

int vui_pad_binds_known_count(const PadLayout* layout, const char* path) {
    Store* st = store_for(layout, path);
    int n = 0;
    if (st)
        for (const Map& m : st->maps) n += m.in_use;
    return n;
}

int vui_pad_binds_known_at(const PadLayout* layout, const char* path, int n, char* guid, int guid_cap, char* label,
                           int label_cap) {
    Store* st = store_for(layout, path);
    if (!st) return 0;
    for (const Map& m : st->maps) {
        // n counts down over used maps only, so free slots leave no gaps. After a deletion the
        // later controllers move up, and a caller must fetch its numbers again.
        if (!m.in_use || n-- != 0) continue;
        copy_out(m.guid, guid, guid_cap);
        std::string l = m.name;
        // Controllers without a real name are told apart by the last eight characters of their
        // GUID.
        if (l.empty() || l == "Gamepad")
            l = m.guid.size() > 7 ? "Controller \xE2\x80\xA6" + m.guid.substr(m.guid.size() - 8) : "Controller";
        copy_out(l, label, label_cap);
        return 1;
    }
    return 0;
}

void vui_pad_binds_name(const PadLayout* layout, const char* path, const char* guid, char* out, int cap) {
    Store* st = store_for(layout, path);
    const Map* m = st ? find_map(*st, guid) : nullptr;
    // Returns the stored name as it is, empty for an unknown controller, without the made-up label
    // of vui_pad_binds_known_at.
    copy_out(m ? m->name : std::string(), out, cap);
}

int vui_pad_binds_name_is_custom(const PadLayout* layout, const char* path, const char* guid) {
    Store* st = store_for(layout, path);
    const Map* m = st ? find_map(*st, guid) : nullptr;
    return m && m->custom ? 1 : 0;
}

int vui_pad_binds_deadzone(const PadLayout* layout, const char* path, const char* guid) {
    Store* st = store_for(layout, path);
    const Map* m = st ? find_map(*st, guid) : nullptr;
    // An unknown controller gets the layout's default deadzone, and a null layout gives 0.
    if (!m) return layout ? layout->default_deadzone : 0;
    return m->deadzone < 0 ? 0 : (m->deadzone > 100 ? 100 : m->deadzone);
}

// Puts file into the folder of base: "/cfg/game.ini" and "input.ini" give "/cfg/input.ini". If
// base is null or has no separator the result is file alone, and without a file out is empty.
void vui_pad_binds_sibling_path(const char* base, const char* file, char* out, int cap) {
    if (!out || cap <= 0) return;
    out[0] = '\0';
    if (!file || !*file) return;
    std::string dir;
    if (base) {
        const char* slash = nullptr;
        // Both kinds of separator count, and the last one found ends the folder part.
        for (const char* p = base; *p; ++p)
            if (*p == '/' || *p == '\\') slash = p;
        if (slash) dir.assign(base, size_t(slash - base + 1));
    }
    copy_out(dir + file, out, cap);
}
