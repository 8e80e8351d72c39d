// The hook tables of the active plan and the game's own hooks, and the
// dispatch operations the CPU core asks them through: function entry, guest
// functions, instructions, memory addresses and the range tests that keep
// native code away from hooked instructions.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mods/runtime/mod_netplay_face.h"
#include "common/env_registry.h"
#include "common/log.h"
#include "cpu_state.h"
#include "gl/gl_render_pass.h"
#include "mods/runtime/mod_plugins.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_dispatch.h"
#include "psx_func_override.h"
#include "psx_memory.h"

namespace PSXVantroV4 {

// Decides which hooks run for a guest function, instruction or memory access, and whether the
// guest code is skipped. Tables are sorted by physical address, so hooks sharing an address form
// one run that is walked from its lower bound. clear_hook_tables and then
// build_function_entry_hooks fill them, and each publishes the counts, the epoch and the address
// span behind the quick tests. Range tests scan entries only when span and page bits cannot rule a
// hook out. Under netplay, outside a local view, plugin hooks are held back except host-output
// entry hooks, which run on a CPU copy.
int function_entry_depth = 0;

namespace {

// Strips the segment bits, so 0x80012340, 0xA0012340 and 0x00012340 all mean physical address
// 0x00012340.
constexpr uint32_t kSegMask = 0x1FFFFFFFu;
// Index of the return address register. A skipped function returns by copying it into pc.
constexpr uint32_t kRegRa = 31;

// One row type serves three tables: guest functions leave filter null, and the game's own netplay
// hooks leave owner null.
struct ActiveFunctionEntryHook {
    uint32_t address;
    ModEntryCallback entry;
    ModFilterCallback filter;
    const ModResolution::Plugin* owner;
};
// Plugin rows have an owner and leave both pgxp fields null. The game's rows set both of these and
// have no owner, so testing either pgxp field tells the two kinds apart.
struct ActiveInstructionHook {
    uint32_t address;
    uint32_t word;
    ModInstructionCallback instruction;
    const ModResolution::Plugin* owner;
    ModMemoryAddressCallback memory_address;
    ModPgxpApplyCallback pgxp_apply;
    ModPgxpPredicate pgxp_predicate;
};

std::vector<ActiveFunctionEntryHook> active_function_entry_hooks;
std::vector<ActiveFunctionEntryHook> active_guest_functions;
std::vector<ActiveInstructionHook> active_instruction_hooks;

// Where the instruction hooks sit, kept with the table: native code asks for
// every row it enters, and nearly every range it asks about holds no hook.
// The span [lo, hi) of their physical addresses, and a bit for each 4 KB
// page of the low 8 MB (RAM and its mirrors, where registration keeps them)
// holding one; a page above that counts as hooked if it lies in the span.
constexpr uint32_t kPageShift = 12, kPagedLimit = 0x800000u;
struct HookSpan {
    uint32_t lo = 0, hi = 0;
    // 0x800000 >> 12 gives 2048 pages, held in 32 words of 64 bits.
    uint64_t pages[(kPagedLimit >> kPageShift) / 64] = {};
} insn_span;

// Address 0x00080010 lies in page 128, which is bit 0 of word 2. Pages beyond the table answer
// true, so the caller has to test the span as well.
bool page_hooked(uint32_t p) { return p >= (kPagedLimit >> kPageShift) || (insn_span.pages[p / 64] >> (p % 64) & 1u); }

// One unsigned comparison covers both ends, because an address below lo wraps to a huge number.
// With no hooks lo and hi are both 0 and nothing passes.
bool in_insn_span(uint32_t phys) {
    return phys - insn_span.lo < insn_span.hi - insn_span.lo && page_hooked(phys >> kPageShift);
}

// No page of [lo, hi) holds a hook; hi > lo.
bool pages_clear(uint32_t lo, uint64_t hi) {
    // hi is exclusive, hence the - 1: the range 0x1000 to 0x2000 looks at page 1 only.
    for (uint32_t p = lo >> kPageShift, last = uint32_t((hi - 1) >> kPageShift); p <= last; p++)
        if (page_hooked(p)) return false;
    return true;
}

// Needs the table already sorted, since the first and last rows give the span. The + 1 puts the
// last hook's own address inside the half-open range.
void note_insn_span() {
    insn_span = HookSpan{};
    if (active_instruction_hooks.empty()) return;
    insn_span.lo = active_instruction_hooks.front().address;
    insn_span.hi = active_instruction_hooks.back().address + 1;
    for (const auto& h : active_instruction_hooks) {
        const uint32_t p = h.address >> kPageShift;
        if (h.address < kPagedLimit) insn_span.pages[p / 64] |= uint64_t(1) << (p % 64);
    }
}

// The game's own hooks live for the process; static initialisers of any unit
// may register them, so they are made on first use.
std::vector<ActiveInstructionHook>& game_pgxp_instruction_hooks() {
    static std::vector<ActiveInstructionHook> t;
    return t;
}
std::vector<ActiveFunctionEntryHook>& game_netplay_entry_hooks() {
    static std::vector<ActiveFunctionEntryHook> t;
    return t;
}

// Finds the first row at or above phys in a table sorted by address. Callers must still compare
// the address, as the row found may belong to a later one.
template <class T>
auto lower(const std::vector<T>& table, uint32_t phys) {
    return std::lower_bound(table.begin(), table.end(), phys, [](const T& e, uint32_t a) { return e.address < a; });
}

// Counts the game's hooks along with the plugins', because psx_mod_function_entry leaves at once
// when this number is zero.
void update_function_entry_count() {
    g_psx_mod_function_entry_hooks = int32_t(active_function_entry_hooks.size() + game_netplay_entry_hooks().size());
}

void publish_counts() {
    update_function_entry_count();
    g_psx_mod_guest_functions = int32_t(active_guest_functions.size());
    g_psx_mod_instruction_hooks = int32_t(active_instruction_hooks.size());
    if (++g_psx_mod_hook_epoch == 0) g_psx_mod_hook_epoch = 1;  // 0 marks a page never asked
    note_insn_span();
    // Comes last, when the counts, the epoch and the span already describe the new tables.
    psx_dispatch_watch_refresh();
}

// Netplay shows every peer the same machine: plugins then only look, except
// inside a pass that draws this peer's own view.
bool netplay_view(const RuntimeMods& m) { return m.netplay_committed && !psx_mod_local_view_scope(); }

// Read once and kept for the life of the process. Only the exact value 1 lets the game's netplay
// hooks run without an active session.
bool offline_probe() {
    static const bool on = [] {
        const char* e = psx_env_get("PSX_GAME_FILTER_OFFLINE_PROBE");
        return e && std::strcmp(e, "1") == 0;
    }();
    return on;
}

// The first filter that returns nonzero sends the guest back to its caller and ends the walk.
// Entry callbacks have no such say, and hooks after them still run.
int game_netplay_function_entry(CPUState* cpu, uint32_t address) {
    const auto& table = game_netplay_entry_hooks();
    if (table.empty() || (!g_mod_netplay_face.active() && !offline_probe())) return 0;
    const uint32_t phys = address & kSegMask;
    for (auto it = lower(table, phys); it != table.end() && it->address == phys; ++it) {
        if (it->entry) it->entry(cpu, address);
        if (it->filter && it->filter(cpu, address)) {
            cpu->pc = cpu->gpr[kRegRa];
            return 1;
        }
    }
    return 0;
}

// Entry hooks of host-output plugins under netplay: they run on a copy of the
// CPU that reads guest memory and drops its writes, and skip nothing.
void host_output_entry_hooks(CPUState* cpu, uint32_t address) {
    RuntimeMods& m = mods_state();
    const uint32_t phys = address & kSegMask;
    const auto& table = active_function_entry_hooks;
    for (auto it = lower(table, phys); it != table.end() && it->address == phys; ++it) {
        if (!it->owner || !it->owner->host_output || !it->entry) continue;
        // Each hook gets a fresh copy, so its register changes reach neither the guest nor the
        // next hook.
        CPUState copy = *cpu;
        mod_host_output_accessors(&copy);
        ModHostOutputScope sandbox;
        ModCallbackScope scope(it->owner, &copy);
        it->entry(&copy, address);
        m.hook_finished = false;
    }
}

// The entries in [lo, hi) of a well-formed range, as range_hooked answers.
[[gnu::noinline]] int entries_hooked(uint32_t lo, uint64_t hi, const PsxModHandledHook* handled,
                                     uint32_t handled_count) {
    const auto& table = active_instruction_hooks;
    auto it = lower(table, lo);
    if (it == table.end() || it->address >= hi) return 0;
    const bool restricted = netplay_view(mods_state());
    for (; it != table.end() && it->address < hi; ++it) {
        // The game's rows are judged by their predicate alone, even under the netplay view, since
        // psx_mod_instruction runs them there too. A false predicate means the row would do
        // nothing now, so it does not block native code.
        if (it->pgxp_predicate) {
            if (it->pgxp_predicate()) return 1;
            continue;
        }
        if (restricted) continue;
        // The handled list is matched against instruction callbacks only, so a memory address hook
        // keeps native code out whatever the list says.
        if (it->memory_address) return 1;
        if (!it->instruction) continue;
        // Address, word and callback must all match. Two plugins hooking the same instruction with
        // different callbacks therefore need an entry each, or the range stays blocked.
        bool covered = false;
        for (uint32_t i = 0; i < handled_count && !covered; ++i)
            covered = handled[i].address <= 0xBFFFFFFFu && (handled[i].address & kSegMask) == it->address &&
                handled[i].word == it->word && handled[i].callback == it->instruction;
        if (!covered) return 1;
    }
    return 0;
}

// A guest range of one segment, not empty; hi is its physical end.
inline bool range_well_formed(uint32_t start, uint32_t end, uint64_t hi) {
    // The limit on hi rejects a range that leaves its segment: 0x9FFFFFF0 to 0xA0000010 ends at
    // physical 0x20000010 and fails. The single & evaluates every test without branching.
    return (start <= 0xBFFFFFFFu) & (start < end) & (end <= 0xC0000000u) & (hi <= 0x20000000u);
}

// 1 when an entry at [lo, hi) would be bypassed by native code; handled
// lists instruction hooks the native path runs itself.
int range_hooked(uint32_t start, uint32_t end, const PsxModHandledHook* handled, uint32_t handled_count) {
    const uint32_t lo = start & kSegMask;
    const uint64_t hi = uint64_t(lo) + (end - start);
    // A well-formed range clear of the span has no hook in it, whatever the
    // predicates and the netplay view say: it is answered before either.
    const bool well_formed = range_well_formed(start, end, hi) & ((handled != nullptr) | (handled_count == 0));
    const bool clear = (lo >= insn_span.hi) | (hi <= insn_span.lo);
    if (well_formed & clear) [[likely]]
        return 0;
    // This order matters for malformed ranges. With no hooks at all they are reported free, and
    // with at least one in place they count as hooked, because no address in them can be ruled
    // out.
    if (g_psx_mod_instruction_hooks == 0) return 0;
    if (!well_formed) return 1;
    if (pages_clear(lo, hi)) return 0;
    return entries_hooked(lo, hi, handled, handled_count);
}

// No hook in [lo, hi) of a well-formed range, by the span and its pages alone.
bool span_clear(uint32_t lo, uint64_t hi) {
    // Asks neither predicates nor the netplay view. False therefore does not prove that a hook
    // would run, as it may merely sit elsewhere on one of the pages.
    return (lo >= insn_span.hi) | (hi <= insn_span.lo) || active_instruction_hooks.empty() || pages_clear(lo, hi);
}

}  // namespace

void clear_hook_tables() {
    active_function_entry_hooks.clear();
    active_guest_functions.clear();
    // The game's instruction hooks outlive any plan, so the table restarts from them instead of
    // from empty. Their table is already sorted, which publish_counts needs.
    active_instruction_hooks = game_pgxp_instruction_hooks();
    publish_counts();
}

// Appends to the tables, so clear_hook_tables must run before each build or rows would appear
// twice. Rows point into m.resolution.plugins, which must not move until the tables are cleared.
// The stable sorts keep plan order among hooks at one address, with the game's instruction rows
// first.
void build_function_entry_hooks(RuntimeMods& m) {
    for (const auto& p : m.resolution.plugins) {
        for (const auto& h : mod_function_entry_hooks(p.id))
            active_function_entry_hooks.push_back({h.address & kSegMask, h.entry, h.filter, &p});
        for (const auto& h : mod_guest_functions(p.id))
            active_guest_functions.push_back({h.address & kSegMask, h.entry, nullptr, &p});
        for (const auto& h : mod_instruction_hooks(p.id))
            active_instruction_hooks.push_back(
                {h.address & kSegMask, h.expected_word, h.instruction, &p, h.memory_address, nullptr, nullptr});
    }
    auto by_address = [](const auto& a, const auto& b) { return a.address < b.address; };
    std::stable_sort(active_function_entry_hooks.begin(), active_function_entry_hooks.end(), by_address);
    std::stable_sort(active_guest_functions.begin(), active_guest_functions.end(), by_address);
    std::stable_sort(active_instruction_hooks.begin(), active_instruction_hooks.end(), by_address);
    publish_counts();
}

}  // namespace PSXVantroV4

