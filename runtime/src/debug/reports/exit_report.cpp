#include "debug/reports/exit_report.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <string>

#include <execinfo.h>
#include <pthread.h>

#include <exception>

#include "common/log.h"
#include "cpu_state.h"
#include "psx_ram.h"
#include "debug/commands/debug_probes.h"
#include "psx_debug_server.h"
#include "psx_exit_trace.h"
#include "platform/plat_signal.h"
#include "present/frame/present_telemetry.h"
#include "psx_dispatch.h"
#include "psx_bios.h"
#include "psx_cdrom.h"
#include "psx_host_wait.h"
#include "psx_memory.h"
#include "psx_irq.h"
#include "state/start_refusal.h"

extern "C" {
const char* g_psx_fatal_reason = nullptr;
}

namespace {

// How long a signalled session may take over its teardown before it is cut short.
constexpr int kSoftExitGraceMs = 900;
constexpr int kTeardownMax = 32;
constexpr size_t kSafeBufBytes = 16384;

struct ReportState {
    const char* path = "psx_last_run_report.json";
    const char* teardown[kTeardownMax] = {};
    int teardown_n = 0;
    volatile std::sig_atomic_t session_running = 0;
    volatile std::sig_atomic_t soft_pending = 0;
};
ReportState s_rep;

constexpr uint32_t kUnknownRing = 65536, kUnknownSlots = 1024;
struct UnknownTarget {
    uint32_t phys;
    uint64_t count;
};
UnknownDispatchRecord s_unknown_ring[kUnknownRing];
uint64_t s_unknown_seq = 0;
UnknownTarget s_unknown_unique[kUnknownSlots];
int32_t s_unknown_unique_count = 0;

std::atomic<int> s_crash_once{0};
char s_signal_reason[64];
char s_safe_buf[kSafeBufBytes];

// ---- Signal-safe formatting: no locale, no allocation, no stdio ----
struct SafeOut {
    char* buf;
    size_t size, len;
    void put(const char* s) {
        while (*s && len + 1 < size) buf[len++] = *s++;
        buf[len] = '\0';
    }
    void put_u64(unsigned long long v) {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n > 0 && len + 1 < size) buf[len++] = tmp[--n];
        buf[len] = '\0';
    }
    void put_hex32(uint32_t v) {
        static const char digits[] = "0123456789ABCDEF";
        put("\"0x");
        for (int i = 7; i >= 0; i--) {
            const char c[2] = {digits[(v >> (4 * i)) & 15], 0};
            put(c);
        }
        put("\"");
    }
    // Quote, backslash and control characters are escaped or dropped.
    void put_string(const char* s) {
        put("\"");
        for (; s && *s; ++s) {
            const unsigned char c = static_cast<unsigned char>(*s);
            if (c < 32) continue;
            const char one[3] = {c == '"' || c == '\\' ? '\\' : char(c), char(c), 0};
            put(c == '"' || c == '\\' ? one : one + 1);
        }
        put("\"");
    }
};

void put_cpu(SafeOut& o) {
    const CPUState* cpu = debug_cpu_ptr;
    if (!cpu) {
        o.put("  \"cpu\": null");
        return;
    }
    o.put("  \"cpu\": {\"pc\": ");
    o.put_hex32(cpu->pc);
    o.put(", \"hi\": ");
    o.put_hex32(cpu->hi);
    o.put(", \"lo\": ");
    o.put_hex32(cpu->lo);
    o.put(", \"sr\": ");
    o.put_hex32(cpu->cop0[12]);
    o.put(", \"cause\": ");
    o.put_hex32(cpu->cop0[13]);
    o.put(", \"epc\": ");
    o.put_hex32(cpu->cop0[14]);
    o.put(", \"iec\": ");
    o.put_u64(cpu->cop0[12] & 1u);
    o.put(", \"im2\": ");
    o.put_u64((cpu->cop0[12] >> 10) & 1u);
    o.put(", \"gpr\": [");
    for (int i = 0; i < 32; i++) {
        if (i) o.put(",");
        o.put_hex32(cpu->gpr[i]);
    }
    o.put("]}");
}

void put_head(SafeOut& o, const char* reason) {
    o.put("{\n  \"reason\": ");
    o.put_string(reason && *reason ? reason : "(unknown)");
    o.put(",\n  \"exit_origin\": ");
    o.put_string(psx_crash_trace_exit_origin());
    o.put(",\n  \"frame\": ");
    o.put_u64(s_frame_count);
    o.put(",\n  \"dispatch_depth\": ");
    o.put_u64(uint64_t(g_psx_dispatch_depth < 0 ? 0 : g_psx_dispatch_depth));
    o.put(",\n");
}

void put_teardown(SafeOut& o) {
    o.put("  \"teardown\": [");
    // Whole entries only, with room left for the closing bracket.
    for (int i = 0; i < s_rep.teardown_n; i++) {
        const size_t need = std::strlen(s_rep.teardown[i]) * 2 + 5;
        if (o.len + need + 2 >= o.size) break;
        if (i) o.put(", ");
        o.put_string(s_rep.teardown[i]);
    }
    o.put("]");
}

