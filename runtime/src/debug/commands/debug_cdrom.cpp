// CD-ROM commands: the controller's registers and read state, the last
// delivered sector, and its sector, command and register rings.
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "debug/server/debug_internal.h"
#include "psx_cdrom_debug.h"

namespace {

// Answers the CD-ROM debug commands by turning what the cdrom_debug calls hand over into JSON. The
// state and sector handlers work on a copy, while the three listings walk a ring they are given a
// pointer to. A listing opens with listing_head, goes through sequence numbers masked to slots,
// skips records that don't match, and closes with listing_end. Sector and command histories run
// from newest to oldest, the trace from older to newer. The sizes here must be powers of two and
// equal those of the rings behind the pointers.
constexpr uint64_t SECTOR_RING = 8192, COMMAND_RING = 8192, TRACE_RING = 65536;

// Signed, so a field with its top bit set would print as negative. Callers cast back to uint32_t
// where that matters, as for frame and i_stat.
int32_t get32(const uint8_t* r, int off) { return int32_t(le32(r + off)); }
uint64_t get64(const uint8_t* r, int off) { return le64(r + off); }

void hex2_array(JsonWriter& w, const uint8_t* p, unsigned n) {
    w.begin_array();
    for (unsigned i = 0; i < n; i++) w.hex(p[i], 2);
    w.end_array();
}

// The reply open at its entries array.
JsonWriter listing_head(uint32_t id, uint64_t total, uint64_t ring) {
    // The writer goes back to the caller with an object and an array still open, and listing_end
    // must close both. With a ring of 8192, a total of 10000 gives oldest 1808, and a total of 500
    // gives 0.
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("oldest", total < ring ? 0 : total - ring).key("entries").begin_array();
    return w;
}

void listing_end(JsonWriter& w, int32_t emitted) {
    // The emitted count follows the array because it is known only when the walk is over.
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text());
}

int32_t count_arg(const char* line, int32_t def, int32_t max) {
    const int32_t c = dbg_int_arg(line, "count", def);
    // A count of 0 or less becomes 1, not an empty listing.
    return c < 1 ? 1 : c > max ? max : c;
}

bool frame_in(uint32_t frame, int32_t lo, int32_t hi) {
    // Both bounds are inclusive, and a negative one is open: 100 and -1 accept frame 100 and
    // everything after it. The sign is tested before the cast, which would turn -1 into 4294967295
    // and make a lower bound reject nearly every frame.
    return !(lo >= 0 && frame < uint32_t(lo)) && !(hi >= 0 && frame > uint32_t(hi));
}

const char* trace_kind(uint8_t k) {
    // Case matters: 'D' is a dma record and 'd' a cdda_sector one, and the same goes for A, F and
    // S.
    switch (k) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
    }
}

}  // namespace

void handle_cdrom_state(uint32_t id, const char*) {
    // The offsets used below are a layout agreed with cdrom_debug_snapshot, so a field moved there
    // must move here too. The highest one read is byte 184, inside the 192 bytes.
    uint8_t r[192];
    cdrom_debug_snapshot(r);
    JsonWriter w = dbg_reply(id);
    w.member("seq", get64(r, 0)).member("has_disc", get32(r, 24) ? 1 : 0);
    const char* regs[] = {"index", "stat", "request", "irq_enable", "irq_flag", "mode"};
    // Bytes 8 to 13 hold the six registers in the order of the names above, so 'mode' is r[13].
    for (int i = 0; i < 6; i++) w.key(regs[i]).hex(r[8 + i], 2);
    w.member("param_count", get32(r, 28)).member("response_read", get32(r, 32)).member("response_count", get32(r, 36));
    w.member("sector_available", get32(r, 44)).member("sector_read_pos", get32(r, 40));
    w.member("sector_size", get32(r, 48)).member("reading", get32(r, 52));
    w.key("read_msf").begin_array().num(get32(r, 56)).num(get32(r, 60)).num(get32(r, 64)).end_array();
    w.key("read_cmd").hex(r[68], 2).member("read_delay", get32(r, 72));
    // Both members are fixed at 0; no field of the snapshot feeds them.
    w.member("read_hold_cycles", 0).member("read_hold_events", 0);
    w.member("int1_pended", get64(r, 136))
        .member("int1_lost", get64(r, 144))
        .member("int1_pending_now", r[184] ? 1 : 0);
    w.member("accel_consumer_waits", get64(r, 168)).member("accel_consumer_wait_cycles", get64(r, 176));
    w.member("ring_starved", get64(r, 152)).member("ring_dropped", get64(r, 160));
    w.member("filter_file", r[69]).member("filter_channel", r[70]).member("muted", r[71]);
    w.key("seek_msf").begin_array().num(r[14]).num(r[15]).num(r[16]).end_array();
    w.key("pending").begin_object().key("cmd").hex(r[17], 2).member("active", get32(r, 80));
    w.member("delay", get32(r, 84)).member("phase", get32(r, 88)).end_object();
    w.key("last_sector").begin_object().member("lba", get32(r, 100)).member("size", get32(r, 104));
    w.member("frame", uint32_t(get32(r, 108))).key("mode").hex(r[112], 2).member("have_raw", r[113] ? 1 : 0);
    w.end_object().key("i_stat").hex(uint32_t(get32(r, 96)));
    dbg_send_line(w.end_object().text());
}

