// Host services for the game's modules and for plugins: guest memory with
// the host-output scope of netplay, named counters and commands for the
// debug server and guest function replacements.
#include <cstddef>
#include <cstring>

#include "cpu_state.h"
#include "mods/runtime/mod_launch_timing.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_runtime_state.h"
#include "psx_dirty_ram.h"
#include "psx_dma.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_render_pass.h"

namespace PSXVantroV4 {

namespace {

// Gives plugins and game modules access to guest memory, named counters, text commands, calls into
// guest code and native replacements of guest functions. A depth count raised by scope objects,
// taken together with the runtime record's netplay flag, decides how memory is reached: inside the
// scope reads become peeks, while writes, allocations and guest calls have no effect. Counters and
// replacements sit in fixed arrays searched from the front, so a full table has to be handled on
// insertion. The uncharged guest call wraps the plain one in a cycle window and rolls timing back
// afterwards.
constexpr int kMaxCounters = 128;
constexpr uint32_t kMaxReplacements = 64;

// The name is kept as the caller's pointer and not copied, so the string must outlive the table
// entry; a literal does.
struct Counter {
    const char* name;
    uint64_t value;
    uint64_t vblank;
};
Counter g_mod_counters[kMaxCounters];
uint64_t g_mod_counter_count = 0;
// Sum of the amounts that found no free entry, not the number of refused calls.
uint64_t g_mod_counter_overflow = 0;

// The address is stored physical and word aligned, so one entry answers for a function in
// whichever segment it is called.
struct Replacement {
    uint32_t address;
    int (*callback)(CPUState*, uint32_t);
};
Replacement replacements[kMaxReplacements];
uint32_t replacement_count = 0;
int replacement_depth = 0;

int s_host_output_depth = 0;

// Fetches the aligned word around the address and shifts the wanted byte down: an address ending
// in 2 takes bits 16 to 23. An address that cannot be peeked reads as 0.
uint32_t peek_byte(uint32_t address) {
    uint32_t w = 0;
    if (!psx_peek_word(address & ~3u, &w)) w = 0;
    return (w >> (8 * (address & 3))) & 0xFF;
}

// Wider than psx_mod_host_output_scope: during netplay a plugin marked host_output is blocked even
// when no scope object is alive. Outside netplay nothing is blocked.
bool write_blocked() {
    const RuntimeMods& m = mods_state();
    if (!m.netplay_committed) return false;
    return s_host_output_depth > 0 || (m.current_plugin && m.current_plugin->host_output);
}

uint32_t host_output_read_word(uint32_t address) { return psx_mod_read_word(address); }
uint32_t host_output_read_half(uint32_t address) { return psx_mod_read_half(address); }
uint32_t host_output_read_byte(uint32_t address) { return psx_mod_read_byte(address); }
void host_output_drop(uint32_t, uint32_t) {}

}  // namespace

// A count and not a flag, so that leaving an inner scope does not end the outer one.
ModHostOutputScope::ModHostOutputScope() { ++s_host_output_depth; }
ModHostOutputScope::~ModHostOutputScope() { --s_host_output_depth; }

void mod_host_output_accessors(CPUState* cpu) {
    cpu->read_word = host_output_read_word;
    cpu->read_half = host_output_read_half;
    cpu->read_byte = host_output_read_byte;
    cpu->write_word = host_output_drop;
    cpu->write_half = host_output_drop;
    cpu->write_byte = host_output_drop;
}

// The start is checked before the subtraction, which therefore cannot wrap, and no end address is
// computed that could overflow. With 0x200000 bytes of RAM, 0x801FFFFC leaves 4 bytes: length 4
// passes and 5 fails. Length 0 passes when the start lies in RAM.
bool mod_guest_ram_range(uint32_t address, uint32_t length) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys < g_psx_ram_size && address < 0xC0000000u && length <= g_psx_ram_size - phys;
}

}  // namespace PSXVantroV4

using PSXVantroV4::mods_state;

extern "C" {

int psx_mod_host_output_scope(void) { return PSXVantroV4::s_host_output_depth > 0 && mods_state().netplay_committed; }

uint8_t psx_mod_read_byte(uint32_t address) {
    return uint8_t(psx_mod_host_output_scope() ? PSXVantroV4::peek_byte(address) : psx_read_byte(address));
}

// Inside the scope the value is put together byte by byte, low byte first, so an odd address that
// straddles two words works too.
uint16_t psx_mod_read_half(uint32_t address) {
    if (!psx_mod_host_output_scope()) return uint16_t(psx_read_half(address));
    return uint16_t(PSXVantroV4::peek_byte(address) | PSXVantroV4::peek_byte(address + 1) << 8);
}

uint32_t psx_mod_read_word(uint32_t address) {
    if (!psx_mod_host_output_scope()) return psx_read_word(address);
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= PSXVantroV4::peek_byte(address + i) << (8 * i);
    return v;
}

void psx_mod_write_byte(uint32_t address, uint32_t value) {
    if (!PSXVantroV4::write_blocked()) psx_host_write_byte(address, value);
}
void psx_mod_write_half(uint32_t address, uint32_t value) {
    if (!PSXVantroV4::write_blocked()) psx_host_write_half(address, value);
}
void psx_mod_write_word(uint32_t address, uint32_t value) {
    if (!PSXVantroV4::write_blocked()) psx_host_write_word(address, value);
}
// The executable mark takes the physical address and covers just this word. A blocked write
// returns first, so unchanged memory is not marked.
void psx_mod_write_code_word(uint32_t address, uint32_t word) {
    if (PSXVantroV4::write_blocked()) return;
    psx_host_write_word(address, word);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, 4);
}

