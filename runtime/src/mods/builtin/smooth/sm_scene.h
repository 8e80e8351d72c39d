// Face of the built-in smooth-motion module "kw1.scene": start-up registers
// it, the debug server runs its command, the presentation hands it its GPU
// and tests a stand-in.
#pragma once
#include <cstdint>

namespace sm {
struct SceneGpu;
}

extern "C" {
int kw1_register_scene(void);
// The "kw1_scene" debug command: one JSON object in out (always complete and
// valid, "truncated":true when the full reply did not fit); the length of the
// text written.
int32_t kw1_scene_command(const char* args, char* out, int32_t out_size);
// The folder the command's dumps go to (bare names only, created new).
void kw1_scene_set_diag_dir(const char* dir);
// Announces a packet about to be subdivided whose vertices are the current
// face's vertices order[i] & 3 (the near-clip module calls it).
void kw1_scene_sub_source(uint32_t packet, uint32_t count, const uint8_t order[4]);
// Null puts the real presentation GPU back.
void kw1_scene_use_gpu(const sm::SceneGpu* gpu);
// The real one: the presentation above the module fills it in before main
// (null: none, no in-between frame is drawn).
void kw1_scene_set_presentation_gpu(const sm::SceneGpu* gpu);
// The module's monotonic clock in nanoseconds; null puts the real one back.
void kw1_scene_use_clock(uint64_t (*clock)(void));
}
