// SIO0 port timing and the controller protocol, driven byte by byte.
#include "sio_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST_F(SioTest, ByteCompletesAfter1088CyclesAndAcknowledgeShowsForTwoReads) {
    sio_write(SIO_CTRL, CTRL_PORT1, 2);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), PSX_NO_EVENT) << "an idle port has no event";
    sio_write(SIO_DATA, 0x01, 1);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), SIO_BYTE_CYCLES);
    // The argument is an interrupt mask. With bit 7 off the byte still shifts, but it has no
    // interrupt to announce.
    EXPECT_EQ(sio_cycles_to_irq(~0x80u), PSX_NO_EVENT) << "interrupt 7 masked";
    // Stops one cycle short, so the next single step shows that the answer appears exactly at
    // SIO_BYTE_CYCLES.
    sio_advance(SIO_BYTE_CYCLES - 1);
    EXPECT_FALSE(sio_peek_stat() & 0x2) << "no answer before the byte is out";
    sio_advance(1);
    // The mask picks bits 0, 1, 2 and 7. The three low ones are set, while bit 7, the acknowledge,
    // has to wait for its own delay.
    EXPECT_EQ(sio_peek_stat() & 0x87, 0x07) << "answered, acknowledge not yet visible";
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), SIO_ACK_DELAY);
    sio_advance(SIO_ACK_DELAY);
    EXPECT_TRUE(i_stat & (1u << PSX_IRQ_SIO0));
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFFu), PSX_NO_EVENT);
    // Each status read uses up one of the two views of the acknowledge, so these three lines
    // cannot be merged or reordered.
    EXPECT_TRUE(sio_read(SIO_STAT, 2) & 0x80);
    EXPECT_TRUE(sio_read(SIO_STAT, 2) & 0x80);
    EXPECT_FALSE(sio_read(SIO_STAT, 2) & 0x80) << "visible for exactly two status reads";
    EXPECT_EQ(sio_read(SIO_DATA, 1), 0xFFu);
    // The counter grows only when a step has something to do. A hundred thousand cycles on an idle
    // port must leave it alone, or idle time would cost host work.
    const uint64_t busy = sio_get_advance_with_work();
    sio_advance(100000);
    EXPECT_EQ(sio_get_advance_with_work(), busy) << "an idle port does no work per step";
}

TEST_F(SioTest, SecondWriteIsBufferedAndAThirdDropped) {
    sio_write(SIO_CTRL, CTRL_PORT1, 2);
    sio_write(SIO_DATA, 0x01, 1);
    sio_write(SIO_DATA, 0x42, 1);
    // The first byte is shifting and the second fills the single buffer place, so this one has
    // nowhere to go. It is counted as dropped and must not overwrite the buffered 0x42.
    sio_write(SIO_DATA, 0x00, 1);
    int64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[4], 1) << "one byte buffered";
    EXPECT_EQ(pace[10], 1) << "one dropped";
    sio_advance(SIO_BYTE_CYCLES);
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[2], 1) << "the buffered byte started at once";
    // The promoted byte has its full time left: it starts when the first one ends, not when it was
    // written.
    EXPECT_EQ(pace[3], int64_t(SIO_BYTE_CYCLES));
    sio_advance(SIO_BYTE_CYCLES);
    // The first answer was never read, and this single read returns the second one, 0x41, not the
    // older 0xFF.
    EXPECT_EQ(sio_read(SIO_DATA, 1), 0x41u) << "the command byte got the digital ID";
}

TEST_F(SioTest, PulseWithoutInterruptEnableSetsStatusOnly) {
    sio_write(SIO_CTRL, 0x0003, 2);
    sio_write(SIO_DATA, 0x01, 1);
    // One step covers both the end of the byte and the acknowledge, so the port has to handle two
    // events in order within a single advance.
    sio_advance(SIO_BYTE_CYCLES + SIO_ACK_DELAY);
    EXPECT_TRUE(sio_peek_stat() & 0x80);
    EXPECT_FALSE(i_stat & (1u << PSX_IRQ_SIO0));
}

