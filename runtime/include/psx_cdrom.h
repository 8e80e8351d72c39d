// The CD-ROM controller: registers 0x1F801800..3, interrupt line 2, DMA
// channel 3, the read stream with XA-ADPCM and CD audio, load acceleration,
// the machine-state section, the tray and disc roster, and diagnostics.
// The register and scheduler faces shared with the bus are in psx_devices.h.
// Built in runtime/src/devices/cdrom_*.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_devices.h"

extern "C" {

// --- registers, commands, interrupts -------------------------------------
uint32_t cdrom_cycles_to_internal_event(void);  // at least 1; all ones = none
void cdrom_tick(void);                          // cdrom_advance(33868)
int cdrom_has_disc(void);
void cdrom_set_disc_scex(const char* text);  // 4 bytes answered by GetID

// --- read stream ---------------------------------------------------------
uint32_t cdrom_dma_sector_word_count(void);

// --- load acceleration ----------------------------------------------------
void cdrom_set_speed(int divisor);
int cdrom_get_speed(void);
void cdrom_set_game_speed(int divisor);
int cdrom_get_game_speed(void);
void cdrom_notify_game_started(void);
int cdrom_set_instant_rate(int rate);
int cdrom_get_instant_rate(void);
int cdrom_register_warm_route(int32_t arm_lba, const int32_t* entries, int count, int rate);
void cdrom_warm_route_set_enabled(int enabled);
void cdrom_warm_route_stats_json(char* buffer, int size);
int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* user2048);
typedef int (*CdromResidentCopyFn)(void* context);
int cdrom_resident_complete_read(uint32_t first_lba, uint32_t count, const uint8_t* last_user2048,
                                 CdromResidentCopyFn copy, void* context);
void cdrom_accelerate_after_savestate(void);
void cdrom_apply_savestate_delay_caps(int log);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
int cdrom_load_in_progress(void);
int cdrom_busy_any(void);
int cdrom_data_read_active(void);
int cdrom_data_load_read_now(void);
int cdrom_xa_mode_enabled(void);
int cdrom_fmv_stream_pending(void);

struct TurboLoadGate {
    uint64_t window;
    int32_t engaged;
    int32_t hold;
};
int turbo_loads_gate_step(TurboLoadGate* gate, int read_now, int loading, int hold_frames);
int turbo_loads_gate_window_reads(const TurboLoadGate* gate);
void turbo_loads_gate_reset(TurboLoadGate* gate);
void turbo_loads_set_engaged(int engaged);
int turbo_loads_engaged(void);

struct CdromBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_tick, last_tick;  // host milliseconds
    uint32_t sectors, rate, divisor;
    uint32_t pad;
};

// --- machine-state section and disc swap ---------------------------------
constexpr uint32_t CDROM_SNAPSHOT_BYTES = 23765;
uint32_t cdrom_snapshot_bytes(void);
void cdrom_snapshot_write(uint8_t* buffer);
int cdrom_snapshot_validate(const uint8_t* data, uint32_t size);
int cdrom_snapshot_read(const uint8_t* data, uint32_t size);
void cdrom_resync_deadlines_after_restore(void);
void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
int cdrom_disc_roster_count(void);
const char* cdrom_disc_roster_path(int number);
int cdrom_disc_selected(void);
void cdrom_disc_scope_tokens_set(const int32_t* tokens, int count);
int cdrom_disc_select(int number);
int cdrom_disc_restore_begin(int number);
void cdrom_disc_restore_end(int commit);
void debug_force_cd_reinsert(void);
int32_t cdrom_mounted_sector_count(void);
int32_t cdrom_mounted_track_count(void);
// The disc scope handed to the save-state slots (weak default keeps it).
void savestate_set_disc_scope(int scope);

// --- diagnostics ---------------------------------------------------------
struct CdromTraceRecord {
    uint64_t seq;
    int32_t a, value;
    uint32_t func, store_pc, frame, i_stat;
    uint8_t kind, extra, index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read;
    uint8_t response_count, fifo_unread, request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
    int32_t fifo_pos, fifo_size, pending_in, read_delay;
};
static_assert(sizeof(CdromTraceRecord) == 64, "trace record layout");

struct CdromCommandRecord {
    uint64_t seq, cycle;
    uint32_t frame, func, store_pc, i_stat;
    uint8_t kind, code, param_count, params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec, seek_sect;
    uint8_t read_min, read_sec, read_sect, read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_valid;
    uint8_t response_count, response[16];
    uint8_t zero[3];
};
static_assert(sizeof(CdromCommandRecord) == 88, "command record layout");

struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba, size;
    uint32_t frame;
    uint8_t mode, have_raw, raw_mode, file, channel, submode, coding, delivered, xa_decoded, realtime;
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
void cdrom_timing_stats_json(char* buffer, int size);
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** ring);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);
void cdrom_debug_snapshot(uint8_t record[192]);
struct CdromLastSectorInfo {
    int32_t fifo_unread, fifo_pos, fifo_size, lba, size, frame;
    uint8_t mode, have_raw, zero[2];
};
uint32_t cdrom_debug_copy_last_sector(uint32_t position, uint32_t length, uint8_t* destination,
                                      CdromLastSectorInfo* info);
// Counters of the ring: deferred INT1, lost INT1, starved reads, dropped slots.
void cdrom_debug_counters(uint64_t out[4]);

// --- neighbours (a weak default in the controller, overridden by its owner)
// The host frame counter (one per guest vertical blank).
uint64_t psx_cdrom_host_frame(void);

}  // extern "C"

// The image mounted in the drive (tray state aside), null when none.
namespace vantro_image {
class ImageReader;
}
vantro_image::ImageReader* cdrom_mounted_image();
