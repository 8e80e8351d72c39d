// Determinism self-check. A window: snapshot at a safe point (phase 2),
// record `span` frames live (3), then load the snapshot and play the span
// back (4 <-> 5): optional unrecorded warm-up passes, then pass #1 against
// the live recording (restore drift), #2 against #1 (cold) and #3 against #2
// (warm); the window passes when the warm comparison finds nothing.
#include "state/selfcheck.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "cpu_state.h"
#include "gl/gl_renderer.h"
#include "psx_bios.h"
#include "psx_cdrom_loads.h"
#include "psx_cdrom_debug.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gpu.h"
#include "psx_idle_skip.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_resim.h"
#include "psx_sio.h"
#include "psx_spu.h"
#include "psx_state.h"
#include "netplay/netplay.h"
#include "state/savestate_slots.h"

namespace {

// The order matters: the psx_selfcheck_ queries below test ranges of it, such as ARMED_SAVE to
// REPLAYING, so a new phase must go where those ranges stay true.
enum Phase : uint32_t { OFF = 0, IDLE = 1, ARMED_SAVE = 2, RECORDING = 3, ARMED_LOAD = 4, REPLAYING = 5 };

// The rec and r1 arrays have this many rows, and read_settings clamps the span to it, so a frame
// index below the span stays inside both.
constexpr uint32_t kSpanMax = 120;
constexpr uint32_t kPorts = 8;
constexpr uint32_t kFirstWindow = 900;
// Frames an armed save or load may wait for its chance. Armed at boundary 900 the deadline is 910,
// and the window is aborted when the boundary reaches 911.
constexpr uint32_t kArmFrames = 10;
constexpr uint16_t kMashBits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                    0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
constexpr uint16_t kStart = 0x0008;

// What one frame leaves for comparison: the pads fed to it, then digests of the machine at its
// end. The pads are input for the replay and are not compared.
struct Row {
    SelfCheckPad pads[kPorts];
    NetplayCoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    NetplaySioDigestParts sio;
};
static_assert(sizeof(Row) == 132, "a recorded row is 132 bytes");

// One pass's row beside what the register dumps and the DIVERGE line need.
struct PassRow {
    Row row;
    uint32_t gpr[32];
    uint64_t cyc;
    uint32_t csv, pc;
};

struct Settings {
    uint32_t interval = 600, span = 32, prime = 1, mash_rate = 75, mash_seed = 12648430;
    int fault = 0, mash = 0;
};

// The whole state of the check. psx_selfcheck_reset destroys and rebuilds it in place, so the
// defaults given here are also the state after a reset.
struct SelfCheck {
    Settings cfg;
    uint32_t phase = OFF;
    CPUState* cpu = nullptr;
    uint32_t bios = 0, entry = 0;
    // The boundary counts finished frames since the start of the session. The next window and the
    // arming deadline are values of that same count, not host frame numbers.
    uint32_t window = 0, boundary = 0, next_window = 0, arm_deadline = 0;
    // The snapshot image, owned here and released with std::free. It is loaded again for each
    // pass, so it stays until the report or an abort.
    uint8_t* blob = nullptr;
    size_t blob_len = 0;
    uint32_t snap_boundary = 0, snap_csv = 0;
    uint64_t snap_host_frame = 0;
    // SIO0's pad words are host input, not machine state: the pads held at
    // the snapshot are put back at every load so the first frame replays alike.
    SelfCheckPad snap_pads[2]{};
    // Pads noted since the last frame end. They are cleared at each boundary of an open recording,
    // so a port that was not polled in a frame has valid 0 and is left alone in the replay.
    SelfCheckPad staged[kPorts]{};
    Row rec[kSpanMax]{};
    // The reference rows for the next comparison. Pass 1 fills them, pass 2 compares and then
    // overwrites them, and pass 3 reads what pass 2 left.
    PassRow r1[kSpanMax]{};
    // The pass is 0 until the first counted load, then 1 to 3. Warm-up passes are counted down in
    // prime_left and leave it at 0.
    uint32_t pass = 0, prime_left = 0, replay_idx = 0;
    // While load_after_present is set, the load belongs to psx_selfcheck_flush_load and the poll
    // must leave it alone. load_via_present marks one that was handed on from there to the poll.
    bool warming = false, load_after_present = false, load_via_present = false, frozen = false;
    PassRow post_load_r1{};
    uint64_t post_load_r1_host_frame = 0;
    bool post_load_r1_valid = false;
    uint32_t drift = 0, drift_first_idx = 0, cold = 0, cold_first_idx = 0, warm = 0, first_bad_idx = 0;
    std::string drift_parts;
    uint32_t windows_pass = 0, windows_fail = 0, aborts = 0;
    // The pad generator.
    uint32_t mash_rng = 1, mash_word = 0xFFFF, mash_hold_left = 0, mash_edges = 0;
    int64_t mash_latched_boundary = -1;
    const SelfcheckHost* host = nullptr;
};
SelfCheck S;

// An unset or empty variable gives the default. Text that does not start with a decimal number
// parses as 0, which the clamps in read_settings then handle.
uint32_t env_u32(const char* name, uint32_t def) {
    const char* v = psx_env_get(name);
    if (!v || !*v) return def;
    return uint32_t(std::strtoul(v, nullptr, 10));
}

// Out-of-range values are pulled to the nearest limit instead of being refused: a span of 500
// becomes 120, a span of 0 becomes 4, and an interval of 50 becomes 120.
void read_settings() {
    Settings& c = S.cfg;
    c = Settings{};
    c.interval = env_u32("PSX_RB_SELFCHECK_INTERVAL", 600);
    c.interval = c.interval <= 120 ? 120 : c.interval > 1000000 ? 1000000 : c.interval;
    c.span = env_u32("PSX_RB_SELFCHECK_SPAN", 32);
    c.span = c.span <= 4 ? 4 : c.span > kSpanMax ? kSpanMax : c.span;
    c.fault = env_u32("PSX_RB_SELFCHECK_FAULT", 0) != 0;
    c.prime = env_u32("PSX_RB_SELFCHECK_PRIME", 1);
    if (c.prime > 4) c.prime = 4;
    c.mash = env_u32("PSX_RB_SELFCHECK_MASH", 0) != 0;
    c.mash_rate = env_u32("PSX_RB_SELFCHECK_MASH_RATE", 75);
    c.mash_rate = c.mash_rate == 0 ? 1 : c.mash_rate > 100 ? 100 : c.mash_rate;
    c.mash_seed = env_u32("PSX_RB_SELFCHECK_MASH_SEED", 12648430);
    if (!c.mash_seed) c.mash_seed = 1;
}

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    psx_logv(PSX_LOG_INFO, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}

uint64_t host_frame() { return S.host && S.host->frame_count ? S.host->frame_count() : 0; }

// A window's record and replay see the same code: no unit loads while it is open.
void set_freeze(bool on) {
    S.frozen = on;
    overlay_loader_set_load_freeze(on ? 1 : 0);
}

void free_blob() {
    std::free(S.blob);
    S.blob = nullptr;
    S.blob_len = 0;
}

void take_digests(Row& r) {
    // The resume point never counts: the same machine may be caught at another pc.
    CPUState copy = *S.cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, &r.core);
    r.av = netplay_av_digest();
    r.aux = netplay_aux_digest();
    r.cd = netplay_cdrom_digest();
    r.spad = netplay_spad_digest();
    r.dma = netplay_dma_digest();
    netplay_sio_digest_parts(&r.sio);
}

