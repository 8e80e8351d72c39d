// What the bus, DMA and the CPU tell the debug recorders and the debug
// server: its turns from the dispatch roads, watched stores, loads and port
// accesses, restores and thread switches, unknown dispatch targets, the
// display timeline's list DMA, and the event ring's notes. Each call site
// tests its interest word first where one exists, so a recorder that is off
// costs what it did. The recorders (runtime/src/debug) fill the slots from a
// static initialiser; the empty record answers as a build without them.
// Emulation thread only.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

struct PsxCoreObserver {
    // The debug server's turn, and its hold while paused.
    void (*poll)(void);
    void (*wait_if_paused)(void);
    // A block entered by dispatch, for the cycle watch and the pc probes.
    void (*cyc_watch_dispatch)(uint32_t addr);
    void (*dispatch_watch)(CPUState* cpu, uint32_t addr);
    void (*restore_event)(int kind, uint32_t pc, uint32_t extra);
    void (*thread_event)(int kind, const CPUState* cpu, uint32_t a, uint32_t b);
    // Behind the bus's own trace flags.
    void (*mmio_read)(uint32_t addr, uint32_t value, uint8_t width);
    void (*mmio_write)(uint32_t addr, uint32_t value, uint8_t width);
    void (*ram_read_watch)(uint32_t addr, uint32_t value);
    void (*write_check)(uint32_t addr, uint32_t old_value, uint32_t new_value, uint8_t width);
    void (*unknown_dispatch)(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
    void (*timeline)(int kind, int a, int b);
    // The event ring's notes (psx_event_hooks.h), behind g_psx_event_interest.
    void (*irq_check)(void);
    void (*irq_gate)(int reason);
    void (*irq_deliver)(uint32_t resume_pc);
    void (*istat_ack)(uint32_t lines);
    void (*dma)(char kind, int channel, uint32_t words, uint32_t chcr, uint32_t value);
    void (*timer_mode)(int counter, uint32_t target);
    // A system call switches threads (the parity trace records it while armed).
    void (*thread_switch)(const CPUState* cpu, uint32_t next_tcb);
};
// Hidden: one program reaches it without the GOT.
extern PsxCoreObserver g_psx_core_observer __attribute__((visibility("hidden")));

// The write hook's all-writes ring, which the bus's store appends to in
// line while nothing more of the hook is wanted: no recorder asks for every
// store (slow), the store's page holds no watched range (interest, the
// scratchpad's byte last; in a RAM page that does, fine holds a byte per 16
// bytes, 0 where nothing is watched) and the block of writes has room
// (fast_until, 0 from a new frame until the hook marked it). Anything else
// takes write_check.
struct PsxWriteLogRecord {
    uint32_t addr_w, nw, store_pc, ra;  // address, its width above bit 29
};
struct PsxWriteLog {
    PsxWriteLogRecord* ring;  // null: every store takes the hook
    uint64_t seq, fast_until, mark_frame;
    uint32_t mask, slow;
    uint8_t interest[2049];
    const uint8_t* fine;
};
extern PsxWriteLog g_psx_write_log __attribute__((visibility("hidden")));
// A new frame closes the block: its first store takes the hook, which marks
// the frame in the ring and opens the block again, so that no append needs
// to look at the frame count.
inline void psx_write_log_frame_moved() { g_psx_write_log.fast_until = 0; }

}  // extern "C"
