// Memory-card protocol over the port, the card image files and the SIO
// state section.
#include <cstring>
#include <filesystem>

#include "sio_test_util.h"

using host_test::read_file;
using host_test::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i of a reply arrives while byte i of the command is sent, so the indices in the tests
// follow from this layout: 6 command bytes, 4 for the acknowledge and the sector echo, data at 10
// to 137, checksum at 138, end status at 139. That makes 140 bytes, and the zeros only clock the
// reply out.
Bytes read_cmd(uint16_t sector) {
    Bytes b = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    b.resize(140, 0x00);
    return b;
}

// Length is 6 + 128 + 1 + 3 = 138 bytes. The checksum is the XOR of both sector bytes and the
// data, so a non-zero checksum_delta spoils it and leaves the rest of the command valid.
Bytes write_cmd(uint16_t sector, const uint8_t data[128], int checksum_delta = 0) {
    Bytes b = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    uint8_t sum = uint8_t((sector >> 8) ^ (sector & 0xFF));
    for (int i = 0; i < 128; ++i) {
        b.push_back(data[i]);
        sum ^= data[i];
    }
    b.push_back(uint8_t(sum + checksum_delta));
    b.insert(b.end(), {0x00, 0x00, 0x00});
    return b;
}

std::string blank_card() {
    std::string img(MEMCARD_BYTES, '\0');
    memcard_format(reinterpret_cast<uint8_t*>(img.data()));
    return img;
}

TEST_F(SioTest, ReadOfABlankCardGivesTheHeaderFrame) {
    Reply r = exchange(read_cmd(0));
    ASSERT_EQ(r.bytes.size(), 140u);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 10), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0, 0, 0x5C, 0x5D, 0, 0}));
    EXPECT_EQ(r.bytes[10], 0x4D);
    EXPECT_EQ(r.bytes[11], 0x43);
    // Last byte of the 128-byte frame: the XOR of the bytes before it, here 0x4D ^ 0x43 = 0x0E.
    // The whole frame therefore XORs to 0, and with sector 0 the transfer checksum at 138 is 0 as
    // well.
    EXPECT_EQ(r.bytes[137], 0x0E);
    EXPECT_EQ(r.bytes[138], 0x00) << "checksum";
    EXPECT_EQ(r.bytes[139], 0x47);
    // Each byte but the last is acknowledged; a missing acknowledge is how the card ends the
    // exchange.
    for (size_t i = 0; i + 1 < r.acks.size(); ++i) ASSERT_TRUE(r.acks[i]) << i;
    EXPECT_FALSE(r.acks.back());

    // 0x0400 is 1024, the first sector past the end of a card of 1024 sectors.
    Reply high = exchange(read_cmd(0x0400));
    EXPECT_EQ(Bytes(high.bytes.begin() + 10, high.bytes.begin() + 138), Bytes(128, 0xFF));
    EXPECT_EQ(high.bytes[139], 0xFF) << "sector above 1023";

    // Bytes 4 to 7 read as big-endian pairs are 0x0400 and 0x0080: 1024 sectors of 128 bytes. The
    // flag byte is still 0x08, as the two reads before did not clear it.
    Reply id = exchange({0x81, 0x53, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(id.bytes, (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80, 0xFF, 0xFF}));
}

TEST_F(SioTest, AcceptedWritePublishesTheFileAndFlagsThePort) {
    const std::string before = read_file(card_path(1));
    ASSERT_EQ(before, blank_card());
    uint8_t data[128];
    for (int i = 0; i < 128; ++i) data[i] = uint8_t(i * 3 + 1);

    // The order of the two writes matters: this refused one comes first, so the accepted one below
    // already finds the flag at 0x00.
    Reply bad = exchange(write_cmd(0x40, data, 1));
    EXPECT_EQ(bad.bytes.back(), 0x4E);
    EXPECT_EQ(read_file(card_path(1)), before) << "a wrong checksum changes nothing";

    Reply good = exchange(write_cmd(0x40, data));
    ASSERT_EQ(good.bytes.size(), 138u);
    EXPECT_EQ(good.bytes[1], 0x00) << "the failed write already cleared the flag";
    EXPECT_EQ(good.bytes[5], 0x00) << "the MSB echoes at the LSB";
    EXPECT_EQ(good.bytes[6], 0x40) << "the LSB echoes at the first data byte";
    EXPECT_EQ(good.bytes.back(), 0x47);
    const std::string after = read_file(card_path(1));
    ASSERT_EQ(after.size(), MEMCARD_BYTES);
    EXPECT_EQ(std::memcmp(after.data() + 0x40 * 128, data, 128), 0);
    EXPECT_EQ(after.substr(0, 0x40 * 128), before.substr(0, 0x40 * 128));

    Reply p2 = exchange(read_cmd(0), CTRL_PORT2);
    EXPECT_EQ(p2.bytes[1], 0x08) << "port 2 keeps its own flag";
    Reply back = exchange(read_cmd(0x40));
    EXPECT_EQ(Bytes(back.bytes.begin() + 10, back.bytes.begin() + 138), Bytes(data, data + 128));

    // Its checksum is correct, so the 0xFF end status can only come from the sector number.
    Reply high = exchange(write_cmd(0x0400, data));
    EXPECT_EQ(high.bytes.back(), 0xFF) << "a sector above 1023 never indexes the image";
}

