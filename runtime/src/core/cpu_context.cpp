// The CPU context's reset and its two state sections.
#include "cpu_state.h"
#include "psx_ram.h"
#include "psx_cpu_context.h"

#include <algorithm>
#include <cstring>

#include "psx_clock.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_state_walk.h"

namespace {

// LZCS and LZCR are indices into gte_data. Snapshots recompute the second from the first through
// leading_bits, so a stale LZCR is neither saved nor restored.
constexpr uint32_t GTE_LZCS = 30;  // leading-bit count source
constexpr uint32_t GTE_LZCR = 31;  // its result, derived, never stored independently

// Counts how many top bits equal the sign bit. A negative value is inverted first, so both signs
// become a count of leading zeros: 0xFFFF0000 turns into 0x0000FFFF and gives 16. Zero and all
// ones both leave x at 0, where __builtin_clz is undefined, hence the explicit 32.
uint32_t leading_bits(uint32_t v) {
    const uint32_t x = (v & 0x80000000u) ? ~v : v;
    return x ? uint32_t(__builtin_clz(x)) : 32u;
}

// Turns an absolute cycle stamp into a distance from the current clock, which still holds when the
// state is loaded at another clock value. A stamp already passed gives 0, and a distance too wide
// for 32 bits is capped.
uint32_t wait_to(uint64_t stamp) {
    const uint64_t now = psx_cycle_count;
    return stamp > now ? uint32_t(std::min<uint64_t>(stamp - now, 0xFFFFFFFFu)) : 0u;
}

// Inverse of wait_to against the clock at load time, so psx_cycle_count must hold its restored
// value before the section is read.
uint64_t ready_at(uint32_t wait) { return psx_cycle_count + wait; }

// Section 20 in payload order: the interlocks as cycles still to wait, then
// the load-use bookkeeping of the last loads.
template <class V>
void walk_timing(V& v, CPUState& c) {
    v.template as<uint32_t>(c.gte_ready, wait_to, ready_at);
    v.template as<uint32_t>(c.muldiv_ready, wait_to, ready_at);
    v.bytes(c.read_absorb, 33);
    v.f(c.read_absorb_which, uint8_t(0), PSX_NO_REG);
    v.f(c.read_fudge, uint8_t(0), PSX_NO_REG);
    v.f(c.ld_which, uint8_t(0), PSX_NO_REG);
    v.f(c.ld_absorb);
}
// The sum is kept by hand: two waits, the absorb bytes, three one-byte indices and ld_absorb make
// 48. A field added to walk_timing must be added here too.
static_assert(4 + 4 + 33 + 3 + 4 == PSX_CPU_TIMING_BYTES);

}  // namespace

extern "C" {

int32_t g_boot_state_cpu_timing_restored = 0;

void psx_cpu_reset(CPUState* cpu) {
    std::memset(cpu, 0, sizeof *cpu);
    cpu->ld_which = PSX_NO_REG;
    psx_icache_reset();
    cpu->read_word = psx_read_word;
    cpu->write_word = psx_write_word;
    cpu->read_half = psx_read_half;
    cpu->write_half = psx_write_half;
    cpu->read_byte = psx_read_byte;
    cpu->write_byte = psx_write_byte;
    cpu->pc = PSX_RESET_PC;
    cpu->cop0[PSX_COP0_SR] = PSX_RESET_SR;
}

void psx_cpu_publish(CPUState* cpu) {
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
    debug_cpu_ptr = cpu;
}

uint32_t psx_cpu_snapshot_bytes(void) { return PSX_CPU_ARCH_BYTES; }

// The head of CPUState is copied raw, so its field order and sizes are the section's format.
void psx_cpu_snapshot_write(const CPUState* cpu, uint8_t* dst) {
    std::memcpy(dst, cpu, PSX_CPU_ARCH_BYTES);
    const uint32_t lzcr = leading_bits(cpu->gte_data[GTE_LZCS]);
    std::memcpy(dst + offsetof(CPUState, gte_data) + 4 * GTE_LZCR, &lzcr, 4);
}

int psx_cpu_snapshot_read(CPUState* cpu, const uint8_t* data, uint32_t len) {
    if (!cpu || !data || len != PSX_CPU_ARCH_BYTES) return 0;
    uint32_t w[PSX_CPU_ARCH_WORDS];
    std::memcpy(w, data, sizeof w);
    if (w[0] != 0) return 0;                           // r0 is wired to zero
    if (w[offsetof(CPUState, pc) / 4] & 3u) return 0;  // no instruction lives there
    std::memcpy(cpu, w, sizeof w);
    cpu->gte_data[GTE_LZCR] = leading_bits(cpu->gte_data[GTE_LZCS]);
    return 1;
}

uint32_t psx_cpu_timing_snapshot_bytes(void) { return PSX_CPU_TIMING_BYTES; }

void psx_cpu_timing_snapshot_write(const CPUState* cpu, uint8_t* dst) {
    psx_state::Saver w(dst);
    walk_timing(w, *const_cast<CPUState*>(cpu));
}

// Walks into a scratch context, so a section can be checked without touching the live CPU.
int psx_cpu_timing_snapshot_validate(const uint8_t* data, uint32_t len) {
    if (!data) return 0;
    CPUState scratch{};
    psx_state::Loader ld(data, len);
    walk_timing(ld, scratch);
    return ld.ok();
}

int psx_cpu_timing_snapshot_read(CPUState* cpu, const uint8_t* data, uint32_t len) {
    if (!cpu || !data) return 0;
    // The walk may fail after filling some fields, so it works on a copy and the live context
    // changes only once the whole section has passed. A field added to walk_timing also needs its
    // own copy below, or its loaded value is dropped.
    CPUState staged = *cpu;
    psx_state::Loader ld(data, len);
    walk_timing(ld, staged);
    if (!ld.ok()) return 0;
    cpu->gte_ready = staged.gte_ready;
    cpu->muldiv_ready = staged.muldiv_ready;
    std::memcpy(cpu->read_absorb, staged.read_absorb, sizeof cpu->read_absorb);
    cpu->read_absorb_which = staged.read_absorb_which;
    cpu->read_fudge = staged.read_fudge;
    cpu->ld_which = staged.ld_which;
    cpu->ld_absorb = staged.ld_absorb;
    g_boot_state_cpu_timing_restored = 1;
    return 1;
}

void psx_cycles_resync_after_restore(CPUState* cpu) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_next_service_cycle = 0;
    // With no timing section loaded, the context may still hold stamps from before the restore. A
    // stamp of 5000 against a restored clock of 1000 would read as a wait of 4000 cycles, so both
    // units are made ready now and the load bookkeeping is emptied.
    if (!g_boot_state_cpu_timing_restored && cpu) {
        cpu->gte_ready = psx_cycle_count;
        cpu->muldiv_ready = psx_cycle_count;
        std::memset(cpu->read_absorb, 0, sizeof cpu->read_absorb);
        cpu->read_absorb_which = 0;
        cpu->read_fudge = PSX_NO_REG;
        cpu->ld_which = PSX_NO_REG;
        cpu->ld_absorb = 0;
    }
    g_boot_state_cpu_timing_restored = 0;
}

}  // extern "C"
