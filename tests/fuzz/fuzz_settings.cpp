// The readers of settings.toml and game.toml over one file in every shape a
// folder may hold (a file, a link, a link to a device, a folder, a long
// first line): a record or a refusal with its reason, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::write_shaped("settings.toml", data, size);
    const PSXVantroV4::UserSettings s = PSXVantroV4::load_user_settings(path);
    (void)s.load_status;
    try {
        (void)PSXVantroV4::load_game_config(path);
    } catch (const std::exception&) {}
    return 0;
}
