// CD-ROM machine-state section (one field list walked both ways, deadlines
// stored as distances from the moment of saving, older layouts ending at a
// tag), the tray-open cycle, the multi-disc roster and the temporary disc
// exchange of a state load.
#include <algorithm>
#include <cstring>
#include <string>

#include "devices/cdrom_internal.h"
#include "psx_clock.h"
#include "psx_state_walk.h"

namespace cdrom {

namespace {

// A payload longer than this is taken by stage() as one that carries the sector ring; at this
// length or below, cdrom_snapshot_read rebuilds slot 0 from the host FIFO instead.
constexpr uint32_t SIZE_OLDEST = 4935;
constexpr int ROSTER_MAX = 8;
constexpr size_t ROSTER_PATH_MAX = 1023;

// Disc numbers are 1-based throughout: disc n lives in paths[n - 1] and tokens[n - 1], and a
// selected of 0 means no roster disc is in the drive.
struct Roster {
    std::string paths[ROSTER_MAX];
    int count = 0;
    int selected = 0;
    int32_t tokens[ROSTER_MAX] = {};
    // Counted apart from the paths, since tokens are handed over in a call of their own and may
    // cover fewer discs than the roster holds.
    int token_count = 0;
    // The exchange a state load opens for a state of another disc.
    uint8_t restore_open = 0;
    // While an exchange is open this holds the earlier image, still open, so that it can be put
    // back or closed at the end.
    IsoHandle restore_previous = nullptr;
    int restore_previous_selected = 0;
    int restore_index = 0;
};
Roster s_roster;

// Unset is stored as 0, and restore_due turns 0 or less back into unset. A deadline reached
// exactly at the save is therefore not told apart from none; remaining_plus1 is for fields that
// need the difference.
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
    // With now at 1000 and due at 1500 this gives 501, and restore_due_plus1 turns it into its own
    // now + 500. Distances from DIST_MAX up become the most negative int32, so they cannot pass
    // for a positive distance.
    return d >= uint64_t(DIST_MAX) ? int32_t(0x80000000u) : int32_t(d + 1);
}

uint64_t restore_due(int32_t v) { return v > 0 ? now() + uint64_t(v) : 0; }
uint64_t restore_due_plus1(int32_t v) { return v > 0 ? now() + uint64_t(uint32_t(v) - 1) : 0; }

// Every field, in payload order. Deadlines go out as distances from now;
// counts and indexes that address the 16-byte FIFOs and the ring, and the
// instant rate the sector period divides by, are bounded in every layout.
// Each tag opens the fields a later layout added; an older image ends there.
template <class V>
void walk(V& v, CdromState& c, AccelState& a) {
    // The order of these calls is the payload format, shared by the size count, the writer and the
    // loader. Moving, inserting or resizing an entry shifts everything behind it and makes
    // existing images unreadable; new fields belong behind a new tag at the end.
    v.f(c.index_reg, 0, 3);
    v.f(c.stat_reg);
    v.f(c.request_reg);
    v.f(c.irq_enable);
    v.f(c.irq_flag);
    v.f(c.intc_request_latched);
    v.f(c.irq_generation);
    v.f(c.intc_latched_generation);
    v.template as<int32_t>(c.irq_present_due, remaining, restore_due);
    v.bytes(c.param_fifo, 16);
    v.f(c.param_count, 0, FIFO_BYTES);
    v.bytes(c.response_fifo, 16);
    v.f(c.response_read, 0, FIFO_BYTES);
    v.f(c.response_count, 0, FIFO_BYTES);
    v.bytes(c.fifo.data, SECTOR_WHOLE);
    v.f(c.fifo.pos);
    // A value derived from the FIFO, passed as a temporary: it takes its place in the payload, but
    // no device field receives it on a load.
    v.out(int32_t(c.fifo.unread() ? 1 : 0));
    v.f(c.fifo.size);
    v.bytes(c.last_sector_buffer, SECTOR_WHOLE);
    v.f(c.last_sector_lba);
    v.f(c.last_sector_size);
    v.pad(16);
    // The host frame would make equal states differ: saved as 0.
    v.template as<uint32_t>(
        c.last_sector_frame, [](uint32_t) { return 0u; }, [](uint32_t w) { return w; });
    v.f(c.last_sector_mode);
    v.f(c.last_sector_have_raw);
    v.f(c.last_sector_raw_mode);
    v.f(c.last_sector_xa_file);
    v.f(c.last_sector_xa_channel);
    v.f(c.last_sector_xa_submode);
    v.f(c.last_sector_xa_coding);
    v.f(c.seek_min);
    v.f(c.seek_sec);
    v.f(c.seek_sect);
    v.f(c.setloc_lba);
    v.f(c.setloc_seek_far);
    v.f(c.reading);
    v.f(c.read_min);
    v.f(c.read_sec);
    v.f(c.read_sect);
    v.f(c.mode_reg);
    v.f(c.read_cmd);
    v.f(c.read_delay);
    v.f(c.filter_file);
    v.f(c.filter_channel);
    v.f(c.cd_muted);
    v.f(c.cdda_playing);
    v.f(c.cdda_track);
    v.f(c.cdda_lba);
    v.f(c.cdda_delay);
    v.f(c.cdda_data_end_pending);
    v.f(c.xa_data_end_pending);
    v.f(c.cdda_sectors_played);
    v.f(c.xa_hist_l[0]);
    v.f(c.xa_hist_l[1]);
    v.f(c.xa_hist_r[0]);
    v.f(c.xa_hist_r[1]);
    v.f(c.xa_stream_file);
    v.f(c.xa_stream_channel);
    v.f(c.xa_stream_coding);
    v.f(c.xa_stream_active);
    v.f(a.disc_speed_divisor);
    v.f(a.game_divisor);
    v.f(a.instant_max_per_frame, 1, 4096);
    v.f(c.pending.cmd);
    // Comes before the deadline in the payload; stage() looks at it once the walk is over, to
    // decide whether the loaded deadline counts.
    v.f(c.pending.active);
    // Only a pending response has a deadline; the load drops it otherwise.
    v.template as<int32_t>(
        c.pending.due, [&](uint64_t due) { return c.pending.active ? remaining(due) : 0; },
        [](int32_t left) { return now() + uint64_t(std::max(left, 0)); });
    v.f(c.pending.stage);
    v.f(c.queued_cmd.cmd);
    v.bytes(c.queued_cmd.params, 16);
    v.f(c.queued_cmd.len, 0, FIFO_BYTES);
    v.f(c.queued_cmd.valid);
    v.f(c.pending_dataready);
    v.f(c.pending_dataready_stat);
    if (!v.tag("CDF2")) return;
    v.f(c.ring_read, 0, RING_SLOTS - 1);
    v.f(c.ring_write, 0, RING_SLOTS - 1);
    v.f(c.pending_dataready_slot, 0, RING_SLOTS - 1);
    // The bounds apply to the distance plus one, so 501 stands for a presentation 500 cycles away,
    // 1 for one already due and 0 for none.
    v.template as<int32_t>(c.pending_present_due, remaining_plus1, restore_due_plus1, 0, 501);
    for (SectorSlot& s : c.ring) {
        v.bytes(s.data, SECTOR_WHOLE);
        v.f(s.loaded);
        v.f(s.size, 0, int32_t(SECTOR_WHOLE));
    }
    if (!v.tag("CDF4")) return;
    // The field is an int32_t in the device but one byte in the payload, hence the pair of
    // conversions.
    v.template as<uint8_t>(
        c.setloc_pending, [](int32_t p) { return uint8_t(p); }, [](uint8_t w) { return int32_t(w); }, uint8_t(0),
        uint8_t(1));
    v.f(c.last_sector_header_stale, 0, 1);
    if (!v.tag("CDF5")) return;
    v.bytes(c.cd_pending_vol, 4);
    v.bytes(c.cd_decode_vol, 4);
    if (!v.tag("CDF6")) return;
    v.template as<int32_t>(c.queued_release_due, remaining_plus1, restore_due_plus1, 0, 5001);
}

// A payload read into a copy of the device, checked whole. The fields an
// older layout lacks take what a load gives them.
struct Staged {
    CdromState c;
    AccelState a;
    bool ring;  // the layout carries the ring
};
// One shared copy: each stage() call overwrites it, so its content must be used before the next
// call.
Staged s_staged;

bool stage(const uint8_t* d, uint32_t size) {
    Staged& st = s_staged;
    // Starting from the live device lets members outside the payload keep their present values.
    // The CD volumes of a layout that ends before their tag also stay as they are now, as they are
    // not among the defaults set below.
    st.c = s_cd;
    st.a = s_accel;
    CdromState& c = st.c;
    for (SectorSlot& s : c.ring) s = SectorSlot{};
    c.ring_read = c.ring_write = 0;
    c.pending_dataready_slot = 0;
    c.pending_present_due = 0;
    c.queued_release_due = 0;
    c.setloc_pending = 0;
    c.last_sector_header_stale = 0;
    psx_state::Loader ld(d, size);
    walk(ld, c, st.a);
    if (!ld.ok()) return false;
    st.ring = size > SIZE_OLDEST;
    // The walk bounds size by a constant, but the limit of loaded is the size of its own slot, so
    // it can be checked only after both are read.
    if (st.ring)
        for (const SectorSlot& s : c.ring)
            if (s.loaded < 0 || s.loaded > s.size) return false;
    // The loader turns a stored distance of 0 into a deadline of now; without this line a state
    // with no pending response would come back with one due at once.
    if (!c.pending.active) c.pending.due = 0;
    return true;
}

}  // namespace

