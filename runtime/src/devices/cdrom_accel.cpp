// CD-ROM load acceleration: the speed divisor and instant rate that shorten
// the sector period, the hold that keeps an accelerated drive from running
// ahead of its guest, warm routes, resident-pack shortcuts, the delay caps
// after a state load, the read bursts and the turbo-load gate.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "devices/cdrom_internal.h"
#include "psx_clock.h"
#include "psx_device_bus.h"

namespace cdrom {

// Decides how fast the emulated drive delivers sectors and when it must wait for the guest. The
// delay functions choose between real pace, a warm route's rate, a divisor and the instant rate,
// while accel_hold stops the drive when the guest still owes work on a sector. Setloc targets move
// the warm-route tracker from idle to armed to active. The resident functions deliver sectors at
// once, but only after checking that the controller state and the disc bytes agree. The remaining
// calls shorten waits after a state load and tell the host when loading is in progress.
AccelState s_accel;

namespace {

constexpr int MAX_ROUTES = 16;
constexpr int MAX_ROUTE_ENTRIES = 64;
constexpr int MAX_RATE = 4096;
// The longest wait, in cycles, that apply_caps leaves on a pending command, data read or
// interrupt.
constexpr uint32_t BOOST_CAP = 4096;
constexpr int BOOST_VBLANKS = 180;
constexpr uint32_t BURST_GAP_FRAMES = 30;
// Stays below the int32 maximum, so a sector number that passes this limit can be cast to int32_t
// without turning negative.
constexpr uint32_t LBA_LIMIT = 0x7FFFFF00u;

uint8_t s_turbo_engaged = 0;

// XA streams are consumed in real time, so the delay functions keep the drive's own period for
// them whatever the speed settings are.
bool streaming_pace() {
    const Mode m{s_cd.mode_reg};
    return s_cd.xa_stream_active || m.xa_adpcm() || m.xa_filter();
}

bool guest_owes_sector() {
    // An unacknowledged interrupt counts as a debt only while no CD DMA runs: during a transfer
    // the guest is already taking the data.
    return s_cd.pending_dataready || (s_cd.irq_flag != 0 && !g_psx_device_bus.cdrom_dma_active());
}

uint32_t floor_delay(uint32_t d) { return d < MIN_DELAY ? MIN_DELAY : d; }

// The divisor cannot be zero once cdrom_set_instant_rate has set it, because that call clamps the
// rate to at least 1.
uint32_t instant_period() { return FRAME_60HZ / uint32_t(s_accel.instant_max_per_frame); }

uint64_t host_ms() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Drops the tracker's position only; the registered routes and the statistics stay.
void warm_tracker_reset() {
    s_accel.route_armed = 0;
    s_accel.route_armed_lba = -1;
    s_accel.route_active = 0;
    s_accel.route_active_index = -1;
    s_accel.route_next = 0;
    s_accel.route_last_lba = -1;
}

// The raw sector at lba is a plain form-1 data sector with the given user bytes.
bool raw_matches(uint32_t lba, const uint8_t* user, uint8_t* raw) {
    if (!iso_read_raw_sector(s_iso, lba, raw, SECTOR_RAW)) return false;
    // In a mode 2 sector the four subheader bytes are stored twice, and copies that differ
    // disqualify the sector.
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0) return false;
    // The mask ignores the end-of-record, trigger and end-of-file bits, so the last sector of a
    // file still counts as plain data.
    if ((raw[18] & 0x6E) != SUB_DATA) return false;
    if (std::memcmp(raw + 24, user, SECTOR_USER) != 0) return false;
    // The header address counts from the start of the 150-sector lead, at 75 sectors a second. LBA
    // 16 becomes 166, thus minute 0, second 2, sector 16, compared as BCD.
    const uint32_t abs = lba + 150;
    return raw[12] == to_bcd(int(abs / 4500)) && raw[13] == to_bcd(int(abs / 75 % 60)) &&
        raw[14] == to_bcd(int(abs % 75));
}

// No command, interrupt, parameter, response byte or DMA may be outstanding, or a sector delivered
// now would overtake something the guest has yet to see.
bool controller_quiet() {
    return s_cd.irq_flag == 0 && !s_cd.pending.active && !s_cd.queued_cmd.valid && !s_cd.pending_dataready &&
        !s_cd.pending_present_due && s_cd.param_count == 0 && s_cd.response_read >= s_cd.response_count &&
        !g_psx_device_bus.cdrom_dma_active();
}

// The mask leaves out bit 5, the sector size: modes 0x80 and 0xA0 both pass, while single speed,
// XA and the other mode bits do not.
bool plain_data_read() { return s_cd.reading && s_cd.read_cmd == 0x06 && (s_cd.mode_reg & 0xDF) == 0x80; }

void apply_caps(bool log) {
    psx_sched_sync(PSX_SCHED_CDROM);  // countdowns as of now before they are capped
    const uint64_t n = now();
    // Deadlines only ever move closer: one 50000 cycles away becomes 4096, one 1000 away is left
    // alone.
    if (s_cd.pending.active && s_cd.pending.due > n + BOOST_CAP) {
        if (log)
            PSX_W(NONE, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", s_cd.pending.cmd,
                  int(dist_to(s_cd.pending.due)), int(BOOST_CAP));
        s_cd.pending.due = n + BOOST_CAP;
    }
    if (s_cd.reading && !s_cd.xa_stream_active && s_cd.read_delay > int32_t(BOOST_CAP)) {
        if (log) PSX_W(NONE, "cdrom: savestate clamped read_delay %d -> %d\n", s_cd.read_delay, int(BOOST_CAP));
        s_cd.read_delay = int32_t(BOOST_CAP);
        // read_delay and its absolute deadline describe the same event, so both are lowered
        // together.
        s_cd.timing_next_due = n + BOOST_CAP;
    }
    if (s_cd.irq_present_due > n + BOOST_CAP) s_cd.irq_present_due = n + BOOST_CAP;
    psx_sched_device_changed(PSX_SCHED_CDROM);  // the capped deadlines are its next events now
}

}  // namespace

