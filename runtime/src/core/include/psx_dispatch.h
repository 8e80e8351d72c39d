// How guest code runs: the dispatch trampoline with its roads in order, the
// scheduler loop, the escape points and the function trace. Built in
// runtime/src/core/dispatch.cpp, dispatch_rows.cpp (the row cache),
// dispatch_direct.cpp (the direct crossings) and fntrace.cpp (with the
// interpreter behind dirty-RAM dispatch).
#pragma once
#include <cstdint>

#include "psx_bios.h"
#include "psx_run_phase.h"
#include "psx_sampled_word.h"

struct CPUState;
struct BxSnap;
struct PsxBiosModuleTables;
struct PsxDispatchEntry;
struct PsxCallSite;

extern "C" {

// Runs guest code at pc through the trampoline with no stop address: the
// active backend's dispatch function when one is set, else the core's own.
void psx_dispatch(CPUState* cpu, uint32_t pc);
// Runs guest code from pc until it returns to stop at the entry stack depth.
void psx_dispatch_call(CPUState* cpu, uint32_t pc, uint32_t stop);
// The trampoline itself (a backend without its own reaches the roads here).
void psx_dispatch_impl(CPUState* cpu, uint32_t pc, uint32_t stop);
void psx_dispatch_check_return_boundary(CPUState* cpu, uint32_t stop);
// Runs an exception handler entered by psx_exception_enter (cpu->pc is the
// vector) as a nested dispatch until its rfe returns to EPC, leaving the
// resume pc in cpu->pc.
void psx_dispatch_exception_nested(CPUState* cpu);
// Depth of nested exception dispatches in progress (0 = none).
int psx_dispatch_exception_nesting(void);
// Resumes CPUState::pc until the session ends; returns the stop reason.
int psx_scheduler_run(CPUState* cpu);

// Stop reasons of psx_scheduler_run.
enum PsxStopReason {
    PSX_STOP_NONE = 0,
    PSX_STOP_PC_ZERO = 1,      // the guest jumped to 0
    PSX_STOP_REQUESTED = 2,    // psx_scheduler_request_stop
    PSX_STOP_CYCLE_LIMIT = 3,  // psx_scheduler_set_cycle_limit reached
    PSX_STOP_LOBBY = 4,        // return to the launcher requested
    PSX_STOP_RENDER_PASS = 5,  // a render pass span was aborted (its rollback follows)
};
// Asks every dispatch level to unwind at its next boundary.
void psx_scheduler_request_stop(int reason);
int psx_scheduler_stop_requested(void);
void psx_scheduler_clear_stop(void);
// Guest code stops at the first block boundary at or past this cycle (0 = none).
void psx_scheduler_set_cycle_limit(uint64_t cycle);
// Hidden where the interpreter reads them every block: the program links
// statically, so they are reached directly, not through the offset table.
extern __attribute__((visibility("hidden"))) volatile int32_t g_psx_stop_request;
extern __attribute__((visibility("hidden"))) uint64_t g_psx_cycle_limit;

// Arms pc as the resume point and jumps back to the scheduler's top level.
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
void psx_scheduler_top_level_resume_clear(void);
void psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* cpu);
// Last road: follows simple jump stubs, else a fatal report with the pc.
void psx_unknown_dispatch(CPUState* cpu, uint32_t pc, uint32_t key);
uint32_t psx_dispatch_key(uint32_t phys);
// The trampoline keeps the rows it found in a module's table; anything that
// changes which module or table is live, or the machine under it, empties it.
void psx_dispatch_cache_invalidate(void);
uint64_t psx_dispatch_cache_misses(void);
int psx_is_dispatchable(uint32_t pc);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
// A translated routine's guest call to cpu->pc that returns to ret, run
// pass after pass in the caller's frame while nothing but the module's table
// needs the crossings (no other road, site list, trace or stop) and the
// rows' RAM checks hold; every pass is checked and recorded as the
// trampoline's. view holds the caller's view of the machine (due count,
// open fast paths) as at the call. 1: back at ret, the caller goes on; 2:
// the same, and view is the machine as it stands; 0: cpu->pc is left for
// the trampoline.
int psx_bx_cross(CPUState* cpu, uint32_t ret, BxSnap* view);
// A translated routine's jump to pc, the row of key in its module's tables t
// (another routine's entry or resume point): 1 when the pass the loop that
// ran the routine would make next is made here, recorded as a direct pass,
// and the routine leaves for the row at once with its view handed on; 0 when
// the loop must make it (something watches, a stop, the row's RAM check).
int psx_bx_tail(uint32_t pc, uint32_t key, const PsxBiosModuleTables* t, BxSnap view);
// The same for a jump to a pc known only at run time: the function of the
// row to run, null when the loop must make the pass.
void (*psx_bx_tail_to(uint32_t pc, const PsxBiosModuleTables* t, BxSnap view))(CPUState*);
// The same crossing, its first pass made without the loop when the row
// cache keeps the row at pc runnable (the callee called directly) and its
// way back to ret (a row's pc, key ret_key) likewise; the loop takes over
// wherever a test fires.
int psx_bx_call(CPUState* cpu, uint32_t pc, uint32_t ret, uint32_t ret_key, const PsxBiosModuleTables* t, BxSnap* view);
// The same for a pc the translator knows: a row's pc (not one the trace
// always records, nor a vector stub) of key key.
int psx_bx_call_key(CPUState* cpu, uint32_t pc, uint32_t key, uint32_t ret, uint32_t ret_key,
                    const PsxBiosModuleTables* t, BxSnap* view);
