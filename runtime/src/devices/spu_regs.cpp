// The guest's face of the sound processor: the register window, sound RAM and
// its transfer port (FIFO and DMA channel 4), key-on and key-off, and the
// interrupt address test.
#include <algorithm>
#include <cstring>

#include "devices/spu_internal.h"
#include "psx_clock.h"
#include "psx_irq_lines.h"

namespace spu {

// Turns guest accesses into changes of the shared state g and of sound RAM. A bus store passes
// through spu_bus_store, which keeps the scheduler in step, to spu_write, which stores the raw
// value and then acts on it. Register and transfer accesses first call spu_catch_up, so that sound
// up to the current cycle is made with the old state. Transfers also run the interrupt address
// test, and raise_irq latches the flag that the status register shows. spu_init has to run first,
// as it sets the clock the event forecast depends on.
SpuState g;
uint8_t g_ram[SPU_RAM_BYTES];

namespace {

// The scheduler's last ask found an event (the interrupt could be raised):
// its next event is not "none" until it asks again.
bool s_event_asked = false;

constexpr uint32_t WINDOW_BYTES = 0x200u;
constexpr uint32_t VOLUME_VIEW = 0x1F801E00u;  // volumes in force of the 24 voices
constexpr uint32_t VOLUME_VIEW_END = 0x1F801E60u;

inline void store16(uint32_t a, uint16_t v) {
    g_ram[a] = uint8_t(v);
    g_ram[a + 1] = uint8_t(v >> 8);
}

// A fixed volume takes effect at once at twice its value, 0x3000 giving 0x6000. With bit 15 set
// the level stays, and the sweep starts from it.
void set_volume(uint16_t value, SpuSweep& s) {
    if (!(value & 0x8000u)) s.level = int16_t(value * 2u);
    s.counter = 0;
}

// Key-on or key-off of the voices selected by one half of the register.
template <typename Fn>
void for_bits(uint32_t bits, uint32_t first, Fn fn) {
    // The high register holds voices 16 to 23, so its upper eight bits are ignored.
    const uint32_t count = first == 0 ? 16u : 8u;
    for (uint32_t i = 0; i < count; i++)
        if (bits & (1u << i)) fn(first + i);
}

// The address moves on even when nothing is stored, and wraps at the end of sound RAM: after
// 0x7FFFE comes 0.
void fifo_write(uint16_t value) {
    const uint32_t a = g.transfer_addr;
    irq_test(a, a + 1);
    if (a + 1 <= SPU_RAM_BYTES - 1) store16(a, value);
    g.transfer_addr = (a + 2) & (SPU_RAM_BYTES - 1);
}

}  // namespace

void raise_irq(uint32_t unit) {
    g.irq_flag = 1;
    psx_irq_raise(PSX_IRQ_SPU, int(unit * 8u));
    event_record(SPU_EV_IRQ, 0xFF, unit * 8u);
}

void key_on(uint32_t v) {
    SpuVoice& vc = g.voices[v];
    const uint16_t* r = voice_regs(v);
    // Saved before the reset below, which would wipe it.
    const uint32_t bank = vc.next_bank;
    vc = SpuVoice{};
    vc.bank = bank;
    vc.on = 1;
    vc.addr = uint32_t(r[V_START] & 0xFFFEu) * 8u;
    vc.loop_addr = uint32_t(r[V_REPEAT] & 0xFFFEu) * 8u;
    vc.pos = int32_t(BLOCK_SAMPLES);  // the first block is decoded on the next frame
    voice_sets_touch(v);
    g.key_on_count++;
    if (v < SPU_CONSOLE_VOICES) g.endx_latch &= ~(1u << v);
    event_record(SPU_EV_KEY_ON, v, vc.addr);
}

void key_off(uint32_t v) {
    SpuVoice& vc = g.voices[v];
    // Without this test, a key-off for a silent voice would record an event and put the voice into
    // release.
    if (!vc.on) return;
    event_record(SPU_EV_KEY_OFF, v, vc.addr);
    vc.phase = PH_RELEASE;
    vc.env_counter = 0;
}

}  // namespace spu

using namespace spu;

