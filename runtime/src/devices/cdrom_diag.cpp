// CD-ROM diagnostics: the trace ring, command and sector histories, sector
// timing records with their statistics, ring counters, the controller
// snapshot and the opt-in standard-error streams. Nothing here changes how
// the controller behaves.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "common/env_registry.h"
#include "common/json_writer.h"
#include "common/log.h"
#include "devices/cdrom_internal.h"
#include "psx_irq_lines.h"
#include "psx_ram.h"

namespace cdrom {

// All ones means that no sector is being timed. cd_timing_begin_sector overwrites it for each new
// sector and diag_reset_on_init puts the empty value back. It stands outside the unnamed
// namespace, so it has external linkage, unlike s_diag.
uint64_t s_current_timing_seq = ~uint64_t(0);

namespace {

// Ring lengths. A record with sequence number seq sits in slot seq % length, so trace record 65536
// lands in slot 0 and replaces record 0.
constexpr uint64_t TRACE_N = 65536, CMD_N = 8192, SECT_N = 8192, TIMING_N = 4096;
// Marks "no record" in the sequence fields. The counters start at 0 and step by one, so they do
// not reach this value in practice.
constexpr uint64_t NONE = ~uint64_t(0);

// Holds the rings and counters behind the functions below. The one instance has static storage, so
// members without an initializer start at zero, while the sequence markers start at NONE because 0
// is a real sequence number.
struct DiagState {
    CdromTraceRecord trace[TRACE_N];
    // Counts records written since the last clear and is also the sequence number of the next one.
    // The other ring counters work the same way.
    uint64_t trace_seq;
    CdromCommandRecord cmds[CMD_N];
    uint64_t cmd_seq;
    CdromSectorRecord sectors[SECT_N];
    uint64_t sector_seq;
    CdromTimingRecord timing[TIMING_N];
    // timing_total is not rewound by either reset here. cdrom_timing_reset notes the current total
    // and cycle instead, so sequence numbers already handed out stay unique.
    uint64_t timing_total, timing_reset_seq, timing_reset_cycle;
    // The first names the sector whose interrupt was armed last, which cd_timing_note_presented
    // looks up. The second is only stored and handed back through cd_timing_pending_seq.
    uint64_t timing_irq_seq = NONE, timing_pending_seq = NONE;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, dataready_fires;
    uint32_t stream_starts, silent_reads, silent_run, silent_run_max;
    // The value of timing_total when the stream opened. If it is unchanged at close, the stream
    // timed no sector.
    uint64_t stream_open_seq = NONE;
    uint64_t timing_stream_starts;
    uint64_t probe_count[5], probe_cycles[5];  // read start, pause, seek, motor, stop
};
DiagState s_diag;

// Finds a timing record, or returns null when it was not yet begun or has been overwritten. With
// timing_total at 5000, sequence 904 is the oldest still held (5000 - 904 = 4096), while 903 gives
// 4097 and is refused. Callers can therefore keep a sequence number for long without touching
// another sector's record.
CdromTimingRecord* timing_at(uint64_t seq) {
    if (seq == NONE || seq >= s_diag.timing_total || s_diag.timing_total - seq > TIMING_N) return nullptr;
    CdromTimingRecord& r = s_diag.timing[seq % TIMING_N];
    return r.seq == seq ? &r : nullptr;
}

// Returns 0 both when nothing is pending and when the pending command is due right now, so a
// reader needs the pending-active field beside it to tell the two apart.
int32_t pending_distance() { return s_cd.pending.active ? int32_t(dist_to(s_cd.pending.due)) : 0; }

void bisect_read_start_line(uint32_t first) {
    static int enabled = -1;
    // -1 means the variable has not been looked up yet. The result is kept, so changing the
    // environment later in the run has no effect.
    if (enabled < 0) enabled = psx_env_on("PSX_RB_CD_BISECT");
    if (!enabled) return;
    const int32_t lba = read_pos_lba();
    PSX_D(MAIN,
          "rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
          "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
          (unsigned long long)now(), interrupts_get_cycles_since_vblank(), int(first), s_cd.mode_reg,
          s_accel.disc_speed_divisor, s_cd.read_cmd, lba, s_cd.read_min, s_cd.read_sec, s_cd.read_sect, s_cd.irq_flag,
          int(s_cd.irq_present_due ? dist_to(s_cd.irq_present_due) : 0));
    // Pushes the line out before execution goes on, in case standard error has been given a
    // buffer.
    std::fflush(stderr);
}

}  // namespace

void trace_cdrom(uint8_t kind, int32_t a, int32_t value, uint8_t extra) {
    // The record keeps the number from before the increment, so its slot and its stored seq agree.
    const uint64_t seq = s_diag.trace_seq++;
    CdromTraceRecord& r = s_diag.trace[seq % TRACE_N];
    const CdromState& c = s_cd;
    r.seq = seq;
    r.a = a;
    r.value = value;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.frame = frame_now32();
    r.i_stat = i_stat;
    r.kind = kind;
    r.extra = extra;
    r.index_reg = c.index_reg;
    r.stat_reg = c.stat_reg;
    r.irq_enable = c.irq_enable;
    r.irq_flag = c.irq_flag;
    r.param_count = uint8_t(c.param_count);
    r.response_read = uint8_t(c.response_read);
    r.response_count = uint8_t(c.response_count);
    r.fifo_unread = c.fifo.unread() ? 1 : 0;
    r.request_reg = c.request_reg;
    r.mode_reg = c.mode_reg;
    r.pending_cmd = c.pending.cmd;
    r.pending_active = uint8_t(c.pending.active);
    r.reading = uint8_t(c.reading);
    r.read_cmd = c.read_cmd;
    r.fifo_pos = c.fifo.pos;
    r.fifo_size = c.fifo.size;
    r.pending_in = pending_distance();
    r.read_delay = c.read_delay;
}

// Adds one entry to the command ring together with the controller state at the moment of the call.
// Callers must therefore call it at the point whose state they want kept, before or after they
// change registers.
void record_command_history(uint8_t kind, uint8_t code, const uint8_t* params, int count) {
    const uint64_t seq = s_diag.cmd_seq++;
    CdromCommandRecord& r = s_diag.cmds[seq % CMD_N];
    const CdromState& c = s_cd;
    // The slot may still hold an entry from 8192 records ago. Clearing it keeps old parameter
    // bytes from showing behind a shorter list, or when params is null.
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.cycle = now();
    r.frame = frame_now32();
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.code = code;
    // A count of 20 is stored as 16, the most the copy below will take.
    r.param_count = uint8_t(count > 16 ? 16 : count);
    // Uses the clamped r.param_count, not count, so the clamp has to come first.
    if (params) std::memcpy(r.params, params, r.param_count);
    r.stat_reg = c.stat_reg;
    r.request_reg = c.request_reg;
    r.irq_enable = c.irq_enable;
    r.irq_flag = c.irq_flag;
    r.mode_reg = c.mode_reg;
    r.seek_min = c.seek_min;
    r.seek_sec = c.seek_sec;
    r.seek_sect = c.seek_sect;
    r.read_min = uint8_t(c.read_min);
    r.read_sec = uint8_t(c.read_sec);
    r.read_sect = uint8_t(c.read_sect);
    r.read_cmd = c.read_cmd;
    r.reading = c.reading ? 1 : 0;
    r.pending_cmd = c.pending.cmd;
    r.pending_active = c.pending.active ? 1 : 0;
    r.queued_cmd = c.queued_cmd.cmd;
    r.queued_valid = c.queued_cmd.valid ? 1 : 0;
    r.response_count = uint8_t(c.response_count > 16 ? 16 : c.response_count);
    // Copies 16 bytes whatever the count, so readers need response_count to know how many of them
    // belong to the response.
    std::memcpy(r.response, c.response_fifo, 16);
}

// Adds one entry to the sector ring. bytes must point to at least 128 readable bytes whatever size
// says, because the preview copy has a fixed length.
void record_sector_history(int32_t lba, int32_t size, const uint8_t* bytes, int raw, uint8_t raw_mode, uint32_t sub,
                           int delivered, int xa_decoded, int realtime) {
    const uint64_t seq = s_diag.sector_seq++;
    CdromSectorRecord& r = s_diag.sectors[seq % SECT_N];
    r.seq = seq;
    r.lba = lba;
    r.size = size;
    r.frame = frame_now32();
    r.mode = s_cd.mode_reg;
    r.have_raw = uint8_t(raw);
    r.raw_mode = raw_mode;
    // sub packs four bytes with the file number on top: 0x01020304 gives file 1, channel 2,
    // submode 3 and coding 4.
    r.file = uint8_t(sub >> 24);
    r.channel = uint8_t(sub >> 16);
    r.submode = uint8_t(sub >> 8);
    r.coding = uint8_t(sub);
    r.delivered = uint8_t(delivered);
    r.xa_decoded = uint8_t(xa_decoded);
    r.realtime = uint8_t(realtime);
    r.preview_len = 128;
    std::memcpy(r.preview, bytes, 128);
}

// Opens the timing record for a sector and returns its sequence number. Later steps pass that
// number to cd_timing_flag and cd_timing_arm_irq, which fill in the same record.
uint64_t cd_timing_begin_sector(int32_t lba) {
    const uint64_t seq = s_diag.timing_total++;
    CdromTimingRecord& r = s_diag.timing[seq % TIMING_N];
    // Flags are only ever ORed in afterwards, so those of the sector that used this slot 4096
    // records earlier must go first.
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    // A due time of 0 means there is no schedule. Using the current time keeps such a sector from
    // being reported as late by the whole cycle count.
    r.scheduled = s_cd.timing_next_due ? s_cd.timing_next_due : now();
    r.actual = now();
    r.frame = frame_now32();
    r.lba = lba;
    s_current_timing_seq = seq;
    return seq;
}

// Adds flags to those already set and removes none. A record that has left the ring is ignored
// silently.
void cd_timing_flag(uint64_t seq, uint8_t flags) {
    if (CdromTimingRecord* r = timing_at(seq)) r->flags |= flags;
}

void cd_timing_arm_irq(uint64_t seq) {
    CdromTimingRecord* r = timing_at(seq);
    if (!r) return;
    r->flags |= TF_ARMED;
    r->armed = now();
    // Reached only when the record still exists, so a stale sequence number leaves the previously
    // armed sector in place.
    s_diag.timing_irq_seq = seq;
}

// Stores the number unchecked; timing_at does the checking when it is used, so NONE is a valid way
// to say that nothing is pending.
void cd_timing_mark_pending(uint64_t seq) { s_diag.timing_pending_seq = seq; }
uint64_t cd_timing_pending_seq() { return s_diag.timing_pending_seq; }

void cd_timing_note_presented() {
    CdromTimingRecord* r = timing_at(s_diag.timing_irq_seq);
    // timing_irq_seq stays set after the first presentation, so this test is what keeps repeated
    // calls from moving the exposure time later.
    if (!r || (r->flags & TF_EXPOSED)) return;
    r->flags |= TF_EXPOSED;
    r->exposed = now();
}

// Ends the open stream and decides whether it was silent. A stream opened at timing_total 40 is
// silent if the total is still 40 at close, and not if it is 41. Without an open stream the call
// does nothing, so closing twice counts once.
void diag_stream_closed(bool resident_complete) {
    if (s_diag.stream_open_seq == NONE) return;
    // A stream closed this way ends the silent run even if it timed no sector, and does not count
    // as a silent read.
    if (resident_complete) {
        s_diag.silent_run = 0;
    } else if (s_diag.timing_total == s_diag.stream_open_seq) {
        ++s_diag.silent_reads;
        if (++s_diag.silent_run > s_diag.silent_run_max) s_diag.silent_run_max = s_diag.silent_run;
    } else {
        s_diag.silent_run = 0;
    }
    s_diag.stream_open_seq = NONE;
}

// Opens a new stream and books first_delay as a read-start probe. The close has to come before
// stream_open_seq is set: otherwise the old stream's start would be lost, and the new one would be
// counted as silent at once.
void diag_stream_started(uint32_t first_delay) {
    diag_stream_closed(false);  // a restart ends the open stream
    ++s_diag.stream_starts;
    ++s_diag.timing_stream_starts;
    s_diag.stream_open_seq = s_diag.timing_total;
    ++s_diag.probe_count[0];
    s_diag.probe_cycles[0] += first_delay;
    bisect_read_start_line(first_delay);
}

// Adds a command's delay to its probe slot. Both seek commands, 0x15 and 0x16, share slot 2, and
// commands not listed change nothing. Slot 0 is missing here because diag_stream_started fills it.
void diag_probe(uint8_t cmd, uint32_t delay) {
    int i = -1;
    switch (cmd) {
    case 0x09: i = 1; break;
    case 0x15:
    case 0x16: i = 2; break;
    case 0x07: i = 3; break;
    case 0x08: i = 4; break;
    default: return;
    }
    ++s_diag.probe_count[i];
    s_diag.probe_cycles[i] += delay;
}

// Neither diag_reset_on_init nor cdrom_timing_reset touches these five counters, so they run for
// the life of the process. To measure an interval, compare two readings.
void diag_count_starved() { ++s_diag.ring_starved; }
void diag_count_dropped() { ++s_diag.ring_dropped; }
void diag_count_int1_pended() { ++s_diag.int1_pended; }
void diag_count_int1_lost() { ++s_diag.int1_lost; }
void diag_count_dataready_fire() { ++s_diag.dataready_fires; }

namespace {
// A ring is written only where its count moves, so a count of 0 means the
// ring is still zero: the first start never faults its megabytes in.
template <class T, size_t N>
void clear_ring(T (&ring)[N], uint64_t& seq) {
    // The ring comes in as an array reference, so sizeof covers all N records and not just a
    // pointer.
    if (seq) std::memset(ring, 0, sizeof ring);
    seq = 0;
}
}  // namespace

// Empties the trace, command and sector rings but keeps the timing ring and its total. The
// sequence markers go back to NONE so that an interrupt presented after the restart is not
// credited to a sector from before it.
void diag_reset_on_init() {
    clear_ring(s_diag.trace, s_diag.trace_seq);
    clear_ring(s_diag.cmds, s_diag.cmd_seq);
    clear_ring(s_diag.sectors, s_diag.sector_seq);
    s_diag.timing_irq_seq = s_diag.timing_pending_seq = NONE;
    s_current_timing_seq = NONE;
}

bool dma_trace_enabled() {
    static int enabled = -1;
    // Asks the environment on the first call only and answers from the stored value afterwards.
    if (enabled < 0) enabled = psx_env_on("PSX_CD_DMA_TRACE");
    return enabled != 0;
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

// A weak default: a strong definition elsewhere in the program replaces it at link time. Otherwise
// the host frame is the vblank count.
__attribute__((weak)) uint64_t psx_cdrom_host_frame(void) { return g_vblank_raise_count; }

int32_t cdrom_get_delivered_lba(void) { return s_cd.last_sector_lba; }
int32_t cdrom_get_setloc_lba(void) { return s_cd.setloc_lba; }
// Reads the same field as cdrom_get_setloc_lba, so it follows the latest value stored there.
int32_t cdrom_get_stream_start_lba(void) { return s_cd.setloc_lba; }
uint64_t cdrom_get_stream_generation(void) { return s_cd.stream_generation; }
int cdrom_xa_stream_active(void) { return s_cd.xa_stream_active; }
uint64_t cdrom_get_dataready_fires(void) { return s_diag.dataready_fires; }

// Any pointer may be null, and that figure is then skipped.
void cdrom_silent_read_stats(uint32_t* starts, uint32_t* silent, uint32_t* longest_run) {
    if (starts) *starts = s_diag.stream_starts;
    if (silent) *silent = s_diag.silent_reads;
    if (longest_run) *longest_run = s_diag.silent_run_max;
}

uint32_t cdrom_get_burst_total(void) { return s_accel.burst_count; }

// Copies bursts with the newest first and returns how many were written, at most 128. After 130
// bursts, a request for 3 reads slots 1, 0 and 127.
int cdrom_get_bursts(CdromBurst* records, int max) {
    if (!records || max <= 0) return 0;
    const uint32_t have = s_accel.burst_count < 128 ? s_accel.burst_count : 128;
    const uint32_t n = uint32_t(max) < have ? uint32_t(max) : have;
    for (uint32_t i = 0; i < n; ++i) records[i] = s_accel.bursts[(s_accel.burst_count - 1 - i) % 128];
    return int(n);
}

uint64_t cdrom_timing_total(void) { return s_diag.timing_total; }

// Hands out a copy, so the caller's record stays valid after the ring slot is reused. On a return
// of 0, out is left untouched.
int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out) {
    const CdromTimingRecord* r = timing_at(seq);
    if (!r || !out) return 0;
    *out = *r;
    return 1;
}

// Starts a new statistics window by moving its start, without erasing anything. Older records can
// still be read through cdrom_timing_record, and the overall stream_starts count goes on.
void cdrom_timing_reset(void) {
    s_diag.timing_reset_seq = s_diag.timing_total;
    s_diag.timing_stream_starts = 0;
    s_diag.timing_reset_cycle = now();
    for (int i = 0; i < 5; ++i) s_diag.probe_count[i] = s_diag.probe_cycles[i] = 0;
}

}  // extern "C"

