// CD-ROM read stream: the sector clock, reads through the disc interface,
// the XA filter and ADPCM decoder feeding the SPU's CD input, the eight-slot
// sector ring and the data FIFO with its DMA channel 3 hooks, and CD audio
// playback with position reports.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "devices/cdrom_internal.h"
#include "psx_device_bus.h"
#include "psx_device_observer.h"
#include "psx_spu.h"

namespace cdrom {

namespace {

constexpr int XA_GROUPS = 18;
constexpr int XA_GROUP_BYTES = 128;
// 18 groups of 8 units with 28 samples each, the mono case; stereo fills half as many frames.
constexpr int XA_MAX_IN = 4032;
// The longest result of the resampler: 4032 mono samples at 18900 Hz become 4032 * 44100 / 18900 =
// 9408 frames.
constexpr int XA_MAX_OUT = 9408;
constexpr int OUT_RATE = 44100;
// One sector of CD audio: 588 frames of 4 bytes fill 2352 bytes, and 75 sectors make 44100 frames,
// one second.
constexpr int CDDA_FRAMES = 588;
constexpr int CDDA_CATCHUP_SECTORS = 16;
constexpr int SILENT_RUN_MIN = 64;

// Prediction weights in 64ths for the previous sample and the one before it; the decoder divides
// by 64 with a rounding shift.
constexpr int XA_K0[4] = {0, 60, 115, 98};
constexpr int XA_K1[4] = {0, 0, -52, -55};

inline int16_t clip16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }
// Left sits in the low half, right in the high half. The 16-bit cast on the left sample keeps the
// sign bits of a negative value out of the right half.
inline uint32_t pack(int32_t l, int32_t r) { return uint16_t(clip16(l)) | (uint32_t(uint16_t(clip16(r))) << 16); }
inline int32_t left_of(uint32_t f) { return int16_t(f & 0xFFFF); }
inline int32_t right_of(uint32_t f) { return int16_t(f >> 16); }

bool volume_is_identity() {
    const uint8_t* v = s_cd.cd_decode_vol;
    // 0x80 is unity because the mix shifts right by 7. The bytes run left to left, left to right,
    // right to left, right to right, so this means straight channels at full level.
    return v[0] == 0x80 && v[3] == 0x80 && v[1] == 0 && v[2] == 0;
}

void apply_volume(uint32_t* frames, int n) {
    if (volume_is_identity()) return;
    const int32_t ll = s_cd.cd_decode_vol[0], lr = s_cd.cd_decode_vol[1];
    const int32_t rl = s_cd.cd_decode_vol[2], rr = s_cd.cd_decode_vol[3];
    for (int i = 0; i < n; ++i) {
        const int32_t l = left_of(frames[i]), r = right_of(frames[i]);
        // A left sample of 1000 with a left-to-left volume of 0x40 adds 500 to the left output.
        // Two loud channels mixed into one can exceed 16 bits, which pack() clips.
        frames[i] = pack(((l * ll) >> 7) + ((r * rl) >> 7), ((l * lr) >> 7) + ((r * rr) >> 7));
    }
}

// Runs of more than 63 silent frames go to the audio trace.
void report_silence(const uint32_t* frames, int n, int32_t lba, uint32_t flag) {
    int start = -1;
    // Goes one step past the last frame, so that a run reaching the end of the buffer is closed
    // and reported as well.
    for (int i = 0; i <= n; ++i) {
        const bool silent = i < n && frames[i] == 0;
        if (silent && start < 0) start = i;
        if (!silent && start >= 0) {
            const int len = i - start;
            // The event word holds the length in bits 0 to 13 and the start in bits 14 to 27, each
            // capped at 16383, which leaves the bits above for the flag that tells decoded input
            // from resampled output.
            if (len >= SILENT_RUN_MIN)
                audio_trace_event(9, int32_t(lba),
                                  uint32_t(std::min(len, 16383)) | (uint32_t(std::min(start, 16383)) << 14) | flag);
            start = -1;
        }
    }
}

void xa_decode_sector(const uint8_t* raw, int32_t lba, uint8_t file, uint8_t channel, uint8_t coding) {
    if (!s_cd.xa_stream_active || s_cd.xa_stream_file != file || s_cd.xa_stream_channel != channel ||
        s_cd.xa_stream_coding != coding) {
        // Each sample is predicted from the two before it, and the history runs on across sectors
        // of one stream. When file, channel or coding changes, the old history belongs to other
        // audio and would distort the first samples.
        s_cd.xa_hist_l[0] = s_cd.xa_hist_l[1] = s_cd.xa_hist_r[0] = s_cd.xa_hist_r[1] = 0;
        s_cd.xa_stream_file = file;
        s_cd.xa_stream_channel = channel;
        s_cd.xa_stream_coding = coding;
        s_cd.xa_stream_active = 1;
    }
    const bool stereo = coding & 0x01;
    const int rate = (coding & 0x04) ? 18900 : 37800;
    uint32_t in[XA_MAX_IN];
    // User data starts after 12 sync bytes, the 4-byte header and the 8-byte subheader.
    const uint8_t* groups = raw + 24;
    for (int g = 0; g < XA_GROUPS; ++g) {
        const uint8_t* grp = groups + g * XA_GROUP_BYTES;
        for (int u = 0; u < 8; ++u) {
            // A group opens with 16 parameter bytes, of which the eight from offset 4 on are used,
            // followed by 28 rows of 4 data bytes.
            const uint8_t param = grp[4 + u];
            const int filter = (param >> 4) & 3;
            // Ranges of 13 to 15 would give a negative shift count, which is undefined in C++;
            // they are held at 0.
            const int shift = std::max(12 - (param & 0x0F), 0);
            const bool right = stereo && (u & 1);
            int32_t* hist = right ? s_cd.xa_hist_r : s_cd.xa_hist_l;
            // Mono units follow one another; stereo units pair up left, right.
            const int base = stereo ? g * 112 + (u >> 1) * 28 : g * 224 + u * 28;
            for (int j = 0; j < 28; ++j) {
                // Two units share a byte column, the even one in the low nibble and the odd one in
                // the high nibble: unit 5 reads the high nibbles of column 2.
                const uint8_t byte = grp[16 + j * 4 + (u >> 1)];
                const int nib = (u & 1) ? (byte >> 4) : (byte & 0x0F);
                // Sign extension by way of the top nibble: 0x7 stays 7, 0xF becomes -1.
                const int32_t s4 = int32_t(uint32_t(nib) << 28) >> 28;
                // With filter 1, hist[0] at 640, a nibble of 2 and shift 4, the sample is 32 +
                // ((640 * 60 + 32) >> 6) = 632.
                int32_t v = (s4 << shift) + ((hist[0] * XA_K0[filter] + hist[1] * XA_K1[filter] + 32) >> 6);
                v = clip16(v);
                // The clipped value goes into the history, and the older entry must be moved
                // before the newer one is overwritten.
                hist[1] = hist[0];
                hist[0] = v;
                const int idx = base + j;
                if (!stereo) {
                    in[idx] = pack(v, v);
                } else if (!right) {
                    // A plain assignment on an array that starts uninitialised: it clears the
                    // upper half, into which the right unit then ORs its sample.
                    in[idx] = uint16_t(v);  // the left unit of a pair comes first
                } else {
                    in[idx] |= uint32_t(uint16_t(v)) << 16;
                }
            }
        }
    }
    const int nin = stereo ? 2016 : 4032;
    report_silence(in, nin, lba, 0);

    uint32_t out[XA_MAX_OUT];
    int nout = 0;
    int64_t acc = 0;
    int i = 0;
    while (i < nin && nout < XA_MAX_OUT) {
        // Linear interpolation with acc as the position between two samples in 44100ths. At 37800
        // Hz the second output lies 37800 / 44100, or 6/7, of the way from sample 0 to sample 1.
        // The last sample has no neighbour and is held.
        const uint32_t a = in[i], b = i + 1 < nin ? in[i + 1] : in[i];
        const int32_t l = left_of(a) + int32_t((int64_t(left_of(b) - left_of(a)) * acc) / OUT_RATE);
        const int32_t r = right_of(a) + int32_t((int64_t(right_of(b) - right_of(a)) * acc) / OUT_RATE);
        out[nout++] = pack(l, r);
        acc += rate;
        i += int(acc / OUT_RATE);
        acc %= OUT_RATE;
    }
    // The volume is applied after resampling, so the first silence report describes the sector as
    // decoded and the second one what the SPU receives.
    apply_volume(out, nout);
    report_silence(out, nout, lba, 1u << 28);
    spu_cd_audio_push(out, uint32_t(nout));
    trace_cdrom(TR_XA_DECODED, 0,
                int32_t((uint32_t(file) << 24) | (uint32_t(channel) << 16) | (uint32_t(coding) << 8) |
                        (uint32_t(nout / 32) & 0xFF)),
                0);
}

bool dma_running() { return g_psx_device_bus.cdrom_dma_active() != 0; }

void sector_event() {
    // One tick of the sector clock. With the interrupt flag clear the sector is delivered at once;
    // with an earlier interrupt still unacknowledged it is read all the same, and its data-ready
    // is held back.
    const uint64_t seq = cd_timing_begin_sector(read_pos_lba());
    if (s_cd.irq_flag != 0) {
        const int delivered = read_sector_at_with_raw(s_cd.read_min, s_cd.read_sec, s_cd.read_sect, nullptr);
        // The position moves on even when the sector was not delivered, as the disc does not wait
        // for the host.
        advance_read_position();
        if (!delivered) return;
        if (dma_running()) {
            // A running transfer is pointed at the newest sector without an interrupt; a FIFO that
            // still holds data is left to drain first.
            s_cd.ring_read = s_cd.ring_write;
            if ((s_cd.request_reg & BFRD) && !s_cd.fifo.unread()) refill_from_slot(s_cd.ring_read);
            cd_timing_flag(seq, TF_DMA);
            return;
        }
        // One data-ready can wait at a time. A further sector arriving before the acknowledge
        // takes its place, and the earlier sector gets no interrupt of its own.
        if (s_cd.pending_dataready) {
            diag_count_int1_lost();
            trace_cdrom(TR_INT1_LOST, 0, s_cd.last_sector_lba, 0);
            cd_timing_flag(cd_timing_pending_seq(), TF_REPLACED);
        }
        s_cd.pending_dataready = 1;
        // Status and slot are kept as of this sector, because deferred_dataready_step raises the
        // interrupt later, when both may have moved on. No presentation time is set here, so that
        // step does nothing until one is.
        s_cd.pending_dataready_stat = s_cd.stat_reg;
        s_cd.pending_dataready_slot = s_cd.ring_write;
        diag_count_int1_pended();
        cd_timing_flag(seq, TF_DEFERRED);
        cd_timing_mark_pending(seq);
        return;
    }
    // Traced but not prevented: delivery goes on, and the unread FIFO content stays in place until
    // it is drained.
    if (s_cd.fifo.unread()) trace_cdrom(TR_OVERRUN, 0, s_cd.fifo.pos, 0);
    deliver_read_sector_with_raw(nullptr);
}

}  // namespace