uint32_t base_period() { return Mode{s_cd.mode_reg}.double_speed() ? PERIOD_2X : PERIOD_1X; }

int32_t warm_route_rate() {
    const int i = s_accel.route_active_index;
    // The index is checked because it is -1 while no route is active; the rate then falls back to
    // 32 sectors a frame.
    return (i >= 0 && i < s_accel.routes_count) ? s_accel.routes[i].rate : 32;
}

// The first match wins: streaming keeps the real period, an active route uses its own rate, a
// positive divisor splits the period, and a divisor of 0 or less selects the instant rate. With
// divisor 4 a sector takes a quarter of the base period, but never less than MIN_DELAY.
uint32_t sector_delay_cycles() {
    const uint32_t b = base_period();
    if (streaming_pace()) return b;
    if (s_accel.route_active) return floor_delay(FRAME_60HZ / uint32_t(warm_route_rate()));
    const int d = s_accel.disc_speed_divisor;
    return floor_delay(d > 0 ? b / uint32_t(d) : instant_period());
}

uint32_t first_read_delay() {
    // The first sector costs two periods at real or divided speed; the warm-route and instant
    // paths charge the same as for any later sector.
    const uint32_t b2 = 2 * base_period();
    if (streaming_pace()) return b2;
    if (s_accel.route_active) return floor_delay(FRAME_60HZ / uint32_t(warm_route_rate()));
    const int d = s_accel.disc_speed_divisor;
    return floor_delay(d > 0 ? b2 / uint32_t(d) : instant_period());
}

uint32_t scaled_delay(uint32_t d) {
    const int div = s_accel.disc_speed_divisor;
    return floor_delay(div > 0 ? d / uint32_t(div) : instant_period());
}

bool warm_route_waits() { return s_accel.route_active && guest_owes_sector(); }

bool speedup_hold_applies() {
    // Mask 0x68 covers XA-ADPCM, whole-sector and XA-filter modes. Whole-sector reads are
    // therefore never held here, although they can be accelerated.
    return !s_cd.xa_stream_active && (s_cd.mode_reg & 0x68) == 0 && s_accel.disc_speed_divisor != 1 &&
        guest_owes_sector();
}

// True tells the caller to hold the drive for these cycles. A warm route waits as long as the
// guest owes a sector, without a limit.
bool accel_hold(uint32_t cycles) {
    if (warm_route_waits()) {
        ++s_accel.route_consumer_waits;
        s_accel.route_consumer_wait_cycles += cycles;
        return true;
    }
    // This hold has a budget of one base period, so a guest that never answers cannot stall the
    // drive forever. With a period of 1000 and steps of 300, four steps are held, the sum reaches
    // 1200 and the fifth call lets the drive go on.
    if (speedup_hold_applies() && s_cd.accel_block_accum < int32_t(base_period())) {
        s_cd.accel_block_accum += int32_t(cycles);
        s_accel.accel_consumer_wait_cycles += cycles;
        ++s_accel.accel_consumer_waits;
        return true;
    }
    return false;
}

