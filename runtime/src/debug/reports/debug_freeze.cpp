// The freeze watchdog: a thread that samples the emulation's progress ten
// times a second, keeps the heartbeat file current, classifies wedges and
// writes freeze dumps. The emulation thread's native stack is taken by a
// signal that makes that thread record its own backtrace. The machine itself
// is read by the emulation thread, at a frame the watchdog asked for, and
// handed over under a lock; the watchdog reads it only once that thread has
// stopped answering, after taking the lock its last answer released.
#include "debug/reports/debug_freeze.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <execinfo.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "common/env_registry.h"
#include "common/log.h"
#include "common/text.h"
#include "cpu_state.h"
#include "psx_ram.h"
#include "debug/server/debug_internal.h"
#include "psx_debug_server.h"
#include "psx_diag_paths.h"
#include "platform/plat_time.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_overlay.h"
#include "psx_gpu.h"
#include "psx_gpu_precision.h"
#include "psx_sio.h"
#include "present/frame/present.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_timers.h"
#include "vantro_atomic_file.h"

namespace {

constexpr int RING = 64;
constexpr int WINDOW = 20;
constexpr int STACK_FRAMES = 128;
// A guest pinned this long behind a still picture may be spinning: the write
// recorder starts then, so a dump taken later holds the spin's stores.
constexpr uint32_t ARM_TICKS = 10;

struct HeartbeatSample {
    uint64_t frame, cycle, exc_re, dirty_insns;
    uint64_t dirty_entries;  // entries into interpreted code: its position for the pinned test
    uint32_t cur_fn, store_pc, i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t in_exc, mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    uint64_t gcp_total;
};

// What the heartbeat and a dump show of the machine.
struct MachineView {
    HeartbeatSample s;
    uint32_t i_mask;
    uint64_t dirty_blocks, pump_max_gap, pump_count;
    uint16_t t1_target;
    uint32_t t1_mode;
    uint64_t vb_raise, vb_deliver, vb_ack, irq_deliver;
    std::string cpu;  // registers, scratchpad and RAM peeks as the files write them
    // A dump's part: the rest of its counters and the recorders' rings.
    bool dump;
    int card_busy, dispatch_depth, vsync_disabled;
    uint32_t mc_max, tx_writes;
    uint64_t bail_first, bail_resolved, bail_flattened, bail_anomaly;
    std::string wtrace_all, wtrace, frames;
};

// The last view the emulation thread handed over, and what the watchdog asks
// of it next (VIEW_WANTED, with DUMP_WANTED for a dump's part too).
constexpr uint32_t VIEW_WANTED = 1, DUMP_WANTED = 2;
struct ViewBox {
    std::mutex mu;
    std::condition_variable cv;
    MachineView view{};
    uint64_t seq = 0;
};
// Never destroyed: a tick still running at exit outlives the static destructors.
ViewBox& s_box = *new ViewBox;
std::atomic<uint32_t> s_view_wanted{0};

char s_backend[32] = "psx-runtime";
std::atomic<bool> s_started{false};
// The process's end stops the heartbeat between ticks, so no write is cut off
// half way (its temporary would stay in the working folder).
std::atomic<bool> s_hb_stop{false}, s_hb_in_tick{false};
pthread_t s_hb_thread;
pthread_t s_main_thread;
bool s_have_main = false;
std::atomic<uint32_t> s_last_wedge_kind{0};
std::atomic<uint32_t> s_slow_frames_seen{0};
bool s_requested_dump_parsed = false;
uint64_t s_requested_dump_frame = 0;
uint8_t s_requested_dumps = 0;
uint32_t s_requested_dump_attempts = 0;
uint32_t s_spin_pinned_ticks = 0;
// Pictures the host showed, and how many it had when the guest's position last moved:
// a guest pinned in its idle loop while pictures keep coming is waiting, not frozen.
std::atomic<uint64_t> s_pictures{0};
std::atomic<uint64_t> s_checks{0};      // samples the watchdog took
std::atomic<bool> s_arm_wanted{false};  // the emulation thread arms the write recorder at its next frame
uint64_t s_pictures_at_pin = 0;
uint32_t s_spin_waits_ended = 0;
// Written by the watchdog; a fatal dump on another thread reads it under the lock.
std::mutex s_ring_mu;
HeartbeatSample s_ring[RING];
int s_ring_head = 0, s_ring_count = 0;
FreezeDumpPolicy s_dump_policy{};
std::atomic<uint32_t> s_dump_in_progress{0};
std::atomic<uint32_t> s_dump_sequence{0};
std::atomic<const char*> s_fatal_reason{nullptr};

// Stack capture: the emulation thread fills these from its signal handler.
void* s_stack_frames[STACK_FRAMES];
std::atomic<int> s_stack_count{-1};
int s_stack_signal = 0;

// The acquire of the request orders the watchdog's read of the last stack
// before this write of the next.
void on_stack_signal(int) {
    if (s_stack_count.load(std::memory_order_acquire) >= 0) return;
    const int n = backtrace(s_stack_frames, STACK_FRAMES);
    s_stack_count.store(n, std::memory_order_release);
}

// Reads the machine: on the emulation thread, or on the watchdog's once that
// thread stopped answering.
void capture_view(MachineView& v, bool dump) {
    HeartbeatSample& s = v.s;
    s = HeartbeatSample{};
    s.frame = s_frame_count;
    s.cycle = psx_get_cycle_count();
    s.dirty_insns = g_dirty_ram_insns_run;
    // The instruction count now grows inside one long interpreted run as well, so a
    // loop that never leaves it would never look pinned; its entries do not grow.
    s.dirty_entries = overlay_dirty_window_dispatches();
    s.cur_fn = g_debug_current_func_addr;
    s.store_pc = g_debug_last_store_pc;
    s.i_stat = i_stat;
    s.in_exc = uint8_t(psx_get_in_exception());
    sio_get_freeze_diag(nullptr, nullptr, &s.sio_stat, &s.sio_ctrl, nullptr);
    s.mc_max = uint8_t(sio_get_mc_max_state());
    timers_get_debug(1, &s.t1_count, &v.t1_target, &v.t1_mode, &s.t1_irq_fired);
    v.i_mask = i_mask;
    v.dirty_blocks = g_dirty_ram_blocks_run;
    v.pump_max_gap = g_dirty_pump_max_gap_insns;
    v.pump_count = g_dirty_pump_count;
    v.vb_raise = g_vblank_raise_count;
    v.vb_deliver = g_vblank_deliver_count;
    v.vb_ack = g_vblank_ack_count;
    v.irq_deliver = g_irq_deliver_count;
    // One buffer a thread: the watchdog reads here too once the machine stopped answering.
    thread_local char cs[6144];
    v.cpu.assign(cs, hb_format_cpu_scratchpad(cs, sizeof cs));
    v.dump = dump;
    if (!dump) return;
    v.card_busy = 0;
    sio_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &v.card_busy);
    v.dispatch_depth = int(g_psx_dispatch_depth);
    v.mc_max = sio_get_mc_max_state();
    v.tx_writes = sio_get_tx_writes();
    v.bail_first = g_psx_bail_first;
    v.bail_resolved = g_psx_bail_resolved;
    v.bail_flattened = g_psx_bail_flattened;
    v.bail_anomaly = g_psx_bail_anomaly;
    v.vsync_disabled = psx_present_vsync_disabled();
    auto ring = [](void (*put)(std::FILE*, uint32_t), uint32_t cap) {
        char* buf = nullptr;
        size_t len = 0;
        std::FILE* f = open_memstream(&buf, &len);
        if (!f) return std::string("[]");
        put(f, cap);
        std::fclose(f);
        std::string out(buf, len);
        std::free(buf);
        return out;
    };
    v.wtrace_all = ring(debug_server_freeze_dump_wtrace_all_json, 262144);
    v.wtrace = ring(debug_server_freeze_dump_wtrace_json, 65536);
    v.frames = ring(debug_server_freeze_dump_frame_history_json, 3600);
}