void refill_from_slot(int slot) {
    // An empty slot leaves the FIFO as it was. Otherwise the whole sector counts as loaded once
    // copied, though the host has yet to read it from the FIFO.
    SectorSlot& s = s_cd.ring[slot & 7];
    if (s.size <= 0) return;
    std::memcpy(s_cd.fifo.data, s.data, size_t(s.size));
    s_cd.fifo.size = s.size;
    s_cd.fifo.pos = 0;
    s.loaded = s.size;
}

void load_data_fifo(bool force) {
    if (!(s_cd.request_reg & BFRD) || s_cd.fifo.unread()) return;
    const SectorSlot& s = s_cd.ring[s_cd.ring_read & 7];
    // Without force, a sector already copied to the FIFO is not offered again; with force the same
    // slot can be read a second time from its start.
    if (s.size <= 0 || (!force && s.loaded >= s.size)) return;
    refill_from_slot(s_cd.ring_read);
}

void clear_sector_buffer() {
    std::memset(&s_cd.fifo, 0, sizeof s_cd.fifo);
    for (SectorSlot& s : s_cd.ring) s.size = s.loaded = 0;
    s_cd.ring_read = s_cd.ring_write = 0;
    // The host's request for data is dropped along with the data, so nothing refills the FIFO
    // until BFRD is set again.
    s_cd.request_reg &= uint8_t(~BFRD);
}

