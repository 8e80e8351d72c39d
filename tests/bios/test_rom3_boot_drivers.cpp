// ROM block 3, second half: the card request slots, the expansion serial
// driver and the kernel-table patch check with its code hash. The serial
// port is a fake on the bus and the kernel's ring calls are fakes at the C
// vector, so the driver's own logic is what the tests see.
#include <deque>
#include <vector>

#include "test_rom3_boot_util.h"

namespace {

using namespace rom3;

// body_of searches the module table for these values as name_addr entries, and the body listed
// there is what runs under run_hooked. A value with no entry there adds a test failure.
enum : uint32_t {
    QUEUE_READ = 0x1FC07760,
    QUEUE_WRITE = 0x1FC07808,
    QUEUE_PROBE = 0x1FC078B0,
    REPORTED_PORT = 0x1FC07944,
    XS_INIT = 0x1FC07968,
    XS_OPEN = 0x1FC079C8,
    XS_POLL = 0x1FC07A24,
    XS_TRANSFER = 0x1FC07A74,
    XS_CONTROL = 0x1FC07CA4,
    XS_DEVICE = 0x1FC07D94,
    XS_TTY = 0x1FC07DA8,
    HASH = 0x1FC07DBC,
    PATCH_CHECK = 0x1FC07E84,
};
constexpr uint32_t FCB = 0x7400;  // a file control block
// put_fcb stores this in word 0x08 of the control block. The routine moves that word on as it
// sends, so a write of four bytes leaves it at 0x7504.
constexpr uint32_t DATA_BUF = 0x7500;

TEST(Rom3Drivers, CardRequestsFillTheSlotOnlyWhenItIsIdle) {
    for (uint32_t a : {QUEUE_READ, QUEUE_WRITE, QUEUE_PROBE, REPORTED_PORT}) bios_diff(a, {}, 4);
    struct Row {
        const char* what;
        uint32_t routine, port, sector;
        // The slot's state byte at 0x4C4C + slot before the call; armed is the same byte
        // afterwards. A refused request must leave it as it was.
        uint8_t state;
        uint32_t v0;
        uint32_t slot, handler;
        uint8_t armed;
    };
    // The slot follows port / 16, so 0x0F still falls into slot 0 and 0x10 is the first port of
    // slot 1. The sector bound is inclusive: 1024 is taken, 1025 is refused although the slot's
    // state would allow it.
    const Row rows[] = {
        {"read, sector 1024", QUEUE_READ, 0x00, 1024, 1, 1, 0, 0x2B5C, 2},
        {"read, sector 1025", QUEUE_READ, 0x00, 1025, 1, 0, 0, 0, 1},
        {"read while busy", QUEUE_READ, 0x00, 5, 2, 0, 0, 0, 2},
        {"write to port 0x10", QUEUE_WRITE, 0x10, 7, 3, 1, 1, 0x2F44, 4},
        {"read from port 0x0F", QUEUE_READ, 0x0F, 9, 1, 1, 0, 0x2B5C, 2},
        {"probe", QUEUE_PROBE, 0x10, 99, 1, 1, 1, 0x330C, 0},
        {"probe while probing", QUEUE_PROBE, 0x10, 99, 0, 0, 1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const CPUState c = call(r.routine, [&](CPUState& s, uint8_t* ram) {
            // The fill covers 0x4C08 to 0x4C4F and so includes both state bytes; the row's state
            // has to be written after it. Words still holding 0xEEEEEEEE later are words the
            // routine did not touch.
            std::memset(ram + 0x4C08, 0xEE, 0x48);
            ram[0x4C4C + r.slot] = r.state;
            s.gpr[A0] = r.port;
            s.gpr[A1] = r.sector;
            s.gpr[A2] = 0x80100000;
        });
        const uint8_t* ram = memory_get_ram_ptr();
        EXPECT_EQ(c.gpr[V0], r.v0);
        EXPECT_EQ(ram[0x4C4C + r.slot], r.armed);
        // Each field is a pair of words, one per slot, so slot 1's sector is at 0x4C0C and its
        // port at 0x4C14.
        const uint32_t i = 4 * r.slot;
        if (r.v0) {
            const bool probe = r.routine == QUEUE_PROBE;
            // The probe rows pass sector 99 and a buffer address as well, yet both words must end
            // as 0: a probe does not take them from its caller.
            EXPECT_EQ(get_word(ram, 0x4C08 + i), probe ? 0 : r.sector);
            EXPECT_EQ(get_word(ram, 0x4C10 + i), r.port) << "the port as passed";
            EXPECT_EQ(get_word(ram, 0x4C18 + i), r.handler);
            EXPECT_EQ(get_word(ram, 0x4C28 + i), probe ? 0 : 0x80100000u);
            // This word has no slot index; an accepted request for either slot clears it.
            EXPECT_EQ(get_word(ram, 0x4C48), 0u);
            EXPECT_EQ(get_word(ram, 0x4C20 + i), 0xEEEEEEEEu) << "the check word is the kernel's";
        } else {
            // A refusal may not write to either slot's words, so the whole range is scanned, not
            // just the row's slot. It stops short of 0x4C4C because the state bytes begin there.
            for (uint32_t a = 0x4C08; a < 0x4C4C; a += 4) EXPECT_EQ(get_word(ram, a), 0xEEEEEEEEu) << hex32(a);
        }
    }
    // The word at 0x4C54 picks the slot whose port word is returned. The two ports differ, so an
    // answer taken from slot 0 would show as 0x00.
    const CPUState p = call(REPORTED_PORT, [](CPUState&, uint8_t* ram) {
        put_word(ram, 0x4C54, 1);
        put_word(ram, 0x4C10, 0x00);
        put_word(ram, 0x4C14, 0x10);
    });
    EXPECT_EQ(p.gpr[V0], 0x10u);
}

// The expansion serial port on the bus, and the kernel's ring calls.
struct Port {
    // Bytes waiting to be received, oldest first. What a routine leaves unread stays here for the
    // test to check.
    std::deque<uint8_t> rx;
    std::vector<uint8_t> tx, commands;
    // Bit 0 starts set so that Init's final 0x10 shows both steps: bit 0 cleared and bit 4 set.
    uint8_t control = 0x01;
    std::vector<uint32_t> ring_puts;  // a1 of C0:15
    int waits = 0;                    // C0:16 calls
    std::vector<uint32_t> unknown;    // a1 of C0:19
};
// The accessors and the hook are plain functions without captures, so the fake's state has to be
// global. run_port replaces it before each run and leaves it in place afterwards for the checks.
Port g_port;

uint32_t port_read_byte(uint32_t a) {
    // The mask drops the segment bits, so the cached and uncached addresses of a register reach
    // the same case.
    switch (a & 0x1FFFFFFFu) {
    // Bit 0x10 follows rx and falls once the last byte is taken, which is what ends a drain loop.
    // Bit 0x08 stays set, so a wait on it cannot hang.
    case 0x1F802000: return (g_port.rx.empty() ? 0 : 0x10) | 0x08;
    case 0x1F802002: {
        // A read has a side effect: it removes the byte. A routine that read the data register
        // twice for one byte would lose the next one, and an empty port gives 0.
        const uint8_t b = g_port.rx.empty() ? 0 : g_port.rx.front();
        if (!g_port.rx.empty()) g_port.rx.pop_front();
        return b;
    }
    case 0x1F802032: return g_port.control;
    default: return psx_read_byte(a);
    }
}
void port_write_byte(uint32_t a, uint32_t v) {
    switch (a & 0x1FFFFFFFu) {
    case 0x1F802002: g_port.tx.push_back(uint8_t(v)); return;
    case 0x1F802030: g_port.commands.push_back(uint8_t(v)); return;
    case 0x1F802032: g_port.control = uint8_t(v); return;
    default: psx_write_byte(a, v);
    }
}

// C0:15 appends to the ring at 0xAF40, C0:17 takes its oldest byte, C0:16
// (the wait) ends a wait that could never end here by stopping the run.
int ring_hook(CPUState* c, uint32_t phys) {
    // Dispatches to other addresses, and C calls whose number in t1 has no case below, return 0
    // and stay unhandled by this fake.
    if (phys != 0xC0) return 0;
    uint8_t* ram = memory_get_ram_ptr();
    switch (c->gpr[T1]) {
    case 0x15: {
        // The whole of a1 is recorded while just its low byte goes into the ring. That is how the
        // tests can see the 0x100 mark although the stored byte is plain.
        g_port.ring_puts.push_back(c->gpr[A1]);
        // 0xAF48 is the in pointer and 0xAF44 the out pointer; the ring is empty when they are
        // equal. The fake moves them on without wrapping, which is enough for the few bytes a test
        // sends.
        const uint32_t in = get_word(ram, 0xAF48);
        ram[in & 0x1FFFFF] = uint8_t(c->gpr[A1]);
        put_word(ram, 0xAF48, in + 1);
        return 1;
    }
    case 0x17: {
        const uint32_t out = get_word(ram, 0xAF44);
        c->gpr[V0] = ram[out & 0x1FFFFF];
        put_word(ram, 0xAF44, out + 1);
        return 1;
    }
    case 0x16:
        // The 51st wait requests the stop, and run_hooked then returns with the CPU as it stands.
        // The count in g_port tells the test that waiting took place.
        if (++g_port.waits > 50) psx_scheduler_request_stop(PSX_STOP_REQUESTED);
        return 1;
    case 0x19:
        EXPECT_EQ(c->gpr[A0], 0xBFC09D08u);
        g_port.unknown.push_back(c->gpr[A1]);
        // An arbitrary answer that the transfer test looks for in v0, to show that the routine
        // returns what this call gave it.
        c->gpr[V0] = 0x19;
        return 1;
    default: return 0;
    }
}

// One routine natively on the fake port; the ring is open and empty unless
// the setup says otherwise.
CPUState run_port(uint32_t routine, const rom3::Setup& setup, Port port = {}) {
    // The port must be in place before the run starts. A test that passes none gets a fresh
    // default one, so no bytes or records carry over from the previous run.
    g_port = std::move(port);
    return run_hooked(
        routine,
        [&](CPUState& c, uint8_t* ram) {
            // The routines find the port through these two RAM words, the base at 0xB050 and the
            // command register at 0xB04C, so they need values even when Init has not run.
            put_word(ram, 0xB050, 0x1F802000);
            put_word(ram, 0xB04C, 0x1F802030);
            put_word(ram, 0xAF40, 0);
            put_word(ram, 0xAF44, 0xAF4C);
            put_word(ram, 0xAF48, 0xAF4C);
            // The test's setup comes last so that it can override the defaults above, as the Init
            // and 0x7402 tests do. Some callers pass nullptr, hence the check.
            if (setup) setup(c, ram);
        },
        ring_hook,
        [](CPUState& c) {
            c.read_byte = port_read_byte;
            c.write_byte = port_write_byte;
        });
}

// Lays out the words the driver uses: flags at 0x00, unit at 0x04, buffer at 0x08 and count at
// 0x0C. The block is cleared first, so the error word at 0x18 reads 0 unless the routine sets it.
void put_fcb(uint8_t* ram, uint32_t flags, uint32_t unit, int32_t count) {
    std::memset(ram + FCB, 0, 0x20);
    put_word(ram, FCB + 0x00, flags);
    put_word(ram, FCB + 0x04, unit);
    put_word(ram, FCB + 0x08, DATA_BUF);
    put_word(ram, FCB + 0x0C, uint32_t(count));
}

TEST(Rom3Drivers, ExpansionSerialPortAndRingAgreeWithTheInterpreter) {
    for (uint32_t a : {XS_INIT, XS_OPEN, XS_POLL, XS_CONTROL, XS_DEVICE, XS_TTY}) bios_diff(a, {}, 4);
    // Both cases finish without moving a serial byte: a count of 0 leaves nothing to read, and
    // direction 3 is neither the read (1) nor the write (2).
    bios_diff(XS_TRANSFER,
              {{"read nothing",
                [](CPUState& c, uint8_t* ram) {
                    put_fcb(ram, 0x4, 0, 0);
                    c.gpr[A0] = FCB;
                    c.gpr[A1] = 1;
                }},
               {"unknown direction",
                [](CPUState& c, uint8_t* ram) {
                    put_fcb(ram, 0x2, 0, 3);
                    c.gpr[A0] = FCB;
                    c.gpr[A1] = 3;
                }}},
              0);
}

TEST(Rom3Drivers, ExpansionSerialPollOpenAndControl) {
    // Poll: nothing waiting; a byte (0x100 or-ed in, so 0 reads as 0x100).
    EXPECT_EQ(run_port(XS_POLL, nullptr).gpr[V0], 0u);
    // A poll that finds nothing must not send a command either; the byte cases below expect
    // exactly one.
    EXPECT_TRUE(g_port.commands.empty());
    for (uint8_t b : {uint8_t(0x41), uint8_t(0x00)}) {
        Port p;
        p.rx = {b};
        // Control starts at 0 here, so the 0x10 checked below can come from the poll alone.
        p.control = 0;
        EXPECT_EQ(run_port(XS_POLL, nullptr, p).gpr[V0], 0x100u | b);
        EXPECT_EQ(g_port.commands, std::vector<uint8_t>{0x20});
        EXPECT_EQ(g_port.control, 0x10);
    }
    // Init: bases, control bit 0 cleared then bit 4 set, ring pointers 0.
    const CPUState i = run_port(XS_INIT, [](CPUState&, uint8_t* ram) { put_word(ram, 0xB050, 0); });
    EXPECT_EQ(i.gpr[V0], 0xAF40u);
    // The setup zeroed this word, so the base found here is Init's own write.
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0xB050), 0x1F802000u);
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0xB04C), 0x1F802030u);
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0xAF44), 0u);
    EXPECT_EQ(g_port.control, 0x10);
    EXPECT_EQ(g_port.commands, std::vector<uint8_t>{0x20});

    // Open: units 0 and 1 only.
    struct OpenRow {
        uint32_t unit;
        // flags and error are words 0x00 and 0x18 of the control block after the call. A good unit
        // gets 0x1000 in the flags, a bad one leaves them 0 and gets error 6.
        uint32_t v0, flags, error;
    };
    for (const OpenRow& r : {OpenRow{1, 0, 0x1000, 0}, OpenRow{2, uint32_t(-1), 0, 6}}) {
        SCOPED_TRACE(r.unit);
        const CPUState c = run_port(XS_OPEN, [&](CPUState& s, uint8_t* ram) {
            put_fcb(ram, 0, r.unit, 0);
            // A marker in the out pointer: Open replaces it with 0xAF4C when it succeeds and must
            // leave it alone when it refuses the unit.
            put_word(ram, 0xAF44, 0x1234);
            s.gpr[A0] = FCB;
        });
        const uint8_t* ram = memory_get_ram_ptr();
        EXPECT_EQ(c.gpr[V0], r.v0);
        EXPECT_EQ(get_word(ram, FCB), r.flags);
        EXPECT_EQ(get_word(ram, FCB + 0x18), r.error);
        EXPECT_EQ(get_word(ram, 0xAF44), r.v0 ? 0x1234u : 0xAF4Cu);
    }

    // Control requests.
    struct CtlRow {
        const char* what;
        // ring_flags is the word at 0xAF40 after the call and error is word 0x18 of the control
        // block.
        uint32_t request, arg, v0, ring_flags, error;
    };
    const CtlRow rows[] = {
        {"0x7401 sets bit 0", 0x7401, 5, 0, 0x3, 0},
        {"0x7401 with 0 clears it", 0x7401, 0, 0, 0x2, 0},
        {"0x7403 opens", 0x7403, 0, 0, 0x2, 0},
        {"an unknown request", 0x1234, 0, uint32_t(-1), 0x2, 0x16},
        {"a request above 0x7403", 0x7404, 0, uint32_t(-1), 0x2, 0x16},
    };
    for (const CtlRow& r : rows) {
        SCOPED_TRACE(r.what);
        const CPUState c = run_port(XS_CONTROL, [&](CPUState& s, uint8_t* ram) {
            put_fcb(ram, 0, 0, 0);
            // Bit 1 is set beforehand to show that 0x7401 changes bit 0 alone: argument 5 gives
            // 0x3, not 0x5 or 0x7, and argument 0 gives back 0x2.
            put_word(ram, 0xAF40, 0x2);
            s.gpr[A0] = FCB;
            s.gpr[A1] = r.request;
            s.gpr[A2] = r.arg;
        });
        EXPECT_EQ(c.gpr[V0], r.v0);
        EXPECT_EQ(get_word(memory_get_ram_ptr(), 0xAF40), r.ring_flags);
        EXPECT_EQ(get_word(memory_get_ram_ptr(), FCB + 0x18), r.error);
    }
    // 0x7402 empties the ring.
    run_port(XS_CONTROL, [](CPUState& s, uint8_t* ram) {
        // The out pointer is moved 4 bytes away from the in pointer, so the two differ until the
        // request sets both to 0xAF4C.
        put_word(ram, 0xAF44, 0xAF50);
        s.gpr[A1] = 0x7402;
    });
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0xAF44), 0xAF4Cu);
    EXPECT_EQ(get_word(memory_get_ram_ptr(), 0xAF48), 0xAF4Cu);
    // 0x6602 drains into the ring up to a received 0, which is dropped.
    Port p;
    p.rx = {0x41, 0x00, 0x42};
    const CPUState d = run_port(
        XS_CONTROL, [](CPUState& s, uint8_t*) { s.gpr[A1] = 0x6602; }, p);
    EXPECT_EQ(d.gpr[V0], 0u);
    // The byte arrives here without the 0x100 mark, unlike the puts of a transfer read. The 0 was
    // taken from the port but not stored, and 0x42 was never read.
    EXPECT_EQ(g_port.ring_puts, std::vector<uint32_t>{0x41});
    EXPECT_EQ(g_port.rx, std::deque<uint8_t>{0x42});
}

