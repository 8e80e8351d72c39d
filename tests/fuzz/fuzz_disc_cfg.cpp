// disc.cfg beside the program, in every shape the folder may hold: the path
// it names or nothing, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "host/startup/runtime_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string argv0 = [] {
        runtime_paths_set_exe_dir_for_testing(fuzz::scratch_dir());
        return fuzz::scratch_dir() + "/psxvantro";
    }();
    fuzz::write_shaped("disc.cfg", data, size);
    (void)read_cached_path(argv0.c_str(), "disc.cfg");
    return 0;
}