void note_last_sector(int32_t lba, int32_t size, bool have_raw, uint8_t raw_mode, uint32_t sub) {
    s_cd.last_sector_lba = lba;
    // start_read_stream marked the header stale and showed the drive as seeking; the first sector
    // to arrive ends the seek. The mask 0x9F clears bits 5 and 6 before the reading bit is set.
    if (s_cd.last_sector_header_stale && (s_cd.stat_reg & STAT_SEEKING))
        s_cd.stat_reg = uint8_t((s_cd.stat_reg & 0x9F) | STAT_READING);
    s_cd.last_sector_header_stale = 0;
    s_cd.last_sector_size = size;
    s_cd.last_sector_frame = frame_now32();
    s_cd.last_sector_mode = s_cd.mode_reg;
    s_cd.last_sector_have_raw = have_raw ? 1 : 0;
    s_cd.last_sector_raw_mode = raw_mode;
    // sub packs the subheader with the file in the top byte: 0x01026400 is file 1, channel 2,
    // submode 0x64, coding 0.
    s_cd.last_sector_xa_file = uint8_t(sub >> 24);
    s_cd.last_sector_xa_channel = uint8_t(sub >> 16);
    s_cd.last_sector_xa_submode = uint8_t(sub >> 8);
    s_cd.last_sector_xa_coding = uint8_t(sub);
}

