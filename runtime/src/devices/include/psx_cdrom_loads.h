// The host's load policy over the CD-ROM controller: read speed, instant
// reads and warm routes, sectors fed from the resident pack, the boost after
// a state load, the turbo-loads gate, and the drive's busy states it reads.
// Built in runtime/src/devices/cdrom_accel.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

void cdrom_set_speed(int divisor);
int cdrom_get_speed(void);
void cdrom_set_game_speed(int divisor);
int cdrom_get_game_speed(void);
void cdrom_notify_game_started(void);
int cdrom_set_instant_rate(int rate);
int cdrom_get_instant_rate(void);
int cdrom_register_warm_route(int32_t arm_lba, const int32_t* entries, int count, int rate);
void cdrom_warm_route_set_enabled(int enabled);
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

}  // extern "C"

class JsonWriter;
// The warm route's state and counters as members of w's open object.
void cdrom_warm_route_stats_json(JsonWriter& w);
