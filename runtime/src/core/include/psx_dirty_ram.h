// Dirty-RAM bookkeeping: which RAM pages hold code that ran, which were
// written since, overlay watch ranges with page write generations, the
// registered game text image, the interpreter's pending delayed load and the
// dirty-RAM dispatch road. Built in runtime/src/core/dirty_ram.cpp.
#pragma once
#include <cstdint>

#include "psx_memory.h"

struct CPUState;

extern "C" {

// Page flags kept in the bus's store watch (g_psx_ram_page_watch): a store
// into a page with any flag set raises g_psx_ram_page_gen of that page, which
// the predecoded interpreter pages, the dirty bitmap, the text image, the
// kernel-bless verdicts and the overlay watches compare against.
enum : uint8_t {
    PSX_PAGE_EXEC = 1,    // code ran here
    PSX_PAGE_WATCH = 2,   // overlay watch range
    PSX_PAGE_KERNEL = 4,  // kernel-bless window
    PSX_PAGE_TEXT = 8,    // registered game text image
};
// Host writers that copy straight into the RAM buffer (EXE loading, DMA)
// report the range here so the generations move as for bus stores.
void dirty_ram_note_write(uint32_t ram_off, uint32_t len);

// ---- Dispatch road ----
int dirty_ram_dispatch(CPUState* cpu, uint32_t pc, uint32_t stop);
// A guest call out of native code, before (phase 0) and after (phase 1) it
// ran, for the cross-call probe; the after-call answer goes back to the unit.
int dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t pc, uint32_t ret, int phase);
// The count the note moves (the guest calls out of native code in progress).
int32_t* dirty_ram_xprobe_depth_word(void);
int dirty_ram_interp_is_active(void);
// One run of the interpreter the road made: the pc it began at, the pc it
// left for (0: returned), the last block it entered and the dispatch depth.
struct PsxDirtyBlockRun {
    uint32_t pc, left, last_block, depth;
};
// The last runs, oldest first, at most `most` of them into out; the count of all runs.
uint64_t dirty_ram_block_tail(PsxDirtyBlockRun* out, uint32_t most);
extern int32_t g_dirty_interp_active;
extern uint32_t g_dirty_safe_resume_pc;

// ---- Confined runs ----
// Runs guest code from start until it reaches stop, inside [start, stop) and
// within budget instructions (0 = none). 1 when stop was reached; 0 when the
// span is invalid (misaligned, start not below stop, crossing segments, a
// span already running), or the code left it, used up the budget or could not
// be interpreted; the reason is kept for dirty_ram_span_last_failure.
int dirty_ram_run_span(CPUState* cpu, uint32_t start, uint32_t stop, uint32_t budget);
void dirty_ram_span_get(uint32_t* start, uint32_t* end);
void dirty_ram_span_set(uint32_t start, uint32_t end);
enum PsxSpanFailure : uint32_t {
    PSX_SPAN_OK = 0,
    PSX_SPAN_INVALID = 1,
    PSX_SPAN_LEFT = 2,
    PSX_SPAN_BUDGET = 3,
    PSX_SPAN_NOT_RUNNABLE = 4,
    PSX_SPAN_BUSY = 5,
};
struct PsxSpanFailureRecord {
    uint32_t reason, pc, start, stop, ra, after;
    uint64_t instructions;
};
static_assert(sizeof(PsxSpanFailureRecord) == 32);
void dirty_ram_span_last_failure(PsxSpanFailureRecord* out);

// ---- Bitmaps ----
extern __attribute__((visibility("hidden"))) uint32_t g_dirty_ram_code_gen;
// Moves with the code generation, with the indirect-call notes' forgetting
// and whenever the loader's bound views all go stale (never 0): a view
// filled at a key stands while it stands.
extern __attribute__((visibility("hidden"))) uint64_t g_dirty_ram_code_key;
extern uint8_t g_dirty_ram_exec_page_bitmap[256];
extern uint32_t g_dirty_ram_exec_pc_bitmap[0x40000 / 4];
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[0x40000 / 4];
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][0x40000 / 4];

int dirty_ram_is_dirty(uint32_t phys);
// The target of an indirect call the interpreter made: the capture keeps it as
// an entry, like a pc the dispatcher saw. A function reached only through a
// table of pointers is otherwise never dispatched while it is interpreted.
void dirty_ram_note_indirect_call(uint32_t pc);
/* After the dispatch bitmaps were cleared: the next call of each pc is noted
 * again. The generation moves with every such clear: a pc noted at the
 * current one is in the bitmaps. */