using PSXVantroV4::mods_state;
using PSXVantroV4::RuntimeMods;
namespace hooks = PSXVantroV4;

extern "C" {

// Only raises a flag, and only for the CPU of the hook now running. psx_mod_function_entry reads
// the flag once the entry callback returns and performs the jump itself.
int psx_mod_finish_function(CPUState* cpu) {
    RuntimeMods& m = mods_state();
    if (psx_mod_host_output_scope() || !cpu || cpu != m.current_hook || !m.current_plugin) return 0;
    m.hook_finished = true;
    return 1;
}

// Returns 1 when the guest function is to be skipped, with pc already set to the return address.
// The first plugin hook that handles the call ends the walk, so later plugins and the game's own
// hooks do not see it.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
    if (!cpu || g_psx_mod_function_entry_hooks == 0) return 0;
    RuntimeMods& m = mods_state();
    if (hooks::netplay_view(m)) {
        hooks::host_output_entry_hooks(cpu, address);
        return hooks::game_netplay_function_entry(cpu, address);
    }
    const uint32_t phys = address & hooks::kSegMask;
    const auto& table = hooks::active_function_entry_hooks;
    for (auto it = hooks::lower(table, phys); it != table.end() && it->address == phys; ++it) {
        bool handled = false;
        {
            hooks::ModCallbackScope scope(it->owner, cpu);
            ++hooks::function_entry_depth;
            if (it->entry) {
                it->entry(cpu, address);
                handled = m.hook_finished;
            }
            // An entry callback that finished the function has settled the matter, so the filter
            // of the same row is not asked.
            if (!handled && it->filter) handled = it->filter(cpu, address) != 0;
        }
        if (handled) {
            cpu->pc = cpu->gpr[hooks::kRegRa];
            return 1;
        }
    }
    return hooks::game_netplay_function_entry(cpu, address);
}