// Walks the timing records since the last cdrom_timing_reset and writes their totals as members of
// the JSON object the caller has open.
void cdrom_timing_stats_json(JsonWriter& w) {
    const uint64_t total = s_diag.timing_total;
    const uint64_t records = total - s_diag.timing_reset_seq;
    // Only the newest 4096 records can be visited. With a total of 10000 and a reset at 2000 there
    // are 8000 records, the walk starts at 5904, and 3904 are reported as dropped.
    const uint64_t first = records > TIMING_N ? total - TIMING_N : s_diag.timing_reset_seq;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    // min_s starts at the largest value so that the first delivered sector replaces it.
    uint64_t pended = 0, lost = 0, dma = 0, min_s = ~uint64_t(0), max_t = 0;
    for (uint64_t q = first; q < total; ++q) {
        const CdromTimingRecord* r = timing_at(q);
        // Sectors without the delivered flag are left out of everything below, so data_sectors can
        // be smaller than records.
        if (!r || !(r->flags & TF_DELIVERED)) continue;
        ++data;
        const uint64_t s = r->scheduled, t = r->actual;
        if (s < min_s) min_s = s;
        if (t > max_t) max_t = t;
        if (t == s) ++exact;
        else if (t < s) ++early;
        else ++late;
        // Early sectors stay out of the lateness sum and the bins, since t - s is unsigned and
        // would wrap to a huge number. Exact ones add 0 to the sum and fall in bin 0.
        if (t >= s) {
            const uint64_t l = t - s;
            late_sum += l;
            if (l > late_max) late_max = l;
            // Upper limits are inclusive: 64 cycles goes to bin 1, 65 to bin 2, 5000 to bin 3 and
            // 5001 to bin 4.
            ++bins[l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4];
        }
        if (r->flags & TF_ARMED) {
            ++armed;
            // Measured from when the sector was actually begun, not from its schedule, so lateness
            // is not counted again here. The exposure delay below uses the same base.
            const uint64_t d = r->armed - t;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r->flags & TF_EXPOSED) {
            ++exposed;
            const uint64_t d = r->exposed - t;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            if (d > PERIOD_1X) ++exp_over;
        }
        if (r->flags & TF_DEFERRED) ++pended;
        if (r->flags & TF_REPLACED) ++lost;
        if (r->flags & TF_DMA) ++dma;
    }
    uint64_t latency = 0;
    // Adds up the delays passed in by the callers, not measured time, so delays that overlap are
    // each counted in full.
    for (int i = 0; i < 5; ++i) latency += s_diag.probe_cycles[i];
    // Runs from the earliest schedule to the latest actual time. With no delivered sector, min_s
    // and max_t still hold their starting values, so the span is set to 0.
    const uint64_t span = (data && max_t > min_s) ? max_t - min_s : 0;
    const uint64_t n = now();
    // The averages test their divisor first, so a window without late sectors reports 0 and does
    // not divide by zero.
    const std::pair<const char*, uint64_t> rows[] = {{"stream_starts", s_diag.timing_stream_starts},
                                                     {"records", records},
                                                     {"dropped", records > TIMING_N ? records - TIMING_N : 0},
                                                     {"data_sectors", data},
                                                     {"schedule_exact", exact},
                                                     {"schedule_early", early},
                                                     {"schedule_late", late},
                                                     {"late_cycles_avg", late ? late_sum / late : 0},
                                                     {"late_cycles_max", late_max}};
    for (const auto& [key, v] : rows) w.member(key, v);
    w.key("late_bins").begin_array();
    for (uint64_t v : bins) w.num(v);
    w.end_array();
    const std::pair<const char*, uint64_t> more[] = {{"irq_armed", armed},
                                                     {"arm_delay_avg", armed ? arm_sum / armed : 0},
                                                     {"arm_delay_max", arm_max},
                                                     {"intc_exposed", exposed},
                                                     {"exposure_delay_avg", exposed ? exp_sum / exposed : 0},
                                                     {"exposure_delay_max", exp_max},
                                                     {"exposure_over_1x_sector", exp_over},
                                                     {"pended", pended},
                                                     {"lost", lost},
                                                     {"dma_refills", dma},
                                                     {"data_span_cycles", span},
                                                     {"window_cycles", n - s_diag.timing_reset_cycle}};
    for (const auto& [key, v] : more) w.member(key, v);
    // The order must match the slot numbers used by diag_stream_started and diag_probe, or the
    // figures appear under the wrong names.
    static const char* const probes[5] = {"read_start", "pause", "seek", "motor", "stop"};
    for (int i = 0; i < 5; ++i) {
        w.member((std::string(probes[i]) + "_count").c_str(), uint64_t(s_diag.probe_count[i]));
        w.member((std::string(probes[i]) + "_cycles").c_str(), uint64_t(s_diag.probe_cycles[i]));
    }
    w.member("latency_upper_cycles", latency);
}

