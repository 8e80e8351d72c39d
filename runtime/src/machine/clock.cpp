// The device clock. Guest code charges cycles; the scheduler (sched.cpp)
// brings devices up to the charged count whenever the count passes
// psx_next_service_cycle or a register is touched.
#include <algorithm>
#include <cstdlib>
#include <cstring>

// One program: the machine's globals and services are addressed directly,
// not through the position-independent code's table.
#pragma GCC visibility push(hidden)
#include "common/env_registry.h"
#include "psx_clock.h"
#include "psx_sched_counters.h"
#include "cpu_state.h"
#include "psx_cycle_scale.h"
#include "psx_irq_lines.h"
#include "psx_machine_links.h"
#pragma GCC visibility pop

namespace {

// Frame timing of the two video standards, in CPU cycles.
constexpr uint32_t NTSC_FRAME_CYCLES = 566204u;
constexpr uint32_t NTSC_LINE_CYCLES = 2152u;
constexpr uint32_t NTSC_LINES = 263u;
constexpr uint32_t PAL_FRAME_CYCLES = 680823u;
constexpr uint32_t PAL_LINE_CYCLES = 2168u;
constexpr uint32_t PAL_LINES = 314u;
constexpr uint32_t GCS_MAX_SCALE = 64u;

struct ClockState {
    uint32_t scale;  // configured guest cycle scale, 1..64
    uint32_t pal;
    uint32_t generation;
};
ClockState s_clk = {1, 0, 0};

inline void service_test() { psx_service_if_due(); }

// Steps 2..5 of a block charge for c cycles already scaled.
void charge_scaled(uint32_t c) {
    if (g_psx_cyc_batch != 0) {
        const uint32_t b = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (uint64_t(b) + c > 0xFFFFFFFFull) {
            psx_cycle_count += b;
            service_test();
        } else {
            c += b;
        }
    }
    if (c == 0) return;
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(c);
        return;
    }
    psx_cycle_count += c;
    service_test();
}

// Stalls wait in real cycles: they are not scaled. On the plain road a
// stall inside a block is part of its charge: devices it reaches wait for
// the next block's start, as the block charge's do.
void advance_unscaled(uint64_t d) {
    if ((g_psx_cyc_batch | uint32_t(g_ls_replay_active) | uint32_t(g_event_step_conservative)) == 0) {
        psx_cycle_count += d;
        return;
    }
    while (d > 0) {
        const uint32_t c = uint32_t(std::min<uint64_t>(d, 0x7FFFFFFFu));
        charge_scaled(c);
        d -= c;
    }
}

constexpr std::array<uint8_t, PSX_UNIT_PAGES> refuse_all() {
    std::array<uint8_t, PSX_UNIT_PAGES> t{};
    t.fill(0xFF);
    return t;
}
}  // namespace

// A store may be made in line where nothing watches the page but the marks
// of code and text (1: it moves the page's generation); 2 more in the trap
// word's page. Eight pages a step: a byte's high bit set where it is not 0.
void psx_unit_plain_pages(uint32_t first, uint32_t last) {
    const PsxUnitClock& k = g_psx_unit_clock;
    if (!k.page_watch) return;
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = ~LOW7;
    constexpr uint64_t MARKS = 0x0909090909090909ull;  // code ran here, the game's text (psx_dirty_ram.h)
    const auto set = [](uint64_t x) { return (((x & LOW7) + LOW7) | x) & HIGH; };
    last = last < PSX_UNIT_PAGES ? last : PSX_UNIT_PAGES - 1;
    for (uint32_t p = first & ~7u; p <= last; p += 8) {
        uint64_t w;
        std::memcpy(&w, k.page_watch + p, 8);
        const uint64_t out = (set(w & ~MARKS) >> 7) * 0xFF | set(w) >> 7;
        std::memcpy(g_psx_unit_plain + p, &out, 8);
    }
    const uint32_t tp = (k.trap >> 12) % PSX_UNIT_PAGES;
    if (tp - (first & ~7u) <= (last | 7u) - (first & ~7u) && g_psx_unit_plain[tp] < 2) g_psx_unit_plain[tp] += 2;
}