bool on_main_thread() { return s_have_main && pthread_equal(pthread_self(), s_main_thread); }

// The emulation thread answers at a frame; it never waits for the watchdog,
// which may hold the view while it copies it.
void answer_view_request() {
    const uint32_t want = s_view_wanted.exchange(0);
    if (!want) return;
    MachineView v;
    capture_view(v, want & DUMP_WANTED);
    std::unique_lock<std::mutex> lk(s_box.mu, std::try_to_lock);
    if (!lk.owns_lock()) {
        s_view_wanted.fetch_or(want);
        return;
    }
    s_box.view = std::move(v);
    ++s_box.seq;
    lk.unlock();
    s_box.cv.notify_all();
}

// The machine now: the emulation thread's answer within wait, else (a
// stalled thread) the last answer for a heartbeat, or for a dump the machine
// read here, ordered after that thread's last answer by the lock.
MachineView ask_view(bool dump, std::chrono::milliseconds wait) {
    MachineView v;
    if (on_main_thread()) {
        capture_view(v, dump);
    } else {
        std::unique_lock<std::mutex> lk(s_box.mu);
        const uint64_t seq = s_box.seq;
        s_view_wanted.fetch_or(dump ? VIEW_WANTED | DUMP_WANTED : VIEW_WANTED);
        const bool answered =
            s_box.cv.wait_for(lk, wait, [&] { return s_box.seq != seq && (!dump || s_box.view.dump); });
        if (dump && !answered) capture_view(v, true);
        else v = s_box.view;
    }
    v.s.wall = int64_t(std::time(nullptr));
    v.s.tcp_ms = debug_server_get_tcp_stall_ms();
    return v;
}