void handle_cdrom_sector_dump(uint32_t id, const char* line) {
    int32_t offset = dbg_int_arg(line, "offset", 0);
    // A negative offset has to go before the cast to uint32_t below, where -1 would become
    // 4294967295.
    if (offset < 0) offset = 0;
    int32_t len = dbg_int_arg(line, "len", 128);
    // Keeps the buffer between 1 and 2340 bytes, so data() points at real storage even for a len
    // of 0.
    len = len < 1 ? 1 : len > 2340 ? 2340 : len;
    std::vector<uint8_t> buf(static_cast<size_t>(len));
    CdromLastSectorInfo info{};
    const uint32_t n = cdrom_debug_copy_last_sector(uint32_t(offset), uint32_t(len), buf.data(), &info);
    JsonWriter w = dbg_reply(id);
    w.key("current")
        .begin_object()
        .member("available", info.fifo_unread)
        .member("read_pos", info.fifo_pos)
        .member("size", info.fifo_size);
    w.end_object()
        .key("last")
        .begin_object()
        .member("lba", info.lba)
        .member("size", info.size)
        .member("frame", uint32_t(info.frame));
    w.key("mode").hex(info.mode, 2).member("have_raw", uint32_t(info.have_raw)).end_object();
    // The len member gives the copy's own return value, while the hex text is held to the buffer's
    // size whatever that value is.
    w.member("offset", offset)
        .member("len", n)
        .member("hex", std::string_view(text_hex(buf.data(), n < uint32_t(len) ? n : uint32_t(len))));
    dbg_send_line(w.end_object().text());
}

void handle_cdrom_sector_history(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 64, int32_t(SECTOR_RING));
    uint32_t lba_filter = 0;
    const bool filter = dbg_hex_arg(line, "lba", &lba_filter);
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = total < SECTOR_RING ? 0 : total - SECTOR_RING;
    JsonWriter w = listing_head(id, total, SECTOR_RING);
    int32_t emitted = 0;
    // q stays one above the record it stands for, so that the unsigned counter can reach record 0
    // without wrapping: a total of 3 visits 2, 1 and 0. A null ring gives an empty listing.
    for (uint64_t q = total; ring && q > oldest && emitted < count; q--) {
        const CdromSectorRecord& r = ring[(q - 1) & (SECTOR_RING - 1)];
        // A slot whose seq is not the expected one holds some other record and is passed over.
        // Skipped records don't count as emitted, so a filtered request keeps going back until it
        // has enough matches or reaches the oldest record.
        if (r.seq != q - 1 || (filter && r.lba != int32_t(lba_filter))) continue;
        w.begin_object()
            .member("seq", r.seq)
            .member("lba", r.lba)
            .member("size", r.size)
            .member("frame", r.frame)
            .key("mode")
            .hex(r.mode, 2);
        w.member("have_raw", uint32_t(r.have_raw ? 1 : 0))
            .key("raw_mode")
            .hex(r.raw_mode, 2)
            .member("xa_file", uint32_t(r.file));
        w.member("xa_channel", uint32_t(r.channel))
            .key("xa_submode")
            .hex(r.submode, 2)
            .key("xa_coding")
            .hex(r.coding, 2);
        w.member("data_delivered", uint32_t(r.delivered)).member("xa_audio_delivered", uint32_t(r.xa_decoded));
        w.member("skip_reason", uint32_t(r.realtime)).member("bytes_len", uint32_t(r.preview_len));
        // The text stops at 128 bytes, while bytes_len gives the stored length uncut.
        w.member("hex", std::string_view(text_hex(r.preview, r.preview_len < 128 ? r.preview_len : 128))).end_object();
        emitted++;
    }
    listing_end(w, emitted);
}

