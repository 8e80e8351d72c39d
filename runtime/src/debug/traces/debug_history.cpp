// Per-frame rings: the write-digest fingerprint of every host frame and the
// frame-history records, with their commands.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cpu_state.h"
#include "common/text.h"
#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "psx_clock.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace {

// Keeps two independent rings that are written once per host frame and read by debug commands.
// debug_server_history_frame appends write digests at a moving head, while
// debug_server_record_frame stores CPU, interrupt, display and snapshot state in the slot given by
// the frame number. Both record nothing while s_fmv_quiet is set, so frame numbers can have gaps
// and a record's own frame field tells which frame it holds. The history ring exists only after
// debug_history_alloc has succeeded. This capacity must be a power of two, since the head wraps
// with a mask.
constexpr uint32_t FP_CAP = 32768;
// Used with a remainder, not a mask, so it need not be a power of two.
constexpr uint32_t HISTORY_CAP = 36000;

// One frame's nine values from debug_write_digest_frame, some digests and some counts;
// handle_frame_fingerprint holds the table that tells them apart.
struct FingerprintRecord {
    uint32_t frame;
    uint64_t digest[9];
    uint64_t cycle;
};

struct FrameHistoryRecord {
    uint32_t frame;
    // Zero counts as a failure in handle_first_failure; the recorder stores -1, which does not.
    int32_t verify_pass;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t cop0_sr, cop0_cause, cop0_epc;
    uint32_t i_stat, i_mask;
    uint16_t x, y, w, h;
    uint8_t disabled;
    uint16_t pad_buttons, sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    uint8_t reserved[32];
    char last_func[32];
    // The addresses are stored with each record, so an old frame is still read correctly after a
    // slot has been pointed elsewhere.
    uint32_t snapshot_addr[4];
    uint8_t snapshot[4][128];
    uint8_t reserved2[128];
};

FingerprintRecord s_fp_ring[FP_CAP];
// The slot to be written next; once the ring is full it is also the oldest one.
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;

FrameHistoryRecord* s_frame_history = nullptr;
// One more than the newest frame number, not a tally of records. After frame 40000 it is 40001,
// and the window is 4001 to 40000.
uint64_t s_history_count = 0;
uint32_t s_snapshot_addrs[4] = {};
int32_t s_snapshot_active[4] = {};

// Finds a slot by range alone and returns null outside the window. A frame passed over in quiet
// mode leaves its slot as it was: if 36010 was not recorded, slot 10 can still hold frame 10,
// which comparing the record's frame reveals.
const FrameHistoryRecord* history_slot(uint64_t frame) {
    if (!s_frame_history || frame >= s_history_count) return nullptr;
    if (s_history_count > HISTORY_CAP && frame < s_history_count - HISTORY_CAP) return nullptr;
    return &s_frame_history[frame % HISTORY_CAP];
}

// "0x" and 16 lower-case hex digits, as the fingerprints were always given.
std::string digest_hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%016" PRIx64, v);
    return b;
}

}  // namespace

bool s_fp_reset_on_load = false;

// Old records stay in memory but can no longer be reached, because readers derive the available
// count from s_fp_total.
void debug_fp_ring_reset() {
    debug_write_digest_reset();
    s_fp_head = 0;
    s_fp_total = 0;
}

// May be called again: an existing ring and its count are kept, and just the snapshot settings are
// cleared.
void debug_history_alloc() {
    if (!s_frame_history) {
        // A failed allocation leaves the ring empty; its commands say so.
        s_frame_history = static_cast<FrameHistoryRecord*>(std::calloc(HISTORY_CAP, sizeof(FrameHistoryRecord)));
        s_history_count = 0;
    }
    debug_history_clear_snapshots();
}

// Affects frames recorded from now on; bytes already stored in records remain.
void debug_history_clear_snapshots() {
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}

// Fills the slot at the head before advancing it. Quiet frames take no slot, so neighbouring
// records may be several frames apart.
extern "C" void debug_server_history_frame(void) {
    if (s_fmv_quiet) return;
    FingerprintRecord& r = s_fp_ring[s_fp_head];
    r.frame = uint32_t(s_frame_count);
    debug_write_digest_frame(r.digest);
    r.cycle = psx_get_cycle_count();
    s_fp_head = (s_fp_head + 1) & (FP_CAP - 1);
    s_fp_total++;
    if (debug_server_display_ring_armed()) debug_display_ring_record();
}