int no_movie(uint32_t) { return 0; }

// Native frames of the emulation thread as a JSON list; [] when not possible.
std::string main_stack_json() {
    if (!s_have_main || !s_stack_signal || pthread_equal(pthread_self(), s_main_thread)) return "[]";
    s_stack_count.store(-1);
    if (pthread_kill(s_main_thread, s_stack_signal) != 0) return "[]";
    const uint64_t deadline = plat_time_mono_ns() + 500000000u;
    while (s_stack_count.load(std::memory_order_acquire) < 0) {
        if (plat_time_mono_ns() > deadline) return "[]";
        plat_time_sleep_until_ns(plat_time_mono_ns() + 1000000u);
    }
    const int n = s_stack_count.load();
    std::string out = "[";
    char b[700];
    for (int i = 0; i < n; i++) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(s_stack_frames[i]);
        std::snprintf(b, sizeof b, "%s{\"depth\":%d,\"addr\":\"0x%016llX\"", i ? "," : "", i, (unsigned long long)a);
        out += b;
        Dl_info info{};
        if (dladdr(s_stack_frames[i], &info)) {
            if (info.dli_sname) {
                std::string name = std::string(info.dli_sname).substr(0, 510);
                for (char& c : name)
                    if (uint8_t(c) < 0x20 || c == '"' || c == '\\') c = '_';
                out += ",\"symbol\":\"" + name + "\"";
                std::snprintf(b, sizeof b, ",\"displacement\":%llu",
                              (unsigned long long)(a - uintptr_t(info.dli_saddr)));
                out += b;
            }
            if (info.dli_fname && *info.dli_fname) {
                const char* base = std::strrchr(info.dli_fname, '/');
                out += ",\"module\":" + json_str(base ? base + 1 : info.dli_fname);
                std::snprintf(b, sizeof b, ",\"rva\":\"0x%llX\"", (unsigned long long)(a - uintptr_t(info.dli_fbase)));
                out += b;
            }
        }
        out += "}";
    }
    return out + "]";
}

std::string sample_json(const HeartbeatSample& s) {
    char b[512];
    std::snprintf(b, sizeof b,
                  "{\"wall\":%" PRId64 ",\"frame\":%" PRIu64 ",\"cyc\":%" PRIu64 ",\"exc_re\":%" PRIu64
                  ",\"dirty_insns\":%" PRIu64
                  ",\"cur_fn\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_"
                  "ctrl\":\"0x%04X\","
                  "\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%" PRIu64 ",\"tcp_ms\":%" PRIu64 "}",
                  s.wall, s.frame, s.cycle, s.exc_re, s.dirty_insns, s.cur_fn, s.store_pc, s.i_stat, s.sio_stat,
                  s.sio_ctrl, s.in_exc, s.mc_max, s.t1_count, s.t1_irq_fired, s.tcp_ms);
    return b;
}

std::string ring_json(const char* indent) {
    std::string out;
    std::lock_guard<std::mutex> lk(s_ring_mu);
    const int start = s_ring_count == RING ? s_ring_head : 0;
    for (int i = 0; i < s_ring_count; i++) {
        out += indent + sample_json(s_ring[(start + i) % RING]);
        if (i + 1 < s_ring_count) out += ",";
        out += "\n";
    }
    return out;
}

std::string fatal_json() {
    const char* r = s_fatal_reason.load();
    if (!r) return "null";
    std::string t = json_escape(r, std::strlen(r));
    if (t.size() > 383) t.resize(383);
    while (!t.empty() && t.back() == '\\') t.pop_back();
    return "\"" + t + "\"";
}