// The header of the sector at lba as the last one read, nothing delivered:
// where a data seek leaves the drive.
void note_header_at(int32_t lba) {
    uint8_t raw[SECTOR_RAW];
    // A failed or impossible read is still noted, with the position but a mode and subheader of 0.
    const bool have_raw = s_iso && lba >= 0 && iso_read_raw_sector(s_iso, uint32_t(lba), raw, sizeof raw);
    const uint8_t mode = have_raw ? raw[15] : 0;
    uint32_t sub = 0;
    if (mode == 2) sub = (uint32_t(raw[16]) << 24) | (uint32_t(raw[17]) << 16) | (uint32_t(raw[18]) << 8) | raw[19];
    note_last_sector(lba, int32_t(SECTOR_USER), have_raw, mode, sub);
}

void advance_read_position() {
    // Plain binary counters, not BCD: 00:59:74 is followed by 01:00:00. 75 sectors make a second.
    if (++s_cd.read_sect >= 75) {
        s_cd.read_sect = 0;
        if (++s_cd.read_sec >= 60) {
            s_cd.read_sec = 0;
            ++s_cd.read_min;
        }
    }
}

void start_read_stream(uint8_t cmd) {
    // Reading and CD audio exclude each other, so playback and its pending end report are dropped
    // before the stream starts.
    s_cd.cdda_playing = s_cd.cdda_track = s_cd.cdda_delay = 0;
    s_cd.cdda_data_end_pending = 0;
    s_cd.stat_reg &= uint8_t(~STAT_PLAYING);
    // Emptying the FIFO, the ring and any held-back data-ready keeps sectors of an earlier stream
    // from being taken for the new one.
    std::memset(&s_cd.fifo, 0, sizeof s_cd.fifo);
    for (SectorSlot& s : s_cd.ring) s.size = s.loaded = 0;
    s_cd.request_reg &= uint8_t(~BFRD);
    s_cd.ring_read = s_cd.ring_write = 0;
    s_cd.pending_dataready = s_cd.pending_dataready_stat = 0;
    s_cd.pending_present_due = 0;
    if (Mode{s_cd.mode_reg}.xa_adpcm()) {
        xa_reset();
        spu_cd_audio_reset();
    }
    // Without a new target the stream resumes where the read position stands. With one, the last
    // header no longer matches the drive position until note_last_sector sees a sector.
    if (s_cd.setloc_pending) {
        s_cd.read_min = s_cd.seek_min;
        s_cd.read_sec = s_cd.seek_sec;
        s_cd.read_sect = s_cd.seek_sect;
        s_cd.last_sector_header_stale = 1;
    }
    s_cd.setloc_pending = 0;
    s_cd.read_cmd = cmd;
    const uint32_t first = first_read_delay();
    // The same moment kept twice, as a countdown for stream_countdown and as an absolute time;
    // both must be set together.
    s_cd.read_delay = int32_t(first);
    s_cd.timing_next_due = now() + first;
    diag_stream_started(first);
    s_cd.reading = 1;
    // After a new target the drive shows motor and seek (0x42) with the read bit cleared;
    // otherwise motor and read (0x22) are set at once.
    if (s_cd.last_sector_header_stale) s_cd.stat_reg = uint8_t((s_cd.stat_reg & 0x9D) | 0x42);
    else s_cd.stat_reg |= 0x22;
    psx_device_note(PSX_DEVICE_CD_READ_DUE, first);
}

// Ends the clock and any held-back interrupt but leaves ring, FIFO and status register alone, so
// sectors already delivered can still be read.
void stop_read_stream() {
    const bool was = s_cd.reading;
    s_cd.reading = 0;
    s_cd.read_cmd = 0;
    s_cd.read_delay = 0;
    s_cd.timing_next_due = 0;
    s_cd.pending_dataready = s_cd.pending_dataready_stat = 0;
    s_cd.pending_present_due = 0;
    if (was) diag_stream_closed(false);
}

