// What every game module uses from the mod runtime: guest memory, its
// options, and its debug command offered at the module's first activation.
#pragma once
#include <cstdint>
#include <cstring>

#include "mods/runtime/mod_launch_timing.h"
#include "mods/runtime/mod_runtime.h"

extern "C" {
uint32_t psx_mod_read_word(uint32_t address);
uint8_t psx_mod_read_byte(uint32_t address);
void psx_mod_write_word(uint32_t address, uint32_t value);
int psx_mod_register_command(const char* name, psx::ModCommandFn callback);
}

namespace gm {

// The option has exactly this value.
inline bool option_is(const char* name, const char* value) {
    char text[32];
    return psx_mod_current_option_value(name, text, sizeof text) && std::strcmp(text, value) == 0;
}

// Commands are offered once the module is part of a session, not at start-up:
// the registry keeps only 16, so modules no plan uses take none.
inline void offer_command(bool& added, const char* name, psx::ModCommandFn fn) {
    if (!added) added = psx_mod_register_command(name, fn) != 0;
}

}  // namespace gm
