// Settings of the lockstep checkers and the cross-call probe, and the
// segment-miss summary, as the debug commands and the tests reach them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kXprobeMaxTargets = 32;

void ls_set_window(int32_t lo, int32_t hi);
void ls_set_record_only(int32_t on);
void ls_func_set_window(int32_t lo, int32_t hi);
void ls_func_set_record_only(int32_t on);
// One JSON object each.
std::string ls_get_diverge_json();
std::string ls_get_func_json();

void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup);
// Numbers in automatic base separated by spaces, tabs, commas or semicolons,
// each masked to its physical address, at most 32; an empty text clears.
void dirty_ram_xprobe_watch_set(const char* text);
uint32_t dirty_ram_xprobe_watch_count();
int dirty_ram_xprobe_watch_get(uint32_t index, uint32_t* out);
std::string dirty_ram_xprobe_json();
// The ce profile object.
std::string ce_profile_json();

// The distinct missing addresses of the miss ring, most counted first, ties
// by ascending pc.
struct SegmentMissSummary {
    uint32_t pc, home;
    uint64_t count;
    uint32_t kind;
};
std::vector<SegmentMissSummary> psx_segment_miss_summary(uint32_t max);