// Adds the raw values that explain a mismatch. The real pc is kept here although the cpu digest is
// taken with it zeroed, so a differing pc can be logged without counting as a difference.
void take_pass_row(PassRow& p) {
    take_digests(p.row);
    std::memcpy(p.gpr, S.cpu->gpr, sizeof p.gpr);
    p.cyc = psx_get_cycle_count();
    p.csv = interrupts_get_cycles_since_vblank();
    p.pc = S.cpu->pc;
}

// Differing parts, in the report's order; the mod part, the combined core
// digest and the fifth SIO part are left out.
uint32_t compare_rows(const Row& a, const Row& b, std::string* labels) {
    // Pads are absent from this table on purpose: both sides of a comparison were fed the same
    // recorded ones. Adding a part here makes it count towards failure as well as appear in the
    // labels.
    const struct {
        const char* name;
        uint32_t x, y;
    } parts[] = {
        {"cpu", a.core.cpu, b.core.cpu},
        {"clk", a.core.clk, b.core.clk},
        {"tim", a.core.tim, b.core.tim},
        {"ram", a.core.ram, b.core.ram},
        {"dirty", a.core.dirty, b.core.dirty},
        {"av", a.av, b.av},
        {"aux", a.aux, b.aux},
        {"cd", a.cd, b.cd},
        {"spad", a.spad, b.spad},
        {"dma", a.dma, b.dma},
        {"sioR", a.sio.regs, b.sio.regs},
        {"sioP", a.sio.pads, b.sio.pads},
        {"sioM", a.sio.cards, b.sio.cards},
        {"sioT", a.sio.transfer, b.sio.transfer},
    };
    uint32_t n = 0;
    std::string out;
    for (const auto& p : parts) {
        if (p.x == p.y) continue;
        ++n;
        if (!out.empty()) out += ",";
        out += p.name;
    }
    if (out.size() > 127) out.resize(127);
    if (labels) *labels = out;
    return n;
}

