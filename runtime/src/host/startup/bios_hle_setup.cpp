/*
 * Builds one BIOS request in rising order of precedence, title, then player settings, then
 * environment, and has it turned into a plan first, so that what gets configured is the plan's
 * answer and not the raw request.
 */
#include "host/startup/bios_hle_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "psx_bios_hle.h"
#include "psx_host_notices.h"
#include "common/log.h"

namespace {

// Non-empty and not "0" switches on; set to "0" switches off; unset leaves the choice.
void env_switch(const char* name, int& value) {
    const char* e = psx_env_get(name);
    if (!e || !*e) return;
    // Just the exact text "0" switches off, so "00" or "off" switches on; an empty variable counts
    // as unset.
    value = std::strcmp(e, "0") != 0 ? 1 : 0;
}

}  // namespace

void session_bios_hle_setup(const BiosHleChoices& c) {
    PsxBiosHleRequest req{};
    req.title_calls = c.title_calls;
    req.title_boot_skip = c.title_fast_boot;
    req.title_keep_intro = c.title_keep_intro;
    // The test is >= 0 because 0 is a real choice: a setting of 0 with a title value of true gives
    // 0, while -1 takes the title's value.
    req.calls = c.settings_bios_hle >= 0 ? c.settings_bios_hle : c.title_calls;
    req.boot_skip = c.settings_fast_boot >= 0 ? c.settings_fast_boot : c.title_fast_boot;
    req.keep_intro = c.title_keep_intro;
    // PSX_BIOS_HLE stands for the whole high-level BIOS: its kernel calls and its fast boot.
    int env_hle = -1, env_keep = -1;
    env_switch("PSX_BIOS_HLE", env_hle);
    env_switch("PSX_BIOS_HLE_KEEP_INTRO", env_keep);
    // Runs after the settings so that it wins: PSX_BIOS_HLE=0 with a fast-boot setting of 1 leaves
    // both values 0.
    if (env_hle >= 0) req.calls = req.boot_skip = env_hle;
    if (env_keep >= 0) req.keep_intro = env_keep;
    req.netplay_pinned = c.netplay_pinned;
    if (c.netplay_pinned) {
        const char* text = "Netplay: this match uses the game's own BIOS setting.";
        PSX_I(MAIN, "%s\n", text);
        host_osd_push(text, 5000);
    }
    PsxBiosHlePlan plan{};
    psx_bios_hle_plan(&req, &plan);
    if (plan.calls_unavailable)
        PSX_I(MAIN, "bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls stay LLE\n",
              plan.image);
    if (plan.boot_skip_unavailable)
        PSX_W(MAIN, "BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n", plan.image);
    psx_bios_hle_configure(plan.calls, plan.boot_skip);
    PSX_I(MAIN, "bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(), psx_bios_hle_boot_name(),
          plan.image ? plan.image : "");
    std::fflush(stdout);
}