int read_sector_at_with_raw(int m, int s, int f, const uint8_t* given_raw) {
    const int32_t lba = msf_to_lba(m, s, f);
    uint8_t raw[SECTOR_RAW];
    uint8_t cooked[SECTOR_USER];
    const uint8_t* user = cooked;
    bool have_raw = false;
    // The source is picked in order: bytes given by the caller, a raw sector from the disc, user
    // data alone, and zeros if nothing can be read. An unreadable sector thus still counts as
    // read. Without raw bytes the mode and subheader are 0, so XA handling does not apply.
    if (given_raw) {
        std::memcpy(raw, given_raw, SECTOR_RAW);
        have_raw = true;
    } else if (s_iso && iso_read_raw_sector(s_iso, uint32_t(lba), raw, sizeof raw)) {
        have_raw = true;
    } else if (!s_iso || !iso_read_sector(s_iso, uint32_t(lba), cooked, sizeof cooked)) {
        std::memset(cooked, 0, sizeof cooked);
    }
    if (have_raw) user = raw + 24;

    const Mode mode{s_cd.mode_reg};
    const uint8_t mbyte = have_raw ? raw[15] : 0;
    uint8_t file = 0, channel = 0, sub = 0, coding = 0;
    if (have_raw && mbyte == 2) {
        file = raw[16];
        channel = raw[17];
        sub = raw[18];
        coding = raw[19];
    }
    const uint32_t subword = (uint32_t(file) << 24) | (uint32_t(channel) << 16) | (uint32_t(sub) << 8) | coding;
    // Both submode bits are needed; audio without the realtime bit is treated as data.
    const bool rt_audio = (sub & (SUB_AUDIO | SUB_REALTIME)) == (SUB_AUDIO | SUB_REALTIME);
    const bool filter_match = file == s_cd.filter_file && channel == s_cd.filter_channel;
    bool decided = false, delivered = false, decoded = false;
    if (mbyte == 2 && mode.xa_adpcm() && !s_cd.cd_muted && rt_audio) {
        const uint32_t fcc = (uint32_t(file) << 16) | (uint32_t(channel) << 8) | coding;
        // Audio of another file or channel is settled here as neither decoded nor delivered.
        if (mode.xa_filter() && !filter_match) {
            trace_cdrom(TR_XA_FILTERED, 0, int32_t(fcc), 0);
            decided = true;
        } else if ((coding & 0x30) || (coding & 0x08)) {
            // The coding asks for something other than the plain 4-bit units the decoder reads.
            // decided stays false, so the rule below settles the delivery.
            trace_cdrom(TR_CANCELLED, 0, int32_t(fcc), 0);
        } else {
            xa_decode_sector(raw, lba, file, channel, coding);
            decided = decoded = true;
        }
    }
    // Undecided sectors go to the host, except realtime audio while the filter is on. With ADPCM
    // playback and filter both off, an XA audio sector therefore arrives as ordinary data.
    if (!decided) delivered = !(mbyte == 2 && mode.xa_filter() && rt_audio);
    // The flag is set here and turned into INT4 by the caller or by deliver_xa_data_end.
    // Auto-pause stops the stream at this point, which stream_countdown notices afterwards and
    // schedules no further sector.
    if ((sub & (SUB_EOF | SUB_AUDIO)) == (SUB_EOF | SUB_AUDIO) && (!mode.xa_filter() || filter_match)) {
        s_cd.xa_data_end_pending = 1;
        if (mode.auto_pause()) stop_read_stream();
    }

    int32_t size = SECTOR_USER;
    if (delivered) {
        // ring_write names the newest filled slot, so the next sector goes one further, wrapping
        // from 7 to 0. It moves only after the slot is complete.
        const int slot = (s_cd.ring_write + 1) & 7;
        SectorSlot& sl = s_cd.ring[slot];
        // The ring is full circle: a sector the host has not taken after eight deliveries is
        // overwritten and counted.
        if (sl.size > 0 && sl.loaded < sl.size) diag_count_dropped();
        // A shorter sector leaves the rest of the slot zero, which the full-length copy into
        // last_sector_buffer relies on.
        std::memset(sl.data, 0, sizeof sl.data);
        if (!mode.whole_sector()) {
            std::memcpy(sl.data, user, SECTOR_USER);
            size = SECTOR_USER;
        } else if (have_raw) {
            // Whole-sector mode hands out everything from the header on, without the 12 sync
            // bytes.
            std::memcpy(sl.data, raw + 12, SECTOR_WHOLE);
            size = SECTOR_WHOLE;
        } else {
            // With no raw bytes the header is built from the position, where sector 0 lies 150
            // sectors, or two seconds, into the disc: lba 16 gives 166, so 00:02:16. The 8
            // subheader bytes stay zero and user data follows at 12.
            const int32_t abs = lba + 150;
            sl.data[0] = to_bcd(abs / 4500);
            sl.data[1] = to_bcd(abs / 75 % 60);
            sl.data[2] = to_bcd(abs % 75);
            sl.data[3] = 0x02;
            std::memcpy(sl.data + 12, user, SECTOR_USER);
            size = SECTOR_SYNTH;
        }
        sl.size = size;
        sl.loaded = 0;
        s_cd.ring_write = slot;
        std::memcpy(s_cd.last_sector_buffer, sl.data, SECTOR_WHOLE);
        burst_note_sector();
        cd_timing_flag(s_current_timing_seq, TF_DELIVERED);
    } else {
        // Sectors kept from the host still show up as the last one read, with their user data
        // alone and zeros behind it.
        std::memcpy(s_cd.last_sector_buffer, user, SECTOR_USER);
        std::memset(s_cd.last_sector_buffer + SECTOR_USER, 0, SECTOR_WHOLE - SECTOR_USER);
    }
    note_last_sector(lba, size, have_raw, mbyte, subword);
    record_sector_history(lba, size, delivered ? s_cd.ring[s_cd.ring_write].data : user, have_raw, mbyte, subword,
                          delivered, decoded, decoded || (rt_audio && mbyte == 2 && mode.xa_filter() && !delivered));
    trace_cdrom(TR_SECTOR, 0, lba, 0);
    if (!delivered) trace_cdrom(TR_NOT_DELIVERED, 0, int32_t(subword), 0);
    return delivered ? 1 : 0;
}