TEST_F(SioTest, DeselectMidReadLeavesTheCardIdleAndKeepsTheFlag) {
    uint8_t data[128] = {};
    exchange(write_cmd(3, data));
    sio_write(SIO_CTRL, CTRL_PORT1, 2);
    // Twelve bytes are sent: ten up to the sector echo, then two of data. The port is driven by
    // hand here because the command has to stay unfinished.
    for (uint8_t b : Bytes{0x81, 0x52, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}) byte(b);
    EXPECT_EQ(sio_card_protocol_active(), 1);
    EXPECT_EQ(sio_hold_present_for_card(), 1);
    // Clearing the control register drops the select, which alone must end the command; the next
    // read then has to start from its first byte.
    sio_write(SIO_CTRL, 0, 2);
    EXPECT_EQ(sio_card_protocol_active(), 0);
    Reply r = exchange(read_cmd(0));
    EXPECT_EQ(r.bytes[1], 0x00);
    EXPECT_EQ(r.bytes.back(), 0x47);
}

// The interface's reset (the kernel's port set-up makes one) reaches no
// card: a card written since power-on stays unflagged, the other stays
// fresh, and a command cut by the reset leaves the card idle.
TEST_F(SioTest, AnInterfaceResetKeepsEachCardsFlag) {
    uint8_t data[128] = {};
    exchange(write_cmd(3, data));
    sio_write(SIO_CTRL, CTRL_PORT1, 2);
    for (uint8_t b : Bytes{0x81, 0x52, 0, 0, 0, 3}) byte(b);
    sio_write(SIO_CTRL, 1u << 6, 2);  // reset
    EXPECT_EQ(sio_card_protocol_active(), 0);
    Reply one = exchange(read_cmd(0));
    EXPECT_EQ(one.bytes[1], 0x00) << "port 1's card was written";
    EXPECT_EQ(one.bytes.back(), 0x47);
    Reply two = exchange(read_cmd(0), CTRL_PORT2);
    EXPECT_EQ(two.bytes[1], 0x08) << "port 2's card never was";
}

TEST_F(SioTest, ReplacedImagesFailTheCommandInFlight) {
    uint8_t data[128] = {};
    Bytes w = write_cmd(5, data);
    sio_write(SIO_CTRL, CTRL_PORT1, 2);
    // Six command bytes and 14 of the 128 data bytes have gone out when the images change.
    for (size_t i = 0; i < 20; ++i) byte(w[i]);
    sio_cards_replaced();
    uint8_t last = 0;
    // The rest is sent unchanged and its checksum is right (0x05 for sector 5 with zero data), so
    // the 0x4E at the end is due to the replacement alone.
    for (size_t i = 20; i < w.size(); ++i) last = byte(w[i]);
    sio_write(SIO_CTRL, 0, 2);
    EXPECT_EQ(last, 0x4E);
}

