// What a frame trace record is made of: the stages the renderer's eye-pair
// transactions time, the outcome flags, and the clock the trace reads.
#pragma once
#include <cstdint>

extern "C" {

enum : uint32_t { PSX_FRAME_TRACE_STAGES = 33, PSX_FRAME_TRACE_MAX_CAPACITY = 4096 };

// Stage indexes (psx_frame_trace_stage_name gives their names).
enum PsxFrameTraceStage : unsigned {
    PSX_FT_GUEST_SIM = 0,
    PSX_FT_PAIR_TOTAL,
    PSX_FT_EYE_BEGIN_L,
    PSX_FT_EYE_GUEST_L,
    PSX_FT_EYE_END_L,
    PSX_FT_EYE_RESTORE_L,
    PSX_FT_EYE_BEGIN_R,
    PSX_FT_EYE_GUEST_R,
    PSX_FT_EYE_END_R,
    PSX_FT_EYE_RESTORE_R,
    PSX_FT_XR_WAIT_FRAME,
    PSX_FT_XR_BEGIN_FRAME,
    PSX_FT_XR_ACQUIRE,
    PSX_FT_XR_WAIT_IMAGE,
    PSX_FT_XR_COPY,
    PSX_FT_XR_RELEASE,
    PSX_FT_XR_END_FRAME,
    PSX_FT_POSE_AGE,
    PSX_FT_HUD_CAPTURE,
    PSX_FT_HUD_DRAW,
    PSX_FT_HUD_READBACK,
    PSX_FT_GAME_ENV,
    PSX_FT_GAME_WORLD,
    PSX_FT_GAME_TEXT,
    PSX_FT_GAME_TRAVERSE,
    PSX_FT_GAME_ICON,
    PSX_FT_GAME_SUBMIT,
    PSX_FT_GAME_LASER,
    PSX_FT_GAME_SELECT,
    PSX_FT_SNAPSHOT_EXTRACT,
    PSX_FT_SNAPSHOT_PUBLISH,
    PSX_FT_XR_LOCATE,
    PSX_FT_HOST_PREP,
};

enum : uint32_t {
    PSX_FT_FLAG_PUBLISHED = 0x001,
    PSX_FT_FLAG_STALE = 0x002,
    PSX_FT_FLAG_SHED = 0x004,
    PSX_FT_FLAG_FAILED = 0x008,
    PSX_FT_FLAG_XR_EMPTY = 0x010,
    PSX_FT_FLAG_SCENE = 0x020,
    PSX_FT_FLAG_IO = 0x040,
    PSX_FT_FLAG_NO_TELEMETRY = 0x080,
    PSX_FT_FLAG_BASELINE_REUSED = 0x100,
    PSX_FT_FLAG_XR_REPEAT = 0x200,
};

typedef uint64_t (*PsxFrameTraceClock)(void);

}  // extern "C"