extern "C" {

void spu_init(void) {
    banks_reset();
    std::memset(g_ram, 0, sizeof g_ram);
    // The clock fields are set after this line because it would wipe them. The shadow reset
    // follows cd_clear_all because it records the current CD frame count as its starting point.
    g = SpuState{};
    events_clear();
    cd_clear_all();
    shadow_tap_clear();
    spu_shadow_reset();
    g.clock = psx_get_cycle_count();
    g.clock_valid = 1;
    out_ring_reset();
}

uint32_t spu_read(uint32_t paddr) {
    spu_catch_up();
    if (paddr >= VOLUME_VIEW && paddr < VOLUME_VIEW_END) {
        // Each voice has two halfwords here, left then right: 0x1F801E06 is offset 6, so voice 1,
        // right side.
        const uint32_t v = (paddr - VOLUME_VIEW) >> 2;
        const uint32_t side = (paddr >> 1) & 1u;
        return uint16_t(volume_now(g.regs[v * 8 + side], g.sweep_voice[v][side]));
    }
    if (paddr < SPU_REG_BASE || paddr >= SPU_REG_BASE + WINDOW_BYTES) return 0;
    const uint32_t i = (paddr - SPU_REG_BASE) >> 1;
    if (i < SPU_CONSOLE_VOICES * 8) {
        const uint32_t v = i >> 3;
        switch (i & 7u) {
        case V_VOL_L:
        case V_VOL_R: {
            const uint32_t side = i & 1u;
            // A fixed volume reads back as written; a sweeping one reads as the level it has
            // reached.
            return (g.regs[i] & 0x8000u) ? uint16_t(g.sweep_voice[v][side].level) : g.regs[i];
        }
        case V_ENV: return uint16_t(g.voices[v].env_level);
        default: return g.regs[i];
        }
    }
    switch (i) {
    case R_MAIN_L:
    case R_MAIN_R: {
        const uint32_t side = i - R_MAIN_L;
        return (g.regs[i] & 0x8000u) ? uint16_t(g.sweep_main[side].level) : g.regs[i];
    }
    case R_ENDX_LO: return g.endx_latch & 0xFFFFu;
    case R_ENDX_HI: return (g.endx_latch >> 16) & 0xFFu;
    case R_STATUS: {
        const uint16_t c = g.regs[R_CTRL];
        // Bits 0 to 5 repeat the control register, bit 6 is the interrupt flag, bit 7 repeats
        // control bit 5 and bit 11 tells the half of the capture buffer in use. Control 0x8030
        // with no interrupt and capture_pos 0x200 gives 0x8B0.
        return (c & 0x3Fu) | (uint32_t(g.irq_flag) << 6) | (((c >> 5) & 1u) << 7) | (((g.capture_pos >> 9) & 1u) << 11);
    }
    case R_CUR_MAIN_L:
    case R_CUR_MAIN_R: {
        const uint32_t side = i - R_CUR_MAIN_L;
        return uint16_t(volume_now(g.regs[R_MAIN_L + side], g.sweep_main[side]));
    }
    default: return g.regs[i];
    }
}

void spu_write(uint32_t paddr, uint32_t value) {
    spu_catch_up();
    if (paddr < SPU_REG_BASE || paddr >= SPU_REG_BASE + WINDOW_BYTES) return;
    const uint16_t val = uint16_t(value);
    // Register writes go into the event ring only while audio is traced.
    if (audio_trace_recording()) [[unlikely]]
        audio_trace_event(AUDIO_EV_SPU_WRITE, int32_t(paddr), val);
    const uint32_t i = (paddr - SPU_REG_BASE) >> 1;
    g.regs[i] = val;
    if (i < SPU_CONSOLE_VOICES * 8) {
        const uint32_t v = i >> 3;
        voice_sets_touch(v);
        switch (i & 7u) {
        case V_VOL_L:
        case V_VOL_R: set_volume(val, g.sweep_voice[v][i & 1u]); break;
        // Moves the loop point of a voice that is already sounding, without waiting for a key-on:
        // 0x0203 gives byte 0x1018, aligned down to 0x1010.
        case V_REPEAT: g.voices[v].loop_addr = (uint32_t(val) * 8u) & 0x7FFF0u; break;
        default: break;
        }
        return;
    }
    switch (i) {
    case R_MAIN_L:
    case R_MAIN_R: set_volume(val, g.sweep_main[i - R_MAIN_L]); break;
    case R_KON_LO:
    case R_KON_HI:
        for_bits(val, i == R_KON_LO ? 0 : 16, [](uint32_t v) { key_on(v); });
        if (i == R_KON_LO) g.kon_latch = (g.kon_latch & 0xFF0000u) | val;
        else g.kon_latch = (g.kon_latch & 0xFFFFu) | (uint32_t(val & 0xFFu) << 16);
        break;
    case R_KOFF_LO:
    case R_KOFF_HI:
        for_bits(val, i == R_KOFF_LO ? 0 : 16, [](uint32_t v) { key_off(v); });
        if (i == R_KOFF_LO) g.koff_latch = (g.koff_latch & 0xFF0000u) | val;
        else g.koff_latch = (g.koff_latch & 0xFFFFu) | (uint32_t(val & 0xFFu) << 16);
        break;
    case R_REV_BASE: g.rev_cur = uint32_t(val) * 8u; break;
    // Setting the interrupt address can match at once, since the transfer address is tested
    // without any transfer.
    case R_IRQ_ADDR: irq_test(g.transfer_addr, g.transfer_addr + 1); break;
    case R_TRANSFER_ADDR:
        g.transfer_addr = uint32_t(val) * 8u;
        irq_test(g.transfer_addr, g.transfer_addr);
        break;
    case R_FIFO: fifo_write(val); break;
    case R_CTRL:
        // Writing control with bit 6 clear acknowledges the interrupt; with bit 6 set the flag is
        // kept and the transfer address is tested.
        if (!(val & 0x40u)) g.irq_flag = 0;
        else irq_test(g.transfer_addr, g.transfer_addr + 1);
        break;
    default: break;
    }
}

// A word that would run past the end of sound RAM is not stored, but the address still moves: from
// 0x7FFFE it goes to 2.
uint32_t spu_dma_write(uint32_t word) {
    spu_catch_up();
    const uint32_t a = g.transfer_addr;
    irq_test(a, a + 3);
    if (a + 3 <= SPU_RAM_BYTES - 1) std::memcpy(&g_ram[a], &word, 4);
    g.transfer_addr = (a + 4) & (SPU_RAM_BYTES - 1);
    return g.transfer_addr;
}

uint32_t spu_dma_read(void) {
    spu_catch_up();
    const uint32_t a = g.transfer_addr;
    irq_test(a, a + 3);
    uint32_t word = 0;
    if (a + 3 <= SPU_RAM_BYTES - 1) std::memcpy(&word, &g_ram[a], 4);
    g.transfer_addr = (a + 4) & (SPU_RAM_BYTES - 1);
    return word;
}

int spu_dma_ready(void) { return 1; }
uint16_t spu_ctrl_read(void) { return g.regs[R_CTRL]; }
int spu_irq_can_raise(void) { return irq_armed(); }
uint8_t* spu_get_ram(void) { return g_ram; }
uint8_t* spu_get_ram_ptr(void) { return g_ram; }
uint32_t spu_get_ram_bytes(void) { return SPU_RAM_BYTES; }

// Looks at sound RAM without side effects: no catch-up, no interrupt test and no move of the
// transfer address. A range past the end is cut short, and the return value is the number of bytes
// copied.
uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t len) {
    if (!dst || addr >= SPU_RAM_BYTES) return 0;
    const uint32_t n = std::min(len, SPU_RAM_BYTES - addr);
    std::memcpy(dst, &g_ram[addr], n);
    return n;
}