// Its second half, once the callee's pass was made and the callee ran: the
// callee's hit, the outermost way out's flush, then the return pass or the
// loop. The caller leaves the crossing state (depth, return pc).
int psx_bx_call_back(CPUState* cpu, uint32_t ret, const PsxBiosModuleTables* t, BxSnap* view);
// On by default; off, every crossing goes through the trampoline.
void psx_dispatch_set_direct_crossings(int on);
int psx_dispatch_direct_crossings(void);
// On by default; off, every jump to another routine goes back to the loop.
void psx_dispatch_set_direct_tails(int on);
int psx_dispatch_direct_tails(void);
// On by default; off, every call to a known routine goes through a crossing.
void psx_dispatch_set_direct_calls(int on);
int psx_dispatch_direct_calls(void);
uint64_t psx_dispatch_direct_passes(void);
uint64_t psx_dispatch_direct_tails_taken(void);
uint64_t psx_dispatch_direct_calls_taken(void);
// Passes taken as a skipped poll loop's turns would have made them.
void psx_dispatch_count_passes(uint64_t n);
// Non-zero while a direct pass must be left to the trampoline whatever the
// pc: crossings off, a hook, a site list or a trace (the crossing bits), for
// direct tails also tails off, for direct calls calls off, and for both a mod
// instruction hook whose page touches a routine body of the module tables
// the trampolines ran with. Every
// setter of those calls
// psx_dispatch_watch_refresh (the hooks are set only through theirs); the
// trace words may also be set directly, and the next trampoline pass takes
// such a change in.
extern uint32_t g_psx_cross_watch;
enum : uint32_t {
    PSX_CROSS_WATCH_OFF = 1,
    PSX_CROSS_WATCH_HOOKS = 2,
    PSX_CROSS_WATCH_SITES = 4,
    PSX_CROSS_WATCH_TRACE = 8,
    PSX_CROSS_WATCH_CROSSINGS = 15,
    PSX_CROSS_WATCH_TAILS_OFF = 16,
    PSX_CROSS_WATCH_INSN_HOOKS = 32,
    PSX_CROSS_WATCH_CALLS_OFF = 64,
};
uint32_t psx_dispatch_watch_refresh(void);
// Idle skipping on or off, with the watch word brought up to date.
void psx_dispatch_set_idle_skip(int on);
// What a direct pass reads and records: the innermost trampoline's module
// tables and stop, the innermost crossing's return pc (0: none), the unknown
// road's stubs followed in a row, the direct tails taken since a loop last
// ran a row, the direct passes made (tails and calls' passes among them), the
// tails and the direct calls, the tables and guard generation at which a
// row's check last found the shell intact in RAM, the translated routines
// suspended in crossings and direct calls (their frames stay on the host
// stack), the lowest host stack address a crossing may start below, and the
// exception nesting.
struct PsxCrossGate {
    const PsxBiosModuleTables* tables;
    uint32_t stop, ret;
    uint32_t stub_follows, tail_chain;
    uint64_t passes, tails, calls;
    const PsxBiosModuleTables* shell_tables;
    uint32_t shell_guard;
    int32_t depth;
    uintptr_t floor;
    int32_t exc_nest;  // nested exception dispatches in progress
};
extern __attribute__((visibility("hidden"))) PsxCrossGate g_psx_cross_gate;
// The unit call site whose call the next trampoline makes (taken by its first pass).
extern PsxCallSite* g_psx_call_site;
// A unit's call to a unit it is bound to, made without the trampoline: its
// pass is opened and closed as the trampoline's first (psx_bound::open and
// close, psx_dispatch_bound.h, made in line with the call). Open answers 0 when
// something that pass tests would take another road or record it (the call
// then takes the trampoline), else opens the level. Close takes the pass's
// outcome in cpu->pc (declined: the unit ran nothing, the interpreter runs
// pc) and answers 1 when the callee came back to stop as a plain return
// (cpu->pc 0), 0 when the trampoline's passes went on from there.
// The pass leaves the crossings' stop and tables as its caller's: only a
// row run at its level reads them, and only close's other roads run one
// (they set them for it).
struct PsxBoundPass {
    uint32_t pc, stop, entry_sp;
    int32_t depth_at_entry, exc_at_entry;
    const PsxBiosModuleTables* tables;
};
// Road open answers whether a pass could be opened now but for what another
// thread may set and the pc's own tests (the tests whose terms change only
// in the runtime), and keeps the module tables such a pass runs with until
// it is asked again; open makes those last tests.
int psx_dispatch_bound_road_open(void);
// A pc found without a row in a module's table: it stays without one while
// the tables and the row cache's generation are the same. Open fills it and
// then leaves the table lookup out.
struct PsxRowAbsence {
    uint32_t key, pc;  // g_psx_bound_rows_key when found
};
// The trampoline's row cache: the row (or none) last found for a key in a
// module's table, at a generation of the cache (a new one empties every
// line), with the row's RAM check (kernel bless, shell intact) as passed at
// a guard generation: it stands until a store reaches the guarded code. The
// pc a row is expected at has the top three bits of expected (0: any).
struct PsxRowCacheLine {
    const PsxBiosModuleTables* tables;
    const PsxDispatchEntry* row;
    uint32_t key, gen;
    uint32_t ok_guard, expected;
    uint8_t ok, kernel;
};
constexpr uint32_t PSX_ROW_CACHE_LINES = 512;  // 16 KiB: stays in the first-level cache
extern PsxRowCacheLine g_psx_row_cache[PSX_ROW_CACHE_LINES];
extern __attribute__((visibility("hidden"))) uint32_t g_psx_row_cache_gen;
// The line for key k. The kernel's RAM keys, the ROM's and the shell's share
// their low bits (a routine and its ROM twin, a caller and the callee 2 KiB
// on): a multiplicative hash spreads them over the lines.
__attribute__((always_inline)) inline PsxRowCacheLine& psx_row_line(uint32_t k) {
    return g_psx_row_cache[((k >> 2) * 0x9E3779B1u) >> (32 - 9)];
}
static_assert(PSX_ROW_CACHE_LINES == 1u << 9, "the hash picks one of 512 lines");
// Direct tails in a row before one goes back to its loop (host frames when
// the compiler keeps the call).
constexpr uint32_t PSX_TAIL_CHAIN_MAX = 64;