// Compares the recorded registers with the live ones, so it must run before the guest executes
// further. It stops after 12 differences; the trailing dots mean that limit was reached, which
// includes exactly 12.
void dump_gpr(const uint32_t recorded[32], const char* label) {
    std::string list;
    int n = 0;
    for (int r = 0; r < 32 && n < 12; ++r) {
        if (recorded[r] == S.cpu->gpr[r]) continue;
        char item[40];
        std::snprintf(item, sizeof item, "%sr%d=%08x/%08x", n ? " " : "", r, recorded[r], S.cpu->gpr[r]);
        list += item;
        ++n;
    }
    say("psxvantro: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? list.c_str() : "(none)", n == 12 ? " ..." : "");
}

// Gives up the open window from any phase and leaves nothing armed. The image is freed and unit
// loading allowed again, and the next window is a full interval away. Callers must return straight
// after it.
void abort_window(const char* reason) {
    say("psxvantro: selfcheck win#%u aborted (%s)\n", S.window, reason);
    free_blob();
    set_freeze(false);
    S.load_after_present = S.load_via_present = false;
    S.warming = false;
    S.phase = IDLE;
    S.next_window = S.boundary + S.cfg.interval;
    ++S.aborts;
}

// Used after the recording and between passes. The load first waits for psx_selfcheck_flush_load,
// and the deadline starts afresh for each load.
void arm_load() {
    S.phase = ARMED_LOAD;
    S.load_after_present = true;
    S.load_via_present = false;
    S.arm_deadline = S.boundary + kArmFrames;
}

void report() {
    char drift[192];
    if (S.drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", S.drift, S.cfg.span,
                      S.drift_first_idx, S.drift_parts.c_str());
    else std::snprintf(drift, sizeof drift, "restore-drift 0/%u", S.cfg.span);
    std::string line;
    char buf[512];
    // Only the warm count decides the verdict; restore drift and cold mismatches are reported
    // beside it. The totals are raised before formatting, so the line already includes this
    // window.
    if (S.warm) {
        ++S.windows_fail;
        std::snprintf(buf, sizeof buf,
                      "psxvantro: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                      "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                      S.window, S.warm, S.cfg.span, S.first_bad_idx, S.cold, S.cfg.span, S.cold_first_idx, drift,
                      S.windows_pass, S.windows_fail);
    } else {
        ++S.windows_pass;
        std::snprintf(buf, sizeof buf,
                      "psxvantro: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                      "(pass=%u fail=%u)",
                      S.window, S.cfg.span, S.cfg.span, S.cold, S.cfg.span, drift, S.windows_pass, S.windows_fail);
    }
    line = buf;
    if (S.cfg.mash) {
        std::snprintf(buf, sizeof buf, " mash_edges=%u", S.mash_edges);
        line += buf;
    }
    say("%s\n", line.c_str());
    set_freeze(false);
}

// A host hook takes over all ports. Without one just ports 0 and 1 reach the SIO and the rest are
// dropped. A type of 4 or more is passed on as 0.
void apply_pad(int port, const SelfCheckPad& p) {
    SelfCheckPad pad = p;
    if (pad.type >= 4) pad.type = 0;
    if (S.host && S.host->apply_pad) {
        S.host->apply_pad(port, &pad);
        return;
    }
    if (port > 1) return;
    sio_set_pad_state_slot(port, pad.buttons);
    sio_set_pad_sticks(port, pad.sticks[0], pad.sticks[1], pad.sticks[2], pad.sticks[3]);
}

// Runs at the end of each replayed frame. It applies that frame's recorded pads, digests the
// machine, compares according to the pass, and after the last frame of the span arms another load
// or closes the window.
void replay_frame() {
    const uint32_t idx = S.replay_idx;
    if (idx >= S.cfg.span) return;
    for (uint32_t port = 0; port < kPorts; ++port)
        if (S.rec[idx].pads[port].valid) apply_pad(int(port), S.rec[idx].pads[port]);
    // Taken after the pads are applied, so that the digests see the recorded input in place.
    PassRow cur{};
    take_pass_row(cur);
    // Warm-up frames are played but not compared. With prime at 1 a window loads its snapshot four
    // times: one warm-up and three counted passes. With prime at 4 it loads seven times.
    if (S.warming) {
        if (++S.replay_idx < S.cfg.span) return;
        --S.prime_left;
        if (S.prime_left) {
            say("psxvantro: selfcheck win#%u ambient-prime pass done (%u left)\n", S.window, S.prime_left);
        } else {
            say("psxvantro: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n", S.window);
            S.warming = false;
            // Pass 0 tells the next load that the counted passes begin, and it clears the mismatch
            // counts there.
            S.pass = 0;
        }
        arm_load();
        return;
    }
    std::string parts;
    char label[64];
    if (S.pass == 1) {
        std::memcpy(cur.row.pads, S.rec[idx].pads, sizeof cur.row.pads);
        S.r1[idx] = cur;
        if (compare_rows(S.rec[idx], cur.row, &parts)) {
            // The post-increment tests the old count, so the index and the parts are kept from the
            // first differing frame while later ones just add to the count.
            if (!S.drift++) {
                S.drift_first_idx = idx;
                S.drift_parts = parts;
            }
        }
    } else if (S.pass == 2) {
        if (compare_rows(S.r1[idx].row, cur.row, &parts)) {
            if (!S.cold++) {
                S.cold_first_idx = idx;
                say("psxvantro: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", S.window, idx, parts.c_str(),
                    S.r1[idx].pc, S.cpu->pc);
                std::snprintf(label, sizeof label, "win#%u cold idx=%u", S.window, idx);
                dump_gpr(S.r1[idx].gpr, label);
            }
        }
        // Overwritten after the comparison, whether or not it differed, so pass 3 is measured
        // against pass 2 and not against pass 1.
        S.r1[idx] = cur;
    } else if (S.pass == 3) {
        const PassRow& a = S.r1[idx];
        if (compare_rows(a.row, cur.row, &parts)) {
            const bool first = !S.warm++;
            if (first) S.first_bad_idx = idx;
            // One line is logged for each diverging frame, but the registers are dumped for the
            // first one alone.
            say("psxvantro: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                "host_f=%llu raw_pc=%08x/%08x\n",
                S.window, idx, parts.c_str(), a.row.core.combined, cur.row.core.combined, a.row.core.ram,
                cur.row.core.ram, a.row.core.cpu, cur.row.core.cpu, a.row.core.clk, cur.row.core.clk, a.row.av,
                cur.row.av, a.row.cd, cur.row.cd, a.row.sio.transfer, cur.row.sio.transfer, (unsigned long long)a.cyc,
                (unsigned long long)cur.cyc, (long long)(cur.cyc - a.cyc), a.csv, cur.csv,
                (unsigned long long)host_frame(), a.pc, S.cpu->pc);
            if (first) {
                std::snprintf(label, sizeof label, "win#%u idx=%u", S.window, idx);
                dump_gpr(a.gpr, label);
            }
        }
    }
    if (++S.replay_idx < S.cfg.span) return;
    // The test fault flips one bit of a stored ram digest between passes 1 and 2. With a span of
    // 32 it sits at idx 16 and shows as a cold mismatch in ram; pass 2 then overwrites the row, so
    // pass 3 does not meet it.
    if (S.pass == 1 && S.cfg.fault) {
        S.r1[S.cfg.span / 2].row.core.ram ^= 1u;
        say("psxvantro: selfcheck win#%u fault injected idx=%u\n", S.window, S.cfg.span / 2);
    }
    if (S.pass < 3) {
        arm_load();
        return;
    }
    // The report must come before the next window can open, since it reads the counts and lifts
    // the load freeze.
    report();
    free_blob();
    S.load_after_present = false;
    S.phase = IDLE;
    S.next_window = S.boundary + S.cfg.interval;
}

// Decides whether the guest may be resumed at pc. It must be word-aligned, known to the dispatcher
// and none of the three refused addresses.
bool candidate_ok(uint32_t pc) {
    if (pc & 3u || !psx_is_dispatchable(pc)) return false;
    if (pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u) return false;
    if (pc >= 0xBFC00000u && pc <= 0xBFCFFFFFu) return true;
    // Dropping the segment bits lets one range test serve the mirrors of RAM: 0x80010000 becomes
    // 0x00010000 and passes, while 0x80000F00 becomes 3840, below 4096, and is refused.
    const uint32_t phys = pc & 0x1FFFFFFCu;
    return phys >= 4096 && phys < memory_get_ram_bytes();
}

void snapshot(CPUState* ctx, uint32_t pc) {
    // In order of preference: the caller's hint comes first, and the first candidate that passes
    // wins. The log line adds "(picked)" when the hint itself was not used.
    const uint32_t cands[5] = {pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), ctx->gpr[31], ctx->pc};
    int pick = -1;
    for (int i = 0; i < 5 && pick < 0; ++i)
        if (candidate_ok(cands[i])) pick = i;
    // The phase stays ARMED_SAVE here, so the next poll tries again until the deadline passes.
    if (pick < 0) return;  // no safe point at this check
    // The resume pc goes into a copy; the running guest's own context is left untouched.
    CPUState copy = *ctx;
    copy.pc = cands[pick];
    // The save below writes a new pointer into S.blob, so an older image has to be released first.
    free_blob();
    if (!boot_state_save_buffer_raw(&copy, S.bios, S.entry, &S.blob, &S.blob_len)) {
        abort_window("snap save failed");
        return;
    }
    // The frame now in progress becomes idx 0 of the recording, because the next frame end
    // subtracts this value from its own number.
    S.snap_boundary = S.boundary;
    S.snap_csv = interrupts_get_cycles_since_vblank();
    S.snap_host_frame = host_frame();
    for (int port = 0; port < 2; ++port) {
        SelfCheckPad& p = S.snap_pads[port];
        p.buttons = sio_get_pad_buttons_slot(port);
        sio_get_pad_sticks(port, p.sticks);
        p.type = 0;
        p.valid = 1;
    }
    S.phase = RECORDING;
    say("psxvantro: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n", S.window,
        S.boundary, copy.pc, S.blob_len, S.cfg.span, S.snap_csv, (unsigned long long)S.snap_host_frame,
        pick ? " (picked)" : "");
}