// Where a peek's bytes come from: the scratchpad or main RAM, cut at their end.
uint32_t peek_source(uint32_t addr, uint32_t len, const uint8_t** src) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    *src = nullptr;
    if ((addr & 0x1FFFFC00u) == 0x1F800000u) {
        const uint8_t* sp = memory_get_scratchpad_ptr();
        if (!sp) return 0;
        const uint32_t off = phys & 0x3FFu;
        *src = sp + off;
        return std::min(len, 1024 - off);
    }
    if (phys < 0x800000u && g_psx_ram) {
        const uint32_t off = phys & g_psx_ram_mask;
        if (off >= g_psx_ram_size) return 0;
        *src = g_psx_ram + off;
        return std::min(len, g_psx_ram_size - off);
    }
    return 0;
}

void crash_handler(int sig) { psx_signal_handler(sig); }
// The kernel hands a process signal to any thread; the soft exit's flags
// belong to the thread that runs the session, which installed the handlers.
pthread_t s_soft_owner;
void soft_handler(int sig) {
    if (!pthread_equal(pthread_self(), s_soft_owner)) {
        pthread_kill(s_soft_owner, sig);
        return;
    }
    psx_soft_exit_handler(sig);
}

void fatal_halt_report(const char* reason) {
    if (!g_psx_fatal_reason) g_psx_fatal_reason = reason ? reason : "(fatal)";
    psx_crash_trace_dump(g_psx_fatal_reason, nullptr);
    freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    int listening = 0, err = 0;
    unsigned port = 0;
    debug_server_get_status(&listening, &port, &err);
    if (!listening) return;  // the core ends the process
    PSX_E(NONE,
          "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %u for post-mortem ring "
          "queries.\n",
          g_psx_fatal_reason, port);
    std::fflush(stderr);
    for (;;) {
        debug_server_poll();
        psx_host_sleep_ms(1);
    }
}

}  // namespace

extern "C" {

size_t psx_run_report_format_signal_safe(char* buf, size_t size, const char* reason) {
    if (!buf || size == 0) return 0;
    // The closing "\n}\n" always fits: the body is written into less.
    constexpr size_t kClosing = 3;
    if (size <= kClosing) {
        buf[0] = '\0';
        return 0;
    }
    SafeOut o{buf, size - kClosing, 0};
    buf[0] = '\0';
    put_head(o, reason);
    o.put("  \"async_signal_safe\": 1,\n");
    put_cpu(o);
    o.put(",\n");
    put_teardown(o);
    o.size = size;
    o.put("\n}\n");
    return o.len;
}

static size_t format_piece(char* buf, size_t size, void (*put)(SafeOut&)) {
    if (!buf || !size) return 0;
    SafeOut o{buf, size, 0};
    buf[0] = '\0';
    put(o);
    return o.len;
}

size_t psx_run_report_cpu_json(char* buf, size_t size) { return format_piece(buf, size, put_cpu); }
size_t psx_run_report_teardown_json(char* buf, size_t size) { return format_piece(buf, size, put_teardown); }

int psx_run_report_peek_word(uint32_t addr, uint32_t* word) {
    const uint8_t* w = nullptr;
    if (peek_source(addr, 4, &w) != 4) return 0;
    *word = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
    return 1;
}

const char* psx_run_report_path(void) { return s_rep.path; }

// The report's reason for an exit a soft signal asked for.
static const char* soft_exit_reason(int sig) {
    return sig == SIGINT ? "signal_sigint" : sig == SIGTERM ? "signal_sigterm" : "signal_soft";
}

void psx_soft_exit_handler(int sig) {
    psx_crash_trace_set_exit_origin(soft_exit_reason(sig));
    if (s_rep.session_running && !s_rep.soft_pending) {
        // The session ends through its own teardown at the next block boundary;
        // should it be held somewhere that never gets there, the alarm ends it.
        s_rep.soft_pending = sig;
        psx_scheduler_request_stop(PSX_STOP_REQUESTED);
        plat::signal_alarm_after_ms(kSoftExitGraceMs);
        return;
    }
    // Nothing to tear down (or a second signal): report from here and leave.
    const size_t n = psx_run_report_format_signal_safe(s_safe_buf, sizeof s_safe_buf, soft_exit_reason(sig));
    plat::signal_safe_write_file_or_say(s_rep.path, s_safe_buf, n, "the run report");
    plat::signal_safe_exit(0);
}

// The teardown did not finish within its grace: report and leave at once.
static void psx_soft_exit_alarm_handler(int) {
    plat::signal_safe_write_stderr("psxvantro: the session did not end in time after the signal; leaving now\n");
    const size_t n = psx_run_report_format_signal_safe(s_safe_buf, sizeof s_safe_buf, "signal_teardown_timeout");
    plat::signal_safe_write_file_or_say(s_rep.path, s_safe_buf, n, "the run report");
    plat::signal_safe_exit(0);
}

void psx_signal_handler(int sig) {
    // One crash report per process: a second fault (another thread, or inside
    // this handler) goes straight to the default action.
    if (s_crash_once.exchange(1) != 0) plat::signal_reraise_default(sig);
    SafeOut o{s_signal_reason, sizeof s_signal_reason, 0};
    s_signal_reason[0] = '\0';
    o.put("signal_");
    o.put_u64(unsigned(sig));
    if (!g_psx_fatal_reason) g_psx_fatal_reason = s_signal_reason;
    const size_t n = psx_run_report_format_signal_safe(s_safe_buf, sizeof s_safe_buf, s_signal_reason);
    plat::signal_safe_write_file_or_say(s_rep.path, s_safe_buf, n, "the run report");
    plat::signal_safe_write_stderr("psxvantro: fatal signal; run report written\n");
    plat::signal_reraise_default(sig);
}

void psx_atexit_handler(void) {
    // A session a signal ended leaves through exit(), but the signal is why.
    if (!g_psx_fatal_reason)
        psx_crash_trace_dump(s_rep.soft_pending ? soft_exit_reason(s_rep.soft_pending) : "atexit", nullptr);
}

// A terminate (a thread object destroyed while its thread runs, most often)
// says on which thread and from where before the abort's report: the abort
// alone shows neither.
[[noreturn]] static void terminate_handler() {
    char name[32] = "?";
    pthread_getname_np(pthread_self(), name, sizeof name);
    PSX_E(MAIN, "terminate on thread %s%s; its stack:\n", name,
          std::current_exception() ? " with an exception in flight" : "");
    std::fflush(stderr);
    void* frames[48];
    backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
    std::abort();
}

int psx_crash_trace_install_handlers(void) {
    static bool installed = false;
    if (installed) return 0;
    installed = true;
    s_soft_owner = pthread_self();
    plat::signal_install(SIGINT, soft_handler, false);
    plat::signal_install(SIGTERM, soft_handler, false);
    plat::signal_install(SIGALRM, psx_soft_exit_alarm_handler, false);
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) plat::signal_install(sig, crash_handler, true);
    // A write past the file-size limit fails as a full disk does, and its writer says so and cleans up.
    std::signal(SIGXFSZ, SIG_IGN);
    g_psx_fatal_halt_hook = fatal_halt_report;
    std::set_terminate(terminate_handler);
    return std::atexit(psx_atexit_handler);
}