void begin_tray_open_cycle() {
    stop_reading_and_audio();
    // A plain assignment, so reading, seeking and playing bits go too. cdrom_snapshot_read looks
    // for these same two bits to tell that a state was saved within a tray cycle.
    s_cd.stat_reg = 0x11;
    // A sector interrupt still held back from before the opening must not be presented after it.
    s_cd.pending_dataready = s_cd.pending_dataready_stat = 0;
    s_cd.pending_present_due = 0;
    s_cd.lid.close_due = now() + LID_OPEN_CYCLES;
    s_cd.lid.open = 1;
    s_cd.lid.shell_latch = 1;
    // Recorded before the attempt below, so that the request stands even if the interrupt cannot
    // be presented yet.
    s_cd.lid_irq_pending = 1;
    present_lid_open_irq_if_ready();
    trace_cdrom(TR_OVERRUN, 0, int32_t(LID_OPEN_CYCLES), 0);
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

// Weak fallback: a program that links its own definition replaces it, and without one a disc
// selection simply sets no scope.
__attribute__((weak)) void savestate_set_disc_scope(int) {}

// Runs the full walk with no buffer behind it, so the size follows the field list by itself and
// matches what cdrom_snapshot_write puts out.
uint32_t cdrom_snapshot_bytes(void) {
    psx_state::Saver w{nullptr};
    walk(w, s_cd, s_accel);
    return w.size();
}

void cdrom_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    psx_sched_sync(PSX_SCHED_CDROM);  // its countdowns as they stand now, not at its last event
    psx_state::Saver w{buffer};
    walk(w, s_cd, s_accel);
}

