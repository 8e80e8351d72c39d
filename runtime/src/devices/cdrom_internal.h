// Private state of the CD-ROM controller, shared by its areas: registers and
// commands (cdrom_regs), the read stream and CD audio (cdrom_stream), load
// acceleration (cdrom_accel), the state section and tray (cdrom_state), the
// answer times (cdrom_timing) and the diagnostics (cdrom_diag). Nothing
// outside devices/cdrom_* includes it.
#pragma once
#include <cstdint>

#include "disc/disc_access.h"
#include "psx_cdrom.h"
#include "psx_cdrom_debug.h"
#include "psx_cdrom_discs.h"
#include "psx_cdrom_loads.h"

namespace cdrom {

constexpr uint32_t SECTOR_RAW = 2352;
constexpr uint32_t SECTOR_USER = 2048;
constexpr uint32_t SECTOR_WHOLE = 2340;  // raw bytes 12..2351: header, subheader, data, EDC/ECC
constexpr uint32_t SECTOR_SYNTH = 2060;  // whole-sector form built for a cooked image
constexpr int RING_SLOTS = 8;
constexpr int FIFO_BYTES = 16;

constexpr uint32_t PERIOD_1X = 451584;  // 75 sectors a second
constexpr uint32_t PERIOD_2X = 225792;
constexpr uint32_t FRAME_60HZ = 564480;  // one 60 Hz frame: the instant rate's unit
constexpr uint32_t MIN_DELAY = 500;
constexpr uint32_t IRQ_PRESENT_DELAY = 5000;  // flag visible at once, the line 5,000 cycles later
constexpr uint32_t QUEUED_RELEASE_DELAY = 5000;
constexpr uint32_t DEFERRED_DATAREADY_DELAY = 500;
constexpr uint32_t LID_OPEN_CYCLES = 67737600;  // two seconds with the tray open
constexpr int32_t DIST_MAX = 2147483647;

// Status byte bits.
constexpr uint8_t STAT_ERROR = 0x01;
constexpr uint8_t STAT_MOTOR = 0x02;
constexpr uint8_t STAT_SEEK_ERROR = 0x04;
constexpr uint8_t STAT_ID_ERROR = 0x08;
constexpr uint8_t STAT_SHELL_OPEN = 0x10;
constexpr uint8_t STAT_READING = 0x20;
constexpr uint8_t STAT_SEEKING = 0x40;
constexpr uint8_t STAT_PLAYING = 0x80;

// Mode byte bits.
struct Mode {
    uint8_t v;
    bool cdda() const { return v & 0x01; }
    bool auto_pause() const { return v & 0x02; }
    bool report() const { return v & 0x04; }
    bool xa_filter() const { return v & 0x08; }
    bool whole_sector() const { return v & 0x20; }
    bool xa_adpcm() const { return v & 0x40; }
    bool double_speed() const { return v & 0x80; }
};

// XA subheader submode bits.
constexpr uint8_t SUB_EOF = 0x80;
constexpr uint8_t SUB_REALTIME = 0x40;
constexpr uint8_t SUB_FORM2 = 0x20;
constexpr uint8_t SUB_DATA = 0x08;
constexpr uint8_t SUB_AUDIO = 0x04;
constexpr uint8_t SUB_VIDEO = 0x02;

constexpr uint8_t BFRD = 0x80;  // request register: sector data into the data FIFO

struct SectorSlot {
    uint8_t data[SECTOR_WHOLE];
    int32_t size;
    int32_t loaded;
};

struct DataFifo {
    uint8_t data[SECTOR_WHOLE];
    int32_t size;
    int32_t pos;
    bool unread() const { return size > 0 && pos < size; }
};

struct PendingResponse {
    uint8_t cmd;
    int32_t active;
    int32_t stage;
    uint64_t due;
};

struct QueuedCommand {
    uint8_t cmd;
    uint8_t params[16];
    int32_t len;
    int32_t valid;
};

struct Lid {
    uint64_t close_due;
    uint8_t open;
    uint8_t shell_latch;
};

struct CdromState {
    // Registers and commands.
    uint8_t index_reg, stat_reg, mode_reg, request_reg, irq_enable, irq_flag;
    uint8_t param_fifo[FIFO_BYTES];
    int32_t param_count;
    uint8_t response_fifo[FIFO_BYTES];
    int32_t response_read, response_count;
    uint64_t irq_present_due;
    int32_t intc_request_latched;
    int32_t irq_generation, intc_latched_generation;
    PendingResponse pending;
    QueuedCommand queued_cmd;
    uint64_t queued_release_due;
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba;
    int32_t setloc_pending;
    int32_t setloc_seek_far;
    uint64_t stream_generation;
    uint8_t filter_file, filter_channel, cd_muted;
    uint8_t cd_pending_vol[4], cd_decode_vol[4];
    uint8_t disc_scex[4];
    Lid lid;
    uint8_t lid_irq_pending;

