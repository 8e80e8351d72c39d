// Parity and device traces: armed recorders for comparing runs step by step.
// The parity trace keeps, per dispatch or thread switch, the current thread
// control block, the registers, watched guest words and who wrote them last;
// the device trace keeps every raised interrupt. Their rings are allocated
// when first armed, so an unarmed run pays nothing.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/env_registry.h"
#include "common/log.h"
#include "debug/server/debug_internal.h"
#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_event_hooks.h"
#include "psx_memory.h"

namespace {

// One slot layout serves both the dispatch ring and the read ring. The arrays run in parallel:
// index i belongs to watch word i, with its value in w and the pc, cycle, frame and thread of its
// last noted write in wwpc, wwcy, wwf and wwt. In a read entry, epc holds the address read, target
// holds the value, and w is filled at the matching index alone.
struct ParityRecord {
    uint64_t seq;
    uint32_t frame, kind;
    uint64_t cycle;
    uint32_t cur_tcb, pc, ra, sp, epc, state, target;
    uint32_t w[6], wwpc[6];
    uint64_t wwcy[6];
    uint32_t wwf[6], wwt[6];
};

struct DeviceTraceRecord {
    uint64_t seq, cycle;
    uint32_t frame, source, detail;
};

// Both capacities must stay powers of two, because a slot is found by masking the sequence with
// capacity minus one. A parity slot takes 200 bytes on a 64-bit build, so 0x20000 of them make 25
// MiB for each of the two rings; 0x100000 device slots of 32 bytes make 32 MiB.
constexpr uint64_t PAR_CAP = 0x20000, DEV_CAP = 0x100000;

// The two sequence counters keep growing when their rings wrap; masking happens at the access. A
// zero tcb means no thread filter, and a zero trigger means the trace doesn't freeze by itself.
// latest_tcb is the thread seen by the last record attempt, and later writes are put down to it.
struct ParityState {
    bool frozen = false;
    std::unique_ptr<ParityRecord[]> ring, reads;
    // Both parity rings share this flag: after one failed allocation, a ring that is still missing
    // isn't tried again.
    bool ring_failed = false;
    uint64_t seq = 0, read_seq = 0;
    uint32_t tcb = 0, trigger = 0, epc_off = 136, state_off = 0;
    int count = 0;
    uint32_t watch[6] = {};
    uint32_t wwpc[6] = {}, wwf[6] = {}, wwt[6] = {};
    uint64_t wwcy[6] = {};
    uint32_t latest_tcb = 0;
} s_par;

struct DeviceState {
    std::unique_ptr<DeviceTraceRecord[]> ring;
    bool ring_failed = false;
    uint64_t seq = 0;
} s_dev;

uint32_t host_frame() { return uint32_t(s_frame_count); }
uint64_t host_cycle() { return psx_get_cycle_count(); }

// One warning, then the trace stays empty.
template <typename T>
bool ensure(std::unique_ptr<T[]>& ring, bool& failed, uint64_t n, const char* what) {
    if (ring) return true;
    if (failed) return false;
    // The empty parentheses zero the records, and nothrow turns a lack of memory into a null
    // pointer, which sets the sticky flag below.
    ring.reset(new (std::nothrow) T[n]());
    if (!ring) {
        failed = true;
        PSX_D(MAIN, "%s ring unavailable (out of memory)\n", what);
    }
    return ring != nullptr;
}

// Compares two byte ranges by physical address, so cached and uncached views of one word match. A
// one-byte write at 0x800CD3FA hits the word at 0x800CD3F8, since 0xCD3FA is below 0xCD3FC and
// 0xCD3F8 is below 0xCD3FB. A write starting at 0x800CD3FC misses it, because the end is
// exclusive.
bool overlaps(uint32_t a, uint32_t an, uint32_t b, uint32_t bn) {
    a &= 0x1FFFFFFFu;
    b &= 0x1FFFFFFFu;
    return a < b + bn && b < a + an;
}

void hex6(JsonWriter& w, const char* key, const uint32_t* v) {
    w.key(key);
    dbg_word_array(w, v, 6);
}

}  // namespace

