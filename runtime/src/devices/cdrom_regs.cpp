// CD-ROM controller: the four byte registers, the parameter and response
// FIFOs, the command set with its first and second responses, the interrupt
// codes and their presentation delay, and the scheduler queries.
#include <algorithm>
#include <cstring>

#include "devices/cdrom_internal.h"
#include "psx_clock.h"
#include "psx_device_observer.h"
#include "psx_irq_lines.h"

namespace cdrom {

// Runs the controller's register side. A command written while irq_flag is 0 goes straight to
// exec_command; otherwise it waits in queued_cmd. Handlers fill the response FIFO and raise an INT
// code through respond or error, and slow commands also arm the single `pending` record for a
// second answer. cdrom_advance, run by the scheduler, compares the due times with now(), and
// acknowledge frees irq_flag so that whatever waited behind it can follow. present_cdrom_irq is
// the last step, handing a due and enabled code to the interrupt controller once.
CdromState s_cd;
IsoHandle s_iso = nullptr;

namespace {

// The device's own time while cdrom_advance runs a step.
uint64_t s_step_now = 0;
// While set, now() returns the fixed s_step_now and Face does nothing, so code reached from a step
// sees one time and does not enter the scheduler again.
bool s_in_advance = false;

// Delays count the same cycles as now(), 33,868,800 to the second, so this one is about 1 ms and
// READTOC_DELAY about 0.89 s.
constexpr uint32_t GETID_DELAY = 33868;
constexpr uint32_t READTOC_DELAY = 30000000;
constexpr uint32_t MOTOR_DELAY = 30000;
constexpr uint32_t STOP_DELAY = 30000;
// 1,806,336 cycles: exactly four single-speed sector periods (4 x 451,584), about 53 ms.
constexpr uint32_t SEEK_FAR_DELAY = 0x1B9000;
constexpr uint32_t SEEK_NEAR_DELAY = 2048;
constexpr int SEEK_FAR_SECTORS = 17;
// A drive at rest holds its head this many sectors before the place it will
// read next: it steps back a turn whenever it gets there.
constexpr int32_t HEAD_REST_BEHIND = 5;

// Command codes.
enum : uint8_t {
    CMD_GETSTAT = 0x01,
    CMD_SETLOC = 0x02,
    CMD_PLAY = 0x03,
    CMD_READN = 0x06,
    CMD_MOTORON = 0x07,
    CMD_STOP = 0x08,
    CMD_PAUSE = 0x09,
    CMD_INIT = 0x0A,
    CMD_MUTE = 0x0B,
    CMD_DEMUTE = 0x0C,
    CMD_SETFILTER = 0x0D,
    CMD_SETMODE = 0x0E,
    CMD_GETPARAM = 0x0F,
    CMD_GETLOCL = 0x10,
    CMD_GETLOCP = 0x11,
    CMD_GETTN = 0x13,
    CMD_GETTD = 0x14,
    CMD_SEEKL = 0x15,
    CMD_SEEKP = 0x16,
    CMD_TEST = 0x19,
    CMD_GETID = 0x1A,
    CMD_READS = 0x1B,
    CMD_READTOC = 0x1E,
};

// Clears first so that unread bytes of an earlier answer cannot come out ahead of these. The
// presentation delay set_irq picks stands for second answers; exec_command replaces it for first
// ones.
void respond(std::initializer_list<uint8_t> bytes, uint8_t code) {
    response_clear();
    for (uint8_t b : bytes) response_push(b);
    set_irq(code);
}

// The extra bits go only into the answered byte; stat_reg keeps its value, so a following Getstat
// does not show them. With stat_reg 0x02, STAT_ERROR and reason 0x10 the guest reads 0x03, 0x10. A
// negative reason sends the status byte alone.
void error(uint8_t stat_bits, int reason = -1) {
    response_clear();
    response_push(uint8_t(s_cd.stat_reg | stat_bits));
    if (reason >= 0) response_push(uint8_t(reason));
    set_irq(5);
}

// There is one slot for second answers, so this overwrites what it held. exec_command has already
// cancelled any earlier one by the time a handler gets here.
void schedule_pending(uint8_t cmd, uint32_t delay) {
    s_cd.pending.cmd = cmd;
    s_cd.pending.active = 1;
    s_cd.pending.stage = 1;
    s_cd.pending.due = now() + delay;
    diag_probe(cmd, delay);
}

// The lid-open notice goes first, and the tray stays open while that notice still waits for a free
// interrupt flag, so the guest sees the opening before the closing.
void tray_step() {
    present_lid_open_irq_if_ready();
    if (s_cd.lid.open && !s_cd.lid_irq_pending && now() >= s_cd.lid.close_due) {
        s_cd.lid.open = 0;
        s_cd.lid.close_due = 0;
        // Activity and error bits are dropped, but shell-open stays set for the next Getstat to
        // report. From 0x11 with a disc loaded this gives 0x12.
        s_cd.stat_reg = uint8_t((s_cd.stat_reg & 0x0E) | STAT_SHELL_OPEN | (s_iso ? STAT_MOTOR : 0));
        trace_cdrom(TR_LID_CLOSED, 0, s_iso ? 1 : 0, 0);
    }
}

// Tests the low digit only; cmd_setloc's range checks bound the high one. Seconds of 0x60 pass
// here and are refused there by ss >= 0x5A.
bool bcd_valid(uint8_t v) { return (v & 0x0F) <= 9; }

// The cost of a pause depends on where the head is: the read position during a stream, the last
// delivered sector when only the status bits show activity, and a flat 5,000 cycles for an idle
// drive.
int32_t pause_delay(uint32_t first) {
    if (s_cd.reading) return pause_completion_delay(read_pos_lba(), first);
    if (s_cd.stat_reg & (STAT_READING | STAT_PLAYING)) return pause_completion_delay(s_cd.last_sector_lba, first);
    return 5000;
}

// Only records a target; the read position is left alone until a seek or read uses it. With fewer
// than three parameters the command is answered but the old target stays.
void cmd_setloc() {
    if (s_cd.param_count < 3) {
        respond({s_cd.stat_reg}, 3);
        return;
    }
    const uint8_t mm = s_cd.param_fifo[0], ss = s_cd.param_fifo[1], ff = s_cd.param_fifo[2];
    if (!bcd_valid(mm) || !bcd_valid(ss) || !bcd_valid(ff) || mm >= 0x9A || ss >= 0x5A || ff >= 0x75) {
        error(STAT_ERROR, 0x10);
        return;
    }
    // Best knowledge of the head's place: the last sector delivered, or the previous target if
    // there was none. It must be taken before seek_min, seek_sec and seek_sect are overwritten
    // below.
    const int32_t h =
        s_cd.last_sector_lba >= 0 ? s_cd.last_sector_lba : msf_to_lba(s_cd.seek_min, s_cd.seek_sec, s_cd.seek_sect);
    s_cd.seek_min = uint8_t(from_bcd(mm));
    s_cd.seek_sec = uint8_t(from_bcd(ss));
    s_cd.seek_sect = uint8_t(from_bcd(ff));
    ++s_cd.stream_generation;
    // Parameters 0x00, 0x02, 0x16 become 0, 2, 16 and then (0 * 60 + 2) * 75 + 16 - 150 = LBA 16.
    s_cd.setloc_lba = msf_to_lba(s_cd.seek_min, s_cd.seek_sec, s_cd.seek_sect);
    s_cd.setloc_pending = 1;
    const int64_t dist = int64_t(s_cd.setloc_lba) - h;
    // With the head at 100, a target of 116 is near and 117 is far; the same holds backwards.
    // cmd_seek picks its delay from this flag. The 64-bit subtraction keeps the distance from
    // overflowing.
    s_cd.setloc_seek_far = (dist >= SEEK_FAR_SECTORS || dist <= -SEEK_FAR_SECTORS) ? 1 : 0;
    warm_route_on_setloc(s_cd.setloc_lba);
    respond({s_cd.stat_reg}, 3);
}

void play_stop_path() {
    stop_read_stream();
    s_cd.cdda_data_end_pending = 0;
}

// Picks the track from the parameter, or from the Setloc target when the parameter is missing or
// zero, and then replaces any read stream with CD audio starting there.
void cmd_play() {
    if (!disc_present()) {
        error(STAT_ERROR);
        return;
    }
    const uint8_t param = s_cd.param_count > 0 ? s_cd.param_fifo[0] : 0;
    const int tracks = iso_cdda_track_count(s_iso);
    const bool explicit_track = param != 0 && from_bcd(param) != 0;
    int track = 0;
    int32_t start = 0;
    bool stop = false;
    if (explicit_track) {
        track = from_bcd(param);
        start = int32_t(iso_cdda_track_start_lba(s_iso, track));
    } else {
        // cdrom_init sets setloc_lba to -1, which stands for no target given yet; the stored seek
        // fields are used then.
        start = s_cd.setloc_lba != -1 ? s_cd.setloc_lba
                                      : std::max(0, msf_to_lba(s_cd.seek_min, s_cd.seek_sec, s_cd.seek_sect));
        if (tracks <= 0 || uint32_t(start) < iso_cdda_track_pregap_lba(s_iso, 1)) {
            stop = true;
        } else {
            // Finds the last track whose pregap begins at or before start, so a pregap belongs to
            // the track after it. If track 2's pregap begins at 1000 and track 3's at 5000, start
            // 4999 gives track 2 and 5000 gives track 3.
            track = 1;
            while (track < tracks && !(iso_cdda_track_pregap_lba(s_iso, track + 1) > uint32_t(start))) ++track;
            if (track <= 0) stop = true;
        }
    }
    // The count is tested first so that a track beyond the end is not looked up. A bad track the
    // guest named is refused with INT5, while one found by position only takes the stop path.
    if (!stop && (track > tracks || !iso_cdda_track_is_audio(s_iso, track))) {
        if (explicit_track) {
            error(STAT_ERROR, 0x10);
            return;
        }
        stop = true;
    }
    if (stop) {
        play_stop_path();
    } else {
        stop_read_stream();
        spu_cd_audio_reset();
        s_cd.cdda_data_end_pending = 0;
        s_cd.cdda_playing = 1;
        s_cd.cdda_track = track;
        s_cd.cdda_lba = start;
        s_cd.cdda_delay = int32_t(PERIOD_1X);
    }
    // Clears reading, seeking and seek state left from before and shows motor plus playing: 0x22
    // becomes 0x82.
    s_cd.stat_reg = uint8_t((s_cd.stat_reg & 0x1D) | 0x82);
    respond({s_cd.stat_reg}, 3);
}

// True only for a disc whose tracks are all audio while the CD-DA mode bit is off. One data track
// is enough to let the read through, and so is an image that reports no tracks.
bool reject_audio_disc_data_read() {
    if (Mode{s_cd.mode_reg}.cdda()) return false;
    const int n = iso_track_count(s_iso);
    if (n < 1) return false;
    for (int t = 1; t <= n; ++t)
        if (!iso_track_is_audio(s_iso, t)) return false;
    return true;
}

// A repeated read command must not restart a running stream, which would disturb sectors already
// on their way. A waiting Setloc to the very sector due next counts as the same stream and is used
// up here; any other target asks for a new one.
bool read_continues_current_stream() {
    if (!s_cd.reading) return false;
    if (s_cd.setloc_pending && s_cd.setloc_lba != read_pos_lba()) return false;
    s_cd.setloc_pending = 0;
    return true;
}

// Schedules no second answer: after the INT3 the sectors themselves arrive from the read stream.
// The disc check comes first because the track queries after it need an image.
void cmd_read(uint8_t code) {
    if (!disc_present()) {
        error(STAT_ERROR);
        return;
    }
    if (reject_audio_disc_data_read()) {
        error(STAT_ERROR, 0x40);
        return;
    }
    if (!read_continues_current_stream()) start_read_stream(code);
    respond({s_cd.stat_reg}, 3);
}

void cmd_getlocl() {
    // A header can be reported only if one has been read. The value 0xFF in last_sector_have_raw
    // marks none, as cdrom_init, a finished Init and a finished seek leave it.
    if (s_cd.last_sector_header_stale || (s_cd.stat_reg & STAT_SEEKING) || s_cd.cdda_playing ||
        s_cd.last_sector_have_raw == 0xFF) {
        error(STAT_ERROR, 0x80);
        return;
    }
    int32_t lba = s_cd.last_sector_lba >= 0 ? s_cd.last_sector_lba : read_pos_lba();
    // Absolute time counts from 150 sectors before LBA 0, and the clamp keeps it from going
    // negative. LBA 16 gives 166, which splits into 00:02:16.
    const int32_t abs = std::max(lba, -150) + 150;
    // With no recorded mode byte (0) the sector is reported as mode 2.
    const uint8_t mode = s_cd.last_sector_raw_mode ? s_cd.last_sector_raw_mode : 2;
    respond({to_bcd(abs / 4500), to_bcd(abs / 75 % 60), to_bcd(abs % 75), mode, s_cd.last_sector_xa_file,
             s_cd.last_sector_xa_channel, s_cd.last_sector_xa_submode, s_cd.last_sector_xa_coding},
            3);
}

int32_t lead_out_lba() { return s_iso ? int32_t(iso_cdda_sector_count(s_iso)) : 0; }

// Where the head is while the drive neither reads nor plays: behind the next
// place to read while the spindle turns, and before the first track until a
// seek or a read moves it.
int32_t resting_head_lba() {
    // A zeroed read position is 00:00:00, LBA -150, so that value with no sector delivered means
    // nothing has moved the head since reset. It then rests at 0 - 5 = -5 with the motor on, which
    // GetlocP reports as absolute 00:01:70.
    const bool never_moved = s_cd.last_sector_lba < 0 && read_pos_lba() == msf_to_lba(0, 0, 0);
    const int32_t next = never_moved ? 0 : read_pos_lba();
    return (s_cd.stat_reg & STAT_MOTOR) ? next - HEAD_REST_BEHIND : next;
}

struct TrackPlace {
    uint8_t track, index;  // BCD track (0xAA in the lead-out), index 0 in a pregap
    int32_t rel;           // sectors from the track's start; in its pregap, sectors
                           // left before it (00:00:00 on the pregap's last sector)
};

TrackPlace track_place(int32_t pos) {
    if (s_iso && pos >= lead_out_lba()) return {0xAA, 0x01, pos - lead_out_lba()};
    const int n = s_iso ? std::max(iso_cdda_track_count(s_iso), 1) : 1;
    // Moves on while the next track's pregap has already begun, so a position inside a pregap is
    // given to the track that follows it.
    int t = 1;
    while (t < n && int32_t(iso_cdda_track_pregap_lba(s_iso, t + 1)) <= pos) ++t;
    const int32_t start = s_iso ? int32_t(iso_cdda_track_start_lba(s_iso, t)) : 0;
    // In a pregap the count runs down to the track: with a start of 1000, position 850 gives 149
    // and position 999 gives 0.
    if (pos < start) return {to_bcd(t), 0x00, start - pos - 1};
    return {to_bcd(t), 0x01, pos - start};
}

void cmd_getlocp() {
    // A seek off the recorded area stopped the spindle there: with no
    // subchannel under the head there is no position to give.
    if (!s_cd.cdda_playing && !s_cd.reading && disc_present() && !(s_cd.stat_reg & STAT_MOTOR) &&
        read_pos_lba() >= lead_out_lba()) {
        error(STAT_ERROR, 0x80);
        return;
    }
    int32_t pos, rel;
    uint8_t track, index = 0x01;
    // Three sources for the position: the audio sector while playing, the next sector while
    // reading, and the resting head otherwise. Playback keeps index 1 and measures from the
    // track's own start.
    if (s_cd.cdda_playing) {
        pos = s_cd.cdda_lba;
        rel = pos - int32_t(iso_cdda_track_start_lba(s_iso, s_cd.cdda_track));
        track = to_bcd(s_cd.cdda_track);
    } else {
        pos = s_cd.reading ? read_pos_lba() : resting_head_lba();
        const TrackPlace p = track_place(pos);
        track = p.track;
        index = p.index;
        rel = p.rel;
    }
    // Playback that starts inside a pregap lies before the track start, so its relative time is
    // held at zero.
    rel = std::max(rel, 0);
    const int32_t abs = std::max(pos + 150, 0);
    respond({track, index, to_bcd(rel / 4500), to_bcd(rel / 75 % 60), to_bcd(rel % 75), to_bcd(abs / 4500),
             to_bcd(abs / 75 % 60), to_bcd(abs % 75)},
            3);
}

void cmd_gettd() {
    if (!disc_present()) {
        error(STAT_ERROR, 0x80);
        return;
    }
    const uint8_t p = s_cd.param_count > 0 ? s_cd.param_fifo[0] : 0;
    // 0xAA needs its own test because from_bcd turns it into 110. It and track 0, which a missing
    // parameter also means, ask for the end of the disc.
    const int64_t lba = (p == 0xAA || from_bcd(p) == 0) ? int64_t(iso_cdda_sector_count(s_iso))
                                                        : int64_t(iso_cdda_track_start_lba(s_iso, from_bcd(p)));
    const int32_t abs = int32_t(std::max<int64_t>(lba, -150) + 150);
    // Only minutes and seconds are sent. LBA 1000 is absolute 1150, or 15 seconds and 25 frames,
    // and the guest gets 00:15.
    respond({s_cd.stat_reg, to_bcd(abs / 4500), to_bcd(abs / 75 % 60)}, 3);
}

void cmd_seek(uint8_t code) {
    if (!disc_present()) {
        response_clear();
        response_push(uint8_t(s_cd.stat_reg | 0x05));
        set_irq(5);
        return;
    }
    // The first answer carries the status from before the seek; the seeking bit shows only in
    // later status reads.
    const uint8_t before = s_cd.stat_reg;
    ++s_cd.stream_generation;
    stop_reading_and_audio();
    // The read position takes the target now, not at completion: process_pending tests it against
    // the lead-out and notes the header there.
    s_cd.read_min = s_cd.seek_min;
    s_cd.read_sec = s_cd.seek_sec;
    s_cd.read_sect = s_cd.seek_sect;
    s_cd.stat_reg = uint8_t((s_cd.stat_reg & 0x1F) | STAT_SEEKING);
    respond({before}, 3);
    schedule_pending(code, scaled_delay(s_cd.setloc_seek_far ? SEEK_FAR_DELAY : SEEK_NEAR_DELAY));
}

void exec_command(uint8_t code) {
    trace_cdrom(TR_COMMAND, 0, code, 0);
    psx_device_note(PSX_DEVICE_CD_COMMAND, code);
    // A new command drops the second answer still owed to the previous one. This has to come
    // before the switch, where the handler may arm its own.
    if (s_cd.pending.active) {
        s_cd.pending.active = 0;
        trace_cdrom(TR_CANCELLED, 0, s_cd.pending.cmd, 0);
    }
    // Compared after the switch to tell whether the handler raised an interrupt.
    const int32_t generation = s_cd.irq_generation;
    // Kept for the history record at the end, which is written after param_count has been reset.
    uint8_t params[FIFO_BYTES];
    const int nparams = std::min(s_cd.param_count, FIFO_BYTES);
    std::memcpy(params, s_cd.param_fifo, size_t(nparams));
    s_cd.response_read = s_cd.response_count = 0;
    // The drive's controller answers by what it was doing as the command came.
    const uint32_t first = first_response_delay(code);

    switch (code) {
    case CMD_GETSTAT: {
        s_cd.stat_reg |= disc_present() ? STAT_MOTOR : STAT_SHELL_OPEN;
        respond({s_cd.stat_reg}, 3);
        // The answer above has already taken the shell-open bit, so the guest sees it once more
        // after the lid closes and then it goes.
        if (!s_cd.lid.open && s_cd.lid.shell_latch) {
            s_cd.lid.shell_latch = 0;
            s_cd.stat_reg &= uint8_t(~STAT_SHELL_OPEN);
        }
        break;
    }
    case CMD_SETLOC: cmd_setloc(); break;
    case CMD_PLAY: cmd_play(); break;
    case CMD_READN:
    case CMD_READS: cmd_read(code); break;
    case CMD_MOTORON:
        if (s_cd.stat_reg & STAT_MOTOR) {
            error(STAT_ERROR, 0x20);
        } else {
            respond({s_cd.stat_reg}, 3);
            // While an XA stream is active the delay is left unscaled.
            schedule_pending(code, s_cd.xa_stream_active ? MOTOR_DELAY : scaled_delay(MOTOR_DELAY));
        }
        break;
    case CMD_STOP:
        stop_reading_and_audio();
        s_cd.stat_reg &= 0x1F;
        respond({s_cd.stat_reg}, 3);
        schedule_pending(code, scaled_delay(STOP_DELAY));
        break;
    case CMD_PAUSE: {
        // Must be worked out before stop_reading_and_audio, which clears the playing bit that
        // pause_delay looks at.
        const int32_t d = pause_delay(first);
        stop_reading_and_audio();
        s_cd.stat_reg &= 0x1F;
        respond({s_cd.stat_reg}, 3);
        schedule_pending(code, uint32_t(d));
        break;
    }
    case CMD_INIT:
        stop_reading_and_audio();
        s_cd.stat_reg = disc_present() ? STAT_MOTOR : STAT_SHELL_OPEN;
        respond({s_cd.stat_reg}, 3);
        schedule_pending(code, init_completion_delay());
        break;
    case CMD_MUTE:
        s_cd.cd_muted = 1;
        respond({s_cd.stat_reg}, 3);
        break;
    case CMD_DEMUTE:
        s_cd.cd_muted = 0;
        respond({s_cd.stat_reg}, 3);
        break;
    case CMD_SETFILTER:
        if (s_cd.param_count >= 2) {
            s_cd.filter_file = s_cd.param_fifo[0];
            s_cd.filter_channel = s_cd.param_fifo[1];
            // Sample history from the old channel must not run into the first sector of the new
            // one.
            xa_reset();
        }
        respond({s_cd.stat_reg}, 3);
        break;
    case CMD_SETMODE:
        if (s_cd.param_count >= 1) {
            s_cd.mode_reg = s_cd.param_fifo[0];
            if (!Mode{s_cd.mode_reg}.xa_adpcm()) {
                xa_reset();
                spu_cd_audio_reset();
            }
        }
        respond({s_cd.stat_reg}, 3);
        break;
    case CMD_GETPARAM: respond({s_cd.stat_reg, s_cd.mode_reg, 0x00, s_cd.filter_file, s_cd.filter_channel}, 3); break;
    case CMD_GETLOCL: cmd_getlocl(); break;
    case CMD_GETLOCP: cmd_getlocp(); break;
    case CMD_GETTN: {
        const int n = s_iso ? std::max(iso_cdda_track_count(s_iso), 1) : 1;
        respond({s_cd.stat_reg, 0x01, to_bcd(n)}, 3);
        break;
    }
    case CMD_GETTD: cmd_gettd(); break;
    case CMD_SEEKL:
    case CMD_SEEKP: cmd_seek(code); break;
    case CMD_TEST: {
        const int sub = s_cd.param_count > 0 ? s_cd.param_fifo[0] : -1;
        if (sub == 0x20) respond({0x94, 0x09, 0x19, 0xC0}, 3);
        else if (sub == 0x05) respond({0x00, 0x00}, 3);
        else respond({s_cd.stat_reg}, 3);
        break;
    }
    case CMD_GETID:
        // This is only the acceptance; the identification bytes come as INT2, or INT5 without a
        // disc, from process_pending.
        respond({s_cd.stat_reg}, 3);
        schedule_pending(code, GETID_DELAY);
        break;
    case CMD_READTOC:
        respond({s_cd.stat_reg}, 3);
        schedule_pending(code, READTOC_DELAY);
        break;
    default: error(STAT_ERROR); break;
    }
    // Every command uses up the parameters, including one that ignores them, so none leak into the
    // next.
    s_cd.param_count = 0;
    const uint8_t code_raised = s_cd.irq_flag & 0x1F;
    if (s_cd.irq_generation != generation && (code_raised == 3 || code_raised == 5)) {
        // Until the answer arrives the flag carries a mark in bit 5 (which reads as 1 anyway).
        s_cd.irq_flag |= FIRST_RESPONSE_MARK;
        // Replaces the fixed 5,000 cycles from set_irq with the delay for this command and drive
        // state. An INT3 is held as 0x23 until then: the flag register reads 0xE0 while it is on
        // its way and 0xE3 after.
        s_cd.irq_present_due = now() + scaled_delay(first);
    }
    present_cdrom_irq();
    record_command_history(TR_COMMAND, code, params, nparams);
}

void process_pending() {
    // A second answer also waits for irq_flag to be 0, since it would otherwise overwrite a first
    // answer the guest has not acknowledged. It can therefore come later than its due time, from
    // acknowledge.
    if (!s_cd.pending.active || now() < s_cd.pending.due || s_cd.irq_flag != 0) return;
    // The slot is freed before the switch, while pending.cmd stays readable for the cases below.
    s_cd.pending.active = 0;
    s_cd.pending.due = 0;
    response_clear();
    switch (s_cd.pending.cmd) {
    case CMD_MOTORON:
        s_cd.stat_reg |= STAT_MOTOR;
        respond({s_cd.stat_reg}, 2);
        break;
    case CMD_STOP:
        // Stop is the completion that turns the motor bit off; Pause below drops only the reading
        // bit.
        s_cd.stat_reg &= 0x1D;
        respond({s_cd.stat_reg}, 2);
        break;
    case CMD_PAUSE:
        s_cd.stat_reg &= 0xDF;
        respond({s_cd.stat_reg}, 2);
        break;
    case CMD_INIT:
        s_cd.last_sector_have_raw = 0xFF;
        respond({s_cd.stat_reg}, 2);
        break;
    case CMD_SEEKL:
    case CMD_SEEKP:
        // The Setloc target has been reached, so a read that follows must not treat it as a new
        // one.
        s_cd.setloc_seek_far = 0;
        s_cd.setloc_pending = 0;
        s_cd.last_sector_have_raw = 0xFF;
        if (read_pos_lba() >= lead_out_lba()) {
            // Past the lead-out there is nothing to find: the drive gives up
            // and stops its spindle.
            s_cd.stat_reg &= uint8_t(STAT_ID_ERROR | STAT_SHELL_OPEN);
            respond({uint8_t(s_cd.stat_reg | STAT_SEEK_ERROR)}, 5);
            break;
        }
        s_cd.stat_reg &= 0xBF;
        // A data seek ends on the target's header, which GetlocL then answers.
        if (s_cd.pending.cmd == CMD_SEEKL) note_header_at(read_pos_lba());
        respond({s_cd.stat_reg}, 2);
        break;
    case CMD_GETID:
        if (!disc_present()) {
            respond({uint8_t(s_cd.stat_reg | STAT_ID_ERROR), 0x80}, 5);
        } else {
            respond({s_cd.stat_reg, 0x00, 0x20, 0x00, s_cd.disc_scex[0], s_cd.disc_scex[1], s_cd.disc_scex[2],
                     s_cd.disc_scex[3]},
                    2);
        }
        break;
    case CMD_READTOC: respond({s_cd.stat_reg}, 2); break;
    case CMD_READN:
    case CMD_READS:
        // Only a restored state can hold these: one sector as a data-ready event.
        if (s_cd.reading) deliver_read_sector_with_raw(nullptr);
        break;
    default: break;
    }
    present_cdrom_irq();
}

// Clears the flag bits written as 1, then lets waiting events follow in a fixed order: lid notice,
// deferred data-ready, second answer, queued command. An event that raises a new interrupt keeps
// the later ones waiting for the next acknowledge.
void acknowledge(uint8_t v) {
    if (response_held()) v &= uint8_t(~0x1Fu);  // a response not yet arrived cannot be acknowledged
    const uint8_t old = s_cd.irq_flag;
    // The top three bits are kept at this point. With INT3 set, writing 0x07 clears it, while
    // writing 0x01 leaves 2.
    s_cd.irq_flag = uint8_t(s_cd.irq_flag & (uint8_t(~v) | 0xE0));
    // Other code tests for irq_flag == 0, so a leftover high bit with no code under it would block
    // commands and second answers.
    if (!(s_cd.irq_flag & 0x1F)) s_cd.irq_flag = 0;
    const bool cleared = (old & 0x1F) && !(s_cd.irq_flag & 0x1F);
    if (cleared) {
        // Lets present_cdrom_irq raise the line again for the next interrupt.
        s_cd.intc_request_latched = 0;
        present_lid_open_irq_if_ready();
    }
    // Bit 6 empties the parameter FIFO. It works during a held response too, because only the low
    // five bits are masked off above.
    if (v & 0x40) s_cd.param_count = 0;
    if (s_cd.pending_dataready && s_cd.pending_present_due == 0)
        s_cd.pending_present_due = now() + DEFERRED_DATAREADY_DELAY;
    process_pending();
    // The flag is tested again because process_pending may just have raised a second answer. The
    // queued command then waits until that one is acknowledged.
    if ((old & 0x1F) && s_cd.queued_cmd.valid && !(s_cd.irq_flag & 0x1F))
        s_cd.queued_release_due = now() + QUEUED_RELEASE_DELAY;
}

// One command deep: a second write before the release replaces the first. The parameters move into
// the queue entry so the guest can fill the FIFO for another command, and the status register
// shows busy meanwhile.
void queue_command(uint8_t code) {
    QueuedCommand& q = s_cd.queued_cmd;
    q.cmd = code;
    q.len = std::min(s_cd.param_count, FIFO_BYTES);
    std::memcpy(q.params, s_cd.param_fifo, size_t(q.len));
    q.valid = 1;
    s_cd.param_count = 0;
    trace_cdrom(TR_QUEUED, 0, code, 0);
    record_command_history(TR_QUEUED, code, q.params, q.len);
}

void queued_release_step() {
    if (!s_cd.queued_release_due || s_cd.irq_flag != 0 || now() < s_cd.queued_release_due) return;
    s_cd.queued_release_due = 0;
    if (!s_cd.queued_cmd.valid) return;
    // Copied and cleared before running, because exec_command reads its parameters from param_fifo
    // and the slot must be free again by then.
    const QueuedCommand q = s_cd.queued_cmd;
    std::memcpy(s_cd.param_fifo, q.params, size_t(q.len));
    s_cd.param_count = q.len;
    s_cd.queued_cmd = QueuedCommand{};
    exec_command(q.cmd);
}

bool ring_has_unconsumed() {
    for (const SectorSlot& s : s_cd.ring)
        if (s.size > 0 && s.loaded < s.size) return true;
    return false;
}

// Counts the case where the guest has asked for data and the FIFO is drained although a ring slot
// still holds unread bytes. It changes only a diagnostic counter.
void note_starvation() {
    if ((s_cd.request_reg & BFRD) && !s_cd.fifo.unread() && ring_has_unconsumed()) diag_count_starved();
}

inline uint32_t min_dist(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

uint64_t now() { return s_in_advance ? s_step_now : psx_cycle_count - psx_sched_lag(PSX_SCHED_CDROM); }

// Inside a step or a device service `outer` is false and both ends do nothing. At the outer level
// the drive must be current before registers are looked at, since an answer may have fallen due
// since its last event.
Face::Face() : outer(!s_in_advance && !psx_in_device_service) {
    if (outer) psx_sched_sync(PSX_SCHED_CDROM);
}

Face::~Face() {
    if (outer) psx_sched_device_changed(PSX_SCHED_CDROM);
}

// The inverse of msf_to_lba, for lba of -150 and up. The fields hold plain binary, not BCD: LBA 16
// gives 0, 2, 16.
void set_read_pos_lba(int32_t lba) {
    const int32_t abs = lba + 150;
    s_cd.read_min = abs / 4500;
    s_cd.read_sec = abs / 75 % 60;
    s_cd.read_sect = abs % 75;
}

void response_clear() { s_cd.response_read = s_cd.response_count = 0; }

void response_push(uint8_t b) {
    // Bytes beyond the sixteenth are dropped.
    if (s_cd.response_count <= 15) s_cd.response_fifo[s_cd.response_count++] = b;
}

// Overwrites whatever code is set, so a caller that must not lose an unacknowledged interrupt
// checks irq_flag first. Clearing the latch makes the new code a fresh request to the interrupt
// controller.
void set_irq(uint8_t code) {
    ++s_cd.irq_generation;
    s_cd.irq_flag = code;
    s_cd.intc_request_latched = 0;
    s_cd.irq_present_due = now() + IRQ_PRESENT_DELAY;
    trace_cdrom(TR_IRQ_RAISED, 0, code, 0);
    if (!(code & s_cd.irq_enable & 7)) trace_cdrom(TR_MASKED, 0, code, 0);
    psx_device_note(PSX_DEVICE_CD_IRQ_SET, code);
}

// Until a command's answer (INT3, or INT5 for a refusal) has arrived, the
// registers show the drive busy and nothing to read.
bool response_held() { return (s_cd.irq_flag & FIRST_RESPONSE_MARK) && s_cd.irq_present_due > now(); }

// May be called at any point and as often as wanted: it returns until the due time has come, and
// the latch limits each interrupt to one raise.
void present_cdrom_irq() {
    if (s_cd.irq_present_due != 0 && s_cd.irq_present_due > now()) return;
    // Removed even if the interrupt is masked, because a guest that polls must also see the answer
    // arrive.
    s_cd.irq_flag &= uint8_t(~FIRST_RESPONSE_MARK);
    if (!(s_cd.irq_flag & s_cd.irq_enable & 7) || s_cd.intc_request_latched) return;
    psx_irq_raise(PSX_IRQ_CDROM, s_cd.irq_flag);
    s_cd.intc_request_latched = 1;
    s_cd.intc_latched_generation = s_cd.irq_generation;
    psx_device_note(PSX_DEVICE_CD_IRQ_PRESENTED);
    trace_cdrom(TR_IRQ_PRESENTED, 0, s_cd.irq_flag, 0);
    if (s_cd.irq_flag == 1) cd_timing_note_presented();
}

// Waits for a free flag so that it does not overwrite another answer. Clearing lid_irq_pending at
// the end is what lets tray_step start watching for the lid to close.
void present_lid_open_irq_if_ready() {
    if (s_cd.lid_irq_pending != 1 || s_cd.irq_flag != 0) return;
    s_cd.stat_reg = 0x11;
    response_clear();
    // The notice's own status is taken as the lid opens, before the shell bit shows.
    response_push(STAT_ERROR);
    response_push(0x08);
    set_irq(5);
    present_cdrom_irq();
    s_cd.lid_irq_pending = 0;
}

void xa_reset() {
    s_cd.xa_hist_l[0] = s_cd.xa_hist_l[1] = s_cd.xa_hist_r[0] = s_cd.xa_hist_r[1] = 0;
    s_cd.xa_stream_file = s_cd.xa_stream_channel = s_cd.xa_stream_coding = 0xFF;
    s_cd.xa_stream_active = 0;
}

// Of the status bits only playing is dropped by name here; Seek, Stop, Pause and Init mask or
// rebuild the rest of the status themselves.
void stop_reading_and_audio() {
    stop_read_stream();
    s_cd.cdda_playing = s_cd.cdda_track = s_cd.cdda_delay = 0;
    s_cd.cdda_data_end_pending = 0;
    s_cd.stat_reg &= uint8_t(~STAT_PLAYING);
    xa_reset();
    spu_cd_audio_reset();
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

void cdrom_init(const char* path) {
    psx_sched_device_reset(PSX_SCHED_CDROM);  // the drive's time starts now
    diag_stream_closed(false);
    // Saved across the memset below: the volume matrix and region text outlive a reset.
    const uint8_t vol_p[4] = {s_cd.cd_pending_vol[0], s_cd.cd_pending_vol[1], s_cd.cd_pending_vol[2],
                              s_cd.cd_pending_vol[3]};
    const uint8_t vol_d[4] = {s_cd.cd_decode_vol[0], s_cd.cd_decode_vol[1], s_cd.cd_decode_vol[2],
                              s_cd.cd_decode_vol[3]};
    uint8_t scex[4];
    std::memcpy(scex, s_cd.disc_scex, 4);
    static bool s_first = true;
    // Zeroes the lid as well, so after this disc_present depends only on whether an image is open.
    std::memset(&s_cd, 0, sizeof s_cd);
    if (s_first) {
        // The volume matrix starts as the identity and the region text as "SCEA";
        // later resets keep what the guest and host set.
        s_first = false;
        const uint8_t id[4] = {0x80, 0x00, 0x00, 0x80};
        std::memcpy(s_cd.cd_pending_vol, id, 4);
        std::memcpy(s_cd.cd_decode_vol, id, 4);
        std::memcpy(s_cd.disc_scex, "SCEA", 4);
    } else {
        std::memcpy(s_cd.cd_pending_vol, vol_p, 4);
        std::memcpy(s_cd.cd_decode_vol, vol_d, 4);
        std::memcpy(s_cd.disc_scex, scex, 4);
    }
    s_cd.irq_enable = 0x1F;
    // Zero is a real sector address, so -1 stands for none here and in setloc_lba.
    s_cd.last_sector_lba = -1;
    s_cd.last_sector_have_raw = 0xFF;
    s_cd.setloc_lba = -1;
    s_cd.stream_generation = 1;
    xa_reset();
    spu_cd_audio_reset();
    accel_reset();
    // A null path resets the controller and keeps the image that is already open.
    if (path) {
        if (s_iso) iso_close(s_iso);
        s_iso = iso_open(path);
    }
    s_cd.stat_reg = disc_present() ? STAT_MOTOR : STAT_SHELL_OPEN;
    diag_reset_on_init();
    trace_cdrom(TR_INIT, 0, disc_present() ? 1 : 0, 0);
    psx_sched_device_reset(PSX_SCHED_CDROM);
}

uint32_t cdrom_index(void) { return s_cd.index_reg & 3u; }

uint32_t cdrom_read(uint32_t paddr) {
    const Face face;
    const uint32_t reg = paddr & 3;
    // Taken after Face has brought the drive up to date, and once, so the whole access sees the
    // same answer.
    const bool held = response_held();
    uint32_t v = 0;
    switch (reg) {
    case 0:
        v = s_cd.index_reg & 3;
        // With index 0, no parameters, no answer and no data the register reads 0x18: parameter
        // FIFO empty and not full.
        if (s_cd.param_count == 0) v |= 0x08;
        if (s_cd.param_count < 16) v |= 0x10;
        if (s_cd.response_read < s_cd.response_count && !held) v |= 0x20;
        if ((s_cd.request_reg & BFRD) && s_cd.fifo.unread()) v |= 0x40;
        if (s_cd.queued_cmd.valid || held) v |= 0x80;
        note_starvation();
        break;
    case 1:
        // Each read consumes a byte. An empty FIFO, or an answer still on its way, reads as 0 and
        // leaves the position alone.
        if (s_cd.response_read < s_cd.response_count && !held) v = s_cd.response_fifo[s_cd.response_read++];
        break;
    case 2:
        if ((s_cd.request_reg & BFRD) && s_cd.fifo.unread()) v = s_cd.fifo.data[s_cd.fifo.pos++];
        else note_starvation();
        break;
    default:
        // Odd indexes give the flag with its top three bits set, so INT3 reads as 0xE3; even ones
        // give the enable mask as it was stored.
        v = (s_cd.index_reg & 1) ? ((held ? s_cd.irq_flag & 0xE0u : s_cd.irq_flag) | 0xE0u) : s_cd.irq_enable;
        break;
    }
    trace_cdrom(TR_REG_READ, int32_t(paddr), int32_t(v), 1);
    return v;
}

void cdrom_write(uint32_t paddr, uint32_t value) {
    const Face face;
    const uint8_t v = uint8_t(value);
    trace_cdrom(TR_REG_WRITE, int32_t(paddr), v, 1);
    const int idx = s_cd.index_reg;
    switch (paddr & 3) {
    case 0: s_cd.index_reg = v & 3; break;
    case 1:
        if (idx == 0) {
            // A second answer still being timed does not count as busy: irq_flag is 0 then, so the
            // command runs at once and cancels it.
            if (s_cd.irq_flag == 0) exec_command(v);
            else queue_command(v);
        } else if (idx == 3) {
            s_cd.cd_pending_vol[3] = v;
        }
        break;
    case 2:
        if (idx == 0) {
            if (s_cd.param_count < FIFO_BYTES) s_cd.param_fifo[s_cd.param_count++] = v;
        } else if (idx == 1) {
            s_cd.irq_enable = v & 0x1F;
            // An interrupt that came due while masked is raised as soon as its bit is enabled.
            present_cdrom_irq();
        } else if (idx == 2) {
            s_cd.cd_pending_vol[0] = v;
        } else {
            s_cd.cd_pending_vol[2] = v;
        }
        break;
    default:
        if (idx == 0) {
            s_cd.request_reg = v;
            // Setting the bit asks for sector data; clearing it throws away what is left in the
            // FIFO.
            if (v & BFRD) {
                load_data_fifo(true);
            } else {
                s_cd.fifo.size = 0;
                s_cd.fifo.pos = 0;
            }
        } else if (idx == 1) {
            acknowledge(v);
        } else if (idx == 2) {
            s_cd.cd_pending_vol[1] = v;
        } else if (v & 0x20) {
            // Volume writes collect in cd_pending_vol, and bit 5 applies all four together, so the
            // decoder does not work with a half-changed matrix.
            std::memcpy(s_cd.cd_decode_vol, s_cd.cd_pending_vol, 4);
        }
        break;
    }
}

void cdrom_advance(uint32_t cycles) {
    // The end of this step, so a due time that falls inside it already counts as reached.
    s_step_now = psx_cycle_count - psx_sched_lag(PSX_SCHED_CDROM) + cycles;
    // A nested call leaves the flag set for the step around it.
    const bool outer = !s_in_advance;
    s_in_advance = true;
    tray_step();
    present_cdrom_irq();
    process_pending();
    queued_release_step();
    deferred_dataready_step();
    // The stream and audio count down remaining cycles, so they take the step's length, unlike the
    // steps above that compare a due time with now().
    if (s_cd.reading) stream_countdown(cycles);
    if (s_cd.cdda_playing) cdda_step(cycles);
    deliver_cdda_data_end();
    deliver_xa_data_end();
    // A second pass, since the stream and audio steps may have changed the interrupt state.
    tray_step();
    present_cdrom_irq();
    if (outer) s_in_advance = false;
}

// One fixed step of about a millisecond.
void cdrom_tick(void) { cdrom_advance(33868); }

uint32_t cdrom_cycles_to_irq(uint32_t mask) {
    // Callers ask about a set of interrupt lines; without this one the drive has nothing to
    // report.
    if (!(mask & (1u << PSX_IRQ_CDROM))) return PSX_NO_EVENT;
    uint32_t best = PSX_NO_EVENT;
    // A latched interrupt changes nothing more until it is acknowledged.
    if ((s_cd.irq_flag & s_cd.irq_enable & 7) && !s_cd.intc_request_latched)
        best = min_dist(best, s_cd.irq_present_due ? dist_to(s_cd.irq_present_due) : 0);
    if (s_cd.pending.active) {
        const uint32_t d = dist_to(s_cd.pending.due);
        // An overdue answer held back by an unacknowledged flag is left out: it would give 0 again
        // and again, while acknowledge runs it anyway.
        if (d > 0 || s_cd.irq_flag == 0) best = min_dist(best, d);
    }
    if (s_cd.queued_release_due && s_cd.queued_cmd.valid && s_cd.irq_flag == 0)
        best = min_dist(best, dist_to(s_cd.queued_release_due));
    if (s_cd.pending_present_due) best = min_dist(best, dist_to(s_cd.pending_present_due));
    if ((s_cd.cdda_data_end_pending || s_cd.xa_data_end_pending) && s_cd.irq_flag == 0) best = 0;
    if (s_cd.reading && s_cd.read_delay > 0 && !warm_route_waits()) best = min_dist(best, uint32_t(s_cd.read_delay));
    // A lazy scheduler steps the drive only at what it answers here: CD audio
    // feeds the SPU and the tray's closing shows in the status byte, so both count.
    if (s_cd.cdda_playing) best = min_dist(best, uint32_t(std::max(s_cd.cdda_delay, 1)));
    if (s_cd.lid.open && !s_cd.lid_irq_pending) best = min_dist(best, dist_to(s_cd.lid.close_due));
    return best;
}

uint32_t cdrom_cycles_to_internal_event(void) {
    uint32_t best = PSX_NO_EVENT;
    // Distances here are at least 1, so an event already due still moves the scheduler forward.
    auto at_least_1 = [](uint32_t d) { return d ? d : 1u; };
    if ((s_cd.irq_flag & s_cd.irq_enable & 7) && !s_cd.intc_request_latched)
        best = min_dist(best, s_cd.irq_present_due ? at_least_1(dist_to(s_cd.irq_present_due)) : 1u);
    if (s_cd.pending.active) {
        const uint32_t d = dist_to(s_cd.pending.due);
        if (d > 0 || s_cd.irq_flag == 0) best = min_dist(best, at_least_1(d));
    }
    if (s_cd.pending_present_due) best = min_dist(best, at_least_1(dist_to(s_cd.pending_present_due)));
    if (s_cd.queued_release_due && s_cd.queued_cmd.valid && s_cd.irq_flag == 0)
        best = min_dist(best, at_least_1(dist_to(s_cd.queued_release_due)));
    if (s_cd.reading && !warm_route_waits()) {
        if (speedup_hold_applies()) {
            // During a speed-up hold read_delay stands still and the block accumulator runs toward
            // one base period instead. With a period of 225,792 and 200,000 gathered, 25,792
            // cycles remain.
            const int64_t left = int64_t(base_period()) - s_cd.accel_block_accum;
            best = min_dist(best, uint32_t(std::max<int64_t>(left, 1)));
        } else {
            best = min_dist(best, uint32_t(std::max(s_cd.read_delay, 1)));
        }
    }
    if (s_cd.cdda_playing) best = min_dist(best, uint32_t(std::max(s_cd.cdda_delay, 1)));
    if (s_cd.lid.open && !s_cd.lid_irq_pending) best = min_dist(best, at_least_1(dist_to(s_cd.lid.close_due)));
    return best;
}

int cdrom_has_disc(void) {
    psx_sched_sync(PSX_SCHED_CDROM);  // a lid closing since its last event shows now
    return disc_present() ? 1 : 0;
}

void cdrom_set_disc_scex(const char* text) {
    if (!text) return;
    // Takes at most four characters. Shorter text is filled with zero bytes, and four characters
    // are stored without a terminator.
    const size_t n = strnlen(text, 4);
    std::memset(s_cd.disc_scex, 0, 4);
    std::memcpy(s_cd.disc_scex, text, n);
}

}  // extern "C"
