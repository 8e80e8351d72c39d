// The HD texture residency sidecar of save-state slots.
#pragma once

extern "C" {
// After a successful save: the residency beside the state file, or no sidecar when there is none.
void savestate_write_hd_residency(int slot, const char* state_path);
// After a successful load from the state file: hands a present sidecar back; says so when refused.
void savestate_read_hd_residency(int slot, const char* state_path);
}