int deliver_read_sector_with_raw(const uint8_t* raw) {
    const int delivered = read_sector_at_with_raw(s_cd.read_min, s_cd.read_sec, s_cd.read_sect, raw);
    advance_read_position();
    // An end of data takes the place of the sector's own data-ready: INT4 is raised, and ring_read
    // stays on the earlier slot.
    if (s_cd.xa_data_end_pending) {
        s_cd.xa_data_end_pending = 0;
        response_clear();
        response_push(s_cd.stat_reg);
        set_irq(4);
        present_cdrom_irq();
        return 1;
    }
    // Sectors decoded as audio or filtered out raise no interrupt.
    if (!delivered) return 0;
    response_clear();
    response_push(s_cd.stat_reg);
    // Reading jumps to the newest sector, past any the host left behind. The FIFO is refilled just
    // when the host asks for data and has drained it, so a half-read sector is not replaced
    // midway.
    s_cd.ring_read = s_cd.ring_write;
    if ((s_cd.request_reg & BFRD) && !s_cd.fifo.unread()) refill_from_slot(s_cd.ring_read);
    set_irq(1);
    cd_timing_arm_irq(s_current_timing_seq);
    diag_count_dataready_fire();
    present_cdrom_irq();
    return 1;
}

void stream_countdown(uint32_t cycles) {
    if (accel_hold(cycles)) return;
    // Limited to DIST_MAX so that a huge cycle count does not turn negative in the cast.
    s_cd.read_delay -= int32_t(std::min<uint32_t>(cycles, uint32_t(DIST_MAX)));
    if (s_cd.read_delay >= 1) return;
    sector_event();
    // The sector itself can end the stream through auto-pause; the cleared countdown and deadline
    // must then stay cleared.
    if (!s_cd.reading) return;
    const int32_t p = int32_t(sector_delay_cycles());
    // Adding the period keeps the overshoot: 30 cycles late with a period of 1000 leaves 970. If
    // it is late by a whole period or more, a full one starts from now and the missed sectors are
    // not made up in a burst.
    s_cd.read_delay += p;
    if (s_cd.read_delay <= 0) s_cd.read_delay = p;
    s_cd.timing_next_due = now() + uint32_t(s_cd.read_delay);
    s_cd.accel_block_accum = 0;
}