// While the interrupt is armed, the next event is the next sample boundary. If 300 cycles have
// passed since g.clock, the answer is SPU_CYCLES_PER_SAMPLE minus 300; an overdue sample gives 1,
// never 0.
uint32_t spu_cycles_to_irq(void) {
    s_event_asked = spu_irq_can_raise() && g.clock_valid;
    if (!s_event_asked) return PSX_NO_EVENT;
    const uint64_t now = psx_get_cycle_count();
    const uint64_t due = g.clock + SPU_CYCLES_PER_SAMPLE;
    return due > now ? uint32_t(std::min<uint64_t>(due - now, SPU_CYCLES_PER_SAMPLE)) : 1u;
}

void spu_bus_store(uint32_t paddr, uint32_t value, int width) {
    // The scheduler steps the unit around a store that can move its next
    // event: one was asked for or its interrupt is armed now, or the store
    // reaches the control register, which arms it. Reference stepping and
    // frozen time keep their own service points.
    constexpr uint32_t CTRL_ADDR = SPU_REG_BASE + 2 * R_CTRL;
    const uint32_t lo = paddr & ~1u, hi = (paddr + uint32_t(width) - 1) & ~1u;
    // Decided before the write, which may itself disarm the interrupt, so that the sync and the
    // notice after the store come as a pair.
    const bool timed = s_event_asked || irq_armed() || (lo <= CTRL_ADDR && CTRL_ADDR <= hi) || psx_sched_reference() ||
        g_psx_guest_time_frozen;
    if (timed) psx_sched_sync(PSX_SCHED_SPU);
    if (width == 4) {
        spu_write(paddr, value & 0xFFFFu);
        spu_write(paddr + 2, value >> 16);
    } else if (width == 2) {
        spu_write(paddr, value);
    } else {
        // A byte is written as a full halfword in its own lane: 0x12 at an odd address writes
        // 0x1200, so the low byte becomes 0.
        spu_write(paddr & ~1u, value << ((paddr & 1) * 8));
    }
    if (timed) psx_sched_device_changed(PSX_SCHED_SPU);
}

// With the interrupt disarmed nothing is done here, and the sound is made later by the next access
// that catches up.
void spu_advance(uint32_t) {
    if (spu_irq_can_raise()) spu_catch_up();
}

int16_t spu_voice_env_level(uint32_t voice) { return voice < SPU_ALL_VOICES ? g.voices[voice].env_level : 0; }
uint8_t spu_voice_phase(uint32_t voice) { return voice < SPU_ALL_VOICES ? g.voices[voice].phase : 0; }
int spu_voice_on(uint32_t voice) { return voice < SPU_ALL_VOICES ? g.voices[voice].on : 0; }

}  // extern "C"
