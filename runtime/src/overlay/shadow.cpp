// The shadow comparison: in diff mode a call the loader would run natively is
// run by the interpreter for real, then by the unit on a copy of the state
// before it, over the guest RAM, scratchpad and instruction cache as they
// were before the call; the two ends are compared field by field, over RAM
// and in elapsed cycles. The calls the interpreted side makes are compared
// in their turn, inside handlers too; what cannot be compared is counted by
// why. A unit that diverges is interpreted from then on, and the first
// divergence is named on standard error and in the run's diff file.
// Also the fingerprint log: registers before and after every dispatched call.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "cpu_state.h"
#include "overlay/loader_state.h"
#include "psx_clock.h"
#include "psx_digest.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "vantro_atomic_file.h"

namespace ov {
namespace {

constexpr uint32_t PASS_LIMIT = 32;  // comparisons a unit passes before it runs without
constexpr int RECORD_CAP = 512;
constexpr int RECORDS_PER_ADDR = 16;
constexpr int CONTINUE_LIMIT = 8192;
constexpr uint32_t FP_RING = 65536;
constexpr uint32_t SCRATCH_BYTES = 1024;

enum Kind : int32_t {
    K_PC = 1,
    K_GPR = 2,
    K_HI = 3,
    K_LO = 4,
    K_COP0 = 5,
    K_GTE_DATA = 6,
    K_GTE_CTRL = 7,
    K_MULDIV_READY = 8,
    K_GTE_READY = 9,
    K_ABSORB = 10,
    K_ABSORB_WHICH = 11,
    K_FUDGE = 12,
    K_LD_WHICH = 13,
    K_LD_ABSORB = 14,
    K_CYCLES = 15,
    K_NOT_RUN = 16,
    K_RAM = 17,
    K_BAIL = 18,
    K_SCRATCH = 19,
    K_DEVICE = 20,
};

struct DivRecord {
    uint64_t seq;
    uint32_t addr;
    uint32_t pc;  // of the call
    int32_t cand;
    int32_t kind, index;
    uint64_t cycle_native, cycle_interp;
    uint32_t trace_ops, replay_ops;
    uint32_t trace_kind, trace_pc, trace_addr, trace_expected, trace_actual;
    int32_t reg;
    uint32_t reg_native, reg_interp;
    int32_t hi, lo;
    int64_t ram_off;
    uint32_t ram_native, ram_interp;
};

struct FpRecord {
    uint64_t seq, cycle;
    uint32_t addr, in_crc, out_crc;
    int32_t native;
    uint32_t in_regs[34], out_regs[34];
};
static_assert(sizeof(FpRecord) == 304);

// Why a call in scope was not compared, for the summary.
enum Skip : int {
    SKIP_KERNEL,      // below the game's code: the kernel's own units
    SKIP_DEPTH,       // comparisons nested as deep as they may
    SKIP_SAMPLED,     // left out by the sampling rate
    SKIP_DEVICE,      // the interpreted run reached a device register
    SKIP_STOPPED,     // the interpreted run was cut short
    SKIP_OTHER_ROAD,  // the native side's dispatcher took another road
    SKIP_RESUME,      // a resume point inside a unit (the continuation road)
    SKIP_NOT_A_CALL,  // a loop head, a return point, a jump: no return address of its own
    SKIP_KINDS
};
const char* const k_skip_names[SKIP_KINDS] = {"kernel",  "nested",     "sampled", "device",
                                              "stopped", "other_road", "resume",  "not_a_call"};

const char* const k_kind_names[] = {"",         "pc",         "gpr",          "hi",        "lo",      "cop0",
                                    "gte_data", "gte_ctrl",   "muldiv_ready", "gte_ready", "absorb",  "absorb_which",
                                    "fudge",    "ld_which",   "ld_absorb",    "cycles",    "not_run", "ram",
                                    "bail",     "scratchpad", "device"};

struct ShadowState {
    int diff_mode;
    uint32_t diff_addr;
    uint32_t pass_limit;  // 0: every call is compared, however often its unit passed
    uint32_t rate;        // one call in rate is compared
    uint64_t rate_count;
    uint64_t shadow_calls, shadow_divs, diffgate_interp;
    uint64_t shadow_verdicts;  // comparisons whose native side ran the unit
    uint64_t skipped[SKIP_KINDS];
    int max_depth;
    uint32_t escapes, escapes_native;
    int detail_captured;
    uint32_t detail_addr;
    uint32_t detail_nat_gpr[32], detail_int_gpr[32];
    uint32_t detail_nat_hi, detail_nat_lo, detail_int_hi, detail_int_lo;
    uint32_t first_pc;  // the call the first divergence was found in
    DivRecord sdiv[RECORD_CAP];
    int sdiv_n;
    int fp_enabled;  // 0 not read yet, 1 on, 2 off
    FpRecord* fp;
    uint64_t fp_seq;
};
ShadowState s_sh;

// The memory one comparison starts both sides from, and the interpreter's
// end of it: RAM is kept whole before the call and, after it, only the pages
// the interpreter changed, so that putting either back copies what moved.
struct CallMemory {
    static constexpr uint32_t PAGE = 1u << PSX_RAM_PAGE_SHIFT;
    std::vector<uint8_t> start;
    std::vector<int32_t> end_at;  // per page: where its end bytes are kept, -1 unchanged
    std::vector<uint8_t> end_pages;
    uint8_t start_scratch[SCRATCH_BYTES], end_scratch[SCRATCH_BYTES];
    std::vector<uint8_t> start_icache, end_icache;
    PsxLoadDelayState start_ld, end_ld;

