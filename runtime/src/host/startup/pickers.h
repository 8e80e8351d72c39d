// The runtime's own pickers for the BIOS and the disc when no launcher runs.
#pragma once
#include <string>

#include "platform/plat_picker.h"

extern const PlatPickerFilters kDiscPickerFilters;
extern const PlatPickerFilters kBiosPickerFilters;

// Shows the open-file picker; false on cancel, when headless or hidden (after
// the hint naming the option to use), or when no picker exists here.
bool pick_runtime_file(const std::string& title, const PlatPickerFilters& filters, std::string* path,
                       const char* option_name);
// An information box when a person may see it (never headless or hidden).
void player_info_box(const std::string& title, const std::string& text);