extern "C" {

// Hands out the live ring, not a copy, and returns the next sequence number. At 65540 the newest
// record is in slot 3 and the oldest, number 4, is in slot 4. The two getters below follow the
// same scheme with their own lengths.
uint64_t cdrom_debug_get_trace(const CdromTraceRecord** ring) {
    if (ring) *ring = s_diag.trace;
    return s_diag.trace_seq;
}
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring) {
    if (ring) *ring = s_diag.cmds;
    return s_diag.cmd_seq;
}
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring) {
    if (ring) *ring = s_diag.sectors;
    return s_diag.sector_seq;
}
// Numbering restarts at 0 after a clear, so a reader that remembers its last sequence number must
// start over as well.
void cdrom_debug_clear_trace(void) { clear_ring(s_diag.trace, s_diag.trace_seq); }
void cdrom_debug_clear_command_history(void) { clear_ring(s_diag.cmds, s_diag.cmd_seq); }
void cdrom_debug_clear_sector_history(void) { clear_ring(s_diag.sectors, s_diag.sector_seq); }

// Fills a 192-byte record with fixed offsets, in the host's byte order. Readers depend on these
// positions, so new values belong in the gaps, such as 21 to 23, 114 to 135 and 185 to 191, which
// are left zero.
void cdrom_debug_snapshot(uint8_t rec[192]) {
    if (!rec) return;
    std::memset(rec, 0, 192);
    const CdromState& c = s_cd;
    // Copying through memcpy avoids any demand on the alignment of rec.
    auto put32 = [&](int off, int32_t v) { std::memcpy(rec + off, &v, 4); };
    auto put64 = [&](int off, uint64_t v) { std::memcpy(rec + off, &v, 8); };
    put64(0, s_diag.trace_seq);
    const uint8_t b[13] = {c.index_reg,
                           c.stat_reg,
                           c.request_reg,
                           c.irq_enable,
                           c.irq_flag,
                           c.mode_reg,
                           c.seek_min,
                           c.seek_sec,
                           c.seek_sect,
                           c.pending.cmd,
                           c.queued_cmd.cmd,
                           uint8_t(c.queued_cmd.valid),
                           uint8_t(c.queued_cmd.len)};
    // These 13 bytes fill offsets 8 to 20, so the order of the array above is part of the layout.
    std::memcpy(rec + 8, b, 13);
    put32(24, disc_present() ? 1 : 0);
    put32(28, c.param_count);
    put32(32, c.response_read);
    put32(36, c.response_count);
    put32(40, c.fifo.pos);
    put32(44, c.fifo.unread() ? 1 : 0);
    put32(48, c.fifo.size);
    put32(52, c.reading);
    put32(56, c.read_min);
    put32(60, c.read_sec);
    put32(64, c.read_sect);
    rec[68] = c.read_cmd;
    rec[69] = c.filter_file;
    rec[70] = c.filter_channel;
    rec[71] = c.cd_muted;
    put32(72, c.read_delay);
    // 0 stands for no interrupt waiting as well as for one due at this moment.
    put32(76, c.irq_present_due ? int32_t(dist_to(c.irq_present_due)) : 0);
    put32(80, c.pending.active);
    put32(84, pending_distance());
    put32(88, c.pending.stage);
    put32(92, s_accel.disc_speed_divisor);
    put32(96, int32_t(i_stat));
    put32(100, c.last_sector_lba);
    put32(104, c.last_sector_size);
    put32(108, int32_t(c.last_sector_frame));
    rec[112] = c.last_sector_mode;
    rec[113] = c.last_sector_have_raw;
    put64(136, s_diag.int1_pended);
    put64(144, s_diag.int1_lost);
    put64(152, s_diag.ring_starved);
    put64(160, s_diag.ring_dropped);
    put64(168, s_accel.accel_consumer_waits);
    put64(176, s_accel.accel_consumer_wait_cycles);
    rec[184] = c.pending_dataready;
}

