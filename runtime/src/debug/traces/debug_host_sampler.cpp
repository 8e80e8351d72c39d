// The host sampling profiler: a sampler thread of its own wakes every
// millisecond and signals the emulation thread; the handler, on that thread,
// takes the interrupted instruction pointer from its signal context and
// appends one record to a fixed ring. The handler only stores plain
// integers, so it is safe whatever it interrupts; the commands bin the ring
// afterwards. The tick's timer runs on the sampler's core: a timer of the
// emulation thread's own would cost that thread its interrupt and re-arming
// every tick as well, several times the signal (on a virtual machine above
// all, where each is a trip to the host).
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "common/log.h"
#include "debug/server/debug_internal.h"
#include "psx_dispatch.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_render_pass.h"

namespace {

struct HostSample {
    uint64_t pc_offset;
    uint32_t frame, render_pass, guest_fn, in_exception;
};
static_assert(sizeof(HostSample) == 24, "the dump file's record");

constexpr uint64_t RING = 1u << 20;
constexpr int SAMPLE_SIGNAL = SIGPROF;

HostSample* s_ring = nullptr;
volatile uint64_t s_seq = 0;
uintptr_t s_image_base = 0;
std::atomic<bool> s_supported{false}, s_stopped{false};
std::mutex s_sample_lock;  // a tick's signal is sent under it, so none follows the stop
pid_t s_target = 0;

// Runs on the emulation thread, interrupting it anywhere.
void on_sample_signal(int, siginfo_t*, void* uctx) {
    if (s_stopped.load(std::memory_order_relaxed) || !s_ring) return;
    const int saved_errno = errno;
    uintptr_t pc = 0;
#if defined(__x86_64__)
    pc = uintptr_t(static_cast<ucontext_t*>(uctx)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    pc = uintptr_t(static_cast<ucontext_t*>(uctx)->uc_mcontext.pc);
#else
    (void)uctx;
#endif
    const uint64_t q = s_seq;
    HostSample& s = s_ring[q & (RING - 1)];
    s.pc_offset = pc >= s_image_base ? pc - s_image_base : 0;
    s.frame = uint32_t(s_frame_count);
    s.render_pass = g_psx_render_pass_active ? 1 : 0;
    s.guest_fn = g_psx_last_fn_entry;
    s.in_exception = psx_get_in_exception() ? 1 : 0;
    s_seq = q + 1;
    errno = saved_errno;
}

// The image this code is linked into: the executable.
uintptr_t own_image_base() {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&on_sample_signal), &info) ? uintptr_t(info.dli_fbase) : 0;
}

bool frame_kept(uint32_t frame, int32_t lo, int32_t hi) {
    return !((lo >= 0 && frame < uint32_t(lo)) || (hi >= 0 && frame > uint32_t(hi)));
}

std::string module_of(uint64_t offset) {
    if (!offset) return "(non-image pc)";
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(s_image_base + offset), &info) || !info.dli_fbase) return "(unknown)";
    if (uintptr_t(info.dli_fbase) == s_image_base) return "(exe)";
    if (!info.dli_fname || !*info.dli_fname) return "(unknown)";
    const char* slash = std::strrchr(info.dli_fname, '/');
    return std::string(slash ? slash + 1 : info.dli_fname).substr(0, 95);
}

}  // namespace

void host_sampler_stop() {
    if (!s_supported.load()) return;
    std::lock_guard<std::mutex> hold(s_sample_lock);
    s_stopped = true;
}

namespace {

void sampler_main() {
    pthread_setname_np(pthread_self(), "psx-sampler");
    const pid_t pid = getpid();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        // Absolute ticks: a late wake does not stretch the period after it,
        // and a stall (a stopped process) is not made up by a burst.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            next.tv_sec++;
        }
        if (next.tv_sec < now.tv_sec || (next.tv_sec == now.tv_sec && next.tv_nsec < now.tv_nsec)) next = now;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
        std::lock_guard<std::mutex> hold(s_sample_lock);
        if (s_stopped) return;
        syscall(SYS_tgkill, pid, s_target, SAMPLE_SIGNAL);
    }
}

void* sampler_thread(void*) {
    sampler_main();
    return nullptr;
}

}  // namespace

void host_sampler_start() {
    if (s_supported.load() || s_stopped.load()) return;
    // Fresh zeroed pages: a run pays only for the samples it takes.
    if (!s_ring) s_ring = static_cast<HostSample*>(std::calloc(RING, sizeof(HostSample)));
    if (!s_ring) {
        PSX_W(MAIN, "host sampler ring unavailable (out of memory)\n");
        return;
    }
    s_image_base = own_image_base();
    struct sigaction sa {};
    sa.sa_sigaction = on_sample_signal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SAMPLE_SIGNAL, &sa, nullptr) != 0) return;
    s_target = pid_t(syscall(SYS_gettid));
    // The sampler's own signals are the emulation thread's alone.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread{};
    const int bad = pthread_create(&thread, nullptr, sampler_thread, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (bad) return;
    // The ordinary policy on purpose: a real-time thread wakes on the core it
    // last ran on, and when that is the emulation thread's it takes the core
    // from it every tick; an ordinary one is woken on an idle core.
    pthread_detach(thread);
    s_supported = true;
    std::atexit(host_sampler_stop);
}

