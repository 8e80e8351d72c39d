// Two small rings for looking at one moment from the GPU's and the host's
// side: thumbnails of the last presented images, and a timeline of GPU and
// presentation events stamped with the guest cycle and host frame. Both can
// be frozen (the capture mark does) so that what they hold stays put.
#pragma once
#include <cstdint>

#include "psx_gpu_timeline_kinds.h"

extern "C" {

enum : uint32_t { PSX_PIR_SLOTS = 600, PSX_PIR_HEIGHT = 120, PSX_PIR_MAX_WIDTH = 720 };

// Thumbnail width of a w x h source at 120 rows (0 when either is not positive).
int present_image_ring_thumb_w(int w, int h);
// 1 when a push would be taken now: not frozen, switched on
// (PSX_PRESENT_IMAGE_RING not starting with "0") and storage present; a
// failed allocation turns the ring off for the run.
int present_image_ring_accepting(void);
// An image already reduced to width x 120 (RGBA bytes); bottom_up: rows were
// read back from the bottom.
void present_image_ring_push(int32_t ident, const uint8_t* rgba, int width, int stride_bytes, int bottom_up);
// A full 0xAARRGGBB image, box-averaged down to 120 rows.
void present_image_ring_push_argb(int32_t ident, const uint32_t* argb, int w, int h, int stride_pixels);
void present_image_ring_set_frozen(int on);
int present_image_ring_frozen(void);
// Over the valid slots: identifiers, the count returned.
uint32_t present_image_ring_span(int32_t* lowest, int32_t* highest, uint32_t* count);
// Over the valid slots: sequences, the highest returned.
int32_t present_image_ring_sequence_span(int32_t* lowest, int32_t* highest);
// A new RGB image (width x 120 x 3, the caller frees it with free()).
int present_image_ring_get_rgb(int32_t ident, uint8_t** rgb, int* width, int* height);
int present_image_ring_get_sequence_rgb(int32_t sequence, uint8_t** rgb, int* width, int* height, int32_t* ident);

// The `a` of a present note: the path that presented.
enum PsxGpuTimelinePresent : int {
    PSX_GTL_PRESENT_BLANK = 0,
    PSX_GTL_PRESENT_WIDE = 1,
    PSX_GTL_PRESENT_VRAM = 2,
    PSX_GTL_PRESENT_SOFTWARE = 3,
    PSX_GTL_PRESENT_HOLD = 4,
    PSX_GTL_PRESENT_STEREO = 5,
    PSX_GTL_PRESENT_CPU = 6,
    PSX_GTL_PRESENT_INTERP = 7,
    PSX_GTL_PRESENT_GEOMETRY = 8,
};
enum : uint32_t { PSX_GTL_CAPACITY = 0x8000 };
struct GpuTimelineEvent {
    uint64_t cycle;
    uint32_t frame;
    int32_t a, b;
    uint8_t kind;
};
// Safe from any thread; ignored while frozen.
void gpu_timeline_note(int kind, int a, int b);
int gpu_timeline_set_frozen(int on);
uint64_t gpu_timeline_total(void);
// 1 and the entry while it is held and whole.
int gpu_timeline_get(uint64_t sequence, GpuTimelineEvent* out);
const char* gpu_timeline_kind_name(int kind);

}  // extern "C"