void write_heartbeat(const MachineView& v) {
    const HeartbeatSample& s = v.s;
    const uint16_t t1c = s.t1_count, t1t = v.t1_target;
    const uint32_t t1m = v.t1_mode;
    const uint64_t t1f = s.t1_irq_fired;
    char head[4096];
    std::snprintf(
        head, sizeof head,
        "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%" PRId64 ",\n  \"frame_count\":%" PRIu64
        ",\n  \"psx_cycle_count\":%" PRIu64
        ",\n  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"in_exception\":%u,\n  "
        "\"i_stat\":\"0x%08X\",\n"
        "  \"i_mask\":\"0x%08X\",\n  \"dirty_ram_blocks\":%" PRIu64 ",\n  \"dirty_ram_insns\":%" PRIu64
        ",\n"
        "  \"dirty_pump_max_gap_insns\":%" PRIu64 ",\n  \"dirty_pump_count\":%" PRIu64
        ",\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n"
        "  \"t1_mode\":\"0x%04X\",\n  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%" PRIu64
        ",\n"
        "  \"vblank_raise_count\":%" PRIu64 ",\n  \"vblank_deliver_count\":%" PRIu64
        ",\n  \"vblank_ack_count\":%" PRIu64
        ",\n"
        "  \"irq_deliver_count\":%" PRIu64 ",\n  \"tcp_send_stall_ms\":%" PRIu64
        ",\n  \"tcp_clients_dropped\":0,\n"
        "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n"
        "  \"automatic_freeze_dump_limit\":4,\n  \"spin_pinned_ticks\":%u,\n  \"spin_waits_ended\":%u,\n"
        "  \"refilled_freeze_dump_slots\":%u,\n  \"requested_dump_frame\":%" PRIu64
        ",\n  \"requested_dumps\":%u,\n  \"fatal\":%s,\n"
        "  \"ring\":[\n",
        s_backend, s.wall, s.frame, s.cycle, s.cur_fn, s.store_pc, s.in_exc, s.i_stat, v.i_mask, v.dirty_blocks,
        s.dirty_insns, v.pump_max_gap, v.pump_count, t1c, t1t, t1m & 0xFFFF, (t1m >> 8) & 3, (t1m >> 4) & 1, t1f,
        v.vb_raise, v.vb_deliver, v.vb_ack, v.irq_deliver, s.tcp_ms, s_dump_policy.automatic_dumps,
        s_dump_policy.failed_dumps, s_dump_policy.suppressed_events, s_spin_pinned_ticks, s_spin_waits_ended,
        s_dump_policy.refilled_other + s_dump_policy.refilled_hard, s_requested_dump_frame, s_requested_dumps,
        fatal_json().c_str());
    const std::string text = std::string(head) + ring_json("    ") + "  ],\n" + v.cpu + "\n}\n";
    if (text.size() >= 65536) return;
    // Never through a link planted at the name; a reader sees a whole file.
    vantro_atomic_file_store("psx_freeze_heartbeat.json", text.data(), text.size());
}

bool classify_tick(uint32_t* kind_out) {
    *kind_out = 0;
    if (s_ring_count < WINDOW) return false;
    WedgeSample w[WINDOW];
    for (int i = 0; i < WINDOW; i++) {
        const HeartbeatSample& s = s_ring[(s_ring_head - WINDOW + i + RING) % RING];
        w[i] = WedgeSample{s.frame, s.exc_re, s.dirty_entries, s.cur_fn, s.store_pc};
    }
    uint32_t k = freeze_wedge_classify(w, WINDOW, -1, no_movie);
    // No guest cycle profile here, so spin needs the long pinned run alone.
    if (k == WEDGE_SPIN_FREEZE && !(s_spin_pinned_ticks >= 40 && s_ring_count >= 40)) k = 0;
    // One change may be the last picture drawn before the spin began; a guest
    // that keeps showing new ones is not frozen.
    if (k == WEDGE_SPIN_FREEZE && s_pictures.load() > s_pictures_at_pin + 1) k = 0;
    *kind_out = k;
    return true;
}

// A frame comes every 17 ms at full speed; a slower machine's view is one tick old.
constexpr std::chrono::milliseconds kViewWait{25};

void watchdog_tick() {
    s_checks.fetch_add(1, std::memory_order_relaxed);
    const MachineView view = ask_view(false, kViewWait);
    const HeartbeatSample& s = view.s;
    const bool have_prev = s_ring_count > 0;
    const HeartbeatSample prev = s_ring[(s_ring_head - 1 + RING) % RING];
    {
        std::lock_guard<std::mutex> lk(s_ring_mu);
        s_ring[s_ring_head] = s;
        s_ring_head = (s_ring_head + 1) % RING;
        if (s_ring_count < RING) s_ring_count++;
    }
    uint32_t kind = 0;
    if (freeze_heartbeat_paused()) {
        std::lock_guard<std::mutex> lk(s_ring_mu);
        s_ring_count = 0;
        s_spin_pinned_ticks = 0;
        s_last_wedge_kind = 0;
    } else {
        if (have_prev && s.cur_fn == prev.cur_fn && s.store_pc == prev.store_pc &&
            s.dirty_entries == prev.dirty_entries) {
            if (s_spin_pinned_ticks != 0xFFFFFFFFu) s_spin_pinned_ticks++;
        } else {
            if (s_spin_pinned_ticks >= 20 && s_spin_pinned_ticks <= 39) s_spin_waits_ended++;
            s_spin_pinned_ticks = 1;
            s_pictures_at_pin = s_pictures.load();
        }
        if (s_spin_pinned_ticks == ARM_TICKS && s_pictures.load() <= s_pictures_at_pin + 1) s_arm_wanted = true;
        classify_tick(&kind);
        if (kind == WEDGE_SLOW_FRAMES) s_slow_frames_seen.fetch_add(1, std::memory_order_relaxed);
        if (freeze_dump_policy_observe(&s_dump_policy, kind, s_fatal_reason.load() != nullptr)) {
            s_last_wedge_kind = kind;
            freeze_dump_policy_record_result(&s_dump_policy, freeze_dump_now(kind) ? 1 : 0);
        }
    }
    if (s_requested_dump_frame && !(s_requested_dumps & 1) && s.frame >= s_requested_dump_frame &&
        !s_fatal_reason.load() && s_requested_dump_attempts < 3) {
        if (freeze_dump_now(WEDGE_REQUESTED)) s_requested_dumps |= 1;
        else s_requested_dump_attempts++;
    }
    // The process is ending: its writers' state goes with the exit.
    if (s_hb_stop.load()) return;
    write_heartbeat(view);
}