extern "C" {

int g_parity_trace_armed = 0;
int g_device_trace_armed = 0;

typedef uint32_t (*ParityReadFn)(void* ctx, uint32_t addr);

const char* parity_kind_str(uint32_t k) {
    static const char* const names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return k <= 6 ? names[k] : "?";
}

const char* device_source_str(uint32_t s) {
    static const char* const names[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                        "timer2", "sio0", "sio1",  "spu", "pio"};
    return s <= 10 ? names[s] : "?";
}

// Replaces filter, trigger and watch list. Write stamps are kept by index, so they are cleared
// here; otherwise they would describe the former word at that index. The main ring, its count and
// the frozen state stay, while the read count restarts and hides the read entries of the former
// list.
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t* list,
                         int count) {
    s_par.tcb = tcb;
    s_par.trigger = trigger;
    s_par.epc_off = epc_off;
    s_par.state_off = state_off;
    // A null list counts as empty, and a longer list is cut to its first six words, the size of
    // the arrays in a record.
    s_par.count = !list || count <= 0 ? 0 : count > 6 ? 6 : count;
    for (int i = 0; i < 6; i++) s_par.watch[i] = i < s_par.count ? list[i] : 0;
    std::memset(s_par.wwpc, 0, sizeof s_par.wwpc);
    std::memset(s_par.wwcy, 0, sizeof s_par.wwcy);
    std::memset(s_par.wwf, 0, sizeof s_par.wwf);
    std::memset(s_par.wwt, 0, sizeof s_par.wwt);
    s_par.read_seq = 0;
}

// Allocation comes before the flag, so a failed main ring leaves the trace as it was. Disarming
// keeps the rings, and their records can still be dumped.
void parity_trace_arm(int on) {
    if (on && !ensure(s_par.ring, s_par.ring_failed, PAR_CAP, "parity trace")) return;
    // The read ring is optional: without it, dispatches and writes are still traced and
    // parity_trace_note_read returns at once.
    if (on) ensure(s_par.reads, s_par.ring_failed, PAR_CAP, "parity read");
    g_parity_trace_armed = on ? 1 : 0;
    debug_write_log_refresh();
    // Bit value 4 belongs to the parity trace and is tested in debug_server_dispatch_watch. Other
    // bits are carried over: with the PC probe's 2 already set, arming gives 6 and disarming gives
    // 2 again.
    g_psx_debug_block_interest = (g_psx_debug_block_interest & ~4u) | (on ? 4u : 0u);
    psx_dispatch_watch_refresh();
}

// Also lifts the freeze. The filter, trigger, watch list and armed flag survive, so an armed trace
// goes on recording from sequence 0.
void parity_trace_reset(void) {
    if (s_par.ring) std::memset(s_par.ring.get(), 0, sizeof(ParityRecord) * PAR_CAP);
    if (s_par.reads) std::memset(s_par.reads.get(), 0, sizeof(ParityRecord) * PAR_CAP);
    s_par.seq = s_par.read_seq = 0;
    s_par.frozen = false;
    std::memset(s_par.wwpc, 0, sizeof s_par.wwpc);
    std::memset(s_par.wwcy, 0, sizeof s_par.wwcy);
    std::memset(s_par.wwf, 0, sizeof s_par.wwf);
    std::memset(s_par.wwt, 0, sizeof s_par.wwt);
    s_par.latest_tcb = 0;
}

int parity_trace_is_armed(void) { return g_parity_trace_armed; }
int parity_trace_is_frozen(void) { return s_par.frozen ? 1 : 0; }
uint64_t parity_trace_total(void) { return s_par.seq; }

// Guest memory is read through the callback, so the caller decides how an unreadable address
// looks. The record combines the caller's registers with the present values of the watch words and
// the write stamps gathered by parity_trace_note_write up to now.
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn read,
                         void* ctx) {
    if (!read || !g_parity_trace_armed || s_par.frozen || !s_par.ring) return;
    // The word at 0x108 points to a block whose first word is the current thread. A null pointer
    // gives thread 0 without a second read.
    const uint32_t p = read(ctx, 0x108);
    const uint32_t cur = p ? read(ctx, p) : 0;
    // Set before the filter, so that writes by a thread that is filtered out aren't blamed on the
    // filtered one.
    s_par.latest_tcb = cur;
    // Full words are compared, segment bits included: 0x8000E35C doesn't pass a filter of
    // 0xA000E35C.
    if (s_par.tcb && s_par.tcb != cur) return;
    ParityRecord& r = s_par.ring[s_par.seq & (PAR_CAP - 1)];
    r = ParityRecord{};
    r.seq = s_par.seq;
    r.frame = host_frame();
    r.cycle = host_cycle();
    r.kind = kind;
    r.cur_tcb = cur;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    r.target = target;
    if (s_par.tcb) {
        r.epc = read(ctx, s_par.tcb + s_par.epc_off);
        r.state = read(ctx, s_par.tcb + s_par.state_off);
    }
    for (int i = 0; i < 6; i++) {
        if (i < s_par.count && s_par.watch[i]) r.w[i] = read(ctx, s_par.watch[i]);
        r.wwpc[i] = s_par.wwpc[i];
        r.wwcy[i] = s_par.wwcy[i];
        r.wwf[i] = s_par.wwf[i];
        r.wwt[i] = s_par.wwt[i];
    }
    s_par.seq++;
    // The sequence has already moved on, so the triggering record stays as the newest entry,
    // relabelled as kind 6. From here dispatches, writes and reads are all ignored until a reset.
    if (s_par.trigger && target == s_par.trigger) {
        r.kind = 6;
        s_par.frozen = true;
    }
}

