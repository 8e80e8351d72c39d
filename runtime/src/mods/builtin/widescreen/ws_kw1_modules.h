// Registration of the title's built-in widescreen and near-clip modules: start-up
// runs it before the mod plan is resolved (again after a registry reset is harmless).
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
int kw1_register_widescreen(void);
int kw1_register_near_clip(void);
// Runs the sub-packet corner hook for this context and says whether corner
// (0..3) got a perspective-correct position.
int kw1_subdiv_corner_placed(CPUState* cpu, uint32_t pc, uint32_t corner);
// The near-clip debug command: one JSON object, length of the full reply.
int32_t kw1_near_command(const char* args, char* out, int32_t out_size);
}