void warm_route_disarm() { warm_tracker_reset(); }

// Follows the guest's seeks. With arm LBA 100 and entries 200, 300, a seek to 100 arms, 200
// activates the route with route_next at 1, and 300 moves it to 2. A seek elsewhere then counts as
// a mismatch and drops the route.
void warm_route_on_setloc(int32_t t) {
    if (!s_accel.route_configured || !s_accel.route_enabled) return;
    for (int i = 0; i < s_accel.routes_count; ++i) {
        // Tested before anything else, so a seek to an arm LBA restarts tracking even in the
        // middle of an active route.
        if (s_accel.routes[i].arm_lba == t) {
            warm_tracker_reset();
            s_accel.route_armed = 1;
            s_accel.route_armed_lba = t;
            s_accel.route_last_lba = t;
            return;
        }
    }
    if (s_accel.route_active) {
        // Seeking again to the current target is a retry, not a step, and leaves the route where
        // it is.
        if (t == s_accel.route_last_lba) return;
        const WarmRoute& r = s_accel.routes[s_accel.route_active_index];
        if (s_accel.route_next < r.count && r.entries[s_accel.route_next] == t) {
            s_accel.route_last_lba = t;
            ++s_accel.route_next;
            return;
        }
        warm_tracker_reset();
        ++s_accel.route_mismatches;
        return;
    }
    if (!s_accel.route_armed) return;
    for (int i = 0; i < s_accel.routes_count; ++i) {
        const WarmRoute& r = s_accel.routes[i];
        // Routes may share an arm LBA; the first entry tells them apart, and the earliest
        // registered match wins.
        if (r.arm_lba == s_accel.route_armed_lba && r.entries[0] == t) {
            warm_tracker_reset();
            s_accel.route_active = 1;
            s_accel.route_active_index = i;
            s_accel.route_next = 1;
            s_accel.route_last_lba = t;
            ++s_accel.route_matches;
            return;
        }
    }
    warm_tracker_reset();
    ++s_accel.route_mismatches;
}

// Game divisor, instant rate and burst history survive. The speed goes back to 1 until
// cdrom_notify_game_started applies the game's divisor, and the routes must be registered again.
void accel_reset() {
    s_accel.disc_speed_divisor = 1;
    std::memset(s_accel.routes, 0, sizeof s_accel.routes);
    s_accel.routes_count = 0;
    s_accel.route_configured = 0;
    s_accel.route_enabled = 0;
    warm_tracker_reset();
    s_accel.route_matches = s_accel.route_mismatches = s_accel.route_sectors = 0;
    s_accel.route_consumer_waits = s_accel.route_consumer_wait_cycles = 0;
    s_accel.accel_consumer_waits = s_accel.accel_consumer_wait_cycles = 0;
    s_accel.savestate_boost_vblanks = 0;
}

