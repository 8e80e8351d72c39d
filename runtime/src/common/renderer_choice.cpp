/*
 * Translates renderer words and codes through one table, and picks the first source that asks for
 * a back end, or the caller's own value when none does.
 */
#include "common/renderer_choice.h"

bool renderer_code(std::string_view name, int32_t& code) {
    for (const RendererBackendName& b : kRendererBackends)
        if (name == b.name) {
            code = b.code;
            return true;
        }
    return false;
}

const char* renderer_name(int32_t code) {
    for (const RendererBackendName& b : kRendererBackends)
        if (code == b.code) return b.name;
    // Row 0 must stay the software one.
    return kRendererBackends[0].name;
}

int32_t renderer_pick(const RendererAsks& asks, int32_t otherwise) {
    for (const int32_t ask : {asks.command_line, asks.environment, asks.mod, asks.settings, asks.game})
        if (ask != kRendererUnset) return ask;
    return otherwise;
}
