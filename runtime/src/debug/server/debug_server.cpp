// Debug server transport and request execution. The I/O thread accepts
// loopback connections and reads their request lines; the exec thread hands
// each line to the emulation thread through the owner mailbox and sends the
// reply. Commands only ever run on the emulation thread.
#include "psx_debug_server.h"
#include "common/env_registry.h"
#include "common/log.h"
#include "psx_irq_diag.h"
#include "psx_memory.h"
#include "psx_sio.h"

#include <atomic>
#include <bit>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "cpu_state.h"
#include "psx_core_observer.h"
#include "psx_ram.h"
#include "debug/traces/write_digest.h"
#include "debug/server/command_reply.h"
#include "debug/server/debug_internal.h"
#include "debug/server/line_reader.h"
#include "debug/traces/guest_cycle_profile.h"
#include "debug/reports/exit_report.h"
#include "psx_exit_trace.h"
#include "debug/server/owner_mailbox.h"
#include "platform/plat_socket.h"
#include "platform/plat_time.h"
#include "psx_dispatch.h"
#include "psx_event_hooks.h"
#include "psx_pgxp.h"
#include "psx_spu.h"

using vantro::diagnostics::MailboxReply;

namespace {

constexpr int DEFAULT_PORT = 4370;
constexpr int READ_DEADLINE_MS = 5000;
constexpr uint32_t CALL_TIMEOUT_MS = 30000;
constexpr int MAX_CONNECTIONS = 16;
// Replies a client has not taken yet: sent by the I/O thread as its socket
// takes them, dropped after the deadline; beyond the count, new ones are dropped.
constexpr int MAX_PENDING_REPLIES = 32;
constexpr uint64_t REPLY_DEADLINE_MS = 15000;
const char PONG_LINE[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
const char BUSY_LINE[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

int s_listen = PLAT_SOCK_INVALID;
int s_port = DEFAULT_PORT;
int s_listen_err = 0;
VdOwnerMailbox* s_owner_mailbox = nullptr;
std::thread s_io_thread;
std::thread s_exec_thread;
std::atomic<int> s_io_running{0};
DebugServerShutdownFn s_host_shutdown = nullptr;
std::atomic<uint64_t> s_tcp_send_stall_ms{0};
std::atomic<uint64_t> s_refused{0};
std::atomic<uint64_t> s_cut_replies{0};
std::atomic<uint64_t> s_replies_done{0};
std::mutex s_done_mu;
std::condition_variable s_done_cv;

bool s_quit_requested = false;
bool s_history_inited = false;
uint64_t s_reply_limit = vantro::diagnostics::OwnerMailboxOptions::psx().max_reply_bytes;

// Lines waiting for the emulation thread, each with its connection.
struct Job {
    int sock;
    std::string line;
};
std::mutex s_jobs_mu;
std::condition_variable s_jobs_cv;
std::deque<Job> s_jobs;

// The request id as every reply echoes it: the quoted key "id", spaces and
// colons, one quote, then a signed number in automatic base.
int32_t request_id(const char* line) { return dbg_int_arg(line, "id", 0); }

void send_text(int sock, const char* data, size_t len) {
    const uint64_t t0 = plat_time_mono_ns();
    plat_sock_send_all(sock, data, len, 2000, 15000);
    s_tcp_send_stall_ms += (plat_time_mono_ns() - t0) / 1000000u;
}

struct PendingReply {
    int sock;
    std::string data;
    size_t sent;
    uint64_t deadline_ns;
};
std::mutex s_out_mu;
std::vector<PendingReply> s_out;

// Sends what the socket takes now; true when the whole reply has gone or the
// client is gone.
bool send_without_waiting(PendingReply& p) {
    while (p.sent < p.data.size()) {
        const long n = plat_sock_send_some(p.sock, p.data.data() + p.sent, p.data.size() - p.sent);
        if (n == -2) return false;
        if (n <= 0) return true;
        p.sent += size_t(n);
    }
    return true;
}

// Hands a reply to its client without ever waiting on the client's socket:
// a client that does not read holds up nobody but itself.
void deliver(int sock, std::string data) {
    PendingReply p{sock, std::move(data), 0, plat_time_mono_ns() + REPLY_DEADLINE_MS * 1000000u};
    if (send_without_waiting(p)) {
        plat_sock_close(sock);
        return;
    }
    std::lock_guard<std::mutex> lk(s_out_mu);
    if (s_out.size() >= size_t(MAX_PENDING_REPLIES)) {
        plat_sock_close(sock);
        s_cut_replies++;
        return;
    }
    s_out.push_back(std::move(p));
}

// One pass of the I/O thread over the replies waiting: sends what the ready
// sockets take, closes the finished and the late.
void service_pending(const PlatPollEntry* fds, size_t n) {
    std::lock_guard<std::mutex> lk(s_out_mu);
    const uint64_t now = plat_time_mono_ns();
    size_t keep = 0;
    for (size_t i = 0; i < s_out.size(); i++) {
        PendingReply& p = s_out[i];
        const bool done = (i < n && fds[i].ready && send_without_waiting(p)) || now >= p.deadline_ns;
        if (done) {
            plat_sock_close(p.sock);
            continue;
        }
        if (keep != i) s_out[keep] = std::move(p);
        keep++;
    }
    s_out.resize(keep);
}

void note_reply_done() {
    {
        std::lock_guard<std::mutex> lk(s_done_mu);
        s_replies_done++;
    }
    s_done_cv.notify_all();
}

void exec_thread_main() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lk(s_jobs_mu);
            s_jobs_cv.wait(lk, [] { return !s_jobs.empty() || !s_io_running.load(); });
            if (s_jobs.empty()) return;
            job = std::move(s_jobs.front());
            s_jobs.pop_front();
        }
        VdMailboxResult* r = vd_owner_mailbox_call(s_owner_mailbox, job.line.c_str(), CALL_TIMEOUT_MS);
        std::string out;
        if (!r || vd_mailbox_result_status(r) != 0) {
            out.assign(BUSY_LINE, sizeof BUSY_LINE - 1);
        } else if (vd_mailbox_result_overflow(r)) {
            // Never hand out a cut reply as if it were whole.
            s_cut_replies++;
            char msg[96];
            const int n = std::snprintf(msg, sizeof msg, "{\"id\":%d,\"ok\":false,\"error\":\"reply too large\"}\n",
                                        request_id(job.line.c_str()));
            out.assign(msg, size_t(n));
        } else if (vd_mailbox_result_size(r)) {
            out.assign(vd_mailbox_result_data(r), vd_mailbox_result_size(r));
        }
        vd_mailbox_result_destroy(r);
        deliver(job.sock, std::move(out));
        note_reply_done();
    }
}