TEST_F(SioTest, PadPollsAnswerPerModelWithTheRightAcknowledges) {
    // A held button is a 0 bit: clearing bit 14 and bit 0 of 0xFFFF gives 0xBFFE. The pad sends
    // the low byte first, so the replies below carry 0xFE and then 0xBF.
    sio_set_pad_state(0xBFFE);  // cross and select held
    sio_set_pad_sticks(0, 0x10, 0x20, 0x30, 0x40);
    // The reply length follows from the ID's low digit, which counts pairs of bytes after 0x5A.
    // 0x41 gives 3 + 2 = 5 bytes, while 0x73 and 0x23 give 3 + 6 = 9. The analog reply sends the
    // last two stick values first, and the negCon fills only its first axis here.
    struct Case {
        const char* what;
        int mode;
        int config;
        Bytes expect;
    } cases[] = {
        {"digital pad", 0, 0, {0xFF, 0x41, 0x5A, 0xFE, 0xBF}},
        {"analog", 1, 1, {0xFF, 0x73, 0x5A, 0xFE, 0xBF, 0x30, 0x40, 0x10, 0x20}},
        {"negCon", 3, 1, {0xFF, 0x23, 0x5A, 0xFE, 0xBF, 0x10, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sio_set_pad_type(0, c.mode, 0x10, 0x20, 0x30, 0x40);
        sio_set_pad_config_capable(0, c.config);
        // Address and poll command come first, then zeros up to the expected length, because the
        // pad returns a byte only for a byte sent.
        Bytes out = {0x01, 0x42};
        out.resize(c.expect.size(), 0x00);
        Reply r = exchange(out);
        EXPECT_EQ(r.bytes, c.expect);
        // The acknowledge asks for another byte, so it must be missing after the last one. A
        // driver takes that as the end of the exchange.
        for (size_t i = 0; i < r.acks.size(); ++i) EXPECT_EQ(r.acks[i], i + 1 < r.acks.size()) << "byte " << i;
    }
    // The loop left the pad as a negCon that knows configuration, so both settings go back to a
    // plain digital pad first.
    sio_set_pad_type(0, 0, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_config_capable(0, 0);
    Reply r = exchange({0x01, 0x43, 0x00});
    EXPECT_EQ(r.bytes[1], 0x41) << "a pad without configuration answers its ID";
    EXPECT_FALSE(r.acks[1]);
    EXPECT_EQ(r.bytes[2], 0xFF) << "and the exchange is over";
}

TEST_F(SioTest, DualShockConfigurationMapsMotorsAndLocksAnalog) {
    sio_reset_dualshock(0);
    // The pad is still digital, so this exchange is five bytes long. The 0x01 in the fourth byte
    // enters configuration, and the zero in the same place further down leaves it.
    exchange({0x01, 0x43, 0x00, 0x01, 0x00});  // enter configuration
    EXPECT_EQ(sio_get_pad_config_mode(0), 1);
    Reply id = exchange({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(id.bytes[1], 0xF3) << "configuration ID, eight bytes even in digital mode";
    exchange({0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});  // analog, locked
    // The mapping goes by position. The first 0x00 puts the small motor on the first data byte of
    // a poll, the 0x01 puts the large one on the second, and 0xFF leaves a place unused.
    exchange({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});  // byte 2 small, byte 3 large
    exchange({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // leave configuration
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    EXPECT_EQ(sio_toggle_pad_mode(0), 0) << "a locked pad refuses the host toggle";
    // With that mapping, 0x01 drives the small motor and 0xC0 sets the large one. Both are read
    // back below.
    Reply poll = exchange({0x01, 0x42, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(poll.bytes[1], 0x73);
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0x01);
    EXPECT_EQ(large, 0xC0);
    exchange({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // The return value is 0 once neither motor runs, and the outputs are written in that case too,
    // so large drops from 0xC0 to 0.
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
    EXPECT_EQ(large, 0) << "motors stop when the guest sends zero";
}

TEST_F(SioTest, HostModeRequestsWaitForTheLockAndTheNextExchange) {
    sio_reset_dualshock(0);
    exchange({0x01, 0x43, 0x00, 0x01, 0x00});
    exchange({0x01, 0x44, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00});
    exchange({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // The three exchanges above left the pad analog and locked. The request is only stored, and
    // the poll that follows does not apply it because of the lock.
    sio_request_pad_type(0, 0);
    exchange({0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 1) << "digital waits while locked";
    // The second request goes in while the digital one is still waiting, and it is the one the
    // next exchange applies.
    sio_request_pad_type(0, 3);
    EXPECT_EQ(sio_get_pad_analog(0), 1) << "applied at the next exchange, not at once";
    exchange({0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 3) << "negCon crosses the lock";
}

TEST_F(SioTest, OnlyTheAddressedPortAnswers) {
    // Nothing sits on the second port, so the bus reads 0xFF and the address byte gets no
    // acknowledge. A driver recognises a missing pad by exactly that.
    Reply other = exchange({0x01, 0x42}, CTRL_PORT2);
    EXPECT_EQ(other.bytes[1], 0xFF);
    EXPECT_FALSE(other.acks[0]);
    // The swap moves the one pad to the other port: port 1 falls silent and port 2 answers with
    // the digital ID.
    sio_set_pads_swapped(1);
    Reply p1 = exchange({0x01, 0x42}, CTRL_PORT1);
    EXPECT_FALSE(p1.acks[0]);
    Reply p2 = exchange({0x01, 0x42}, CTRL_PORT2);
    EXPECT_TRUE(p2.acks[0]);
    EXPECT_EQ(p2.bytes[1], 0x41);
}

TEST_F(SioTest, MouseReportsLargeMotionOverSeveralPolls) {
    sio_set_port_device(0, 1);
    // A report holds one signed byte per axis, so 300 goes out as 127 + 127 + 46 over three polls
    // with nothing lost. The -5 fits in the first.
    sio_mouse_add_motion(0, 300, -5);
    sio_mouse_latch_press(0, 1, 0);
    std::vector<int> xs;
    for (int i = 0; i < 3; ++i) {
        Reply r = exchange({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00});
        ASSERT_EQ(r.bytes[1], 0x12);
        EXPECT_FALSE(r.acks.back());
        xs.push_back(int8_t(r.bytes[5]));
        if (i == 0) {
            // A held button is a 0 bit here too. Bit 3 of 0xF4 is the left button, and it is
            // clear.
            EXPECT_EQ(r.bytes[4], 0xF4) << "the latched left press reads pressed";
            EXPECT_EQ(int8_t(r.bytes[6]), -5);
        }
    }
    EXPECT_EQ(xs, (std::vector<int>{127, 127, 46}));
    sio_set_port_device(0, 2);
    EXPECT_EQ(sio_get_port_device(0), 0) << "an unknown kind is a plain controller";
}

TEST_F(SioTest, SettersForPortTwoChangeNothing) {
    sio_set_pad_state_slot(1, 0x0000);
    sio_set_pad_sticks(1, 1, 2, 3, 4);
    sio_set_pad_type(1, 1, 0, 0, 0, 0);
    // Slot 0 is checked as well, so a setter that ignored its slot number and changed the first
    // pad would be caught.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    uint8_t st[4];
    sio_get_pad_sticks(1, st);
    // 0x80 is the centre of a stick, not any of the values passed in.
    EXPECT_EQ(st[0], 0x80);
    EXPECT_EQ(sio_get_pad_analog(1), 0);
    EXPECT_EQ(sio_get_pad_analog(0), 0);
}

// The bus reads a port with nothing due by now without stepping it: every
// value, interrupt and cycle of a pad poll and a card read, driven through
// the bus as a polling driver would, is the same as with every read stepping.
TEST_F(SioTest, ABusDriverSeesTheSameWhetherOrNotReadsStepThePort) {
    const std::vector<uint8_t> pad = {0x01, 0x42, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> card = {0x81, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::vector<uint64_t> seen[2];
    for (int peeks = 0; peeks < 2; ++peeks) {
        // Called again by hand so that both runs start from the same reset machine. Without it,
        // the second run would carry on from the state the first one left.
        SetUp();
        psx_sched_set_peeks(peeks);
        i_mask = 1u << PSX_IRQ_SIO0;
        std::vector<uint64_t>& log = seen[peeks];
        // Both runs start from the same seed, so they wait the same times. A difference in the
        // logs can then only come from how reads treat the port.
        uint32_t x = 2024;
        auto wait = [&] {
            x = x * 1103515245u + 12345u;
            // Each wait is 1 to 300 cycles, far less than a byte takes, so the polls fall before,
            // at and after the port's events. Roughly one wait in three also services the devices,
            // and the other times the next access has to catch up alone.
            psx_cycle_count += (x >> 8) % 300 + 1;
            if ((x >> 20) % 3 == 0) psx_devices_service_to_now();
        };
        for (const auto* bytes : {&pad, &card, &pad}) {
            psx_write_half(SIO_CTRL, bytes == &pad ? CTRL_PORT1 : CTRL_PORT2);
            for (uint8_t b : *bytes) {
                psx_write_byte(SIO_DATA, b);
                // The last byte of a pad poll gets no acknowledge, so its loop runs out here.
                // Sixty-four waits of about 150 cycles are close to 9600, well past the 1088 of a
                // byte.
                for (int polls = 0; polls < 64; ++polls) {
                    wait();
                    const uint32_t st = psx_read_word(PSX_I_STAT_ADDR);
                    // Cycle and interrupt status share one entry: the status stays in the low 16
                    // bits and the cycle sits above it. A read that cost a different time would
                    // therefore show up even with equal values.
                    log.push_back(psx_cycle_count << 16 | st);
                    log.push_back(psx_read_half(SIO_STAT));
                    if (st & (1u << PSX_IRQ_SIO0)) break;
                }
                log.push_back(psx_read_byte(SIO_DATA));
                log.push_back(psx_read_half(SIO_CTRL));
                // The port's own interrupt is acknowledged first, then its bit in I_STAT. Writing
                // a 0 clears a bit there and writing a 1 keeps it, hence the inverted mask.
                psx_write_half(SIO_CTRL, uint16_t(psx_read_half(SIO_CTRL) | 0x10));
                psx_write_word(PSX_I_STAT_ADDR, ~(1u << PSX_IRQ_SIO0));
                wait();
                log.push_back(psx_read_half(SIO_STAT));
            }
            // Deselecting the port ends the exchange. Otherwise the next device's first byte would
            // be taken as more data of this one.
            psx_write_half(SIO_CTRL, 0);
        }
        log.push_back(psx_cycle_count);
        log.push_back(sio_cycles_to_irq(0xFFFFFFFFu));
    }
    psx_sched_set_peeks(1);
    // Two empty or very short logs would also be equal, so the length shows that the exchanges
    // really ran.
    ASSERT_GT(seen[0].size(), 200u);
    EXPECT_EQ(seen[0], seen[1]);
}

// Every register access of the port through the bus, in the states a driver
// meets it in: the values read, I_STAT, the cycle of the next device event
// and the events taken are the same whether reads step the port or not, and
// the same as the reference stepping (bar the event count, which it keeps
// no record of).
TEST_F(SioTest, PortAccessesThroughTheBusMatchTheSteppedAndReferenceRoads) {
    // One access and the time before it. The gap is added to the cycle counter without servicing
    // the devices, so the access itself has to bring the port up to date.
    struct Op {
        char kind;  // 'r' read, 'w' write
        uint32_t addr;
        int width;
        uint32_t value;
        uint32_t gap;  // cycles before the access
    };
    constexpr uint32_t S = SIO_STAT, D = SIO_DATA, C = SIO_CTRL, IS = PSX_I_STAT_ADDR;
    constexpr uint32_t MODE = 0x1F801048u, BAUD = 0x1F80104Eu;
    // Counted from the write of a byte, half lands at cycle 544, in the middle of the shift. ack
    // lands after the byte is done but before its acknowledge has fired.
    const uint32_t half = SIO_BYTE_CYCLES / 2, ack = SIO_BYTE_CYCLES + SIO_ACK_DELAY / 2;
    struct Case {
        const char* what;
        std::vector<Op> ops;
    };
    const Case cases[] = {
        {"a byte on an idle port, read while it shifts and after",
         {{'w', C, 2, CTRL_PORT1, 5},
          {'w', D, 1, 0x01, 3},
          {'r', S, 2, 0, half},
          {'r', D, 1, 0, 0},
          {'r', S, 2, 0, ack},
          {'r', S, 2, 0, 0},
          {'r', S, 2, 0, 0},
          {'r', IS, 4, 0, 0},
          {'r', D, 1, 0, 1}}},
        {"a second byte buffered, a third dropped, the buffered one promoted",
         {{'w', C, 2, CTRL_PORT1, 0},
          {'w', D, 1, 0x01, 1},
          {'w', D, 1, 0x42, 300},
          {'w', D, 1, 0x00, 5},
          {'r', S, 2, 0, SIO_BYTE_CYCLES},
          {'r', D, 1, 0, 0},
          {'r', S, 2, 0, SIO_BYTE_CYCLES},
          {'r', D, 1, 0, 0}}},
        {"the acknowledge cleared while pending and after it fired",
         {{'w', C, 2, CTRL_PORT1, 0},
          {'w', D, 1, 0x01, 0},
          {'w', C, 2, CTRL_PORT1 | 0x10, SIO_BYTE_CYCLES + 1},
          {'r', S, 2, 0, SIO_ACK_DELAY},
          {'w', C, 2, CTRL_PORT1 | 0x10, 0},
          {'r', S, 2, 0, 0},
          {'w', IS, 4, ~(1u << PSX_IRQ_SIO0), 0},
          {'r', IS, 4, 0, 0}}},
        {"transmit turned off mid-byte, then the port deselected mid-acknowledge",
         {{'w', C, 2, CTRL_PORT1, 0},
          {'w', D, 1, 0x01, 0},
          {'w', C, 2, 0x0002, half},
          {'r', S, 2, 0, 0},
          {'w', C, 2, CTRL_PORT1, 2},
          {'w', D, 1, 0x01, 0},
          {'w', C, 2, 0, ack},
          {'r', S, 2, 0, SIO_ACK_DELAY}}},
        {"a card command's first bytes, then an interface reset mid-byte",
         {{'w', C, 2, CTRL_PORT2, 0},
          {'w', D, 1, 0x81, 0},
          {'r', D, 1, 0, ack},
          {'w', C, 2, CTRL_PORT2 | 0x10, 0},
          {'w', D, 1, 0x52, SIO_ACK_DELAY},
          {'w', C, 2, 0x0040, half},
          {'r', S, 2, 0, 0},
          {'r', C, 2, 0, 9}}},
        {"mode, baud and wide accesses while a byte shifts",
         {{'w', C, 2, CTRL_PORT1, 0},
          {'w', D, 1, 0x01, 0},
          {'w', MODE, 2, 0x000D, 7},
          {'w', BAUD, 2, 0x0088, 7},
          {'r', S, 4, 0, half},
          {'r', MODE, 2, 0, 0},
          {'r', BAUD, 2, 0, 0},
          {'w', D, 4, 0x42, SIO_BYTE_CYCLES},
          {'r', D, 4, 0, ack},
          {'r', IS, 2, 0, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> seen[3];
        // Two places only, for the stepped and the peeking road.
        uint64_t events[2] = {};
        for (int road = 0; road < 3; ++road) {  // stepped, peeking, reference
            SetUp();
            psx_sched_set_peeks(road == 1);
            psx_sched_set_reference(road == 2);
            i_mask = 1u << PSX_IRQ_SIO0;
            // The cycle is logged relative to this start, and the events are taken as a
            // difference, so the roads can be compared whatever the counters held before.
            const uint64_t start = psx_cycle_count, ev0 = psx_sched_events_taken();
            std::vector<uint64_t>& log = seen[road];
            for (const Op& op : c.ops) {
                psx_cycle_count += op.gap;
                // A write leaves v at 0 and still logs it, so each access adds the same four
                // entries. The failure message relies on that to find the access.
                uint32_t v = 0;
                const uint32_t a = op.addr;
                if (op.kind == 'r') {
                    v = op.width == 4 ? psx_read_word(a) : op.width == 2 ? psx_read_half(a) : psx_read_byte(a);
                } else if (op.width == 4) {
                    psx_write_word(a, op.value);
                } else if (op.width == 2) {
                    psx_write_half(a, op.value);
                } else {
                    psx_write_byte(a, op.value);
                }
                log.push_back(v);
                log.push_back(i_stat);
                log.push_back(psx_cycle_count - start);
                log.push_back(cycles_to_next_event());
            }
            psx_devices_sync_all();  // the port's own state, read from outside, at now
            log.push_back(sio_peek_stat());
            log.push_back(sio_peek_ctrl());
            log.push_back(sio_cycles_to_irq(0xFFFFFFFFu));
            if (road < 2) events[road] = psx_sched_events_taken() - ev0;
        }
        // Both switches are global and go back to their usual setting before the comparisons, so a
        // failed case does not change how the next tests run.
        psx_sched_set_reference(0);
        psx_sched_set_peeks(1);
        // Four entries per access: the first that differs names the access.
        auto first_diff = [&](int road) {
            size_t i = 0;
            while (i < seen[0].size() && i < seen[road].size() && seen[0][i] == seen[road][i]) ++i;
            return i / 4;
        };
        EXPECT_EQ(seen[1], seen[0]) << c.what << ": peeking against stepping, from access " << first_diff(1);
        EXPECT_EQ(seen[2], seen[0]) << c.what << ": the reference stepping, from access " << first_diff(2);
        EXPECT_EQ(events[1], events[0]) << c.what;
    }
}

TEST_F(SioTest, ThousandTwentyFourthAccessCountsOnce) {
    const uint32_t before = sio_get_access_count();
    for (int i = 0; i < 1024; ++i) sio_read(SIO_STAT, 2);
    // The subtraction is unsigned, so it gives 1024 even if the counter wraps between the two
    // readings.
    EXPECT_EQ(sio_get_access_count() - before, 1024u);
}

}  // namespace

// The byte ring fills only while armed (as the debug server arms it), but its
// sequence counts every byte either way: interrupt records and card
// transactions refer to it.
TEST_F(SioTest, ByteRingRecordsOnlyWhileArmedAndItsSequenceCountsAlways) {
    sio_byte_trace_set(0);
    uint32_t idx0 = 0;
    // Passing no ring pointer asks only for the two counters. The sequence says how many bytes
    // were seen, the index where the next record goes.
    const uint32_t seq0 = sio_get_trace(nullptr, &idx0);
    exchange({0x01, 0x42});
    uint32_t idx = 0;
    EXPECT_EQ(sio_get_trace(nullptr, &idx), seq0 + 2);
    EXPECT_EQ(idx, idx0) << "nothing recorded while off";

    sio_byte_trace_set(1);
    exchange({0x01, 0x42});
    const SioTraceRecord* ring = nullptr;
    EXPECT_EQ(sio_get_trace(&ring, &idx), seq0 + 4);
    // Turned off again before the ring is read, so nothing more is recorded and later tests start
    // with it off.
    sio_byte_trace_set(0);
    ASSERT_EQ(idx, (idx0 + 2) % SIO_TRACE_CAP);
    // The records are found by index, not by sequence. The two bytes sent while it was off used up
    // seq0 and seq0 + 1 but no places, so the first record sits at idx0 and carries seq0 + 2.
    const SioTraceRecord& a = ring[idx0 % SIO_TRACE_CAP];
    const SioTraceRecord& b = ring[(idx0 + 1) % SIO_TRACE_CAP];
    EXPECT_EQ(a.seq, seq0 + 2);
    EXPECT_EQ(a.tx, 0x01);
    EXPECT_EQ(b.seq, seq0 + 3);
    EXPECT_EQ(b.tx, 0x42);
    EXPECT_EQ(b.rx, 0x41) << "the pad's first identification byte";
}