// Answers 1 when the bytes were written, 0 when refused before the first write. Null data is
// accepted only with length 0.
int psx_mod_host_write_ram(uint32_t address, const uint8_t* data, uint32_t length) {
    if (psx_mod_host_output_scope() || (!data && length) || !PSXVantroV4::mod_guest_ram_range(address, length))
        return 0;
    // Single bytes up to a word boundary, then whole words, then the rest. Ten bytes to 0x80010003
    // go as one byte, two words and one byte. memcpy is used because the source need not be
    // aligned.
    uint32_t i = 0;
    for (; i < length && ((address + i) & 3); ++i) psx_host_write_byte(address + i, data[i]);
    for (; i + 4 <= length; i += 4) {
        uint32_t w;
        std::memcpy(&w, data + i, 4);
        psx_host_write_word(address + i, w);
    }
    for (; i < length; ++i) psx_host_write_byte(address + i, data[i]);
    return 1;
}

// Allocations and DMA-style writes change the machine: none inside the host-output scope.
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment) {
    return psx_mod_host_output_scope() ? 0 : psx_mod_memory_alloc(size, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment) {
    return psx_mod_host_output_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(size, alignment);
}

// The bytes enter RAM as a CD-ROM DMA transfer leaves them, so code capture and the
// executable-range tracking see them; a tag of 0 or more is recorded with the transfer.
int psx_mod_dma_write_ram(uint32_t address, const uint8_t* data, uint32_t length, int tag) {
    if (psx_mod_host_output_scope()) return 0;
    return dma_host_cdrom_write(address, data, length, tag < 0 ? -1 : tag);
}

void psx_mod_counter_add(const char* name, uint32_t amount) {
    using namespace PSXVantroV4;
    if (!name || !*name) return;
    // The pointer comparison spares the string comparison when the same literal comes back; equal
    // text at another address still hits the same counter.
    for (uint64_t i = 0; i < g_mod_counter_count; ++i)
        if (g_mod_counters[i].name == name || std::strcmp(g_mod_counters[i].name, name) == 0) {
            g_mod_counters[i].value += amount;
            g_mod_counters[i].vblank = g_mod_vblanks;
            return;
        }
    if (g_mod_counter_count == kMaxCounters) {
        g_mod_counter_overflow += amount;
        return;
    }
    g_mod_counters[g_mod_counter_count++] = Counter{name, amount, g_mod_vblanks};
}

uint64_t psx_mod_counter_get(const char* name) {
    using namespace PSXVantroV4;
    for (uint64_t i = 0; name && i < g_mod_counter_count; ++i)
        if (std::strcmp(g_mod_counters[i].name, name) == 0) return g_mod_counters[i].value;
    return 0;
}

// The result is the number of counters in the table, which may exceed capacity; a call with
// capacity 0 thus asks for the size. Each output pointer may be null.
int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* vblanks, int capacity,
                              uint64_t* overflow) {
    using namespace PSXVantroV4;
    for (uint64_t i = 0; capacity > 0 && i < g_mod_counter_count && i < uint64_t(capacity); ++i) {
        if (names) names[i] = g_mod_counters[i].name;
        if (values) values[i] = g_mod_counters[i].value;
        if (vblanks) vblanks[i] = g_mod_counters[i].vblank;
    }
    if (overflow) *overflow = g_mod_counter_overflow;
    return int(g_mod_counter_count);
}

int psx_mod_register_command(const char* name, psx::ModCommandFn callback) {
    return psx::mod_command_registry_add(psx::mod_command_registry(), name, callback);
}

int psx_mod_run_command(const char* name, const char* args, char* out, int out_size) {
    if (!out || out_size <= 0 || !name) return -1;
    // Emptied before the lookup, so an unknown command leaves a valid empty string. The last byte
    // is zeroed after the call, so output that fills the buffer still ends there.
    out[0] = 0;
    psx::ModCommandFn fn = psx::mod_command_registry_find(psx::mod_command_registry(), name);
    if (!fn) return -1;
    const int rc = fn(args ? args : "", out, out_size);
    out[out_size - 1] = 0;
    return rc;
}

uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
    if (!cpu || psx_mod_host_output_scope()) return 0;
    // Only the general registers, pc, hi and lo are put back; what the guest function writes to
    // memory stays. The stack pointer is left as it is, so the callee works below the current
    // frame.
    uint32_t saved[32];
    std::memcpy(saved, cpu->gpr, sizeof saved);
    const uint32_t pc = cpu->pc, hi = cpu->hi, lo = cpu->lo;
    cpu->gpr[4] = a0;
    cpu->gpr[5] = a1;
    cpu->gpr[6] = a2;
    cpu->gpr[7] = a3;
    cpu->gpr[31] = return_address;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, function, return_address);
    // v0 has to be read before the registers are restored, which overwrites it.
    const uint32_t result = cpu->gpr[2];
    std::memcpy(cpu->gpr, saved, sizeof saved);
    cpu->pc = pc;
    cpu->hi = hi;
    cpu->lo = lo;
    psx_snapshot_host_call_end();
    return result;
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget, int* charged,
                                              uint64_t* counted) {
    if (charged) *charged = 0;
    if (counted) *counted = 0;
    if (!cpu || psx_mod_host_output_scope()) return 0;
    // The interpreter's timing state of the CPU goes back with the clock.
    uint8_t timing[sizeof(CPUState) - offsetof(CPUState, muldiv_ready)];
    std::memcpy(timing, &cpu->muldiv_ready, sizeof timing);
    PsxCycleFreeze token{};
    const bool window = psx_cycle_uncharged_begin(&token, budget) != 0;
    const uint32_t result = psx_mod_call_guest(cpu, function, return_address, a0, a1, a2, a3);
    // Without a window of its own the call has already run, and charged and counted keep the 0 set
    // at the top.
    if (!window) return result;
    const uint64_t cycles = psx_cycle_uncharged_counted();
    const bool restored = psx_cycle_uncharged_end(&token) != 0;
    // Timing goes back only if the clock did. After a budget overrun the clock keeps its cycles,
    // and the CPU's timing state must stay in step with it.
    if (restored) std::memcpy(&cpu->muldiv_ready, timing, sizeof timing);
    if (charged) *charged = restored ? 0 : 1;
    if (counted) *counted = cycles;
    return result;
}

uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t budget, int* charged) {
    return psx_mod_call_guest_uncharged_counted(cpu, function, return_address, a0, a1, a2, a3, budget, charged,
                                                nullptr);
}

int psx_mod_set_function_replacement(uint32_t address, int (*callback)(CPUState*, uint32_t)) {
    using namespace PSXVantroV4;
    if (address == 0 || address % 4) return 0;
    // Drops the segment bits: 0x80012340 and 0xA0012340 both give 0x00012340.
    const uint32_t key = address & 0x1FFFFFFCu;
    for (uint32_t i = 0; i < replacement_count; ++i) {
        if (replacements[i].address != key) continue;
        // A null callback removes the entry by moving the last one into its place, so the table
        // keeps no order. Replacing an existing callback works even when the table is full.
        if (callback) replacements[i].callback = callback;
        else replacements[i] = replacements[--replacement_count];
        g_psx_mod_function_replacements = int32_t(replacement_count);
        return 1;
    }
    // Removing what was never installed counts as success.
    if (!callback) return 1;
    if (replacement_count == kMaxReplacements) return 0;
    replacements[replacement_count++] = {key, callback};
    g_psx_mod_function_replacements = int32_t(replacement_count);
    return 1;
}

void psx_mod_clear_function_replacements(void) {
    PSXVantroV4::replacement_count = 0;
    g_psx_mod_function_replacements = 0;
}

// Answers 1 when a callback took the call, with pc set to the return address as if the guest
// function had returned. On 0 this function leaves pc alone.
int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address) {
    using namespace PSXVantroV4;
    if (!cpu || replacement_count == 0) return 0;
    const uint32_t phys = address & 0x1FFFFFFFu;
    for (uint32_t i = 0; i < replacement_count; ++i) {
        if (replacements[i].address != phys) continue;
        // Read before the callback, which may change the register.
        const uint32_t ra = cpu->gpr[31];
        const int saved = replacement_depth++;
        const int handled = replacements[i].callback(cpu, address);
        // Assigned from the saved value and not decremented, so a depth altered during the
        // callback does not leak out. The table entry is not used again after the call, since the
        // callback may have changed the table.
        replacement_depth = saved;
        if (!handled) return 0;
        cpu->pc = ra;
        return 1;
    }
    return 0;
}

int psx_mod_function_replacement_depth(void) { return PSXVantroV4::replacement_depth; }
// Overwrites the depth outright, so pass a value read earlier with
// psx_mod_function_replacement_depth.
void psx_mod_function_replacement_restore_depth(int depth) { PSXVantroV4::replacement_depth = depth; }

}  // extern "C"