// Plugin rows count even under the netplay view, where they may not run, so 1 means that the entry
// has to be asked and not that a hook will act. The game's rows count only while they could run.
int psx_mod_function_entry_has_hook(uint32_t address) {
    if (g_psx_mod_function_entry_hooks == 0) return 0;
    const uint32_t phys = address & hooks::kSegMask;
    auto it = hooks::lower(hooks::active_function_entry_hooks, phys);
    if (it != hooks::active_function_entry_hooks.end() && it->address == phys) return 1;
    const auto& game = hooks::game_netplay_entry_hooks();
    auto g = hooks::lower(game, phys);
    if (g == game.end() || g->address != phys) return 0;
    return g_mod_netplay_face.active() || hooks::offline_probe() ? 1 : 0;
}

int psx_mod_function_entry_active(void) {
    return hooks::function_entry_depth > 0 || func_override_active() || psx_mod_function_replacement_depth() > 0;
}

// Replaces the whole guest function with one callback. If several plugins name the same address,
// only the earliest in plan order runs. A result of 0 leaves the guest's own code to run.
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t address) {
    if (address > 0xBFFFFFFFu || !cpu || g_psx_mod_guest_functions == 0) return 0;
    if (hooks::netplay_view(mods_state())) return 0;
    const uint32_t phys = address & hooks::kSegMask;
    auto it = hooks::lower(hooks::active_guest_functions, phys);
    if (it == hooks::active_guest_functions.end() || it->address != phys) return 0;
    {
        hooks::ModCallbackScope scope(it->owner, cpu);
        it->entry(cpu, address);
    }
    // Read after the callback, so a callback that changes register 31 also changes where the guest
    // resumes.
    cpu->pc = cpu->gpr[hooks::kRegRa];
    return 1;
}