    uint32_t pages() const { return uint32_t(start.size() / PAGE); }
    const uint8_t* end_page(uint32_t p) const {
        return end_at[p] < 0 ? start.data() + size_t(p) * PAGE : end_pages.data() + size_t(end_at[p]);
    }
    static void scratch_take(uint8_t* out) {
        if (const uint8_t* s = memory_get_scratchpad_ptr()) std::memcpy(out, s, SCRATCH_BYTES);
    }
    static void put_page(uint32_t p, const uint8_t* bytes) {
        std::memcpy(g_psx_ram + size_t(p) * PAGE, bytes, PAGE);
        dirty_ram_note_write(p * PAGE, PAGE);
    }
    static void put_rest(const uint8_t* scratch, std::vector<uint8_t>& icache, const PsxLoadDelayState& ld) {
        if (uint8_t* s = memory_get_scratchpad_ptr()) std::memcpy(s, scratch, SCRATCH_BYTES);
        psx_icache_snapshot_read(icache.data(), uint32_t(icache.size()));
        ++g_psx_icache_epoch;
        dirty_ram_ld_delay_restore(&ld);
    }

    void take_start() {
        start.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
        scratch_take(start_scratch);
        start_icache.resize(psx_icache_snapshot_bytes());
        psx_icache_snapshot_write(start_icache.data());
        dirty_ram_ld_delay_save(&start_ld);
    }
    // The interpreter's end kept, the start put back for the native side.
    void keep_end_and_rewind() {
        end_at.assign(pages(), -1);
        end_pages.clear();
        for (uint32_t p = 0; p < pages(); p++) {
            const uint8_t* now = g_psx_ram + size_t(p) * PAGE;
            if (std::memcmp(now, start.data() + size_t(p) * PAGE, PAGE) == 0) continue;
            end_at[p] = int32_t(end_pages.size());
            end_pages.insert(end_pages.end(), now, now + PAGE);
            put_page(p, start.data() + size_t(p) * PAGE);
        }
        scratch_take(end_scratch);
        end_icache.resize(psx_icache_snapshot_bytes());
        psx_icache_snapshot_write(end_icache.data());
        dirty_ram_ld_delay_save(&end_ld);
        put_rest(start_scratch, start_icache, start_ld);
    }
    // The native side's RAM against the interpreter's end, which is put back:
    // the first differing byte (-1 none) with the words around it.
    int64_t settle_end(uint32_t* native_word, uint32_t* interp_word, int* scratch_diff) {
        int64_t first = -1;
        for (uint32_t p = 0; p < pages(); p++) {
            uint8_t* now = g_psx_ram + size_t(p) * PAGE;
            const uint8_t* want = end_page(p);
            if (std::memcmp(now, want, PAGE) == 0) continue;
            if (first < 0) {
                uint32_t i = 0;
                while (now[i] == want[i]) i++;
                first = int64_t(p) * PAGE + i;
                std::memcpy(native_word, now + (i & ~3u), 4);
                std::memcpy(interp_word, want + (i & ~3u), 4);
            }
            put_page(p, want);
        }
        *scratch_diff = -1;
        if (const uint8_t* s = memory_get_scratchpad_ptr())
            for (int i = 0; i < int(SCRATCH_BYTES) && *scratch_diff < 0; i++)
                if (s[i] != end_scratch[i]) *scratch_diff = i;
        put_rest(end_scratch, end_icache, end_ld);
        return first;
    }
};

// One comparison in progress. The interpreter's side of a call may hold
// further comparisons, of the calls it makes (a game's outermost calls never
// return), but its native side holds none: only the innermost one can be
// running its unit. Kept here, not on the stack, so that an escape out of a
// comparison finds what to put back.
constexpr int FRAME_CAP = 16;
struct Frame {
    int32_t cand;
    uint32_t pc;
    bool entered;        // the interpreter's side has taken the call's first dispatch
    bool native;         // the unit's side is running
    uint32_t native_pc;  // its call, until the dispatcher reaches the candidate
    int gte_sandbox;     // the native side's GTE reports are held back
    int scheduler_bail;
    uintptr_t epoch;  // the exception nesting the comparison began at
    int saved_native_exec, saved_suppress;
    uint32_t saved_ratelimit;
    int32_t saved_phase, saved_bail;
    uint32_t saved_func;
    uint32_t* saved_bus_sr;
    // The interpreter's end, which an escape out of the native side puts back.
    int32_t service;
    uint64_t c1, mmio1;
    CallMemory mem;
};
Frame s_frames[FRAME_CAP];
int s_depth;

Frame* top() { return s_depth ? &s_frames[s_depth - 1] : nullptr; }
bool native_side_running() { return s_depth && s_frames[s_depth - 1].native; }

const char* const k_reg_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                     "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                     "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

bool ranges_touch(const OverlayCandidate& c, uint32_t a) {
    for (int r = 0; r < c.nranges; r++)
        if (a >= c.range_start[r] && a - c.range_start[r] < c.range_len[r]) return true;
    return false;
}

bool ranges_overlap(const OverlayCandidate& x, const OverlayCandidate& y) {
    for (int i = 0; i < x.nranges; i++)
        for (int j = 0; j < y.nranges; j++)
            if (x.range_start[i] < y.range_start[j] + y.range_len[j] &&
                y.range_start[j] < x.range_start[i] + x.range_len[i])
                return true;
    return false;
}

bool in_scope(const OverlayCandidate& c) {
    if (!s_sh.diff_addr) return !s_sh.pass_limit || c.diff_passes < s_sh.pass_limit;
    const uint32_t a = s_sh.diff_addr & SEG_MASK;
    if (c.addr == a || ranges_touch(c, a)) return true;
    for (int32_t i = 0; i < L.cand_n; i++)
        if (L.cand[i].addr == a && ranges_overlap(L.cand[i], c)) return true;
    return false;
}

// The call ends where its caller goes on: only an entry reached by a call
// (ra after a jal to it, a jalr whose register holds it, a branch-and-link
// to it) has its end in ra, and so has a call from outside RAM (the BIOS's
// jump to a program, the host's start of one). A unit entered at a loop head
// or a return point would run on past ra.
bool entered_by_call(const CPUState* cpu, uint32_t pc) {
    const uint32_t ra = cpu->gpr[31], site = (ra - 8) & SEG_MASK, to = pc & SEG_MASK;
    if (ra < 8 || (ra & SEG_MASK) >= PHYS_WINDOW) return true;
    if ((ra & 3) || !g_psx_ram) return false;
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (site & g_psx_ram_mask), 4);
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    if (op == 3) return ((((site + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2)) & SEG_MASK) == to;
    if (op == 0 && (w & 0x3F) == 9) return (cpu->gpr[rs] & SEG_MASK) == to;
    if (op == 1 && (rt == 0x10 || rt == 0x11))
        return ((site + 4 + (uint32_t(int16_t(w & 0xFFFF)) << 2)) & SEG_MASK) == to;
    return false;
}

void end_gte_sandbox(Frame& f) {
    if (f.gte_sandbox) gte_replay_side_effects_end();
    f.gte_sandbox = 0;
}

// Ends the innermost comparison: the switches as they were before it.
void pop_frame() {
    Frame& f = *top();
    L.native_exec = f.saved_native_exec;
    overlay_loader_set_irq_suppress(f.saved_suppress, f.saved_ratelimit);
    g_exec_phase = f.saved_phase;
    g_psx_call_bail = f.saved_bail;
    g_debug_current_func_addr = f.saved_func;
    if (f.saved_bus_sr) memory_set_sr_ptr(f.saved_bus_sr);
    f.saved_bus_sr = nullptr;
    f.native = false;
    f.native_pc = 0;
    f.cand = -1;
    s_depth--;
}

template <class T>
bool field_diff(int kind, const T* a, const T* b, int n, DivRecord& d) {
    for (int i = 0; i < n; i++)
        if (a[i] != b[i]) {
            d.kind = kind;
            d.index = i;
            d.reg_native = uint32_t(a[i]);
            d.reg_interp = uint32_t(b[i]);
            return true;
        }
    return false;
}

bool value_diff(int kind, uint32_t n, uint32_t i, DivRecord& d) {
    if (n == i) return false;
    d.kind = kind;
    d.reg_native = n;
    d.reg_interp = i;
    return true;
}

// First difference of the registers and cycles in the order of the kinds; 0 when all are equal.
int compare_states(const CPUState& n, const CPUState& i, uint64_t cyc_n, uint64_t cyc_i, DivRecord& d) {
    d.index = -1;
    d.reg = -1;
    d.ram_off = -1;
    if (value_diff(K_PC, n.pc, i.pc, d)) return d.kind;
    if (field_diff(K_GPR, n.gpr, i.gpr, 32, d)) {
        d.reg = d.index;
        return d.kind;
    }
    if (value_diff(K_HI, n.hi, i.hi, d)) {
        d.hi = 1;
        return d.kind;
    }
    if (value_diff(K_LO, n.lo, i.lo, d)) {
        d.lo = 1;
        return d.kind;
    }
    if (field_diff(K_COP0, n.cop0, i.cop0, 32, d)) return d.kind;
    if (field_diff(K_GTE_DATA, n.gte_data, i.gte_data, 32, d)) return d.kind;
    if (field_diff(K_GTE_CTRL, n.gte_ctrl, i.gte_ctrl, 32, d)) return d.kind;
    d.index = -1;
    if (n.muldiv_ready != i.muldiv_ready) {
        d.kind = K_MULDIV_READY;
        d.reg_native = uint32_t(n.muldiv_ready);
        d.reg_interp = uint32_t(i.muldiv_ready);
        return d.kind;
    }
    if (n.gte_ready != i.gte_ready) {
        d.kind = K_GTE_READY;
        d.reg_native = uint32_t(n.gte_ready);
        d.reg_interp = uint32_t(i.gte_ready);
        return d.kind;
    }
    if (field_diff(K_ABSORB, n.read_absorb, i.read_absorb, 33, d)) return d.kind;
    d.index = -1;
    if (value_diff(K_ABSORB_WHICH, n.read_absorb_which, i.read_absorb_which, d)) return d.kind;
    if (value_diff(K_FUDGE, n.read_fudge, i.read_fudge, d)) return d.kind;
    if (value_diff(K_LD_WHICH, n.ld_which, i.ld_which, d)) return d.kind;
    if (value_diff(K_LD_ABSORB, n.ld_absorb, i.ld_absorb, d)) return d.kind;
    if (cyc_n != cyc_i) {
        d.kind = K_CYCLES;
        d.reg_native = uint32_t(cyc_n);
        d.reg_interp = uint32_t(cyc_i);
        return d.kind;
    }
    return 0;
}

// The unit library a candidate came from, as a unit line ("?" when none is known).
void unit_of(const OverlayCandidate& c, char* out) {
    std::snprintf(out, PATH_CAP, "?");
    for (int32_t li = L.lazy_entry_head[pc_hash(c.addr)]; li >= 0 && li < L.lazy_man_n; li = L.lazy_man[li].next_pc) {
        const OverlayLazyEntry& z = L.lazy_man[li];
        if ((z.entry.addr & SEG_MASK) != c.addr || z.cache_index < 0 || z.cache_index >= L.cache_idx_count) continue;
        if (!path_is_loaded(L.cache_idx[z.cache_index].path)) continue;
        unit_line(L.cache_idx[z.cache_index].path, out);
        return;
    }
}

void print_divergence(const OverlayCandidate& c, uint32_t pc, const DivRecord& d) {
    char unit[PATH_CAP];
    unit_of(c, unit);
    // One line, written once: the pieces depend on the kind of state that differs.
    char line[PATH_CAP + 512];
    int len = 0;
    const int size = int(sizeof line);
    text_append(line, size, len, "first divergence in unit %s, entry 0x%08X, call at pc 0x%08X: %s", unit, c.addr, pc,
                k_kind_names[d.kind]);
    if (d.kind == K_GPR) text_append(line, size, len, " %s", k_reg_names[d.reg]);
    else if (d.index >= 0) text_append(line, size, len, " %d", d.index);
    if (d.kind == K_RAM)
        text_append(line, size, len, " at 0x%08llX, word native 0x%08X, interpreter 0x%08X",
                    (unsigned long long)d.ram_off, d.ram_native, d.ram_interp);
    else text_append(line, size, len, " native 0x%08X, interpreter 0x%08X", d.reg_native, d.reg_interp);
    text_append(line, size, len, " (cycles native %llu, interpreter %llu)", (unsigned long long)d.cycle_native,
                (unsigned long long)d.cycle_interp);
    PSX_W(MAIN, "overlay diff: %s\n", line);
}

void record_divergence(OverlayCandidate& c, uint32_t pc, DivRecord d, const CPUState& n, const CPUState& i) {
    c.diff_passes = 0;
    c.device_touch = 1;
    bound_forget(c);
    s_sh.shadow_divs++;
    if (!s_sh.detail_captured) {
        s_sh.detail_captured = 1;
        s_sh.detail_addr = c.addr;
        s_sh.first_pc = pc;
        std::memcpy(s_sh.detail_nat_gpr, n.gpr, sizeof n.gpr);
        std::memcpy(s_sh.detail_int_gpr, i.gpr, sizeof i.gpr);
        s_sh.detail_nat_hi = n.hi;
        s_sh.detail_nat_lo = n.lo;
        s_sh.detail_int_hi = i.hi;
        s_sh.detail_int_lo = i.lo;
        print_divergence(c, pc, d);
    }
    int same = 0;
    for (int k = 0; k < s_sh.sdiv_n; k++) same += s_sh.sdiv[k].addr == c.addr;
    if (s_sh.sdiv_n >= RECORD_CAP || same >= RECORDS_PER_ADDR) return;
    d.seq = s_sh.shadow_calls;
    d.addr = c.addr;
    d.pc = pc;
    d.cand = int32_t(&c - L.cand);
    s_sh.sdiv[s_sh.sdiv_n++] = d;
}

Frame& push_frame(int32_t ci, uint32_t pc) {
    Frame& f = s_frames[s_depth++];
    if (s_depth > s_sh.max_depth) s_sh.max_depth = s_depth;
    f.cand = ci;
    f.pc = pc;
    f.native = false;
    f.entered = false;
    f.native_pc = 0;
    f.gte_sandbox = 0;
    f.scheduler_bail = 0;
    f.epoch = uintptr_t(psx_dispatch_exception_nesting());
    f.saved_native_exec = L.native_exec;
    int32_t on;
    overlay_loader_get_irq_suppress(&on, &f.saved_ratelimit, nullptr);
    f.saved_suppress = on;
    f.saved_phase = g_exec_phase;
    f.saved_bail = g_psx_call_bail;
    f.saved_func = g_debug_current_func_addr;
    f.saved_bus_sr = nullptr;
    overlay_loader_set_irq_suppress(1, 0);
    L.native_exec = 0;
    return f;
}

// The unit's side of the call on scratch, from the memory before it; whether the unit ran.
bool run_native_side(Frame& f, CPUState& scratch, uint32_t pc, uint32_t ret) {
    scratch.pc = 0;
    f.native = true;
    // The GTE's reports (precision shadows, widescreen notes) were made by the interpreter's run.
    f.gte_sandbox = gte_replay_side_effects_begin();
    dirty_ram_ld_delay_begin(&scratch);
    // Through the dispatcher from the call's start, as the call itself runs:
    // where the unit leaves inside its frame (a trap taken by the
    // interpreter), the rest of the call runs in the same pass, which ends
    // at the return address only with the stack as the call found it.
    f.native_pc = pc;
    // The bus reads the cache isolation from the status register the unit writes.
    f.saved_bus_sr = g_psx_memory_sr_ptr;
    memory_set_sr_ptr(&scratch.cop0[PSX_COP0_SR]);
    psx_dispatch_call(&scratch, pc, ret);
    if (scratch.pc == 0) scratch.pc = ret;
    const bool ran = f.native_pc == 0;
    f.native_pc = 0;
    for (int n = 0; n < CONTINUE_LIMIT && scratch.pc && scratch.pc != ret && !g_psx_call_bail; n++) {
        const uint32_t next = scratch.pc;
        scratch.pc = 0;
        const int32_t phase = g_exec_phase;
        g_exec_phase = 3;
        psx_dispatch_call(&scratch, next, ret);
        g_exec_phase = phase;
    }
    memory_set_sr_ptr(f.saved_bus_sr);
    f.saved_bus_sr = nullptr;
    end_gte_sandbox(f);
    // As the trampoline leaves the interpreter's side: a load in the last
    // delay slot has landed.
    dirty_ram_ld_delay_begin(&scratch);
    if (scratch.pc == 0) scratch.pc = ret;
    return ran;
}

// The trampoline lands a load in the return's delay slot as it leaves the
// call, for native callers; a caller resumed at ra by the trampoline must
// still see the register's old value there, as after the call run natively.
bool return_load_landed(const CPUState* cpu, const PsxLoadDelayState& before, uint32_t ret, PsxLoadDelayState* l) {
    dirty_ram_ld_delay_save(l);
    return !l->armed && l->seq != before.seq && l->next_pc == (ret & ~3u) && l->target >= 1 && l->target <= 31 &&
        cpu->gpr[l->target] == l->value;
}

void rearm_return_load(CPUState* cpu, PsxLoadDelayState l) {
    cpu->gpr[l.target] = l.old_value;
    l.armed = 1;
    dirty_ram_ld_delay_restore(&l);
}

int compare_call(CPUState* cpu, int32_t ci, uint32_t pc) {
    Frame& f = push_frame(ci, pc);
    const CPUState before = *cpu;
    const uint32_t ret = cpu->gpr[31];

    // The interpreter runs the call on the real state.
    psx_cyc_batch_flush();
    f.mem.take_start();
    const uint64_t c0 = psx_get_cycle_count();
    const uint64_t mmio0 = g_mmio_access_count;
    psx_dispatch_call(cpu, pc, ret);
    if (cpu->pc == 0) cpu->pc = ret;  // the trampoline clears pc once the call returned
    s_sh.shadow_calls++;
    psx_cyc_batch_flush();
    const uint64_t c1 = psx_get_cycle_count();
    PsxLoadDelayState ret_load;
    const bool rearm = return_load_landed(cpu, f.mem.start_ld, ret, &ret_load);
    if (g_mmio_access_count != mmio0 || g_psx_stop_request) {
        // A device saw the call, or the run was cut short: no verdict.
        s_sh.skipped[g_psx_stop_request ? SKIP_STOPPED : SKIP_DEVICE]++;
        if (rearm) rearm_return_load(cpu, ret_load);
        pop_frame();
        return 1;
    }
    const CPUState interp = *cpu;
    f.mem.keep_end_and_rewind();

    // The unit runs on a copy of the state before, over the memory before.
    CPUState scratch = before;
    f.service = psx_in_device_service;
    f.c1 = c1;
    f.mmio1 = g_mmio_access_count;
    psx_in_device_service = 1;  // the devices have seen this stretch of time already
    psx_cycle_count = c0;
    const bool unit_ran = run_native_side(f, scratch, pc, ret);
    f.native = false;
    psx_cyc_batch_flush();
    const uint64_t c2 = psx_get_cycle_count();
    const uint64_t mmio2 = g_mmio_access_count;
    const bool bail = f.scheduler_bail != 0;
    psx_cycle_count = c1;
    psx_in_device_service = f.service;
    g_mmio_access_count = f.mmio1;

    DivRecord d{};
    d.cycle_native = c2 - c0;
    d.cycle_interp = c1 - c0;
    int kind = unit_ran ? compare_states(scratch, interp, d.cycle_native, d.cycle_interp, d) : 0;
    uint32_t ram_native = 0, ram_interp = 0;
    int scratch_diff = -1;
    // The interpreter's result is the machine's.
    const int64_t ram_off = f.mem.settle_end(&ram_native, &ram_interp, &scratch_diff);
    *cpu = interp;
    if (rearm) rearm_return_load(cpu, ret_load);
    if (!unit_ran) {
        // Another road took the call: nothing of the unit's to judge.
        s_sh.skipped[SKIP_OTHER_ROAD]++;
        pop_frame();
        return 1;
    }
    s_sh.shadow_verdicts++;
    if (!kind && ram_off >= 0) {
        kind = d.kind = K_RAM;
        d.ram_off = ram_off;
        d.ram_native = ram_native;
        d.ram_interp = ram_interp;
    } else if (!kind && scratch_diff >= 0) {
        kind = d.kind = K_SCRATCH;
        d.index = scratch_diff;
    } else if (!kind && mmio2 != f.mmio1) {
        // The unit reached a device the interpreter's run did not.
        kind = d.kind = K_DEVICE;
        d.reg_native = uint32_t(mmio2 - f.mmio1);
        d.reg_interp = 0;
    }
    OverlayCandidate& c = L.cand[ci];
    if (!kind && !bail) {
        if (c.diff_passes < 0xFFFFFFFFu) c.diff_passes++;
        pop_frame();
        return 1;
    }
    if (!kind) d.kind = K_BAIL;
    if (bail) {
        if (c.state != CAND_BLACKLISTED && L.valid_count > 0) L.valid_count--;
        c.state = CAND_BLACKLISTED;
        bound_forget(c);
        loader_log("blacklist shadow scheduler divergence 0x%08X", c.addr);
    }
    record_divergence(c, pc, d, scratch, interp);
    pop_frame();
    return 1;
}

// An escape left the innermost comparison: the interpreter's end put back
// when it left the unit's side, which is then never trusted.
void shadow_cleanup() {
    Frame& f = *top();
    end_gte_sandbox(f);
    if (f.native) {
        L.cand[f.cand].device_touch = 1;
        L.cand[f.cand].diff_passes = 0;
        bound_forget(L.cand[f.cand]);
        uint32_t a, b;
        int s;
        f.mem.settle_end(&a, &b, &s);
        psx_cycle_count = f.c1;
        psx_in_device_service = f.service;
        g_mmio_access_count = f.mmio1;
        s_sh.escapes_native++;
    }
    s_sh.escapes++;
    pop_frame();
}

FpRecord* fp_ring() {
    if (!s_sh.fp) s_sh.fp = static_cast<FpRecord*>(std::calloc(FP_RING, sizeof(FpRecord)));
    return s_sh.fp;
}

}  // namespace

void shadow_reset() {
    while (s_depth) pop_frame();
    std::free(s_sh.fp);
    s_sh = ShadowState{};
    s_sh.pass_limit = PASS_LIMIT;
    s_sh.rate = 1;
}

bool shadow_gate_index(CPUState* cpu, int32_t ci, uint32_t pc, int* result) {
    Frame* f = top();
    if (f && f->native && f->native_pc == pc && ci == f->cand) {
        f->native_pc = 0;
        call_entry_with_flush(cpu, unit_call_of(L.cand[ci]));
        *result = 1;
        return true;
    }
    // The native side's own calls run as the unit makes them; the
    // interpreter's side takes the call itself.
    if (f && !f->native && !f->entered && f->pc == pc && f->cand == ci) {
        f->entered = true;
        return false;
    }
    if (!s_sh.diff_mode || native_side_running() || !in_scope(L.cand[ci])) return false;
    if ((pc & SEG_MASK) < KERNEL_AREA_END) {
        s_sh.skipped[SKIP_KERNEL]++;
        return false;
    }
    if (!entered_by_call(cpu, pc)) {
        s_sh.skipped[SKIP_NOT_A_CALL]++;
        return false;
    }
    if (s_sh.rate > 1 && ++s_sh.rate_count % s_sh.rate) {
        s_sh.skipped[SKIP_SAMPLED]++;
        return false;
    }
    if (s_depth >= FRAME_CAP) {
        s_sh.skipped[SKIP_DEPTH]++;
        return false;
    }
    *result = compare_call(cpu, ci, pc);
    return true;
}

bool shadow_gate_cont(int32_t ci, uint32_t phys) {
    if (!s_sh.diff_mode || phys <= 0xFFFF || !in_scope(L.cand[ci])) return false;
    s_sh.diffgate_interp++;
    s_sh.skipped[SKIP_RESUME]++;
    miss(phys, MISS_DIFF_GATE);
    return true;
}

bool shadow_replaying(int32_t ci) { return native_side_running() && top()->cand == ci; }
int shadow_running() { return s_depth > 0; }
bool shadow_quiet() { return !s_sh.diff_mode && !s_depth && s_sh.fp_enabled == 2; }

void shadow_set_sampling(uint32_t rate, uint32_t pass_limit) {
    s_sh.rate = rate ? rate : 1;
    s_sh.pass_limit = pass_limit;
}

int fp_on() {
    if (!s_sh.fp_enabled) { s_sh.fp_enabled = psx_env_on("PSX_OVERLAY_FP_LOG") ? 1 : 2; }
    return s_sh.fp_enabled == 1;
}

}  // namespace ov

