// The root counters' and the CPU timing's state sections as the previous
// format's code wrote and read them, frozen here unchanged but for its names
// (see cdrom_old.cpp).
#include <algorithm>
#include <cstring>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "old_format.h"
#include "psx_clock.h"
#include "psx_timers.h"

namespace {

// Packs the root counters and the CPU's timing fields into two separate 48-byte sections and
// unpacks them. The counters pass through the timer module's own snapshot calls, with Timers as
// the staging copy, and that module judges whether the values are valid. The CPU section stores
// its two ready stamps as cycles still to wait, because the cycle counter may differ at load time.
// Both readers check everything before they change any state.
struct Timers {
    uint16_t values[3], targets[3];
    uint32_t modes[3], irq[3], rem[3];
};

void unpack_timers(const uint8_t* d, Timers& t) {
    std::memcpy(t.values, d, 6);
    std::memcpy(t.modes, d + 6, 12);
    std::memcpy(t.targets, d + 18, 6);
    std::memcpy(t.irq, d + 24, 12);
    std::memcpy(t.rem, d + 36, 12);
}

// Byte offsets chained from field to field: the 33 absorb bytes fill 8 to 40, the three register
// bytes sit at 41, 42 and 43, and ld_absorb takes 44 to 47. The assert catches a total that no
// longer matches the section size.
constexpr uint32_t T_GTE_WAIT = 0;
constexpr uint32_t T_MULDIV_WAIT = 4;
constexpr uint32_t T_ABSORB = 8;
constexpr uint32_t T_WHICH = T_ABSORB + 33;
constexpr uint32_t T_FUDGE = T_WHICH + 1;
constexpr uint32_t T_LD_WHICH = T_FUDGE + 1;
constexpr uint32_t T_LD_ABSORB = T_LD_WHICH + 1;
static_assert(T_LD_ABSORB + 4 == PSX_CPU_TIMING_BYTES);

uint32_t wait_to(uint64_t stamp) {
    const uint64_t now = psx_cycle_count;
    // A stamp of 1040 at cycle 1000 gives 40. A stamp already passed gives 0, and a wait too long
    // for 32 bits is held at the maximum instead of wrapping.
    return stamp > now ? uint32_t(std::min<uint64_t>(stamp - now, 0xFFFFFFFFu)) : 0u;
}

}  // namespace

namespace old_format {

void timers_write(uint8_t* dst) {
    Timers t;
    timers_get_snapshot(t.values, t.modes, t.targets, t.irq, t.rem);
    std::memcpy(dst, t.values, 6);
    std::memcpy(dst + 6, t.modes, 12);
    std::memcpy(dst + 18, t.targets, 6);
    std::memcpy(dst + 24, t.irq, 12);
    std::memcpy(dst + 36, t.rem, 12);
}

int timers_validate(const uint8_t* d, uint32_t len) {
    // The length must be tested before unpacking, which reads all 48 bytes.
    if (len != 48) return false;
    Timers t;
    unpack_timers(d, t);
    return timers_snapshot_validate(t.values, t.modes, t.targets, t.irq, t.rem);
}

int timers_read(const uint8_t* d, uint32_t len) {
    if (!timers_validate(d, len)) return 0;
    Timers t;
    unpack_timers(d, t);
    timers_set_snapshot(t.values, t.modes, t.targets, t.irq, t.rem);
    return 1;
}

void cpu_timing_write(const CPUState* cpu, uint8_t* dst) {
    const uint32_t gte = wait_to(cpu->gte_ready), md = wait_to(cpu->muldiv_ready);
    std::memcpy(dst + T_GTE_WAIT, &gte, 4);
    std::memcpy(dst + T_MULDIV_WAIT, &md, 4);
    std::memcpy(dst + T_ABSORB, cpu->read_absorb, 33);
    dst[T_WHICH] = cpu->read_absorb_which;
    dst[T_FUDGE] = cpu->read_fudge;
    dst[T_LD_WHICH] = cpu->ld_which;
    std::memcpy(dst + T_LD_ABSORB, &cpu->ld_absorb, 4);
}

int cpu_timing_read(CPUState* cpu, const uint8_t* data, uint32_t len) {
    if (!cpu || !data || len != PSX_CPU_TIMING_BYTES) return 0;
    // Register numbers above PSX_NO_REG are refused before the first write to cpu, so a bad
    // section leaves it as it was.
    if (data[T_WHICH] > PSX_NO_REG || data[T_FUDGE] > PSX_NO_REG || data[T_LD_WHICH] > PSX_NO_REG) return 0;
    uint32_t gte, md;
    std::memcpy(&gte, data + T_GTE_WAIT, 4);
    std::memcpy(&md, data + T_MULDIV_WAIT, 4);
    // The waits restart from the current cycle: 40 loaded at cycle 5000 gives a stamp of 5040.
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

}  // namespace old_format
