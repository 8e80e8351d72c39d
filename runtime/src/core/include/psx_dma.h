// DMA controller: seven channels (0 MDEC in, 1 MDEC out, 2 GPU, 3 CD-ROM,
// 4 SPU, 5 PIO, 6 OTC) at 0x1F801080..0x1F8010FF. Built in runtime/src/core/dma.cpp.
#pragma once
#include <cstdint>

#include "psx_sched_counters.h"

struct GpuLinkedListState;

extern "C" {

enum PsxDmaChannel {
    PSX_DMA_MDEC_IN = 0,
    PSX_DMA_MDEC_OUT = 1,
    PSX_DMA_GPU = 2,
    PSX_DMA_CDROM = 3,
    PSX_DMA_SPU = 4,
    PSX_DMA_PIO = 5,
    PSX_DMA_OTC = 6,
    PSX_DMA_CHANNELS = 7
};

constexpr uint32_t PSX_DMA_BASE = 0x1F801080u;  // channel n at base + 16n: MADR, BCR, CHCR
constexpr uint32_t PSX_DMA_DPCR = 0x1F8010F0u;
constexpr uint32_t PSX_DMA_DICR = 0x1F8010F4u;
constexpr uint32_t PSX_DMA_DPCR_RESET = 0x07654321u;
constexpr uint32_t PSX_DMA_LIST_END = 0x00FFFFFFu;     // end marker of GPU lists and ordering tables
constexpr uint32_t PSX_DMA_LIST_NODE_LIMIT = 262144u;  // nodes a GPU list may have before it is cut
constexpr uint32_t PSX_DMA_SNAPSHOT_BYTES = 253u;

void dma_init(void);
uint32_t dma_read(uint32_t paddr);
// A guest loop polls a channel's CHCR at paddr, `period` cycles a turn, now
// at the end of a turn that read it: takes the turns (at most max_turns)
// whose reads come before the controller or any device can change a thing,
// so they read what the last read did. Returns their count (0: none here).
uint64_t dma_chcr_poll_skip(uint32_t paddr, uint32_t period, uint64_t max_turns);
void dma_write(uint32_t paddr, uint32_t value);
void dma_advance(uint32_t cycles);
// Cycles until the next completion interrupt under the current I_MASK; all
// ones when none is due or line 3 is masked.
uint32_t dma_cycles_to_irq(void);
// The scheduler's faces: cycles from the controller's own time to its next
// completion interrupt whatever I_MASK says; and the devices (bits by
// PsxSchedDevice) that must be stepped at every service while a channel is
// paced by a device, waits for CD-ROM data or walks a GPU list; and the
// cycles from the controller's time during which stepping those devices
// changes nothing but countdowns (a list waiting for the GPU's room or for
// its next word): 0 while a channel moves with every cycle.
uint32_t dma_cycles_to_event(void);
uint32_t dma_sched_ask(uint32_t* polled, uint32_t* idle);  // all at once
// While the GPU's list is the one channel that moves (the others idle or wait
// for a start no time brings; dma_list_alone), one step of the controller by
// `cycles` and its ask after it: dma_advance's and dma_sched_ask's work for
// that channel alone.
int dma_list_alone(void);
uint32_t dma_list_step(uint32_t cycles, uint32_t* polled, uint32_t* idle);
int dma_cdrom_transfer_active(void);
int dma_host_cdrom_write(uint32_t guest_addr, const uint8_t* bytes, uint32_t count, int32_t sector);
int dma_gpu_linked_list_active(void);

uint32_t dma_get_dpcr(void);
// DICR with bit 31 computed: bit 15, or bit 23 with any flag of bits 24..30.
uint32_t dma_get_dicr(void);

// State section 12 (PSX_DMA_SNAPSHOT_BYTES): read answers 0 and changes
// nothing when the section is bad.
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t* dst);
int dma_snapshot_read(const uint8_t* data, uint32_t len);
// The same section for a render pass's rollback, which keeps the UI prepass the pass restored.
int dma_snapshot_restore_for_pass(const uint8_t* data, uint32_t len);

// The GPU linked-list walk the controller runs (fields in psx_gpu.h).
extern GpuLinkedListState gpu_linked_list;