void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t word) {
    const uint32_t phys = pc & hooks::kSegMask;
    if (pc > 0xBFFFFFFFu || !cpu || !hooks::in_insn_span(phys)) [[likely]]
        return;
    const bool plugins = !hooks::netplay_view(mods_state());
    const auto& table = hooks::active_instruction_hooks;
    for (auto it = hooks::lower(table, phys); it != table.end() && it->address == phys; ++it) {
        // Other code may be loaded at a hooked address, so the word must be the one registered.
        // The read of guest memory further down also requires that the word is still there.
        if (it->word != word) continue;
        if (it->pgxp_apply) {
            if (it->pgxp_predicate() && psx_mod_read_word(pc) == word) it->pgxp_apply(cpu, pc);
            continue;
        }
        if (!plugins || !it->instruction || psx_mod_read_word(pc) != word) continue;
        const uint32_t before = cpu->pc;
        {
            hooks::ModCallbackScope scope(it->owner, nullptr);
            it->instruction(cpu, pc);
        }
        // An instruction hook may not redirect the guest. The caller is in the middle of executing
        // at pc, so a changed pc ends the process.
        if (cpu->pc != before) {
            PSX_D(MAIN, "instruction hook at 0x%08X changed the pc\n", pc);
            std::abort();
        }
        // Register 0 always reads as zero on this CPU, so anything a callback stored there is
        // wiped.
        cpu->gpr[0] = 0;
    }
}

