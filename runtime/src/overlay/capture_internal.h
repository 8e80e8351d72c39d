// What the capture files share: the snapshot record, the file writer and the
// settings the capture module keeps for it.
#pragma once
#include <atomic>
#include <mutex>
#include <cstdint>

namespace ovcap {

constexpr uint32_t PC_BITMAP_BYTES = 0x40000;
constexpr uint32_t SEG_BITMAP_BYTES = 3 * PC_BITMAP_BYTES;
constexpr int PATH_CAP = 768;

struct CaptureSnapshot {
    uint8_t* ram;
    uint32_t* dispatch_pc;   // 0x40000 bytes
    uint32_t* dispatch_seg;  // three planes of 0x40000 bytes
    uint32_t* exec_pc;       // 0x40000 bytes
    uint32_t* exec_pages;    // word_count words
    uint32_t word_count;
    uint64_t signature;
    uint64_t seq;
    uint64_t retry_frame, retry_tick;
    uint32_t retries;
    CaptureSnapshot* next;
    uint32_t attempts;
};

CaptureSnapshot* capture_snapshot_create(uint32_t first, uint32_t end);
void capture_snapshot_free(CaptureSnapshot* s);
void capture_executed_pages(uint32_t* out, uint32_t word_count, const uint32_t* exec_pc, uint32_t first, uint32_t end,
                            int widen);
int preserve_writer_start();
int preserve_snapshot_enqueue_owned(CaptureSnapshot* s);
uint64_t next_sequence();
void clear_evidence_all();

// The capture file writer: the signature, or 0 when the history file could not be written.
uint64_t write_and_commit_snapshot(uint32_t word_count, const uint32_t* exec_pages, const uint32_t* dispatch_pc,
                                   const uint32_t* dispatch_seg, const uint32_t* exec_pc, const uint8_t* ram,
                                   const char* reason, uint64_t seq);
uint64_t write_snapshot(const CaptureSnapshot* s, const char* reason);

// Settings of the capture module the writer reads.
const char* capture_path();
bool latch_set();
extern std::atomic<int> s_latest_autocap_only;
// Held by the preserve writer around each snapshot it writes; a test holds it
// to stall the writer while snapshots queue up behind it.
extern std::mutex s_preserve_writer_gate;
void history_reset_file_state();

// The periodic job the autocapture leaves for the shutdown (taken once).
CaptureSnapshot* autocap_take_job_for_shutdown();
bool autocap_job_written(const CaptureSnapshot* s);

}  // namespace ovcap