// The transfer executing now (depth in g_dma_exec_depth, psx_memory.h).
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

struct DmaDebugChannel {
    uint32_t madr, bcr, chcr, active, remaining_words, cycles;
};
struct DmaDebugState {
    uint32_t dpcr, dicr;
    DmaDebugChannel ch[PSX_DMA_CHANNELS];
};
void dma_debug_get_state(DmaDebugState* out);

// Lists cut by the controller's guard (endless or pointing outside RAM).
struct DmaListGuardStats {
    uint64_t trips;
    uint32_t last_node;    // the node at which the walk was cut
    uint32_t last_reason;  // 1 too many nodes, 2 next pointer outside RAM
};
void dma_debug_get_list_guard(DmaListGuardStats* out);

// Trace ring of register writes ('W'), transfer starts ('S') and completions
// ('C'); record s sits in slot s AND (PSX_DMA_TRACE_RECORDS - 1).
constexpr uint32_t PSX_DMA_TRACE_RECORDS = 16384;
struct DmaTraceRecord {
    uint64_t seq;
    uint32_t frame, kind, channel, words;
    uint32_t spare[3];
    uint32_t madr, bcr, chcr, dpcr, dicr_before, dicr_after, istat_before, istat_after, func, pc;
};
uint64_t dma_debug_get_trace(const DmaTraceRecord** ring);
void dma_debug_clear_trace(void);

// GPU ordering-table (linked-list) statistics.
struct DmaOtCancel {
    uint32_t pc, chcr, nodes, words, cycles, polls;
};
struct DmaOtStats {
    uint64_t starts, starts_dropped, completes, cancels;
    uint32_t nodes_last, nodes_max, words_last, words_max;
    uint64_t cycles_last, cycles_max;
    uint32_t active;
    uint64_t chcr_reads, chcr_reads_walk;
    uint32_t cancel_count, initiator_pc;
    DmaOtCancel last_cancels[8];             // slot = cancel number AND 7
    uint64_t whole_nodes, whole_node_words;  // nodes handed to the GPU in one call, and their words
};
void dma_debug_get_gpu_ot_stats(DmaOtStats* out);

// CD-ROM transfer history: one record per transfer finished or cancelled.
constexpr uint32_t PSX_DMA_CD_HISTORY_RECORDS = 8192;
struct DmaCdHistoryRecord {
    uint64_t seq;
    uint32_t frame_start, frame_end, start_addr, final_addr, requested_words, moved_words;
    uint32_t bcr, chcr, dpcr, dicr_start, dicr_end, istat_start, istat_end, func, pc;
    int32_t lba, sector_size, read_pos_start, read_pos_end;
    uint8_t mode, avail_start, avail_end, completed, first_count, last_count;
    uint32_t first[16], last[16];
};
uint64_t dma_debug_get_cdrom_history(const DmaCdHistoryRecord** ring);

// The GPU channel's holds of the CPU (its block and slice transfers; lists
// are walked paced while the CPU runs): eight statistics (count, held
// cycles, host us, words, steps; count, held cycles, host us inside
// exception handling) and the ring of the last 4096. Lists run natively and
// lists drawn by the host: this controller has neither, so those stay zero.
constexpr uint32_t PSX_DMA_GPU_HOLD_RECORDS = 4096;
struct DmaGpuHoldRecord {
    uint64_t seq, cycle;
    uint32_t held_cycles, words, steps, host_us, frame, kick_pc, madr;
    uint8_t in_exc, still_active;
};
void dma_debug_get_gpu_hold(uint64_t stats[8], const DmaGpuHoldRecord** ring);
void dma_debug_get_gpu_native(uint64_t out[7]);
void dma_debug_host_draw(uint64_t* nodes, uint64_t* words);

// The log of the last 65536 CD-ROM transfers into RAM.
uint32_t cd_dma_log_get_total(void);
void cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* dest, uint32_t* size);

// Seams of overlay capture: called around every DMA into main RAM (offset
// word-aligned inside RAM) unless the target lies in 0x1C0000..0x1FFFFF.
void overlay_capture_before_dma(uint32_t ram_off, uint32_t len);
void overlay_capture_on_dma(uint32_t ram_off, uint32_t len, const uint8_t* host);

}  // extern "C"