extern "C" void debug_server_record_frame(void) {
    // The host frame advances the frame counter; the writer only records it.
    if (s_fmv_quiet) {
        // The count moves on although nothing is stored, so the window keeps following the frame
        // counter even when no ring was allocated.
        s_history_count = s_frame_count + 1;
        return;
    }
    if (!s_frame_history || !s_cpu) return;
    FrameHistoryRecord& r = s_frame_history[s_frame_count % HISTORY_CAP];
    // The slot may hold a frame from 36000 frames ago; clearing it makes fields not set below, and
    // snapshot bytes that cannot be read, come out as zero.
    std::memset(&r, 0, sizeof r);
    r.frame = uint32_t(s_frame_count);
    r.verify_pass = -1;
    std::memcpy(r.gpr, s_cpu->gpr, sizeof r.gpr);
    r.hi = s_cpu->hi;
    r.lo = s_cpu->lo;
    r.cop0_sr = s_cpu->cop0[PSX_COP0_SR];
    r.cop0_cause = s_cpu->cop0[PSX_COP0_CAUSE];
    r.cop0_epc = s_cpu->cop0[PSX_COP0_EPC];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    r.x = uint16_t(di.x);
    r.y = uint16_t(di.y);
    r.w = uint16_t(di.width);
    r.h = uint16_t(di.height);
    r.disabled = uint8_t(di.disabled);
    r.pad_buttons = 0xFFFF;
    r.total_dispatches = s_frame_count;
    std::snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
    for (int i = 0; i < 4; i++) {
        r.snapshot_addr[i] = s_snapshot_addrs[i];
        if (s_snapshot_active[i] && s_snapshot_addrs[i]) {
            for (uint32_t k = 0; k < 128; k++) {
                uint32_t w = 0;
                // Each byte is cut out of its aligned little-endian word: for address 0x80010006
                // the word at 0x80010004 is read and shifted right by 16. The start address
                // therefore needs no alignment.
                const uint32_t a = s_snapshot_addrs[i] + k;
                // Peeks only: the recorder never touches an I/O register.
                if (psx_peek_word(a & ~3u, &w)) r.snapshot[i][k] = uint8_t(w >> ((a & 3u) * 8));
            }
        }
    }
    // Set last, so the count does not take in this frame until its record is complete.
    s_history_count = s_frame_count + 1;
}

// Writes up to max of the newest frames as a JSON array straight to f, which stays open for the
// caller. With no ring, no frames or a max of zero it writes an empty array, so the output is
// valid JSON in those cases too.
extern "C" void debug_server_freeze_dump_frame_history_json(std::FILE* f, uint32_t max) {
    if (!f) return;
    if (!s_frame_history || max == 0 || s_history_count == 0) {
        std::fputs("[]", f);
        return;
    }
    uint64_t from = s_history_count > max ? s_history_count - max : 0;
    // The later of the two lower bounds wins: at count 40001 a max of 100 starts at 39901, while a
    // max of 50000 starts at 4001.
    if (s_history_count > HISTORY_CAP && s_history_count - HISTORY_CAP > from) from = s_history_count - HISTORY_CAP;
    std::fputc('[', f);
    bool first = true;
    for (uint64_t fr = from; fr < s_history_count; fr++) {
        const FrameHistoryRecord& r = s_frame_history[fr % HISTORY_CAP];
        // Frames without a record are skipped, so fewer than max entries may appear.
        if (r.frame != uint32_t(fr)) continue;
        std::fprintf(f,
                     "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_"
                     "stat\":\"0x%08X\","
                     "\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
                     "\"dispatch_count\":%u,"
                     "\"total_dispatches\":%" PRIu64
                     ",\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                     first ? "" : ",", r.frame, r.verify_pass, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask,
                     r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count, r.total_dispatches, r.x, r.y, r.w, r.h,
                     r.disabled, json_escape(r.last_func, strnlen(r.last_func, sizeof r.last_func)).c_str());
        // Cleared after an entry is printed, not per loop step, so skipped frames at the start
        // leave no leading comma.
        first = false;
    }
    std::fputc(']', f);
}

void handle_history(uint32_t id, const char*) {
    const uint64_t c = s_history_count;
    JsonWriter w = dbg_reply(id);
    // At count 40001 this gives oldest 4001 and newest 40000; both are zero while nothing has been
    // counted. The range can include frames that were not recorded.
    w.member("count", c).member("oldest", c >= HISTORY_CAP ? c - HISTORY_CAP : 0).member("newest", c ? c - 1 : 0);
    dbg_send_line(w.end_object().text());
}

