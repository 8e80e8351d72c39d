// The overlay loader: native units from the unit cache run guest code while
// guest RAM still holds the bytes they were compiled from. Its face towards
// dirty-RAM dispatch, the memory bus, the tools and the debug server. Built in
// runtime/src/overlay/ (the unit ABI itself is psx_overlay_abi.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu_state.h"

extern "C" {

// ---- Range manifest (".ranges" beside every unit library) ----
constexpr int PSX_OVERLAY_MAX_RANGES = 16;
struct OverlayManifestEntry {
    uint32_t addr;  // guest entry address with its segment bits
    uint32_t crc;   // CRC-32 of the ranges' bytes, in range order
    int32_t valid;
    uint32_t range_start[PSX_OVERLAY_MAX_RANGES];
    uint32_t range_len[PSX_OVERLAY_MAX_RANGES];
    int32_t nranges;
};
// The entry array (free() it) or null; on failure *count is 0. The outs that
// may be null: pair id, has-pair flag, provenance.
OverlayManifestEntry* parse_manifest(const char* path, int* count, uint64_t* pair_id, int* has_pair, int* provenance,
                                     uint32_t* segment);
// The same over bytes in memory (the file reader feeds it).
OverlayManifestEntry* parse_manifest_text(const uint8_t* data, size_t len, int* count, uint64_t* pair_id, int* has_pair,
                                          int* provenance, uint32_t* segment);
// The library's SHA-256 that the compile recorded in its manifest: one line
// "H" and 64 hexadecimal digits. 1 with out written; 0 when there is no such
// line, more than one, or a malformed one.
int overlay_manifest_digest(const uint8_t* data, size_t len, uint8_t out[32]);
// Why the last parse refused its input (a short fixed text; "" after success).
const char* overlay_manifest_last_error(void);
int man_structurally_valid(const OverlayManifestEntry* e);

// ---- Cache names and paths ----
int psx_overlay_cache_name_parse(const char* name, uint32_t* base, uint32_t* crc);
int parse_hex8(const char* text, uint32_t* value);
// The folder of a title's units under the cache root (and of its capture
// store under a capture root): its serial, "game" for a title without one.
// The loader, the compile command, the cache trim and the capture store all
// take it from here.
const char* overlay_cache_title_folder(const char* serial);
// The tag "cg21_<hash>_gc<config>_f2" of this build's tier folders.
void overlay_cache_tag(uint32_t config_hash, char* out, size_t cap);
int cache_path_is_bios_resident(const char* path);
int overlay_path_canonicalize(const char* path, char* out, size_t cap);
int overlay_backend_resolve(const char* configured, int gcc_present);
const char* overlay_backend_name(int code);
int overlay_backend_active(void);

// ---- Life cycle ----
int overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash);
void overlay_loader_rescan(void);
// Forgets every unit, index and counter (a new machine in the same process);
// libraries stay mapped, as code pointers into them may still be held.
void overlay_loader_reset(void);
int overlay_loader_active(void);
int overlay_loader_has_cached_crc(uint32_t base, uint32_t crc);
void overlay_loader_check_cache(uint32_t addr, size_t len, const uint8_t* data);

// ---- Dispatch ----
int overlay_loader_dispatch(CPUState* cpu, uint32_t pc);
int overlay_loader_is_candidate(uint32_t addr);
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lens, uint32_t count);
void overlay_loader_note_code_write(void);
void overlay_loader_clear_lazy_miss(void);
void overlay_loader_resync_validation_after_restore(void);
// After the bookkeeping of executable RAM was reset (a new boot): watches every
// unit range again and checks every unit by CRC at its next dispatch.
void overlay_loader_note_ram_reset(void);
int overlay_loader_active_write_check(uint32_t addr, uint32_t size);
void psx_native_bad_entry(void* unit, int32_t owner, int32_t pc);
void overlay_loader_bad_entry_stats(int32_t* owner, int32_t* pc, uint64_t* count);
// Unit calls that left at the pc they were entered at having run nothing (the interpreter went on there).
uint64_t overlay_loader_no_progress_count(void);
uint32_t psx_overlay_resident_crc_at(uint32_t addr, uint32_t* out);
// Bumped by the bus for every store into a page an overlay range watches.
extern uint32_t g_overlay_watch_writes;
// Non-zero while the loader holds any entry the interpreter should leave for.
extern __attribute__((visibility("hidden"))) int32_t g_overlay_entries_live;

