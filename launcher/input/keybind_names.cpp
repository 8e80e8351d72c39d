// The key names of keybinds.ini and its guarded open.
#include "launcher/input/keybind_names.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "platform/plat_text_file.h"
#include "platform/plat_file.h"
#include "common/log.h"

namespace psx {

int32_t keybind_name_to_code(const std::string& name_in, bool with_mouse_words) {
    const std::string name = name_in.substr(0, 31);
    if (name.empty()) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return int32_t(sc);
    const std::string l = text_lower(name);
    static const struct {
        const char* alias;
        int32_t code;
    } kAliases[] = {{"enter", 40},  {"return", 40},    {"tab", 43},   {"space", 44}, {"lshift", 225},   {"rshift", 229},
                    {"lctrl", 224}, {"rctrl", 228},    {"lalt", 226}, {"ralt", 230}, {"backslash", 49}, {"esc", 41},
                    {"escape", 41}, {"backspace", 42}, {"none", 0},   {"lmb", 513},  {"mmb", 514},      {"rmb", 515}};
    for (const auto& a : kAliases)
        if (l == a.alias) return a.code;
    if (l.size() == 6 && l.compare(0, 5, "mouse") == 0 && l[5] >= '1' && l[5] <= '5') return 512 + (l[5] - '0');
    if (with_mouse_words) {
        static const struct {
            const char* alias;
            int32_t code;
        } kWords[] = {
            {"mouse left", 513}, {"mouse middle", 514}, {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517}};
        for (const auto& w : kWords)
            if (l == w.alias) return w.code;
    }
    return 0;
}

std::FILE* keybinds_open(const std::string& path, bool* missing) {
    *missing = false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        *missing = true;
        return nullptr;
    }
    const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const std::string too_big = folder ? std::string() : psx_input::text_file_refusal(path.c_str());
    std::FILE* f = folder || !too_big.empty() ? nullptr : plat_file_fopen_read(path.c_str());
    if (!f)
        PSX_E(KEYBINDS, "Cannot read %s: %s; the default binds are used and the file is left alone\n", path.c_str(),
              folder                 ? "it is a folder"
                  : !too_big.empty() ? too_big.c_str()
                                     : std::strerror(errno));
    return f;
}

std::string keybind_code_name(int32_t code) {
    if (code == 0) return "None";
    if (code > PSX_BIND_MOUSE_BASE && code <= kBindCodeMax) return "Mouse" + std::to_string(code - PSX_BIND_MOUSE_BASE);
    if (code < 1 || code > 511) return "None";
    const char* n = SDL_GetScancodeName(SDL_Scancode(code));
    return n && *n ? n : "None";
}

}  // namespace psx