// The presentation after a snapshot load of the check's own: a movie frame,
// or a movie's or audio track's stream from the disc in progress, restarts its
// 24-bit hold from the restored machine; the renderers take the restored VRAM.
void rollback_snapshot_loaded() {
    if (gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_fmv_stream_pending() || cdrom_xa_stream_active())
        gpu_depth24_on_savestate_loaded();
    gl_renderer_restage_vram_after_savestate();
    if (S.host && S.host->present_restored) S.host->present_restored();
    psx_netplay_on_rb_snap_loaded();
}

// Puts the machine back to the snapshot and starts the next pass. It is reached from
// psx_selfcheck_flush_load or from the poll, and via only labels the log. Any failure aborts the
// window.
void load(const char* via) {
    if (!S.cpu) return abort_window("load with null cpu");
    if (!S.blob) return abort_window("no snap blob");
    CPUState* ctx = S.cpu;
    // Cleared before the work begins, so that neither route can start the same load twice.
    S.load_after_present = S.load_via_present = false;
    PsxKernelBlessStats kb{};
    psx_kernel_bless_stats(&kb);
    uint64_t checks = 0, fsr = 0, fnone = 0, mid = 0, eval = 0, deliv = 0;
    psx_interrupt_check_path_diag(&checks, &fsr, &fnone, &mid, &eval, &deliv);
    // The log is written before the load, while the state left by the previous pass can still be
    // seen. The pass shown is one ahead because it is raised further down; a warm-up shows 0.
    say("psxvantro: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
        "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d "
        "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
        S.window, S.warming ? 0 : int(S.pass + 1), via, g_dirty_safe_resume_pc, psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(), (unsigned long long)psx_last_irq_check_cycle(), (unsigned long long)checks, 0u,
        g_dirty_ram_code_gen, (unsigned long long)g_guest_store_count, 0ull, 0, int(g_ls_mode),
        int(g_idle_skip_enabled), 0, dirty_ram_text_diverged_pages(), (unsigned long long)kb.clean,
        (unsigned long long)kb.mismatch);
    if (!boot_state_load_buffer(S.blob, S.blob_len, S.bios, S.entry, ctx)) return abort_window("snap load failed");
    boot_state_resync_after_load(ctx);
    // This counter and the host frame number are kept beside the image, so they are put back by
    // hand. They follow the load and the resync so that neither can disturb them.
    interrupts_set_cycles_since_vblank(S.snap_csv);
    if (S.host && S.host->set_frame_count) S.host->set_frame_count(S.snap_host_frame);
    // Regions the loader found no unit for before are looked at again in the loaded machine.
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    for (int port = 0; port < 2; ++port) apply_pad(port, S.snap_pads[port]);
    if (S.host && S.host->loaded) S.host->loaded();
    rollback_snapshot_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    S.replay_idx = 0;
    S.cpu = ctx;
    if (S.warming) {
        S.phase = REPLAYING;
        say("psxvantro: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", S.window, ctx->pc, S.cfg.span,
            via);
    } else {
        // Mismatch counts belong to one window, so they are cleared at the first counted load and
        // then build up over the three passes.
        if (S.pass == 0) {
            S.warm = S.cold = S.drift = 0;
            S.first_bad_idx = S.cold_first_idx = S.drift_first_idx = 0;
            S.drift_parts.clear();
            S.post_load_r1_valid = false;
        }
        ++S.pass;
        S.phase = REPLAYING;
        PassRow post{};
        take_pass_row(post);
        // The machine right after the first counted load is the reference for loads two and three.
        // A MISMATCH there points at the restore itself, before a single replayed frame could have
        // caused it.
        if (S.pass == 1) {
            S.post_load_r1 = post;
            S.post_load_r1_host_frame = host_frame();
            S.post_load_r1_valid = true;
            say("psxvantro: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                S.window, ctx->pc, S.cfg.span, post.row.core.combined, post.row.core.ram, post.row.core.cpu,
                post.row.core.clk, (unsigned long long)post.cyc, (unsigned long long)S.post_load_r1_host_frame, 0,
                int(S.frozen));
        } else if (S.post_load_r1_valid) {
            const PassRow& a = S.post_load_r1;
            std::string parts;
            const bool differ = compare_rows(a.row, post.row, &parts) != 0;
            say("psxvantro: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
                "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d "
                "freeze=%d\n",
                S.window, int(S.pass), ctx->pc, S.cfg.span, differ ? "MISMATCH" : "MATCH", differ ? parts.c_str() : "-",
                a.row.core.combined, post.row.core.combined, a.row.core.ram, post.row.core.ram, a.row.core.cpu,
                post.row.core.cpu, a.row.core.clk, post.row.core.clk, (unsigned long long)a.cyc,
                (unsigned long long)post.cyc, (unsigned long long)S.post_load_r1_host_frame,
                (unsigned long long)host_frame(), 0, int(S.frozen));
            char label[48];
            if (differ) {
                std::snprintf(label, sizeof label, "win#%u post_load", S.window);
                // The dump reads the live registers through S.cpu, so it has to come before the
                // guest is resumed.
                dump_gpr(a.gpr, label);
            } else if (std::memcmp(a.gpr, ctx->gpr, sizeof a.gpr) != 0) {
                std::snprintf(label, sizeof label, "win#%u post_load_gpr", S.window);
                dump_gpr(a.gpr, label);
            }
            if (a.pc != ctx->pc)
                say("psxvantro: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", S.window, a.pc, ctx->pc);
        }
    }
    // Kept last because control may leave for the scheduler's top level here: phase, pass and
    // index must already be set. Without a resumable top level the function returns with the
    // context loaded.
    if (S.host && S.host->can_resume && S.host->can_resume()) psx_scheduler_resume_at(ctx->pc);
}

