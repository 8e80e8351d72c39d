// The GPU device's face towards the bus, DMA, the interrupt controller and the
// developer tool. The full device lives in runtime/src/gpu.
#pragma once
#include <cstdint>

extern "C" {

// The displayed area (ten 32-bit integers).
struct GpuDisplayInfo {
    int32_t x, y;   // display origin in VRAM
    int32_t width;  // at most 640
    int32_t height;
    int32_t full_height;  // full visible height
    int32_t crop_y;       // vertical crop
    int32_t blank_top;    // blank lines at the top
    int32_t screen_y;     // screen y offset
    int32_t depth24;      // 24-bit colour
    int32_t disabled;     // display disabled
};

int gpu_init(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
// The cycle before which GPUSTAT reads as it reads now while nothing writes
// the GPU and no vertical blank comes (0: it may change at any time).
uint64_t gpu_gpustat_stable_before(void);
// The poll count as n more GPUSTAT reads leave it.
void gpu_gpustat_polls(uint64_t n);
uint32_t gpu_read_gpuread(void);
// Called by the interrupt controller's scheduled events once per frame period.
void gpu_vblank_tick(void);
void gpu_get_display_info(GpuDisplayInfo* out);
// GPU clock cycles per dot for the current horizontal resolution (10, 8, 5, 4
// or 7); the root counters' dot-clock source divides the GPU clock by it.
uint32_t gpu_dot_clock_divider(void);
// 1024 x 512 16-bit pixels.
const uint16_t* gpu_get_vram(void);

}  // extern "C"

// ---- Device extras (reset, power-on mode, vertical blank) ----
extern "C" {

typedef void (*GpuVblankCallback)(void);

void gpu_reset_state(int clear_vram);
void gpu_set_power_on_video_mode(int pal);
uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);

void gpu_set_vblank_callback(GpuVblankCallback fn);
void gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);
void gpu_vblank_flush_present(void);

// Guest code can write anything to the ports; undefined GP1 commands and the
// unsized GP0 opcodes 0xF0..0xFE are ignored and counted here.
uint64_t gpu_ignored_gp1_count(void);
uint64_t gpu_ignored_gp0_count(void);

// ---- GP0 intake from DMA channel 2 ----
void gpu_write_gp0_body(uint32_t word);
// Guest address of the next word handed to gpu_write_gp0 (0xFFFFFFFF = none).
void gpu_set_gp0_source(uint32_t address);
// One whole linked-list node: node_addr is the header's address, words its payload.
void gpu_submit_gp0_node(uint32_t node_addr, uint32_t count, const uint32_t* words);
// Words that reach the port one a cycle from `cycle`, the first read at the
// guest address `source` and the rest after it, as that many gpu_write_gp0
// calls with their cycle and source set would hand them over.
void gpu_write_gp0_span(const uint32_t* words, uint32_t count, uint64_t cycle, uint32_t source);
// FIFO words free for the list at `now` (0 when the next word waits).
uint32_t gpu_dma_room_words(uint64_t now);
void gpu_set_gp0_word_cycle(uint64_t cycle);
void gpu_clear_gp0_word_cycle(void);
int64_t gpu_dma_cycles_until_room(uint64_t now);
// For a linked-list node of `count` words whose first word the walk would
// deliver at `now`: the cycles after `now` at which its last word would go,
// waits for FIFO room included, with the timing model moved through those
// waits; -1, and nothing changed, when that is not known or lies beyond
// `limit`.
int64_t gpu_dma_node_last_word(uint64_t now, uint32_t count, uint32_t first_word, uint32_t limit);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_set_gp0_linked_list_node(uint32_t node_addr, int flag);
// `count` empty nodes at once, as that many calls with flag 0.
void gpu_add_gp0_empty_nodes(uint32_t count);
void gpu_ws_restore_linked_list_rank(int rank);
int gpu_gp0_command_word_count(uint32_t opcode);
// Copies the GPU timing record (352 bytes) to dst.
void gpu_debug_get_timing(void* dst);

// ---- Linked-list pacer (state owned by the DMA controller) ----
// accepted: 0 the node's words are skipped, 1 they are delivered word by
// word, 2 the node was handed over whole and its remaining steps only pay time.
constexpr uint8_t LL_ACCEPT_WORDS = 1, LL_DELIVERED = 2;
struct GpuLinkedListState {
    uint8_t active, phase, accepted, failed, waiting;
    uint32_t start_address, node_address, next_address, word_count, words_done;
    uint32_t countdown, nodes, limit, steps, empty_nodes;
};