void read_dump_request() {
    if (s_requested_dump_parsed) return;
    s_requested_dump_parsed = true;
    const char* e = psx_env_get("PSX_DUMP_AT_FRAME");
    if (!e || !*e) return;
    s_requested_dump_frame = freeze_parse_dump_frame(e);
    if (!s_requested_dump_frame)
        PSX_D(NONE, "[freeze] PSX_DUMP_AT_FRAME is not a frame count of 1 or more; no dump is requested\n");
}

// One RAM or scratchpad peek as {addr,len,hex}.
std::string ram_peek(uint32_t addr, uint32_t len) {
    const uint8_t* src = nullptr;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    const uint8_t* sp = memory_get_scratchpad_ptr();
    if (phys >= PSX_P_SCRATCH && phys < PSX_P_SCRATCH + PSX_SCRATCH_BYTES) {
        if (!sp) len = 0;
        else {
            const uint32_t off = phys - PSX_P_SCRATCH;
            if (len > PSX_SCRATCH_BYTES - off) len = PSX_SCRATCH_BYTES - off;
            src = sp + off;
        }
    } else if (phys < 0x800000u && g_psx_ram) {
        const uint32_t off = phys & g_psx_ram_mask;
        if (len > g_psx_ram_size - off) len = g_psx_ram_size - off;
        src = g_psx_ram + off;
    } else {
        len = 0;
    }
    char b[64];
    std::snprintf(b, sizeof b, "{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", addr, len);
    std::string out = b;
    if (src) text_hex_into(out, src, len);
    return out + "\"}";
}

}  // namespace

extern "C" {

uint32_t freeze_slow_frames_seen(void) { return s_slow_frames_seen.load(std::memory_order_relaxed); }

const char* freeze_wedge_kind_name(uint32_t kind) {
    static const char* names[] = {"unknown", "hard_freeze", "reentry_storm", "slow_frames",
                                  "fatal",   "spin_freeze", "requested"};
    return kind < 7 ? names[kind] : "unknown";
}

uint32_t freeze_wedge_classify(const WedgeSample* w, uint32_t n, int32_t diversity, int (*movie_test)(uint32_t)) {
    if (!w || n < 2) return 0;
    const WedgeSample& a = w[0];
    const WedgeSample& z = w[n - 1];
    if (z.frame <= a.frame) return WEDGE_HARD_FREEZE;
    const uint64_t f = z.frame - a.frame;
    const uint64_t re = z.exc_re > a.exc_re ? z.exc_re - a.exc_re : 0;
    if (re / f > 20000) return WEDGE_REENTRY_STORM;
    if (f < 10) return WEDGE_SLOW_FRAMES;
    bool pinned = true;
    for (uint32_t i = 1; i < n && pinned; i++)
        pinned = w[i].cur_fn == a.cur_fn && w[i].store_pc == a.store_pc && w[i].dirty_insns == a.dirty_insns;
    if (!pinned) return 0;
    if (diversity >= 9 || (movie_test && movie_test(uint32_t(f + 1)))) return 0;
    return WEDGE_SPIN_FREEZE;
}

int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t k, int fatal) {
    if (!p || fatal) return 0;
    if (k == 0) {
        if (p->healthy_ticks < 600) p->healthy_ticks++;
        if (p->healthy_ticks >= 600) {
            if (p->slot_used_other && !p->refilled_other) {
                p->slot_used_other = 0;
                p->failures_other = 0;
                p->refilled_other = 1;
            }
            if (p->slot_used_hard && !p->refilled_hard) {
                p->slot_used_hard = 0;
                p->failures_hard = 0;
                p->refilled_hard = 1;
            }
        }
        if (p->event_active && ++p->quiet_ticks >= 20) {
            p->quiet_ticks = 0;
            p->event_kind = 0;
            p->event_active = 0;
        }
        return 0;
    }
    if (k != 1 && k != 2 && k != 3 && k != 5) return 0;
    p->quiet_ticks = 0;
    p->healthy_ticks = 0;
    if (p->event_active) {
        if (!(k == 1 && p->event_kind != 1)) return 0;
        p->event_kind = 1;  // escalated to a hard stall
    } else {
        p->event_active = 1;
        p->event_kind = k;
    }
    const bool hard = p->event_kind == 1;
    if (hard ? p->slot_used_hard : p->slot_used_other) {
        p->suppressed_events++;
        return 0;
    }
    p->pending_class = p->event_kind;
    return 1;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int written) {
    if (!p || !p->pending_class) return;
    const bool hard = p->pending_class == 1;
    if (written) {
        (hard ? p->slot_used_hard : p->slot_used_other) = 1;
        p->automatic_dumps++;
    } else {
        p->failed_dumps++;
        uint32_t& fails = hard ? p->failures_hard : p->failures_other;
        if (++fails >= 3) (hard ? p->slot_used_hard : p->slot_used_other) = 1;
        p->event_active = 0;
        p->event_kind = 0;
    }
    p->pending_class = 0;
}