size_t psx_run_report_ram_peek(char* out, size_t size, const char* name, uint32_t addr, uint32_t len, int comma) {
    if (!out || size == 0) return 0;
    const uint8_t* src = nullptr;
    len = peek_source(addr, len > 64 ? 64 : len, &src);
    int n = std::snprintf(out, size, "%s\"%s\": {\"addr\": \"0x%08X\", \"len\": %u, \"hex\": \"", comma ? ", " : "",
                          name, addr, len);
    static const char digits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < len && size_t(n) + 3 < size; i++) {
        out[n++] = digits[src[i] >> 4];
        out[n++] = digits[src[i] & 15];
    }
    if (size_t(n) + 3 < size) {
        out[n++] = '"';
        out[n++] = '}';
    }
    out[n] = '\0';
    return size_t(n);
}

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
    const uint64_t seq = s_unknown_seq++;
    s_unknown_ring[seq % kUnknownRing] = UnknownDispatchRecord{seq, addr, phys, ra, a0, a1, uint32_t(s_frame_count)};
    if (!phys) return;  // 0 marks an empty slot: never a target of its own
    for (uint32_t i = 0; i < 512; i++) {
        for (uint32_t k = 0; k < 2; k++) {
            UnknownTarget& t = s_unknown_unique[((phys >> 2) + 2 * i + k) % kUnknownSlots];
            if (t.phys == phys) {
                t.count++;
                return;
            }
            if (t.phys == 0) {
                t = UnknownTarget{phys, 1};
                s_unknown_unique_count++;
                return;
            }
        }
    }
}

void crash_trace_unknown_get(UnknownDispatchRecord* out, uint32_t index) {
    if (out) *out = s_unknown_ring[index % kUnknownRing];
}
uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }
int32_t crash_trace_unknown_unique_count(void) { return s_unknown_unique_count; }
int crash_trace_unknown_unique_get(uint32_t slot, uint32_t* phys, uint64_t* count) {
    if (slot >= kUnknownSlots) return 0;
    if (phys) *phys = s_unknown_unique[slot].phys;
    if (count) *count = s_unknown_unique[slot].count;
    return 1;
}

void psx_exit_report_set_session_running(int running) { s_rep.session_running = running ? 1 : 0; }
int psx_exit_report_soft_exit_pending(void) { return int(s_rep.soft_pending); }

void psx_run_report_note_teardown(const char* step) {
    if (step && s_rep.teardown_n < kTeardownMax) s_rep.teardown[s_rep.teardown_n++] = step;
}
int psx_run_report_teardown_count(void) { return s_rep.teardown_n; }

void psx_run_report_set_path(const char* path) { s_rep.path = path ? path : "psx_last_run_report.json"; }

}  // extern "C"