    // Read stream.
    int32_t read_min, read_sec, read_sect;
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_delay;
    uint64_t timing_next_due;
    uint8_t last_sector_header_stale;
    int32_t accel_block_accum;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    SectorSlot ring[RING_SLOTS];
    int32_t ring_write, ring_read;
    DataFifo fifo;

    // Last delivered sector.
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode, last_sector_xa_coding;
    uint8_t last_sector_buffer[SECTOR_WHOLE];

    // XA decoder.
    int32_t xa_hist_l[2], xa_hist_r[2];
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_stream_active;
    int32_t xa_data_end_pending;

    // CD audio.
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay;
    uint64_t cdda_sectors_played;
    int32_t cdda_data_end_pending;
};

// Load acceleration (cdrom_accel.cpp).
struct WarmRoute {
    int32_t arm_lba;
    int32_t entries[64];
    int32_t count;
    int32_t rate;
};

struct AccelState {
    int32_t disc_speed_divisor = 1;
    int32_t game_divisor = 1;
    int32_t instant_max_per_frame = 32;
    WarmRoute routes[16];
    int32_t routes_count;
    uint8_t route_configured;
    int32_t route_enabled;
    uint8_t route_armed;
    int32_t route_armed_lba = -1;
    uint8_t route_active;
    int32_t route_active_index = -1;
    int32_t route_next;
    int32_t route_last_lba = -1;
    uint64_t route_matches, route_mismatches, route_sectors, route_consumer_waits, route_consumer_wait_cycles;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    CdromBurst bursts[128];
    uint32_t burst_count;
    int32_t savestate_boost_vblanks;
};

extern CdromState s_cd;
extern AccelState s_accel;
extern IsoHandle s_iso;

// The drive's own time: the scheduler keeps it, and it is the end of the
// step while cdrom_advance runs one.
uint64_t now();
// Brackets a call from outside the scheduler's stepping (registers, host
// faces): the drive is brought up to now first and its next event asked again after.
struct Face {
    Face();
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    const bool outer;
};
inline uint32_t dist_to(uint64_t due) {
    const uint64_t n = now();
    if (due <= n) return 0;
    const uint64_t d = due - n;
    return d > uint64_t(DIST_MAX) ? uint32_t(DIST_MAX) : uint32_t(d);
}

inline bool disc_present() { return s_iso != nullptr && !s_cd.lid.open; }
inline int32_t msf_to_lba(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }
inline uint8_t to_bcd(int v) { return uint8_t(((v / 10) << 4) | (v % 10)); }
inline int from_bcd(uint8_t v) { return v - 6 * (v >> 4); }
inline int32_t read_pos_lba() { return msf_to_lba(s_cd.read_min, s_cd.read_sec, s_cd.read_sect); }
void set_read_pos_lba(int32_t lba);
inline uint32_t frame_now32();

// cdrom_regs.cpp
void set_irq(uint8_t code);
void present_cdrom_irq();
void response_clear();
void response_push(uint8_t b);
void stop_reading_and_audio();
void xa_reset();
void begin_tray_open_cycle();
void present_lid_open_irq_if_ready();

// cdrom_stream.cpp
void start_read_stream(uint8_t cmd);
void stop_read_stream();
void load_data_fifo(bool force);
void clear_sector_buffer();
int read_sector_at_with_raw(int m, int s, int f, const uint8_t* raw);
int deliver_read_sector_with_raw(const uint8_t* raw);
void advance_read_position();
void note_header_at(int32_t lba);
void note_last_sector(int32_t lba, int32_t size, bool have_raw, uint8_t raw_mode, uint32_t subheader);
void stream_countdown(uint32_t cycles);
void deferred_dataready_step();
void cdda_step(uint32_t cycles);
void deliver_cdda_data_end();
void deliver_xa_data_end();
void refill_from_slot(int slot);

// cdrom_accel.cpp
uint32_t base_period();
uint32_t sector_delay_cycles();
uint32_t first_read_delay();
uint32_t scaled_delay(uint32_t d);
constexpr uint8_t FIRST_RESPONSE_MARK = 0x20;
bool response_held();
bool accel_hold(uint32_t cycles);  // true when this advance must not count down
bool warm_route_waits();
bool speedup_hold_applies();
void warm_route_on_setloc(int32_t lba);
void warm_route_disarm();
void accel_reset();
void burst_note_sector();
int32_t warm_route_rate();

// cdrom_timing.cpp
uint32_t first_response_delay(uint8_t code);  // by the drive's state as the command arrives
uint32_t init_completion_delay();
int32_t pause_completion_delay(int32_t lba, uint32_t first);

// cdrom_diag.cpp
enum TraceKind : uint8_t {
    TR_XA_DECODED = 65,
    TR_COMMAND = 67,
    TR_DMA_WORD = 68,
    TR_IRQ_PRESENTED = 70,
    TR_RESIDENT = 72,
    TR_IRQ_RAISED = 73,
    TR_DISC_SELECT = 77,
    TR_INIT = 78,
    TR_OVERRUN = 79,
    TR_INT1_LOST = 80,
    TR_QUEUED = 81,
    TR_REG_READ = 82,
    TR_SECTOR = 83,
    TR_REG_WRITE = 87,
    TR_CANCELLED = 88,
    TR_XA_FILTERED = 97,
    TR_CDDA = 100,
    TR_MASKED = 102,
    TR_NOT_DELIVERED = 115,
    TR_LID_CLOSED = 119,
};
void trace_cdrom(uint8_t kind, int32_t a, int32_t value, uint8_t extra);
void record_command_history(uint8_t kind, uint8_t code, const uint8_t* params, int count);
void record_sector_history(int32_t lba, int32_t size, const uint8_t* bytes, int raw, uint8_t raw_mode,
                           uint32_t subheader, int delivered, int xa_decoded, int realtime);
uint64_t cd_timing_begin_sector(int32_t lba);
void cd_timing_flag(uint64_t seq, uint8_t flags);
void cd_timing_arm_irq(uint64_t seq);
void cd_timing_mark_pending(uint64_t seq);
uint64_t cd_timing_pending_seq();
void cd_timing_note_presented();
void diag_stream_started(uint32_t first_delay);
void diag_stream_closed(bool resident_complete);
void diag_probe(uint8_t cmd, uint32_t delay);
void diag_count_starved();
void diag_count_dropped();
void diag_count_int1_pended();
void diag_count_int1_lost();
void diag_count_dataready_fire();
void diag_reset_on_init();
bool dma_trace_enabled();
constexpr uint8_t TF_DELIVERED = 0x01, TF_DMA = 0x02, TF_DEFERRED = 0x04, TF_REPLACED = 0x08, TF_ARMED = 0x10,
                  TF_EXPOSED = 0x20;
extern uint64_t s_current_timing_seq;  // the timing record of the sector event running now

}  // namespace cdrom

uint32_t cdrom::frame_now32() { return uint32_t(psx_cdrom_host_frame()); }
