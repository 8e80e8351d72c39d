// The key names of keybinds.ini, shared by the runtime's reader and the
// launcher's stores: binding codes 0 unbound, 1..511 SDL scancodes,
// 513..517 mouse buttons 1..5.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
constexpr int32_t PSX_BIND_MOUSE_BASE = 512;  // mouse button n is 512 + n
}

namespace psx {
constexpr int32_t kBindCodeMax = PSX_BIND_MOUSE_BASE + 5;
// SDL's name, else the aliases. with_mouse_words also takes "mouse left" and
// its siblings.
int32_t keybind_name_to_code(const std::string& name, bool with_mouse_words);
std::string keybind_code_name(int32_t code);
// Opens a keybinds.ini for reading. Null with *missing set when nothing is at
// the path (the defaults may be written there); null with *missing clear when
// something is there that cannot be read: it is left alone, the player's
// binds may be in it, and the reason goes to standard error.
std::FILE* keybinds_open(const std::string& path, bool* missing);
}  // namespace psx