struct Conn {
    int sock = PLAT_SOCK_INVALID;
    uint64_t deadline_ns = 0;
    DebugLineBuffer in;
};

void refuse(Conn& c, const char* reply) {
    if (reply) {
        send_text(c.sock, reply, std::strlen(reply));
        plat_sock_close_after_reply(c.sock, 200);
    } else {
        plat_sock_close(c.sock);
    }
    c.sock = PLAT_SOCK_INVALID;
    s_refused++;
}

// A whole line has arrived: answer a liveness probe here, queue the rest.
void finish_line(Conn& c, size_t len) {
    std::string line(c.in.buf, len);
    const int sock = c.sock;
    c.sock = PLAT_SOCK_INVALID;
    if (line.find("\"ping\"") != std::string::npos) {
        send_text(sock, PONG_LINE, sizeof PONG_LINE - 1);
        plat_sock_close(sock);
        return;
    }
    if (line.empty()) {
        plat_sock_close(sock);
        return;
    }
    {
        std::lock_guard<std::mutex> lk(s_jobs_mu);
        s_jobs.push_back(Job{sock, std::move(line)});
    }
    s_jobs_cv.notify_one();
}

void read_some(Conn& c) {
    size_t len = 0;
    switch (debug_line_read(c.sock, c.in, &len)) {
    case DebugLineRead::kWaiting: return;
    case DebugLineRead::kLine: return finish_line(c, len);
    case DebugLineRead::kTooLong:
        return refuse(c, "{\"id\":0,\"ok\":false,\"error\":\"request line longer than 8191 bytes\"}\n");
    case DebugLineRead::kClosed:  // closed or failed before a whole line: no reply
        plat_sock_close(c.sock);
        c.sock = PLAT_SOCK_INVALID;
        return;
    }
}

