// Start-from list: the save states and recorded replays of a game's save
// folder, newest first, for the launcher to offer. Reads files only.
#pragma once
#include <cstdint>

struct LauncherStartEntry {
    int32_t kind;  // 1 save state, 2 replay
    int32_t slot;  // 0..11, -1 for a replay
    int32_t disc;
    int32_t codegen;  // 0 unknown, 1 same generated code, 2 different
    int32_t power_on;
    int32_t frames;
    int64_t mtime;
    char label[96];
    char path[512];
    char thumb_path[512];
    uint32_t thumb_offset, thumb_width, thumb_height;
};

struct StartScanSummary {
    uint32_t codegen_known, hidden_states, dropped_states, dropped_replays;
};

int psx_start_codegen_hash(const char* root, uint32_t* out);
int psx_start_scan(const char* saves, const char* root, LauncherStartEntry* out, int capacity,
                   StartScanSummary* summary);
