// Project trees and toolchain packs for the set-up host's tests.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../host/host_test_util.h"
#include "overlay/codegen_host.h"

namespace codegen_fixture {

namespace fs = std::filesystem;

inline void touch(const fs::path& p, const std::string& text = "") {
    fs::create_directories(p.parent_path());
    host_test::write_file(p.string(), text);
}

inline void script(const fs::path& p, const std::string& body) {
    touch(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

// A project tree; with sources, the game dispatch and one BIOS backend.
inline fs::path make_project(const fs::path& root, bool sources, const std::string& toml = "[game]\n") {
    touch(root / "game.toml", toml);
    touch(root / "psxvantro/psxvantro_cli.py", "# generator\n");
    if (sources) {
        touch(root / "generated/SLUS_000.01_dispatch.c", "int x;\n");
        touch(root / "psxvantro/generated/SCPH1001_full.c", "int y;\n");
        touch(root / "psxvantro/generated/SCPH1001_dispatch.c", "const void* SCPH1001_psx_bios_backend;\n");
    }
    return root;
}

// A toolchain pack whose tools hand over to the system's cmake, gcc and ld.
// version "" writes no morvane-toolchain.json.
inline fs::path make_pack(const fs::path& root, const std::string& version, bool compiler = true) {
    script(root / "bin/cmake", "exec /usr/bin/cmake \"$@\"\n");
    if (compiler) script(root / "bin/clang", "exec /usr/bin/gcc \"$@\"\n");
    script(root / "bin/ld", "exec /usr/bin/ld \"$@\"\n");
    if (!version.empty())
        touch(root / "morvane-toolchain.json", "{\"name\": \"cmake-clang-v1\", \"version\": \"" + version + "\"}\n");
    return root;
}

// The host's state and environment for one test: the user's own folders and
// caches are never reached.
inline void isolate_host(const fs::path& home) {
    cghost::host_env_clear();
    cghost::host_reset(&cghost::kCodegenConfig);
    for (const char* v : {"MORVANE_TOOLCHAIN_CACHE", "MORVANE_DATA_HOME", "XDG_DATA_HOME", "MORVANE_TOOLCHAIN_DIR",
                          "PSXVANTRO_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "MORVANE_PYTHON", "PYTHON", "CMAKE",
                          "MORVANE_TOOLCHAIN_MIN_VERSION", "PSXVANTRO_TOOLCHAIN_READONLY",
                          "MORVANE_TOOLCHAIN_SKIP_UPDATE", "CMAKE_PREFIX_PATH", "ZLIB_ROOT"})
        cghost::host_setenv(v, "");
    cghost::host_setenv("HOME", home.string());
    cghost::host_setenv("PATH", "/usr/bin:/bin");
}

}  // namespace codegen_fixture
