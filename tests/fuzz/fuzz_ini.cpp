// The ini readers of the host over one file: config.ini's key map,
// input.ini's pad sources, keybinds.ini's keys, and the launcher's value
// writer that keeps every other line. Any bytes, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "launcher/input/keybinds_store.h"
#include "host/startup/runtime_paths.h"
#include "launcher/settings/launcher_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool anchored = [] {
        runtime_paths_set_exe_dir_for_testing(fuzz::scratch_dir());
        return true;
    }();
    (void)anchored;
    const std::string config = fuzz::write_scratch("config.ini", data, size);
    fuzz::write_scratch("input.ini", data, size);
    const std::string binds = fuzz::write_scratch("keybinds.ini", data, size);
    host_keymap_load(config.c_str());
    load_input_config(nullptr);
    int32_t pri[VUI_PSX_PLAYERS][VUI_PSX_KEYS] = {}, alt[VUI_PSX_PLAYERS][VUI_PSX_KEYS] = {};
    uint32_t seen = 0;
    psx_kb_parse_ini(binds.c_str(), pri, alt, &seen);
    launcher_ini_kv_write(config.c_str(), "KeyMap", "Turbo", "F9");
    return 0;
}
