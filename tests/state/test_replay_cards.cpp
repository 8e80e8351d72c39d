// A replay's memory cards against the card protocol: a card command in flight
// when a playback binds the replay's cards, or gives the player's back at its
// end, fails instead of finishing on the other card, and the player's card
// file keeps what it had.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../devices/sio_test_util.h"
#include "state/replay_session.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> g_ram(REPLAY_CHECKPOINT_RAM);
uint64_t g_cycle = 0;

// The host glue as the product binds it: the cards go to the card files' layer.
ReplayHost card_host() {
    ReplayHost h{};
    h.osd = [](const char*, int) {};
    h.at_power_on = [] { return 1; };
    h.identity = [](ReplayIdentity* id, char*, size_t) {
        std::memset(id, 0, sizeof *id);
        std::memset(id->build, 'a', 40);
        std::strcpy(id->serial, "TEST");
        std::strcpy(id->bios, "none");
        std::strcpy(id->boot_mode, "hle");
        id->digest_kind = 2;
        return 1;
    };
    h.cards_capture = [](uint8_t* images, uint32_t* mask) {
        *mask = 0;
        for (int card = 0; card < 2; ++card)
            if (memcard_is_present(card) && memcard_export_raw(card, images + size_t(card) * MEMCARD_BYTES) == 0)
                *mask |= 1u << card;
        return 1;
    };
    h.cards_install = [](const uint8_t* images, uint32_t mask) {
        return memcard_replay_begin(images, mask) == 0 ? 1 : 0;
    };
    h.cards_restore = [] { memcard_replay_end(); };
    h.ram = [] { return static_cast<const uint8_t*>(g_ram.data()); };
    h.cycle = [] { return g_cycle; };
    h.state_digest = [](uint32_t out[4]) {
        out[0] = uint32_t(g_cycle);
        out[1] = out[2] = out[3] = 7;
        return 1;
    };
    return h;
}

Bytes write_cmd(uint16_t sector, uint8_t fill) {
    Bytes b = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    uint8_t sum = uint8_t((sector >> 8) ^ (sector & 0xFF));
    for (int i = 0; i < 128; ++i) {
        b.push_back(fill);
        sum ^= fill;
    }
    b.push_back(sum);
    b.insert(b.end(), {0x00, 0x00, 0x00});
    return b;
}

class ReplayCards : public SioTest {
  protected:
    ReplayHost host = card_host();
    void SetUp() override {
        SioTest::SetUp();
        replay_session_set_host(&host);
        std::fill(g_ram.begin(), g_ram.end(), 0);
        g_cycle = 0;
    }
    void TearDown() override {
        replay_session_shutdown();
        replay_session_set_verdict_path(nullptr);
        replay_session_set_host(nullptr);
        memcard_replay_end();
        const MemcardBinding none{};
        memcard_init_slots(nullptr, &none);  // the next tests of the binary find no cards
    }
    static void frame() {
        const uint8_t sticks[4] = {128, 128, 128, 128};
        uint8_t out_sticks[4];
        uint16_t out = 0;
        if (replay_session_state() == REPLAY_RECORDING) replay_session_prepare_record_boundary();
        replay_session_boundary(0xFFFF, sticks, &out, out_sticks, nullptr);
        g_cycle += 100;
    }
    // The first part of a write to port 1's card; the rest is sent by finish().
    static void begin_write(const Bytes& w) {
        sio_write(SIO_CTRL, CTRL_PORT1, 2);
        for (size_t i = 0; i < 20; ++i) byte(w[i]);
    }
    static uint8_t finish(const Bytes& w) {
        uint8_t last = 0;
        for (size_t i = 20; i < w.size(); ++i) last = byte(w[i]);
        sio_write(SIO_CTRL, 0, 2);
        return last;
    }
};

TEST_F(ReplayCards, ACommandInFlightFailsWhenAPlaybackExchangesTheCards) {
    const fs::path p = fs::path(dir.path()) / "r.psxrpl";
    ASSERT_EQ(replay_session_record_power_on(p.c_str()), 1);
    for (int i = 0; i < 70; ++i) frame();
    replay_session_stop_record();
    frame();
    ASSERT_EQ(replay_session_state(), uint32_t(REPLAY_IDLE));
    g_cycle = 0;
    std::fill(g_ram.begin(), g_ram.end(), 0);
    const std::string player = host_test::read_file(card_path(1));
    ASSERT_FALSE(player.empty());

    struct Case {
        const char* when;
        uint8_t fill;
    };
    for (const Case c : {Case{"the playback binds the replay's cards", 0x11}, Case{"the playback ends", 0x22}}) {
        SCOPED_TRACE(c.when);
        const Bytes w = write_cmd(5, c.fill);
        begin_write(w);
        if (c.fill == 0x11) {
            ASSERT_EQ(replay_session_play_file(p.c_str()), 1);
        } else {
            for (int n = 0; replay_session_state() != REPLAY_IDLE && n < 1000; ++n) frame();
            ASSERT_EQ(replay_session_state(), uint32_t(REPLAY_IDLE));
        }
        EXPECT_EQ(finish(w), 0x4E) << "the write finished on the other card";
        EXPECT_EQ(host_test::read_file(card_path(1)), player) << "the player's card took a replay's write";
    }
}

}  // namespace
