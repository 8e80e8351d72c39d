// What units call back: the 69-slot callback record, guest calls out of
// native code, interrupt checks at the points the interpreter would check,
// cycle charging; and the interpreter's direct road into a unit.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/env_registry.h"
#include "core/interp_ops.h"
#include "core/write_log.h"
#include "gl/gl_render_pass.h"
#include "cpu_state.h"
#include "overlay/loader_state.h"
#include "overlay/overlay_debug_face.h"
#include "psx_bios.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_gte.h"
#include "psx_idle_skip.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_pgxp.h"
#include "psx_widescreen.h"
#include "psx_irq_diag.h"
#include "psx_turn_skip.h"
#include "psx_render_pass.h"
#include "psx_unit_links.h"

namespace ov {
namespace {

static_assert(sizeof(PsxUnitWriteLog) == sizeof(PsxWriteLog) && sizeof(PsxWriteLogRecord) == 16 &&
              offsetof(PsxUnitWriteLog, fine) == offsetof(PsxWriteLog, fine) &&
              offsetof(PsxUnitWriteLog, seq) == offsetof(PsxWriteLog, seq) &&
              offsetof(PsxUnitWriteLog, mark_frame) == offsetof(PsxWriteLog, mark_frame) &&
              offsetof(PsxUnitWriteLog, interest) == offsetof(PsxWriteLog, interest));

constexpr uint32_t CDROM_IRQ = 1u << 2;
constexpr uint32_t SR_IEC = 1u << 0;
constexpr uint32_t SR_IM2 = 1u << 10;

struct IrqState {
    int suppress;
    uint32_t ratelimit;
    uint32_t callcount;
    uint64_t suppressed;
    uint32_t budget;
    uint64_t last_check;  // all ones = none yet
    int cdrom_only;
    int defer_cdrom;
    int post_pump;
    uint64_t ci_skip_unit, ci_skip_supp, ci_skip_none, ci_skip_sr, ci_skip_deliv, ci_enter;
    int32_t call_unit_depth;
    int unit_defer;      // 0 not read yet, 1 on, 2 off
    int unit_irq_defer;  // 0 not read yet, 1 on, 2 off
};
IrqState s_irq;
// Non-zero while a switch thins or defers the checks: units then take every
// check through the wrapper, which applies the switches.
int32_t s_irq_switches = 0;

void note_irq_switches() {
    s_irq_switches =
        (s_irq.suppress | (s_irq.budget != 0) | s_irq.cdrom_only | s_irq.defer_cdrom | (s_irq.unit_irq_defer == 1)) ? 1
                                                                                                                    : 0;
}

// Poll-loop turns for translated code: taken as the interpreter takes them,
// and counted as the unit's instructions.
uint64_t unit_poll_turns(CPUState* cpu, uint32_t pc, uint32_t run, uint32_t cost, uint32_t addr) {
    if (shadow_running()) return 0;
    const uint64_t n = psx_unit_poll_turns(cpu, pc, run, cost, addr);
    g_psx_unit_clock.ni += n * run;
    return n;
}

PsxDirectMemoryView s_view;

// The units' clock block: what their charges and accesses test, made from the
// runtime's words after every call out, for all units at once.
bool unit_calm(const CPUState* c) { return !(c->read_absorb[interp_absorb_slot(c)] | (c->ld_which ^ PSX_NO_REG)); }

// The clock block's frame window made again around main RAM offset o (the
// stack): the unwatched pages from two below o's to two above, cut at the
// trap word and kept within main RAM. Empty where o's own page is watched.
// A page of interest to the store hook is watched here too, so a listening
// guarded block whose accesses lie in the window wants none of their records
// (the hook empties the window when those pages change).
uint32_t s_fw_rmask = 0;
[[gnu::noinline]] void frame_window(PsxUnitClock& k, uint32_t o) {
    k.fw_lo = k.fw_n = 0;
    s_fw_rmask = k.rmask;
    const uint32_t pages = (k.rmask + 1) >> 12, p = o >> 12;
    const uint8_t* const interest = g_psx_write_log.interest;
    const auto watched = [&](uint32_t q) { return (k.page_watch[q] | interest[q]) != 0; };
    if (o > k.rmask || watched(p)) return;
    uint32_t lo = p, hi = p + 1;
    while (lo > 0 && p - lo < 2 && !watched(lo - 1)) lo--;
    while (hi < pages && hi - p < 3 && !watched(hi)) hi++;
    uint32_t a = lo << 12, b = hi << 12;
    if (k.trap - a < b - a) {
        if (k.trap < o) a = k.trap + 4;
        else b = k.trap;
    }
    if (o - a < b - a) k.fw_lo = a, k.fw_n = b - a;
}

}  // namespace

bool call_return_load(CPUState* cpu, uint32_t ret, uint32_t seq) {
    PsxLoadDelayState l;
    dirty_ram_ld_delay_save(&l);
    if (l.seq == seq) return false;
    if (cpu->pc == 0 && !l.armed && l.next_pc == (ret & ~3u) && l.target >= 1 && l.target <= 31 &&
        cpu->gpr[l.target] == l.value && insn_names_reg(ret, l.target)) [[unlikely]] {
        cpu->gpr[l.target] = l.old_value;
        dirty_ram_ld_delay_stage(cpu, l.target, l.value, ret);
        cpu->pc = ret;
    }
    return true;
}

namespace {

void unit_clock_load(const CPUState* c) {
    PsxUnitClock& k = g_psx_unit_clock;
    k.nsvc = psx_next_service_cycle < g_psx_cycle_limit ? psx_next_service_cycle : g_psx_cycle_limit;
    k.halt = (g_psx_stop_request != 0) | (k.clk >= g_psx_cycle_limit);
    k.quick = ((g_psx_gcs_recip_q16 ^ PSX_GCS_ONE) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
               uint32_t(g_event_step_conservative)) == 0;
    k.calm = unit_calm(c);
    k.lim = k.quick && k.calm ? k.nsvc : 0;
    k.ie = (c->cop0[PSX_COP0_SR] & SR_IEC) != 0;
    k.jump_irq = psx_dispatch_other_roads_active() == 0;
    // A software interrupt the guest raised or unmasked stops a unit's check as a device's line does.
    k.brk = k.halt || (k.clk >= psx_next_service_cycle && !psx_in_device_service) ||
        (k.ie && ((i_stat & i_mask) || s_irq_switches || (c->cop0[PSX_COP0_SR] & c->cop0[PSX_COP0_CAUSE] & 0x300u)));
    const uint32_t* sr = g_psx_memory_sr_ptr;
    const bool plain = !(sr && (*sr & 0x10000u)) && !(g_psx_render_pass_active | g_psx_turn_watch) &&
        c->write_word == &psx_write_word && c->write_half == &psx_write_half && c->write_byte == &psx_write_byte;
    k.wq = plain && !g_psx_guest_write_hook;
    // The hook's ring takes the record of the unit's store as the bus's store
    // appends it (psx_write_log_append), its return address this CPU's.
    k.wl = plain && g_psx_guest_write_hook && g_psx_write_log.ring && debug_cpu_ptr == c;
    k.ram = g_psx_ram;
    k.rmask = g_psx_ram_mask;
    k.kwm = 0xFF800003u | (0x007FFFFCu & ~k.rmask);
    k.direct = c->read_word == &psx_read_word && c->read_half == &psx_read_half && c->read_byte == &psx_read_byte;
    k.kw = k.direct ? 0x80000000u : 4u;
    k.kwq = k.wq ? 0x80000000u : 4u;
    k.pp = psx_unit_pages(k.wq || k.wl ? g_psx_unit_plain : g_psx_unit_refuse.data());
    const uint32_t sp = c->gpr[29] - 0x80000000u;
    // A listening hook keeps the frame window: a guarded block's frame
    // stores append their records themselves.
    if (!k.direct || !(k.wq || k.wl)) k.fw_n = 0;
    else if (sp - k.fw_lo >= k.fw_n || k.rmask != s_fw_rmask) [[unlikely]] frame_window(k, sp);
    k.fw_hw = k.wl ? 0u : k.fw_n >> 2;
    // Bound sites call their callees directly while no stop is due and no
    // pump follows every call (it may deliver interrupts there: the runtime's
    // turn); the bound call tests the rest of the road at each call, where
    // it is made once a call rather than at every clock load.
    k.bind = !k.halt && !s_irq.post_pump ? site_epoch() : PSX_BIND_CLOSED;
    L.road_clear = 0;
}

// The devices a block charge reached, up to the clock, at the next block's
// interrupt check (PsxUnitClock::serve).
void unit_serve(CPUState* c) {
    psx_service_if_due();
    unit_clock_load(c);
}

// A block charge that is not a plain addition below lim.
void unit_charge(CPUState* c, uint32_t run, uint32_t cost) {
    PsxUnitClock& k = g_psx_unit_clock;
    if (!k.calm) {
        if (!unit_calm(c)) cost = interp_absorb_read_timing(c, cost, run);
        k.calm = unit_calm(c);
    }
    if (k.quick && k.clk + cost < k.nsvc) {
        k.clk += cost;
    } else if (k.quick) {
        // As the interpreter's charge: the devices come up to the block's
        // start, and the next block's interrupt check brings them to its own.
        *k.stores += k.sc;
        k.sc = 0;
        psx_service_if_due();
        k.clk += cost;
        unit_clock_load(c);
    } else {
        *k.stores += k.sc;
        k.sc = 0;
        overlay_cpu_charge(cost);
        unit_clock_load(c);
    }
    k.lim = k.quick && k.calm ? k.nsvc : 0;
}

void* s_callbacks[PSX_OVERLAY_CALLBACK_SLOTS];
PsxOverlayPgxpHooks s_pgxp_hooks;

uint32_t env_number(const char* name, bool* present) {
    const char* e = psx_env_get(name);
    *present = e && e[0];
    return *present ? uint32_t(std::strtoul(e, nullptr, 0)) : 0;
}

template <class F>
void* fn(F f) {
    return reinterpret_cast<void*>(f);
}

const PsxDirectMemoryView* direct_view() {
    s_view = PsxDirectMemoryView{&g_psx_ram,
                                 &g_psx_ram_mask,
                                 &psx_read_word,
                                 &psx_read_half,
                                 &psx_read_byte,
                                 &psx_cycle_count,
                                 &psx_next_service_cycle,
                                 &g_psx_gcs_recip_q16,
                                 &g_psx_cyc_batch,
                                 &g_ls_replay_active,
                                 &g_event_step_conservative,
                                 &i_stat,
                                 &i_mask,
                                 &s_irq_switches,
                                 &s_irq.ci_skip_none,
                                 &g_psx_unit_clock.ni,
                                 &unit_poll_turns,
                                 &psx_write_word,
                                 &psx_write_half,
                                 &psx_write_byte,
                                 &g_guest_store_count,
                                 &g_psx_memory_sr_ptr,
                                 &g_psx_render_pass_active,
                                 &g_psx_guest_write_hook,
                                 &g_psx_turn_watch,
                                 g_psx_ram_page_watch,
                                 PSX_D44_ADDR,
                                 &g_psx_stop_request,
                                 &g_psx_cycle_limit,
                                 g_psx_icache_tv,
                                 &psx_icache_fetch_block,
                                 &overlay_dispatch_call_site,
                                 &g_psx_unit_clock};
    PsxUnitClock& k = g_psx_unit_clock;
    // The plain table follows every change of a page's watch from its first
    // making on: a library's view made again finds it made.
    const bool made = k.page_watch == g_psx_ram_page_watch && k.trap == PSX_D44_ADDR;
    k.stores = &g_guest_store_count;
    k.stop = &g_psx_stop_request;
    k.page_watch = g_psx_ram_page_watch;
    k.page_gen = g_psx_ram_page_gen;
    k.pg = psx_unit_pages(g_psx_ram_page_gen);
    k.pp = psx_unit_pages(g_psx_unit_refuse.data());
    static_assert(PSX_UNIT_PAGES == PSX_RAM_PAGES && (PSX_PAGE_EXEC | PSX_PAGE_TEXT) == 9);
    k.trap = PSX_D44_ADDR;
    if (!made) psx_unit_plain_pages();
    k.wlog = reinterpret_cast<PsxUnitWriteLog*>(&g_psx_write_log);
    k.frame = &s_frame_count;
    k.load = &unit_clock_load;
    k.charge = &unit_charge;
    k.call = &overlay_bound_call;
    g_psx_dispatch_chain_fill = &overlay_bound_chain_fill;
    k.serve = &unit_serve;
    k.place = &psx_icache_place;
    k.unplace = &psx_clock_unplace;
    k.bind = PSX_BIND_CLOSED;
    psx_icache_note_units();
    k.kw = k.kwq = 4;
    k.kwm = 0xFF800003u;
    return &s_view;
}

void init_callbacks() {
    void** s = s_callbacks;
    std::memset(s_callbacks, 0, sizeof s_callbacks);
    s[PSX_SLOT_DISPATCH_CALL] = fn(&overlay_dispatch_call_probed);
    s[PSX_SLOT_CHECK_IRQ] = fn(&overlay_ci_wrapper);
    s[PSX_SLOT_CHECK_IRQ_AT] = fn(&overlay_ci_at_wrapper);
    s[PSX_SLOT_CHARGE] = fn(&overlay_cpu_charge);
    s[PSX_SLOT_GTE_EXECUTE] = fn(&gte_execute);
    s[PSX_SLOT_SYSCALL] = fn(&psx_syscall);
    s[PSX_SLOT_UNKNOWN_DISPATCH] = fn(&psx_unknown_dispatch);
    s[PSX_SLOT_NOTE_EXEC_PAGE] = fn(&dirty_ram_note_exec_page);
    s[PSX_SLOT_RESTORE_ESCAPE] = fn(&psx_restore_state_escape);
    s[PSX_SLOT_CALL_BAIL] = &g_psx_call_bail;
    s[PSX_SLOT_BAIL_FIRST] = &g_psx_bail_first;
    s[PSX_SLOT_BAIL_RESOLVED] = &g_psx_bail_resolved;
    s[PSX_SLOT_BAD_ENTRY] = fn(&psx_native_bad_entry);
    s[PSX_SLOT_CYC_LOAD_WORD] = fn(&psx_cyc_load_word_slow);
    s[PSX_SLOT_CYC_LOAD_HALF] = fn(&psx_cyc_load_half_slow);
    s[PSX_SLOT_CYC_LOAD_BYTE] = fn(&psx_cyc_load_byte);
    s[PSX_SLOT_CYC_LWC2_READ] = fn(&psx_cyc_lwc2_read);
    s[PSX_SLOT_CYC_LOAD_COST] = fn(&psx_cyc_load_cost);
    s[PSX_SLOT_LOAD_LANES] = &g_psx_load_lanes;
    s[PSX_SLOT_CYC_LWC2_COST] = fn(&psx_cyc_lwc2_cost);
    s[PSX_SLOT_SLICE_BLOCK] = fn(&psx_slice_block_impl);
    s[PSX_SLOT_ICACHE_FETCH] = fn(&psx_icache_fetch_fn);
    s[PSX_SLOT_MULDIV_SET] = fn(&psx_muldiv_set);
    s[PSX_SLOT_MULDIV_STALL] = fn(&psx_muldiv_stall);
    s[PSX_SLOT_MULT_LATENCY_S] = fn(&psx_mult_latency_s);
    s[PSX_SLOT_MULT_LATENCY_U] = fn(&psx_mult_latency_u);
    s[PSX_SLOT_GTE_STALL] = fn(&psx_gte_stall);
    s[PSX_SLOT_GTE_READ] = fn(&psx_gte_read);
    s[PSX_SLOT_GTE_READ_DATA] = fn(&gte_read_data);
    s[PSX_SLOT_GTE_READ_CTRL] = fn(&gte_read_ctrl);
    s[PSX_SLOT_GTE_WRITE_DATA] = fn(&gte_write_data);
    s[PSX_SLOT_GTE_WRITE_CTRL] = fn(&gte_write_ctrl);
    s[PSX_SLOT_RFE_MARK_ESCAPE] = fn(&psx_rfe_mark_escape);
    s[PSX_SLOT_GTE_PRECISION_STORE] = fn(&gte_precision_store_word);
    s[PSX_SLOT_GAME_TEXT_NATIVE_OK] = fn(&psx_game_text_native_ok);
    s_pgxp_hooks = PsxOverlayPgxpHooks{&psx_pgxp_load,   &psx_pgxp_store, &psx_pgxp_alu,
                                       &psx_pgxp_muldiv, &psx_pgxp_cop2,  &g_pgxp_active};
    s[PSX_SLOT_PGXP_HOOKS] = &s_pgxp_hooks;
    s[PSX_SLOT_LAST_STORE_PC] = &g_debug_last_store_pc;
    s[PSX_SLOT_NCLIP_EXACT_SIGN] = fn(&gte_nclip_exact_sign);
    s[PSX_SLOT_MOD_IMMEDIATE_SELECT] = fn(&psx_mod_immediate_select);
    // The mods' hooks, for units that honour them themselves.
    s[PSX_SLOT_MOD_FUNCTION_ENTRY] = fn(&psx_mod_function_entry);
    s[PSX_SLOT_MOD_INSTRUCTION] = fn(&psx_mod_instruction);
    s[PSX_SLOT_MOD_MEMORY_ADDRESS] = fn(&psx_mod_memory_address);
    s[PSX_SLOT_MOD_FUNCTION_REPLACE] = fn(&psx_mod_try_function_replacement);
    s[PSX_SLOT_READ_WORD] = fn(&psx_read_word);
    s[PSX_SLOT_READ_HALF] = fn(&psx_read_half);
    s[PSX_SLOT_READ_BYTE] = fn(&psx_read_byte);
    s[PSX_SLOT_WRITE_WORD] = fn(&psx_write_word);
    s[PSX_SLOT_WRITE_HALF] = fn(&psx_write_half);
    s[PSX_SLOT_WRITE_BYTE] = fn(&psx_write_byte);
    s[PSX_SLOT_HR_BUS_CALLBACKS] = &psx_hr_bus_callbacks;
    s[PSX_SLOT_DIRECT_MEMORY_VIEW] = const_cast<PsxDirectMemoryView*>(psx_direct_memory_host_view());
    s[PSX_SLOT_LD_DELAY_STAGE] = fn(&dirty_ram_ld_delay_stage);
    s[PSX_SLOT_LD_DELAY_BEGIN] = fn(&dirty_ram_ld_delay_begin);
    s[PSX_SLOT_LD_DELAY_END] = fn(&dirty_ram_ld_delay_end);
    // The widescreen questions native units ask at the game's cull and backdrop sites.
    s[PSX_SLOT_WS_BACKDROP_X] = fn(&psx_ws_backdrop_x);
    s[PSX_SLOT_WS_X_MARGIN] = fn(&psx_ws_x_margin);
    s[PSX_SLOT_WS_SPRITE_TAG] = fn(&psx_ws_sprite_tag);
    s[PSX_SLOT_WS_BACKDROP_VALUE] = fn(&psx_ws_backdrop_value);
    s[PSX_SLOT_WS_PLAYER_X_BOUND] = fn(&psx_ws_player_x_bound);
    s[PSX_SLOT_WS_DEPTH_BOUND] = fn(&psx_ws_depth_bound);
    s[PSX_SLOT_WS_PLANE_NX] = fn(&psx_ws_plane_nx);
    s[PSX_SLOT_WS_XCLIP_BOUND] = fn(&psx_ws_xclip_bound);
    s[PSX_SLOT_WS_CULL_KEEP] = fn(&psx_ws_cull_keep_result);
    s[PSX_SLOT_WS_ASPECT_CONE] = fn(&psx_ws_aspect_cone_result);
    s[PSX_SLOT_WS_ANGLE_WIDEN] = fn(&psx_ws_angle_widen);
    s[PSX_SLOT_WS_SCREEN_X_BOUND] = fn(&psx_ws_screen_x_bound);
    s[PSX_SLOT_WS_MASKED_REJECT] = fn(&psx_ws_masked_reject);
    s[PSX_SLOT_WS_NCLIP_BRANCH] = fn(&psx_ws_nclip_branch);
    s[PSX_SLOT_WS_CULL_SCALE] = fn(&psx_ws_cull_scale);
}

bool active_unit_covers(uint32_t pc) {
    records_made();
    if (L.active_depth <= 0) return false;
    const int top = (L.active_depth < ACTIVE_CAP ? L.active_depth : ACTIVE_CAP) - 1;
    const OverlayCandidate& c = L.cand[L.active_stack[top]];
    if (c.seg != (pc & SEG_BITS)) return false;
    const uint32_t p = pc & SEG_MASK;
    for (int r = 0; r < c.nranges; r++)
        if (p >= c.range_start[r] && p - c.range_start[r] < c.range_len[r]) return true;
    return false;
}

// The first matching rule decides whether the check happens.
bool irq_check_allowed(CPUState* cpu) {
    if (s_irq.call_unit_depth > 0 && overlay_unit_irq_defer_enabled()) {
        s_irq.ci_skip_unit++;
        return false;
    }
    const uint32_t pending = i_mask & i_stat;
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t soft = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
    // The shadow's unit side replays no device (its checks are held off), but
    // a software interrupt is the CPU's own state: that side takes it where
    // the interpreter's side did.
    const bool own = soft && shadow_running() && !(pending && (sr & SR_IM2));
    if (!own &&
        (shadow_running() || (s_irq.suppress && (s_irq.ratelimit == 0 || (++s_irq.callcount % s_irq.ratelimit) != 0)) ||
         (s_irq.cdrom_only && pending == CDROM_IRQ))) {
        s_irq.suppressed++;
        s_irq.ci_skip_supp++;
        return false;
    }
    if (s_irq.budget && !own) {
        const uint64_t now = psx_get_cycle_count();
        if (s_irq.last_check != ~uint64_t(0) && now - s_irq.last_check < s_irq.budget) {
            s_irq.suppressed++;
            s_irq.ci_skip_supp++;
            return false;
        }
        s_irq.last_check = now;
    }
    if (!pending && !soft) {
        s_irq.ci_skip_none++;
        return false;
    }
    if (!(sr & SR_IEC) || !((sr & SR_IM2) || soft)) {
        s_irq.ci_skip_sr++;
        return false;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        s_irq.ci_skip_deliv++;
        return false;
    }
    s_irq.ci_enter++;
    return true;
}

template <class Deliver>
void deliver(Deliver d) {
    const bool hide = s_irq.defer_cdrom && (i_stat & CDROM_IRQ);
    if (hide) i_stat &= ~CDROM_IRQ;
    d();
    if (hide) i_stat |= CDROM_IRQ;
}

}  // namespace

void irq_reset() {
    const int unit_defer = s_irq.unit_defer, unit_irq_defer = s_irq.unit_irq_defer;
    s_irq = IrqState{};
    g_psx_unit_clock.nskip = 0;
    s_irq.last_check = ~uint64_t(0);
    // The two cached settings are read once per process.
    s_irq.unit_defer = unit_defer;
    s_irq.unit_irq_defer = unit_irq_defer;
    note_irq_switches();
}

void irq_post_dispatch_pump(CPUState* cpu) {
    if (!s_irq.post_pump || shadow_running()) return;
    if (s_irq.budget) {
        const uint64_t now = psx_get_cycle_count();
        if (s_irq.last_check != ~uint64_t(0) && now - s_irq.last_check < s_irq.budget) {
            s_irq.suppressed++;
            return;
        }
        s_irq.last_check = now;
    }
    if (cpu->pc) psx_check_interrupts_at(cpu, cpu->pc);
    else psx_check_interrupts(cpu);
}

}  // namespace ov