extern "C" {

alignas(64) PsxUnitClock g_psx_unit_clock = {};
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
uint32_t g_psx_cyc_credit = 0;
uint64_t g_psx_cyc_credit_floor = 0;
uint64_t g_psx_clock_placed = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
int32_t g_psx_cyc_bb_defer = 0;
uint32_t g_psx_gcs_recip_q16 = PSX_GCS_ONE;
uint32_t g_psx_gcs_frac = 0;
int32_t g_event_step_conservative = 0;
int32_t g_psx_guest_time_frozen = 0;
int32_t g_ls_replay_active = 0;
uint64_t psx_device_service_calls = 0;
uint8_t g_psx_unit_plain[PSX_UNIT_PAGES];
constinit const std::array<uint8_t, PSX_UNIT_PAGES> g_psx_unit_refuse = refuse_all();
uint64_t psx_hr_service_requests[4] = {};
uint64_t psx_hr_service_deadlines[10] = {};
uint64_t psx_hr_gpu_hold_implicit_services = 0;
uint32_t g_psx_vblank_cycles = NTSC_FRAME_CYCLES;
uint32_t g_psx_hblank_cycles = NTSC_LINE_CYCLES;
uint32_t g_psx_lines_per_frame = NTSC_LINES;

// Multiply latency by the leading zeros of the sign-folded operand.
const uint8_t PSX_MULT_TAB24[24] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
                                    10, 10, 10, 10, 10, 10, 10, 10, 10, 7,  7,  7};

// GTE command cycles less one, by the low six bits of the command: RTPS 01,
// NCLIP 06, OP 0C, DPCS 10, INTPL 11, MVMVA 12, NCDS 13, CDP 14, NCDT 16,
// NCCS 1B, CC 1C, NCS 1E, NCT 20, SQR 28, DPCL 29, DPCT 2A, AVSZ3 2D,
// AVSZ4 2E, RTPT 30, GPF 3D, GPL 3E, NCCT 3F; the rest are not commands.
const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0,  0, 5, 0, 0, 0, 7,  7, 7, 18, 12, 0, 43, 0, 0, 0, 0, 16, 10, 0, 13, 0,
    29, 0,  0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0, 22, 0, 0, 0,  0,  0, 0,  0, 0, 0, 0, 0,  0,  4, 4,  38,
};

uint64_t psx_get_cycle_count(void) { return psx_cycle_count_now(); }

uint32_t psx_gcs_scale(uint32_t n) {
    if (g_psx_gcs_recip_q16 == PSX_GCS_ONE) return n;
    const uint64_t t = uint64_t(g_psx_gcs_recip_q16) * n + g_psx_gcs_frac;
    g_psx_gcs_frac = uint32_t(t & 0xFFFFu);
    return uint32_t(t >> 16);
}

void psx_native_span_charge(uint32_t n) {
    const uint32_t c = psx_gcs_scale(n);
    if (c == 0) return;  // the pending batch stays pending
    charge_scaled(c);
}

void psx_cyc_charge(uint32_t n) { psx_native_span_charge(n); }

// The clock never goes back past a time the devices may have seen (the
// scheduler keeps it as the floor): the cycles given back come off at the
// next charge, which is made to reach the service at once.
void psx_cyc_refund(uint32_t n) {
    const uint32_t c = g_psx_gcs_recip_q16 == PSX_GCS_ONE ? n : uint32_t((uint64_t(g_psx_gcs_recip_q16) * n) >> 16);
    if (c == 0) return;
    // Inside the device service (a unit run beside the interpreter's run of
    // the same stretch) no device steps: the count is the unit's alone.
    if (psx_in_device_service) {
        psx_cycle_count -= std::min<uint64_t>(c, psx_cycle_count);
        return;
    }
    // The usual case: the charge reached no service, so no device saw its end.
    if (g_psx_cyc_credit == 0 && psx_cycle_count >= g_psx_cyc_credit_floor + c) {
        psx_cycle_count -= c;
        return;
    }
    g_psx_cyc_credit = std::min(g_psx_cyc_credit + c, 0xFFFFu);
    psx_next_service_cycle = 0;
}

