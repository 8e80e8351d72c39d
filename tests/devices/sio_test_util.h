// A reset machine core with SIO0 and two cards in a scratch folder, and a
// helper that clocks bytes through the port as the guest's driver would.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_sio.h"
#include "tests/host/host_test_util.h"

constexpr uint32_t SIO_DATA = 0x1F801040u, SIO_STAT = 0x1F801044u, SIO_CTRL = 0x1F80104Au;
constexpr uint16_t CTRL_PORT1 = 0x1003;  // TX enable, select, acknowledge interrupt enable
constexpr uint16_t CTRL_PORT2 = 0x3003;

struct Reply {
    std::vector<uint8_t> bytes;
    std::vector<bool> acks;
};

class SioTest : public ::testing::Test {
  protected:
    host_test::ScratchDir dir;

    void SetUp() override {
        memory_init();
        psx_cycles_reset_for_boot();
        interrupts_init();
        memcard_set_extension_codec(nullptr, nullptr);
        memcard_init(dir.path().c_str());
        sio_init();
        sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_connected(0, 1);
    }

    std::string card_path(int port) const { return dir.path() + "/card" + std::to_string(port) + ".mcd"; }

    // One byte: written, clocked for 1088 cycles, then the acknowledge window.
    static uint8_t byte(uint8_t b, bool* acked = nullptr) {
        sio_write(SIO_DATA, b, 1);
        sio_advance(SIO_BYTE_CYCLES);
        const uint8_t rx = uint8_t(sio_read(SIO_DATA, 1));
        sio_advance(SIO_ACK_DELAY);
        const bool ack = sio_peek_stat() & 0x80;
        sio_write(SIO_CTRL, sio_peek_ctrl() | 0x10, 2);  // acknowledge the interrupt
        if (acked) *acked = ack;
        return rx;
    }

    static Reply exchange(const std::vector<uint8_t>& out, uint16_t ctrl = CTRL_PORT1) {
        sio_write(SIO_CTRL, ctrl, 2);
        Reply r;
        for (uint8_t b : out) {
            bool a = false;
            r.bytes.push_back(byte(b, &a));
            r.acks.push_back(a);
        }
        sio_write(SIO_CTRL, 0, 2);
        return r;
    }
};