using namespace ov;

extern "C" {

__attribute__((weak)) int psx_mod_function_entry_has_hook(uint32_t pc) {
    (void)pc;
    return 0;
}

int psx_game_text_native_ok(void) { return 0; }

const PsxDirectMemoryView* psx_direct_memory_host_view(void) { return direct_view(); }

uint64_t overlay_loader_native_instructions(void) { return g_psx_unit_clock.ni; }

void** overlay_loader_callbacks(void) {
    init_callbacks();
    return s_callbacks;
}

const char* overlay_loader_arch_abi(void) { return PSX_OVERLAY_ARCH_ABI; }
uint32_t overlay_loader_codegen_hash(void) { return PSX_OVERLAY_CODEGEN_HASH; }

int overlay_dispatch_call_probed(CPUState* cpu, uint32_t pc, uint32_t ret) {
    g_overlay_debug_face.xprobe_call_note(cpu, pc, ret, 0);
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(cpu, pc, ret);
    g_exec_phase = phase;
    return g_overlay_debug_face.xprobe_call_note(cpu, pc, ret, 1);
}

int overlay_dispatch_call_site(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site) {
    // The trampoline's first pass of this call takes the site.
    g_psx_call_site = site;
    PsxLoadDelayState before;
    dirty_ram_ld_delay_save(&before);
    const int r = overlay_dispatch_call_probed(cpu, pc, ret);
    g_psx_call_site = nullptr;
    ov::call_return_load(cpu, ret, before.seq);
    return r;
}

void overlay_ci_wrapper(CPUState* cpu) {
    if (!irq_check_allowed(cpu)) return;
    deliver([&] { psx_check_interrupts(cpu); });
}

void overlay_ci_at_wrapper(CPUState* cpu, uint32_t resume_pc) {
    if (!irq_check_allowed(cpu)) return;
    const bool quiet = resume_pc == cpu->gpr[31] || active_unit_covers(resume_pc);
    if (quiet) g_idle_note_suppress++;
    deliver([&] { psx_check_interrupts_at(cpu, resume_pc); });
    if (quiet) g_idle_note_suppress--;
}

void overlay_cpu_charge(uint32_t cycles) {
    if (g_psx_gcs_recip_q16 != PSX_GCS_ONE) {
        const uint64_t t = uint64_t(cycles) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = uint32_t(t & 0xFFFFu);
        cycles = uint32_t(t >> 16);
        if (!cycles) return;
    }
    auto service = [] {
        if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
            psx_devices_service_to_now();
    };
    if (g_psx_cyc_batch) {
        const uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (uint64_t(batch) + cycles <= 0xFFFFFFFFu) {
            cycles += batch;
        } else {
            psx_cycle_count += batch;
            service();
        }
    }
    if (!cycles) return;
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(cycles);
        return;
    }
    psx_cycle_count += cycles;
    service();
}