void deferred_dataready_step() {
    // Needs both a held-back sector and a presentation time that has arrived; sector_event sets
    // just the first.
    if (!s_cd.pending_dataready || !s_cd.pending_present_due || now() < s_cd.pending_present_due) return;
    s_cd.pending_present_due = 0;
    if (s_cd.irq_flag != 0) return;  // stays deferred; the next acknowledge schedules it again
    s_cd.pending_dataready = 0;
    response_clear();
    response_push(s_cd.pending_dataready_stat);
    // The slot noted when the interrupt was held back, even if ring_write has moved since.
    s_cd.ring_read = s_cd.pending_dataready_slot & 7;
    if ((s_cd.request_reg & BFRD) && !s_cd.fifo.unread()) refill_from_slot(s_cd.ring_read);
    set_irq(1);
    cd_timing_arm_irq(cd_timing_pending_seq());
    // All ones means that no timing record is waiting any more.
    cd_timing_mark_pending(~uint64_t(0));
    diag_count_dataready_fire();
    present_cdrom_irq();
}

namespace {
// INT4 [stat] for a flagged end of data once the interrupt flag is clear.
void raise_data_end(int32_t& pending) {
    // The flag stays set while another interrupt is unacknowledged, so a later call can still
    // raise the INT4, and it is cleared first so that it is raised once.
    if (!pending || s_cd.irq_flag != 0) return;
    pending = 0;
    response_clear();
    response_push(s_cd.stat_reg);
    set_irq(4);
    present_cdrom_irq();
}
}  // namespace

void deliver_cdda_data_end() { raise_data_end(s_cd.cdda_data_end_pending); }
void deliver_xa_data_end() { raise_data_end(s_cd.xa_data_end_pending); }

namespace {

void cdda_report(const uint32_t* frames) {
    const int32_t abs = s_cd.cdda_lba + 150;
    const int frame = abs % 75;
    // Reports come at frames 0, 10, 20 and so on up to 70, eight per second of disc time. Even
    // tens carry the disc position, odd tens the position within the track.
    if (frame % 10 != 0) return;
    const int32_t start = int32_t(iso_cdda_track_start_lba(s_iso, s_cd.cdda_track));
    const uint8_t index = s_cd.cdda_lba >= start ? 1 : 0;
    int32_t peak = 0;
    // The peak is that of the left channel. A sample of -32768 has the magnitude 32768, which the
    // cap brings back to 15 bits.
    for (int i = 0; i < CDDA_FRAMES; ++i) peak = std::max(peak, std::abs(left_of(frames[i])));
    peak = std::min(peak, 0x7FFF);
    uint8_t mm, ss, ff;
    if ((frame / 10) & 1) {
        // In the pregap the count reaches 00:00:00 on its last sector.
        const int32_t rel = s_cd.cdda_lba >= start ? s_cd.cdda_lba - start : start - s_cd.cdda_lba - 1;
        mm = to_bcd(rel / 4500);
        // The top bit of the seconds marks a track-relative time; the host tells the two kinds of
        // report apart by it.
        ss = uint8_t(to_bcd(rel / 75 % 60) | 0x80);
        ff = to_bcd(rel % 75);
    } else {
        mm = to_bcd(abs / 4500);
        ss = to_bcd(abs / 75 % 60);
        // The frame is a multiple of ten here, so its tens digit in the high nibble is already
        // BCD: 40 gives 0x40.
        ff = uint8_t((frame / 10) << 4);
    }
    response_clear();
    for (uint8_t b :
         {s_cd.stat_reg, to_bcd(s_cd.cdda_track), index, mm, ss, ff, uint8_t(peak & 0xFF), uint8_t(peak >> 8)})
        response_push(b);
    set_irq(1);
    present_cdrom_irq();
}

// True while playing may go on at cdda_lba.
bool cdda_within_track() {
    const int tracks = iso_cdda_track_count(s_iso);
    const int t = s_cd.cdda_track;
    if (t > 0 && t < tracks) {
        // A track ends where the next one's pregap begins. The last track, or playing without a
        // track number, is bounded by the end of the disc, and a lookup that returns 0 ends the
        // track at once.
        const uint32_t next = iso_cdda_track_pregap_lba(s_iso, t + 1);
        return next != 0 && uint32_t(s_cd.cdda_lba) < next;
    }
    const uint32_t end = iso_cdda_sector_count(s_iso);
    return end != 0 && uint32_t(s_cd.cdda_lba) < end;
}

}  // namespace