// Hooks at one pc form a chain, each receiving the address left by the one before. A result must
// keep the low two bits: for 0x80010002, 0x80020006 is taken, while 0x80020004 is counted and
// ignored.
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address) {
    const uint32_t phys = pc & hooks::kSegMask;
    if (pc > 0xBFFFFFFFu || !cpu || !hooks::in_insn_span(phys) || hooks::netplay_view(mods_state())) [[likely]]
        return address;
    const auto& table = hooks::active_instruction_hooks;
    for (auto it = hooks::lower(table, phys); it != table.end() && it->address == phys; ++it) {
        if (!it->memory_address || it->word != word || psx_mod_read_word(pc) != word) continue;
        uint32_t next;
        {
            hooks::ModCallbackScope scope(it->owner, nullptr);
            next = it->memory_address(cpu, pc, word, address);
        }
        if ((next & 3u) == (address & 3u)) address = next;
        else psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
    }
    return address;
}

// A hook counts only if the block holds its registered word, since it would not fire otherwise.
// phys_lo must be a physical, word-aligned address: with a block at 0x12340, a hook at 0x12348 is
// compared with words[2].
int psx_mod_instruction_page_armed(uint32_t phys_lo, const uint32_t* words, uint32_t count) {
    const uint64_t hi = uint64_t(phys_lo) + 4ull * count;
    if (!words || phys_lo >= hooks::insn_span.hi || hi <= hooks::insn_span.lo) return 0;
    const auto& table = hooks::active_instruction_hooks;
    for (auto it = hooks::lower(table, phys_lo); it != table.end() && it->address < hi; ++it)
        if (it->word == words[(it->address - phys_lo) / 4]) return 1;
    return 0;
}