int freeze_dump_format_path(char* buf, size_t size, const char* label, long long wall, uint32_t seq) {
    if (!buf || !size || !label) return 0;
    const int n = std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", label, wall, seq);
    return n > 0 && size_t(n) < size ? 1 : 0;
}

void freeze_heartbeat_start(const char* label) {
    if (s_started.load()) return;
    // Under valgrind the slowed guest looks wedged: the watchdog would arm the
    // write recorder and send units down their checked copies.
    if (const char* e = psx_env_get("PSX_FREEZE_WATCHDOG"); e && e[0] == '0') return;
    if (label && *label) std::snprintf(s_backend, sizeof s_backend, "%s", label);
    read_dump_request();
    s_main_thread = pthread_self();
    s_have_main = true;
    // The handler must not be the first caller of backtrace (it loads the unwinder).
    void* warm[2];
    backtrace(warm, 2);
    s_stack_signal = SIGRTMIN + 3;
    struct sigaction sa {};
    sa.sa_handler = on_stack_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(s_stack_signal, &sa, nullptr) != 0) s_stack_signal = 0;
    // The view until the emulation thread first answers: the machine as it starts.
    capture_view(s_box.view, false);
    try {
        std::thread t([] {
            while (!s_hb_stop.load()) {
                const uint64_t start = plat_time_mono_ns();
                s_hb_in_tick = true;
                if (!s_hb_stop.load()) watchdog_tick();
                s_hb_in_tick = false;
                // Ten ticks a second, however long the view took to come.
                plat_time_sleep_until_ns(start + 100000000u);
            }
        });
        pthread_setname_np(t.native_handle(), "psx-freeze-hb");
        s_hb_thread = t.native_handle();
        t.detach();
        s_started = true;
        std::atexit([] {
            s_hb_stop = true;
            if (pthread_equal(pthread_self(), s_hb_thread)) return;
            // A tick writes in well under this, even on a loaded machine whose
            // disk takes its time; a stuck one is not waited for.
            const uint64_t until = plat_time_mono_ns() + 5000000000u;
            while (s_hb_in_tick.load() && plat_time_mono_ns() < until)
                plat_time_sleep_until_ns(plat_time_mono_ns() + 1000000u);
        });
    } catch (...) {}
}

// Once a frame, on the emulation thread: the watchdog's view is taken here
// when it asked for one. A picture counts only when the guest changed what is
// shown: a GP0 word since the last blank or a moved display. Blanks alone
// follow guest cycles, so a guest spinning with its display on would otherwise
// never look frozen.
void freeze_heartbeat_note_picture(void) {
    if (s_view_wanted.load(std::memory_order_relaxed)) answer_view_request();
    if (s_arm_wanted.load(std::memory_order_relaxed) && s_arm_wanted.exchange(false)) debug_server_arm_dump_recorders();
    static uint64_t last_gp0 = ~0ull;
    static int64_t last_origin = -1;
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.width <= 0 || di.height <= 0) return;
    const uint64_t gp0 = gpu_get_gp0_count();
    const int64_t origin =
        int64_t(uint32_t(di.x) & 0xFFFF) | int64_t(uint32_t(di.y) & 0xFFFF) << 16 | int64_t(di.depth24 != 0) << 32;
    if (gp0 == last_gp0 && origin == last_origin) return;
    last_gp0 = gp0;
    last_origin = origin;
    s_pictures.fetch_add(1, std::memory_order_relaxed);
}
int freeze_heartbeat_running(void) { return s_started.load() ? 1 : 0; }

void freeze_heartbeat_fatal_dump(const char* reason) {
    static std::atomic<bool> s_fatal_dumped{false};
    if (s_fatal_dumped.exchange(true)) return;
    s_fatal_reason = reason ? reason : "fatal";
    s_last_wedge_kind = WEDGE_FATAL;
    freeze_dump_now(WEDGE_FATAL);
}

}  // extern "C"

uint64_t freeze_parse_dump_frame(const char* text) {
    if (!text || !*text) return 0;
    uint64_t v = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        if (v > 0x1999999999999998ull) return 0;
        v = v * 10 + uint64_t(*p - '0');
    }
    return v;
}

