// The high-level BIOS plan and its tiers (kernel calls, boot skip). Built in
// runtime/src/core/bios_hle.cpp.
#pragma once
#include <cstdint>

extern "C" {

// What the player and the title ask for. With a netplay profile that pins the
// BIOS only the title's own three choices count.
struct PsxBiosHleRequest {
    int calls;       // the kernel-call tier
    int boot_skip;   // skip the shell at boot (fast boot)
    int keep_intro;  // play the shell's intro even when skipping is asked
    int force_lle;   // neither tier
    int netplay_pinned;
    int title_calls, title_boot_skip, title_keep_intro;
};
struct PsxBiosHlePlan {
    int calls, boot_skip;
    int calls_unavailable, boot_skip_unavailable;  // asked for, but the image has no anchor
    const char* image;                             // the active image's name
};

void psx_bios_hle_plan(const PsxBiosHleRequest* req, PsxBiosHlePlan* out);
void psx_bios_hle_configure(int hle, int boot_skip);
// After a state load: the skip watches the shell's entry again while the game has not started.
void psx_bios_hle_rearm(void);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
// Times the shell was skipped in this process.
uint64_t psx_bios_hle_shell_skips(void);
const char* psx_bios_hle_backend_name(void);
const char* psx_bios_hle_boot_name(void);

}  // extern "C"
