/*
 * Small helpers around startup and frame timing: one tells a wheel by the controller's name, two
 * scope destructors record times in performance counter ticks, and one finds the serial expected
 * for a disc path. They work independently of one another.
 */
#include "psx_startup_utils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>

#include "common/text.h"
#include "disc/disc_identify.h"

namespace {

// Plain substrings: "t300" also catches a "T3000".
constexpr const char* kWheelTokens[] = {
    "wheel", "g29",  "g920", "g923",      "g27",          "g25",     "driving force", "t150",
    "t300",  "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza",
};

}  // namespace

extern "C" int psx_controller_name_is_wheel(const char* name) {
    if (!name || !*name) return 0;
    const std::string lower = text_lower(name);
    for (const char* token : kWheelTokens)
        if (lower.find(token) != std::string::npos) return 1;
    return 0;
}

// A start of 0 adds nothing, and neither does a reading below start, so the unsigned difference
// cannot wrap.
RuntimePerfSectionScope::~RuntimePerfSectionScope() {
    if (start == 0 || !accumulator) return;
    uint64_t now = SDL_GetPerformanceCounter();
    if (now >= start) *accumulator += now - start;
}

RuntimePerfFrameRecord g_runtime_perf{};

RuntimePerfFrameScope::~RuntimePerfFrameScope() {
    if (g_runtime_perf.frame_open == 1) g_runtime_perf.frame_end = SDL_GetPerformanceCounter();
}

namespace PSXVantroV4 {

// program_discs counts from 1: roster index 1 is looked up there as disc 2, and a disc not listed
// gives the fallback. A negative index, or one past the serials, gives an empty string instead.
std::string disc_roster_expected_serial(const std::vector<std::filesystem::path>& roster,
                                        const std::vector<std::string>& serials, const std::vector<int>& program_discs,
                                        const std::filesystem::path& path, const std::string& fallback) {
    if (serials.empty()) return fallback;
    int32_t i = disc_roster_index(roster, path);
    if (!program_discs.empty() && i >= 0 &&
        std::find(program_discs.begin(), program_discs.end(), i + 1) == program_discs.end())
        return fallback;
    if (i < 0 || size_t(i) >= serials.size()) return {};
    return serials[size_t(i)];
}

}  // namespace PSXVantroV4
