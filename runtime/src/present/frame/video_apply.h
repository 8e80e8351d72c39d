// Applying a changed host video record while the game runs, and saving it.
#pragma once
#include <cstdint>
#include <filesystem>

struct PsxHostVideoSettings;

extern "C" {

// Applies what can change live (fullscreen, vsync, the internal resolution
// and supersample where the OpenGL renderer rescales live), saves the
// choices to the bound settings file and answers the restart bits: bit 0
// renderer, bit 1 scale or resolution, bit 2 render or present thread
// (each against the boot record), bit 3 changes netplay held back. A null
// record answers 0.
uint32_t psx_video_apply_live(const PsxHostVideoSettings* want);
// The internal-resolution id and supersample factor applied, and whether the
// renderer can rescale live and a change waits for a restart; any may be null.
void psx_video_resolution_applied(int32_t* id, int32_t* ss_milli, int32_t* live_capable, int32_t* restart_pending);

}  // extern "C"

// The settings file live changes are saved to; an existing file that did not
// load this run is never written.
void video_apply_bind_settings(const std::filesystem::path& path, bool loaded_ok);
// The renderer the last applied record chose (0 software, 1 OpenGL), -1 before any.
int32_t video_apply_requested_renderer();