void burst_note_sector() {
    if (s_accel.route_active) ++s_accel.route_sectors;
    const uint32_t f = frame_now32();
    const uint64_t tick = host_ms();
    CdromBurst* b = s_accel.burst_count ? &s_accel.bursts[(s_accel.burst_count - 1) % 128] : nullptr;
    // A gap of more than 30 frames starts a new burst: after a sector in frame 100, frame 130
    // still extends the burst and 131 opens another. The sum is made in 64 bits so that it cannot
    // wrap.
    if (!b || uint64_t(b->last_frame) + BURST_GAP_FRAMES < f) {
        b = &s_accel.bursts[s_accel.burst_count % 128];
        *b = CdromBurst{};
        b->first_frame = f;
        b->first_tick = tick;
        b->sectors = 1;
        ++s_accel.burst_count;
    } else {
        ++b->sectors;
    }
    b->last_frame = f;
    b->last_tick = tick;
    b->rate = uint32_t(s_accel.route_active ? warm_route_rate() : s_accel.instant_max_per_frame);
    // Divisor 0 marks a burst whose latest sector came under a warm route, whose pace ignores the
    // divisor.
    b->divisor = s_accel.route_active ? 0u : uint32_t(s_accel.disc_speed_divisor);
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

void cdrom_set_speed(int divisor) { s_accel.disc_speed_divisor = divisor; }
int cdrom_get_speed(void) { return s_accel.disc_speed_divisor; }
void cdrom_set_game_speed(int divisor) { s_accel.game_divisor = divisor; }
int cdrom_get_game_speed(void) { return s_accel.game_divisor; }
// The game's divisor takes effect only here, so setting it earlier does not change the speed in
// use.
void cdrom_notify_game_started(void) { s_accel.disc_speed_divisor = s_accel.game_divisor; }

int cdrom_set_instant_rate(int rate) {
    s_accel.instant_max_per_frame = rate < 1 ? 1 : rate > MAX_RATE ? MAX_RATE : rate;
    return s_accel.instant_max_per_frame;
}
int cdrom_get_instant_rate(void) { return s_accel.instant_max_per_frame; }

int cdrom_register_warm_route(int32_t arm_lba, const int32_t* entries, int count, int rate) {
    // Everything is checked before a slot is taken, so a refused route leaves the table as it was.
    if (s_accel.routes_count >= MAX_ROUTES || count < 1 || count > MAX_ROUTE_ENTRIES || arm_lba < 0 || !entries)
        return 0;
    WarmRoute& r = s_accel.routes[s_accel.routes_count++];
    r.arm_lba = arm_lba;
    std::memcpy(r.entries, entries, sizeof(int32_t) * size_t(count));
    r.count = count;
    r.rate = rate < 2 ? 1 : rate > MAX_RATE ? MAX_RATE : rate;
    s_accel.route_configured = 1;
    s_accel.route_enabled = 1;
    // Registering also enables routing and discards progress on any route being followed; the next
    // seek to an arm LBA starts afresh.
    warm_tracker_reset();
    return 1;
}

void cdrom_warm_route_set_enabled(int enabled) {
    s_accel.route_enabled = enabled ? 1 : 0;
    if (!enabled) warm_tracker_reset();
}

}  // extern "C"

void cdrom_warm_route_stats_json(JsonWriter& w) {
    // Shows the active route, else the first one registered; with no routes at all the LBA reads
    // -1 and the rate 0.
    const WarmRoute* r = s_accel.route_active ? &s_accel.routes[s_accel.route_active_index]
        : s_accel.routes_count                ? &s_accel.routes[0]
                                              : nullptr;
    w.member("configured", int32_t(s_accel.route_configured)).member("enabled", int32_t(s_accel.route_enabled));
    w.member("armed", int32_t(s_accel.route_armed)).member("active", int32_t(s_accel.route_active));
    w.member("routes", int32_t(s_accel.routes_count));
    w.member("active_route", s_accel.route_active ? int32_t(s_accel.route_active_index) : -1);
    w.member("arm_lba", r ? int32_t(r->arm_lba) : -1).member("route_entries", r ? int32_t(r->count) : 0);
    w.member("next_entry", int32_t(s_accel.route_next)).member("rate", r ? int32_t(r->rate) : 0);
    w.member("matches", uint64_t(s_accel.route_matches)).member("mismatches", uint64_t(s_accel.route_mismatches));
    w.member("sectors", uint64_t(s_accel.route_sectors));
    w.member("consumer_waits", uint64_t(s_accel.route_consumer_waits));
    w.member("consumer_wait_cycles", uint64_t(s_accel.route_consumer_wait_cycles));
}

