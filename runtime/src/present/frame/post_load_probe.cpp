/*
 * Once armed, turns the end of a host frame into a diagnostic report by subtracting the running
 * totals read at the previous frame from those read now. Arming stores the first baseline and sets
 * a countdown; the frame scope's destructor then runs the report until the countdown reaches zero.
 * A frame whose GP0 difference is zero extends the current stall and collects program counters,
 * and the next frame that draws prints and clears them. All of it shares one static probe state
 * without a lock, so arming, dumping and reporting belong on the same thread.
 */
#include "present/frame/post_load_probe.h"

#include <SDL.h>

#include <cstdio>
#include <string>
#include <cstring>

#include "cpu_state.h"
#include "psx_ram.h"
#include "present/opengl/gl_present.h"
#include "psx_cdrom_loads.h"
#include "psx_cdrom_debug.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_gpu_precision.h"
#include "psx_idle_skip.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_sched_counters.h"
#include "common/log.h"

namespace {

constexpr int kProbeFrames = 300;
constexpr int kQuietAfter = 32;  // frames that drew are printed only every 15th after these
constexpr int kTableSize = 8;

// At most eight distinct addresses, each with a saturating hit count.
struct PcTable {
    uint32_t pc[kTableSize] = {};
    uint32_t hits[kTableSize] = {};
    int used = 0;
    // Zero means no address and is not recorded, so callers can pass a missing value straight in.
    // Slots fill in order of first sight and are never evicted.
    void note(uint32_t addr) {
        if (!addr) return;
        for (int i = 0; i < used; i++)
            if (pc[i] == addr) {
                if (hits[i] != 0xFFFFFFFFu) hits[i]++;
                return;
            }
        // A full table keeps the first eight addresses, not the most frequent: a ninth is dropped
        // however often it comes, while the eight go on counting.
        if (used == kTableSize) return;
        pc[used] = addr;
        hits[used++] = 1;
    }
};

// The counters reported as differences from the previous probe frame.
struct Counters {
    uint64_t gp0, vb_raise, vb_deliver, vb_ack;
    uint64_t dirty_blocks, dirty_insns, dirty_pumps, stores;
    // The index order is the order of the report's labels: chk[0] to chk[5] print as e, fsr, fn,
    // mid, eval, irq, and ci[0] to ci[5] as unit, supp, none, sr, deliv, enter. Reordering one
    // side mislabels the values.
    uint64_t chk[6], ci[6];
    uint64_t cycles, adv_calls, adv_sum, svc_calls;
    uint64_t idle_n, idle_cycles, hz_hits, hz_cycles;
    uint64_t host;
};

Counters read_counters() {
    Counters c{};
    c.gp0 = gpu_get_gp0_count();
    c.vb_raise = g_vblank_raise_count;
    c.vb_deliver = g_vblank_deliver_count;
    c.vb_ack = g_vblank_ack_count;
    c.dirty_blocks = g_dirty_ram_blocks_run;
    c.dirty_insns = g_dirty_ram_insns_run;
    c.dirty_pumps = g_dirty_pump_count;
    c.stores = g_guest_store_count;
    psx_interrupt_check_path_diag(&c.chk[0], &c.chk[1], &c.chk[2], &c.chk[3], &c.chk[4], &c.chk[5]);
    overlay_loader_get_ci_skip_diag(&c.ci[0], &c.ci[1], &c.ci[2], &c.ci[3], &c.ci[4], &c.ci[5]);
    c.cycles = psx_get_cycle_count();
    c.adv_calls = g_plp_adv_calls;
    c.adv_sum = g_plp_adv_sum;
    c.svc_calls = g_plp_svc_calls;
    c.idle_n = g_idle_skip_count;
    c.idle_cycles = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&c.hz_hits, &c.hz_cycles);
    c.host = SDL_GetPerformanceCounter();
    return c;
}

struct Probe {
    // From arming on, index + left stays 300: index numbers the frames from 1 and left counts
    // those still to report. A left of 0 means the probe is idle.
    int left = 0, index = 0;
    uint64_t skip_total = 0, swap_total = 0, dirty_total = 0, gp0_total = 0;
    Counters prev{};
    int stall_run = 0;
    bool in_stall = false;
    PcTable stall_pcs, live_pcs;
};
Probe s_probe;

