// A whole machine brought up in-process with non-trivial contents, and a
// summary of it that any change to a device section moves.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "psx_cpu_context.h"
#include "psx_clock.h"
#include "psx_devices.h"
#include "psx_digest.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch.h"
#include "psx_dma.h"
#include "psx_gpu.h"
#include "psx_gte.h"
#include "psx_irq.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_spu.h"
#include "psx_state.h"
#include "psx_timers.h"

// Equality compares raw bytes, so a new field takes part without a change to the operator. That
// holds only for plain values: a pointer would be compared by its address.
struct MachineSummary {
    NetplayCoreDigestParts core;
    uint32_t av, aux, cd, spad, dma, sio, spu_ram;
    bool operator==(const MachineSummary& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// The core parts come from the CPUState passed in, and the rest from the process-wide device state
// at the moment of the call. To compare two machines, take the first summary before loading or
// filling the second.
inline MachineSummary summarize(const CPUState& cpu) {
    MachineSummary m{};
    netplay_core_digest_parts(&cpu, &m.core);
    m.av = netplay_av_digest();
    m.aux = netplay_aux_digest();
    m.cd = netplay_cdrom_digest();
    m.spad = netplay_spad_digest();
    m.dma = netplay_dma_digest();
    m.sio = netplay_sio_digest();
    m.spu_ram = crc32_compute(spu_get_ram_ptr(), spu_get_ram_bytes());
    return m;
}

class StateMachineTest : public ::testing::Test {
  protected:
    CPUState cpu{};
    // Saving and loading pass the same pair, so a load in a derived test is not refused for these
    // two values.
    static constexpr uint32_t kBios = 0x1234ABCDu, kEntry = 0x80010000u;

    // The size request is dropped before power-on, and the registers are reset and published
    // before fill() writes over them. In another order the resets would wipe the contents the
    // tests rely on.
    void SetUp() override {
        psx_ram_reset_size_request();
        psx_machine_power_on();
        psx_cpu_reset(&cpu);
        psx_cpu_publish(&cpu);
        fill(1);
    }
    // cpu is a member and dies with the fixture object, so the pointers to SR and CAUSE are
    // cleared rather than left pointing into freed memory.
    void TearDown() override {
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
    }
    // Distinct contents per seed in RAM, scratchpad, VRAM, SPU RAM, registers and the clock.
    void fill(uint32_t seed) {
        // A xorshift generator never leaves zero. The + 1 makes seed 0 start at 1.
        uint32_t x = seed * 2654435761u + 1;
        auto next = [&] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
        uint8_t* ram = memory_get_ram_ptr();
        for (uint32_t i = 0; i < memory_get_ram_bytes(); i += 4) {
            const uint32_t v = next();
            std::memcpy(ram + i, &v, 4);
        }
        for (uint32_t i = 0; i < 1024; ++i) memory_get_scratchpad_ptr()[i] = uint8_t(next());
        uint16_t* vram = gpu_get_vram_ptr();
        for (uint32_t i = 0; i < 1024 * 512; ++i) vram[i] = uint16_t(next());
        uint8_t* sram = spu_get_ram_ptr();
        for (uint32_t i = 0; i < spu_get_ram_bytes(); ++i) sram[i] = uint8_t(next());
        // Starts at 1 because register 0 of a MIPS CPU reads as zero.
        for (int r = 1; r < 32; ++r) cpu.gpr[r] = next();
        // Word-aligned and within 256 bytes of the entry: seed 1 gives 0x80010004, and seed 64 is
        // back at 0x80010000.
        cpu.pc = 0x80010000u + 4 * (seed % 64);
        cpu.hi = next(), cpu.lo = next();
        cpu.cop0[PSX_COP0_EPC] = next() & ~3u;
        for (int r = 0; r < 32; ++r) cpu.gte_ctrl[r] = next();
        gte_canonicalize_cpu_state(&cpu);  // as the registers can hold them
        // Adds to the clock instead of setting it, so a second fill moves time on: seed 1 adds
        // 1077 cycles. The scheduler is reset after the jump, not before it.
        psx_cycle_count += 1000 + seed * 77;
        psx_sched_reset_all();
    }
    // The buffer belongs to the caller and is released with free() once copied. EXPECT is used
    // because the ASSERT macros need a function returning void.
    std::vector<uint8_t> save_raw() {
        uint8_t* p = nullptr;
        size_t n = 0;
        EXPECT_TRUE(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &p, &n));
        std::vector<uint8_t> v(p, p + n);
        std::free(p);
        return v;
    }
    std::vector<uint8_t> save_compressed() {
        uint8_t* p = nullptr;
        size_t n = 0;
        EXPECT_TRUE(boot_state_save_buffer(&cpu, kBios, kEntry, &p, &n));
        std::vector<uint8_t> v(p, p + n);
        std::free(p);
        return v;
    }
    int load(const std::vector<uint8_t>& img) {
        return boot_state_load_buffer(img.data(), img.size(), kBios, kEntry, &cpu);
    }
};

// Offsets of each section header in an image: {offset, id}.
inline std::vector<std::pair<size_t, uint32_t>> section_offsets(const std::vector<uint8_t>& img) {
    std::vector<std::pair<size_t, uint32_t>> out;
    uint32_t count;
    std::memcpy(&count, img.data() + 28, 4);
    size_t off = 36;
    // Stops at the stated count or where a 16-byte header no longer fits, so a cut image gives a
    // shorter list.
    for (uint32_t i = 0; i < count && off + 16 <= img.size(); ++i) {
        uint32_t id;
        uint64_t len;
        std::memcpy(&id, img.data() + off, 4);
        std::memcpy(&len, img.data() + off + 8, 8);
        out.emplace_back(off, id);
        // Sections follow each other without padding: a first section of 100 bytes puts the next
        // header at 36 + 16 + 100 = 152.
        off += 16 + len;
    }
    return out;
}
