// Small utilities that live with main and serve other parts of the runtime.
// psx::atomic_write_file is in vantro_atomic_file.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// 1 when the controller name carries one of the steering-wheel tokens
// (case-insensitive, anywhere in the name); 0 otherwise and for null/empty.
extern "C" int psx_controller_name_is_wheel(const char* name);

// Adds the SDL performance-counter ticks since start to *accumulator when it
// ends; start 0 means nothing is measured, and a counter that went backwards
// adds nothing.
struct RuntimePerfSectionScope {
    uint64_t start;
    uint64_t* accumulator;
    ~RuntimePerfSectionScope();
};

// The host frame's timing record of the runtime performance diagnostics: the
// frame scope stamps the frame's end while a frame measurement is open.
struct RuntimePerfFrameRecord {
    uint8_t frame_open;  // 1 while a frame measurement is open
    uint64_t frame_end;  // SDL performance counter at the frame's end
    // Counter ticks spent in each stretch while measured: the guest between
    // two host frames, the pacer's waits, presentation, the overlay
    // autocapture tick and the code provider's poll.
    uint64_t guest_work, pacer, canonical, autocapture, provider_poll;
};
extern RuntimePerfFrameRecord g_runtime_perf;

// Stamps g_runtime_perf.frame_end when it ends, only while a frame measurement is open.
struct RuntimePerfFrameScope {
    ~RuntimePerfFrameScope();
};

namespace PSXVantroV4 {
// The boot serial the disc at path must carry within a multi-disc set:
// serials has one entry per roster position; program_discs lists the 1-based
// positions this program boots (empty: all). The fallback when there are no
// serials or the disc is a roster disc this program does not boot; empty text
// when the disc is not in the roster or has no serial entry.
std::string disc_roster_expected_serial(const std::vector<std::filesystem::path>& roster,
                                        const std::vector<std::string>& serials, const std::vector<int>& program_discs,
                                        const std::filesystem::path& path, const std::string& fallback);
}  // namespace PSXVantroV4