TEST(MemcardFiles, FormatWritersAgreeAndTheLauncherNeverOverwrites) {
    host_test::ScratchDir dir;
    const std::string a = dir.file("a.mcd"), b = dir.file("b.mcd");
    ASSERT_EQ(memcard_format_file(a.c_str()), 0);
    ASSERT_EQ(vantroui_memcard_format_file(b.c_str()), 0);
    const std::string img = read_file(a);
    EXPECT_EQ(img, read_file(b));
    ASSERT_EQ(img.size(), MEMCARD_BYTES);
    EXPECT_EQ(img.substr(0, 2), "MC");
    EXPECT_EQ(uint8_t(img[127]), 0x0E);
    // First directory frame: 0xA0 marks a free block, and byte 255 is the XOR of the frame's other
    // 127 bytes.
    EXPECT_EQ(uint8_t(img[128]), 0xA0);
    EXPECT_EQ(uint8_t(img[255]), 0xA0);
    // Frame 63, the last of the first 8192-byte block, repeats the header frame.
    EXPECT_EQ(img.substr(63 * 128, 128), img.substr(0, 128));
    EXPECT_EQ(uint8_t(img[8192]), 0xFF);
    write_file(b, "keep me");
    EXPECT_EQ(vantroui_memcard_format_file(b.c_str()), -1);
    EXPECT_EQ(read_file(b), "keep me");
    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path(a.c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_blocks, 0);
    // The image has 131072 / 8192 = 16 blocks, and the first holds the directory.
    EXPECT_EQ(s.total_blocks, 15);
    EXPECT_EQ(s.size, int64_t(MEMCARD_BYTES));
}

TEST(MemcardFiles, TailsAreKeptOrProtectTheFile) {
    host_test::ScratchDir dir;
    const std::string blank = blank_card();
    struct Case {
        const char* what;
        size_t file_size;
        int present;
        int flush;
    } cases[] = {
        {"ten-byte tail is written back", MEMCARD_BYTES + 10, 1, 0},
        {"oversized tail protects the file", 2 * MEMCARD_BYTES + 1, 1, -2},
        {"short file leaves the port empty", 100000, 0, -1},
    };
    // In the short-file case the flush value only says that no write is expected; its result is
    // not compared. Content past a card's size is filled with T, so a lost or altered tail shows
    // in the final comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string content = blank;
        content.resize(c.file_size, 'T');
        const std::string path = dir.file("c.mcd");
        write_file(path, content);
        MemcardBinding bind{path.c_str(), 1, nullptr, 0};
        memcard_init_slots(nullptr, &bind);
        ASSERT_EQ(memcard_is_present(0), c.present);
        ASSERT_EQ(memcard_is_present(1), 0);
        uint8_t sector[128];
        std::memset(sector, 0x5A, sizeof sector);
        EXPECT_EQ(memcard_write_sector(0, 7, sector), c.present ? 0 : -1);
        EXPECT_EQ(memcard_write_sector(0, 1024, sector), -1);
        memcard_flush(0);
        if (c.present) { EXPECT_EQ(memcard_last_flush_result(0), c.flush); }
        std::string expect = content;
        // Only a flush that returned 0 may change the file, and then just bytes 896 to 1023,
        // sector 7. In the other cases the file must stay as it was written.
        if (c.flush == 0) std::memset(expect.data() + 7 * 128, 0x5A, 128);
        EXPECT_EQ(read_file(path), expect);
    }
}

TEST(MemcardFiles, OverLongPathsAreRefusedNotCut) {
    host_test::ScratchDir dir;
    const std::string base = dir.file("");
    // The path comes to 600 + 4 = 604 characters. The subtraction is unsigned, so the scratch
    // directory's own path must be shorter than 600.
    std::string longp = base + std::string(600 - base.size(), 'x') + ".mcd";
    MemcardBinding bind{longp.c_str(), 1, nullptr, 0};
    memcard_init_slots(nullptr, &bind);
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_rebind_path(0, longp.c_str()), -1);
    EXPECT_TRUE(dir.others({}).empty()) << "nothing was created under a cut name";
}

TEST(MemcardFiles, ReplayImagesNeverReachTheFiles) {
    host_test::ScratchDir dir;
    memcard_init(dir.path().c_str());
    const std::string before = read_file(dir.file("card1.mcd"));
    // A fill of 0x11 differs from a formatted card, so replay data that leaked into the file or
    // the restored image would show.
    std::vector<uint8_t> images(2 * MEMCARD_BYTES, 0x11);
    ASSERT_EQ(memcard_replay_begin(images.data(), 1), 0);
    uint8_t sector[128] = {};
    EXPECT_EQ(memcard_write_sector(0, 2, sector), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_is_present(1), 0);
    memcard_replay_end();
    EXPECT_EQ(read_file(dir.file("card1.mcd")), before);
    uint8_t out[MEMCARD_BYTES];
    ASSERT_EQ(memcard_export_raw(0, out), 0);
    EXPECT_EQ(std::memcmp(out, before.data(), MEMCARD_BYTES), 0);
}