void parity_trace_note_write(uint32_t addr, uint32_t size, uint32_t pc) {
    if (!g_parity_trace_armed || s_par.frozen) return;
    for (int i = 0; i < s_par.count; i++) {
        // The loop goes on after a match, because one write can touch two neighbouring watch
        // words. A size of 0 is treated as one byte.
        if (!s_par.watch[i] || !overlaps(addr, size ? size : 1, s_par.watch[i], 4)) continue;
        s_par.wwpc[i] = pc;
        s_par.wwcy[i] = host_cycle();
        s_par.wwf[i] = host_frame();
        s_par.wwt[i] = s_par.latest_tcb;
    }
}

// No size is passed, so the access is taken as four bytes. The return after the first match limits
// a read to one entry, even if it overlaps two watch words.
void parity_trace_note_read(uint32_t addr, uint32_t value, uint32_t pc) {
    if (!g_parity_trace_armed || s_par.frozen || !s_par.reads) return;
    for (int i = 0; i < s_par.count; i++) {
        if (!s_par.watch[i] || !overlaps(addr, 4, s_par.watch[i], 4)) continue;
        ParityRecord& r = s_par.reads[s_par.read_seq & (PAR_CAP - 1)];
        r = ParityRecord{};
        r.seq = s_par.read_seq++;
        r.frame = host_frame();
        r.cycle = host_cycle();
        r.pc = pc;
        r.epc = addr;
        r.target = value;
        r.w[i] = value;
        r.wwpc[i] = s_par.wwpc[i];
        r.wwcy[i] = s_par.wwcy[i];
        r.wwf[i] = s_par.wwf[i];
        r.wwt[i] = s_par.wwt[i];
        return;
    }
}

// Copies the newest entries, oldest of them first, and returns how many were written. With total 5
// and n 3 it takes slots 2, 3 and 4. With total 0x20005 and a full-size request it starts at
// sequence 5 and wraps round to slot 4, the newest.
static int copy_last(const ParityRecord* ring, uint64_t total, ParityRecord* out, int n) {
    if (!out || n <= 0 || !ring) return 0;
    uint64_t k = uint64_t(n);
    if (k > total) k = total;
    if (k > PAR_CAP) k = PAR_CAP;
    for (uint64_t i = 0; i < k; i++) out[i] = ring[(total - k + i) & (PAR_CAP - 1)];
    return int(k);
}

int parity_trace_get(ParityRecord* out, int n) { return copy_last(s_par.ring.get(), s_par.seq, out, n); }
uint64_t parity_trace_reads_total(void) { return s_par.read_seq; }
int parity_trace_reads_get(ParityRecord* out, int n) { return copy_last(s_par.reads.get(), s_par.read_seq, out, n); }

void device_trace_arm(int on) {
    if (on && !ensure(s_dev.ring, s_dev.ring_failed, DEV_CAP, "device trace")) return;
    g_device_trace_armed = on ? 1 : 0;
    // Events are switched on in a shared interest word here, separate from the dispatch one; bits
    // of other listeners are kept.
    g_psx_event_interest = (g_psx_event_interest & ~PSX_EVENT_DEVTRACE) | (on ? PSX_EVENT_DEVTRACE : 0);
}
int device_trace_is_armed(void) { return g_device_trace_armed; }
uint64_t device_trace_total(void) { return s_dev.seq; }

void device_trace_reset(void) {
    s_dev.seq = 0;
    if (s_dev.ring) std::memset(s_dev.ring.get(), 0, sizeof(DeviceTraceRecord) * DEV_CAP);
}

void device_trace_note(uint32_t source, uint32_t detail) {
    if (!g_device_trace_armed || !s_dev.ring) return;
    s_dev.ring[s_dev.seq & (DEV_CAP - 1)] = DeviceTraceRecord{s_dev.seq, host_cycle(), host_frame(), source, detail};
    s_dev.seq++;
}