void handle_cdrom_command_history(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 128, int32_t(COMMAND_RING));
    // A default of -1 leaves that side of the frame range open.
    const int32_t flo = dbg_int_arg(line, "frame_lo", -1), fhi = dbg_int_arg(line, "frame_hi", -1);
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = total < COMMAND_RING ? 0 : total - COMMAND_RING;
    JsonWriter w = listing_head(id, total, COMMAND_RING);
    int32_t emitted = 0;
    // Count limits the records written, not those looked at, so a frame range far back in the ring
    // is still found.
    for (uint64_t q = total; ring && q > oldest && emitted < count; q--) {
        const CdromCommandRecord& r = ring[(q - 1) & (COMMAND_RING - 1)];
        if (r.seq != q - 1 || !frame_in(r.frame, flo, fhi)) continue;
        const char* kind = r.kind == 'C' ? "exec" : r.kind == 'Q' ? "queued" : "unknown";
        w.begin_object().member("seq", r.seq).member("cycle", r.cycle).member("frame", r.frame).member("kind", kind);
        w.key("cmd").hex(r.code, 2).member("param_count", uint32_t(r.param_count)).key("params");
        // At most 16 bytes are read from the record even if its count says more; param_count
        // itself is reported as stored.
        hex2_array(w, r.params, r.param_count < 16 ? r.param_count : 16);
        w.key("stat").hex(r.stat_reg, 2).key("request").hex(r.request_reg, 2).key("irq_enable").hex(r.irq_enable, 2);
        w.key("irq_flag").hex(r.irq_flag, 2).key("mode").hex(r.mode_reg, 2);
        w.key("seek_msf")
            .begin_array()
            .num(uint32_t(r.seek_min))
            .num(uint32_t(r.seek_sec))
            .num(uint32_t(r.seek_sect))
            .end_array();
        w.key("read_msf")
            .begin_array()
            .num(uint32_t(r.read_min))
            .num(uint32_t(r.read_sec))
            .num(uint32_t(r.read_sect))
            .end_array();
        w.key("read_cmd")
            .hex(r.read_cmd, 2)
            .member("reading", uint32_t(r.reading))
            .key("pending_cmd")
            .hex(r.pending_cmd, 2);
        w.member("pending", uint32_t(r.pending_active))
            .key("queued_cmd")
            .hex(r.queued_cmd, 2)
            .member("queued", uint32_t(r.queued_valid));
        w.key("func").hex(r.func).key("pc").hex(r.store_pc).key("i_stat").hex(r.i_stat).key("response");
        // Held to 16 in the same way. The reply has no member for the response count, so the
        // array's length is all a client sees of it.
        hex2_array(w, r.response, r.response_count < 16 ? r.response_count : 16);
        w.end_object();
        emitted++;
    }
    listing_end(w, emitted);
}

void handle_cdrom_trace_dump(uint32_t id, const char* line) {
    const int32_t count = count_arg(line, 256, int32_t(TRACE_RING));
    const int32_t flo = dbg_int_arg(line, "frame_lo", -1), fhi = dbg_int_arg(line, "frame_hi", -1);
    const CdromTraceRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = total < TRACE_RING ? 0 : total - TRACE_RING;
    // The window is the newest count records: a total of 70000 and a count of 256 start at 69744.
    // The subtraction is made only when total is larger, since it is unsigned.
    uint64_t s0 = total > uint64_t(count) ? total - uint64_t(count) : 0;
    if (s0 < oldest) s0 = oldest;
    JsonWriter w = listing_head(id, total, TRACE_RING);
    int32_t emitted = 0;
    // Here count limits the records looked at, as the window is fixed before the frame filter is
    // applied. A range older than the window gives an empty listing, so reaching further back
    // takes a larger count.
    for (uint64_t q = s0; ring && q < total; q++) {
        const CdromTraceRecord& r = ring[q & (TRACE_RING - 1)];
        if (r.seq != q || !frame_in(r.frame, flo, fhi)) continue;
        w.begin_object().member("seq", r.seq).member("kind", trace_kind(r.kind)).key("addr").hex(uint32_t(r.a));
        w.key("val")
            .hex(uint32_t(r.value))
            .member("w", uint32_t(r.extra))
            .key("func")
            .hex(r.func)
            .key("pc")
            .hex(r.store_pc);
        w.member("frame", r.frame)
            .key("i_stat")
            .hex(r.i_stat)
            .member("index", uint32_t(r.index_reg))
            .key("stat")
            .hex(r.stat_reg, 2);
        w.key("request")
            .hex(r.request_reg, 2)
            .key("irq_enable")
            .hex(r.irq_enable, 2)
            .key("irq_flag")
            .hex(r.irq_flag, 2);
        w.key("mode")
            .hex(r.mode_reg, 2)
            .member("param", uint32_t(r.param_count))
            .member("resp_read", uint32_t(r.response_read));
        w.member("resp_count", uint32_t(r.response_count)).member("sector_avail", uint32_t(r.fifo_unread));
        w.member("sector_pos", r.fifo_pos).member("sector_size", r.fifo_size).key("pending_cmd").hex(r.pending_cmd, 2);
        w.member("pending", uint32_t(r.pending_active))
            .member("pending_delay", r.pending_in)
            .member("reading", uint32_t(r.reading));
        w.key("read_cmd").hex(r.read_cmd, 2).member("read_delay", r.read_delay).end_object();
        emitted++;
    }
    listing_end(w, emitted);
}

void handle_cdrom_trace_clear(uint32_t id, const char*) {
    // The clear call comes before the reply, so a client that waits for the answer knows the call
    // has returned.
    cdrom_debug_clear_trace();
    dbg_ok(id);
}

void handle_cdrom_command_history_clear(uint32_t id, const char*) {
    cdrom_debug_clear_command_history();
    dbg_ok(id);
}

void handle_cdrom_sector_history_clear(uint32_t id, const char*) {
    cdrom_debug_clear_sector_history();
    dbg_ok(id);
}