// ---- Native calls, cycles and interrupt checks ----
int overlay_dispatch_call_probed(CPUState* cpu, uint32_t pc, uint32_t ret);
// The clock block's call: a bound site's call made as the site's ordinary road would make it (PsxUnitClock).
int overlay_bound_call(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site);
// The same for a call site of unit code: the trampoline's pass of pc runs the
// candidate the site is bound to when nothing unusual is on.
int overlay_dispatch_call_site(CPUState* cpu, uint32_t pc, uint32_t ret, PsxCallSite* site);
// The levels the bound calls keep in their slots, written into the dispatch chain.
void overlay_bound_chain_fill(void);
// That pass: 1 when the bound candidate ran pc, 0 when the ordinary road must
// take it (nothing was done; the site binds there). Without a site, or for a
// site bound to another target (a register call), the loader's own binding
// of pc serves, made the same way.
int overlay_loader_dispatch_site(CPUState* cpu, uint32_t pc, PsxCallSite* site);
// Native calls made through bound call sites, and those of them bound by the
// callee's pc alone.
uint64_t overlay_loader_site_calls(void);
uint64_t overlay_loader_bound_pc_calls(void);
// Bound calls made as C, without the trampoline (the clock block's call).
uint64_t overlay_loader_direct_calls(void);
// Dispatches into the dirty-RAM window, a direct call's among them.
uint64_t overlay_dirty_window_dispatches(void);
void overlay_ci_wrapper(CPUState* cpu);
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t resume_pc);
void overlay_cpu_charge(uint32_t cycles);
int overlay_loader_call_native(CPUState* cpu, uint32_t pc);
int overlay_loader_set_irq_suppress(int on, uint32_t ratelimit);
void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* ratelimit, uint64_t* suppressed);
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* supp, uint64_t* none, uint64_t* sr, uint64_t* deliv,
                                     uint64_t* enter);
int32_t overlay_loader_call_unit_depth(void);
int overlay_unit_defer_enabled(void);
int overlay_unit_irq_defer_enabled(void);
void overlay_loader_native_nesting(uint32_t* depth, int32_t* inprogress);
void overlay_loader_set_native_nesting(uint32_t depth, int32_t inprogress);
// The units' calls in progress, for a long jump past some of them to put back.
// The units' calls in progress (innermost first, with their libraries) and
// the last calls made, as a JSON object; its length, 0 when it did not fit.
int overlay_loader_units_json(char* buf, int size);
struct PsxUnitNesting;
void overlay_loader_nesting_save(PsxUnitNesting* out);
void overlay_loader_nesting_restore(const PsxUnitNesting* in);
int32_t overlay_loader_native_inprogress(void);
int32_t overlay_loader_get_inprogress(void);
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
// Applies the interrupt switches of the environment (the init does).
void overlay_irq_apply_env(void);

// ---- Callback record and identity ----
void** overlay_loader_callbacks(void);
const char* overlay_loader_arch_abi(void);
uint32_t overlay_loader_codegen_hash(void);
int psx_game_text_native_ok(void);
// The record of callback slot 62 (psx_overlay_abi.h), filled anew at each call.
const PsxDirectMemoryView* psx_direct_memory_host_view(void);
// Instructions of the blocks units charged, and of the poll turns they took at once.
uint64_t overlay_loader_native_instructions(void);

// ---- Admission, publication and the code set ----
typedef void (*OverlayCodeObserver)(char event, const char* unit_line);
struct OverlayPreparedUnit;
int overlay_loader_unit_local(const char* line, char* out, size_t size);
size_t overlay_unit_line(const char* path, char* out);  // out holds 768 bytes
void overlay_loader_admit_begin(void);
void overlay_loader_admit_end(void);
int overlay_loader_admit(const char* line);
void overlay_loader_admit_rescan(void);
int overlay_loader_unit_present(const char* line);
int overlay_loader_load_unit(const char* line);
OverlayPreparedUnit* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(OverlayPreparedUnit* rec);
int overlay_loader_commit_published_impl(OverlayPreparedUnit* rec, int on_request);
void overlay_loader_discard_prepared(OverlayPreparedUnit* rec);
char* overlay_loader_code_set_lines(uint32_t* count);
void overlay_loader_set_code_observer(OverlayCodeObserver fn);
int overlay_loader_session_interpreted_sealed(void);
int overlay_loader_session_can_seal_interpreted(void);
int overlay_loader_session_set_interpreted(int interpreted);
int overlay_loader_set_load_freeze(int freeze);
int overlay_loader_load_frozen(void);

