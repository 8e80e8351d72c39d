// The high-level BIOS tiers: which ones the active image allows, and the boot
// skip. The image record names its anchors: a shell entry lets the boot skip
// its shell (the boot screen and its music), an event-delivery return would
// let kernel calls be served natively. The built-in image has no such return,
// so its kernel calls always run as translated code.
#include "psx_bios_hle.h"

#include "cpu_state.h"
#include "psx_bios.h"
#include "psx_dispatch.h"

namespace {

struct Hle {
    int calls = 0;      // the kernel-call tier serves calls
    int boot_skip = 0;  // the shell is skipped at boot
    uint64_t skips = 0;
};
Hle s_hle;

const char* image_name() {
    return psx_bios_image.image_id && *psx_bios_image.image_id ? psx_bios_image.image_id : "this BIOS";
}

// At the shell's entry the BIOS has installed its kernel and found the disc;
// returning to the caller is what the shell does once its intro has played,
// so the boot goes straight on to the disc's configuration and program.
int hle_dispatch(CPUState*, uint32_t phys) {
    if (s_hle.boot_skip && phys == psx_bios_image.shell_entry_phys && !fntrace_is_game_started()) {
        ++s_hle.skips;
        // The shell runs once per boot: no further dispatch pays for the hook.
        psx_dispatch_set_bios_hle_hook(nullptr);
        return 1;
    }
    if (fntrace_is_game_started()) psx_dispatch_set_bios_hle_hook(nullptr);
    return 0;
}

bool flag(int v) { return v != 0; }

}  // namespace

extern "C" {

void psx_bios_hle_plan(const PsxBiosHleRequest* req, PsxBiosHlePlan* out) {
    if (!out) return;
    *out = PsxBiosHlePlan{};
    if (!req) return;
    out->image = image_name();
    const bool pinned = flag(req->netplay_pinned);
    const bool calls = pinned ? flag(req->title_calls) : flag(req->calls);
    const bool skip = pinned ? flag(req->title_boot_skip) && !flag(req->title_keep_intro)
                             : flag(req->boot_skip) && !flag(req->keep_intro);
    if (flag(req->force_lle)) return;
    if (calls) {
        if (psx_bios_image.deliver_event_ret) out->calls = 1;
        else out->calls_unavailable = 1;
    }
    if (skip) {
        if (psx_bios_image.shell_entry_phys) out->boot_skip = 1;
        else out->boot_skip_unavailable = 1;
    }
}

void psx_bios_hle_configure(int hle, int boot_skip) {
    s_hle.calls = hle && psx_bios_image.deliver_event_ret ? 1 : 0;
    s_hle.boot_skip = boot_skip && psx_bios_image.shell_entry_phys ? 1 : 0;
    psx_bios_hle_rearm();
}

void psx_bios_hle_rearm(void) {
    // The hook is this tier's alone to set; another road's hook (a tool's) stays when this tier is off.
    const bool want = s_hle.boot_skip && !fntrace_is_game_started();
    if (want) psx_dispatch_set_bios_hle_hook(hle_dispatch);
    else if (g_psx_bios_hle_hook == hle_dispatch) psx_dispatch_set_bios_hle_hook(nullptr);
}

int psx_bios_hle_enabled(void) { return s_hle.calls; }
int psx_bios_hle_boot_skip_enabled(void) { return s_hle.boot_skip; }
int psx_bios_hle_boot_turbo_active(void) { return s_hle.boot_skip && !fntrace_is_game_started() ? 1 : 0; }
uint64_t psx_bios_hle_shell_skips(void) { return s_hle.skips; }

const char* psx_bios_hle_backend_name(void) { return s_hle.calls ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)"; }
const char* psx_bios_hle_boot_name(void) { return s_hle.boot_skip ? "HLE (shell skipped)" : "LLE (real intro)"; }

}  // extern "C"
