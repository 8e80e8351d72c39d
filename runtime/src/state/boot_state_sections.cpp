#include "state/boot_state_sections.h"

#include <cstring>
#include <initializer_list>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "gpu/gpu_backend.h"
#include "psx_bios.h"
#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_cycle_scale.h"
#include "psx_devices.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_gte.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_memory.h"
#include "psx_mod_memory.h"
#include "psx_sio.h"
#include "psx_spu.h"
#include "psx_state.h"
#include "psx_state_walk.h"
#include "psx_timers.h"

namespace {

uint32_t w32(const uint8_t* p, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

struct Timers {
    uint16_t values[3], targets[3];
    uint32_t modes[3], irq[3], rem[3];
};

// Section 5 in payload order.
template <class V>
void walk_timers(V& v, Timers& t) {
    v.f(t.values);
    v.f(t.modes);
    v.f(t.targets);
    v.f(t.irq);
    v.f(t.rem);
}

bool unpack_timers(const uint8_t* d, uint32_t len, Timers& t) {
    psx_state::Loader ld(d, len);
    walk_timers(ld, t);
    return ld.ok();
}

// Section 19: the fraction the scaled charge carries, then the mod gate and
// the RAM gates as they stood. The writer keeps the fraction to 16 bits and
// each gate to 0 or 1; a payload holding more was not made by it.
template <class V>
void walk_cycle_scale(V& v, uint32_t (&w)[3]) {
    v.f(w[0], 0u, 0xFFFFu);
    v.f(w[1], 0u, 1u);
    v.f(w[2], 0u, 1u);
}

bool unpack_cycle_scale(const uint8_t* d, uint32_t len, uint32_t (&w)[3]) {
    psx_state::Loader ld(d, len);
    walk_cycle_scale(ld, w);
    return ld.ok();
}

bool cpu_payload_ok(const uint8_t* d) {
    return w32(d, 0) == 0 && (w32(d, 32) & 3u) == 0;  // r0 wired to zero, pc word-aligned
}

bool load_delay_ok(const uint8_t* d) {
    if (w32(d, 2) || w32(d, 3) || w32(d, 4)) return false;
    if (w32(d, 5) > 31 || w32(d, 7) > 1 || w32(d, 8) > 1) return false;
    if (w32(d, 8) == 1 && (w32(d, 5) == 0 || (w32(d, 1) & 3u))) return false;
    return true;
}

}  // namespace

bool boot_state_section_valid(uint32_t id, const uint8_t* d, uint32_t len, uint32_t version) {
    switch (id) {
    case 1: return len == psx_cpu_snapshot_bytes() && cpu_payload_ok(d);
    case 2: return len == memory_get_ram_bytes();
    case 3: return len == 1024;
    case 4: return interrupts_snapshot_validate(d, len);
    case 5: {
        Timers t;
        if (!unpack_timers(d, len, t)) return false;
        return timers_snapshot_validate(t.values, t.modes, t.targets, t.irq, t.rem);
    }
    case 6: return len == psx_clock_snapshot_bytes();
    case 7: return gpu_snapshot_validate(d, len);
    case 8: return len == 1048576;
    case 9: return spu_snapshot_len_ok(len);
    case 10: return len == spu_get_ram_bytes();
    case 11: return cdrom_snapshot_validate(d, len);
    case 12: return len == dma_snapshot_bytes();
    case 13: return sio_snapshot_validate(d, len);
    case 14: return len % 4 == 0 && len / 4 <= dirty_ram_get_bitmap_word_count();
    case 15: return mdec_snapshot_validate(d, len);
    case 16: return len == psx_icache_snapshot_bytes();
    case 17: return psx_mod_memory_snapshot_validate(d, len);
    case 18: return len == 4 && d[0] <= 1 && !d[1] && !d[2] && !d[3];
    case 19: {
        uint32_t w[3];
        return unpack_cycle_scale(d, len, w);
    }
    case 20: return psx_cpu_timing_snapshot_validate(d, len);
    case 21: {
        if (len < 4 || len % 4) return false;
        return w32(d, 0) <= SPU_CD_RING_FRAMES && len == 4u + 4u * w32(d, 0);
    }
    case 22: return boot_state_version_has_mods(version) && psx_mod_snapshot_validate(d, len);
    case 23: return len == 36 && load_delay_ok(d);
    case 24: return len == 16 && !w32(d, 1) && !w32(d, 2) && !w32(d, 3);
    case 26: return memory_control_snapshot_validate(d, len, nullptr) != 0;
    case 31: {
        if (len != 64) return false;
        for (uint32_t i : {0u, 1u, 2u, 3u, 4u, 10u, 11u, 12u})
            if (w32(d, i)) return false;
        return w32(d, 15) <= 1;
    }
    default: return true;  // no rule: accepted, skipped when applied
    }
}

bool boot_state_section_known(uint32_t id) { return (id >= 1 && id <= 24) || id == 26 || id == 31; }

uint32_t boot_state_section_max_len(uint32_t id) {
    // The decoder's record: its header, the output buffer and the input halfwords.
    constexpr uint32_t kMdecMax = 340u + 0x800000u + 2u * 0x400000u;
    switch (id) {
    case 1: return psx_cpu_snapshot_bytes();
    case 2: return memory_get_ram_bytes();
    case 3: return 1024;
    case 4: return 12;
    case 5: return 48;
    case 6: return psx_clock_snapshot_bytes();
    case 7: return gpu_snapshot_bytes();
    case 8: return 1048576;
    case 9: return SPU_SNAPSHOT_BYTES_PRIVATE > SPU_SNAPSHOT_BYTES ? SPU_SNAPSHOT_BYTES_PRIVATE : SPU_SNAPSHOT_BYTES;
    case 10: return spu_get_ram_bytes();
    case 11: return cdrom_snapshot_bytes();
    case 12: return dma_snapshot_bytes();
    case 13: return sio_snapshot_bytes();
    case 14: return 4 * dirty_ram_get_bitmap_word_count();
    case 15: return kMdecMax;
    case 16: return psx_icache_snapshot_bytes();
    case 17: return psx_mod_memory_snapshot_bytes();
    case 18: return 4;
    case 19: return 12;
    case 20: return psx_cpu_timing_snapshot_bytes();
    case 21: return 4u + 4u * SPU_CD_RING_FRAMES;
    case 22: return static_cast<uint32_t>(BOOT_STATE_MAX_BYTES);
    case 23: return 36;
    case 24: return 16;
    case 26: return memory_control_snapshot_bytes();
    case 31: return 64;
    default: return 0;
    }
}

bool boot_state_section_apply(uint32_t id, const uint8_t* d, uint32_t len, CPUState* ctx) {
    switch (id) {
    case 1:
        if (!psx_cpu_snapshot_read(ctx, d, len)) return false;
        gte_canonicalize_cpu_state(ctx);
        return true;
    case 2:
        std::memcpy(memory_get_ram_ptr(), d, len);
        dirty_ram_note_write(0, len);
        psx_kernel_bless_note_range(0, len);
        return true;
    case 3: std::memcpy(memory_get_scratchpad_ptr(), d, 1024); return true;
    case 4: return interrupts_snapshot_read(d, len);
    case 5: {
        Timers t;
        if (!unpack_timers(d, len, t)) return false;
        timers_set_snapshot(t.values, t.modes, t.targets, t.irq, t.rem);
        return true;
    }
    case 6: return psx_clock_snapshot_read(d, len);
    case 7: return gpu_snapshot_read(d, len);
    case 8:
        gr_vram_transfer_in(0, 0, 1024, 512, reinterpret_cast<const uint16_t*>(d));
        boot_state_vram_mirror_store(d);
        return true;
    case 9: return spu_snapshot_read(d, len);
    case 10: std::memcpy(spu_get_ram_ptr(), d, len); return true;
    case 11: return cdrom_snapshot_read(d, len);
    case 12: return dma_snapshot_read(d, len);  // it gives a walked list its draw-order rank back
    case 13: return sio_snapshot_read(d, len);
    case 14: {
        uint32_t words[64] = {};
        std::memcpy(words, d, len);
        dirty_ram_set_bitmap_words(words, len / 4);
        return true;
    }
    case 15: return mdec_snapshot_read(d, len);
    case 16: return psx_icache_snapshot_read(d, len);
    case 17: return psx_mod_memory_snapshot_read(d, len);
    case 18: fntrace_restore_game_started(d[0], len, 1); return true;
    case 19: {
        uint32_t w[3];
        if (!unpack_cycle_scale(d, len, w)) return false;
        psx_guest_cycle_scale_restore(w);
        return true;
    }
    case 20: return psx_cpu_timing_snapshot_read(ctx, d, len);
    case 21: return spu_cd_snapshot_read(d, len);
    case 23: {
        uint32_t w[9];
        std::memcpy(w, d, 36);
        return dirty_ram_ld_delay_section_read(w);
    }
    case 26: return memory_control_snapshot_read(d, len) != 0;
    default: return true;  // 22 goes to the registry; 24 and 31 have no kernel face here
    }
}

void boot_state_timers_write(uint8_t* dst) {
    Timers t;
    timers_get_snapshot(t.values, t.modes, t.targets, t.irq, t.rem);
    psx_state::Saver w(dst);
    walk_timers(w, t);
}

void boot_state_cycle_scale_write(uint8_t* dst) {
    uint32_t w[3];
    psx_guest_cycle_scale_snapshot(w);
    psx_state::Saver sv(dst);
    walk_cycle_scale(sv, w);
}

bool boot_state_load_delay_words(uint32_t out[9]) {
    if (!dirty_ram_ld_delay_section_write(out)) return false;
    // Nothing pending, or a load that changes nothing: an empty section.
    if (!out[8] || out[6] == out[0]) std::memset(out, 0, 36);
    return true;
}

bool boot_state_tcb_valid(const uint8_t* d, uint32_t len, const uint8_t* ram, uint32_t ram_len) {
    if (!ram || len != 16 || w32(d, 1) || w32(d, 2) || w32(d, 3)) return false;
    const uint32_t p = w32(d, 0);
    if (!p) return true;
    if (ram_len < 0x118) return false;
    const uint32_t r = w32(ram, 0x110 / 4), s = w32(ram, 0x114 / 4);
    return r && s && p - r < s && (p - r) % 192 == 0;
}

extern "C" const char* boot_state_section_name(uint32_t id) {
    static const char* const names[32] = {"section",       "cpu",          "ram",
                                          "scratchpad",    "interrupts",   "root_counters",
                                          "cycle_counter", "gpu",          "vram",
                                          "spu",           "spu_ram",      "cdrom",
                                          "dma",           "sio0",         "dirty_pages",
                                          "mdec",          "icache",       "mod_memory",
                                          "game_started",  "cycle_scale",  "cpu_timing",
                                          "spu_cd_queue",  "mod_records",  "load_delay",
                                          "return_tcb",    "section",      "memory_control",
                                          "section",       "section",      "section",
                                          "section",       "resume_timing"};
    return id < 32 ? names[id] : "section";
}