int overlay_loader_call_native(CPUState* cpu, uint32_t pc) {
    if (L.active != 1 || !L.native_exec) return 0;
    const uint32_t seg = pc & SEG_BITS, phys = pc & SEG_MASK;
    if (seg != KUSEG && seg != KSEG0 && seg != KSEG1) return 0;
    bool known = false;
    uint32_t slot = pc_hash(phys);
    for (uint32_t n = 0; phys && n < IDX_SLOTS; n++, slot = (slot + 1) & (IDX_SLOTS - 1)) {
        const OverlayIndexSlot& s = L.idx[slot];
        if (s.key == 0) break;
        if (s.key != phys) continue;
        for (int32_t ci = s.head; ci >= 0 && !known; ci = L.cand[ci].next_cand) known = L.cand[ci].seg == seg;
        break;
    }
    if (!known && !lazy_entry_names_pc(pc)) return 0;
    uint32_t in[34];
    const bool fp = fp_on();
    if (fp) overlay_regs_snap(in, cpu);
    const int32_t depth = s_irq.call_unit_depth;
    if (overlay_unit_defer_enabled()) s_irq.call_unit_depth++;
    const int ran = overlay_loader_dispatch(cpu, pc);
    s_irq.call_unit_depth = depth;
    if (fp && ran) overlay_fp_log(pc, in, cpu, 1);
    return ran;
}