using namespace ov;

extern "C" {

int overlay_loader_set_diff_mode(int on) {
    s_sh.diff_mode = on ? 1 : 0;
    return s_sh.diff_mode;
}

void overlay_loader_set_diff_addr(uint32_t addr) { s_sh.diff_addr = addr; }

int psx_overlay_shadow_diff_active(void) { return s_depth > 0; }

int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!native_side_running()) return 0;
    top()->scheduler_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

// An escape to a handler level made inside the comparison (a nesting above
// the one it began at) stays inside it.
void overlay_loader_shadow_escape_fixup(uintptr_t epoch) {
    if (L.cur_flush) L.cur_flush();
    L.cur_flush = nullptr;
    while (s_depth && top()->epoch >= epoch) shadow_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    if (L.cur_flush) L.cur_flush();
    L.cur_flush = nullptr;
    L.active_depth = 0;
    L.native_inprogress = 0;
    L.session_dispatch_depth = 0;  // every dispatch in progress was left
    while (s_depth) shadow_cleanup();
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_addr) {
    if (calls) *calls = s_sh.shadow_calls;
    if (divergences) *divergences = s_sh.shadow_divs;
    if (first_addr) *first_addr = s_sh.detail_captured ? s_sh.detail_addr : 0;
}

uint64_t overlay_loader_shadow_verdicts(void) { return s_sh.shadow_verdicts; }