void handle_get_frame(uint32_t id, const char* line) {
    const int32_t frame = dbg_int_arg(line, "frame", -1);
    if (frame < 0) return dbg_error(id, "missing frame");
    const FrameHistoryRecord* r = history_slot(uint64_t(frame));
    if (!r) return dbg_error(id, "frame not in buffer");
    // Inside the window, but the slot holds another frame.
    if (r->frame != uint32_t(frame)) return dbg_error(id, "frame record mismatch");
    JsonWriter w = dbg_reply(id);
    w.member("frame", uint32_t(r->frame)).member("verify_pass", int32_t(r->verify_pass));
    w.member("diff_count", int64_t(r->diff_count)).key("cop0_sr").hex(r->cop0_sr).key("cop0_cause").hex(r->cop0_cause);
    w.key("cop0_epc").hex(r->cop0_epc).key("i_stat").hex(r->i_stat).key("i_mask").hex(r->i_mask);
    w.key("display").begin_object().member("x", uint32_t(r->x)).member("y", uint32_t(r->y));
    w.member("w", uint32_t(r->w)).member("h", uint32_t(r->h)).member("disabled", uint32_t(r->disabled)).end_object();
    w.key("pad_buttons").hex(r->pad_buttons, 4).key("sio_stat").hex(r->sio_stat, 4).key("sio_ctrl").hex(r->sio_ctrl, 4);
    w.member("dispatch_count", uint32_t(r->dispatch_count)).member("total_dispatches", uint64_t(r->total_dispatches));
    // The length is bounded by the field, so a name that fills it without a terminator is not read
    // past its end.
    w.member("last_func", std::string_view(r->last_func, strnlen(r->last_func, sizeof r->last_func))).key("gpr");
    dbg_word_array(w, r->gpr, 32);
    dbg_send_line(w.end_object().text());
}

namespace {
// frame_range and frame_timeseries share their checks and walk.
template <class Fn>
void frame_listing(uint32_t id, const char* line, const char* key, Fn&& element) {
    const int32_t start = dbg_int_arg(line, "start", -1), end = dbg_int_arg(line, "end", -1);
    if (start < 0 || end < 0) return dbg_error(id, "missing start/end");
    // Both ends are included, so 0 to 199 passes and 0 to 200 is refused. The wider type keeps the
    // subtraction from overflowing, and an end before start gives an empty list.
    if (int64_t(end) - start >= 200) return dbg_error(id, "max 200 frames per request");
    JsonWriter w = dbg_reply(id);
    w.key(key).begin_array();
    // 64-bit, so an end at the largest integer still ends the walk.
    for (int64_t f = start; f <= end; f++) {
        const FrameHistoryRecord* r = history_slot(uint64_t(f));
        if (r && r->frame != uint32_t(f)) r = nullptr;
        element(w, int32_t(f), r);
    }
    dbg_send_line(w.end_array().end_object().text());
}
}  // namespace

// A frame without a record still gets an object with its number and available set to false.
void handle_frame_range(uint32_t id, const char* line) {
    frame_listing(id, line, "frames", [](JsonWriter& w, int32_t f, const FrameHistoryRecord* r) {
        w.begin_object().member("frame", f);
        if (!r) {
            w.member("available", false).end_object();
            return;
        }
        w.member("verify", int32_t(r->verify_pass)).key("sr").hex(r->cop0_sr).key("i_stat").hex(r->i_stat);
        w.key("pad").hex(r->pad_buttons, 4).end_object();
    });
}

// Missing frames become a bare null, so entry i always stands for frame start + i.
void handle_frame_timeseries(uint32_t id, const char* line) {
    frame_listing(id, line, "ts", [](JsonWriter& w, int32_t f, const FrameHistoryRecord* r) {
        if (!r) {
            w.null();
            return;
        }
        w.begin_object().member("f", f).member("v", int32_t(r->verify_pass)).key("sr").hex(r->cop0_sr);
        w.key("ist").hex(r->i_stat).key("imk").hex(r->i_mask).key("pad").hex(r->pad_buttons, 4);
        w.member("dc", uint32_t(r->dispatch_count)).end_object();
    });
}

// Searches from the oldest frame in the window and answers with the first whose verify_pass is
// zero, or with frame -1 if there is none.
void handle_first_failure(uint32_t id, const char*) {
    const uint64_t c = s_history_count;
    // The ring is tested in the loop condition because quiet frames can raise the count while no
    // ring exists.
    for (uint64_t f = c >= HISTORY_CAP ? c - HISTORY_CAP : 0; s_frame_history && f < c; f++) {
        const FrameHistoryRecord& r = s_frame_history[f % HISTORY_CAP];
        if (r.frame != uint32_t(f) || r.verify_pass != 0) continue;
        dbg_send_line(
            dbg_reply(id).member("frame", r.frame).member("diff_count", int32_t(r.diff_count)).end_object().text());
        return;
    }
    dbg_send_line(dbg_reply(id).member("frame", -1).member("message", "no failures found").end_object().text());
}

