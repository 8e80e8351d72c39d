// The shadow comparison: in diff mode a call the loader would run natively is
// run by the interpreter for real, then by the unit on a copy of the state
// before it, over the guest RAM, scratchpad and instruction cache as they
// were before the call; the two ends are compared field by field, over RAM
// and in elapsed cycles. A unit that diverges is interpreted from then on.
// Also the fingerprint log: registers before and after every dispatched call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "cpu_state.h"
#include "overlay/loader_state.h"
#include "psx_clock.h"
#include "psx_digest.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "vantro_atomic_file.h"

namespace ov {
namespace {

constexpr uint32_t PASS_LIMIT = 32;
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
};

struct DivRecord {
    uint64_t seq;
    uint32_t addr;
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

struct ShadowState {
    int diff_mode;
    uint32_t diff_addr;
    int in_shadow;
    int32_t shadow_cand;  // -1 when the native side is not running
    // The native side's call, until the dispatcher reaches the candidate: it
    // runs the unit there, first, and the rest of the call around it.
    uint32_t native_pc;
    int gte_sandbox;  // the native side's GTE reports are held back
    int scheduler_bail;
    uintptr_t epoch;  // the exception nesting the comparison began at
    uint64_t shadow_calls, shadow_divs, skipped_dev, diffgate_interp;
    uint64_t shadow_verdicts;  // comparisons whose native side ran the unit
    uint32_t escapes, escapes_native;
    int detail_captured;
    uint32_t detail_addr;
    uint32_t detail_nat_gpr[32], detail_int_gpr[32];
    uint32_t detail_nat_hi, detail_nat_lo, detail_int_hi, detail_int_lo;
    DivRecord sdiv[RECORD_CAP];
    int sdiv_n;
    // Saved while a comparison runs.
    int saved_native_exec, saved_suppress;
    uint32_t saved_ratelimit;
    int32_t saved_phase, saved_bail;
    uint32_t saved_func;
    uint32_t* saved_bus_sr;
    int fp_enabled;  // 0 not read yet, 1 on, 2 off
    FpRecord* fp;
    uint64_t fp_seq;
};
ShadowState s_sh;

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
    if (!s_sh.diff_addr) return c.diff_passes < PASS_LIMIT;
    const uint32_t a = s_sh.diff_addr & SEG_MASK;
    if (c.addr == a || ranges_touch(c, a)) return true;
    for (int32_t i = 0; i < L.cand_n; i++)
        if (L.cand[i].addr == a && ranges_overlap(L.cand[i], c)) return true;
    return false;
}

void restore_switches() {
    L.native_exec = s_sh.saved_native_exec;
    overlay_loader_set_irq_suppress(s_sh.saved_suppress, s_sh.saved_ratelimit);
    g_exec_phase = s_sh.saved_phase;
    g_psx_call_bail = s_sh.saved_bail;
    g_debug_current_func_addr = s_sh.saved_func;
    s_sh.in_shadow = 0;
    s_sh.shadow_cand = -1;
    s_sh.native_pc = 0;
    if (s_sh.saved_bus_sr) memory_set_sr_ptr(s_sh.saved_bus_sr);
    s_sh.saved_bus_sr = nullptr;
}

// Guest memory the two sides must both start from.
struct MemImage {
    std::vector<uint8_t> ram;
    uint8_t scratch[SCRATCH_BYTES];
    std::vector<uint8_t> icache;
    PsxLoadDelayState ld;

