// The machine side of a render pass (see gl_pass.h). A pass runs guest code a
// second time inside a frame and must leave no trace: the checkpoint holds
// what guest code can change (CPU context, RAM, scratchpad, instruction
// cache, interrupt registers, root counters, DMA, the GPU's and the GTE's own
// pass checkpoints), and the rollback puts all of it back in the reverse
// order of dependence (devices first, then memory, then the CPU).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "gl/gl_pass.h"
#include "psx_bios.h"
#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gte.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_overlay_abi.h"
#include "psx_sio.h"
#include "psx_spu.h"
#include "psx_gpu_snapshot.h"
#include "psx_timers.h"
#include "psx_env_number.h"

namespace {

constexpr uint32_t kScratchBytes = 1024;
// Faults of the counted kinds that a session may have before render_pass_note_fault turns passes
// off.
constexpr int kFaultLimit = 8;

// One static checkpoint is reused for every pass. Its two buffers grow but do not shrink, so
// ram_size and dma_size, not the vector sizes, tell how much of them is in use.
struct Checkpoint {
    CPUState cpu{};
    uint8_t scratch[kScratchBytes] = {};
    uint32_t icache[1024] = {};
    uint32_t i_stat = 0, i_mask = 0, since_vblank = 0;
    uint16_t t_values[3] = {}, t_targets[3] = {};
    uint32_t t_modes[3] = {}, t_irq[3] = {}, t_rem[3] = {};
    uint32_t ram_size = 0, dma_size = 0;
    uint64_t stores = 0, mmio = 0;
    uint32_t last_store_pc = 0, func_addr = 0;
    int32_t dispatch_depth = 0, call_bail = 0;
    int32_t dma_depth = 0, host_store_depth = 0, dma_ch = 0;
    uint32_t dma_madr = 0, dma_bcr = 0, dma_pc = 0;
    int32_t interp_active = 0, exec_phase = 0;
    uint32_t safe_resume_pc = 0;
    PsxLoadDelayState ld{};
    uint32_t ov_depth = 0;
    int32_t ov_inprogress = 0;
    GteRenderPose pose{};
    uint32_t span_lo = 0, span_hi = 0;
    std::vector<uint8_t> ram, dma;
    bool valid = false;
};
Checkpoint s_ck;

// Points to a string literal naming why the last save failed, or is null if it succeeded.
const char* s_failure = nullptr;

// FNV-1a over 64-bit units from the seed of the pass hash.
struct Fold {
    uint64_t h = 0x14650FB0739D0383ull;
    static constexpr uint64_t kPrime = 0x100000001B3ull;
    // The multiplication makes the order count: the same values folded in another order give
    // another hash.
    void unit(uint64_t v) { h = (h ^ v) * kPrime; }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) unit((v >> (8 * i)) & 0xFF);
    }
    // Takes eight bytes at a time for speed and the rest singly: 20 bytes are two words and four
    // single bytes, six units. The result therefore differs from a bytewise FNV-1a.
    void bytes(const uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            // Copied rather than read through a cast pointer, since p need not be aligned to eight
            // bytes.
            std::memcpy(&w, p + i, 8);
            unit(w);
        }
        for (; i < n; i++) unit(p[i]);
    }
    template <class T>
    void words(const T* p, size_t n) {
        bytes(reinterpret_cast<const uint8_t*>(p), n * sizeof(T));
    }
};

// A device's state image folded as a buffer; skipped when it has none.
void fold_device(Fold& f, uint32_t (*bytes)(void), void (*write)(uint8_t*)) {
    const uint32_t n = bytes();
    if (!n) return;
    std::vector<uint8_t> buf(n);
    write(buf.data());
    f.bytes(buf.data(), n);
}

constinit RenderPassNativeNesting s_nesting = {};

// Both values are zeroed first, so that without a filled slot the nesting reads as none.
void native_nesting(uint32_t* depth, int32_t* inprogress) {
    *depth = 0;
    *inprogress = 0;
    if (s_nesting.get) s_nesting.get(depth, inprogress);
}

}  // namespace