// Roads 1, 2 and 4.
typedef int (*PsxHookFn)(CPUState* cpu, uint32_t phys);
extern int32_t g_psx_mod_guest_functions;
// Function-entry hooks of the mod plan; the dirty-RAM road asks them first while not 0.
extern __attribute__((visibility("hidden"))) int32_t g_psx_mod_function_entry_hooks;
int psx_mod_function_entry(CPUState* cpu, uint32_t pc);
// Instruction and memory-address hooks of the mod plan; the interpreter asks
// them before each instruction and for each load and store while not 0.
extern int32_t g_psx_mod_instruction_hooks;
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address);
// Moves whenever the instruction hooks change: answers of the page query below are kept until then.
extern __attribute__((visibility("hidden"))) uint32_t g_psx_mod_hook_epoch;
// 1 when an instruction hook of [phys_lo, phys_lo + 4 * count) expects the word
// words[] holds at its address: the only hooks there that may fire.
int psx_mod_instruction_page_armed(uint32_t phys_lo, const uint32_t* words, uint32_t count);
// Native replacements of guest functions a plugin installed; asked after the entry hooks while not 0.
extern __attribute__((visibility("hidden"))) int32_t g_psx_mod_function_replacements;
int psx_mod_try_function_replacement(CPUState* cpu, uint32_t pc);
// Read them freely; set them only through the setters, which keep the watch.
extern PsxHookFn g_psx_bios_hle_hook;
extern PsxHookFn g_psx_func_override_hook;
void psx_dispatch_set_bios_hle_hook(PsxHookFn fn);
// Non-zero when some road before dirty-RAM dispatch may serve a pc; the
// interpreter keeps going across jumps while this is 0.
inline int psx_dispatch_other_roads_active(void) {
    return g_psx_mod_guest_functions || g_psx_bios_hle_hook || g_psx_func_override_hook || g_psx_bios_backend;
}
void psx_dispatch_set_func_override_hook(PsxHookFn fn);
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t pc);
// 1 while a function-entry hook, an override body or a native replacement
// runs: no machine state is taken in the middle of one.
int psx_mod_function_entry_active(void);
// Whether the guest range [start, end) holds an instruction or memory-address
// hook that native code would bypass; the native roads leave such code to the
// interpreter. A handled item names a hook the native path runs itself.
struct PsxModHandledHook {
    uint32_t address;
    uint32_t word;
    void (*callback)(CPUState* cpu, uint32_t pc);
};
int psx_mod_instruction_range_has_hook(uint32_t start, uint32_t end);
// 1 when no page of [start, end) holds a hook at all, whatever the hooks'
// predicates say: the answer holds until g_psx_mod_hook_epoch changes.
int psx_mod_instruction_range_clear(uint32_t start, uint32_t end);
int psx_mod_instruction_range_has_unhandled_hook(uint32_t start, uint32_t end, const PsxModHandledHook* handled,
                                                 uint32_t handled_count);

