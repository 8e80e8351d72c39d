// The guest function override table: native bodies that answer for guest
// functions at fixed addresses while the words there are still the expected
// ones. The dispatcher asks it through g_psx_func_override_hook.
#pragma once
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*PsxOverrideBody)(CPUState* cpu);
// Calls body for its owner; non-zero when the guest function was handled.
typedef int (*PsxOverrideWrapper)(CPUState* cpu, PsxOverrideBody body, const void* owner);

enum { PSX_FUNC_OVERRIDE_MAX = 128 };

// 0 added; 1 table full; 2 invalid arguments; 3 the physical address is already overridden.
int func_override_add_package_scoped(const char* name, uint32_t address, PsxOverrideBody body, const uint32_t* words,
                                     uint32_t word_count, int32_t cycle_charge, PsxOverrideWrapper wrapper,
                                     const void* owner);
// Removes every package-scoped entry; the number removed.
int func_override_reset_package_armed(void);
// Hooks the dispatcher while the table holds entries, unhooks it otherwise.
void func_override_install(void);
// 1 while an override body runs.
int func_override_active(void);
uint32_t func_override_count(void);
// One entry for the diagnostics: its name, guest address, calls answered and
// calls refused because the words no longer matched, whether it checks words
// at all, and its cycle charge (-1: the body charges its own).
typedef struct PsxFuncOverrideInfo {
    char id[64];
    uint32_t addr;
    uint64_t calls, guard_misses;
    int32_t guarded, credit;
} PsxFuncOverrideInfo;
int func_override_get_ex(uint32_t index, PsxFuncOverrideInfo* out);

#ifdef __cplusplus
}
#endif