// Loads into the staging copy; the live device is left untouched.
int cdrom_snapshot_validate(const uint8_t* d, uint32_t size) { return d && stage(d, size) ? 1 : 0; }

int cdrom_snapshot_read(const uint8_t* d, uint32_t size) {
    if (!d || !stage(d, size)) return 0;
    psx_sched_device_reset(PSX_SCHED_CDROM);  // the restored distances count from now
    // The first pass settled whether the image is acceptable before anything live changed. This
    // one repeats the conversion because the deadlines staged earlier were built on the clock
    // before the reset.
    stage(d, size);
    CdromState& c = s_cd;
    c = s_staged.c;
    // Three settings are taken over one by one; the other members of s_accel keep their live
    // values.
    s_accel.disc_speed_divisor = s_staged.a.disc_speed_divisor;
    s_accel.game_divisor = s_staged.a.game_divisor;
    s_accel.instant_max_per_frame = s_staged.a.instant_max_per_frame;
    // The walk leaves size and pos unbounded. The unsigned cast lets one comparison catch negative
    // sizes too, and pos is checked afterwards because its limit is the size just settled.
    if (uint32_t(c.fifo.size) > SECTOR_WHOLE) c.fifo.size = 0;
    if (c.fifo.pos < 0 || c.fifo.pos > c.fifo.size) c.fifo.pos = 0;
    if (!s_staged.ring) {
        // The oldest layout kept the one sector in the host FIFO.
        std::memcpy(c.ring[0].data, c.fifo.data, SECTOR_WHOLE);
        // stage() left both ring indexes at 0 for this layout, so slot 0 is the one load_data_fifo
        // looks at. Its loaded mark takes the FIFO position.
        c.ring[0].size = c.fifo.size;
        c.ring[0].loaded = c.fifo.pos;
    }
    // The absolute sector deadline is not in the payload; it is rebuilt from the countdown.
    if (c.reading && c.read_delay > 0) c.timing_next_due = now() + uint32_t(c.read_delay);
    else if (!c.reading) c.timing_next_due = 0;
    // The lid is not in the payload either and is derived from the status bits: a mounted disc
    // with both tray bits set gets a full new open period, while the shell bit alone restores just
    // the latch.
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

// Rebuilds the sector deadline for the present clock as a load does, but closes the lid without
// looking at the status bits.
void cdrom_resync_deadlines_after_restore(void) {
    const Face face;
    if (s_cd.reading && s_cd.read_delay > 0) s_cd.timing_next_due = now() + uint32_t(s_cd.read_delay);
    else if (!s_cd.reading) s_cd.timing_next_due = 0;
    s_cd.lid = Lid{};
    s_cd.lid_irq_pending = 0;
}

void cdrom_disc_roster_set(const char* const* paths, int count, int selected) {
    for (std::string& p : s_roster.paths) p.clear();
    s_roster.count = 0;
    s_roster.selected = 0;
    for (int i = 0; paths && i < count && s_roster.count < ROSTER_MAX; ++i) {
        // Skipped entries leave no gap, and selected is checked against the closed-up list: for
        // {A, null, B} the count is 2, B is disc 2, and a selected of 3 becomes 0.
        if (!paths[i] || std::strlen(paths[i]) > ROSTER_PATH_MAX) continue;
        s_roster.paths[s_roster.count++] = paths[i];
    }
    if (selected >= 1 && selected <= s_roster.count) s_roster.selected = selected;
}

int cdrom_disc_roster_count(void) { return s_roster.count; }

// The pointer refers to the roster's own string and holds until the roster is set again.
const char* cdrom_disc_roster_path(int n) {
    return (n >= 1 && n <= s_roster.count) ? s_roster.paths[n - 1].c_str() : nullptr;
}

int cdrom_disc_selected(void) { return s_roster.selected; }

void cdrom_disc_scope_tokens_set(const int32_t* tokens, int count) {
    s_roster.token_count = 0;
    if (!tokens || count <= 0) return;
    s_roster.token_count = std::min(count, ROSTER_MAX);
    std::memcpy(s_roster.tokens, tokens, sizeof(int32_t) * size_t(s_roster.token_count));
}

int cdrom_disc_select(int n) {
    // Rejected here, the call changes nothing. A failed open further down also returns 0, but by
    // then the tray cycle has begun, the old image is closed and no disc is mounted.
    if (n < 1 || n > s_roster.count || s_roster.paths[n - 1].empty()) return 0;
    const Face face;
    begin_tray_open_cycle();
    if (s_iso) iso_close(s_iso);
    s_iso = iso_open(s_roster.paths[n - 1].c_str());
    if (!s_iso) {
        s_roster.selected = 0;
        return 0;
    }
    // Buffered sectors and the last-sector record belong to the disc just removed; -1 marks both
    // positions as unknown.
    clear_sector_buffer();
    s_cd.last_sector_lba = -1;
    s_cd.last_sector_header_stale = 0;
    s_cd.last_sector_size = 0;
    s_cd.setloc_lba = -1;
    ++s_cd.stream_generation;
    warm_route_disarm();
    s_roster.selected = n;
    // A lone disc gets scope 0 and disc 2 of 3 gets scope 2, unless a token of 1 or more is set
    // for it: with token 7 the scope is 7.
    int scope = s_roster.count < 2 ? 0 : n;
    if (s_roster.token_count >= n && s_roster.tokens[n - 1] >= 1) scope = s_roster.tokens[n - 1];
    savestate_set_disc_scope(scope);
    trace_cdrom(TR_DISC_SELECT, n, 1, 0);
    return 1;
}

int cdrom_disc_restore_begin(int n) {
    if (n < 1 || n > s_roster.count || s_roster.paths[n - 1].empty() || s_roster.restore_open) return 0;
    // The new image is opened before the old one is given up, so a failure leaves the drive as it
    // was. No tray cycle runs and selected stays unchanged until the exchange is committed by
    // cdrom_disc_restore_end.
    IsoHandle h = iso_open(s_roster.paths[n - 1].c_str());
    if (!h) return 0;
    s_roster.restore_previous = s_iso;
    s_roster.restore_previous_selected = s_roster.selected;
    s_roster.restore_index = n;
    s_roster.restore_open = 1;
    s_iso = h;
    return 1;
}

// Closes exactly one of the two images: the new one on a rollback, the previous one on a commit.
// Without an open exchange it does nothing, so a second call is harmless.
void cdrom_disc_restore_end(int commit) {
    if (!s_roster.restore_open) return;
    const Face face;
    s_roster.restore_open = 0;
    if (!commit) {
        if (s_iso) iso_close(s_iso);
        s_iso = s_roster.restore_previous;
        s_roster.selected = s_roster.restore_previous_selected;
    } else {
        if (s_roster.restore_previous) iso_close(s_roster.restore_previous);
        warm_route_disarm();
        s_roster.selected = s_roster.restore_index;
        trace_cdrom(TR_DISC_SELECT, s_roster.restore_index, 2, 0);
    }
    s_roster.restore_previous = nullptr;
}

void debug_force_cd_reinsert(void) {
    const Face face;
    // The image stays mounted, so the running program sees the same disc come back after the open
    // period.
    begin_tray_open_cycle();
}

int32_t cdrom_mounted_sector_count(void) { return s_iso ? int32_t(iso_sector_count(s_iso)) : 0; }
int32_t cdrom_mounted_track_count(void) { return s_iso ? iso_track_count(s_iso) : 0; }

}  // extern "C"

// Borrowed from the drive, null without a disc, and dangling once a disc change closes that image.
vantro_image::ImageReader* cdrom_mounted_image() { return s_iso; }