// A connection that has sent nothing for this long may give its slot away.
constexpr uint64_t IDLE_YIELD_NS = 200000000u;

bool yields_slot(const Conn& c, uint64_t now) {
    return c.in.fill == 0 && now + uint64_t(READ_DEADLINE_MS) * 1000000u >= c.deadline_ns + IDLE_YIELD_NS;
}

// A free slot, else the idle connection that came first, else the one that
// has been sending its line longest: connections that send half a line and
// stop hold up no newcomer (a client sends its whole line at once, and a
// line already there is read at its accept, so it never needs the slot long).
Conn* slot_for_newcomer(std::vector<Conn>& conns) {
    const uint64_t now = plat_time_mono_ns();
    Conn* idle = nullptr;
    Conn* oldest = nullptr;
    for (Conn& c : conns) {
        if (c.sock < 0) return &c;
        if (yields_slot(c, now) && (!idle || c.deadline_ns < idle->deadline_ns)) idle = &c;
        if (!oldest || c.deadline_ns < oldest->deadline_ns) oldest = &c;
    }
    return idle ? idle : oldest;
}

void io_thread_main() {
    std::vector<Conn> conns(MAX_CONNECTIONS);
    const long own_uid = plat_sock_own_uid();
    constexpr size_t kReadSlots = MAX_CONNECTIONS + 1;
    while (s_io_running.load()) {
        PlatPollEntry fds[kReadSlots + MAX_PENDING_REPLIES];
        for (int i = 0; i < MAX_CONNECTIONS; i++)
            fds[i + 1] = PlatPollEntry{conns[size_t(i)].sock, conns[size_t(i)].sock >= 0, false};
        // Newcomers are always taken: a full table gives its oldest half-sent line away.
        fds[0] = PlatPollEntry{s_listen, true, false};
        size_t pending = 0;
        {
            std::lock_guard<std::mutex> lk(s_out_mu);
            for (const PendingReply& p : s_out) fds[kReadSlots + pending++] = PlatPollEntry{p.sock, true, false, true};
        }
        // Replies queued meanwhile are picked up within a short wait.
        if (plat_sock_poll(fds, kReadSlots + pending, pending ? 20 : 50) < 0) {
            plat_time_sleep_until_ns(plat_time_mono_ns() + 5000000u);
            continue;
        }
        if (!s_io_running.load()) break;
        service_pending(fds + kReadSlots, pending);
        for (int i = 0; i < MAX_CONNECTIONS; i++)
            if (fds[i + 1].ready && conns[size_t(i)].sock >= 0) read_some(conns[size_t(i)]);
        if (fds[0].ready) {
            for (Conn* slot = slot_for_newcomer(conns); slot; slot = slot_for_newcomer(conns)) {
                Conn& c = *slot;
                const int s = plat_sock_accept(s_listen);
                if (s < 0) break;
                const long uid = plat_sock_peer_uid(s);
                if (uid != own_uid) {
                    PSX_D(MAIN, "debug server closed a connection from another user (uid %ld)\n", uid);
                    plat_sock_close(s);
                    s_refused++;
                    continue;
                }
                // An idle or half-sent connection gives its slot to the newcomer.
                if (c.sock >= 0) refuse(c, nullptr);
                c.sock = s;
                c.in.fill = 0;
                c.deadline_ns = plat_time_mono_ns() + uint64_t(READ_DEADLINE_MS) * 1000000u;
                // A line already there is taken now, before a later newcomer could want the slot.
                if (plat_sock_wait_readable(s, 0) == 1) read_some(c);
            }
        }
        const uint64_t now = plat_time_mono_ns();
        for (Conn& c : conns)
            if (c.sock >= 0 && now >= c.deadline_ns) refuse(c, nullptr);
    }
    for (Conn& c : conns)
        if (c.sock >= 0) plat_sock_close(c.sock);
}