int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit) {
    s_irq.suppress = on ? 1 : 0;
    s_irq.ratelimit = ratelimit;
    s_irq.callcount = 0;
    s_irq.suppressed = 0;
    note_irq_switches();
    return s_irq.suppress;
}

void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* ratelimit, uint64_t* suppressed) {
    if (on) *on = s_irq.suppress;
    if (ratelimit) *ratelimit = s_irq.ratelimit;
    if (suppressed) *suppressed = s_irq.suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* supp, uint64_t* none, uint64_t* sr, uint64_t* deliv,
                                     uint64_t* enter) {
    if (unit) *unit = s_irq.ci_skip_unit;
    if (supp) *supp = s_irq.ci_skip_supp;
    if (none) *none = s_irq.ci_skip_none + g_psx_unit_clock.nskip;
    if (sr) *sr = s_irq.ci_skip_sr;
    if (deliv) *deliv = s_irq.ci_skip_deliv;
    if (enter) *enter = s_irq.ci_enter;
}

int32_t overlay_loader_call_unit_depth(void) { return s_irq.call_unit_depth; }

int overlay_unit_defer_enabled(void) {
    if (s_irq.unit_defer == 0) {
        const char* e = psx_env_get("PSX_OVERLAY_UNIT_DEFER");
        s_irq.unit_defer = (e && (e[0] == '0' || e[0] == 'n' || e[0] == 'N')) ? 2 : 1;
    }
    return s_irq.unit_defer == 1;
}