int overlay_loader_dump_shadow(char* buf, int size) {
    int len = 0;
    const uint64_t* k = s_sh.skipped;
    text_append(
        buf, size, len,
        "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"interior_gated\":%llu,"
        "\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"verdicts\":%llu,"
        "\"depth_max\":%d,\"rate\":%u,\"pass_limit\":%u,\"skipped\":{",
        s_sh.diff_mode, (unsigned long long)s_sh.shadow_calls, (unsigned long long)s_sh.shadow_divs,
        (unsigned long long)(k[SKIP_DEVICE] + k[SKIP_STOPPED] + k[SKIP_OTHER_ROAD]),
        (unsigned long long)s_sh.diffgate_interp, s_depth, L.native_exec, s_sh.escapes, s_sh.escapes_native,
        (unsigned long long)s_sh.shadow_verdicts, s_sh.max_depth, s_sh.rate, s_sh.pass_limit);
    for (int i = 0; i < SKIP_KINDS; i++)
        text_append(buf, size, len, "%s\"%s\":%llu", i ? "," : "", k_skip_names[i], (unsigned long long)k[i]);
    text_append(buf, size, len, "},\"records\":[");
    for (int i = 0; i < s_sh.sdiv_n && size - len >= 200; i++) {
        const DivRecord& d = s_sh.sdiv[i];
        text_append(
            buf, size, len,
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"pc\":\"0x%08X\",\"kind\":%d,\"what\":\"%s\",\"index\":%d,\"reg\":%d,"
            "\"reg_native\":\"0x%08X\","
            "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
            "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,"
            "\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\","
            "\"trace_actual\":\"0x%08X\"}",
            i ? "," : "", (unsigned long long)d.seq, d.addr, d.pc, d.kind, k_kind_names[d.kind], d.index, d.reg,
            d.reg_native, d.reg_interp, d.hi, d.lo, (long long)d.ram_off, d.ram_native, d.ram_interp,
            (unsigned long long)d.cycle_native, (unsigned long long)d.cycle_interp, d.trace_ops, d.replay_ops,
            int(d.trace_kind), d.trace_pc, d.trace_addr, d.trace_expected, d.trace_actual);
    }
    text_append(buf, size, len, "]}");
    return len;
}