extern "C" {

// The table is copied, so the caller's need not stay alive. Null empties the slots.
void render_pass_set_native_nesting(const RenderPassNativeNesting* nesting) {
    s_nesting = nesting ? *nesting : RenderPassNativeNesting{};
}

// Saves the machine state a pass may change. On failure it returns 0, and
// render_pass_checkpoint_failure names the part that failed.
int render_pass_checkpoint_save(const CPUState* cpu, int reuse) {
    s_failure = nullptr;
    if (!cpu) {
        s_failure = "checkpoint";
        return 0;
    }
    const uint32_t ram_size = memory_get_ram_bytes(), dma_size = dma_snapshot_bytes();
    // With reuse the caller vouches that the guest has not moved since the last full save; only
    // the sizes are checked here. The RAM copy is then skipped, and just the GPU checkpoint and
    // the GTE precision tracking are started anew.
    if (reuse && s_ck.valid && s_ck.ram_size == ram_size && s_ck.dma_size == dma_size) {
        if (!gpu_pass_checkpoint_save()) {
            s_failure = "checkpoint_gpu";
            return 0;
        }
        gte_precision_checkpoint_begin();
        return 1;
    }
    // Both buffers are grown before anything is overwritten, so running out of memory leaves the
    // saved contents intact.
    try {
        if (s_ck.ram.size() < ram_size) s_ck.ram.resize(ram_size);
        if (s_ck.dma.size() < dma_size) s_ck.dma.resize(dma_size);
    } catch (const std::bad_alloc&) {
        // A resize that throws leaves the vector as it was, so a RAM buffer that is still too
        // small shows which of the two failed.
        s_failure = s_ck.ram.size() < ram_size ? "checkpoint_ram" : "checkpoint_dma";
        return 0;
    }
    // Done before the first field is written: if the GPU part fails, the machine state saved
    // earlier is still whole.
    if (!gpu_pass_checkpoint_save()) {
        s_failure = "checkpoint_gpu";
        return 0;
    }
    s_ck.cpu = *cpu;
    std::memcpy(s_ck.scratch, memory_get_scratchpad_ptr(), kScratchBytes);
    std::memcpy(s_ck.icache, g_psx_icache_tv, sizeof s_ck.icache);
    s_ck.i_stat = i_stat;
    s_ck.i_mask = i_mask;
    s_ck.since_vblank = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(s_ck.t_values, s_ck.t_modes, s_ck.t_targets, s_ck.t_irq, s_ck.t_rem);
    s_ck.ram_size = ram_size;
    s_ck.dma_size = dma_size;
    std::memcpy(s_ck.ram.data(), memory_get_ram_ptr(), ram_size);
    if (dma_size) dma_snapshot_write(s_ck.dma.data());
    s_ck.stores = g_guest_store_count;
    s_ck.mmio = g_mmio_access_count;
    s_ck.last_store_pc = g_debug_last_store_pc;
    s_ck.func_addr = g_debug_current_func_addr;
    s_ck.dispatch_depth = g_psx_dispatch_depth;
    s_ck.call_bail = g_psx_call_bail;
    s_ck.dma_depth = g_dma_exec_depth;
    s_ck.host_store_depth = g_host_store_depth;
    s_ck.dma_ch = g_dma_cur_ch;
    s_ck.dma_madr = g_dma_cur_madr;
    s_ck.dma_bcr = g_dma_cur_bcr;
    s_ck.dma_pc = g_dma_initiator_pc;
    s_ck.interp_active = g_dirty_interp_active;
    s_ck.exec_phase = g_exec_phase;
    s_ck.safe_resume_pc = g_dirty_safe_resume_pc;
    dirty_ram_ld_delay_save(&s_ck.ld);
    native_nesting(&s_ck.ov_depth, &s_ck.ov_inprogress);
    gte_render_pose_get(&s_ck.pose);
    dirty_ram_span_get(&s_ck.span_lo, &s_ck.span_hi);
    s_ck.valid = true;
    // Begun on the reuse path as well, because every restore ends by rolling it back.
    gte_precision_checkpoint_begin();
    return 1;
}

// Does nothing until a checkpoint has been saved. A null cpu restores everything but the CPU
// registers. The checkpoint stays valid afterwards, which is what lets a second eye reuse it.
void render_pass_checkpoint_restore(CPUState* cpu) {
    if (!s_ck.valid) return;
    gpu_pass_checkpoint_restore();
    if (s_ck.dma_size) dma_snapshot_restore_for_pass(s_ck.dma.data(), s_ck.dma_size);
    timers_set_snapshot(s_ck.t_values, s_ck.t_modes, s_ck.t_targets, s_ck.t_irq, s_ck.t_rem);
    interrupts_set_cycles_since_vblank(s_ck.since_vblank);
    i_stat = s_ck.i_stat;
    i_mask = s_ck.i_mask;
    std::memcpy(memory_get_ram_ptr(), s_ck.ram.data(), s_ck.ram_size);
    // Translated kernel bodies are checked against RAM again.
    psx_kernel_bless_note_range(0, s_ck.ram_size);
    std::memcpy(memory_get_scratchpad_ptr(), s_ck.scratch, kScratchBytes);
    std::memcpy(g_psx_icache_tv, s_ck.icache, sizeof s_ck.icache);
    ++g_psx_icache_epoch;  // blocks that skipped the probe must look at the restored tags
    if (cpu) {
        *cpu = s_ck.cpu;
        // Cause bit 10 follows the restored interrupt lines.
        if (i_stat & i_mask & 0x7FF) cpu->cop0[13] |= 1u << 10;
        else cpu->cop0[13] &= ~(1u << 10);
    }
    // Put back after the device and memory calls, so whatever those did to the counters is
    // overwritten. render_pair compares the store count before each eye and relies on its return.
    g_guest_store_count = s_ck.stores;
    g_mmio_access_count = s_ck.mmio;
    g_debug_last_store_pc = s_ck.last_store_pc;
    g_debug_current_func_addr = s_ck.func_addr;
    g_psx_dispatch_depth = s_ck.dispatch_depth;
    g_psx_call_bail = s_ck.call_bail;
    g_dma_exec_depth = s_ck.dma_depth;
    g_host_store_depth = s_ck.host_store_depth;
    g_dma_cur_ch = s_ck.dma_ch;
    g_dma_cur_madr = s_ck.dma_madr;
    g_dma_cur_bcr = s_ck.dma_bcr;
    g_dma_initiator_pc = s_ck.dma_pc;
    g_dirty_interp_active = s_ck.interp_active;
    g_exec_phase = s_ck.exec_phase;
    g_dirty_safe_resume_pc = s_ck.safe_resume_pc;
    dirty_ram_ld_delay_restore(&s_ck.ld);
    if (s_nesting.set) s_nesting.set(s_ck.ov_depth, s_ck.ov_inprogress);
    gte_render_pose_set(&s_ck.pose);
    dirty_ram_span_set(s_ck.span_lo, s_ck.span_hi);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

const char* render_pass_checkpoint_failure(void) { return s_failure; }

// Tells whether the pass left each nested activity at the depth it had at the save. Call it after
// a save and before the restore, which would put most of these values back.
int render_pass_nesting_balanced(void) {
    uint32_t depth = 0, lo = 0, hi = 0;
    int32_t inprogress = 0;
    native_nesting(&depth, &inprogress);
    dirty_ram_span_get(&lo, &hi);
    return g_dma_exec_depth == s_ck.dma_depth && g_host_store_depth == s_ck.host_store_depth &&
        g_dirty_interp_active == s_ck.interp_active && g_exec_phase == s_ck.exec_phase && depth == s_ck.ov_depth &&
        lo == s_ck.span_lo && hi == s_ck.span_hi && g_psx_dispatch_depth == s_ck.dispatch_depth;
}

// Writes the differences as a list such as "DMA depth +1, exec phase 0->2" and returns 1, or
// returns 0 with an empty string. The caller passes the cycle deferral in, as the checkpoint does
// not hold it.
int render_pass_nesting_describe(int32_t saved_defer, char* out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = 0;
    int n = 0;
    auto add = [&](const char* fmt, auto... v) {
        if (n >= size - 1) return;
        if (n) n += std::snprintf(out + n, size_t(size - n), ", ");
        if (n < size - 1) n += std::snprintf(out + n, size_t(size - n), fmt, v...);
        // snprintf returns the length it wanted, not what it wrote. With size 16 and a text of 20,
        // n would become 20 and the next write would start past the buffer; it is held at 15.
        n = std::min(n, size - 1);
    };
    uint32_t depth = 0, lo = 0, hi = 0;
    int32_t inprogress = 0;
    native_nesting(&depth, &inprogress);
    dirty_ram_span_get(&lo, &hi);
    if (g_psx_cyc_bb_defer != saved_defer) add("cycle deferral %+d", g_psx_cyc_bb_defer - saved_defer);
    if (depth != s_ck.ov_depth) add("shard stack %+d", int(depth) - int(s_ck.ov_depth));
    if (g_dma_exec_depth != s_ck.dma_depth) add("DMA depth %+d", g_dma_exec_depth - s_ck.dma_depth);
    if (g_host_store_depth != s_ck.host_store_depth)
        add("host store depth %+d", g_host_store_depth - s_ck.host_store_depth);
    if (g_dirty_interp_active != s_ck.interp_active) add("interpreter flag");
    if (g_exec_phase != s_ck.exec_phase) add("exec phase %d->%d", int32_t(g_exec_phase), s_ck.exec_phase);
    if (hi != s_ck.span_hi) add("guest span");
    return n > 0 ? 1 : 0;
}

// Folds the machine state in a fixed order, so two hashes can be compared. It also covers the CD,
// SPU, SIO and MDEC images, which the checkpoint does not hold, so a pass that changed one of them
// shows up as a difference.
uint64_t render_pass_state_hash(const CPUState* cpu) {
    Fold f;
    if (cpu) {
        f.words(cpu->gpr, 32);
        f.u32(cpu->hi);
        f.u32(cpu->lo);
        f.words(cpu->cop0, 32);
        f.words(cpu->gte_data, 32);
        f.words(cpu->gte_ctrl, 32);
    }
    f.bytes(memory_get_ram_ptr(), memory_get_ram_bytes());
    f.bytes(memory_get_scratchpad_ptr(), kScratchBytes);
    f.unit(render_pass_mod_arenas_hash());
    f.words(g_psx_icache_tv, 1024);
    f.u32(i_stat);
    f.u32(i_mask);
    f.u32(interrupts_get_cycles_since_vblank());
    f.unit(psx_get_cycle_count());
    // Used only as room for the timer arrays; the saved checkpoint is not touched.
    Checkpoint t;
    timers_get_snapshot(t.t_values, t.t_modes, t.t_targets, t.t_irq, t.t_rem);
    f.words(t.t_values, 3);
    f.words(t.t_modes, 3);
    f.words(t.t_targets, 3);
    f.words(t.t_irq, 3);
    f.words(t.t_rem, 3);
    // The DMA image counts only once a checkpoint exists, so a hash from before the first save
    // does not compare with one from after it.
    if (s_ck.valid) fold_device(f, dma_snapshot_bytes, dma_snapshot_write);
    f.unit(gpu_pass_state_hash());
    fold_device(f, cdrom_snapshot_bytes, cdrom_snapshot_write);
    fold_device(f, spu_snapshot_bytes, spu_snapshot_write);
    fold_device(f, sio_snapshot_bytes, sio_snapshot_write);
    fold_device(f, mdec_snapshot_bytes, mdec_snapshot_write);
    return f.h;
}

// Carries out a store made during a pass, or refuses it. It returns -1 when the store is dealt
// with, otherwise the class of the refused address: 0 SPU, 1 CD-ROM, 2 timers, 3 DMA, 4 GPU ports,
// 5 anything else.
int render_pass_store_to(const RenderPassStoreTarget* t, uint32_t a, uint32_t v, int size) {
    if (a > 0xBFFFFFFFu) return 5;
    // With the cache isolated, stores do not reach memory, so this one counts as done without
    // writing.
    if (t->isolated_cache) return -1;
    // Strips the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
    uint32_t p = a & 0x1FFFFFFFu;
    // RAM repeats through the first 8 MB: with 2 MB, 0x00210000 lands on 0x00010000. The mask
    // needs ram_size to be a power of two.
    if (p < 0x800000u) p &= t->ram_size - 1;
    if (p < t->ram_size) {
        // Written bytewise, lowest byte first as the guest expects, with every byte wrapped so
        // that a store at the end of RAM stays inside the buffer.
        for (int i = 0; i < size; i++) t->ram[(p + i) & (t->ram_size - 1)] = uint8_t(v >> (8 * i));
        return -1;
    }
    if (p < 0x1F800000u) return 5;
    if (p < 0x1F800000u + 0x400u) {
        for (int i = 0; i < size; i++)
            if (p - 0x1F800000u + i < t->scratch_len) t->scratch[p - 0x1F800000u + i] = uint8_t(v >> (8 * i));
        return -1;
    }
    if (p < 0x1F801000u || p > 0x1F803FFFu) return 5;
    // A target without a register writer still answers -1, which lets render_pass_mmio_class ask
    // the question without writing anything.
    const auto through = [&] {
        if (t->write_register) t->write_register(a, v, size);
        return -1;
    };
    // Of the GP1 commands only 0x04, DMA direction, and 0x10, GPU information, go through:
    // 0x04000002 is written, while 0x03000000, which switches the display, returns 4.
    if (p == 0x1F801814u) return (size == 4 && ((v >> 24) == 0x04 || (v >> 24) == 0x10)) ? through() : 4;
    if (p == 0x1F801810u) return size == 4 ? through() : 4;
    // Interrupt registers, the DMA control registers and the channels for the GPU and the ordering
    // table may be written. This test has to precede the next one, whose range contains the DMA
    // addresses allowed here.
    if ((p >= 0x1F801070u && p <= 0x1F801077u) || (p >= 0x1F8010F0u && p <= 0x1F8010F7u) ||
        (p >= 0x1F8010A0u && p <= 0x1F8010AFu) || (p >= 0x1F8010E0u && p <= 0x1F8010EFu))
        return through();
    if (p >= 0x1F801080u && p <= 0x1F8010FFu) return 3;
    if (p >= 0x1F801C00u && p <= 0x1F801FFFu) return 0;
    if (p >= 0x1F801800u && p <= 0x1F801803u) return 1;
    if (p >= 0x1F801100u && p <= 0x1F80112Fu) return 2;
    return 5;
}

int render_pass_mmio_class(uint32_t address, uint32_t value, int size) {
    const uint32_t p = address & 0x1FFFFFFFu;
    // Anything outside the register area leaves here, so the one-byte dummy RAM below is never
    // written.
    if (p < 0x1F801000u || p > 0x1F803FFFu) return 5;
    static uint8_t none[1];
    const RenderPassStoreTarget t{none, 1, none, 0, 0, nullptr};
    return render_pass_store_to(&t, p, value, size);
}

// The value is worked out on the first call and kept, so later changes to the variable have no
// effect. A setting of 500000 is taken; 500 or 9000000 leaves the budget at 8000000.
uint64_t render_pass_watchdog_cycles(void) {
    static uint64_t budget = 0;
    if (budget) return budget;
    budget = 8000000;
    if (const char* e = psx_env_get("PSX_RENDER_PASS_WATCHDOG"); e && *e) {
        // Only a lower budget is taken, and none below 1000 cycles.
        const unsigned long long v = uint64_t(psx_env_number("PSX_RENDER_PASS_WATCHDOG", 0, 8000000, 8000000));
        if (v >= 1000 && v < 8000000) {
            budget = v;
            PSX_D(MAIN, "render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n", v);
        }
    }
    return budget;
}

// Counts a rollback and logs the first four. render_pair watches the aborted counter to tell an
// aborted eye from a refused one.
void render_pass_note_fault(const char* reason) {
    RenderPassStats& st = gl::s_pm.stats;
    st.aborted++;
    if (st.aborted <= 4)
        PSX_W(MAIN, "render pass rolled back (%s%s%s)\n", reason ? reason : "",
              gl::s_pm.abort_detail[0] ? "; restored skipped exits: " : "", gl::s_pm.abort_detail);
    // Cleared even when nothing was logged, so the detail cannot be attached to a later fault.
    gl::s_pm.abort_detail[0] = 0;
    // The limit is on the sum of the three kinds: 3 VRAM leaks, 4 watchdog stops and 1 device read
    // make 8 and disable passes. A rollback for another reason raises only the aborted counter.
    // The flag lives in the statistics, which render_pass_reset_session replaces.
    if (!st.disabled && st.vram_leaks + st.watchdog + st.device_reads >= uint64_t(kFaultLimit)) {
        st.disabled = 1;
        PSX_I(MAIN, "render passes disabled for this session after %u faults\n", kFaultLimit);
    }
}

int render_pass_disabled(void) { return gl::s_pm.stats.disabled; }

}  // extern "C"