TEST(Rom3Drivers, ExpansionSerialTransfers) {
    // A write of n sends n + 1 bytes and leaves the count at -1.
    Port tx;
    const CPUState w = run_port(
        XS_TRANSFER,
        [](CPUState& s, uint8_t* ram) {
            // Flag 0x2 permits writing and a1 = 2 asks for it. With count 3 the bytes go out at
            // counts 3, 2, 1 and 0, which is why the buffer holds four characters.
            put_fcb(ram, 0x2, 0, 3);
            put(ram, DATA_BUF, "1234");
            s.gpr[A0] = FCB;
            s.gpr[A1] = 2;
        },
        tx);
    const uint8_t* ram = memory_get_ram_ptr();
    EXPECT_EQ(w.gpr[V0], 0u);
    EXPECT_EQ(g_port.tx, (std::vector<uint8_t>{'1', '2', '3', '4'}));
    EXPECT_EQ(get_word(ram, FCB + 0x08), DATA_BUF + 4);
    EXPECT_EQ(get_word(ram, FCB + 0x0C), 0xFFFFFFFFu);

    // Not writable, or no direction: C0:19 answers for the routine.
    for (uint32_t dir : {2u, 0u, 3u}) {
        // The flags word is 0 here, so direction 2 fails for want of the write flag, while 0 and 3
        // name no direction at all. The direction is passed on as a1 of C0:19.
        SCOPED_TRACE(dir);
        const CPUState c = run_port(XS_TRANSFER, [&](CPUState& s, uint8_t* m) {
            put_fcb(m, 0x0, 0, 3);
            s.gpr[A0] = FCB;
            s.gpr[A1] = dir;
        });
        EXPECT_EQ(c.gpr[V0], 0x19u);
        EXPECT_EQ(g_port.unknown, std::vector<uint32_t>{dir});
        EXPECT_TRUE(g_port.tx.empty());
    }

    // A blocking read drains every waiting byte into the ring (0x100 or-ed).
    Port rx;
    rx.rx = {0x41, 0x00, 0x42};
    const CPUState r = run_port(
        XS_TRANSFER,
        [](CPUState& s, uint8_t* m) {
            // With flag 0x4 clear the read may block. Count 3 matches the three waiting bytes, so
            // the run ends without needing a wait.
            put_fcb(m, 0x0, 0, 3);
            s.gpr[A0] = FCB;
            s.gpr[A1] = 1;
        },
        rx);
    ram = memory_get_ram_ptr();
    EXPECT_EQ(r.gpr[V0], 0u);
    // The ring call receives the poll's full answer, mark included; the buffer below gets the low
    // bytes. A received 0 is ordinary data here and does not end the read.
    EXPECT_EQ(g_port.ring_puts, (std::vector<uint32_t>{0x141, 0x100, 0x142}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram + DATA_BUF), 3), std::string("A\0B", 3));
    EXPECT_EQ(get_word(ram, FCB + 0x0C), 0u);

    // Non-blocking on an idle port, and a read of 0: nothing moves.
    for (int32_t count : {4, 0}) {
        SCOPED_TRACE(count);
        const CPUState c = run_port(XS_TRANSFER, [&](CPUState& s, uint8_t* m) {
            put_fcb(m, 0x4, 0, count);
            s.gpr[A0] = FCB;
            s.gpr[A1] = 1;
        });
        EXPECT_EQ(c.gpr[V0], 0u);
        EXPECT_EQ(get_word(memory_get_ram_ptr(), FCB + 0x0C), uint32_t(count));
        EXPECT_EQ(get_word(memory_get_ram_ptr(), FCB + 0x08), DATA_BUF);
        // Flag 0x4 means return rather than wait, so C0:16 may not be called even when 4 bytes are
        // wanted and none are there.
        EXPECT_EQ(g_port.waits, 0);
    }
}

