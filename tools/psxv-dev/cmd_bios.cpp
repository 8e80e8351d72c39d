// psxv-dev bios verify FILE: the launcher's BIOS-verify answer for a file, as JSON.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "host/startup/bios_choice.h"
#include "psxv_dev.h"

namespace {

int cmd_bios(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0] != "verify") return psxv_dev_usage_error("usage: bios verify FILE");
    VantroLauncherCBiosVerify v{};
    ae_bios_verify(args[1].c_str(), &v);
    nlohmann::json j{{"ok", v.ok}, {"crc_mismatch", v.crc_mismatch}, {"can_prepare", v.can_prepare}, {"message", v.message}};
    std::printf("%s\n", j.dump().c_str());
    return v.ok ? 0 : 1;
}

PsxvDevCommand reg("bios", "bios verify FILE   the launcher's BIOS check of FILE, as JSON", cmd_bios);

}  // namespace
