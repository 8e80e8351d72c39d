// Small utilities that live with main and serve other parts of the runtime.
// psx::atomic_write_file is in vantro_atomic_file.h.
#pragma once
#include <cstdint>

// 1 when the controller name carries one of the steering-wheel tokens
// (case-insensitive, anywhere in the name); 0 otherwise and for null/empty.
extern "C" int psx_controller_name_is_wheel(const char* name);

namespace psx_simulation_testing {
// Name of the first simulation-testing override variable that is set (any
// value, "0" included), or null.
const char* first_configured_override();
}  // namespace psx_simulation_testing

// Adds the SDL performance-counter ticks since start to *accumulator when it
// ends; start 0 means nothing is measured, and a counter that went backwards
// adds nothing.
struct RuntimePerfSectionScope {
    uint64_t start;
    uint64_t* accumulator;
    ~RuntimePerfSectionScope();
};
