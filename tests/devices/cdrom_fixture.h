// A reset machine core with the CD-ROM controller and helpers that talk to
// it through its registers the way a guest does, with time advanced by the
// device scheduler.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "../core/core_fixture.h"
#include "../disc/disc_test_util.h"
#include "psx_cdrom.h"
#include "psx_cdrom_debug.h"
#include "psx_cdrom_discs.h"
#include "psx_cdrom_loads.h"
#include "psx_devices.h"
#include "psx_dma.h"
#include "psx_memory.h"

class CdromTest : public CoreTest {
  protected:
    // A plain command's first response at a spinning, idle drive, what a read
    // start adds to it, and the answer between the sectors of a read.
    static constexpr uint64_t kFirstResponse = 45900;
    static constexpr uint64_t kReadStartWork = 31800;
    static constexpr uint64_t kReadingAnswer1x = 31560, kReadingAnswer2x = 39690;
    void SetUp() override {
        CoreTest::SetUp();
        dma_init();
        cdrom_init();
        cdrom_set_speed(1);
        cdrom_set_game_speed(1);
        cdrom_set_instant_rate(32);
        unmount();
        std::vector<uint32_t> drain(4096);
        while (spu_cd_audio_test_take(drain.data(), 4096) == 4096) {}
    }
    void TearDown() override {
        unmount();
        CoreTest::TearDown();
    }
    // An empty drive: a missing file mounts nothing.
    void unmount() { cdrom_init("/nonexistent/psxv-no-disc.iso"); }
    void mount(const std::filesystem::path& p) {
        cdrom_init(p.string().c_str());
        ASSERT_EQ(cdrom_has_disc(), 1) << p;
    }

    // Registers are reached through the bus, as the guest reaches them, so the
    // scheduler sees every access.
    static void bus_w(uint32_t addr, uint32_t v) { psx_write_byte(addr, uint8_t(v)); }
    static uint32_t bus_r(uint32_t addr) { return psx_read_byte(addr); }
    static void reg_write(int index, uint32_t reg, uint8_t v) {
        bus_w(0x1F801800, uint32_t(index));
        bus_w(0x1F801800 + reg, v);
    }
    static uint8_t reg_read(int index, uint32_t reg) {
        bus_w(0x1F801800, uint32_t(index));
        return uint8_t(bus_r(0x1F801800 + reg));
    }
    static void cmd(uint8_t code, std::initializer_list<uint8_t> params = {}) {
        for (uint8_t p : params) reg_write(0, 2, p);
        reg_write(0, 1, code);
    }
    static uint8_t flag() { return reg_read(1, 3) & 7; }
    static void ack(uint8_t bits = 0x1F) { reg_write(1, 3, bits); }
    static std::vector<uint8_t> response() {
        std::vector<uint8_t> r;
        bus_w(0x1F801800, 1);
        while ((bus_r(0x1F801800) & 0x20) && r.size() < 16) r.push_back(uint8_t(bus_r(0x1F801801)));
        return r;
    }
    // Moves guest time forward by n cycles through the scheduler.
    static void run(uint64_t n) {
        psx_cycle_count += n;
        psx_devices_service_to_now();
    }
    // Runs until the controller raises a flag; false after limit cycles.
    static bool run_until_flag(uint64_t limit = 200000000) {
        const uint64_t end = psx_cycle_count + limit;
        while (flag() == 0) {
            if (psx_cycle_count >= end) return false;
            const uint64_t step =
                std::max<uint64_t>(1, std::min<uint64_t>(cycles_to_next_event(), end - psx_cycle_count));
            run(step);
        }
        return true;
    }
    // Runs until the CD-ROM line is set in I_STAT; the cycle it happened at.
    static uint64_t run_until_line(uint64_t limit = 200000000) {
        const uint64_t end = psx_cycle_count + limit;
        while (!(i_stat & (1u << PSX_IRQ_CDROM)) && psx_cycle_count < end) {
            const uint64_t step =
                std::max<uint64_t>(1, std::min<uint64_t>(cycles_to_next_event(), end - psx_cycle_count));
            run(step);
        }
        return psx_cycle_count;
    }
    static void clear_line() { interrupts_write(PSX_I_STAT_ADDR, ~(1u << PSX_IRQ_CDROM), 0xFFFFFFFFu); }
    // A command answered with its first response, acknowledged; the response.
    static std::vector<uint8_t> exchange(uint8_t code, std::initializer_list<uint8_t> params = {}) {
        cmd(code, params);
        run_until_flag();
        std::vector<uint8_t> r = response();
        ack();
        clear_line();
        return r;
    }
    static std::vector<uint8_t> fifo_bytes(size_t n) {
        std::vector<uint8_t> out;
        bus_w(0x1F801800, 0);
        for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(bus_r(0x1F801802)));
        return out;
    }
    static std::vector<uint32_t> cd_audio() {
        std::vector<uint32_t> all, buf(4096);
        for (uint32_t n; (n = spu_cd_audio_test_take(buf.data(), 4096)) > 0;)
            all.insert(all.end(), buf.begin(), buf.begin() + n);
        return all;
    }
};
