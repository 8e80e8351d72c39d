// Guest cycle scale gates. With the title's gated choice the configured scale
// is live only while the mod gate is open and every RAM predicate held at the
// last vertical blank; otherwise instructions charge their full cycles.
#include "psx_cycle_scale.h"

#include <cstring>

#include "psx_clock.h"
#include "psx_ram.h"

namespace {

// Kept ready to compare: phys has no segment bits and is aligned to size, mask is cut to size, and
// value has no bits outside mask.
struct GcsRamGate {
    uint32_t phys, size, mask, value;
};

struct GcsGateState {
    int gated;
    int mod_gate;
    int ram_open;
    uint32_t count;
    GcsRamGate gates[PSX_GCS_RAM_GATES_MAX];
    PsxGcsRamReader reader;
};

GcsGateState s_gcs = {0, 0, 1, 0, {}, nullptr};

// Size 4 is apart because shifting a 32-bit value by 32 is undefined; size 2 gives (1 << 16) - 1 =
// 0xFFFF.
constexpr uint32_t size_mask(uint32_t size) { return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }

// Without an installed reader the gates read main RAM directly.
uint32_t read_gate(uint32_t phys, uint32_t size) {
    if (s_gcs.reader) return s_gcs.reader(phys, size);
    if (!g_psx_ram) return 0;
    uint32_t v = 0;
    // The mask folds mirrors onto the RAM present. Bytes are joined low first, and any past the
    // end of RAM read as 0.
    const uint32_t off = phys & g_psx_ram_mask;
    for (uint32_t i = 0; i < size && off + i < g_psx_ram_size; ++i) v |= uint32_t(g_psx_ram[off + i]) << (8 * i);
    return v;
}

// With no gates added this is true, so an empty list never holds the scale at 1.
bool ram_gates_hold() {
    for (uint32_t i = 0; i < s_gcs.count; ++i) {
        const GcsRamGate& g = s_gcs.gates[i];
        if ((read_gate(g.phys, g.size) & g.mask) != g.value) return false;
    }
    return true;
}

}  // namespace

extern "C" {

int32_t g_psx_gcs_batch = 0;

uint32_t psx_guest_cycle_scale_live(void) {
    const uint32_t scale = psx_guest_cycle_scale_config();
    if (scale <= 1) return 1;
    if (s_gcs.gated && !(s_gcs.mod_gate && s_gcs.ram_open)) return 1;
    return scale;
}

void psx_guest_cycle_scale_apply(void) {
    const uint32_t live = psx_guest_cycle_scale_live();
    // live is at least 1, so the division is defined; a scale of 4 gives 0x4000, a quarter cycle
    // per cycle charged.
    g_psx_gcs_recip_q16 = PSX_GCS_ONE / live;
    if (live == 1) g_psx_gcs_frac = 0;
}

void psx_guest_cycle_scale_set_gated(int flag) {
    s_gcs.gated = flag != 0;
    psx_guest_cycle_scale_apply();
}

void psx_mod_set_guest_cycle_scale_gate(int flag) {
    s_gcs.mod_gate = flag != 0;
    psx_guest_cycle_scale_apply();
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_gcs.count = 0;
    s_gcs.ram_open = 1;
}

// A new gate is first tested at the next vertical blank; until then ram_open keeps its last
// result.
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value) {
    const uint32_t phys = address & PSX_SEG_MASK;
    if (s_gcs.count >= PSX_GCS_RAM_GATES_MAX) return 0;
    if (size != 1 && size != 2 && size != 4) return 0;
    if ((phys & (size - 1)) || phys >= PSX_RAM_8MB) return 0;
    const uint32_t m = mask & size_mask(size);
    // Value bits outside the mask would make the gate impossible to meet, so they are dropped:
    // size 1, mask 0xFFFF, value 0x1234 is stored as mask 0xFF, value 0x34.
    s_gcs.gates[s_gcs.count++] = {phys, size, m, value & m};
    return 1;
}

void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader) { s_gcs.reader = reader; }

uint32_t psx_guest_cycle_scale_ram_gate_count(void) { return s_gcs.count; }

void psx_guest_cycle_scale_on_vblank(void) {
    s_gcs.ram_open = ram_gates_hold();
    psx_guest_cycle_scale_apply();
}

void psx_guest_cycle_scale_snapshot(uint32_t out[3]) {
    out[0] = g_psx_gcs_frac & 0xFFFFu;
    out[1] = uint32_t(s_gcs.mod_gate);
    out[2] = uint32_t(s_gcs.ram_open);
}

// Only the two gate flags and the fraction come back; the gated choice, the configured scale and
// the gate list stay as they are.
void psx_guest_cycle_scale_restore(const uint32_t in[3]) {
    s_gcs.mod_gate = in[1] != 0;
    s_gcs.ram_open = in[2] != 0;
    psx_guest_cycle_scale_apply();
    // Set after the apply, which clears the fraction when the live scale is 1.
    g_psx_gcs_frac = psx_guest_cycle_scale_live() != 1 ? (in[0] & 0xFFFFu) : 0;
}

}  // extern "C"
