// Small helpers shared by the fuzz targets: a scratch file for readers that
// take a path, and a machine brought up once per process.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu_state.h"
#include "psx_dispatch.h"
#include "psx_machine.h"
#include "psx_memory.h"

namespace fuzz {

// A private folder for this process's scratch files (on TMPDIR).
inline const std::string& scratch_dir() {
    static const std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string d = std::string(t && *t ? t : "/tmp") + "/psxv-fuzz-" + std::to_string(getpid());
        std::string cmd = "mkdir -p '" + d + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return d;
    }();
    return dir;
}

inline std::string write_scratch(const char* name, const uint8_t* data, size_t size) {
    const std::string path = scratch_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

inline CPUState& machine() {
    static CPUState cpu{};
    static const bool up = [] {
        psx_ram_reset_size_request();
        psx_machine_power_on();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        return true;
    }();
    (void)up;
    return cpu;
}

}  // namespace fuzz