int host_sampler_supported() { return s_supported.load() && !s_stopped.load() ? 1 : 0; }
uint64_t host_sampler_seq() { return s_seq; }
uintptr_t host_sampler_image_base() { return s_image_base; }

int host_sampler_get(uint64_t seq, HostSample* out) {
    const uint64_t now = s_seq;
    if (!s_ring || seq >= now || now - seq > RING) return 0;
    *out = s_ring[seq & (RING - 1)];
    return 1;
}

namespace {
constexpr int BINS = 4096, MODULES = 24;
uint64_t s_bin_off[BINS];
uint32_t s_bin_cnt[BINS];
}  // namespace

void handle_host_profile(uint32_t id, const char* line) {
    const int32_t since = dbg_int_arg(line, "since", -1), frames = dbg_int_arg(line, "frames", -1);
    const int32_t lo = dbg_int_arg(line, "frame_lo", -1), hi = dbg_int_arg(line, "frame_hi", -1);
    const int32_t pass = dbg_int_arg(line, "pass", -1);
    int32_t top = dbg_int_arg(line, "top", 60);
    top = top < 1 ? 1 : top > 400 ? 400 : top;
    const uint64_t seq = host_sampler_seq();
    const uint64_t oldest = seq > RING ? seq - RING : 0;
    const uint64_t start = since >= 0 && uint64_t(since) > oldest ? uint64_t(since) : oldest;
    int bins = 0;
    uint64_t samples = 0, unbinned = 0;
    for (uint64_t q = start; q < seq; q++) {
        HostSample s;
        if (!host_sampler_get(q, &s)) continue;
        if (frames > 0 && int32_t(s.frame - (uint32_t(s_frame_count) - uint32_t(frames))) < 0) continue;
        if (!frame_kept(s.frame, lo, hi)) continue;
        if (pass >= 0 && s.render_pass != uint32_t(pass)) continue;
        samples++;
        int b = 0;
        while (b < bins && s_bin_off[b] != s.pc_offset) b++;
        if (b == bins) {
            if (bins == BINS) {
                unbinned++;
                continue;
            }
            s_bin_off[bins] = s.pc_offset;
            s_bin_cnt[bins++] = 0;
        }
        s_bin_cnt[b]++;
    }
    std::string mod_name[MODULES];
    uint64_t mod_sum[MODULES] = {};
    int mods = 0;
    for (int b = 0; b < bins; b++) {
        const std::string name = module_of(s_bin_off[b]);
        int m = 0;
        while (m < mods && mod_name[m] != name) m++;
        if (m == mods) {
            if (mods == MODULES) m = MODULES - 1;
            else mod_name[mods++] = name;
        }
        mod_sum[m] += s_bin_cnt[b];
    }
    char hex[24];
    JsonWriter w = dbg_reply(id);
    w.member("supported", int32_t(host_sampler_supported())).member("seq", seq);
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(host_sampler_image_base()));
    w.member("image_base", hex).member("samples", samples).member("unbinned", unbinned).key("top").begin_array();
    for (int32_t n = 0; n < top; n++) {
        int best = -1;
        for (int i = 0; i < bins; i++)
            if (s_bin_cnt[i] && (best < 0 || s_bin_cnt[i] > s_bin_cnt[best])) best = i;
        if (best < 0) break;
        std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(s_bin_off[best]));
        w.begin_array().str(hex).num(uint32_t(s_bin_cnt[best])).end_array();
        s_bin_cnt[best] = 0;
    }
    w.end_array().key("modules").begin_array();
    for (int m = 0; m < mods; m++) w.begin_array().str(mod_name[m]).num(uint64_t(mod_sum[m])).end_array();
    dbg_send_line(w.end_array().end_object().text());
}

void handle_hr_profile_dump(uint32_t id, const char* line) {
    if (!dbg_has_key(line, "path")) return dbg_error(id, "missing path");
    const std::string path = dbg_str_arg(line, "path", 512);
    if (path.empty()) return dbg_error(id, "missing path");
    const int32_t lo = dbg_int_arg(line, "frame_lo", -1), hi = dbg_int_arg(line, "frame_hi", -1);
    const uint64_t seq = host_sampler_seq();
    std::string full;
    const char* why = nullptr;
    std::FILE* f = dbg_open_output(path, &full, &why);
    if (!f) return dbg_error(id, "open failed");
    uint64_t written = 0;
    for (uint64_t q = seq > RING ? seq - RING : 0; q < seq; q++) {
        HostSample s;
        if (!host_sampler_get(q, &s) || !frame_kept(s.frame, lo, hi)) continue;
        if (std::fwrite(&s, sizeof s, 1, f) != 1) {
            std::fclose(f);
            return dbg_error(id, "write failed");
        }
        written++;
    }
    if (std::fclose(f) != 0) return dbg_error(id, "close failed");
    JsonWriter w = dbg_reply(id);
    w.member("supported", int32_t(host_sampler_supported())).member("schema", 2).member("record_bytes", 24);
    w.member("guest_pc_kind", "last_entered_function").key("image_base").hex(uint64_t(host_sampler_image_base()), 1);
    dbg_send_line(w.member("seq", uint64_t(seq)).member("written", uint64_t(written)).end_object().text());
}
