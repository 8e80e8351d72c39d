// The device clock and catch-up scheduler. Built in runtime/src/machine/clock.cpp.
#pragma once
#include <array>
#include <cstdint>

#include "psx_overlay_abi.h"

extern "C" {

constexpr uint32_t PSX_CPU_HZ = 33868800u;
constexpr uint32_t PSX_SERVICE_HORIZON = 0x4000u;  // longest gap between device services
constexpr uint32_t PSX_CYC_BATCH_LIMIT = 64u;
constexpr uint32_t PSX_GCS_ONE = 0x10000u;      // guest cycle scale 1 in 16.16
constexpr uint32_t PSX_NO_EVENT = 0xFFFFFFFFu;  // "_cycles_to_irq": nothing scheduled

// The whole program links these statically: hidden, the hot paths reach them
// directly instead of through the global offset table.
#pragma GCC visibility push(hidden)
// The native units' clock block (psx_overlay_abi.h): the cycle count is its first word.
extern PsxUnitClock g_psx_unit_clock;
extern uint64_t psx_next_service_cycle;
extern int32_t psx_in_device_service;
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern uint32_t* g_psx_cyc_local_acc;  // caller-owned accumulator, flushed first
extern int32_t g_psx_cyc_bb_defer;     // nesting of native translated functions
extern uint32_t g_psx_gcs_recip_q16;
extern uint32_t g_psx_gcs_frac;
extern int32_t g_ls_replay_active;
extern int32_t g_event_step_conservative;
extern int32_t g_psx_guest_time_frozen;
extern uint64_t psx_device_service_calls;
// The units' plain-page tables (PsxUnitClock::pp): the one made from the
// pages' watch at each of its changes, and one that refuses every page
// (while no store may be made in line).
constexpr uint32_t PSX_UNIT_PAGES = 2048;  // main RAM's pages at 8 MB
extern uint8_t g_psx_unit_plain[PSX_UNIT_PAGES];
extern const std::array<uint8_t, PSX_UNIT_PAGES> g_psx_unit_refuse;
#pragma GCC visibility pop
}
// The plain table made again from the clock block's page_watch and trap, for
// the pages first..last (every other page's watch stands as it was made).
void psx_unit_plain_pages(uint32_t first = 0, uint32_t last = PSX_UNIT_PAGES - 1);
// A page table as the units index it, by a KSEG0 address >> 12 (main RAM's
// first page is at 0x80000).
template <class T>
inline T* psx_unit_pages(T* table) {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(table) - 0x80000u * sizeof(T));
}
// Units add their charges to the count in place, through the block.
inline constexpr uint64_t& psx_cycle_count = g_psx_unit_clock.clk;
// A page's watch changed: the units' frame window is shut until the next
// clock load works it out again, their plain pages made at once (a unit
// may run on before that load). first..last: the pages whose watch changed.
inline void psx_unit_frame_window_shut(uint32_t first = 0, uint32_t last = PSX_UNIT_PAGES - 1) {
    g_psx_unit_clock.fw_n = g_psx_unit_clock.fw_hw = 0;
    psx_unit_plain_pages(first, last);
}
// psx_get_cycle_count's answer, in line for the hot paths.
inline uint64_t psx_cycle_count_now() {
    return psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u);
}
extern "C" {

uint64_t psx_get_cycle_count(void);
void psx_devices_service_to_now(void);
// Guest-time sampling at device catch-up: every time the cycle count has
// crossed a multiple of the period, the hook gets the count and how many
// periods passed since its last call. Period 0 or no hook: never called.
typedef void (*PsxCycleSampleHook)(uint64_t cycle, uint32_t weight);
extern uint32_t psx_cycle_sample_period;
extern PsxCycleSampleHook psx_cycle_sample_hook;
// The next sample point; 0 while unset. Cleared by a change of period.
extern uint64_t psx_cycle_sample_next;
void psx_cycle_sample_set(uint32_t period, PsxCycleSampleHook hook);
// The host's audio pump for the middle of long frames: called at every
// vertical blank and, while the SPU's interrupt is enabled, at every sample
// boundary (multiples of 768 cycles; PSX_SPU_SAMPLE_EVENTS=0 turns those
// off). Null removes it.
typedef void (*PsxMidframeAudioPump)(void);
void psx_set_midframe_audio_pump(PsxMidframeAudioPump hook);
extern PsxMidframeAudioPump g_psx_midframe_audio_pump;
// The device service once its deadline has come (a deadline of 0: at once),
// never from inside a service.
inline void psx_service_if_due(void) {
    if (psx_in_device_service == 0 && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}
void psx_cyc_batch_flush(void);
// Adds a small charge (memory timing, stalls) to the batch; flushed at the limit.
void psx_cyc_batch_add(uint32_t n);
void psx_advance_cycles_slow(uint32_t n);
// Charges n guest cycles (scaled by the guest cycle scale) and services devices when due.
void psx_cyc_charge(uint32_t n);
// The block charge of translated code: scale, batch merge, slow path or add + service test.
void psx_native_span_charge(uint32_t n);
// Gives back n cycles (scaled) of a block charge already made, for an access
// that took less than its block paid: they come off the charges that follow,
// never below the count at the access (the devices may stand there).
void psx_cyc_refund(uint32_t n);
// Takes what is given back off the count, as far as the count allows; the
// device service does it first.
void psx_cyc_credit_take(void);
extern uint32_t g_psx_cyc_credit;
// A device access at its place in a block charged at its start: after, the
// charge from the access to the block's end, comes off the count while the
// device answers (the caller adds the answer back after the access). Never
// below a time the devices may have seen (a charge that reached a service
// keeps its end), nor in a scaled or batched run.
uint64_t psx_clock_place(uint32_t after);
// After the access: the count back at the block's end.
void psx_clock_unplace(uint64_t back);
// What the access in hand took off the count (0 outside one): the write
// queue keeps the block's end as the CPU's time.
extern uint64_t g_psx_clock_placed;
// The count at the scheduler's last look at the devices: none stands later.
extern uint64_t g_psx_cyc_credit_floor;
void psx_cycles_reset_for_boot(void);
// Reads PSX_EVENT_STEP_CONSERVATIVE once (set and not "0": conservative stepping).
void psx_event_step_conservative_env_init(void);
// Cycles to the nearest device event or vertical blank (PSX_NO_EVENT when none).
uint32_t cycles_to_next_event(void);

// ---- The device scheduler (runtime/src/machine/sched.cpp) ----
// Each device keeps its own time and is brought up to now only when it must
// be: at its next event (asked through its _cycles_to_irq face and kept as an
// absolute cycle), when its registers are accessed through the bus, and when
// a DMA transfer runs on its channel; it is asked for its next event again
// after each of those. A device whose next event moves any other way (a host
// call, a change made from outside its register faces) may say so with
// psx_sched_device_changed; devices that only have the _advance and
// _cycles_to_irq faces need not call anything.
enum PsxSchedDevice {
    PSX_SCHED_SIO,
    PSX_SCHED_CDROM,
    PSX_SCHED_DMA,
    PSX_SCHED_TIMERS,
    PSX_SCHED_IRQ,
    PSX_SCHED_SPU,
    PSX_SCHED_DEVICES
};
void psx_sched_device_changed(int device);
// Brings one device up to psx_cycle_count (its register faces call it).
void psx_sched_sync(int device);
// The same before a read of registers that move only at the device's events
// (the DMA controller's): no step when none is due by now and the devices
// stepped at every service only count their waits down until after now.
void psx_sched_sync_for_read(int device);
// A device was reset or restored: its time is now, its next event asked anew.
void psx_sched_device_reset(int device);
// Every device up to now, as a machine-state image or a debugger needs them.
void psx_devices_sync_all(void);
// Cycles a device's own time lags behind psx_cycle_count.
uint64_t psx_sched_lag(int device);
// The same while none of the device's events is due by now, so that its
// state at now is what one step of that many cycles gives and a register
// read may work it out instead of bringing the device up; ~0 when the read
// must bring it (an event due, reference stepping, time frozen, the device
// being advanced, or peeks turned off).
uint64_t psx_sched_quiet_lag(int device);
// 1 exactly when psx_sched_quiet_lag is not ~0.
int psx_sched_quiet(int device);
// The catch-up before a register access through the bus: the batched cycles
// charged and the events due by now serviced; then psx_sched_quiet(device)
// in the same call.
void psx_devices_io_catch_up(void);
int psx_devices_io_catch_up_quiet(int device);
// The same quiet test (bit 0), and bit 1 when nothing was batched or due:
// the catch-up then only moved the service deadline on, and every device's
// next event stayed.
int psx_devices_io_catch_up_calm(int device);
// Below this cycle, with nothing batched and time running, a catch-up has
// nothing to do but move the service deadline on: no event is due, the
// devices stepped at every service only count their waits down, no reference
// stepping or sampling. 0 while any of the last two holds.
extern uint64_t g_psx_sched_calm_until;
// There, the port is quiet (psx_sched_quiet) from this cycle on: its own
// time, or ~0 while it is being advanced or peeks are off.
extern uint64_t g_psx_sched_port_quiet_from;
// PSX_DEVICE_PEEKS=0 or psx_sched_set_peeks(0): every read brings its device.
void psx_sched_set_peeks(int on);
// Reference stepping: every device advanced together at every service, the
// slow form the lazy one is checked against. Results are the same cycle for
// cycle; switch it only between runs (it brings every device to now).
void psx_sched_set_reference(int on);
int psx_sched_reference(void);
// A guest loop polls I_STAT, `period` cycles a turn, each turn's read coming
// `period` cycles after its start; now is the start of a turn. Takes the
// turns (at most max_turns) whose reads come before any device event, so
// they see what the last read saw: their cycles and pad ticks are charged
// and their count returned (0 when skipping is not exact here).
uint64_t psx_sched_istat_poll_skip(uint32_t period, uint64_t max_turns);
// How many such turns come before any device event (0 when skipping is not
// exact here); the controller's register face takes them.
uint64_t psx_sched_istat_poll_room(uint32_t period, uint64_t max_turns);
// The cycle of the next device event while the devices step lazily and
// none is being stepped; 0 when time may not jump here.
uint64_t psx_sched_quiet_until(void);
// The same while device (and no other) is stepped at every service: then
// also no later than the cycle its steps stop being countdowns alone.
uint64_t psx_sched_quiet_until_polled(int device);
// Device steps that have ended at an event so far.
uint64_t psx_sched_events_taken(void);
// The clock's resets (boot, a restored count): every device's time is the count.
void psx_sched_reset_all(void);
// Guest cycle scale 1..64 (instructions charge 1/scale of their cycles).
void psx_guest_cycle_scale_set(uint32_t scale);
uint32_t psx_guest_cycle_scale_config(void);
// (n * recip + carried fraction) >> 16, keeping the low 16 bits for next time.
uint32_t psx_gcs_scale(uint32_t n);

uint64_t psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
uint32_t psx_mult_latency_s(int32_t rs);
uint32_t psx_mult_latency_u(uint32_t rs);
constexpr uint32_t PSX_DIV_LATENCY = 37u;
uint64_t psx_gte_set(CPUState* cpu, uint32_t cycles);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint32_t reg);
uint32_t psx_gte_cmd_latency(uint32_t command);
extern const uint8_t PSX_MULT_TAB24[24];
extern const uint8_t PSX_GTE_LAT_M1[64];

// Video standard of the frame timing (NTSC until told otherwise); 1 when it changed.
int psx_video_timing_set_pal(int pal);
uint32_t psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);
extern uint32_t g_psx_vblank_cycles;
extern uint32_t g_psx_hblank_cycles;
extern uint32_t g_psx_lines_per_frame;

// State section 6: the cycle counter (8 bytes); applying it drops the carried fraction.
uint32_t psx_clock_snapshot_bytes(void);
void psx_clock_snapshot_write(uint8_t* dst);
int psx_clock_snapshot_read(const uint8_t* data, uint32_t len);

}  // extern "C"

// Non-zero while cycles are charged but not yet in psx_cycle_count: the
// batch or a caller's accumulator.
[[gnu::always_inline]] inline uint32_t psx_cyc_pending() {
    return g_psx_cyc_batch | (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u);
}
