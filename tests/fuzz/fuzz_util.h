// Small helpers shared by the fuzz targets: a scratch file for readers that
// take a path, and a machine brought up once per process.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_debug_server.h"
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

// The file a reader opens, in the shape the first byte picks (the rest is
// the content): a plain file, a link to one, a link to /dev/null, a folder,
// or the content behind a line of 5000 bytes. Readers of outside files meet
// each of these.
inline std::string write_shaped(const char* name, const uint8_t* data, size_t size) {
    const int shape = size ? data[0] % 5 : 0;
    if (size) data++, size--;
    const std::string path = scratch_dir() + "/" + name;
    std::string cmd = "rm -rf '" + path + "' '" + path + ".target'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    switch (shape) {
    case 1:
        write_scratch((std::string(name) + ".target").c_str(), data, size);
        if (::symlink((path + ".target").c_str(), path.c_str()) != 0) std::abort();
        break;
    case 2:
        if (::symlink("/dev/null", path.c_str()) != 0) std::abort();
        break;
    case 3:
        cmd = "mkdir '" + path + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        break;
    case 4: {
        std::string text = "# " + std::string(5000, 'x') + "\n";
        text.append(reinterpret_cast<const char*>(data), size);
        write_scratch(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        break;
    }
    default: write_scratch(name, data, size);
    }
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

// The machine and a scratch diagnostics folder, for the targets that run
// debug requests. Requests write dumps of megabytes under names of their own,
// so the folder is emptied every 64 inputs: a run of minutes filled the disk.
inline void debug_requests() {
    static const std::string diag = scratch_dir() + "/diag";
    static const bool up = [] {
        machine();
        setenv("PSX_DIAG_DIR", diag.c_str(), 1);
        debug_server_history_init();
        return true;
    }();
    (void)up;
    static unsigned inputs = 0;
    if (++inputs % 64 == 0) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(diag, ec)) std::filesystem::remove_all(e.path(), ec);
    }
}

}  // namespace fuzz