int device_trace_get(DeviceTraceRecord* out, int n) {
    if (!out || n <= 0 || !s_dev.ring) return 0;
    uint64_t k = uint64_t(n);
    if (k > s_dev.seq) k = s_dev.seq;
    if (k > DEV_CAP) k = DEV_CAP;
    for (uint64_t i = 0; i < k; i++) out[i] = s_dev.ring[(s_dev.seq - k + i) & (DEV_CAP - 1)];
    return int(k);
}

}  // extern "C"

namespace {

uint32_t env_u32(const char* name, uint32_t def) {
    const char* e = psx_env_get(name);
    // Base 0 accepts decimal, 0x-prefixed hex and octal with a leading zero. An unset or empty
    // variable gives the default, but an explicit 0 is passed on, which for PSX_PARITY_TCB
    // switches the thread filter off.
    return e && *e ? uint32_t(std::strtoul(e, nullptr, 0)) : def;
}

// An address that can't be peeked reads as 0, which in a record looks the same as a stored zero.
uint32_t peek_word(void*, uint32_t addr) {
    uint32_t v = 0;
    return psx_peek_word(addr, &v) ? v : 0;
}

}  // namespace

void debug_parity_from_env() {
    const bool parity = psx_env_on("PSX_PARITY_TRACE");
    if (parity) {
        uint32_t list[6] = {0x801FEB78, 0x8006D9AC, 0x800CD3F8, 0x800CD3FC, 0x800CD404, 0x800200F4};
        int n = 6;
        // A non-empty variable replaces the whole default list instead of adding to it. The text
        // is copied because strtok_r writes into it; 255 characters are kept.
        if (const char* e = psx_env_get("PSX_PARITY_WATCH"); e && *e) {
            n = 0;
            char buf[256];
            std::strncpy(buf, e, sizeof buf - 1);
            buf[sizeof buf - 1] = 0;
            char* save = nullptr;
            for (char* t = strtok_r(buf, ",", &save); t && n < 6; t = strtok_r(nullptr, ",", &save))
                list[n++] = uint32_t(std::strtoul(t, nullptr, 0));
        }
        const uint32_t tcb = env_u32("PSX_PARITY_TCB", 0xA000E35C), trigger = env_u32("PSX_PARITY_TRIGGER", 0x800CD3F8);
        parity_trace_config(tcb, trigger, 136, 0, list, n);
        parity_trace_arm(1);
        PSX_I(MAIN, "parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, s_par.count);
    }
    // The parity trace brings the device trace with it, while PSX_DEVTRACE arms the device trace
    // alone.
    if (parity || psx_env_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        PSX_I(MAIN, "device-event trace ARMED\n");
    }
}

// The dispatcher's view while the parity trace is armed.
void debug_parity_dispatch(CPUState* cpu, uint32_t pc) {
    // The address is passed both as pc and as target, so the trigger fires when that address is
    // dispatched. Registers 31 and 29 are ra and sp in the MIPS convention.
    if (cpu) parity_trace_record(0, pc, cpu->gpr[31], cpu->gpr[29], pc, peek_word, nullptr);
}

// The system-call handler, before the switch takes effect.
extern "C" void psx_event_thread_switch(const CPUState* cpu, uint32_t next_tcb) {
    // Here the target is the next thread's control block, while the recorded current thread is
    // still the one being left.
    if (cpu) parity_trace_record(3, cpu->pc, cpu->gpr[31], cpu->gpr[29], next_tcb, peek_word, nullptr);
}

void handle_parity_dump(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", int32_t(PAR_CAP));
    count = count < 1 ? 1 : count > int32_t(PAR_CAP) ? int32_t(PAR_CAP) : count;
    int32_t transitions = 0;
    dbg_has_int_arg(line, "transitions", &transitions);
    // The copy is sized by the clamped request, not by what the ring holds, so even a short trace
    // needs room for count records.
    std::unique_ptr<ParityRecord[]> recs(new (std::nothrow) ParityRecord[size_t(count)]);
    if (!recs) return dbg_error(id, "oom");
    const int n = parity_trace_get(recs.get(), count);
    JsonWriter w = dbg_reply(id);
    w.member("total", s_par.seq).member("armed", int32_t(g_parity_trace_armed)).member("frozen", s_par.frozen ? 1 : 0);
    w.member("count", n).key("entries").begin_array();
    int emitted = 0;
    uint32_t reps = 1;
    // The limit is on reply text, tested before an entry is added. When it stops the loop, emitted
    // is lower than count.
    for (int i = 0; i < n && w.text().size() <= 12580864; i++) {
        const ParityRecord& r = recs[i];
        if (transitions && i + 1 < n) {
            const ParityRecord& q = recs[i + 1];
            // With transitions set, a run of dispatches with equal epc, state and watch values is
            // folded into its last record; pc, ra, sp and target may differ. Three such dispatches
            // followed by a yield give one entry with reps 3, then the yield with reps 1.
            if (r.kind == 0 && q.kind == 0 && r.epc == q.epc && r.state == q.state &&
                !std::memcmp(r.w, q.w, sizeof r.w)) {
                reps++;
                continue;
            }
        }
        w.begin_object().member("seq", r.seq).member("frame", r.frame).member("cycle", r.cycle).member("reps", reps);
        w.member("kind", parity_kind_str(r.kind)).key("cur_tcb").hex(r.cur_tcb).key("pc").hex(r.pc).key("ra").hex(r.ra);
        w.key("sp").hex(r.sp).key("epc").hex(r.epc).key("state").hex(r.state).key("target").hex(r.target);
        hex6(w, "w", r.w);
        hex6(w, "wwpc", r.wwpc);
        w.key("wwcy").begin_array();
        for (uint64_t v : r.wwcy) w.num(v);
        w.end_array().key("wwf").begin_array();
        for (uint32_t v : r.wwf) w.num(v);
        w.end_array();
        hex6(w, "wwt", r.wwt);
        w.end_object();
        emitted++;
        reps = 1;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text() + "\n");
}

void handle_parity_ctl(uint32_t id, const char* line) {
    // Reset goes before arm, so one command carrying both starts an empty trace. Without an arm
    // argument the value is -1 and the armed state stays.
    if (dbg_int_arg(line, "reset", 0)) parity_trace_reset();
    const int32_t arm = dbg_int_arg(line, "arm", -1);
    if (arm == 0 || arm == 1) parity_trace_arm(arm);
    JsonWriter w = dbg_reply(id);
    w.member("armed", int32_t(parity_trace_is_armed())).member("frozen", int32_t(parity_trace_is_frozen()));
    dbg_send_line(w.member("total", uint64_t(parity_trace_total())).end_object().text() + "\n");
}

void handle_devtrace_dump(uint32_t id, const char* line) {
    int32_t count = dbg_int_arg(line, "count", 65536);
    count = count < 1 ? 1 : count > int32_t(DEV_CAP) ? int32_t(DEV_CAP) : count;
    uint64_t lo = 0, hi = ~0ull;
    dbg_u64_arg(line, "cyc_lo", &lo);
    dbg_u64_arg(line, "cyc_hi", &hi);
    const int32_t src = dbg_int_arg(line, "src", -1);
    std::unique_ptr<DeviceTraceRecord[]> recs(new (std::nothrow) DeviceTraceRecord[size_t(count)]);
    if (!recs) return dbg_error(id, "oom");
    const int n = device_trace_get(recs.get(), count);
    JsonWriter w = dbg_reply(id);
    w.member("total", s_dev.seq).member("armed", int32_t(g_device_trace_armed)).member("count", n);
    w.key("events").begin_array();
    int emitted = 0;
    for (int i = 0; i < n && w.text().size() < 12582657; i++) {
        const DeviceTraceRecord& r = recs[i];
        // The cycle range includes cyc_lo and excludes cyc_hi, so adjoining ranges don't list an
        // event twice. The filters work on the newest count records already copied, and a negative
        // src accepts every source.
        if (r.cycle < lo || r.cycle >= hi || (src >= 0 && r.source != uint32_t(src))) continue;
        w.begin_object().member("seq", r.seq).member("cycle", r.cycle).member("frame", uint32_t(r.frame));
        w.member("srcn", uint32_t(r.source)).member("src", device_source_str(r.source));
        w.member("detail", uint32_t(r.detail)).end_object();
        emitted++;
    }
    dbg_send_line(w.end_array().member("emitted", emitted).end_object().text() + "\n");
}

void handle_devtrace_ctl(uint32_t id, const char* line) {
    if (dbg_int_arg(line, "reset", 0)) device_trace_reset();
    const int32_t arm = dbg_int_arg(line, "arm", -1);
    if (arm == 0 || arm == 1) device_trace_arm(arm);
    JsonWriter w = dbg_reply(id);
    w.member("armed", int32_t(device_trace_is_armed())).member("total", uint64_t(device_trace_total()));
    dbg_send_line(w.end_object().text() + "\n");
}