void close_pending_replies() {
    std::lock_guard<std::mutex> lk(s_out_mu);
    for (PendingReply& p : s_out) plat_sock_close(p.sock);
    s_out.clear();
}

// The recorders behind the trace and ring commands run from the server's
// start, so the rings hold the boot and the frames before the first request.
bool s_recorders_armed = false;
bool s_display_ring_armed = false;  // by the freeze watchdog, without a client

void set_recorders(int on) {
    if (on) write_digest_arm();
    psx_set_guest_write_hook(on);
    g_psx_io_trace_hook = on ? debug_io_trace_word() : 0;
    g_psx_memory_stats = on;
    psx_irq_write_trace_set(on);
    sio_byte_trace_set(on);
    psx_event_ring_enable(on);
    fntrace_set_rings(on);
    audio_trace_set_recording(on);
    s_recorders_armed = on != 0;
}

// The host sampler's timer is the emulation thread's own: it starts there.
void arm_recorders() {
    static bool sampling = false;
    if (!sampling) host_sampler_start();
    sampling = true;
    if (!s_recorders_armed) set_recorders(1);
}

void execute_owner_request(void*, const char* line, VdMailboxReply* reply) {
    if (s_owner_mailbox) arm_recorders();  // on the emulation thread, before the first request reads a ring
    debug_command_begin(reply);
    if (line && *line) {
        char name[64];
        if (!json_get_str(line, "cmd", name, sizeof name)) {
            size_t n = std::strlen(line);
            if (n > 63) n = 63;
            std::memcpy(name, line, n);
            name[n] = 0;
            while (n && (name[n - 1] == ' ' || name[n - 1] == '\r')) name[--n] = 0;
        }
        const uint32_t id = uint32_t(request_id(line));
        dbg_field_error_clear();
        if (DebugHandler h = debug_command_find(name)) {
            h(id, line);
        } else {
            dbg_error(id, "unknown command");
        }
        // A field of the wrong type or range refuses the request, not only the field.
        if (const char* bad = dbg_field_error()) {
            const std::string why = bad;
            dbg_field_error_clear();
            debug_command_reply_reset();
            dbg_error(id, why.c_str());
        }
    }
    debug_command_end();
}

// The diagnostic switches read when the server starts.
void read_start_environment() {
    if (const char* e = psx_env_get("PSX_DEBUG_INITIAL_PAD_TYPE"); e && *e) {
        char* end = nullptr;
        const long v = std::strtol(e, &end, 0);
        if (end && !*end && v >= 0 && v <= 2) {
            debug_input_cold_boot_pad_type(int(v));
            PSX_I(MAIN, "debug cold-boot pad type=%ld\n", v);
        } else {
            PSX_E(MAIN, "invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", e);
        }
    }
    if (const char* e = psx_env_get("PSX_RECORD_FRAME"); e && *e) debug_frame_recorder_arm(std::strtoll(e, nullptr, 0));
    debug_read_watch_from_env();
    debug_cyc_watch_from_env();
    debug_pc_probe_from_env();
    debug_parity_from_env();
}

