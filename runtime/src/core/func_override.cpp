// Guest function overrides armed by mod packages. A body runs only while the
// words at its address still match, so code the game loads over the
// function is never answered for by a body written for other code.
#include "psx_func_override.h"

#include <cstdio>
#include <string>
#include <vector>

#include "psx_clock.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

namespace {

// Keeps a table of overrides keyed by physical address and answers the dispatcher's hook from it.
// Adding an entry only validates and appends it; the hook itself is set by func_override_install,
// which picks it by whether the table is empty. On a dispatch the hook finds the entry, checks its
// guard words, runs the body through the entry's wrapper and charges cycles if it was handled.
struct Override {
    std::string name;
    uint32_t phys;
    PsxOverrideBody body;
    uint32_t words[4];
    uint32_t word_count;
    int32_t cycle_charge;
    PsxOverrideWrapper wrapper;
    const void* owner;
    uint64_t calls, guard_misses;
};

std::vector<Override> s_table;
int s_running = 0;

// With a word_count of 0 the loop never runs, so an unguarded entry matches. A word that cannot be
// read counts as a mismatch.
bool words_match(const Override& o, uint32_t pc) {
    for (uint32_t i = 0; i < o.word_count; ++i) {
        uint32_t w = 0;
        if (!psx_peek_word(pc + 4 * i, &w) || w != o.words[i]) return false;
    }
    return true;
}

int override_hook(CPUState* cpu, uint32_t phys) {
    for (Override& o : s_table) {
        if (o.phys != phys) continue;
        if (!words_match(o, 0x80000000u | phys)) {
            ++o.guard_misses;
            // No later entry can match, since registration refuses a second entry for the same
            // phys.
            return 0;
        }
        ++o.calls;
        // A depth, not a flag: if a body dispatches into another override, the count stays above
        // zero until the outermost one returns.
        ++s_running;
        int handled = 0;
        try {
            handled = o.wrapper(cpu, o.body, o.owner);
        } catch (...) {
            --s_running;
            throw;
        }
        --s_running;
        // A charge of 0 or -1 adds nothing here, nor does a call the wrapper declined, though
        // calls has counted it.
        if (handled && o.cycle_charge > 0) psx_cyc_charge(uint32_t(o.cycle_charge));
        return handled ? 1 : 0;
    }
    return 0;
}

}  // namespace

extern "C" {

int func_override_add_package_scoped(const char* name, uint32_t address, PsxOverrideBody body, const uint32_t* words,
                                     uint32_t word_count, int32_t cycle_charge, PsxOverrideWrapper wrapper,
                                     const void* owner) {
    if (word_count > 4 || !body || !wrapper || !owner || cycle_charge < -1 || (!words && word_count) ||
        !(address & 0x1FFFFFFFu))
        return 2;
    // Segment bits are dropped, so 0x80012340 and 0xA0012340 both become 0x00012340 and the second
    // to be added gets 3.
    const uint32_t phys = address & 0x1FFFFFFFu;
    for (const Override& o : s_table)
        if (o.phys == phys) return 3;
    if (s_table.size() >= PSX_FUNC_OVERRIDE_MAX) return 1;
    Override o{name ? name : "", phys, body, {}, word_count, cycle_charge, wrapper, owner, 0, 0};
    // Copied, so the caller's array need not outlive this call.
    for (uint32_t i = 0; i < word_count; ++i) o.words[i] = words[i];
    s_table.push_back(o);
    return 0;
}

int func_override_reset_package_armed(void) {
    const int removed = int(s_table.size());
    s_table.clear();
    if (removed) {
        s_running = 0;
        // Must follow the clear: install then sees an empty table and unsets the hook.
        func_override_install();
    }
    return removed;
}

void func_override_install(void) { psx_dispatch_set_func_override_hook(s_table.empty() ? nullptr : override_hook); }

int func_override_active(void) { return s_running > 0; }

uint32_t func_override_count(void) { return uint32_t(s_table.size()); }

int func_override_get_ex(uint32_t index, PsxFuncOverrideInfo* out) {
    if (!out || index >= s_table.size()) return 0;
    const Override& o = s_table[index];
    *out = PsxFuncOverrideInfo{};
    // An id too long for the field is cut short but still terminated.
    std::snprintf(out->id, sizeof out->id, "%s", o.name.c_str());
    out->addr = 0x80000000u | o.phys;
    out->calls = o.calls;
    out->guard_misses = o.guard_misses;
    out->guarded = o.word_count > 0 ? 1 : 0;
    out->credit = o.cycle_charge;
    return 1;
}

}  // extern "C"