// The code hash against the values it must give.
TEST(Rom3Drivers, TheCodeHashMasksEachWordByItsTwoBits) {
    struct Row {
        const char* what;
        std::vector<uint32_t> words;
        // Each byte holds the codes of four words, lowest two bits first: mask byte 1 gives the
        // first word code 1, the upper half. Code 0 takes the whole word, 2 the top six bits and 3
        // none of it.
        uint8_t masks[4];
        // A hash of 0 switches the value check off, as in the five-word row, which is there for
        // the mask bytes: words 1 to 4 use the first byte and word 5 needs a second.
        uint32_t hash, mask_bytes_read;
    };
    // An ignored word is hashed as zero rather than skipped: its row gives the same 0x4CC2D51F as
    // the zero word, not the 0x5810D659 of no words.
    const Row rows[] = {
        {"no words", {}, {0}, 0x5810D659, 0},
        {"a zero word", {0}, {0}, 0x4CC2D51F, 1},
        {"whole word", {0x12345678}, {0}, 0x801125DB, 1},
        {"upper half", {0x12345678}, {1}, 0xF1566573, 1},
        {"top six bits", {0x12345678}, {2}, 0x98A114F1, 1},
        {"ignored", {0x12345678}, {3}, 0x4CC2D51F, 1},
        {"sixteen zero words", std::vector<uint32_t>(16, 0), {0x1B, 0xE4, 0x55, 0xFF}, 0x516A3159, 4},
        {"five words read two mask bytes", std::vector<uint32_t>(5, 0), {0, 0}, 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const rom3::Setup setup = [&](CPUState& c, uint8_t* ram) {
            for (size_t i = 0; i < r.words.size(); i++) put_word(ram, BUF_A + 4 * i, r.words[i]);
            std::memcpy(ram + BUF_B, r.masks, 4);
            c.gpr[A0] = KSEG0 | BUF_A;
            c.gpr[A1] = KSEG0 | BUF_B;
            c.gpr[A2] = uint32_t(r.words.size());
        };
        bios_diff(HASH, {{r.what, setup}}, 0);
        const CPUState c = call(HASH, setup);
        if (r.hash) { EXPECT_EQ(c.gpr[V0], r.hash); }
        EXPECT_EQ(c.gpr[A1], (KSEG0 | BUF_B) + r.mask_bytes_read);
        // The word pointer ends one word beyond the last hashed word, so even an empty input moves
        // a0 by 4.
        EXPECT_EQ(c.gpr[A0], (KSEG0 | BUF_A) + 4 * (r.words.size() + 1));
        EXPECT_EQ(c.gpr[A2], 0u);
    }
    bios_diff(HASH, {}, 4);
}

// The patch check with a row of this test's own in the B table: the row's
// handler (a RAM routine answering the word at 0x7208) decides.
struct Print {
    // The message address, the three register arguments and the fifth argument, which the MIPS
    // calling convention puts on the stack.
    uint32_t text, a1, a2, a3, fifth;
};
std::vector<Print> g_prints;
std::vector<uint32_t> g_cache_flushes;
int print_hook(CPUState* c, uint32_t phys) {
    if (phys == 0x1FC06990) {
        // The first 16 bytes above sp are reserved for a0 to a3, so the fifth argument is at sp +
        // 0x10.
        g_prints.push_back({c->gpr[A0], c->gpr[A1], c->gpr[A2], c->gpr[A3],
                            get_word(memory_get_ram_ptr(), (c->gpr[SP] + 0x10) & 0x1FFFFF)});
        c->gpr[V0] = 0;
        return 1;
    }
    if (phys == 0xA0 && c->gpr[T1] == 0x44) {
        g_cache_flushes.push_back(c->gpr[A0]);
        // This answer ends up as the result of the patch check, which is why the patched row
        // expects 0x44 in v0.
        c->gpr[V0] = 0x44;
        return 1;
    }
    return 0;
}

constexpr uint32_t SITE = 0x7000;
void put_site(uint8_t* ram) {
    // Sixteen different words, as many as the check hashes, so a changed word can be told from its
    // neighbours.
    for (uint32_t i = 0; i < 16; i++) put_word(ram, SITE + 4 * i, 0x24080000 + i);  // addiu t0, zero, i
}
void put_rom_word(uint32_t addr, uint32_t v) { std::memcpy(memory_get_bios_ptr() + (addr & 0x7FFFF), &v, 4); }

TEST(Rom3Drivers, ThePatchCheckRunsTheMatchingRowsHandler) {
    // The boot has to be over before print_hook is installed, or the boot's own messages would be
    // recorded too.
    bios_diff_detail::booted();
    // The site's hash with the B table's mask codes, from the routine itself.
    const uint32_t hash = call(HASH, [](CPUState& c, uint8_t* ram) {
                              put_site(ram);
                              c.gpr[A0] = SITE;
                              // Computing the hash with the ROM's own mask codes keeps the test's
                              // table row matching if the site words above are changed.
                              c.gpr[A1] = 0xBFC0A4FC;
                              c.gpr[A2] = 16;
                          }).gpr[V0];
    struct Row {
        const char* what;
        uint32_t handler_answer, v0, handler_runs;
        bool patched;
    };
    // Answer 1 has the first two site words cleared and the cache flushed, answer 2 is returned
    // unchanged, and answer 0 sends the check on to the next row.
    const Row rows[] = {
        {"patched", 1, 0x44, 1, true},
        {"left alone", 2, 2, 1, false},
        {"an answer of 0 runs it for every row left", 0, 0, 10, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const rom3::Setup setup = [&](CPUState& c, uint8_t* ram) {
            // Three words are set for the row: the hash to match, the handler to call and a word
            // that comes back as a3 of the match message.
            put_rom_word(0xBFC0A480, hash);  // row 0 of the B table
            put_rom_word(0xBFC0A484, 0x7100);
            put_rom_word(0xBFC0A488, 0xCAFE);
            put_site(ram);
            // handler: count the runs at 0x720C, answer the word at 0x7208
            const uint32_t code[] = {0x8C08720C, 0, 0x25080001, 0xAC08720C, 0x8C027208, 0, 0x03E00008, 0};
            // The nop after the first lw is needed: the R3000 loads with a delay of one
            // instruction, so the increment would otherwise work on the old t0.
            for (uint32_t i = 0; i < 8; i++) put_word(ram, 0x7100 + 4 * i, code[i]);
            put_word(ram, 0x7208, r.handler_answer);
            put_word(ram, 0x720C, 0);
            c.gpr[A0] = SITE;
            c.gpr[A1] = 0;
        };
        g_prints.clear();
        g_cache_flushes.clear();
        const PsxHookFn before = g_psx_bios_hle_hook;
        psx_dispatch_set_bios_hle_hook(print_hook);
        const CPUState c = call(PATCH_CHECK, setup);
        // The earlier hook goes back before bios_diff below, so print_hook does not serve that
        // comparison.
        psx_dispatch_set_bios_hle_hook(before);
        const uint8_t* ram = memory_get_ram_ptr();
        EXPECT_EQ(get_word(ram, 0x720C), r.handler_runs);
        // An assertion that ends the test, since the checks below index the first message.
        ASSERT_GE(g_prints.size(), 1u);
        EXPECT_EQ(g_prints[0].text, 0xBFC09D2Cu);
        EXPECT_EQ(g_prints[0].a1, 0x42u);
        EXPECT_EQ(g_prints[0].a2, hash);
        EXPECT_EQ(g_prints[0].a3, 0xCAFEu);
        EXPECT_EQ(g_prints[0].fifth, SITE);
        EXPECT_EQ(get_word(ram, SITE), r.patched ? 0 : 0x24080000u);
        EXPECT_EQ(get_word(ram, SITE + 4), r.patched ? 0 : 0x24080001u);
        // The patch is two words long; the third must survive. Clearing code in RAM also calls for
        // the flush checked next, or the CPU could go on running the cached old words.
        EXPECT_EQ(get_word(ram, SITE + 8), 0x24080002u);
        EXPECT_EQ(g_cache_flushes.size(), r.patched ? 1u : 0u);
        if (r.handler_answer != 0) { EXPECT_EQ(c.gpr[V0], r.v0); }
        if (r.handler_answer == 0) {
            EXPECT_EQ(g_prints.size(), 12u) << "a match message per run, then the two of an unknown sequence";
            EXPECT_EQ(g_prints[10].text, 0xBFC09D6Cu);
            EXPECT_EQ(g_prints[11].text, 0xBFC09DA0u);
        }
        bios_diff(PATCH_CHECK, {{r.what, setup}}, 0);
    }
}

// Unknown code is reported (letter, hash, site) and the request answered;
// three zero words at the site end the check at once.
TEST(Rom3Drivers, ThePatchCheckReportsUnknownCodeAndGoesOn) {
    bios_diff_detail::booted();
    struct Row {
        const char* what;
        // The selector goes in a1; letter is the ASCII code the message should carry, 'B', 'C' or,
        // for a selector without a table, 'x'.
        uint32_t selector, letter;
        bool zero_site;
    };
    const Row rows[] = {
        {"B table", 0, 0x42, false},
        {"C table", 1, 0x43, false},
        {"no table", 5, 0x78, false},
        {"zero words at the site", 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const rom3::Setup setup = [&](CPUState& c, uint8_t* ram) {
            put_site(ram);
            if (r.zero_site) {
                put_word(ram, SITE, 0);
                put_word(ram, SITE + 4, 0);
                // Words 0, 1 and 3 are cleared while word 2 keeps 0x24080002, so the early end
                // cannot depend on word 2.
                put_word(ram, SITE + 12, 0);
            }
            c.gpr[A0] = SITE;
            c.gpr[A1] = r.selector;
        };
        g_prints.clear();
        const PsxHookFn before = g_psx_bios_hle_hook;
        psx_dispatch_set_bios_hle_hook(print_hook);
        const CPUState c = call(PATCH_CHECK, setup);
        psx_dispatch_set_bios_hle_hook(before);
        if (r.zero_site) {
            EXPECT_EQ(c.gpr[V0], 0u);
            EXPECT_TRUE(g_prints.empty());
        } else {
            ASSERT_EQ(g_prints.size(), 2u);
            EXPECT_EQ(g_prints[0].text, 0xBFC09D6Cu);
            EXPECT_EQ(g_prints[0].a1, r.letter);
            EXPECT_EQ(g_prints[0].a3, SITE);
            EXPECT_EQ(g_prints[1].text, 0xBFC09DA0u);
            EXPECT_EQ(g_prints[1].a2, g_prints[0].a2) << "the hash in both";
        }
        // The early return and the reporting path must both give back the stack they took.
        EXPECT_EQ(c.gpr[SP], STACK_TOP);
        bios_diff(PATCH_CHECK, {{r.what, setup}}, 0);
    }
}

}  // namespace