int overlay_unit_irq_defer_enabled(void) {
    if (s_irq.unit_irq_defer == 0) {
        const char* e = psx_env_get("PSX_OVERLAY_UNIT_IRQ_DEFER");
        s_irq.unit_irq_defer = (e && (e[0] == '1' || e[0] == 'y' || e[0] == 'Y')) ? 1 : 2;
        note_irq_switches();
    }
    return s_irq.unit_irq_defer == 1;
}

void overlay_loader_native_nesting(uint32_t* depth, int32_t* inprogress) {
    records_made();
    if (depth) *depth = uint32_t(L.active_depth);
    if (inprogress) *inprogress = int32_t(L.native_inprogress);
}

void overlay_loader_set_native_nesting(uint32_t depth, int32_t inprogress) {
    records_made();
    if (depth <= uint32_t(ACTIVE_CAP)) L.active_depth = int32_t(depth);
    L.native_inprogress = uint32_t(inprogress);
}

void overlay_loader_nesting_save(PsxUnitNesting* out) {
    records_made();
    *out = PsxUnitNesting{
        L.active_depth, L.session_dispatch_depth, s_irq.call_unit_depth, L.native_inprogress, L.cur_flush, L.slot_n};
}

void overlay_loader_nesting_restore(const PsxUnitNesting* in) {
    records_made();
    // The direct calls the jump went past never return to their slots.
    L.slot_n = L.made_n = in->slots;
    L.active_depth = in->active_depth;
    L.session_dispatch_depth = in->session_depth;
    s_irq.call_unit_depth = in->call_unit_depth;
    L.native_inprogress = in->inprogress;
    L.cur_flush = in->flush;
}

