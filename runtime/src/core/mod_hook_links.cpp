// The mod runtime's slots as a build without it answers: no road serves, no
// hook fires, an address stays as it was. A page with words counts as armed,
// so only the mod runtime's own answer lets the interpreter skip the test.
#include "psx_mod_hook_links.h"

namespace {

int no_road(CPUState*, uint32_t) { return 0; }
void no_instruction(CPUState*, uint32_t, uint32_t) {}
uint32_t same_address(CPUState*, uint32_t, uint32_t, uint32_t address) { return address; }
int page_armed(uint32_t, const uint32_t*, uint32_t count) { return count != 0; }
int no_hook(uint32_t, uint32_t) { return 0; }
int range_clear(uint32_t, uint32_t) { return 1; }

}  // namespace

// Constant-initialised: filled in place before any static initialiser of the mod runtime runs.
PsxModHookLinks g_psx_mod_hook_links = {
    no_road, no_road, no_road, no_instruction, same_address, page_armed, no_hook, range_clear,
};

void psx_mod_hook_instruction(CPUState* cpu, uint32_t pc, uint32_t word) {
    g_psx_mod_hook_links.instruction(cpu, pc, word);
}

uint32_t psx_mod_hook_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address) {
    return g_psx_mod_hook_links.memory_address(cpu, pc, word, address);
}