int overlay_loader_dump_shadow_detail(char* buf, int size) {
    int len = 0;
    text_append(buf, size, len, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_sh.detail_captured,
                s_sh.detail_addr);
    bool first = true;
    for (int r = 0; r < 32; r++) {
        if (s_sh.detail_nat_gpr[r] == s_sh.detail_int_gpr[r]) continue;
        text_append(buf, size, len, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                    first ? "" : ",", r, k_reg_names[r], s_sh.detail_nat_gpr[r], s_sh.detail_int_gpr[r]);
        first = false;
    }
    text_append(
        buf, size, len,
        "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
        s_sh.detail_nat_hi, s_sh.detail_int_hi, s_sh.detail_nat_lo, s_sh.detail_int_lo);
    return len;
}

void overlay_loader_shadow_report(void) {
    if (!s_sh.diff_mode && !s_sh.shadow_calls) return;
    const uint64_t* k = s_sh.skipped;
    char line[512];
    int len = 0;
    const int size = int(sizeof line);
    text_append(line, size, len,
                "%llu calls compared (%llu judged), %llu divergences; skipped:", (unsigned long long)s_sh.shadow_calls,
                (unsigned long long)s_sh.shadow_verdicts, (unsigned long long)s_sh.shadow_divs);
    for (int i = 0; i < SKIP_KINDS; i++)
        text_append(line, size, len, "%s %s %llu", i ? "," : "", k_skip_names[i], (unsigned long long)k[i]);
    text_append(line, size, len, "; %u escapes; nested %d deep", s_sh.escapes, s_sh.max_depth);
    PSX_I(MAIN, "overlay diff: %s\n", line);
    psx::AtomicFileStream out("psx_overlay_diff.json");
    std::FILE* f = out.get();
    if (!f) return;
    static char text[256u << 10];
    overlay_loader_dump_shadow(text, int(sizeof text));
    std::fprintf(f, "{\"summary\":%s,\n\"first\":", text);
    char unit[PATH_CAP] = "";
    const DivRecord* first = s_sh.sdiv_n ? &s_sh.sdiv[0] : nullptr;
    if (first) {
        unit_of(L.cand[first->cand], unit);
        std::fprintf(f, "{\"unit\":\"%s\",\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"what\":\"%s\",\"detail\":", unit,
                     first->addr, first->pc, k_kind_names[first->kind]);
        overlay_loader_dump_shadow_detail(text, int(sizeof text));
        std::fprintf(f, "%s}", text);
    } else {
        std::fputs("null", f);
    }
    // The entries that passed, most often first: what the comparison covered.
    std::vector<int32_t> passed;
    for (int32_t i = 0; i < L.cand_n; i++)
        if (L.cand[i].diff_passes) passed.push_back(i);
    std::stable_sort(passed.begin(), passed.end(),
                     [](int32_t a, int32_t b) { return L.cand[a].diff_passes > L.cand[b].diff_passes; });
    std::fprintf(f, ",\n\"entries_passed\":%zu,\"passed\":[", passed.size());
    for (size_t i = 0; i < passed.size() && i < 256; i++) {
        unit_of(L.cand[passed[i]], unit);
        std::fprintf(f, "%s\n{\"entry\":\"0x%08X\",\"unit\":\"%s\",\"passes\":%u}", i ? "," : "",
                     L.cand[passed[i]].addr, unit, L.cand[passed[i]].diff_passes);
    }
    std::fputs("]}\n", f);
    out.commit();
}