// A render pass keeps the nesting with its checkpoint.
static const RenderPassNativeNesting kPassNesting = {overlay_loader_native_nesting, overlay_loader_set_native_nesting};
[[maybe_unused]] static const bool s_pass_nesting = (render_pass_set_native_nesting(&kPassNesting), true);

int32_t overlay_loader_native_inprogress(void) { return int32_t(L.native_inprogress); }
// The emulation thread's reading, a direct call's entry among them (the
// phase sampler's thread reads the word alone, which a watched phase keeps whole).
int32_t overlay_loader_get_inprogress(void) { return int32_t(inprogress_read()); }

int overlay_loader_set_native_exec(int on) {
    L.native_exec = on ? 1 : 0;
    return L.native_exec;
}
int overlay_loader_get_native_exec(void) { return L.native_exec; }

void overlay_irq_apply_env(void) {
    bool have;
    if (psx_env_on("PSX_OVERLAY_IRQ_SUPPRESS")) {
        overlay_loader_set_irq_suppress(1, 0);
        loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (uint32_t n = env_number("PSX_OVERLAY_IRQ_RATELIMIT", &have); have) {
        overlay_loader_set_irq_suppress(1, n ? n : 1);
        loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", n ? n : 1);
    }
    if (uint32_t b = env_number("PSX_OVERLAY_IRQ_BUDGET", &have); have) {
        s_irq.budget = b;
        s_irq.last_check = ~uint64_t(0);
        loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", b);
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s_irq.cdrom_only = 1;
        loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s_irq.defer_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (psx_env_on("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s_irq.post_pump = 1;
        s_irq.last_check = ~uint64_t(0);
        loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    overlay_unit_irq_defer_enabled();  // read now: units test the switches without asking
    note_irq_switches();
}

}  // extern "C"
