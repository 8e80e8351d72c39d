// The state translated BIOS code keeps to itself between calls out: taken
// here, after each call, so that its block charges, flushes, interrupt checks
// and RAM accesses test a few bits instead of the machine's globals.
#include "cpu_state.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_pgxp.h"

#include "bios/bios_native.h"

namespace {

// A block charge takes the clock's long road: scaled, merged with a batch or
// stepped slowly.
inline bool charge_long_road() {
    return ((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
            uint32_t(g_event_step_conservative)) != 0;
}

}  // namespace

extern "C" {

BxSnap psx_bx_snapshot(const CPUState* c) {
    BxSnap s;
    if (charge_long_road())
        s.due = 0;
    else if (psx_in_device_service)
        s.due = ~uint64_t(0);
    else
        s.due = psx_next_service_cycle;  // 0: a service at every charge
    uint32_t a = 0;
    if (g_psx_cyc_batch | (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u)) a |= BX_FLUSH;
    if (((c->cop0[PSX_COP0_SR] & 1u) &&
         ((i_stat & i_mask & PSX_IRQ_LINE_MASK) | (c->cop0[PSX_COP0_CAUSE] & 0x700u)) != 0) ||
        g_psx_check_every_block_end)
        a |= BX_IRQ;
    if (g_pgxp_active) a |= BX_PGXP;
    if (bx_ram_unobserved()) {
        if (c->read_byte == psx_read_byte) a |= BX_LD1;
        if (c->read_half == psx_read_half) a |= BX_LD2;
        if (c->read_word == psx_read_word) a |= BX_LD4;
        if (psx_guest_store_plain()) {
            if (c->write_byte == psx_write_byte) a |= BX_ST1;
            if (c->write_half == psx_write_half) a |= BX_ST2;
            if (c->write_word == psx_write_word) a |= BX_ST4;
        }
    }
    s.attn = a;
    return s;
}

void psx_bx_charge_plain(uint32_t n) {
    if (charge_long_road()) {
        psx_native_span_charge(n);
        return;
    }
    psx_cycle_count += n;
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}

BxSnap psx_bx_charge(const CPUState* c, uint32_t n) {
    psx_bx_charge_plain(n);
    return psx_bx_snapshot(c);
}

}  // extern "C"
