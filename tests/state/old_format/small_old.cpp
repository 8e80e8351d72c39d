// The mod memory, cycle scale, CD audio queue and memory control sections as
// the previous format's code wrote and read them: each owner's writer and
// reader and the state loader's check of section 19, frozen here unchanged
// but for their names (see cdrom_old.cpp).
#include <cstring>

#include "core/dma_regs.h"
#include "core/memory_bus.h"
#include "core/mod_memory_internal.h"
#include "devices/spu_internal.h"
#include "old_format.h"
#include "psx_clock.h"
#include "psx_cycle_scale.h"
#include "psx_memory.h"

namespace {

// Saves and restores four unrelated sections: mod memory arenas, cycle scale, CD audio queue and
// memory control. Each reader checks its input before it changes any state and returns 0 on a
// mismatch. Writers and readers depend on the same field order, as the payloads carry no field
// tags.
constexpr uint32_t SNAPSHOT_MAGIC = 0x4D444F4Du;  // "MODM"
constexpr uint32_t SNAPSHOT_HEADER = 16;
constexpr uint32_t BUS_TAIL_WORDS = 1 + psx_bus_timing::WriteQueue::DEPTH;

uint32_t w32(const uint8_t* p, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

}  // namespace

using psx_bus::s_mem;
using psx_mod_mem::ModArena;
using psx_mod_mem::s_mod;
using spu::s_cd;

namespace old_format {

void mod_memory_write(uint8_t* dst) {
    if (!psx_mod_memory_snapshot_bytes()) return;
    psx_dma::SnapWriter w{dst};
    w.u32(SNAPSHOT_MAGIC);
    w.u32(s_mod.module.used);
    w.u32(s_mod.gpu.used);
    w.u32(psx_mod_memory_layout_cookie());
    // The arenas follow the header back to back, in the order mod_memory_read uses. With 100 and
    // 40 bytes used, the module data starts at 16 and the gpu data at 116.
    for (const ModArena* a : {&s_mod.module, &s_mod.gpu}) {
        if (a->used) std::memcpy(w.p, a->mem, a->used);
        w.p += a->used;
    }
}

// A state loads only while both arenas are in use to exactly the saved extent and the layout
// cookie agrees. That is why the reader copies contents but never sets the used counts.
int mod_memory_validate(const uint8_t* data, uint32_t len) {
    const uint32_t want = psx_mod_memory_snapshot_bytes();
    if (!data || !want || len != want) return 0;
    psx_dma::SnapReader r{data};
    // Each u32() call takes the next header word, so these comparisons must stay in the order the
    // writer stored them.
    return r.u32() == SNAPSHOT_MAGIC && r.u32() == s_mod.module.used && r.u32() == s_mod.gpu.used &&
        r.u32() == psx_mod_memory_layout_cookie();
}

int mod_memory_read(const uint8_t* data, uint32_t len) {
    if (!mod_memory_validate(data, len)) return 0;
    const uint8_t* p = data + SNAPSHOT_HEADER;
    for (ModArena* a : {&s_mod.module, &s_mod.gpu}) {
        if (a->used) std::memcpy(a->mem, p, a->used);
        p += a->used;
    }
    return 1;
}

void cycle_scale_write(uint8_t* dst) {
    uint32_t w[3];
    psx_guest_cycle_scale_snapshot(w);
    std::memcpy(dst, w, 12);
}

int cycle_scale_validate(const uint8_t* d, uint32_t len) { return d && len == 12; }

int cycle_scale_read(const uint8_t* d, uint32_t len) {
    if (!cycle_scale_validate(d, len)) return 0;
    uint32_t w[3] = {w32(d, 0), w32(d, 1), w32(d, 2)};
    psx_guest_cycle_scale_restore(w);
    return 1;
}

void spu_cd_write(uint8_t* dst) {
    if (!dst) return;
    const uint32_t n = s_cd.frame_count;
    std::memcpy(dst, &n, 4);
    // Frames are stored oldest first, starting at read_pos and wrapping at the ring's end, so the
    // reader can lay them down from index 0.
    for (uint32_t i = 0; i < n; i++)
        std::memcpy(dst + 4 + 4 * size_t(i), &s_cd.ring[(s_cd.read_pos + i) % SPU_CD_RING_FRAMES], 4);
}

int spu_cd_read(const uint8_t* src, uint32_t size) {
    if (!src || size < 4) return 0;
    uint32_t n;
    std::memcpy(&n, src, 4);
    // The bound on n comes first, which keeps 4 * n from wrapping. Three frames need exactly 16
    // bytes.
    if (n > SPU_CD_RING_FRAMES || size != 4u + 4u * n) return 0;
    std::memcpy(s_cd.ring, src + 4, size_t(n) * 4u);
    s_cd.read_pos = 0;
    // A full ring has write_pos back at 0, equal to read_pos just as in an empty one; frame_count
    // tells the two apart.
    s_cd.write_pos = n == SPU_CD_RING_FRAMES ? 0 : n;
    s_cd.frame_count = n;
    g_spu_cd_restored = 1;
    return 1;
}

void memory_control_write(uint8_t* dst) {
    PsxMemoryControl mc;
    memory_control_get(&mc);
    std::memcpy(dst, &mc, sizeof mc);
    uint32_t tail[BUS_TAIL_WORDS] = {s_mem.sub_bus};
    s_mem.wq.save(psx_get_cycle_count(), tail + 1);
    std::memcpy(dst + sizeof mc, tail, sizeof tail);
}

// Takes the control block alone or with its bus tail. tail_out is written only on success, and may
// be null when just the verdict is wanted.
int memory_control_validate_tail(const uint8_t* data, uint32_t len, uint32_t* tail_out) {
    if (!data || (len != sizeof(PsxMemoryControl) && len != memory_control_snapshot_bytes())) return 0;
    // These values stand when the input has no tail: all ones for sub_bus and zeros for the write
    // queue words.
    uint32_t tail[BUS_TAIL_WORDS] = {0xFFFFFFFFu};
    if (len > sizeof(PsxMemoryControl)) std::memcpy(tail, data + sizeof(PsxMemoryControl), sizeof tail);
    if (!psx_bus_timing::WriteQueue::valid(tail + 1)) return 0;
    if (tail_out) std::memcpy(tail_out, tail, sizeof tail);
    return 1;
}

int memory_control_validate(const uint8_t* data, uint32_t len) {
    return memory_control_validate_tail(data, len, nullptr);
}

int memory_control_read(const uint8_t* data, uint32_t len) {
    uint32_t tail[BUS_TAIL_WORDS];
    if (!memory_control_validate_tail(data, len, tail)) return 0;
    PsxMemoryControl mc;
    std::memcpy(&mc, data, sizeof mc);
    memory_control_set(&mc);
    s_mem.sub_bus = tail[0];
    s_mem.wq.restore(psx_cycle_count, tail + 1);
    return 1;
}

}  // namespace old_format