int psx_mod_instruction_range_has_hook(uint32_t start, uint32_t end) {
    return hooks::range_hooked(start, end, nullptr, 0);
}

// A malformed range is never clear, even with no hooks registered, while
// psx_mod_instruction_range_has_hook reports no hook in that case.
int psx_mod_instruction_range_clear(uint32_t start, uint32_t end) {
    const uint32_t lo = start & hooks::kSegMask;
    const uint64_t hi = uint64_t(lo) + (end - start);
    return hooks::range_well_formed(start, end, hi) && hooks::span_clear(lo, hi);
}

int psx_mod_instruction_range_has_unhandled_hook(uint32_t start, uint32_t end, const PsxModHandledHook* handled,
                                                 uint32_t handled_count) {
    return hooks::range_hooked(start, end, handled, handled_count);
}

int psx_game_register_pgxp_instruction(uint32_t pc, uint32_t word, hooks::ModPgxpApplyCallback apply,
                                       hooks::ModPgxpPredicate predicate) {
    // The 8 MB limit keeps these hooks within the pages that have a bit of their own.
    if (!apply || !predicate || pc > 0xBFFFFFFFu || pc % 4 || (pc & hooks::kSegMask) > 0x7FFFFFu) return 0;
    auto& table = hooks::game_pgxp_instruction_hooks();
    const uint32_t phys = pc & hooks::kSegMask;
    auto at = hooks::lower(table, phys);
    // One game hook is allowed per address, so a second is refused even if it expects another
    // word.
    if (at != table.end() && at->address == phys) return 0;
    // Inserting at the lower bound keeps the table sorted. The row becomes active when
    // clear_hook_tables next copies this table.
    table.insert(at, {phys, word, nullptr, nullptr, nullptr, apply, predicate});
    return 1;
}

// Repeating a registration reports success and adds no row. A new row lands after the earlier ones
// at its address, and the count is refreshed at once because dispatch reads this table directly.
static int game_netplay_register(uint32_t address, hooks::ModEntryCallback entry, hooks::ModFilterCallback filter) {
    auto& table = hooks::game_netplay_entry_hooks();
    const uint32_t phys = address & hooks::kSegMask;
    for (const auto& h : table)
        if (h.address == phys && h.entry == entry && h.filter == filter) return 1;
    table.push_back({phys, entry, filter, nullptr});
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    hooks::update_function_entry_count();
    return 1;
}

int psx_game_register_netplay_function_entry(uint32_t address, hooks::ModEntryCallback entry) {
    return entry && address ? game_netplay_register(address, entry, nullptr) : 0;
}

int psx_game_register_netplay_function_filter(uint32_t address, hooks::ModFilterCallback filter) {
    return filter && address ? game_netplay_register(address, nullptr, filter) : 0;
}

// Address 0 and a null callback are refused here for entry hooks and filters. The three
// registrations after them test only the id and leave the rest to the registry.
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, hooks::ModEntryCallback cb) {
    return id && address && cb && hooks::mod_register_function_entry_plugin(id, address, cb) ? 1 : 0;
}
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, hooks::ModFilterCallback cb) {
    return id && address && cb && hooks::mod_register_function_filter_plugin(id, address, cb) ? 1 : 0;
}
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, hooks::ModEntryCallback cb) {
    return id && hooks::mod_register_guest_function_plugin(id, address, cb) ? 1 : 0;
}
int psx_mod_register_instruction_plugin(const char* id, uint32_t pc, uint32_t word, hooks::ModInstructionCallback cb) {
    return id && hooks::mod_register_instruction_plugin(id, pc, word, cb) ? 1 : 0;
}
int psx_mod_register_memory_address_plugin(const char* id, uint32_t pc, uint32_t word,
                                           hooks::ModMemoryAddressCallback cb) {
    return id && hooks::mod_register_memory_address_plugin(id, pc, word, cb) ? 1 : 0;
}

}  // extern "C"