TEST_F(SioTest, StateSectionRoundTripsAndResumesAReadInFlight) {
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(std::vector<uint32_t>(ends, ends + 5), (std::vector<uint32_t>{16, 40, 477, 535, 610}));
    ASSERT_EQ(sio_snapshot_bytes(), 610u);

    // Bytes 0 to 19 are complete and the next, index 20, is in flight when the state is taken.
    // Data starts at reply index 10, so that byte carries data byte 20 - 10 = 10 of sector 0, the
    // one read from the file below.
    Bytes cmd = read_cmd(0);
    sio_write(SIO_CTRL, CTRL_PORT1, 2);
    for (int i = 0; i < 20; ++i) byte(cmd[i]);
    sio_write(SIO_DATA, 0x00, 1);
    sio_advance(500);  // a byte in flight
    std::vector<uint8_t> saved(610);
    sio_snapshot_write(saved.data());
    const uint8_t next_expected = uint8_t(read_file(card_path(1))[10]);

    // Starting afresh first means that the equal second snapshot can only come from the loaded
    // bytes.
    sio_init();
    ASSERT_EQ(sio_snapshot_read(saved.data(), 610), 1);
    std::vector<uint8_t> again(610);
    sio_snapshot_write(again.data());
    EXPECT_EQ(again, saved);
    sio_advance(SIO_BYTE_CYCLES - 500);
    EXPECT_EQ(sio_read(SIO_DATA, 1), next_expected) << "the read resumes at the same data byte";

    EXPECT_EQ(sio_snapshot_validate(saved.data(), 600), 0);
    EXPECT_EQ(sio_snapshot_read(saved.data(), 600), 0);
    // 543 bytes are accepted and 600 are not, though both end inside the last section (535 to
    // 610).
    ASSERT_EQ(sio_snapshot_read(saved.data(), 543), 1);
    sio_write(SIO_CTRL, 0, 2);  // end the restored card exchange
    EXPECT_EQ(exchange({0x01, 0x43, 0x00, 0x01, 0x00}).bytes.size(), 5u);
    // Command 0x43 with 0x01 has put the pad in configuration mode, which 0x4D needs. The reply
    // holds the motor mapping in force before the command, so it shows what the short state left.
    Reply map = exchange({0x01, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(Bytes(map.bytes.begin() + 3, map.bytes.end()), (Bytes{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));

    std::vector<uint8_t> bad = saved;
    bad[181] = 200;  // live data index beyond the sector
    EXPECT_EQ(sio_snapshot_validate(bad.data(), 610), 0);
    // A parked command's last data bytes are data, whatever they hold; its index is checked.
    constexpr uint32_t parked_data_end = 187 + 4 + 1 + 2 + 1 + 1 + 128, parked_idx = parked_data_end;
    // The ports' parked records are 143 bytes apart. The data ends at 324 for the first and 467
    // for the second, and a four-byte little-endian index follows.
    for (uint32_t port = 0; port < 2; ++port) {
        bad = saved;
        bad[parked_data_end - 2 + port * 143] = 0xAA;
        bad[parked_data_end - 1 + port * 143] = 0x55;
        EXPECT_EQ(sio_snapshot_validate(bad.data(), 610), 1) << "port " << port;
        bad[parked_idx + port * 143] = 200;
        EXPECT_EQ(sio_snapshot_validate(bad.data(), 610), 0) << "port " << port;
        // The low byte goes back to 0 so that the sign, in the index's top byte, is the only thing
        // left to refuse.
        bad[parked_idx + port * 143] = 0;
        bad[parked_idx + 3 + port * 143] = 0x80;  // a negative index
        EXPECT_EQ(sio_snapshot_validate(bad.data(), 610), 0) << "port " << port;
    }
    bad = saved;
    // Offset 555 is in the last section. Unlike a bad index, this value does not refuse the state:
    // the load succeeds and port 0's device reads 0.
    bad[555] = 2;
    ASSERT_EQ(sio_snapshot_read(bad.data(), 610), 1);
    EXPECT_EQ(sio_get_port_device(0), 0);
}

}  // namespace