// Serves bytes from the snapshots stored with a past frame, not from present memory, so the
// address must have been set with handle_set_snapshot before that frame.
void handle_read_frame_ram(uint32_t id, const char* line) {
    const int32_t frame = dbg_int_arg(line, "frame", -1);
    if (frame < 0) return dbg_error(id, "missing frame");
    if (!s_frame_history) return dbg_error(id, "ring buffer not allocated");
    uint32_t addr;
    if (!dbg_hex_arg(line, "addr", &addr)) return dbg_error(id, "missing addr");
    int32_t len = dbg_int_arg(line, "len", 1);
    len = len < 1 ? 1 : len > 128 ? 128 : len;
    const FrameHistoryRecord* r = history_slot(uint64_t(frame));
    if (!r) return dbg_error(id, "frame not in buffer");
    for (int i = 0; i < 4; i++) {
        const uint32_t a = r->snapshot_addr[i];
        // The request must fit within one region, and the 64-bit sum cannot wrap. For a region at
        // 0x1000, address 0x1070 with length 16 ends exactly at its limit; 17 is refused.
        if (!a || addr < a || uint64_t(addr) + uint32_t(len) > uint64_t(a) + 128) continue;
        JsonWriter w = dbg_reply(id);
        w.member("frame", frame).key("addr").hex(addr).member("len", len);
        w.member("hex", text_hex(&r->snapshot[i][addr - a], size_t(len)));
        dbg_send_line(w.end_object().text());
        return;
    }
    dbg_error(id, "address not in any snapshot region for this frame");
}

void handle_set_snapshot(uint32_t id, const char* line) {
    const int32_t slot = dbg_int_arg(line, "slot", -1);
    if (slot < 0 || slot > 3) return dbg_error(id, "invalid slot (0-3)");
    uint32_t addr;
    if (!dbg_hex_arg(line, "addr", &addr)) return dbg_error(id, "missing addr");
    s_snapshot_addrs[slot] = addr;
    // Address zero switches the slot off.
    s_snapshot_active[slot] = addr != 0;
    dbg_send_line(dbg_reply(id).member("slot", slot).key("addr").hex(addr).end_object().text());
}

void handle_get_snapshots(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.key("snapshots").begin_array();
    for (int i = 0; i < 4; i++) {
        w.begin_object().member("slot", i).key("addr").hex(s_snapshot_addrs[i]);
        w.member("active", int32_t(s_snapshot_active[i])).end_object();
    }
    dbg_send_line(w.end_array().end_object().text());
}

void handle_frame_fingerprint(uint32_t id, const char* line) {
    // This form just sets the flag and confirms it; no entries are returned.
    if (dbg_int_arg(line, "reset_on_load", 0) != 0) {
        s_fp_reset_on_load = true;
        dbg_ok_with_members(id, "\"armed\":1");
        return;
    }
    debug_write_digest_sync();  // the newest frames' RAM words may still be folding
    int32_t count = dbg_int_arg(line, "count", 1024);
    count = count < 1 ? 1 : count > int32_t(FP_CAP) ? int32_t(FP_CAP) : count;
    const int32_t lo = dbg_int_arg(line, "frame_lo", -1), hi = dbg_int_arg(line, "frame_hi", -1);
    const uint64_t total = s_fp_total;
    const uint32_t avail = total < FP_CAP ? uint32_t(total) : FP_CAP;
    JsonWriter w = dbg_reply(id);
    w.member("total", total).member("available", avail).key("entries").begin_array();
    int32_t kept = 0;
    // Digests and their counts, in the ring's order: write, pc, count, store, mmio, count, sp, count, queue count.
    static const char* const keys[9] = {"wr", "pc", "wc", "ws", "mmio", "mc", "sp", "sc", "qc"};
    // Digests go out as hex strings, which keep all 64 bits for readers that parse JSON numbers as
    // doubles; counts stay numbers.
    static const bool digest[9] = {true, true, false, true, true, false, true, false, false};
    // Walks from oldest to newest and stops at count matches, so a short count keeps the oldest;
    // frame_lo moves the start forward.
    for (uint32_t i = 1; i <= avail && kept < count; i++) {
        // Until the ring is full the oldest record is in slot 0. After that it is at the head:
        // with head 5, i = 1 reads slot 5 and i = 32768 reads slot 4.
        const uint32_t slot = total < FP_CAP ? i - 1 : (s_fp_head + i - 1) & (FP_CAP - 1);
        const FingerprintRecord& r = s_fp_ring[slot];
        const int32_t f = int32_t(r.frame);
        // A negative bound, the default, leaves that side open.
        if ((lo >= 0 && f < lo) || (hi >= 0 && f > hi)) continue;
        w.begin_object().member("frame", uint32_t(r.frame));
        for (int k = 0; k < 9; k++) {
            if (digest[k]) w.member(keys[k], digest_hex(r.digest[k]));
            else w.member(keys[k], uint64_t(r.digest[k]));
        }
        w.member("cyc", uint64_t(r.cycle)).end_object();
        kept++;
    }
    dbg_send_line(w.end_array().end_object().text() + "\n");
}
