// The game's code as loaded, handed to dirty-RAM dispatch once at bring-up so
// the check that compiled game functions still match RAM has its reference.
#pragma once
#include <cstdint>
#include <filesystem>

// exe: the title's local boot executable (may be empty); load_address: where
// the text lands (0 for a local executable: its header's own address); disc:
// the mounted disc. True when a text image was registered; either way the
// armed line or the warning is printed.
bool arm_text_image_guard(const std::filesystem::path& exe, uint32_t load_address, const std::filesystem::path& disc);
