// The CD-ROM controller's diagnostics for the debug server and the reports:
// trace, command, sector and timing rings, read bursts and counters. Built in
// runtime/src/devices/cdrom_diag.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// The trailing pad brings the record to 8 + 16 + 12 + 4 = 40 bytes, a multiple of 8, so the 64-bit
// ticks stay aligned in an array with no unnamed gap between entries.
struct CdromBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_tick, last_tick;  // host milliseconds
    uint32_t sectors, rate, divisor;
    uint32_t pad;
};

struct CdromTraceRecord {
    uint64_t seq;
    int32_t a, value;
    uint32_t func, store_pc, frame, i_stat;
    uint8_t kind, extra, index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read;
    uint8_t response_count, fifo_unread, request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
    int32_t fifo_pos, fifo_size, pending_in, read_delay;
};
// The fields fill 64 bytes without compiler padding: 8 for seq, 24 for the six words, 16 single
// bytes, then 16 for the last four words. A field added or widened stops the build here instead of
// silently shifting what readers of the ring find.
static_assert(sizeof(CdromTraceRecord) == 64, "trace record layout");

struct CdromCommandRecord {
    uint64_t seq, cycle;
    uint32_t frame, func, store_pc, i_stat;
    uint8_t kind, code, param_count, params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec, seek_sect;
    uint8_t read_min, read_sec, read_sect, read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_valid;
    uint8_t response_count, response[16];
    // The named data ends at byte 85; these three bytes carry the record to 88, the next multiple
    // of 8, which seq and cycle need for their alignment.
    uint8_t zero[3];
};
static_assert(sizeof(CdromCommandRecord) == 88, "command record layout");

struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba, size;
    uint32_t frame;
    uint8_t mode, have_raw, raw_mode, file, channel, submode, coding, delivered, xa_decoded, realtime;
    // The ten single bytes before it end at offset 30, so this halfword and the preview at 32
    // follow without a gap. An eleventh flag would push both along and fail the size check below.
    uint16_t preview_len;
    uint8_t preview[128];
};
static_assert(sizeof(CdromSectorRecord) == 160, "sector record layout");

struct CdromTimingRecord {
    uint64_t seq, scheduled, actual, armed, exposed;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
    uint8_t pad[7];
};
static_assert(sizeof(CdromTimingRecord) == 56, "timing record layout");

int32_t cdrom_get_delivered_lba(void);
int32_t cdrom_get_stream_start_lba(void);
uint64_t cdrom_get_stream_generation(void);
int cdrom_xa_stream_active(void);
uint64_t cdrom_get_dataready_fires(void);
void cdrom_silent_read_stats(uint32_t* starts, uint32_t* silent, uint32_t* longest_run);
uint32_t cdrom_get_burst_total(void);
int cdrom_get_bursts(CdromBurst* records, int max);
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out);
void cdrom_timing_reset(void);
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** ring);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);
// An array parameter is only a pointer, so the compiler does not check the 192; the caller must
// bring that many bytes.
void cdrom_debug_snapshot(uint8_t record[192]);
struct CdromLastSectorInfo {
    int32_t fifo_unread, fifo_pos, fifo_size, lba, size, frame;
    uint8_t mode, have_raw, zero[2];
};
uint32_t cdrom_debug_copy_last_sector(uint32_t position, uint32_t length, uint8_t* destination,
                                      CdromLastSectorInfo* info);
// Counters of the ring: deferred INT1, lost INT1, starved reads, dropped slots.
void cdrom_debug_counters(uint64_t out[4]);

}  // extern "C"

// A forward declaration is enough for a reference parameter. The function below takes a C++ type
// and stands outside the extern "C" block, so it has C++ linkage.
class JsonWriter;
// The delivery timing of the newest sectors as members of w's open object.
void cdrom_timing_stats_json(JsonWriter& w);