extern __attribute__((visibility("hidden"))) int32_t g_psx_dispatch_depth;
extern __attribute__((visibility("hidden"))) int32_t g_psx_call_bail;
extern uint64_t g_psx_bail_first, g_psx_bail_flattened, g_psx_bail_resolved, g_psx_bail_anomaly;
// Calls unwound because an exception handler's rfe left them (they never return).
extern uint64_t g_psx_bail_handler_left;
extern uint64_t g_dispatch_static_hits;
extern int32_t g_psx_cps_mode;
// g_exec_phase (psx_run_phase.h) and g_psx_last_fn_entry are read by the
// phase sampler's thread as the emulation thread runs.
uint32_t psx_exec_phase(void);
// The phase sampler's thread starts: every road marks its spans from now on.
void psx_exec_phase_watch(void);
extern PsxSampledWord<uint32_t> g_psx_last_fn_entry;
// Exceptions entered and not yet left by rfe (psx_exception_depth's answer).
extern __attribute__((visibility("hidden"))) PsxSampledWord<int> g_psx_exception_depth;
// The start of the block the interpreter entered last (translated code leaves it).
extern __attribute__((visibility("hidden"))) uint32_t g_psx_last_block;
extern uint32_t g_psx_recursion_func;
// One trampoline level as it was entered: the pc it started at, its stop (the
// return address of the call it runs, 0 for none) and the stack then. The
// levels below PSX_DISPATCH_CHAIN_LEVELS are kept by depth, for the report
// of a dispatch that nested too deeply.
struct PsxDispatchLevel {
    uint32_t pc, stop, sp;
};
enum { PSX_DISPATCH_CHAIN_LEVELS = 512 };
// 1 with level depth's record while depth is below the chain's length and the depth reached.
int psx_dispatch_chain_level(int32_t depth, PsxDispatchLevel* out);
// Writes the records of the levels kept elsewhere (the direct calls' slots)
// into the chain before a level is read; null while none are.
extern void (*g_psx_dispatch_chain_fill)(void);

// Kernel-call vector stub charging (one stub instruction).
void psx_cyc_step(CPUState* cpu, uint32_t reg_mask);