// One xorshift step. The same seed gives the same presses in every run; from 1 the values go
// 270369, 67634689, 2647435461. Zero, which the shifts cannot leave, is replaced by a fixed value.
uint32_t mash_step(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
}

// Makes the next pad word or keeps the present one for another frame. A clear bit means pressed,
// so 0xFFFF is an idle pad.
void mash_next_word() {
    if (S.mash_hold_left > 0) {
        --S.mash_hold_left;
        return;
    }
    const uint16_t before = uint16_t(S.mash_word);
    const uint32_t x1 = mash_step(S.mash_rng);
    if (x1 % 100 >= S.cfg.mash_rate) {
        S.mash_word = 0xFFFF;
        const uint32_t x2 = mash_step(x1);
        S.mash_rng = x2;
        S.mash_hold_left = x2 % 3;
    } else {
        // With seed 1 and rate 75 the first draw is 69, so buttons are pressed. n is 1, the picks
        // are entries 9 and 11, 0x0800 and 0x0200, and the word is 0xF5FF. The last draw holds it
        // for two more frames.
        const uint32_t x2 = mash_step(x1);
        const uint32_t n = x2 % 3;
        uint32_t x = mash_step(x2);
        uint16_t buttons = kMashBits[x % 12];
        // The same entry may be drawn twice, so n extra draws give at most n + 1 pressed buttons.
        for (uint32_t k = 1; k <= n; ++k) {
            x = mash_step(x);
            buttons |= kMashBits[x % 12];
        }
        const uint32_t x4 = mash_step(x);
        if (x4 % 100 < 8) buttons |= kStart;
        S.mash_word = uint16_t(~buttons);
        const uint32_t x5 = mash_step(x4);
        S.mash_rng = x5;
        S.mash_hold_left = x5 % 3 + 1;
    }
    // Counts changes of the whole word, not single buttons, so a new draw that gives the same word
    // is not an edge.
    if (uint16_t(S.mash_word) != before) ++S.mash_edges;
}

