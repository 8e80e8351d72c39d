// The bound call road: a unit's call site bound to the unit that serves its
// callee calls that unit's entry as C, with every test and record of the
// site's ordinary road (the trampoline's first pass, the loader's bound
// call) made as that road makes them; whatever would go another way takes
// the ordinary road whole.
#include "cpu_state.h"
#include "overlay/loader_state.h"
#include "overlay/overlay_debug_face.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_interp.h"
#include "psx_overlay.h"

namespace {

int ordinary_call(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site) {
    overlay_dispatch_call_site(cpu, pc, ret, site);
    g_psx_unit_clock.load(cpu);
    return 2;
}

}  // namespace

using namespace ov;

extern "C" int overlay_bound_call(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site) {
    // The stores made in place are handed over: the runtime may have its turn on either road.
    PsxUnitClock& k = g_psx_unit_clock;
    *k.stores += k.sc;
    k.sc = 0;
    // The site's own binding, or for a register call to another callee the
    // loader's binding of pc, standing as the bound road checks it: the
    // terms the same for every site are in k.bind (made with the clock
    // block), the site's own here. Every 4096th pass the ordinary road polls
    // the debug server: it counts that pass itself.
    PsxCallSite* const rec = site->pc == pc ? site : bound_find(pc);
    if (!rec || rec->epoch != k.bind || (rec->hooks ^ g_psx_mod_hook_epoch) || g_psx_dispatch_depth > SITE_DEPTH ||
        L.cur_flush || ((L.site_passes + 1) & 4095u) == 0)
        return ordinary_call(cpu, pc, ret, site);
    const int32_t ci = rec->cand;
    const BoundView& v = L.bound_view[ci];
    if (v.stamp != L.bound_stamp || v.dirty_gen != g_dirty_ram_code_gen || v.call.flush ||
        bound_view_pagegen(v, L.cand[ci]) != v.val_gen)
        return ordinary_call(cpu, pc, ret, site);
    PsxBoundPass pass;
    if (!psx_dispatch_bound_open(cpu, pc, ret, &pass)) return ordinary_call(cpu, pc, ret, site);
    L.site_passes++;
    g_overlay_debug_face.xprobe_call_note(cpu, pc, ret, 0);
    PsxLoadDelayState before;
    dirty_ram_ld_delay_save(&before);
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    bound_call_begin(pc, rec != site);
    L.direct_calls++;
    const uint32_t epoch = g_psx_icache_epoch;
    const int ran = unit_call(cpu, ci, v.call, pc, 0, true);
    bound_call_end(rec, pc, ran);
    const int plain = psx_dispatch_bound_close(cpu, &pass, !ran);
    g_exec_phase = phase;
    g_overlay_debug_face.xprobe_call_note(cpu, pc, ret, 1);
    if (call_return_load(cpu, ret, before) || !plain) {
        k.load(cpu);
        return 2;
    }
    return g_psx_icache_epoch != epoch ? 1 : 0;
}
