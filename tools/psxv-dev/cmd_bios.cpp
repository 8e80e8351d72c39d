// psxv-dev bios verify FILE: the launcher's BIOS-verify answer for a file and
// the backend the file is the image of, as JSON.
// psxv-dev bios xlate ADDR: the generated native code of one routine of the
// built-in BIOS, as the build generated it.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/startup/bios_choice.h"
#include "psx_bios.h"
#include "psxv_dev.h"
#include "platform/plat_file_stream.h"

#ifndef PSXV_BIOS_GENERATED_DIR
#define PSXV_BIOS_GENERATED_DIR ""
#endif

namespace {

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

int bios_verify(const std::string& file) {
    VantroLauncherCBiosVerify v{};
    ae_bios_verify(file.c_str(), &v);
    uint32_t crc = 0;
    uint64_t size = 0;
    PsxBiosBackend* b = bios_backend_for_file(file, &crc, &size);
    std::error_code ec;
    const bool exists = std::filesystem::is_regular_file(file, ec);
    if (!exists) std::fprintf(stderr, "psxv-dev: bios verify: %s does not exist or is not a file\n", file.c_str());
    nlohmann::json j{{"ok", v.ok},
                     {"exists", exists ? 1 : 0},
                     {"crc_mismatch", v.crc_mismatch},
                     {"can_prepare", v.can_prepare},
                     {"message", v.message},
                     {"crc32", hex8(crc)},
                     {"size", size}};
    j["backend"] = b && b->image->image_id ? nlohmann::json(b->image->image_id) : nlohmann::json(nullptr);
    j["bundled"] = b ? b->image->bundled : 0;
    if (PsxBiosBackend* bundled = psx_bios_bundled()) j["bundled_crc32"] = hex8(bundled->image->crc32);
    std::printf("%s\n", j.dump().c_str());
    return v.ok ? 0 : 1;
}

// The generated files mark each routine with "// ---- routine NAME"; the
// routine runs up to the next such mark.
int bios_xlate(const std::string& addr_text, const std::string& dir) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(addr_text.c_str(), &end, 16);
    if (addr_text.empty() || !end || *end || v > 0xFFFFFFFFul)
        return psxv_dev_usage_error("bios xlate: ADDR is a hexadecimal address");
    const uint32_t want = uint32_t(v);
    // A ROM address in any segment, or a kernel or shell address, names its routine.
    const PsxBiosModuleTables& t = DiraRUVO_psx_bios_module_tables;
    uint32_t name = 0;
    for (uint32_t i = 0; i < t.routine_count && !name; i++) {
        const PsxBiosRoutineInfo& r = t.routines[i];
        if (r.name_addr == (want & 0x1FFFFFFFu) || r.body == want || (want >= r.body && want < r.body_end))
            name = r.name_addr;
    }
    if (!name) {
        std::fprintf(stderr, "psxv-dev: bios xlate: no routine of the built-in BIOS at 0x%08X\n", want);
        return 1;
    }
    const std::string mark = "// ---- routine " + hex8(name);
    for (int unit = 0; unit < 64; unit++) {
        std::ifstream in = plat_file_ifstream(dir + "/diraruvo_routines_" + std::to_string(unit) + ".cpp");
        if (!in) break;
        std::string line, out;
        bool on = false;
        while (std::getline(in, line)) {
            if (line.rfind("// ---- routine ", 0) == 0) {
                if (on) break;
                on = line.rfind(mark, 0) == 0;
            }
            if (on) out += line + "\n";
        }
        if (!out.empty()) {
            std::fputs(out.c_str(), stdout);
            return 0;
        }
    }
    std::fprintf(stderr, "psxv-dev: bios xlate: the generated code of 0x%s is not in %s\n", hex8(name).c_str(),
                 dir.c_str());
    return 1;
}

int cmd_bios(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "verify") return bios_verify(args[1]);
    if ((args.size() == 2 || (args.size() == 4 && args[2] == "--dir")) && args[0] == "xlate")
        return bios_xlate(args[1], args.size() == 4 ? args[3] : PSXV_BIOS_GENERATED_DIR);
    return psxv_dev_usage_error("usage: bios verify FILE | bios xlate ADDR [--dir GENERATED_DIR]");
}

PsxvDevCommand reg("bios",
                   "bios verify FILE | xlate ADDR [--dir DIR]   the BIOS check of FILE as JSON; the native code "
                   "generated for the built-in BIOS routine at ADDR",
                   cmd_bios);

}  // namespace