// An empty table prints nothing, so a missing line means that no nonzero address was noted.
void dump(const char* kind, const PcTable& t, const char* label) {
    if (!t.used) return;
    // The table is gathered first: the line leaves in one write.
    std::string line;
    // Each entry needs at most 24 bytes: a space, 0x, eight hex digits, a two-byte UTF-8 sign, ten
    // decimal digits and the terminator.
    char part[48];
    for (int i = 0; i < t.used; i++) {
        std::snprintf(part, sizeof part, " 0x%08X\u00d7%u", t.pc[i], t.hits[i]);
        line += part;
    }
    PSX_I(NONE, "post_load_probe %s (%s):%s\n", kind, label ? label : "", line.c_str());
}

// An unreadable address gives 0, so a printed 0 can mean either a zero word or a failed read.
uint32_t guest_word(uint32_t addr) {
    uint32_t v = 0;
    return psx_peek_word(addr, &v) ? v : 0;
}

// Copies the bytes because a 32-bit read through a byte pointer could break alignment and aliasing
// rules. The value is taken in host byte order.
uint32_t cd_u32(const uint8_t* rec, int off) {
    uint32_t v;
    std::memcpy(&v, rec + off, 4);
    return v;
}

void report_frame(bool turbo, bool presented) {
    Probe& p = s_probe;
    p.index++;
    p.left--;
    const Counters now = read_counters();
    const Counters& was = p.prev;
    uint64_t skips = 0, swaps = 0, marks = 0;
    int forced = 0;
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
    p.skip_total += skips;
    p.swap_total += swaps;
    p.dirty_total += marks;
    const uint64_t gp0 = now.gp0 - was.gp0;
    p.gp0_total += gp0;
    const uint32_t max_chunk = g_plp_adv_max_chunk;
    // A maximum cannot be subtracted like the running totals, so it is read and cleared here to
    // cover one frame only.
    g_plp_adv_max_chunk = 0;

    const CPUState* cpu = debug_cpu_ptr;
    const uint32_t live = cpu ? cpu->pc : 0, ra = cpu ? cpu->gpr[31] : 0, gp = cpu ? cpu->gpr[28] : 0;
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0, cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
    const int32_t gp9f8 = cpu ? int32_t(guest_word(gp + 0x9F8)) : 0, gpa48 = cpu ? int32_t(guest_word(gp + 0xA48)) : 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int rect_dirty =
        d.width > 0 && d.height > 0 ? gl_renderer_present_rect_dirty(d.x, d.y, d.width, d.height) : 0;
    uint8_t cd[192];
    cdrom_debug_snapshot(cd);
    const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;
    const int unit = overlay_loader_call_unit_depth();

    if (gp0 == 0) {
        p.stall_run++;
        p.in_stall = true;
        // The interrupt-check address is preferred and the resume address stands in when it is
        // zero. With the function address below, one frame can add two hits, even to the same
        // entry when both are equal.
        p.stall_pcs.note(irq_pc ? irq_pc : resume);
        p.stall_pcs.note(func);
        // Kept apart from the stall addresses so that the CPU's own pc does not use up their eight
        // slots.
        p.live_pcs.note(live);
    } else if (p.in_stall) {
        // This is the first drawing frame after the stall. If frames 5 to 7 send no GP0 words and
        // frame 8 does, it prints #8 after 3 vblanks.
        PSX_I(NONE,
              "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
              "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
              p.index, p.stall_run, irq_pc, resume, func, live, ra, unit, g_psx_dispatch_depth);
        // Both dumps must come before the tables are cleared below, which lets the next stall
        // start empty.
        post_load_probe_stall_pc_dump("end");
        post_load_probe_live_pc_dump("end");
        p.in_stall = false;
        p.stall_run = 0;
        p.stall_pcs = {};
        p.live_pcs = {};
    }

    // Stall frames and the last frame are never quiet. Among drawing frames after the 32nd, 40 is
    // skipped (40 % 15 is 10) and 45 is printed.
    const bool quiet = gp0 != 0 && p.index > kQuietAfter && p.index % 15 != 0 && p.left > 0;
    if (!quiet) {
        const double host_ms = double(now.host - was.host) * 1000.0 / double(SDL_GetPerformanceFrequency());
        auto d64 = [](uint64_t a, uint64_t b) { return (unsigned long long)(a - b); };
        PSX_W(NONE,
              "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
              "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
              "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d "
              "rdly=%d xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) "
              "tcb=0x%08X gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d "
              "im2=%d cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu "
              "irq=%llu) ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu "
              "max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
              p.index, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc, unit,
              g_psx_dispatch_depth, turbo ? 1 : 0, presented ? 1 : 0, (unsigned long long)swaps,
              (unsigned long long)skips, (unsigned long long)marks, forced, rect_dirty, unsigned(d.width),
              unsigned(d.height), unsigned(d.x), unsigned(d.y), d.disabled, d.depth24, (unsigned long long)gp0,
              int(cd_u32(cd, 80)), cd[17], int(cd_u32(cd, 84)), int(cd_u32(cd, 52)), int(cd_u32(cd, 72)),
              (cd[13] & 0x40) ? 1 : 0, cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(),
              psx_get_in_exception(), 0, i_stat, i_mask, d64(now.vb_raise, was.vb_raise),
              d64(now.vb_deliver, was.vb_deliver), d64(now.vb_ack, was.vb_ack), psx_sched_current_tcb_raw(), gp9f8,
              gpa48, d64(now.dirty_blocks, was.dirty_blocks), d64(now.dirty_insns, was.dirty_insns),
              d64(now.dirty_pumps, was.dirty_pumps), d64(now.stores, was.stores), sr, int(sr & 1), int((sr >> 10) & 1),
              cause, d64(now.cycles, was.cycles), host_ms, d64(now.chk[0], was.chk[0]), d64(now.chk[1], was.chk[1]),
              d64(now.chk[2], was.chk[2]), d64(now.chk[3], was.chk[3]), d64(now.chk[4], was.chk[4]),
              d64(now.chk[5], was.chk[5]), d64(now.ci[0], was.ci[0]), d64(now.ci[1], was.ci[1]),
              d64(now.ci[2], was.ci[2]), d64(now.ci[3], was.ci[3]), d64(now.ci[4], was.ci[4]),
              d64(now.ci[5], was.ci[5]), d64(now.adv_calls, was.adv_calls), d64(now.adv_sum, was.adv_sum), max_chunk,
              d64(now.svc_calls, was.svc_calls), d64(now.idle_n, was.idle_n), d64(now.idle_cycles, was.idle_cycles),
              d64(now.hz_hits, was.hz_hits), d64(now.hz_cycles, was.hz_cycles));
    }
    // The reference was points at this same object, so the copy must follow every subtraction. It
    // also runs on quiet frames: the line for frame 45 covers that frame alone, not the skipped
    // ones before it.
    p.prev = now;

    if (p.left > 0) return;
    // A stall that outlasts the countdown never reaches the drawing branch, so its addresses are
    // printed here.
    if (p.in_stall) {
        post_load_probe_stall_pc_dump("done-still-stalled");
        post_load_probe_live_pc_dump("done-still-stalled");
    }
    g_plp_cycle_diag = 0;
    PSX_W(NONE, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", p.index,
          (unsigned long long)p.swap_total, (unsigned long long)p.skip_total, (unsigned long long)p.dirty_total,
          (unsigned long long)p.gp0_total);
}

}  // namespace

void post_load_probe_arm(void) {
    Probe& p = s_probe;
    p.prev = read_counters();
    p.stall_run = 0;
    p.in_stall = false;
    p.stall_pcs = {};
    p.live_pcs = {};
    g_plp_adv_calls = g_plp_adv_sum = g_plp_svc_calls = 0;
    g_plp_adv_max_chunk = 0;
    // These three globals were zeroed after the baseline was read, so the baseline must be zeroed
    // too. With an old 5000 left in it, a new count of 20 would wrap to a huge unsigned
    // difference.
    p.prev.adv_calls = p.prev.adv_sum = p.prev.svc_calls = 0;
    g_plp_cycle_diag = 1;
    p.left = kProbeFrames;
    p.index = 0;
    gl_renderer_present_probe_reset();
}

void post_load_probe_stall_pc_dump(const char* label) { dump("stall_pcs", s_probe.stall_pcs, label); }
void post_load_probe_live_pc_dump(const char* label) { dump("live_pcs", s_probe.live_pcs, label); }

PostLoadProbeScope::~PostLoadProbeScope() {
    // The countdown is tested on leaving the scope, so arming while a scope is alive makes that
    // same frame number 1.
    if (s_probe.left > 0) report_frame(turbo, presented);
}