extern "C" {

// Delivers sector a now instead of at its deadline. Returns 0 without touching the drive unless it
// is reading plain data, stands exactly at a, and the caller's bytes equal the disc's.
int cdrom_resident_feed_sector(uint32_t a, const uint8_t* user) {
    const Face face;
    if (!user || !disc_present() || a > LBA_LIMIT || a >= iso_sector_count(s_iso)) return 0;
    if (!plain_data_read()) return 0;
    if (s_cd.xa_stream_active || s_cd.xa_data_end_pending || s_cd.cdda_playing || s_cd.cdda_data_end_pending ||
        s_cd.setloc_pending || read_pos_lba() != int32_t(a))
        return 0;
    if (!controller_quiet()) return 0;
    if (s_cd.fifo.unread()) {
        // The guest took header, subheader and data of the previous whole sector and left its ECC.
        const bool ecc_left = s_cd.mode_reg == 0xA0 && s_cd.fifo.size == int32_t(SECTOR_WHOLE) &&
            s_cd.fifo.pos == int32_t(SECTOR_SYNTH) && s_cd.last_sector_lba == int32_t(a) - 1 &&
            s_cd.last_sector_mode == 0xA0 && s_cd.last_sector_have_raw == 1;
        if (!ecc_left) return 0;
    }
    uint8_t raw[SECTOR_RAW];
    if (!raw_matches(a, user, raw)) return 0;
    std::memcpy(raw + 24, user, SECTOR_USER);
    cd_timing_begin_sector(int32_t(a));
    deliver_read_sector_with_raw(raw);
    // The delivery starts a fresh wait: the hold budget is refilled and the next sector is timed
    // from now, not from the deadline that was skipped.
    s_cd.accel_block_accum = 0;
    s_cd.read_delay = int32_t(sector_delay_cycles());
    s_cd.timing_next_due = now() + uint32_t(s_cd.read_delay);
    trace_cdrom(TR_RESIDENT, int32_t(a), 1, 0);
    return 1;
}

// Finishes a whole read of n sectors at once. The caller's copy moves the data, and the drive is
// then left as if it had delivered the last sector and the guest had taken its data.
int cdrom_resident_complete_read(uint32_t a, uint32_t n, const uint8_t* last_user, CdromResidentCopyFn copy,
                                 void* context) {
    const Face face;
    if (n == 0 || !last_user || !copy || !disc_present()) return 0;
    // Testing n against the remaining distance first keeps a + n from overflowing in the next
    // check.
    if (a > LBA_LIMIT || n > LBA_LIMIT - a) return 0;
    const uint32_t count = iso_sector_count(s_iso);
    if (a >= count || a + n > count) return 0;
    if (!plain_data_read() || s_cd.xa_stream_active || s_cd.cdda_playing || s_cd.setloc_lba != int32_t(a) ||
        s_cd.setloc_pending || read_pos_lba() != int32_t(a))
        return 0;
    if (!controller_quiet() || s_cd.fifo.unread()) return 0;
    const uint32_t last = a + n - 1;
    uint8_t raw[SECTOR_RAW];
    // Only the last sector is compared with the disc, since its bytes alone end up in the drive's
    // buffers.
    if (!raw_matches(last, last_user, raw)) return 0;
    // The copy is the last step that can refuse. It must come before the stream is stopped, so
    // that a failure leaves the read running normally.
    if (!copy(context)) return 0;

    diag_stream_closed(true);
    stop_read_stream();
    for (SectorSlot& s : s_cd.ring) s.size = s.loaded = 0;
    // The slot the ring of eight would have reached: a read of 10 sectors ends in slot 2. The
    // other slots are marked empty above.
    const int slot = int(n & 7);
    s_cd.ring_read = s_cd.ring_write = slot;
    SectorSlot& sl = s_cd.ring[slot];
    std::memset(sl.data, 0, sizeof sl.data);
    const bool whole = Mode{s_cd.mode_reg}.whole_sector();
    const int32_t len = whole ? int32_t(SECTOR_WHOLE) : int32_t(SECTOR_USER);
    // A whole sector starts after the 12 sync bytes; user data starts 12 bytes further on, behind
    // header and subheader.
    std::memcpy(sl.data, whole ? raw + 12 : raw + 24, size_t(len));
    sl.size = sl.loaded = len;
    std::memcpy(s_cd.fifo.data, sl.data, sizeof sl.data);
    s_cd.fifo.size = len;
    // The data counts as already read. In whole-sector mode the position stops before the ECC, as
    // when a guest leaves that part unread.
    s_cd.fifo.pos = whole ? int32_t(SECTOR_SYNTH) : int32_t(SECTOR_USER);
    s_cd.request_reg |= BFRD;
    std::memcpy(s_cd.last_sector_buffer, sl.data, SECTOR_WHOLE);
    const uint32_t sub = (uint32_t(raw[16]) << 24) | (uint32_t(raw[17]) << 16) | (uint32_t(raw[18]) << 8) | raw[19];
    note_last_sector(int32_t(last), len, true, raw[15], sub);
    set_read_pos_lba(int32_t(a + n));
    s_cd.setloc_pending = 0;
    record_sector_history(int32_t(last), len, sl.data, 1, raw[15], sub, 1, 0, 0);
    trace_cdrom(TR_RESIDENT, int32_t(a), int32_t(n), 0);
    return 1;
}

void cdrom_apply_savestate_delay_caps(int log) {
    const Face face;
    apply_caps(log != 0);
}

void cdrom_accelerate_after_savestate(void) {
    const Face face;
    // The caps are applied once now and again on each of the next 180 vblanks, because commands
    // the guest issues meanwhile bring new delays.
    s_accel.savestate_boost_vblanks = BOOST_VBLANKS;
    const char* probe = psx_env_get("PSX_POST_LOAD_PROBE");
    const bool log = probe && probe[0] == '1';
    if (probe) cdrom_apply_savestate_delay_caps(log ? 1 : 0);
    else apply_caps(false);
    if (log) PSX_I(NONE, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", BOOST_VBLANKS, int(BOOST_CAP));
}

void cdrom_savestate_boost_vblank(void) {
    if (s_accel.savestate_boost_vblanks <= 0) return;
    const Face face;
    apply_caps(false);
    --s_accel.savestate_boost_vblanks;
}

int cdrom_savestate_cd_wait_active(void) {
    if (s_accel.savestate_boost_vblanks <= 0) return 0;
    const Face face;
    return ((s_cd.pending.active && s_cd.pending.due > now()) || (s_cd.reading && !s_cd.xa_stream_active)) ? 1 : 0;
}

int cdrom_savestate_boost_vblanks_remaining(void) { return s_accel.savestate_boost_vblanks; }

int cdrom_busy_any(void) {
    if (s_cd.reading) return 1;
    if (!s_accel.burst_count) return 0;
    const CdromBurst& b = s_accel.bursts[(s_accel.burst_count - 1) % 128];
    // The same 30-frame gap that separates bursts keeps the drive "busy" between two reads, so
    // short pauses in a load do not end it.
    return uint64_t(b.last_frame) + BURST_GAP_FRAMES >= frame_now32() ? 1 : 0;
}

int cdrom_load_in_progress(void) { return s_cd.xa_stream_active ? 0 : cdrom_busy_any(); }
int cdrom_data_read_active(void) { return s_cd.reading && !s_cd.xa_stream_active ? 1 : 0; }
int cdrom_data_load_read_now(void) {
    // Stricter than cdrom_data_read_active: ADPCM mode and CD audio also rule a read out, and
    // there is no grace period after the last sector.
    return s_cd.reading && !s_cd.xa_stream_active && !Mode{s_cd.mode_reg}.xa_adpcm() && !s_cd.cdda_playing ? 1 : 0;
}
int cdrom_xa_mode_enabled(void) { return Mode{s_cd.mode_reg}.xa_adpcm() ? 1 : 0; }
int cdrom_fmv_stream_pending(void) { return s_cd.xa_stream_active || (s_cd.reading && (s_cd.mode_reg & 0x68)) ? 1 : 0; }

// Engages when at least 40 of the last 60 steps saw a read, then stays on while reads or loading
// continue. Returns 1 while engaged; a null gate counts as off.
int turbo_loads_gate_step(TurboLoadGate* g, int read_now, int loading, int hold_frames) {
    if (!g) return 0;
    // The newest step enters at bit 0 and the mask drops the one from 60 steps ago. From an empty
    // window, 40 reads in a row engage the gate on the 40th.
    g->window = ((g->window << 1) & ((uint64_t(1) << 60) - 1)) | (read_now ? 1u : 0u);
    if (!g->engaged) {
        if (__builtin_popcountll(g->window) < 40) return 0;
        g->engaged = 1;
        g->hold = hold_frames;
        return 1;
    }
    if (read_now || loading) {
        // The test runs before the decrement: with hold_frames 2, two idle steps remain engaged
        // and the third releases. Any activity refills the hold.
        g->hold = hold_frames;
    } else if (g->hold-- <= 0) {
        *g = TurboLoadGate{};
        return 0;
    }
    return 1;
}

int turbo_loads_gate_window_reads(const TurboLoadGate* g) { return g ? __builtin_popcountll(g->window) : 0; }
void turbo_loads_gate_reset(TurboLoadGate* g) {
    if (g) *g = TurboLoadGate{};
}
// A flag apart from the gate: turbo_loads_gate_step neither reads nor sets it, so the caller must
// pass the result on.
void turbo_loads_set_engaged(int engaged) { s_turbo_engaged = engaged ? 1 : 0; }
int turbo_loads_engaged(void) { return s_turbo_engaged; }

}  // extern "C"