int overlay_fp_enabled(void) { return fp_on(); }

void overlay_regs_snap(uint32_t* out34, const CPUState* cpu) {
    std::memcpy(out34, cpu->gpr, 32 * 4);
    out34[32] = cpu->hi;
    out34[33] = cpu->lo;
}

uint32_t overlay_regs_crc(const uint32_t* regs34) { return crc32_compute(regs34 + 1, 33 * 4); }

uint32_t overlay_fp_log(uint32_t pc, const uint32_t* in34, const CPUState* cpu, int native) {
    FpRecord* ring = fp_ring();
    uint32_t out[34];
    overlay_regs_snap(out, cpu);
    const uint32_t out_crc = overlay_regs_crc(out);
    if (!ring) return out_crc;
    FpRecord& r = ring[s_sh.fp_seq % FP_RING];
    r.seq = s_sh.fp_seq++;
    r.cycle = psx_get_cycle_count();
    r.addr = pc & SEG_MASK;
    r.in_crc = overlay_regs_crc(in34);
    r.out_crc = out_crc;
    r.native = native;
    std::memcpy(r.in_regs, in34, sizeof r.in_regs);
    std::memcpy(r.out_regs, out, sizeof r.out_regs);
    return out_crc;
}

int overlay_loader_write_fp_file(const char* path) {
    psx::AtomicFileStream out(path);
    std::FILE* f = out.get();
    if (!f) return -1;
    const uint64_t n = s_sh.fp_seq < FP_RING ? s_sh.fp_seq : FP_RING;
    std::fputs("[", f);
    for (uint64_t k = 0; k < n && s_sh.fp; k++) {
        const FpRecord& r = s_sh.fp[(s_sh.fp_seq - n + k) % FP_RING];
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                     "\"native\":%d,\"in_regs\":[",
                     k ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.addr, r.in_crc,
                     r.out_crc, r.native);
        for (int i = 0; i < 34; i++) std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.in_regs[i]);
        std::fputs("],\"out_regs\":[", f);
        for (int i = 0; i < 34; i++) std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.out_regs[i]);
        std::fputs("]}", f);
    }
    std::fputs("]\n", f);
    return out.commit() ? int(n) : -1;
}

}  // extern "C"
