// 32-bit digests of the machine at a frame's end, over the device sections
// as the state image carries them, so two runs can be compared cheaply.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/env_registry.h"
#include "common/log.h"
#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_cdrom.h"
#include "psx_clock.h"
#include "psx_digest.h"
#include "psx_dirty_ram.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_mdec.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "psx_spu.h"
#include "psx_state.h"
#include "psx_timers.h"

namespace {

// Scratch kept between calls: a digest allocates only when a section grows.
std::vector<uint8_t> s_cd, s_gpu, s_sio, s_misc;

// Running CRC-32: starts at all ones and is inverted in done(), so with nothing added it yields 0.
// Numbers go in as the host stores them, so digests compare only between hosts of the same byte
// order.
struct Crc {
    uint32_t c = 0xFFFFFFFFu;
    void add(const void* p, size_t n) { c = crc32_update(c, p, n); }
    void u32(uint32_t v) { add(&v, 4); }
    void u64(uint64_t v) { add(&v, 8); }
    uint32_t done() const { return ~c; }
};

template <typename W>
uint32_t section_crc(std::vector<uint8_t>& buf, uint32_t size, W write) {
    // An absent section digests to 0 without calling the writer.
    if (!size) return 0;
    // The buffer never shrinks, so the CRC below covers size bytes and not the whole buffer, which
    // may end in older data.
    if (buf.size() < size) buf.resize(size);
    write(buf.data());
    return crc32_compute(buf.data(), size);
}

// The variable is read once and cached, with -1 meaning not yet read. Two runs must share the
// setting, or their SPU digests and those built on them differ.
bool spu_regs_only() {
    static int v = -1;
    if (v < 0) {
        const char* e = psx_env_get("PSX_RB_SPU_DIG_REGS_ONLY");
        v = e && std::strcmp(e, "1") == 0;
        if (v) PSX_I(MAIN, "rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
    }
    return v == 1;
}

}  // namespace

extern "C" {

void netplay_core_digest_parts(const CPUState* ctx, NetplayCoreDigestParts* out) {
    if (!out) return;
    // Zeroed first, so a null context yields zeros in every part and in netplay_core_digest.
    std::memset(out, 0, sizeof *out);
    if (!ctx) return;
    // As the CPU section carries it: LZCR is the leading-bit count of LZCS,
    // whatever a stale copy in the context says.
    CPUState c;
    // The full copy comes first so that any byte the snapshot leaves alone still has a defined
    // value.
    std::memcpy(&c, ctx, sizeof c);
    psx_cpu_snapshot_write(ctx, reinterpret_cast<uint8_t*>(&c));
    Crc cpu;
    cpu.add(c.gpr, sizeof c.gpr);
    cpu.u32(c.pc), cpu.u32(c.hi), cpu.u32(c.lo);
    // Of COP0 only these three registers count; a difference in another does not show.
    cpu.u32(c.cop0[PSX_COP0_SR]), cpu.u32(c.cop0[PSX_COP0_CAUSE]), cpu.u32(c.cop0[PSX_COP0_EPC]);
    cpu.add(c.gte_data, sizeof c.gte_data);
    cpu.add(c.gte_ctrl, sizeof c.gte_ctrl);
    out->cpu = cpu.done();
    Crc clk;
    // The order of the adds is part of the digest: changing it breaks comparison with digests
    // taken before.
    clk.u64(psx_cycle_count), clk.u32(i_stat), clk.u32(i_mask), clk.u32(interrupts_get_cycles_since_vblank());
    clk.add(g_psx_icache_tv, sizeof g_psx_icache_tv);
    out->clk = clk.done();
    uint16_t v[3], t[3];
    uint32_t m[3], q[3], r[3];
    timers_get_snapshot(v, m, t, q, r);
    Crc tim;
    // Three entries each: 6 bytes for the 16-bit arrays, 12 for the 32-bit ones.
    tim.add(v, 6), tim.add(m, 12), tim.add(t, 6), tim.add(q, 12), tim.add(r, 12);
    out->tim = tim.done();
    const uint8_t* ram = memory_get_ram_ptr();
    out->ram = ram ? crc32_compute(ram, memory_get_ram_bytes()) : 0;
    Crc dirty;
    for (uint32_t i = 0; i < dirty_ram_get_bitmap_word_count(); ++i) dirty.u32(dirty_ram_get_bitmap_word(i));
    out->dirty = dirty.done();
    out->mod = 0;  // no mod netplay state digest in this build
    Crc all;
    // Hashes the part digests, not the data again, so when two combined values differ the parts
    // show where. The mod part is left out.
    all.u32(out->cpu), all.u32(out->clk), all.u32(out->tim), all.u32(out->ram), all.u32(out->dirty);
    out->combined = all.done();
}

uint32_t netplay_core_digest(const CPUState* ctx) {
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(ctx, &p);
    return p.combined;
}

uint32_t netplay_cdrom_digest(void) {
    return section_crc(s_cd, cdrom_snapshot_bytes(), [](uint8_t* d) { cdrom_snapshot_write(d); });
}

uint32_t netplay_av_digest(void) {
    const uint32_t n = gpu_snapshot_bytes();
    const uint16_t* vram = gpu_get_vram();
    // 0 is returned early only if both sources are missing; either one alone is still digested.
    if (!n && !vram) return 0;
    Crc c;
    if (n) {
        if (s_gpu.size() < n) s_gpu.resize(n);
        gpu_snapshot_write(s_gpu.data());
        // The last 12 bytes of the snapshot are blanked, so differences there do not count. The
        // size test keeps the offset from going below zero.
        if (n > 11) std::memset(s_gpu.data() + n - 12, 0, 12);
        c.add(s_gpu.data(), n);
    }
    // All of VRAM: 1024 x 512 pixels of 2 bytes.
    if (vram) c.add(vram, 1048576);
    return c.done();
}

uint32_t netplay_spu_regs_digest(void) {
    // s_misc is shared with the MDEC and DMA digests. That works because each call fills and
    // hashes it before returning, so these calls must not overlap.
    return section_crc(s_misc, spu_snapshot_bytes(), [](uint8_t* d) { spu_snapshot_write(d); });
}

uint32_t netplay_spu_digest(void) {
    Crc c;
    c.u32(netplay_spu_regs_digest());
    const uint8_t* ram = spu_get_ram_ptr();
    if (ram && !spu_regs_only()) c.add(ram, spu_get_ram_bytes());
    return c.done();
}

uint32_t netplay_mdec_digest(void) {
    return section_crc(s_misc, mdec_snapshot_bytes(), [](uint8_t* d) { mdec_snapshot_write(d); });
}

uint32_t netplay_aux_digest(void) {
    Crc c;
    c.u32(netplay_spu_digest());
    c.u32(netplay_mdec_digest());
    return c.done();
}

uint32_t netplay_spad_digest(void) {
    const uint8_t* p = memory_get_scratchpad_ptr();
    return p ? crc32_compute(p, 1024) : 0;
}

uint32_t netplay_dma_digest(void) {
    return section_crc(s_misc, dma_snapshot_bytes(), [](uint8_t* d) { dma_snapshot_write(d); });
}

uint32_t netplay_sio_digest(void) {
    const uint32_t n = sio_snapshot_bytes();
    if (!n) return 0;
    if (s_sio.size() < n) s_sio.resize(n);
    sio_snapshot_write(s_sio.data());
    uint32_t e[5];
    sio_snapshot_section_ends(e);
    // The last section is left out when the ends agree with the size: with n = 100 and e[3] = 90,
    // bytes 0 to 89 are hashed. Otherwise the whole snapshot counts.
    const uint32_t len = (e[4] == n && e[3] <= e[4]) ? e[3] : n;
    return crc32_compute(s_sio.data(), len);
}

// Returns the snapshot size, not a digest, even when out is null.
uint32_t netplay_sio_digest_parts(NetplaySioDigestParts* out) {
    const uint32_t n = sio_snapshot_bytes();
    if (!out) return n;
    std::memset(out, 0, sizeof *out);
    uint32_t e[5];
    sio_snapshot_section_ends(e);
    // The ends must rise or stay equal and finish at n, or the length e[k] - from would wrap. On a
    // mismatch the parts stay zero.
    if (!n || e[4] != n || !(e[0] <= e[1] && e[1] <= e[2] && e[2] <= e[3] && e[3] <= e[4])) return n;
    if (s_sio.size() < n) s_sio.resize(n);
    sio_snapshot_write(s_sio.data());
    uint32_t* parts[5] = {&out->regs, &out->pads, &out->cards, &out->transfer, &out->tail};
    uint32_t from = 0;
    // Each section runs from the previous end to its own: ends 10, 30, 60, 60, 80 give lengths 10,
    // 20, 30, 0, 20.
    for (int k = 0; k < 5; ++k) {
        *parts[k] = crc32_compute(s_sio.data() + from, e[k] - from);
        from = e[k];
    }
    return n;
}

// Covers devices outside the core digest; the GPU snapshot and VRAM are not among them and have
// netplay_av_digest.
uint32_t netplay_baseline_ext_digest(void) {
    Crc c;
    c.u32(netplay_aux_digest()), c.u32(netplay_cdrom_digest()), c.u32(netplay_spad_digest());
    c.u32(netplay_dma_digest()), c.u32(netplay_sio_digest());
    return c.done();
}

// Only the core and the CD drive count here, so a difference confined to the SPU or SIO sections
// leaves it unchanged.
uint32_t netplay_master_digest(const CPUState* ctx) {
    if (!ctx) return 0;
    Crc c;
    c.u32(netplay_core_digest(ctx));
    c.u32(netplay_cdrom_digest());
    return c.done();
}

}  // extern "C"