void dirty_ram_forget_indirect_notes(void);
extern __attribute__((visibility("hidden"))) uint32_t g_dirty_ram_note_gen;
void dirty_ram_mark_executable_range(uint32_t phys, uint32_t len);
uint32_t dirty_ram_get_bitmap_word_count(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t count);
// Marks the page of ram_off as holding code that ran (the interpreter calls
// this when it predecodes a page, native units when their code first runs
// there); a page at generation 0 moves to 1.
void dirty_ram_note_exec_page(uint32_t ram_off);
// Marks count words from ram_off in the executed-word bitmap.
void dirty_ram_mark_executed_words(uint32_t ram_off, uint32_t count);
// Clears all bookkeeping (boot, RAM size change).
void dirty_ram_reset(void);

// ---- Text image ----
void dirty_ram_register_text_image(uint32_t phys, const uint8_t* bytes, uint32_t len);
void note_text_source_image(const uint8_t* bytes, uint32_t address, uint32_t len, const char* source);
void dirty_ram_text_bless(uint32_t phys, const uint8_t* bytes, uint32_t len);
uint32_t dirty_ram_text_diverged_pages(void);
uint64_t dirty_ram_text_native_blocked(void);
struct PsxTextMismatchInfo {
    uint32_t range_start, length, address, live_word, reference_word;
};
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, PsxTextMismatchInfo* info);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
int dirty_ram_text_image_range(uint32_t* lo, uint32_t* hi);
uint64_t dirty_ram_text_compare_calls(void);
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;
void dirty_ram_set_overlay_floors(uint32_t game_text_end, uint32_t configured_floor, int game_started);
void dirty_ram_pc_table_game_load(void);
void dirty_ram_overlay_floor_on_game_phase(void);

// ---- Overlay watch ----
void overlay_watch_set_range(uint32_t ram_off, uint32_t len);
// The write generations of the pages a range touches, summed (the range cut
// at the end of RAM; 0 for an empty one): an unchanged sum means no watched
// page of it was written. In line: a bound call asks it for every range.
inline uint64_t overlay_watch_pagegen_sum(uint32_t ram_off, uint32_t len) {
    const uint32_t size = g_psx_ram_size ? g_psx_ram_size : PSX_RAM_2MB;
    if (len == 0 || ram_off >= size) return 0;
    return psx_ram_page_gen_sum(ram_off, len > size - ram_off ? size - ram_off : len);
}
void overlay_watch_note_write(uint32_t ram_off, uint32_t size);
void overlay_watch_invalidate_after_ram_restore(void);

// ---- Pending delayed load of the interpreter ----
struct PsxLoadDelayState {
    uint32_t target;  // register 1..31
    uint32_t value;   // loaded value
    uint32_t age;     // instructions since the load (0 or 1)
    uint32_t armed;
    uint32_t old_value;  // the register's value before the load
    uint32_t next_pc;    // pc of the instruction that must still see old_value
    uint32_t seq;
};
// The pending load itself, read in line where a call is made many times a frame.
extern __attribute__((visibility("hidden"))) const PsxLoadDelayState* const g_dirty_ram_ld_delay;
void dirty_ram_ld_delay_save(PsxLoadDelayState* out);
void dirty_ram_ld_delay_restore(const PsxLoadDelayState* in);
void dirty_ram_ld_delay_restore_from_state(const PsxLoadDelayState* in);
// State section 23: nine words; 0 when the pending load breaks the invariants.
int dirty_ram_ld_delay_section_write(uint32_t out[9]);
int dirty_ram_ld_delay_section_read(const uint32_t in[9]);
// Overlay-unit helpers: stage arms a delayed load, begin completes any
// pending load into its register (entering native code), end drops the marker.
void dirty_ram_ld_delay_stage(CPUState* cpu, uint32_t reg, uint32_t value, uint32_t next_pc);
void dirty_ram_ld_delay_begin(CPUState* cpu);
void dirty_ram_ld_delay_end(CPUState* cpu);

// ---- Counters ----
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_aborts;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_ram_native_handoffs;
extern __attribute__((visibility("hidden"))) uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_insns;

}  // extern "C"