void run_quit(uint64_t seen) {
    // The reply of quit leaves before anything stops: wait for the exec
    // thread to send it (bounded, a stalled client does not hold the exit).
    {
        std::unique_lock<std::mutex> lk(s_done_mu);
        s_done_cv.wait_for(lk, std::chrono::seconds(3), [&] { return s_replies_done.load() > seen; });
    }
    if (s_host_shutdown) s_host_shutdown("tcp_quit");
    else debug_server_shutdown();
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

bool debug_quit_pending() { return s_quit_requested; }

bool debug_server_serving() { return s_owner_mailbox != nullptr; }
bool debug_server_display_ring_armed() { return s_recorders_armed || s_display_ring_armed; }

// From start-up these would cost every run a quarter of its speed (the write hook) and
// 64 MiB (the display ring); a guest that looks wedged gets them before its dump.
void debug_server_arm_dump_recorders(void) {
    psx_set_guest_write_hook(1);
    s_display_ring_armed = true;
}

std::string debug_server_run_line(const char* line, bool* overflow) {
    MailboxReply reply;
    reply.limit = vantro::diagnostics::OwnerMailboxOptions::psx().max_reply_bytes;
    execute_owner_request(nullptr, line, reinterpret_cast<VdMailboxReply*>(&reply));
    if (overflow) *overflow = reply.overflow;
    return reply.text;
}

extern "C" {

void debug_server_init(int port) {
    debug_server_history_init();
    if (s_listen >= 0) return;
    if (port > 0) s_port = port;
    read_start_environment();
    int err = 0;
    const char* step = nullptr;
    // A deep backlog: many clients connecting at once wait there, not in SYN retries.
    const int s = plat_sock_listen_loopback(s_port, 256, &err, &step);
    if (s < 0) {
        s_listen_err = err;
        if (step && !std::strcmp(step, "bind")) std::printf("psxvantro: debug server bind(%d) FAILED\n", s_port);
        else std::printf("psxvantro: debug server socket() FAILED\n");
        std::fflush(stdout);
        return;
    }
    s_listen = s;
    s_listen_err = 0;
    std::printf("psxvantro: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    std::fflush(stdout);
    s_owner_mailbox =
        vd_owner_mailbox_create(vantro::diagnostics::OwnerMailboxOptions::psx().max_request_bytes, s_reply_limit);
    if (!s_owner_mailbox) {
        debug_server_shutdown();
        return;
    }
    debug_history_alloc();
    debug_fn_rings_init();
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    debug_watch_clear();
    phase_sampler_start();  // a sampling thread: the guest does not pay for it
    set_recorders(1);
    s_io_running = 1;
    try {
        s_exec_thread = std::thread(exec_thread_main);
        s_io_thread = std::thread(io_thread_main);
        pthread_setname_np(s_io_thread.native_handle(), "psx-dbg-io");
        pthread_setname_np(s_exec_thread.native_handle(), "psx-dbg-exec");
    } catch (...) { debug_server_shutdown(); }
}

void debug_server_shutdown(void) {
    host_sampler_stop();
    set_recorders(0);
    {
        // Under the jobs' lock: the executor tests the flag there before it
        // sleeps, so a store between its test and its wait would be missed
        // and the join below would wait for ever.
        std::lock_guard<std::mutex> lk(s_jobs_mu);
        s_io_running = 0;
    }
    vd_owner_mailbox_stop(s_owner_mailbox);
    s_jobs_cv.notify_all();
    if (s_io_thread.joinable()) s_io_thread.join();
    if (s_exec_thread.joinable()) s_exec_thread.join();
    close_pending_replies();
    {
        std::lock_guard<std::mutex> lk(s_jobs_mu);
        // What the socket takes now; a client that does not read holds up no exit.
        for (Job& j : s_jobs) {
            PendingReply busy{j.sock, std::string(BUSY_LINE, sizeof BUSY_LINE - 1), 0, 0};
            send_without_waiting(busy);
            plat_sock_close(j.sock);
        }
        s_jobs.clear();
    }
    if (s_listen >= 0) {
        plat_sock_close(s_listen);
        s_listen = PLAT_SOCK_INVALID;
    }
    vd_owner_mailbox_destroy(s_owner_mailbox);
    s_owner_mailbox = nullptr;
    debug_command_reply_drop();
}

void debug_server_set_reply_limit(uint64_t bytes) {
    s_reply_limit = bytes ? bytes : vantro::diagnostics::OwnerMailboxOptions::psx().max_reply_bytes;
}

void debug_server_get_status(int* listening, unsigned* port, int* last_error) {
    if (listening) *listening = s_listen >= 0 ? 1 : 0;
    if (port) *port = unsigned(s_port);
    if (last_error) *last_error = s_listen_err;
}

int debug_server_is_connected(void) { return 0; }
uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(); }
uint64_t debug_server_get_tcp_drops(void) { return 0; }
uint64_t debug_server_get_refused_connections(void) { return s_refused.load(); }
uint64_t debug_server_get_cut_replies(void) { return s_cut_replies.load(); }
void debug_server_set_shutdown_callback(DebugServerShutdownFn fn) { s_host_shutdown = fn; }

void debug_server_history_init(void) {
    if (s_history_inited) return;
    s_history_inited = true;
    debug_write_digest_reset();
    debug_wtrace_init();
    debug_mmio_init();
    // PGXP tags its store records with the guest's last store PC and the frame
    // number: the counter's low word, which leads it on this little-endian host.
    static_assert(std::endian::native == std::endian::little);
    pgxp_set_trace_sources(&g_debug_last_store_pc, reinterpret_cast<const int32_t*>(&s_frame_count));
}

int debug_server_set_cpu(CPUState* cpu) {
    s_cpu = cpu;
    debug_cpu_ptr = cpu;
    debug_server_history_init();
    static bool s_profile_installed = false;
    if (!s_profile_installed) {
        s_profile_installed = true;
        guest_cycle_profile_install();
    }
    return 0;
}

uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

void debug_server_poll(void) {
    if (!s_owner_mailbox || debug_command_running()) return;
    const uint64_t seen = s_replies_done.load();
    vd_owner_mailbox_poll(s_owner_mailbox, execute_owner_request, nullptr);
    if (s_quit_requested) run_quit(seen);
}

void debug_server_host_frame(void) {
    s_frame_count++;
    psx_write_log_frame_moved();
    debug_server_history_frame();
    debug_server_pause_gate_vblank();
    debug_server_poll();
}

void debug_server_wait_if_paused(void) {}

int debug_server_set_fmv_quiet(int movie_recently_active) {
    static int enabled = -1;
    if (enabled < 0) {
        const char* e = psx_env_get("PSX_DEBUG_FMV_QUIET");
        enabled = (e && e[0] == '0') ? 0 : 1;
    }
    const bool quiet = movie_recently_active && enabled;
    if (quiet != s_fmv_quiet) {
        s_fmv_quiet = quiet;
        debug_write_log_refresh();
    }
    return s_fmv_quiet ? 1 : 0;
}

int debug_server_fmv_quiet(void) { return s_fmv_quiet ? 1 : 0; }

void debug_server_log_probe(void) {}
void debug_server_log_restore_event(int, uint32_t, uint32_t) {}
void debug_server_log_thread_event(int, const CPUState*, uint32_t, uint32_t) {}
void debug_server_cyc_observe(void) {}
void debug_server_trace_dispatch(uint32_t) {}

}  // extern "C"

void dbg_word_array(JsonWriter& w, const uint32_t* words, uint32_t count) {
    w.begin_array();
    for (uint32_t i = 0; i < count; i++) w.hex(words[i]);
    w.end_array();
}

void handle_ping(uint32_t id, const char*) {
    JsonWriter w = dbg_reply(id);
    w.member("frame", s_frame_count).member("dispatch_miss_total", crash_trace_unknown_seq_get());
    w.member("dispatch_miss_unique", crash_trace_unknown_unique_count());
    w.member("segment_miss_total", psx_segment_miss_total());
    dbg_send_line(w.end_object().text());
}

void handle_quit(uint32_t id, const char*) {
    dbg_ok(id);
    psx_crash_trace_set_exit_origin("tcp_quit");
    s_quit_requested = true;
}
