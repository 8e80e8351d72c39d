// The readiness receipt for outside tools (PSX_OPENXR_READY_FILE): one line of
// JSON written once per headset session when the picture reaches the headset
// (after the start-up state load asked with PSX_LOAD_SLOT, when there is one),
// or at once when that load failed.
#pragma once
#include <cstdint>

// The start-up load request, recorded for the receipt: the slot (-1 when the
// request was not valid) and why it will not run (null when it was staged).
// Answers the save-state status sequence it saw.
uint32_t openxr_ready_record_load_request(int slot, const char* reason);
// Bumped when a new machine starts executing; a receipt waits for a load of its own generation.
extern uint64_t g_openxr_ready_execution_generation;
// Once per host frame.
void openxr_ready_report_tick(void);