void cdda_step(uint32_t cycles) {
    s_cd.cdda_delay -= int32_t(std::min<uint32_t>(cycles, uint32_t(DIST_MAX)));
    // A late call plays several sectors in a row to keep the audio continuous, at most 16 to bound
    // the work of one step.
    for (int n = 0; n < CDDA_CATCHUP_SECTORS && s_cd.cdda_playing && s_cd.cdda_delay < 1; ++n) {
        uint8_t raw[SECTOR_RAW];
        // An unreadable sector plays as silence and the position still moves on.
        if (!iso_read_cdda_sector(s_iso, uint32_t(s_cd.cdda_lba), raw, sizeof raw)) std::memset(raw, 0, sizeof raw);
        uint32_t frames[CDDA_FRAMES];
        std::memcpy(frames, raw, sizeof frames);  // little-endian left, right pairs
        // Made before mute and volume, so the reported peak is the level on the disc. With an
        // interrupt still unacknowledged the report is dropped, not queued.
        if (Mode{s_cd.mode_reg}.report() && s_cd.irq_flag == 0) cdda_report(frames);
        if (s_cd.cd_muted) std::memset(frames, 0, sizeof frames);
        else apply_volume(frames, CDDA_FRAMES);
        spu_cd_audio_push(frames, CDDA_FRAMES);
        ++s_cd.cdda_sectors_played;
        trace_cdrom(TR_CDDA, 0, s_cd.cdda_lba, uint8_t(s_cd.cdda_track));
        s_cd.cdda_delay += int32_t(PERIOD_1X);
        ++s_cd.cdda_lba;
        if (cdda_within_track()) continue;
        const int tracks = iso_cdda_track_count(s_iso);
        // Playing stops at the end of the track under auto-pause, after the last track, or before
        // a data track. The end is flagged first and INT4 raised now if the interrupt flag is
        // clear; otherwise the flag waits for a later deliver_cdda_data_end.
        if (Mode{s_cd.mode_reg}.auto_pause() || s_cd.cdda_track >= tracks ||
            !iso_cdda_track_is_audio(s_iso, s_cd.cdda_track + 1)) {
            s_cd.cdda_playing = s_cd.cdda_track = s_cd.cdda_delay = 0;
            s_cd.stat_reg &= uint8_t(~STAT_PLAYING);
            s_cd.cdda_data_end_pending = 1;
            deliver_cdda_data_end();
        } else {
            // Play runs on without a gap: cdda_lba is now in the next track's pregap, which the
            // report shows as index 0.
            ++s_cd.cdda_track;
        }
    }
    // Still behind after 16 sectors: the remaining lag is dropped and the pace starts afresh.
    if (s_cd.cdda_playing && s_cd.cdda_delay < 1) s_cd.cdda_delay = int32_t(PERIOD_1X);
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

int cdrom_dma_ready(void) {
    if (!(s_cd.request_reg & BFRD)) return 0;
    // While the channel is active an empty FIFO takes the current ring slot by itself. Unforced,
    // so a sector already handed over is not sent twice.
    if (dma_running() && !s_cd.fifo.unread()) load_data_fifo(false);
    if (!s_cd.fifo.unread()) {
        // Nothing for the transfer although a slot still holds an untaken sector: counted once per
        // call.
        for (const SectorSlot& s : s_cd.ring)
            if (s.size > 0 && s.loaded < s.size) {
                diag_count_starved();
                break;
            }
        return 0;
    }
    // A transfer moves whole words, so a rest of 1 to 3 bytes counts as not ready.
    return s_cd.fifo.size - s_cd.fifo.pos >= 4 ? 1 : 0;
}

uint32_t cdrom_dma_read(void) {
    // Returns 0 without moving the position when no full word is left, the same limit
    // cdrom_dma_ready applies.
    if (!(s_cd.request_reg & BFRD) || s_cd.fifo.size - s_cd.fifo.pos < 4) return 0;
    const uint8_t* p = s_cd.fifo.data + s_cd.fifo.pos;
    const uint32_t w = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    s_cd.fifo.pos += 4;
    if (dma_trace_enabled()) trace_cdrom(TR_DMA_WORD, 0, int32_t(w), 4);
    return w;
}

uint32_t cdrom_dma_sector_word_count(void) {
    // With an empty FIFO the sector size follows the current mode. Sizes are rounded up to words:
    // 2048 bytes are 512 words, 2340 are 585.
    const uint32_t size =
        s_cd.fifo.size ? uint32_t(s_cd.fifo.size) : (Mode{s_cd.mode_reg}.whole_sector() ? SECTOR_WHOLE : SECTOR_USER);
    return (size + 3) / 4;
}

}  // extern "C"