void psx_segment_miss_record_kind(uint32_t pc, uint32_t expected, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
const char* psx_segment_miss_kind_name(uint32_t kind);
// One record of the 4096-record miss ring (record number & 0xFFF, no age check).
struct PsxSegmentMiss {
    uint64_t seq;
    uint32_t pc, home, ra, sp, frame, kind;
};
void psx_segment_miss_get(PsxSegmentMiss* out, uint64_t n);

// ---- Function trace ----
struct PsxFnTraceRecord {
    uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
};
constexpr uint32_t PSX_FNTRACE_RING = 4194304;
extern PsxFnTraceRecord* g_fntrace_ring;  // allocated on first record
extern uint64_t g_fntrace_seq;
void fntrace_record(CPUState* cpu, uint32_t pc);
// Who watches the passes: an armed trace (fntrace_arm, PSX_FNTRACE_ALL), the
// dispatch rings (the debug server listening, PSX_DISPATCH_RINGS=1), the
// text translation while it captures or applies tables, and the mod runtime
// while its plan waits for the game's entry point.
enum : uint32_t {
    PSX_FNTRACE_WATCH_TRACE = 1u << 0,
    PSX_FNTRACE_WATCH_RINGS = 1u << 1,
    PSX_FNTRACE_WATCH_XLATE = 1u << 2,
    PSX_FNTRACE_WATCH_ENTRY = 1u << 3,
};
extern __attribute__((visibility("hidden"))) uint32_t g_fntrace_watch;
// The text translator's hook, called on every pass while it watches; null
// stops the watch. Set from any thread (a table reload runs on the debug
// server's).
typedef void (*PsxDispatchXlateFn)(CPUState* cpu, uint32_t pc);
void fntrace_set_xlate(PsxDispatchXlateFn hook);
// While PSX_FNTRACE_WATCH_ENTRY is set, every dispatched pc is offered here first.
typedef void (*PsxDispatchWatchFn)(uint32_t pc);
extern PsxDispatchWatchFn g_fntrace_dispatch_watch;
// The game's code range while it has not been reached (length 0 after).
extern __attribute__((visibility("hidden"))) uint32_t g_fntrace_game_lo, g_fntrace_game_len;
void fntrace_set_rings(int on);
void fntrace_set_game_range(uint32_t start, uint32_t end);
int fntrace_is_game_started(void);
void fntrace_mark_game_started(void);
void fntrace_maybe_mark_game_started(uint32_t pc);
void fntrace_restore_game_started(uint32_t flag, uint32_t length, int run_hooks);
typedef void (*PsxFnTraceHook)(void);
extern PsxFnTraceHook g_fntrace_game_entry_hook;
extern PsxFnTraceHook g_fntrace_game_load_hook;
extern PsxFnTraceHook g_fntrace_game_phase_hook;
void fntrace_arm(uint32_t target);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t index);
void fntrace_arm_from_env(const char* name);
void fntrace_clear(void);
extern uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen;
extern __attribute__((visibility("hidden"))) uint32_t g_psx_debug_block_interest;
// Bit 0 of the interest word: every dispatched address goes to the cycle watch;
// bits 1 (PC probes) and 2 (parity trace): to the debug server's dispatch watch.
void debug_server_cyc_watch_dispatch(uint32_t addr);
void debug_server_dispatch_watch(CPUState* cpu, uint32_t addr);
struct PsxDispTail {
    uint64_t cycle;
    uint32_t target, ra, sp;
};
extern PsxDispTail g_disp_tail[128];
extern uint64_t g_disp_tail_seq;
// The run report's recent functions are the targets of the tail's last passes.
inline uint32_t psx_recent_fn(uint64_t seq) { return g_disp_tail[seq & 127].target; }
struct PsxSpDomRecord {
    uint64_t seq, cycle;
    uint32_t prev_sp, new_sp, target, ra, tcb, frame;
};
extern PsxSpDomRecord g_spdom_ring[512];
extern uint64_t g_spdom_seq;

// The rings alone leave the direct roads open: each of their passes makes
// the rings' entries itself (psx_fntrace_pass.h; cpu null: the published
// CPU's registers).
void fntrace_ring_pass(const CPUState* cpu, uint32_t pc);
// The stack moved to another domain since the last pass (from prev_sp to sp).
void fntrace_sp_domain(uint32_t pc, uint32_t sp, uint32_t ra, uint32_t prev_sp, uint64_t now);
// The stack pointer the rings' last pass saw (0: none since they were armed).
extern __attribute__((visibility("hidden"))) uint32_t g_fntrace_last_sp;

}  // extern "C"