// The title's choice; the environment decides over it.
int s_hle_scheduler_default = 1;

}  // namespace

extern "C" {

// The pointer is stored, not the table, so the table must outlive its use. A reset keeps it.
void psx_selfcheck_set_host(const SelfcheckHost* host) { S.host = host; }

void psx_hle_scheduler_set_default(int on) { s_hle_scheduler_default = on ? 1 : 0; }

// The answer is fixed at the first call, so the default must be set before that. Only the first
// character of the variable counts: "0" and "01" turn it off, and any other non-empty text turns
// it on.
int psx_hle_scheduler_enabled(void) {
    static int v = -1;
    if (v < 0) {
        const char* e = psx_env_get("PSX_HLE_SCHEDULER");
        v = e && *e ? e[0] != '0' : s_hle_scheduler_default;
    }
    return v;
}

// Starts a session. The context pointer is kept and used at later frame ends and loads, so it must
// stay valid while the check is on.
void psx_selfcheck_init(CPUState* ctx, uint32_t bios, uint32_t entry) {
    // A new session starts the check over: no window, no image, frames from 0.
    psx_selfcheck_reset();
    if (!psx_env_on("PSX_RB_SELFCHECK")) return;
    if (!psx_hle_scheduler_enabled()) {
        say("psxvantro: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    S.cpu = ctx;
    S.bios = bios;
    S.entry = entry;
    read_settings();
    S.mash_rng = S.cfg.mash_seed;
    S.mash_word = 0xFFFF;
    S.mash_hold_left = 0;
    S.mash_latched_boundary = -1;
    S.mash_edges = 0;
    S.phase = IDLE;
    S.next_window = kFirstWindow;
    if (g_idle_skip_enabled) {
        psx_dispatch_set_idle_skip(0);
        say("psxvantro: selfcheck \xE2\x80\x94 idle_skip forced off\n");
    }
    say("psxvantro: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", S.cfg.interval,
        S.cfg.span, S.cfg.fault, S.cfg.prime, S.cfg.mash, S.cfg.mash_rate, S.cfg.mash_seed);
}

int psx_selfcheck_enabled(void) { return S.phase != OFF; }
// True from the moment a save is armed to the end of the last pass, one phase earlier than
// psx_selfcheck_resim_active, which starts with the recording.
int psx_selfcheck_defer_present(void) { return S.phase >= ARMED_SAVE && S.phase <= REPLAYING; }
int psx_selfcheck_resim_active(void) { return S.phase >= RECORDING && S.phase <= REPLAYING; }
// The renderer asks this through its slot.
[[maybe_unused]] static const bool s_resim_slot = (g_psx_resim_selfcheck = psx_selfcheck_resim_active, true);
// Unlike psx_selfcheck_input_locked, this leaves out RECORDING, where the live pads are still the
// ones being captured.
int psx_selfcheck_replay_input(void) { return S.phase == ARMED_LOAD || S.phase == REPLAYING; }
int psx_selfcheck_input_locked(void) { return S.phase >= RECORDING && S.phase <= REPLAYING; }

void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, uint8_t type) {
    // Pads are also taken while the save is still armed: the snapshot falls inside a frame, and
    // pads noted earlier in that frame belong to row 0.
    if ((S.phase != ARMED_SAVE && S.phase != RECORDING) || port < 0 || port >= int(kPorts)) return;
    S.staged[port] = SelfCheckPad{buttons, {lx, ly, rx, ry}, type, 1};
}

int psx_selfcheck_mash_override(uint16_t* buttons) {
    if (!S.cfg.mash || !buttons || S.phase < IDLE || S.phase > RECORDING) return 0;
    // One draw per frame: further reads within the same boundary get the same word. The latch
    // starts at -1, which no boundary equals, so the first read draws.
    if (S.mash_latched_boundary != int64_t(S.boundary)) {
        S.mash_latched_boundary = S.boundary;
        mash_next_word();
    }
    *buttons = uint16_t(S.mash_word);
    return 1;
}

// The frame clock of the check, called once at the end of each frame. It opens windows, records
// rows, steps the replay and enforces the deadlines.
void psx_selfcheck_finish_frame(int skip) {
    if (S.phase == OFF) return;
    // Netplay ends the check altogether. With the phase OFF later frames are ignored until
    // psx_selfcheck_init starts a new session.
    if (psx_netplay_active()) {
        say("psxvantro: selfcheck off (netplay active)\n");
        free_blob();
        set_freeze(false);
        S.phase = OFF;
        return;
    }
    if (S.phase == REPLAYING) psx_scheduler_top_level_resume_clear();
    // ended is the number of the frame just finished, and the count then names the one about to
    // start.
    const uint32_t ended = S.boundary++;
    switch (S.phase) {
    case IDLE:
        // A window opens only on a frame that was not skipped, in a started game, with no 24-bit
        // display and no save-state request waiting.
        if (!skip && S.boundary >= S.next_window && fntrace_is_game_started() && !gpu_display_is_depth24() &&
            !savestate_pending()) {
            ++S.window;
            std::memset(S.staged, 0, sizeof S.staged);
            // The freeze begins before the snapshot and lasts until the report or an abort, so the
            // recording and all its replays run under it.
            set_freeze(true);
            S.phase = ARMED_SAVE;
            S.arm_deadline = S.boundary + kArmFrames;
            if (S.host && S.host->request_poll) S.host->request_poll();
        }
        break;
    case ARMED_SAVE:
        std::memset(S.staged, 0, sizeof S.staged);
        if (S.boundary > S.arm_deadline) abort_window("no BB-edge save opportunity");
        else if (S.host && S.host->request_poll) S.host->request_poll();
        break;
    case RECORDING: {
        // A pending save-state request takes precedence over the window, both here and during
        // replay.
        if (savestate_pending()) {
            abort_window("user savestate during record");
            break;
        }
        // With the snapshot at boundary 900 and a span of 32, frame 900 gives idx 0 and frame 931
        // gives idx 31. The boundary is then 932, which ends the recording.
        const uint32_t idx = ended - S.snap_boundary;
        if (idx < S.cfg.span) {
            Row& r = S.rec[idx];
            std::memcpy(r.pads, S.staged, sizeof r.pads);
            take_digests(r);
        }
        // Cleared so that a pad noted in this frame cannot be taken for input of the next.
        std::memset(S.staged, 0, sizeof S.staged);
        if (S.boundary - S.snap_boundary >= S.cfg.span) {
            S.pass = 0;
            S.prime_left = S.cfg.prime;
            S.warming = S.cfg.prime > 0;
            arm_load();
        }
        break;
    }
    case ARMED_LOAD:
        if (S.boundary > S.arm_deadline) abort_window("no BB-edge load opportunity");
        break;
    case REPLAYING:
        if (savestate_pending()) {
            abort_window("user savestate during replay");
            break;
        }
        replay_frame();
        break;
    default: break;
    }
}

// Called after the present. It loads at once when the scheduler's top level can be resumed, and
// otherwise passes the load to psx_selfcheck_poll by clearing load_after_present.
void psx_selfcheck_flush_load(void) {
    if (S.phase != ARMED_LOAD || !S.load_after_present) return;
    if (S.host && S.host->can_resume && S.host->can_resume()) {
        load("present");
        return;
    }
    // The load waits for the run's next safe point, where the scheduler's top level is.
    S.load_after_present = false;
    S.load_via_present = true;
    if (S.host && S.host->request_poll) S.host->request_poll();
}

// Serves an armed save or load at a safe point. The save takes the context passed in and is
// skipped if that is null; the load works on the one given to psx_selfcheck_init.
void psx_selfcheck_poll(CPUState* ctx, uint32_t pc) {
    if (S.phase == ARMED_SAVE) {
        if (ctx) snapshot(ctx, pc);
    } else if (S.phase == ARMED_LOAD && !S.load_after_present) {
        load(S.load_via_present ? "present" : "poll");
    }
}

// Must match the conditions in psx_selfcheck_poll, or an armed step would wait without being
// polled.
int psx_selfcheck_wants_poll(void) { return S.phase == ARMED_SAVE || (S.phase == ARMED_LOAD && !S.load_after_present); }

// The drift, cold and warm counts stay those of the latest counted passes until the next window's
// first counted load clears them.
void psx_selfcheck_stats(SelfcheckStats* out) {
    if (!out) return;
    *out = SelfcheckStats{S.phase, S.window, S.pass, S.windows_pass, S.windows_fail,
                          S.drift, S.cold,   S.warm, S.aborts,       S.mash_edges};
}

void psx_selfcheck_reset(void) {
    // The image is a raw pointer that the destructor does not free, so it must go before the
    // object is rebuilt.
    free_blob();
    if (S.frozen) set_freeze(false);
    // The host table is carried across the rebuild, so a reset or a new session does not need it
    // set again.
    const SelfcheckHost* host = S.host;
    S.~SelfCheck();
    new (&S) SelfCheck();
    S.host = host;
}

}  // extern "C"