// ---- Shadow comparison and fingerprints ----
int overlay_loader_set_diff_mode(int on);
void overlay_loader_set_diff_addr(uint32_t addr);
int psx_overlay_shadow_diff_active(void);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_escape_fixup(uintptr_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* first_addr);
// Comparisons whose native side ran the unit, so that the two sides were judged.
uint64_t overlay_loader_shadow_verdicts(void);
int overlay_loader_dump_shadow(char* buf, int size);
int overlay_loader_dump_shadow_detail(char* buf, int size);
// The comparison's summary line on standard error and its file
// "psx_overlay_diff.json" in the working folder, when diff mode was on.
void overlay_loader_shadow_report(void);
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t* out34, const CPUState* cpu);
uint32_t overlay_fp_log(uint32_t pc, const uint32_t* in34, const CPUState* cpu, int native);
int overlay_loader_write_fp_file(const char* path);
uint32_t overlay_regs_crc(const uint32_t* regs34);

// ---- Diagnostics and controls ----
void overlay_loader_get_status(int32_t* active, int32_t* valid, int32_t* nchecked, char* dir, int dir_cap, char* game,
                               int game_cap, uint32_t* checked, int max, int32_t* n_out, uint32_t* last_crc,
                               int32_t* file_found);
void overlay_loader_get_counters(int32_t* loads, uint32_t* invalidations, int32_t* no_manifest, uint64_t* native,
                                 uint64_t* interp, uint64_t* stale_blocked, int32_t* write_pc, int32_t* write_addr,
                                 int32_t* write_size, uint32_t* loads2, int32_t* revalidations);
void overlay_loader_get_miss_reasons(uint64_t* high, uint64_t* low);
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
uint64_t overlay_loader_take_hot_native(uint32_t* addr, uint64_t* calls);
// The session's closing lines: libraries, native calls, where interpretation
// went on, what loading cost, bad entries and (perf diagnostics on) the hottest unit.
void overlay_loader_print_summary(void);
void overlay_loader_get_reload_debug(int32_t* valid, int32_t* selfmod, int32_t* cand_n, int32_t* loads,
                                     uint32_t* last_crc, int32_t* rehashes, int32_t* rehash_miss, uint32_t* last_crc2);
int32_t overlay_loader_registered_count(void);
uint64_t overlay_loader_gen_fastpath(void);
int32_t overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int32_t overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
int32_t overlay_loader_pair_aliases(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);
const char* overlay_loader_last_msg(void);
// CRC computations, failed ones, and libraries refused (bad files, links out
// of the cache, ELF or ABI faults, missing exports).
void overlay_loader_get_crc_counts(uint32_t* rehashes, uint32_t* rehash_miss);
uint64_t overlay_loader_refused_count(void);
int32_t overlay_loader_cache_index_count(void);
// Libraries queued for the image warm-up and those it mapped.
void overlay_loader_warm_counts(int32_t* pending, int32_t* loaded);
// Stops the image warm-up and waits for the library it maps: the session's
// end, before the process's exit destroys what that thread reads.
void overlay_loader_warm_stop(void);
int overlay_loader_native_block_add(uint32_t addr);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* out, int max);
uint64_t overlay_loader_native_block_hits(void);
void overlay_loader_cps_probe_set(uint32_t pc);
void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* found, int32_t* ci, int32_t* nrange,
                                  int32_t* matched, int32_t* outcome, uint32_t* ncand_inrange);
int overlay_loader_dump_native_ring(char* buf, int size);
int overlay_loader_dump_candidates(char* buf, int size);
int overlay_loader_dump_candidates_at(uint32_t addr, char* buf, int size);
int overlay_loader_dump_lazy_at(uint32_t addr, char* buf, int size);

}  // extern "C"