void psx_cyc_credit_take(void) {
    const uint64_t room = psx_cycle_count > g_psx_cyc_credit_floor ? psx_cycle_count - g_psx_cyc_credit_floor : 0;
    const uint32_t t = uint32_t(std::min<uint64_t>(g_psx_cyc_credit, room));
    psx_cycle_count -= t;
    g_psx_cyc_credit -= t;
}

uint64_t psx_clock_place(uint32_t after) {
    const uint64_t now = psx_cycle_count, floor = g_psx_cyc_credit_floor;
    g_psx_clock_placed = 0;
    if (((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch) != 0 || now <= floor) return 0;
    const uint64_t back = std::min<uint64_t>(after, now - floor);
    psx_cycle_count -= back;
    g_psx_clock_placed = back;
    return back;
}

void psx_clock_unplace(uint64_t back) {
    psx_cycle_count += back;
    g_psx_clock_placed = 0;
}

void psx_cyc_batch_flush(void) {
    if (g_psx_cyc_local_acc) {
        uint32_t* acc = g_psx_cyc_local_acc;
        g_psx_cyc_local_acc = nullptr;
        const uint32_t n = *acc;
        *acc = 0;
        if (n) charge_scaled(n);
        g_psx_cyc_local_acc = acc;
    }
    if (g_psx_cyc_batch) charge_scaled(0);
}

void psx_cyc_batch_add(uint32_t n) {
    if (n == 0) return;
    if (uint64_t(g_psx_cyc_batch) + n > 0xFFFFFFFFull) psx_cyc_batch_flush();
    g_psx_cyc_batch += n;
    if (g_psx_cyc_bb_defer > 0) return;  // flushed when the outermost translated function exits
    if (g_psx_cyc_batch_limit == 0) {
        uint64_t room = PSX_CYC_BATCH_LIMIT;
        if (psx_next_service_cycle > psx_cycle_count)
            room = std::min<uint64_t>(room, psx_next_service_cycle - psx_cycle_count);
        else room = 1;
        g_psx_cyc_batch_limit = uint32_t(room);
    }
    if (g_psx_cyc_batch >= g_psx_cyc_batch_limit) psx_cyc_batch_flush();
}

void psx_advance_cycles_slow(uint32_t n) {
    if (n == 0) return;
    if (g_ls_replay_active) {
        psx_cycle_count += n;  // the replay supplies the device events
        return;
    }
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        psx_next_service_cycle = psx_cycle_count + PSX_SERVICE_HORIZON;
        g_psx_machine_links.freeze_service_point();
        return;
    }
    if (!g_event_step_conservative) {
        psx_cycle_count += n;
        service_test();
        return;
    }
    // Conservative stepping: never let a frame boundary fall inside one step.
    const uint64_t target = psx_cycle_count + n;
    while (psx_cycle_count < target) {
        const uint32_t to_vb = std::max(interrupts_cycles_to_vblank(), 1u);
        psx_cycle_count += std::min<uint64_t>(target - psx_cycle_count, to_vb);
        psx_devices_service_to_now();
    }
    psx_next_service_cycle = 0;
}

void psx_cycles_reset_for_boot(void) {
    psx_cycle_count = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_credit = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_bb_defer = 0;
    g_psx_gcs_frac = 0;
    psx_sched_reset_all();
}

void psx_event_step_conservative_env_init(void) {
    const char* e = psx_env_get("PSX_EVENT_STEP_CONSERVATIVE");
    g_event_step_conservative = (e && *e && !(e[0] == '0' && e[1] == 0)) ? 1 : 0;
}

void psx_guest_cycle_scale_set(uint32_t scale) {
    scale = std::clamp(scale, 1u, GCS_MAX_SCALE);
    s_clk.scale = scale;
    psx_guest_cycle_scale_apply();  // the gates decide whether it is live
}

uint32_t psx_guest_cycle_scale_config(void) { return s_clk.scale; }

uint64_t psx_muldiv_set(CPUState* cpu, uint32_t latency) {
    psx_cyc_batch_flush();
    cpu->muldiv_ready = psx_cycle_count + psx_gcs_scale(latency);
    return cpu->muldiv_ready;
}

