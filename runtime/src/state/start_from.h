// Start-from list: the save states and recorded replays of a game's save
// folder, newest first, for the launcher to offer. Reads files only.
#pragma once
#include <cstddef>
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

// What the start-from list needs of the launcher's model. The launcher owns
// the model; a null entry counts as "not offered" / "nothing chosen".
struct StartFromModel {
    void* model;
    int (*available)(void* model);
    // Stores up to 48 entries and the summary; the selection becomes none.
    void (*set_entries)(void* model, const LauncherStartEntry* entries, int count, const StartScanSummary* summary);
    // 1 with the chosen state's slot, 2 with the chosen replay's path, 0 nothing chosen.
    int (*handover)(void* model, int* slot, char* path, size_t path_size);
};

struct StartFromVar {
    const char* name;  // "PSX_LOAD_SLOT", then "PSX_REPLAY_FILE"
    char value[520];   // empty: the variable is not to be set
};

// Scans the save folder (null: the root's "saves") when the model offers the
// list, and hands the entries to it; the count handed over, -1 when not offered.
int psx_start_from_load(const StartFromModel* model, const char* root, const char* saves);
void psx_start_from_vars(const StartFromModel* model, int skip, StartFromVar out[2]);
// Sets the variables the choice asks for; clears only those this module set.
void psx_start_from_apply(const StartFromModel* model, int skip);
