// The CPU context's reset and its two state sections.
#include "cpu_state.h"

#include <algorithm>
#include <cstring>

#include "psx_clock.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t GTE_LZCS = 30;   // leading-bit count source
constexpr uint32_t GTE_LZCR = 31;   // its result, derived, never stored independently

// Timing tail layout.
constexpr uint32_t T_GTE_WAIT = 0;
constexpr uint32_t T_MULDIV_WAIT = 4;
constexpr uint32_t T_ABSORB = 8;
// Each offset builds on the one before, which puts the three index bytes at 41, 42 and 43 and
// T_LD_ABSORB at 44. Inserting a field shifts all that follow and changes the format.
constexpr uint32_t T_WHICH = T_ABSORB + 33;
constexpr uint32_t T_FUDGE = T_WHICH + 1;
constexpr uint32_t T_LD_WHICH = T_FUDGE + 1;
constexpr uint32_t T_LD_ABSORB = T_LD_WHICH + 1;
static_assert(T_LD_ABSORB + 4 == PSX_CPU_TIMING_BYTES);

// Length of the run of equal bits from bit 31 down: 1 gives 31, and so does 0xFFFFFFFE once
// inverted. When all 32 bits are equal x is 0, which __builtin_clz does not define, so 32 is
// returned directly.
uint32_t leading_bits(uint32_t v) {
    const uint32_t x = (v & 0x80000000u) ? ~v : v;
    return x ? uint32_t(__builtin_clz(x)) : 32u;
}

// Cycles left until stamp, or 0 once it is reached: at clock 1000 a stamp of 1012 gives 12. The
// comparison comes first because the unsigned subtraction would wrap for a past stamp.
uint32_t wait_to(uint64_t stamp) {
    const uint64_t now = psx_cycle_count;
    return stamp > now ? uint32_t(std::min<uint64_t>(stamp - now, 0xFFFFFFFFu)) : 0u;
}

}  // namespace

extern "C" {

// Raised by a successful timing read and consumed by psx_cycles_resync_after_restore, which uses
// it to tell a state with a timing section from one without.
int32_t g_boot_state_cpu_timing_restored = 0;
CPUState* debug_cpu_ptr = nullptr;

void psx_cpu_reset(CPUState* cpu) {
    std::memset(cpu, 0, sizeof *cpu);
    // The memset leaves 0 here, which is a register number, so "no load pending" has to be set
    // explicitly.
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

// debug_cpu_ptr keeps this address and the other two calls receive pointers into the same context,
// so it must stay in place while it is the published one.
void psx_cpu_publish(CPUState* cpu) {
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
    debug_cpu_ptr = cpu;
}

uint32_t psx_cpu_snapshot_bytes(void) { return PSX_CPU_ARCH_BYTES; }

void psx_cpu_snapshot_write(const CPUState* cpu, uint8_t* dst) {
    std::memcpy(dst, cpu, PSX_CPU_ARCH_BYTES);
    // The context is const and its LZCR may be out of date, so the derived value is patched into
    // the copy.
    const uint32_t lzcr = leading_bits(cpu->gte_data[GTE_LZCS]);
    std::memcpy(dst + offsetof(CPUState, gte_data) + 4 * GTE_LZCR, &lzcr, 4);
}

int psx_cpu_snapshot_read(CPUState* cpu, const uint8_t* data, uint32_t len) {
    if (!cpu || !data || len != PSX_CPU_ARCH_BYTES) return 0;
    // The words are checked in a local array first, so a refused snapshot leaves the context as it
    // was. The copy also frees data from any alignment need. Fields beyond the architectural bytes
    // are not overwritten.
    uint32_t w[PSX_CPU_ARCH_WORDS];
    std::memcpy(w, data, sizeof w);
    if (w[0] != 0) return 0;                                   // r0 is wired to zero
    if (w[offsetof(CPUState, pc) / 4] & 3u) return 0;          // no instruction lives there
    std::memcpy(cpu, w, sizeof w);
    cpu->gte_data[GTE_LZCR] = leading_bits(cpu->gte_data[GTE_LZCS]);
    return 1;
}

uint32_t psx_cpu_timing_snapshot_bytes(void) { return PSX_CPU_TIMING_BYTES; }

void psx_cpu_timing_snapshot_write(const CPUState* cpu, uint8_t* dst) {
    const uint32_t gte = wait_to(cpu->gte_ready), md = wait_to(cpu->muldiv_ready);
    std::memcpy(dst + T_GTE_WAIT, &gte, 4);
    std::memcpy(dst + T_MULDIV_WAIT, &md, 4);
    std::memcpy(dst + T_ABSORB, cpu->read_absorb, 33);
    dst[T_WHICH] = cpu->read_absorb_which;
    dst[T_FUDGE] = cpu->read_fudge;
    dst[T_LD_WHICH] = cpu->ld_which;
    std::memcpy(dst + T_LD_ABSORB, &cpu->ld_absorb, 4);
}

int psx_cpu_timing_snapshot_read(CPUState* cpu, const uint8_t* data, uint32_t len) {
    if (!cpu || !data || len != PSX_CPU_TIMING_BYTES) return 0;
    // PSX_NO_REG is itself a legal value, meaning none; only larger ones are refused. This and the
    // length check come before the first store, so a bad section changes nothing.
    if (data[T_WHICH] > PSX_NO_REG || data[T_FUDGE] > PSX_NO_REG || data[T_LD_WHICH] > PSX_NO_REG) return 0;
    uint32_t gte, md;
    std::memcpy(&gte, data + T_GTE_WAIT, 4);
    std::memcpy(&md, data + T_MULDIV_WAIT, 4);
    // Waits are counted from the present clock: a saved 12 read at clock 5000 becomes 5012. The
    // clock therefore has to be restored before this call.
    cpu->gte_ready = psx_cycle_count + gte;
    cpu->muldiv_ready = psx_cycle_count + md;
    std::memcpy(cpu->read_absorb, data + T_ABSORB, 33);
    cpu->read_absorb_which = data[T_WHICH];
    cpu->read_fudge = data[T_FUDGE];
    cpu->ld_which = data[T_LD_WHICH];
    std::memcpy(&cpu->ld_absorb, data + T_LD_ABSORB, 4);
    g_boot_state_cpu_timing_restored = 1;
    return 1;
}

// Runs last in a restore, after the clock and any timing section. It drops cycles batched under
// the old clock and sets the next service cycle to 0, which no clock value precedes.
void psx_cycles_resync_after_restore(CPUState* cpu) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_next_service_cycle = 0;
    if (!g_boot_state_cpu_timing_restored && cpu) {
        cpu->gte_ready = psx_cycle_count;
        cpu->muldiv_ready = psx_cycle_count;
        std::memset(cpu->read_absorb, 0, sizeof cpu->read_absorb);
        cpu->read_absorb_which = 0;
        cpu->read_fudge = PSX_NO_REG;
        cpu->ld_which = PSX_NO_REG;
        cpu->ld_absorb = 0;
    }
    // Cleared even when cpu is null, so a later restore without a timing section does not inherit
    // this one's answer.
    g_boot_state_cpu_timing_restored = 0;
}

}  // extern "C"
