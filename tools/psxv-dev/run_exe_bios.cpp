// run-exe --bios and --tty (see run_exe_bios.h).
#include "run_exe_bios.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "cpu_state.h"
#include "psx_bios.h"
#include "psx_digest.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "platform/plat_file_read.h"
#include "vantro_atomic_file.h"

#ifndef PSXV_BIOS_IMAGE_PATH
#define PSXV_BIOS_IMAGE_PATH ""
#endif

namespace {

constexpr uint32_t REG_T1 = 9, REG_A0 = 4;
constexpr uint32_t PUTCHAR_B0 = 0x3D, PUTCHAR_A0 = 0x3C;
// Guest time the BIOS may take to reach its shell before the boot counts as stuck.
constexpr uint64_t BOOT_CYCLE_BOUND = uint64_t(33868800) * 30;

struct TtyState {
    bool on = false;
    std::string text;
    int echo = -1;  // the character a console call just took, which the built-in BIOS echoes to its debug port
};
TtyState s_tty;

// Road 2 only watches: it never serves a call itself.
int tty_hook(CPUState* cpu, uint32_t phys) {
    if (phys == 0xB0 || phys == 0xA0) {
        const uint32_t fn = cpu->gpr[REG_T1];
        if ((phys == 0xB0 && fn == PUTCHAR_B0) || (phys == 0xA0 && fn == PUTCHAR_A0)) {
            s_tty.text.push_back(char(cpu->gpr[REG_A0] & 0xFF));
            s_tty.echo = int(cpu->gpr[REG_A0] & 0xFF);
        }
    }
    return 0;
}

// The BIOS's own reports (the debug port) land in the same record; the
// echo of a console character already recorded is not taken twice.
void debug_port_sink(char c) {
    const int echo = s_tty.echo;
    s_tty.echo = -1;
    if (echo == int(uint8_t(c))) return;
    s_tty.text.push_back(c);
}

// The built-in image: bios/diraruvo.bin beside this tool, else where the build put it.
std::string bundled_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = exe.parent_path() / "bios" / "diraruvo.bin";
        if (std::filesystem::is_regular_file(beside, ec)) return beside.string();
    }
    return PSXV_BIOS_IMAGE_PATH;
}

}  // namespace

int run_exe_boot_bios(const std::string& bios, CPUState& cpu, std::string& err, bool to_shell) {
    const std::string path = bios == "bundled" ? bundled_path() : bios;
    std::vector<uint8_t> rom;
    // A larger file is not read: its size is enough for the refusal.
    const PlatFileRead read =
        plat_file_read_all(path.c_str(), &rom, {.max_bytes = PSX_BIOS_BYTES, .report_refusal = true});
    if (!read && read.status != PlatFileRead::too_large) {
        err = "cannot read the BIOS " + path;
        return 1;
    }
    if (!read || rom.size() != PSX_BIOS_BYTES) {
        err = "the BIOS " + path + " has " + std::to_string(read ? rom.size() : read.size) + " bytes, not 524288";
        return 1;
    }
    const uint32_t crc = crc32_compute(rom.data(), rom.size());
    PsxBiosBackend* backend = nullptr;
    for (int i = 0; i < psx_bios_registry_count(); i++) {
        PsxBiosBackend* b = psx_bios_registry_get(i);
        if (b && b->image && b->image->size == rom.size() && b->image->crc32 == crc) backend = b;
    }
    if (bios == "bundled" && (!backend || backend != psx_bios_bundled())) {
        err = "the built-in BIOS " + path + " does not match the image compiled into this build";
        return 1;
    }
    if (!memory_load_bios(rom.data(), uint32_t(rom.size()))) {
        err = "the BIOS was not accepted";
        return 1;
    }
    psx_interp_flush_all();
    if (backend) psx_bios_activate(backend);
    if (!to_shell) return 0;
    if (!psx_bios_run_to_shell(&cpu, BOOT_CYCLE_BOUND)) {
        char msg[128];
        std::snprintf(msg, sizeof msg, "the BIOS did not reach its shell (stopped at pc 0x%08X)", cpu.pc);
        err = msg;
        return 1;
    }
    return 0;
}

void run_exe_tty_start(void) {
    s_tty.on = true;
    s_tty.text.clear();
    psx_dispatch_set_bios_hle_hook(tty_hook);
    psx_debug_port_set_sink(debug_port_sink);
}

int run_exe_tty_write(const std::string& path) { return psx::atomic_write_file(path, s_tty.text, nullptr) ? 0 : 1; }
