// The CD-ROM state section as the previous format's code wrote and read it,
// frozen here unchanged but for its names, so a test can hold today's walk
// to the bytes and the loads of images saved before it.
#include <algorithm>
#include <cstring>

#include "devices/cdrom_internal.h"
#include "old_format.h"
#include "psx_clock.h"

namespace cdrom {
namespace old_format_cdrom {

// Turns the drive state in s_cd and s_accel into one flat byte image and back. One walk, emit,
// serves both the size count and the write, and cdrom_read takes the fields in the same order.
// Each deadline is stored as a distance from the current clock and added to the clock again on
// load, so an image can be loaded at another cycle count. The image grew by tagged blocks at its
// end, and its length alone tells which blocks it has. Reading validates the whole image before it
// touches the device.
constexpr uint32_t SIZE_OLDEST = 4935;
constexpr uint32_t SIZE_CDF2 = 23739;
constexpr uint32_t SIZE_CDF4 = 23745;
constexpr uint32_t SIZE_CDF5 = 23757;
constexpr uint32_t SIZE_FULL = CDROM_SNAPSHOT_BYTES;
// Each block starts where the next smaller layout ends. The fields before CDF2 take 255 bytes plus
// two whole sectors, and 255 + 2 * 2340 = 4935.
constexpr uint32_t OFF_CDF2 = 4935, OFF_CDF4 = 23739, OFF_CDF5 = 23745, OFF_CDF6 = 23757;

// With a null p nothing is copied but pos still advances, which is how cdrom_bytes measures the
// image. There is no bound check, so the caller's buffer must hold the full count.
struct Writer {
    uint8_t* p;
    uint32_t pos = 0;
    void bytes(const void* src, uint32_t n) {
        if (p) std::memcpy(p + pos, src, n);
        pos += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    // Bytes go out lowest first by shifting, so the image does not depend on the host's byte
    // order.
    void i32(int32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        i32(int32_t(uint32_t(v)));
        i32(int32_t(uint32_t(v >> 32)));
    }
};

// Reads with no end check. Its callers must know the length first, which is why cdrom_read
// validates before it builds one.
struct Reader {
    const uint8_t* p;
    uint32_t pos = 0;
    void bytes(void* dst, uint32_t n) {
        std::memcpy(dst, p + pos, n);
        pos += n;
    }
    uint8_t u8() { return p[pos++]; }
    int32_t i32() {
        const uint32_t v = uint32_t(p[pos]) | (uint32_t(p[pos + 1]) << 8) | (uint32_t(p[pos + 2]) << 16) |
            (uint32_t(p[pos + 3]) << 24);
        pos += 4;
        return int32_t(v);
    }
    uint64_t u64() {
        // The low half is read in its own statement because the order of the two reads matters.
        // The uint32_t cast stops a low half of 0x80000000 or more from spreading its sign into
        // the high half.
        const uint64_t lo = uint32_t(i32());
        return lo | (uint64_t(uint32_t(i32())) << 32);
    }
};

// Reads at a fixed offset through a temporary Reader, so no cursor moves.
inline int32_t peek_i32(const uint8_t* d, uint32_t off) { return Reader{d, off}.i32(); }

// In this form 0 stands for a deadline that is not set, and restore_due turns 0 back into that.
int32_t remaining(uint64_t due) {
    if (!due) return 0;
    return int32_t(dist_to(due));
}

// 0 not set, 1 already due, else distance + 1.
int32_t remaining_plus1(uint64_t due) {
    if (!due) return 0;
    const uint64_t n = now();
    if (due <= n) return 1;
    const uint64_t d = due - n;
    return d >= uint64_t(DIST_MAX) ? int32_t(0x80000000u) : int32_t(d + 1);
}

// The order and width of these calls are the format. The fixed offsets in core_fields_ok and
// cdrom_validate and the reads in cdrom_read all depend on them, so moving one field breaks all
// three.
void emit(Writer& w) {
    const CdromState& c = s_cd;
    w.u8(c.index_reg);
    w.u8(c.stat_reg);
    w.u8(c.request_reg);
    w.u8(c.irq_enable);
    w.u8(c.irq_flag);
    w.i32(c.intc_request_latched);
    w.i32(c.irq_generation);
    w.i32(c.intc_latched_generation);
    w.i32(remaining(c.irq_present_due));
    w.bytes(c.param_fifo, 16);
    w.i32(c.param_count);
    w.bytes(c.response_fifo, 16);
    w.i32(c.response_read);
    w.i32(c.response_count);
    w.bytes(c.fifo.data, SECTOR_WHOLE);
    w.i32(c.fifo.pos);
    // Takes up its place in the layout only: cdrom_read discards it and relies on the position and
    // size.
    w.i32(c.fifo.unread() ? 1 : 0);
    w.i32(c.fifo.size);
    w.bytes(c.last_sector_buffer, SECTOR_WHOLE);
    w.i32(c.last_sector_lba);
    w.i32(c.last_sector_size);
    const uint8_t zero[12] = {};
    // These 12 bytes and the zero word after them are the 16 bytes cdrom_read skips. The second
    // zero word is what it loads into last_sector_frame.
    w.bytes(zero, 12);
    w.i32(0);
    w.i32(0);  // the host frame would make equal states differ
    w.u8(c.last_sector_mode);
    w.u8(c.last_sector_have_raw);
    w.u8(c.last_sector_raw_mode);
    w.u8(c.last_sector_xa_file);
    w.u8(c.last_sector_xa_channel);
    w.u8(c.last_sector_xa_submode);
    w.u8(c.last_sector_xa_coding);
    w.u8(c.seek_min);
    w.u8(c.seek_sec);
    w.u8(c.seek_sect);
    w.i32(c.setloc_lba);
    w.i32(c.setloc_seek_far);
    w.i32(c.reading);
    w.i32(c.read_min);
    w.i32(c.read_sec);
    w.i32(c.read_sect);
    w.u8(c.mode_reg);
    w.u8(c.read_cmd);
    w.i32(c.read_delay);
    w.u8(c.filter_file);
    w.u8(c.filter_channel);
    w.u8(c.cd_muted);
    w.i32(c.cdda_playing);
    w.i32(c.cdda_track);
    w.i32(c.cdda_lba);
    w.i32(c.cdda_delay);
    w.i32(c.cdda_data_end_pending);
    w.i32(c.xa_data_end_pending);
    w.u64(c.cdda_sectors_played);
    w.i32(c.xa_hist_l[0]);
    w.i32(c.xa_hist_l[1]);
    w.i32(c.xa_hist_r[0]);
    w.i32(c.xa_hist_r[1]);
    w.u8(c.xa_stream_file);
    w.u8(c.xa_stream_channel);
    w.u8(c.xa_stream_coding);
    w.i32(c.xa_stream_active);
    w.i32(s_accel.disc_speed_divisor);
    w.i32(s_accel.game_divisor);
    w.i32(s_accel.instant_max_per_frame);
    w.u8(c.pending.cmd);
    w.i32(c.pending.active);
    // An inactive command writes 0, so a leftover deadline cannot make two equal states differ.
    w.i32(c.pending.active ? remaining(c.pending.due) : 0);
    w.i32(c.pending.stage);
    w.u8(c.queued_cmd.cmd);
    w.bytes(c.queued_cmd.params, 16);
    w.i32(c.queued_cmd.len);
    w.i32(c.queued_cmd.valid);
    w.u8(c.pending_dataready);
    w.u8(c.pending_dataready_stat);
    // The tag opens the part that the 4935-byte layout lacks. The reader steps over it, since
    // validation has already compared it.
    w.bytes("CDF2", 4);
    w.i32(c.ring_read);
    w.i32(c.ring_write);
    w.i32(c.pending_dataready_slot);
    w.i32(remaining_plus1(c.pending_present_due));
    for (const SectorSlot& s : c.ring) {
        w.bytes(s.data, SECTOR_WHOLE);
        w.i32(s.loaded);
        w.i32(s.size);
    }
    w.bytes("CDF4", 4);
    w.u8(uint8_t(c.setloc_pending));
    w.u8(c.last_sector_header_stale);
    w.bytes("CDF5", 4);
    w.bytes(c.cd_pending_vol, 4);
    w.bytes(c.cd_decode_vol, 4);
    w.bytes("CDF6", 4);
    w.i32(remaining_plus1(c.queued_release_due));
}

// Counts and indexes that address the 16-byte FIFOs, and the instant rate the
// sector period divides by, in every layout.
bool core_fields_ok(const uint8_t* d) {
    auto in16 = [](int32_t v) { return v >= 0 && v <= FIFO_BYTES; };
    const int32_t rate = peek_i32(d, 4891);
    return d[0] <= 3 && in16(peek_i32(d, 37)) && in16(peek_i32(d, 57)) && in16(peek_i32(d, 61)) &&
        in16(peek_i32(d, 4925)) && rate >= 1 && rate <= 4096;
}

// A stored 300 at clock 1000 becomes 1300. Zero and negative values become 0, not set.
uint64_t restore_due(int32_t v) { return v > 0 ? now() + uint64_t(v) : 0; }
uint64_t restore_due_plus1(int32_t v) { return v > 0 ? now() + uint64_t(uint32_t(v) - 1) : 0; }

}  // namespace old_format_cdrom
}  // namespace cdrom

using namespace cdrom;
using namespace cdrom::old_format_cdrom;

namespace old_format {

// Runs the real walk without a buffer, so the size cannot drift from what cdrom_write produces.
uint32_t cdrom_bytes(void) {
    Writer w{nullptr};
    emit(w);
    return w.pos;
}

void cdrom_write(uint8_t* buffer) {
    if (!buffer) return;
    psx_sched_sync(PSX_SCHED_CDROM);  // its countdowns as they stand now, not at its last event
    Writer w{buffer};
    emit(w);
}

int cdrom_validate(const uint8_t* d, uint32_t size) {
    if (!d) return 0;
    // Only these exact lengths are accepted, and the tests below use the length to decide which
    // blocks to check.
    if (size != SIZE_OLDEST && size != SIZE_CDF2 && size != SIZE_CDF4 && size != SIZE_CDF5 && size != SIZE_FULL)
        return 0;
    if (!core_fields_ok(d)) return 0;
    if (size == SIZE_OLDEST) return 1;
    if (std::memcmp(d + OFF_CDF2, "CDF2", 4) != 0) return 0;
    // Ring read index, ring write index and the pending slot. The unsigned cast turns a negative
    // index into a huge one, so a single comparison covers both ends.
    for (uint32_t off : {OFF_CDF2 + 4, OFF_CDF2 + 8, OFF_CDF2 + 12})
        if (uint32_t(peek_i32(d, off)) > 7) return 0;
    // This value is in the plus-one form, so 501 allows a distance of at most 500 cycles.
    if (uint32_t(peek_i32(d, OFF_CDF2 + 16)) > 501) return 0;
    for (int i = 0; i < RING_SLOTS; ++i) {
        // The 20 bytes are the tag and four words. Each slot is a sector followed by its loaded
        // and size words, so base lands on the loaded word of slot i.
        const uint32_t base = OFF_CDF2 + 20 + uint32_t(i) * (SECTOR_WHOLE + 8) + SECTOR_WHOLE;
        const int32_t loaded = peek_i32(d, base), sz = peek_i32(d, base + 4);
        if (uint32_t(sz) > SECTOR_WHOLE || loaded < 0 || loaded > sz) return 0;
    }
    if (size >= SIZE_CDF4) {
        if (std::memcmp(d + OFF_CDF4, "CDF4", 4) != 0 || d[OFF_CDF4 + 4] > 1 || d[OFF_CDF4 + 5] > 1) return 0;
    }
    if (size >= SIZE_CDF5 && std::memcmp(d + OFF_CDF5, "CDF5", 4) != 0) return 0;
    if (size == SIZE_FULL) {
        if (std::memcmp(d + OFF_CDF6, "CDF6", 4) != 0 || uint32_t(peek_i32(d, OFF_CDF6 + 4)) > 5001) return 0;
    }
    return 1;
}

int cdrom_read(const uint8_t* d, uint32_t size) {
    // A refused image returns here with the drive state unchanged.
    if (!cdrom_validate(d, size)) return 0;
    psx_sched_device_reset(PSX_SCHED_CDROM);  // the restored distances count from now
    CdromState& c = s_cd;
    Reader r{d};
    c.index_reg = r.u8();
    c.stat_reg = r.u8();
    c.request_reg = r.u8();
    c.irq_enable = r.u8();
    c.irq_flag = r.u8();
    c.intc_request_latched = r.i32();
    c.irq_generation = r.i32();
    c.intc_latched_generation = r.i32();
    c.irq_present_due = restore_due(r.i32());
    r.bytes(c.param_fifo, 16);
    c.param_count = r.i32();
    r.bytes(c.response_fifo, 16);
    c.response_read = r.i32();
    c.response_count = r.i32();
    r.bytes(c.fifo.data, SECTOR_WHOLE);
    c.fifo.pos = r.i32();
    r.i32();
    c.fifo.size = r.i32();
    // Validation does not cover the FIFO's size and position, so bad values are reset to 0 here
    // instead of failing the load. The size goes first because the position is checked against it.
    if (uint32_t(c.fifo.size) > SECTOR_WHOLE) c.fifo.size = 0;
    if (c.fifo.pos < 0 || c.fifo.pos > c.fifo.size) c.fifo.pos = 0;
    // The smallest layout has no ring, so one is made with the FIFO's sector in slot 0 and the
    // other slots empty. Larger layouts overwrite all of this in the CDF2 block below.
    for (int i = 1; i < RING_SLOTS; ++i) c.ring[i] = SectorSlot{};
    std::memcpy(c.ring[0].data, c.fifo.data, SECTOR_WHOLE);
    c.ring[0].size = c.fifo.size;
    c.ring[0].loaded = c.fifo.pos;
    c.ring_read = c.ring_write = 0;
    c.pending_dataready_slot = 0;
    c.pending_present_due = 0;
    c.queued_release_due = 0;
    r.bytes(c.last_sector_buffer, SECTOR_WHOLE);
    c.last_sector_lba = r.i32();
    c.last_sector_size = r.i32();
    r.pos += 16;
    c.last_sector_frame = uint32_t(r.i32());
    c.last_sector_mode = r.u8();
    c.last_sector_have_raw = r.u8();
    c.last_sector_raw_mode = r.u8();
    c.last_sector_xa_file = r.u8();
    c.last_sector_xa_channel = r.u8();
    c.last_sector_xa_submode = r.u8();
    c.last_sector_xa_coding = r.u8();
    // Default for layouts without the CDF4 block, which replaces it when present; setloc_pending
    // below works the same way.
    c.last_sector_header_stale = 0;
    c.seek_min = r.u8();
    c.seek_sec = r.u8();
    c.seek_sect = r.u8();
    c.setloc_lba = r.i32();
    c.setloc_seek_far = r.i32();
    c.setloc_pending = 0;
    c.reading = r.i32();
    c.read_min = r.i32();
    c.read_sec = r.i32();
    c.read_sect = r.i32();
    c.mode_reg = r.u8();
    c.read_cmd = r.u8();
    c.read_delay = r.i32();
    c.filter_file = r.u8();
    c.filter_channel = r.u8();
    c.cd_muted = r.u8();
    c.cdda_playing = r.i32();
    c.cdda_track = r.i32();
    c.cdda_lba = r.i32();
    c.cdda_delay = r.i32();
    c.cdda_data_end_pending = r.i32();
    c.xa_data_end_pending = r.i32();
    c.cdda_sectors_played = r.u64();
    c.xa_hist_l[0] = r.i32();
    c.xa_hist_l[1] = r.i32();
    c.xa_hist_r[0] = r.i32();
    c.xa_hist_r[1] = r.i32();
    c.xa_stream_file = r.u8();
    c.xa_stream_channel = r.u8();
    c.xa_stream_coding = r.u8();
    c.xa_stream_active = r.i32();
    s_accel.disc_speed_divisor = r.i32();
    s_accel.game_divisor = r.i32();
    s_accel.instant_max_per_frame = r.i32();
    c.pending.cmd = r.u8();
    c.pending.active = r.i32();
    // The distance has to be consumed even when no command is active, or every later field would
    // shift by four bytes. For an active command a negative distance counts as due now.
    const int32_t pending_left = r.i32();
    c.pending.due = c.pending.active ? now() + uint64_t(std::max(pending_left, 0)) : 0;
    c.pending.stage = r.i32();
    c.queued_cmd.cmd = r.u8();
    r.bytes(c.queued_cmd.params, 16);
    c.queued_cmd.len = r.i32();
    c.queued_cmd.valid = r.i32();
    c.pending_dataready = r.u8();
    c.pending_dataready_stat = r.u8();
    if (size >= SIZE_CDF2) {
        r.pos += 4;
        c.ring_read = r.i32();
        c.ring_write = r.i32();
        c.pending_dataready_slot = r.i32();
        c.pending_present_due = restore_due_plus1(r.i32());
        for (SectorSlot& s : c.ring) {
            r.bytes(s.data, SECTOR_WHOLE);
            s.loaded = r.i32();
            s.size = r.i32();
        }
    }
    if (size >= SIZE_CDF4) {
        r.pos += 4;
        c.setloc_pending = r.u8();
        c.last_sector_header_stale = r.u8();
    }
    if (size >= SIZE_CDF5) {
        r.pos += 4;
        r.bytes(c.cd_pending_vol, 4);
        r.bytes(c.cd_decode_vol, 4);
    }
    if (size >= SIZE_FULL) {
        r.pos += 4;
        c.queued_release_due = restore_due_plus1(r.i32());
    }
    // This deadline is not in the image, so it is rebuilt from the remaining read delay. A drive
    // that is not reading has none.
    if (c.reading && c.read_delay > 0) c.timing_next_due = now() + uint32_t(c.read_delay);
    else if (!c.reading) c.timing_next_due = 0;
    // The image holds no lid state, so it is inferred from the status register. With a disc
    // present and both bits of 0x11 set, the lid is taken as open and closes LID_OPEN_CYCLES from
    // now. With only the shell-open status to go by, just the latch is set.
    c.lid = Lid{};
    c.lid_irq_pending = 0;
    if (s_iso && (c.stat_reg & 0x11) == 0x11) {
        c.lid.close_due = now() + LID_OPEN_CYCLES;
        c.lid.open = 1;
        c.lid.shell_latch = 1;
    } else if (c.stat_reg & STAT_SHELL_OPEN) {
        c.lid.shell_latch = 1;
    }
    psx_sched_device_changed(PSX_SCHED_CDROM);  // its deadlines moved with the restored state
    return 1;
}

}  // namespace old_format