void psx_muldiv_stall(CPUState* cpu) {
    psx_cyc_batch_flush();
    if (psx_cycle_count >= cpu->muldiv_ready) return;
    const uint64_t d = cpu->muldiv_ready - psx_cycle_count;
    if (d == 1) {
        // The instruction issuing mfhi/mflo covers the last cycle itself.
        cpu->muldiv_ready -= 1;
        return;
    }
    const uint32_t which = cpu->read_absorb_which <= PSX_NO_REG ? cpu->read_absorb_which : PSX_NO_REG;
    uint8_t& absorb = cpu->read_absorb[which];
    absorb = d >= absorb ? 0 : uint8_t(absorb - d);
    advance_unscaled(d);
}

uint32_t psx_mult_latency_s(int32_t rs) {
    const uint32_t x = uint32_t(rs ^ (rs >> 31)) | 0x400u;
    return PSX_MULT_TAB24[__builtin_clz(x)];
}

uint32_t psx_mult_latency_u(uint32_t rs) { return PSX_MULT_TAB24[__builtin_clz(rs | 0x400u)]; }

uint64_t psx_gte_set(CPUState* cpu, uint32_t cycles) {
    psx_cyc_batch_flush();
    if (cpu->gte_ready > psx_cycle_count) advance_unscaled(cpu->gte_ready - psx_cycle_count);
    cpu->gte_ready = psx_cycle_count + psx_gcs_scale(cycles);
    return cpu->gte_ready;
}

void psx_gte_stall(CPUState* cpu) {
    psx_cyc_batch_flush();
    if (cpu->gte_ready > psx_cycle_count) advance_unscaled(cpu->gte_ready - psx_cycle_count);
}

void psx_gte_read(CPUState* cpu, uint32_t reg) {
    psx_cyc_batch_flush();
    if (cpu->gte_ready > psx_cycle_count) {
        const uint64_t d = cpu->gte_ready - psx_cycle_count;
        cpu->ld_absorb = uint32_t(std::min<uint64_t>(d, 0xFFFFFFFFu));
        advance_unscaled(d);
    } else {
        cpu->ld_absorb = 0;
    }
    cpu->ld_which = uint8_t(reg & 0xFFu);
}

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3Fu]; }

int psx_video_timing_set_pal(int pal) {
    const uint32_t p = pal ? 1u : 0u;
    if (p == s_clk.pal) return 0;
    // Line and frame lengths change: counters and the vertical blank count up to here in the old ones.
    psx_sched_sync(PSX_SCHED_TIMERS);
    psx_sched_sync(PSX_SCHED_IRQ);
    s_clk.pal = p;
    g_psx_vblank_cycles = p ? PAL_FRAME_CYCLES : NTSC_FRAME_CYCLES;
    g_psx_hblank_cycles = p ? PAL_LINE_CYCLES : NTSC_LINE_CYCLES;
    g_psx_lines_per_frame = p ? PAL_LINES : NTSC_LINES;
    ++s_clk.generation;
    psx_sched_device_changed(PSX_SCHED_TIMERS);
    psx_sched_device_changed(PSX_SCHED_IRQ);
    return 1;
}

uint32_t psx_video_timing_is_pal(void) { return s_clk.pal; }
uint32_t psx_video_timing_generation(void) { return s_clk.generation; }

uint32_t psx_clock_snapshot_bytes(void) { return 8; }

void psx_clock_snapshot_write(uint8_t* dst) { std::memcpy(dst, &psx_cycle_count, 8); }

int psx_clock_snapshot_read(const uint8_t* data, uint32_t len) {
    if (!data || len != 8) return 0;
    std::memcpy(&psx_cycle_count, data, 8);
    g_psx_gcs_frac = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_sched_reset_all();  // the devices' own sections carry their state at this count
    psx_next_service_cycle = 0;
    return 1;
}

}  // extern "C"

// The bus's span services test this on every translated load. Position-
// independent code reaches a default-visibility global through the GOT; a
// hidden local name for the same storage keeps the direct RAM read at a few
// instructions. An alias lives with the storage it names.
extern "C" int32_t l_ls_replay_active __attribute__((alias("g_ls_replay_active"), visibility("hidden")));
