// The frame trace: one record per rendered eye pair of the render-pass
// transactions (stage times, draw counts, GPU timings, outcome), held in a
// power-of-two ring and exported as JSON, CSV or trace events. Off unless
// PSX_FRAME_TRACE or psx_frame_trace_set_enabled turns it on; every writer
// does nothing while no record is open.
#pragma once
#include <cstdint>

#include "psx_frame_trace_stages.h"

extern "C" {

struct FrameTraceRecord {
    uint64_t seq, open_ms, guest_frame, guest_cycle, attempt, pair_id, pair_age_ms;
    uint32_t stages[PSX_FRAME_TRACE_STAGES];
    uint32_t shed, shed_ms, prims, tex_prims, prims_l, prims_r, tex_prims_l, tex_prims_r, cycles_l, cycles_r,
        vram_leaks;
    uint64_t tex_bytes;
    uint32_t gpu_scene_us, gpu_present_us, gpu_sample_age_frames, xr_display_delta_us, flags;
    int32_t eye_failed;
    uint8_t source, xr_submit_fresh;
    char note[24], failure[24];
};

// Writers.
void psx_frame_trace_configure_from_env(void);
void psx_frame_trace_set_clock(PsxFrameTraceClock clock);
void psx_frame_trace_set_enabled(int on);
int psx_frame_trace_enabled(void);
void psx_frame_trace_reset(void);
int psx_frame_trace_open(void);
void psx_frame_trace_add(unsigned stage, uint64_t us);
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, int shed, int shed_ms);
void psx_frame_trace_result(int published, uint64_t pair_id, int failed_eye, const char* failure);
void psx_frame_trace_source(int source);
void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims);
void psx_frame_trace_eye_cycles(int eye, uint32_t cycles);
void psx_frame_trace_gpu(uint64_t bytes, unsigned count);
void psx_frame_trace_gpu_sample(uint32_t scene_us, uint32_t present_us, uint32_t age_frames);
void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_io(const char* text);
void psx_frame_trace_session(const char* runtime_name, uint32_t target_period_us);
void psx_frame_trace_commit(void);

// Readers.
const char* psx_frame_trace_stage_name(unsigned stage);
unsigned psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
unsigned psx_frame_trace_read(FrameTraceRecord* out, unsigned max);
const char* psx_frame_trace_flag_names(uint32_t flags, char* buf, int size);
// Each returns the full length of the export; what does not fit buf is cut.
// A null buffer with size 0 measures; a negative size, or a buffer with size 0, gives 0.
int psx_frame_trace_to_json(char* buf, int size, unsigned max);
int psx_frame_trace_to_csv(char* buf, int size, unsigned max);
int psx_frame_trace_to_chrome_json(char* buf, int size, unsigned max);

}  // extern "C"