// Copies part of the last sector and returns the number of bytes written. info is filled even when
// no bytes are copied, so a caller can pass a null dst to learn the size first.
uint32_t cdrom_debug_copy_last_sector(uint32_t position, uint32_t length, uint8_t* dst, CdromLastSectorInfo* info) {
    const CdromState& c = s_cd;
    if (info) {
        *info = CdromLastSectorInfo{};
        info->fifo_unread = c.fifo.unread() ? 1 : 0;
        info->fifo_pos = c.fifo.pos;
        info->fifo_size = c.fifo.size;
        info->lba = c.last_sector_lba;
        info->size = c.last_sector_size;
        info->frame = int32_t(c.last_sector_frame);
        info->mode = c.last_sector_mode;
        info->have_raw = c.last_sector_have_raw;
    }
    const uint32_t size = c.last_sector_size > 0 ? uint32_t(c.last_sector_size) : 0;
    if (!dst || size == 0 || position >= size) return 0;
    // position is below size here, so the subtraction cannot wrap, whereas position + length
    // could. With size 2048, position 2000 and length 100, 48 bytes are copied.
    const uint32_t n = length < size - position ? length : size - position;
    std::memcpy(dst, c.last_sector_buffer + position, n);
    return n;
}

// The array order is fixed: pended, lost, starved, dropped. These are the same counters the
// snapshot stores from offset 136 on.
void cdrom_debug_counters(uint64_t out[4]) {
    if (!out) return;
    out[0] = s_diag.int1_pended;
    out[1] = s_diag.int1_lost;
    out[2] = s_diag.ring_starved;
    out[3] = s_diag.ring_dropped;
}

}  // extern "C"