    void take() {
        ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
        if (const uint8_t* s = memory_get_scratchpad_ptr()) std::memcpy(scratch, s, SCRATCH_BYTES);
        icache.resize(psx_icache_snapshot_bytes());
        psx_icache_snapshot_write(icache.data());
        dirty_ram_ld_delay_save(&ld);
    }
    // Puts the image back; the pages whose bytes change move their generations.
    void put() const {
        size_t lo = 0, hi = ram.size();
        while (lo < hi && g_psx_ram[lo] == ram[lo]) lo++;
        while (hi > lo && g_psx_ram[hi - 1] == ram[hi - 1]) hi--;
        if (lo < hi) {
            std::memcpy(g_psx_ram + lo, ram.data() + lo, hi - lo);
            dirty_ram_note_write(uint32_t(lo), uint32_t(hi - lo));
        }
        if (uint8_t* s = memory_get_scratchpad_ptr()) std::memcpy(s, scratch, SCRATCH_BYTES);
        psx_icache_snapshot_read(icache.data(), uint32_t(icache.size()));
        ++g_psx_icache_epoch;
        dirty_ram_ld_delay_restore(&ld);
    }
};

int64_t ram_first_diff(const MemImage& a) {
    for (size_t i = 0; i < a.ram.size(); i++)
        if (a.ram[i] != g_psx_ram[i]) return int64_t(i);
    return -1;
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

// First difference in the order of the kinds; 0 when all are equal.
int compare_states(const CPUState& n, const CPUState& i, uint64_t cyc_n, uint64_t cyc_i, const MemImage& interp_mem,
                   DivRecord& d) {
    d.index = -1;
    d.reg = -1;
    d.ram_off = -1;
    if (n.pc != i.pc) {
        d.kind = K_PC;
        d.reg_native = n.pc;
        d.reg_interp = i.pc;
        return d.kind;
    }
    if (field_diff(K_GPR, n.gpr, i.gpr, 32, d)) {
        d.reg = d.index;
        return d.kind;
    }
    if (n.hi != i.hi) {
        d.kind = K_HI;
        d.hi = 1;
        d.reg_native = n.hi;
        d.reg_interp = i.hi;
        return d.kind;
    }
    if (n.lo != i.lo) {
        d.kind = K_LO;
        d.lo = 1;
        d.reg_native = n.lo;
        d.reg_interp = i.lo;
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
    if (n.read_absorb_which != i.read_absorb_which) {
        d.kind = K_ABSORB_WHICH;
        d.reg_native = n.read_absorb_which;
        d.reg_interp = i.read_absorb_which;
        return d.kind;
    }
    if (n.read_fudge != i.read_fudge) {
        d.kind = K_FUDGE;
        d.reg_native = n.read_fudge;
        d.reg_interp = i.read_fudge;
        return d.kind;
    }
    if (n.ld_which != i.ld_which) {
        d.kind = K_LD_WHICH;
        d.reg_native = n.ld_which;
        d.reg_interp = i.ld_which;
        return d.kind;
    }
    if (n.ld_absorb != i.ld_absorb) {
        d.kind = K_LD_ABSORB;
        d.reg_native = n.ld_absorb;
        d.reg_interp = i.ld_absorb;
        return d.kind;
    }
    if (cyc_n != cyc_i) {
        d.kind = K_CYCLES;
        d.reg_native = uint32_t(cyc_n);
        d.reg_interp = uint32_t(cyc_i);
        return d.kind;
    }
    const int64_t off = ram_first_diff(interp_mem);
    if (off >= 0) {
        d.kind = K_RAM;
        d.ram_off = off;
        const uint32_t w = uint32_t(off) & ~3u;
        std::memcpy(&d.ram_native, g_psx_ram + w, 4);
        std::memcpy(&d.ram_interp, interp_mem.ram.data() + w, 4);
        return d.kind;
    }
    return 0;
}

void record_divergence(OverlayCandidate& c, DivRecord d, const CPUState& n, const CPUState& i) {
    c.diff_passes = 0;
    c.device_touch = 1;
    bound_forget(c);
    s_sh.shadow_divs++;
    if (!s_sh.detail_captured) {
        s_sh.detail_captured = 1;
        s_sh.detail_addr = c.addr;
        std::memcpy(s_sh.detail_nat_gpr, n.gpr, sizeof n.gpr);
        std::memcpy(s_sh.detail_int_gpr, i.gpr, sizeof i.gpr);
        s_sh.detail_nat_hi = n.hi;
        s_sh.detail_nat_lo = n.lo;
        s_sh.detail_int_hi = i.hi;
        s_sh.detail_int_lo = i.lo;
    }
    int same = 0;
    for (int k = 0; k < s_sh.sdiv_n; k++) same += s_sh.sdiv[k].addr == c.addr;
    if (s_sh.sdiv_n >= RECORD_CAP || same >= RECORDS_PER_ADDR) return;
    d.seq = s_sh.shadow_calls;
    d.addr = c.addr;
    s_sh.sdiv[s_sh.sdiv_n++] = d;
}

void end_gte_sandbox() {
    if (s_sh.gte_sandbox) gte_replay_side_effects_end();
    s_sh.gte_sandbox = 0;
}

int compare_call(CPUState* cpu, int32_t ci, uint32_t pc) {
    OverlayCandidate& c = L.cand[ci];
    if (psx_get_in_exception()) {
        s_sh.diffgate_interp++;
        miss(pc & SEG_MASK, MISS_DIFF_GATE);
        return 0;
    }
    s_sh.in_shadow = 1;
    s_sh.epoch = uintptr_t(psx_dispatch_exception_nesting());
    s_sh.saved_native_exec = L.native_exec;
    int32_t on;
    overlay_loader_get_irq_suppress(&on, &s_sh.saved_ratelimit, nullptr);
    s_sh.saved_suppress = on;
    s_sh.saved_phase = g_exec_phase;
    s_sh.saved_bail = g_psx_call_bail;
    s_sh.saved_func = g_debug_current_func_addr;
    overlay_loader_set_irq_suppress(1, 0);
    L.native_exec = 0;
    s_sh.scheduler_bail = 0;
    const CPUState before = *cpu;
    const uint32_t ret = cpu->gpr[31];

    // The interpreter runs the call on the real state.
    psx_cyc_batch_flush();
    MemImage start;
    start.take();
    const uint64_t c0 = psx_get_cycle_count();
    const uint64_t mmio0 = g_mmio_access_count;
    psx_dispatch_call(cpu, pc, ret);
    if (cpu->pc == 0) cpu->pc = ret;  // the trampoline clears pc once the call returned
    s_sh.shadow_calls++;
    psx_cyc_batch_flush();
    const uint64_t c1 = psx_get_cycle_count();
    if (g_mmio_access_count != mmio0 || g_psx_stop_request) {
        s_sh.skipped_dev++;  // a device saw the call, or the run was cut short: no verdict
        restore_switches();
        return 1;
    }
    const CPUState interp = *cpu;
    MemImage after;
    after.take();

    // The unit runs on a copy of the state before, over the memory before.
    start.put();
    CPUState scratch = before;
    scratch.pc = 0;
    const int32_t service = psx_in_device_service;
    psx_in_device_service = 1;  // the devices have seen this stretch of time already
    psx_cycle_count = c0;
    s_sh.shadow_cand = ci;
    // The GTE's reports (precision shadows, widescreen notes) were made by the interpreter's run.
    s_sh.gte_sandbox = gte_replay_side_effects_begin();
    dirty_ram_ld_delay_begin(&scratch);
    // Through the dispatcher from the call's start, as the call itself runs:
    // where the unit leaves inside its frame (a trap taken by the
    // interpreter), the rest of the call runs in the same pass, which ends
    // at the return address only with the stack as the call found it.
    s_sh.native_pc = pc;
    // The bus reads the cache isolation from the status register the unit writes.
    s_sh.saved_bus_sr = g_psx_memory_sr_ptr;
    memory_set_sr_ptr(&scratch.cop0[PSX_COP0_SR]);
    psx_dispatch_call(&scratch, pc, ret);
    if (scratch.pc == 0) scratch.pc = ret;
    const bool unit_ran = s_sh.native_pc == 0;
    s_sh.native_pc = 0;
    for (int n = 0; n < CONTINUE_LIMIT && scratch.pc && scratch.pc != ret && !g_psx_call_bail; n++) {
        const uint32_t next = scratch.pc;
        scratch.pc = 0;
        const int32_t phase = g_exec_phase;
        g_exec_phase = 3;
        psx_dispatch_call(&scratch, next, ret);
        g_exec_phase = phase;
    }
    s_sh.shadow_cand = -1;
    memory_set_sr_ptr(s_sh.saved_bus_sr);
    s_sh.saved_bus_sr = nullptr;
    end_gte_sandbox();
    // As the trampoline leaves the interpreter's side: a load in the last
    // delay slot has landed.
    dirty_ram_ld_delay_begin(&scratch);
    psx_cyc_batch_flush();
    const uint64_t c2 = psx_get_cycle_count();
    const bool bail = s_sh.scheduler_bail != 0;
    psx_cycle_count = c1;
    psx_in_device_service = service;
    if (scratch.pc == 0) scratch.pc = ret;
    if (!unit_ran) {
        // Another road took the call: nothing of the unit's to judge.
        s_sh.skipped_dev++;
        after.put();
        *cpu = interp;
        restore_switches();
        return 1;
    }
    s_sh.shadow_verdicts++;

    DivRecord d{};
    d.cycle_native = c2 - c0;
    d.cycle_interp = c1 - c0;
    const int kind = compare_states(scratch, interp, d.cycle_native, d.cycle_interp, after, d);
    after.put();  // the interpreter's result is the machine's
    *cpu = interp;
    if (!kind && !bail) {
        if (c.diff_passes < PASS_LIMIT) c.diff_passes++;
        restore_switches();
        return 1;
    }
    if (!kind) d.kind = K_BAIL;
    if (bail) {
        if (c.state != CAND_BLACKLISTED && L.valid_count > 0) L.valid_count--;
        c.state = CAND_BLACKLISTED;
        bound_forget(c);
        loader_log("blacklist shadow scheduler divergence 0x%08X", c.addr);
    }
    record_divergence(c, d, scratch, interp);
    restore_switches();
    return 1;
}

void shadow_cleanup() {
    end_gte_sandbox();
    if (s_sh.shadow_cand >= 0) {
        L.cand[s_sh.shadow_cand].device_touch = 1;
        L.cand[s_sh.shadow_cand].diff_passes = 0;
        bound_forget(L.cand[s_sh.shadow_cand]);
        s_sh.escapes_native++;
    }
    s_sh.escapes++;
    restore_switches();
}

FpRecord* fp_ring() {
    if (!s_sh.fp) s_sh.fp = static_cast<FpRecord*>(std::calloc(FP_RING, sizeof(FpRecord)));
    return s_sh.fp;
}

}  // namespace

void shadow_reset() {
    end_gte_sandbox();
    std::free(s_sh.fp);
    s_sh = ShadowState{};
    s_sh.shadow_cand = -1;
}

bool shadow_gate_index(CPUState* cpu, int32_t ci, uint32_t pc, int* result) {
    if (s_sh.in_shadow && s_sh.native_pc == pc && ci == s_sh.shadow_cand) {
        s_sh.native_pc = 0;
        call_entry_with_flush(cpu, unit_call_of(L.cand[ci]));
        *result = 1;
        return true;
    }
    if (!s_sh.diff_mode || s_sh.in_shadow) return false;
    if ((pc & SEG_MASK) < KERNEL_AREA_END || !in_scope(L.cand[ci])) return false;
    *result = compare_call(cpu, ci, pc);
    return true;
}

bool shadow_gate_cont(int32_t ci, uint32_t phys) {
    if (!s_sh.diff_mode || phys <= 0xFFFF || !in_scope(L.cand[ci])) return false;
    s_sh.diffgate_interp++;
    miss(phys, MISS_DIFF_GATE);
    return true;
}

bool shadow_replaying(int32_t ci) { return s_sh.in_shadow && s_sh.shadow_cand == ci; }
int shadow_running() { return s_sh.in_shadow; }
bool shadow_quiet() { return !s_sh.diff_mode && !s_sh.in_shadow && s_sh.fp_enabled == 2; }

int fp_on() {
    if (!s_sh.fp_enabled) {
        const char* e = psx_env_get("PSX_OVERLAY_FP_LOG");
        s_sh.fp_enabled = e && e[0] && e[0] != '0' ? 1 : 2;
    }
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

int psx_overlay_shadow_diff_active(void) { return s_sh.in_shadow; }

int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s_sh.in_shadow || s_sh.shadow_cand < 0) return 0;
    s_sh.scheduler_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

// An escape to a handler level made inside the comparison (a nesting above
// the one it began at) stays inside it.
void overlay_loader_shadow_escape_fixup(uintptr_t epoch) {
    if (L.cur_flush) L.cur_flush();
    L.cur_flush = nullptr;
    if (s_sh.in_shadow && s_sh.epoch >= epoch) shadow_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    if (L.cur_flush) L.cur_flush();
    L.cur_flush = nullptr;
    L.active_depth = 0;
    L.native_inprogress = 0;
    L.session_dispatch_depth = 0;  // every dispatch in progress was left
    if (s_sh.in_shadow) shadow_cleanup();
}

void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_addr) {
    if (calls) *calls = s_sh.shadow_calls;
    if (divergences) *divergences = s_sh.shadow_divs;
    if (first_addr) *first_addr = s_sh.detail_captured ? s_sh.detail_addr : 0;
}

uint64_t overlay_loader_shadow_verdicts(void) { return s_sh.shadow_verdicts; }

int overlay_loader_dump_shadow(char* buf, int size) {
    int len = 0;
    text_append(
        buf, size, len,
        "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"interior_gated\":%llu,"
        "\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"records\":[",
        s_sh.diff_mode, (unsigned long long)s_sh.shadow_calls, (unsigned long long)s_sh.shadow_divs,
        (unsigned long long)s_sh.skipped_dev, (unsigned long long)s_sh.diffgate_interp, s_sh.in_shadow, L.native_exec,
        s_sh.escapes, s_sh.escapes_native);
    for (int i = 0; i < s_sh.sdiv_n && size - len >= 200; i++) {
        const DivRecord& d = s_sh.sdiv[i];
        text_append(
            buf, size, len,
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
            "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
            "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,"
            "\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\","
            "\"trace_actual\":\"0x%08X\"}",
            i ? "," : "", (unsigned long long)d.seq, d.addr, d.kind, d.index, d.reg, d.reg_native, d.reg_interp, d.hi,
            d.lo, (long long)d.ram_off, d.ram_native, d.ram_interp, (unsigned long long)d.cycle_native,
            (unsigned long long)d.cycle_interp, d.trace_ops, d.replay_ops, int(d.trace_kind), d.trace_pc, d.trace_addr,
            d.trace_expected, d.trace_actual);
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