// The pacer's operations as a table of pointers; every entry takes the
// opaque context first. read_word is required, the others may be null.
// resolve_address gives a resolved address back unchanged.
struct GpuLinkedListOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t address);
    uint32_t (*read_word)(void* ctx, uint32_t address);
    void (*observe_header)(void* ctx, uint32_t address, uint32_t header);
    int (*begin_node)(void* ctx, uint32_t address, uint32_t word_count);
    void (*emit_word)(void* ctx, uint32_t address, uint32_t word);
    void (*complete)(void* ctx, int failed);
    uint32_t (*room_wait)(void* ctx, uint32_t used);
    // Optional: hands a node's words over in one call at its first word's
    // step, `left` the cycles this advance has after that step. Returns the
    // cycles from that step to the node's last word step plus one, or 0 when
    // the words must go word by word.
    uint32_t (*emit_node)(void* ctx, uint32_t address, uint32_t word_count, uint32_t used, uint32_t left);
    // Optional: hands over up to `most` of the node's words from word `first`
    // at once, the first at the step `used`, one a cycle, where each would
    // have found room at its step. Returns how many went (0: word by word).
    uint32_t (*emit_words)(void* ctx, uint32_t address, uint32_t first, uint32_t most, uint32_t used);
    // Optional: walks up to `most` empty nodes from the one at `address`,
    // one a step, where observe_header and begin_node would have done no
    // more than accept them; stops before a node with words, the list's last
    // node and any the guards or observers must see. Returns how many, the
    // last one's header in *last.
    uint32_t (*skip_empty)(void* ctx, uint32_t address, uint32_t most, uint32_t* last);
};

void dma_gpu_ll_start(GpuLinkedListState* st, uint32_t list_address, uint32_t limit);
void dma_gpu_ll_cancel(GpuLinkedListState* st);
uint32_t dma_gpu_ll_cycles_to_event(const GpuLinkedListState* st);
// dma_gpu_ll_advance, the walk itself: psx_gpu_ll_walk.h.

// ---- Display readout ----
void gpu_set_screen_kind(uint32_t kind);
// The screen kind in force (PSX_SCREEN over the configured one): 0 raw, 1 crt, 2 composite, 3 trinitron.
int gpu_screen_kind(void);
void gpu_display_pixel_rgb_in(const uint16_t* vram, const GpuDisplayInfo* di, int x, int y, uint8_t* r, uint8_t* g,
                              uint8_t* b);
void gpu_display_pixel_rgb(const GpuDisplayInfo* di, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* di, int x, int y);
int gpu_display_is_depth24(void);
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2);
void gpu_depth24_present_row(const GpuDisplayInfo* di, int row, uint32_t* out, int count);
int gpu_depth24_stage_scanout(const GpuDisplayInfo* di, uint32_t* out, int width, int margin);
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t count);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);

// ---- VRAM dirty rows (off until a consumer switches it on) ----
extern int g_psx_vram_dirty_tracking;
int gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(unsigned row);
void gpu_vram_dirty_mark_rows(unsigned first, unsigned count);
// The quarters of a row (256 pixels each) that columns x0 .. x1 meet, as
// bits 0-3; all four for columns outside the row. The _in marks note only
// those quarters for the display ring.
unsigned gpu_vram_quarters(int x0, int x1);
void gpu_vram_dirty_mark_row_in(unsigned row, unsigned quarters);
void gpu_vram_dirty_mark_rows_in(unsigned first, unsigned count, unsigned quarters);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
const uint64_t* gpu_vram_dirty_mask(void);
// The rows written since the last take, whatever the clears between; 0
// while nothing tracks them (every row may have changed).
int gpu_vram_dirty_take_since(uint64_t rows[8]);
// The same per quarter row: quarters[q] holds the rows whose columns
// q * 256 .. q * 256 + 255 were written.
int gpu_vram_dirty_take_quarters(uint64_t quarters[4][8]);
// A fill's rectangle, marked already: the quarter rows it covers wholly are
// that colour until the next mark reaches them.
void gpu_vram_dirty_mark_solid(int x, int y, int w, int h, uint16_t colour);
// The quarters (row y of quarter q at bit y % 64 of solid[q][y / 64]) that
// stand all one colour, colours[q * 512 + y]; valid while the take's marks are.
void gpu_vram_solid_quarters(uint64_t solid[4][8], const uint16_t** colours);
int gpu_vram_dirty_verify_enabled(void);

// Told at the end of every CPU-to-VRAM transfer, with the uploaded
// rectangle: the text translation swaps glyph pictures in it. It registers
// before main (host/text/text_xlate_diag.cpp); null: none.
typedef void (*GpuVramUploadHook)(int32_t x, int32_t y, int32_t w, int32_t h);
void gpu_set_vram_upload_hook(GpuVramUploadHook hook);

}  // extern "C"