size_t hb_format_cpu_scratchpad(char* buf, size_t size) {
    if (!buf || size < 64) {
        if (buf && size) buf[0] = 0;
        return 0;
    }
    const CPUState* c = debug_cpu_ptr;
    CPUState zero{};
    if (!c) {
        std::memset(&zero, 0, sizeof zero);
        c = &zero;
    }
    char b[1024];
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    std::snprintf(b, sizeof b,
                  "  "
                  "\"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%"
                  "08X\",\"epc\":\"0x%08X\","
                  "\"iec\":%u,\"im2\":%u,\"gpr\":[",
                  debug_cpu_ptr ? debug_live_pc(c) : 0u, c->hi, c->lo, sr, c->cop0[PSX_COP0_CAUSE],
                  c->cop0[PSX_COP0_EPC], sr & 1, (sr >> 10) & 1);
    std::string out = b;
    for (int i = 0; i < 32; i++) {
        std::snprintf(b, sizeof b, "%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
        out += b;
    }
    out += "]},\n  \"scratchpad\":\"";
    if (const uint8_t* sp = memory_get_scratchpad_ptr()) text_hex_into(out, sp, PSX_SCRATCH_BYTES);
    out += "\",\n  \"ram_peeks\":{";
    const bool have = debug_cpu_ptr != nullptr;
    const uint32_t ra = have ? c->gpr[31] & ~3u : 0, s0 = have ? c->gpr[16] & ~3u : 0;
    out += "\"ra\":" + ram_peek(have ? (ra >= 32 ? ra - 32 : ra) : 0, have ? 64 : 0);
    out += ",\"s0\":" + ram_peek(have ? (s0 >= 16 ? s0 - 16 : s0) : 0, have ? 48 : 0);
    uint32_t target = 0, tlen = 0;
    if (have && c->gpr[31] > 7) {
        const uint32_t wa = ra - 8;
        uint32_t w = 0;
        const uint32_t phys = wa & 0x1FFFFFFFu;
        bool got = false;
        if (phys < 0x800000u && g_psx_ram) {
            std::memcpy(&w, g_psx_ram + (phys & g_psx_ram_mask & ~3u), 4);
            got = true;
        } else if (phys >= PSX_P_SCRATCH && phys <= PSX_P_SCRATCH + 0x3FC && memory_get_scratchpad_ptr()) {
            std::memcpy(&w, memory_get_scratchpad_ptr() + (phys - PSX_P_SCRATCH), 4);
            got = true;
        }
        if (got && w >= 0x08000000u && w <= 0x0FFFFFFFu) {
            target = (wa & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
            tlen = 64;
        }
    }
    out += ",\"jal_target\":" + ram_peek(target, tlen);
    std::string ov = ram_peek(0x165000, 64);
    const size_t at = ov.find("0x00165000");
    if (at != std::string::npos) ov.replace(at, 10, "0x80165000");
    out += ",\"overlay_80165000\":" + ov + "}";
    if (out.size() >= size) out.resize(size - 1);
    std::memcpy(buf, out.data(), out.size());
    buf[out.size()] = 0;
    return out.size();
}

bool freeze_dump_now(uint32_t kind) {
    uint32_t expected = 0;
    if (!s_dump_in_progress.compare_exchange_strong(expected, 1)) return false;
    s_last_wedge_kind = kind;
    const uint32_t seq = s_dump_sequence.fetch_add(1);
    char path[128];
    const long long wall = (long long)std::time(nullptr);
    bool ok = false;
    if (freeze_dump_format_path(path, sizeof path, s_backend, wall, seq)) {
        // Gather what needs the emulation thread's stack before writing.
        std::string stack = "[]", samples = "[]";
        if (kind == WEDGE_HARD_FREEZE) {
            stack = main_stack_json();
        } else if ((kind == WEDGE_REENTRY_STORM || kind == WEDGE_SLOW_FRAMES || kind == WEDGE_SPIN_FREEZE) &&
                   !on_main_thread()) {
            samples = "[";
            for (int i = 0; i < 8; i++) {
                samples += (i ? "," : "") + main_stack_json();
                plat_time_sleep_until_ns(plat_time_mono_ns() + 2000000u);
            }
            samples += "]";
        }
        // A machine still reaching frames hands its state over within a second; else it is read here.
        const MachineView v = ask_view(true, std::chrono::milliseconds(1000));
        const HeartbeatSample& s = v.s;
        // Into the diagnostics folder, never the player's working folder; written beside its
        // name and renamed when whole, so a reader never sees half a dump.
        const std::string folder = diag_folder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string whole = folder + "/" + path;
        vantro_atomic_file* af = vantro_atomic_file_begin(whole.c_str(), UINT64_MAX);
        std::FILE* f = vantro_atomic_file_stream(af);
        if (f) {
            // This build keeps no exception re-entry blocks and counts no slow presents: both stay 0.
            std::fprintf(
                f,
                "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%" PRIu64
                ",\n  \"psx_cycle_count\":%" PRIu64
                ",\n  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%" PRIu64
                ",\n  \"dispatch_count\":%d,\n  \"in_exception\":%u,\n  \"exception_entries\":%" PRIu64
                ",\n  \"exception_reentry_blocks\":%" PRIu64
                ",\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n"
                "  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  "
                "\"mc_max_state\":%u,\n"
                "  \"tx_writes\":%u,\n  \"dirty_ram_blocks\":%" PRIu64 ",\n  \"dirty_ram_insns\":%" PRIu64
                ",\n"
                "  \"dirty_pump_max_gap_insns\":%" PRIu64 ",\n  \"dirty_pump_count\":%" PRIu64
                ",\n  \"tcp_send_stall_ms\":%" PRIu64 ",\n  \"tcp_clients_dropped\":0,\n  \"bail_first\":%" PRIu64
                ",\n  \"bail_resolved\":%" PRIu64 ",\n  \"bail_flattened\":%" PRIu64 ",\n  \"bail_anomaly\":%" PRIu64
                ",\n  \"present_slow_count\":0,\n"
                "  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n"
                "  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,"
                "\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n  \"heartbeat_ring\":[\n",
                s_backend, wall, s.frame, s.cycle, s.cur_fn, s.store_pc, s_checks.load(), v.dispatch_depth, s.in_exc,
                v.irq_deliver, s.exc_re, s.sio_stat, s.sio_ctrl, v.card_busy, s.i_stat, v.i_mask, v.mc_max, v.tx_writes,
                v.dirty_blocks, s.dirty_insns, v.pump_max_gap, v.pump_count, s.tcp_ms, v.bail_first, v.bail_resolved,
                v.bail_flattened, v.bail_anomaly, v.vsync_disabled, kind, freeze_wedge_kind_name(kind));
            std::fputs(ring_json("    ").c_str(), f);
            std::fputs("  ],\n  \"wtrace_all\":", f);
            std::fputs(v.wtrace_all.c_str(), f);
            std::fputs(",\n  \"wtrace\":", f);
            std::fputs(v.wtrace.c_str(), f);
            std::fputs(",\n  \"frame_history\":", f);
            std::fputs(v.frames.c_str(), f);
            std::fputs(
                ",\n  \"sio_pc_trace\":[],\n  \"thread_trace\":[],\n  \"restore_trace\":[],\n  \"fn_entry\":[],\n"
                "  \"dirty_block\":[],\n",
                f);
            std::fprintf(f, "  \"main_stack\":%s,\n  \"main_stack_samples\":%s\n,\n", stack.c_str(), samples.c_str());
            std::fputs(v.cpu.c_str(), f);
            std::fputs("\n}\n", f);
            ok = vantro_atomic_file_commit(af) == 1;
        } else {
            vantro_atomic_file_abort(af);
        }
    }
    s_dump_in_progress = 0;
    return ok;
}

void handle_freeze_check(uint32_t id, const char* line) {
    int32_t window = dbg_int_arg(line, "window", 256);
    window = window < 2 ? 1 : window > 65536 ? 65536 : window;
    JsonWriter w = dbg_reply(id);
    w.key("current_func").hex(g_debug_current_func_addr).key("last_store_pc").hex(g_debug_last_store_pc);
    w.member("in_exception", psx_get_in_exception()).key("i_stat").hex(i_stat).key("i_mask").hex(i_mask);
    w.member("dirty_ram_blocks", g_dirty_ram_blocks_run).member("dirty_ram_insns", g_dirty_ram_insns_run);
    w.member("dirty_ram_aborts", g_dirty_ram_aborts).member("dirty_ram_guard_yields", g_dirty_ram_guard_yields);
    w.member("fn_entry_total", 0).member("psx_cycle_count", psx_get_cycle_count()).member("frame_count", s_frame_count);
    w.member("paused", debug_run_paused()).member("step_count", debug_run_step_count());
    w.member("run_to", 0).member("client_connected", 0).member("window", window);
    w.member("recent_func_min", 0).member("recent_func_max", 0).member("recent_total", 0);
    w.key("hist").begin_array().end_array();
    dbg_send_line(w.end_object().text());
}

void handle_capture_freeze(uint32_t id, const char* line) {
    int32_t f;
    if (dbg_has_int_arg(line, "frame", &f) && f >= 0) g_capture_freeze_frame = uint32_t(f);
    const uint32_t cur = uint32_t(s_frame_count);
    JsonWriter w = dbg_reply(id);
    w.member("freeze_frame", g_capture_freeze_frame).member("cur_frame", cur);
    w.member("frozen", g_capture_freeze_frame && cur >= g_capture_freeze_frame ? 1 : 0);
    dbg_send_line(w.end_object().text());
}
