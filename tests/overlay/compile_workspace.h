// A folder for the compile command's runs over one test program: a title
// configuration, the capture of an interpreted run, the unit cache, and the
// runs of psxv-dev and of the tool against them.
#pragma once
#include "overlay_cache_util.h"

namespace ovtest {

// The instructions a run interpreted, from its --regs line.
inline long long interpreted(const std::string& out) {
    const size_t at = out.find(",\"instructions\":");
    return at == std::string::npos ? -1LL : std::atoll(out.c_str() + at + 16);
}

inline const std::string k_tool = std::string(PSXV_SOURCE_DIR) + "/tools/overlay-compile/overlay_compile.py";

struct CompileWorkspace {
    TempDir tmp;
    std::string toml, cache, capture;
    uint32_t config_hash = 0;

    CompileWorkspace() {
        toml = tmp.path() + "/game.toml";
        cache = tmp.path() + "/cache";
        capture = tmp.path() + "/captures.json";
        write_file(toml, "[game]\nname = \"overlay test\"\nserial = \"game\"\n");
        std::string out;
        run(std::string(PSXV_DEV_BIN) + " config dump '" + toml + "'", &out);
        const size_t at = out.find("\"overlay_codegen_config_hash\":");
        if (at != std::string::npos) config_hash = uint32_t(std::strtoul(out.c_str() + at + 30, nullptr, 10));
    }
    // program: a test program's name, or the path of a PS-X EXE.
    std::string run_exe(const std::string& program, const std::string& extra, std::string* regs = nullptr,
                        const std::string& env = "") {
        std::string out;
        const std::string exe = program.find('/') == std::string::npos ? exe_path(program) : program;
        run(env + " " + PSXV_DEV_BIN + " run-exe " + exe + " --regs --stats " + extra, &out);
        if (regs) {
            std::istringstream lines(out);
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("{\"pc\":", 0) == 0) *regs = line;
            const size_t at = regs->find(",\"instructions\":");
            if (at != std::string::npos) regs->erase(at, regs->find(',', at + 1) - at);
        }
        return out;
    }
    std::string native(const std::string& program, std::string* regs, const std::string& env = "",
                       const std::string& extra = "") {
        return run_exe(program,
                       "--overlay-cache " + cache + " --overlay-config-hash " + std::to_string(config_hash) + extra,
                       regs, env);
    }
    // The compile command's line; tests compile at -O1 to stay quick.
    std::string tool(const std::string& extra = "--opt=-O1") const {
        return "python3 " + k_tool + " --captures '" + capture + "' --game-toml '" + toml + "' --psxv-dev " +
            PSXV_DEV_BIN + " --runtime-include " + PSXV_RUNTIME_INCLUDE + " --out-dir '" + cache + "' " + extra;
    }
    int compile(std::string* out, const std::string& extra = "--opt=-O1") { return run(tool(extra), out); }
};

}  // namespace ovtest
