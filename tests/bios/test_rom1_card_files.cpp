// ROM block 1, the memory-card driver continued: file transfers, erase and
// rename, asynchronous completions, the directory load, failure handlers,
// layout and listings.
#include "test_rom1_card_fixture.h"

using namespace rom1_card;
using rom1_card::BUF;  // bios_diff has one of its own

namespace {

// A file of `blocks` blocks created on a formatted card of channel ch.
struct FileRun : CardRun {
    // Leaves a new file whose record is open at position 0. The block count goes into the upper
    // half of the mode word, so 2 blocks give 0x20200. The io list is cleared last, so that
    // written() shows a test its own transfers and not those of the creation. It has to return
    // void because ASSERT_EQ returns from the function it stands in.
    void create(uint32_t ch, const char* file, uint32_t blocks) {
        formatted(ch);
        record(ch);
        name(file);
        ASSERT_EQ(call(0xBFC01BC4, REC, NAME, (blocks << 16) | 0x200), 0u);
        put(REC + 0x10, 0);
        cards.io.clear();
    }
    // Sets the position before the call, so a transfer does not depend on where the last one
    // stopped. buf is an offset into ram(), which the routine gets as a cached address: SRC,
    // 0x140000, becomes 0x80140000.
    uint32_t rw(uint32_t pc, uint32_t pos, uint32_t buf, uint32_t bytes) {
        put(REC + 0x10, pos);
        return call(pc, REC, 0x80000000u | buf, bytes);
    }
};
// The two buffers lie 0x20000 bytes apart, so the largest transfer here, 16384 bytes, cannot run
// from one into the other.
constexpr uint32_t READ = 0xBFC02640, WRITE = 0xBFC029A4, SRC = 0x140000, DST = 0x160000;

TEST_F(FileRun, WrittenBytesReadBackThroughTheChainAndTheBrokenList) {
    create(0x10, "ROUND", 2);
    const uint32_t first = w(REC + 0x24);
    // The i / 128 term makes each sector differ from the others. i * 7 alone advances by 896, or
    // 128 modulo 256, per sector, so every second sector would be the same. With the term the
    // first byte moves by 129 per sector, and a swapped or repeated sector shows up in the
    // comparison.
    for (uint32_t i = 0; i < 16384; i++) ram()[SRC + i] = uint8_t(i * 7 + i / 128);
    // The file's sector 70 lies in its second block; list it as broken.
    const uint32_t second = uint32_t(link(DIR1 + 32 * first));
    // Directory entry n owns block n + 1, because block 0 holds the mark, the directory and the
    // broken list. File sector 70 is 64 + 6, so it is sector 6 of the second block.
    const uint32_t broken = 64 * (second + 1) + 6;
    // The slot decides the replacement: slot i of the list stands for sector 36 + i, so slot 3
    // sends the write to sector 39.
    put(BROKEN1 + 4 * 3, broken);
    EXPECT_EQ(rw(WRITE, 0, SRC, 16384), 16384u);
    EXPECT_EQ(w(REC + 0x10), 16384u);
    EXPECT_EQ(w(REC + 0x18), 0u);
    std::vector<uint32_t> ws = written(0x10);
    ASSERT_EQ(ws.size(), 128u);
    EXPECT_EQ(ws[0], 64 * (first + 1));
    EXPECT_EQ(ws[64], 64 * (second + 1));
    EXPECT_EQ(ws[70], 39u) << "the listed sector goes to its replacement";
    size_t closes = 0;
    for (const auto& o : cards.io) closes += o.kind == 'c';
    EXPECT_EQ(closes, 2u) << "one closing request per block";
    EXPECT_EQ(std::memcmp(cards.sector(0x10, 39), ram() + SRC + 70 * 128, 128), 0);

    std::memset(ram() + DST, 0, 16384);
    EXPECT_EQ(rw(READ, 0, DST, 16384), 16384u);
    EXPECT_EQ(std::memcmp(ram() + DST, ram() + SRC, 16384), 0);
    // From the middle of a block: 130 bytes read one sector and report it.
    std::memset(ram() + DST, 0, 256);
    // The short read returns this word negated. It is set to 0 first so that the result is fixed;
    // a later test gets -2 from a code of 2.
    put(0x51E8 + 4, 0);
    EXPECT_EQ(rw(READ, 128 * 63, DST, 130), 0u) << "minus the port's code, 0";
    EXPECT_EQ(w(REC + 0x10), 128u * 64);
    EXPECT_EQ(std::memcmp(ram() + DST, ram() + SRC + 63 * 128, 128), 0);
}

// The chain skips a block, so file sectors 60 to 67 are not consecutive on the card. With first =
// 0 and second = 2, sectors 60 to 63 are card sectors 124 to 127 and sectors 64 to 67 are card
// sectors 192 to 195.
TEST_F(FileRun, AChunkThatStartsInsideABlockStaysInThatBlock) {
    // Blocks 1 and 3 are the file's; block 2 between them is another file's.
    formatted(0);
    entry(DIR0, 0, 0x51, 16384, 2, "MID");
    entry(DIR0, 1, 0x51, 8192, -1, "OTHER");
    entry(DIR0, 2, 0x53, 0, -1);
    record(0);
    name("MID");
    ASSERT_EQ(call(0xBFC01BC4, REC, NAME, 0x8001), 0u);
    const uint32_t first = w(REC + 0x24), second = uint32_t(link(DIR0 + 32 * first));
    ASSERT_EQ(second, 2u);
    // With first = 0 this is sector 128, the start of the other file. A transfer that just kept
    // counting upward from sector 127 would land here, so its content is saved and compared after
    // the write.
    const uint32_t next_block = 64 * (first + 2);
    std::vector<uint8_t> other(cards.sector(0, next_block), cards.sector(0, next_block) + 128);
    for (uint32_t i = 0; i < 8192; i++) ram()[SRC + i] = uint8_t(i ^ 0x5A);
    EXPECT_EQ(rw(WRITE, 128 * 60, SRC, 8 * 128), 1024u);
    std::vector<uint32_t> ws = written(0);
    std::vector<uint32_t> want;
    for (uint32_t s = 60; s < 64; s++) want.push_back(64 * (first + 1) + s);
    for (uint32_t s = 0; s < 4; s++) want.push_back(64 * (second + 1) + s);
    EXPECT_EQ(ws, want);
    EXPECT_EQ(std::memcmp(cards.sector(0, next_block), other.data(), 128), 0) << "no sector of the other file";
    std::memset(ram() + DST, 0, 1024);
    EXPECT_EQ(rw(READ, 128 * 60, DST, 1024), 1024u);
    EXPECT_EQ(std::memcmp(ram() + DST, ram() + SRC, 1024), 0);
}

TEST_F(FileRun, AWritePastTheLastBlockStopsThereAndNeverTouchesBlockZero) {
    create(0, "ONE", 1);
    // A chain ends with link -1. Put through the usual sum, 64 * (-1 + 1), that gives sector 0, so
    // running past the end would overwrite the mark and the directory. All 64 sectors of the block
    // are kept for comparison.
    std::vector<uint8_t> block0(cards.card[0].begin(), cards.card[0].begin() + 64 * 128);
    for (uint32_t i = 0; i < 16384; i++) ram()[SRC + i] = 0xEE;
    EXPECT_EQ(rw(WRITE, 0, SRC, 16384), ~0u);
    EXPECT_EQ(w(REC + 0x18), 22u);
    EXPECT_EQ(w(REC + 0x10), 8192u) << "the block that exists was written";
    EXPECT_EQ(written(0).size(), 64u);
    EXPECT_TRUE(std::equal(block0.begin(), block0.end(), cards.card[0].begin()))
        << "mark, directory, broken list intact";
    EXPECT_EQ(w(STATE0), 0u);
    // The read is bounded the same way.
    EXPECT_EQ(rw(READ, 0, DST, 16384), ~0u);
    EXPECT_EQ(w(REC + 0x18), 22u);
    // An asynchronous write that starts at the end maps no sector: refused.
    put(REC, 0x8000);
    // Position 8192 would already be refused as being at the file's size. The larger size lets the
    // call get past that check, so that the end of the chain is what stops it.
    put(REC + 0x20, 16384);  // a size larger than the chain
    cards.io.clear();
    EXPECT_EQ(rw(WRITE, 8192, SRC, 128), ~0u);
    EXPECT_EQ(w(REC + 0x18), 22u);
    EXPECT_TRUE(cards.io.empty());
    EXPECT_EQ(w(STATE0), 0u);
}

// Error 22 covers a position at the size as well as one that is not a multiple of 128, and the
// position stays where it was in each of these cases.
TEST_F(FileRun, PositionAndPortErrorsOfReadAndWrite) {
    create(0, "ERR", 1);
    struct Case {
        const char* what;
        uint32_t pc, pos, bytes, state, want, err, pos_after;
    } cases[] = {
        {"read at the size", READ, 8192, 128, 0, ~0u, 22, 8192},
        {"write at the size", WRITE, 8192, 128, 0, ~0u, 22, 8192},
        {"read off a sector", READ, 8191, 128, 0, ~0u, 22, 8191},
        {"write when busy", WRITE, 0, 128, 2, ~0u, 0x55, 0},
        {"read of nothing", READ, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0x55 is a marker no case produces. A busy port leaves the error word alone, so the
        // marker survives there, while a read of zero bytes succeeds and clears it to 0.
        put(REC + 0x18, 0x55);
        put(STATE0, c.state);
        EXPECT_EQ(rw(c.pc, c.pos, SRC, c.bytes), c.want);
        EXPECT_EQ(w(REC + 0x18), c.err);
        EXPECT_EQ(w(REC + 0x10), c.pos_after);
        put(STATE0, 0);
    }
    // A failed wait on the third sector: the port's code, nothing counted.
    cards.io.clear();
    int n = 0;
    // The counter moves only for reads, since && stops at the kind test for other requests. The
    // third read is accepted but its wait ends with code 2, and the call returns that code
    // negated. The two sectors already read are not added to the position.
    cards.fail = [&](const FakeCards::Io& o) { return o.kind == 'r' && ++n == 3 ? 2u : 0u; };
    EXPECT_EQ(rw(READ, 0, DST, 8192), uint32_t(-2));
    EXPECT_EQ(w(0x51E8), 2u);
    EXPECT_EQ(w(REC + 0x10), 0u);
    // A write whose wait fails after the fifth sector makes no closing request.
    n = 0;
    cards.io.clear();
    // Code 1 negated is ~0, the same value as the general failure result. The loop below checks
    // that an aborted block gets no closing request.
    cards.fail = [&](const FakeCards::Io& o) { return o.kind == 'w' && ++n == 5 ? 1u : 0u; };
    EXPECT_EQ(rw(WRITE, 0, SRC, 8192), ~0u);
    for (const auto& o : cards.io) EXPECT_NE(o.kind, 'c');
}

TEST_F(FileRun, AsynchronousStartsRecordTheTransferAndStartTheFirstSector) {
    create(0x10, "ASYNC", 1);
    const uint32_t first = w(REC + 0x24);
    // 0x8000 in the record's first word selects the asynchronous path: the call returns 0 once the
    // first sector is under way, and the completion handler does the rest.
    put(REC, 0x8000);
    EXPECT_EQ(rw(READ, 256, SRC, 256), 0u);
    EXPECT_EQ(w(STATE0 + 4), 2u);
    // Channel 0x10 is port 1, so its words lie 4 bytes after those of port 0. 256 bytes make 2
    // sectors, and position 256 is file sector 2, which gives the + 2 in the sector number below.
    EXPECT_EQ(w(0x4BC4 + 4), 2u);
    EXPECT_EQ(w(0x4BCC + 4), 2u);
    EXPECT_EQ(w(0x4BB4 + 4), 0x80000000u | SRC);
    EXPECT_EQ(w(0x4BAC + 4), REC);
    EXPECT_EQ(w(0x4BBC + 4), 64 * (first + 1) + 2);
    EXPECT_EQ(w(REC + 0x18), 0u);
    EXPECT_EQ(w(REC + 0x10), 256u) << "the position is the handler's";
    // Nothing completes the read in this test, so the port would stay busy and refuse the next
    // call. It is set idle by hand.
    put(STATE0 + 4, 0);
    k.log.clear();
    // A write of zero bytes has no sector to wait for. It reports its end within the call itself,
    // with the port's event of kind 4, and leaves the port idle.
    EXPECT_EQ(rw(WRITE, 0, SRC, 0), 0u);
    EXPECT_EQ(w(0x4C00), 1u);
    EXPECT_EQ(w(STATE0 + 4), 0u);
    ASSERT_FALSE(k.log.empty());
    // a2 and a3 are copied from the logged call, so only the vector, the function number, the
    // event class and its kind are really compared.
    EXPECT_EQ(k.log.back(), (rom1_test::Call{0xB0, 0x07, 0xF4000001u, 4, k.log.back().a2, k.log.back().a3}));
    cards.refuse = [](const FakeCards::Io&) { return true; };
    EXPECT_EQ(rw(WRITE, 0, SRC, 128), ~0u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    EXPECT_EQ(w(STATE0 + 4), 3u);
}

// A list word of ~0 is a free slot. Slots 0 and 1 are taken here, so sector 700 gets slot 2: its
// data goes to sector 36 + 2 = 38 and the list entry to sector 16 + 2 = 18, in that order. The
// word in RAM takes the new number too.
TEST_F(CardRun, RelocationTakesTheFirstFreeSlotAndWritesItsListSector) {
    for (int i = 0; i < 20; i++) put(BROKEN1 + 4 * i, ~0u);
    put(BROKEN1, 500);
    put(BROKEN1 + 4, 501);
    for (int i = 0; i < 128; i++) ram()[SRC + i] = uint8_t(i + 1);
    EXPECT_EQ(call(0xBFC0052C, 0x10, 700, SRC), 1u);
    EXPECT_EQ(written(0x10), (std::vector<uint32_t>{38, 18}));
    EXPECT_EQ(std::memcmp(cards.sector(0x10, 38), ram() + SRC, 128), 0);
    const uint8_t* list = cards.sector(0x10, 18);
    uint32_t v;
    std::memcpy(&v, list, 4);
    EXPECT_EQ(v, 700u);
    for (int i = 4; i < 127; i++) ASSERT_EQ(list[i], 0) << i;
    EXPECT_EQ(list[127], xor_sum(list));
    EXPECT_EQ(w(BROKEN1 + 8), 700u);
    // A refused replacement write marks its slot -2 and the next one is tried.
    cards.io.clear();
    // Sector 39 belongs to slot 3. It appears in the list of writes although it was refused, but
    // its list sector 19 does not. The data then goes to sector 40 and the entry of slot 4 to
    // sector 20.
    cards.refuse = [](const FakeCards::Io& o) { return o.sector == 39; };
    EXPECT_EQ(call(0xBFC0052C, 0x10, 701, SRC), 1u);
    EXPECT_EQ(w(BROKEN1 + 12), uint32_t(-2));
    EXPECT_EQ(w(BROKEN1 + 16), 701u);
    EXPECT_EQ(written(0x10), (std::vector<uint32_t>{39, 40, 20}));
    // Every slot used: 0 at once, no kernel call.
    for (int i = 0; i < 20; i++) put(BROKEN1 + 4 * i, 9);
    cards.io.clear();
    EXPECT_EQ(call(0xBFC0052C, 0x10, 702, SRC), 0u);
    EXPECT_TRUE(cards.io.empty());
}

// The entry points are given as physical addresses here: 0x1FC02640 is the READ entry, 0xBFC02640,
// without its segment bits. There is no fixture, so the setup writes registers and RAM directly.
TEST(Rom1Diff, FileTransfersAgreeWithTheInterpreter) {
    bios_diff(0x1FC00E98, {{"port 1", [](CPUState& c, uint8_t*) {
                                c.gpr[4] = 1;
                                c.gpr[5] = 4;
                            }}});
    bios_diff(0x1FC02640, {{"busy port", [](CPUState& c, uint8_t* ram) {
                                const uint32_t busy = 1;
                                std::memcpy(ram + STATE0, &busy, 4);
                                c.gpr[4] = REC;
                            }}});
}

}  // namespace

namespace {

// Erasing turns 0x51, 0x52 and 0x53 into 0xA1, 0xA2 and 0xA3 and keeps the rest of each entry. The
// size, not the link, decides how many entries are visited, which the files ONE and SHORT bring
// out with chains longer than their sizes.
TEST_F(CardRun, EraseMarksTheChainErasedAndRenameReplacesTheName) {
    formatted(0);
    for (int n = 0; n < 15; n++) entry(DIR0, n, 0xA0, 0, -1);
    entry(DIR0, 2, 0x51, 24576, 5, "THREE");
    entry(DIR0, 5, 0x52, 0, 9);
    entry(DIR0, 9, 0x53, 0, -1);
    entry(DIR0, 6, 0x51, 8000, 3, "ONE");
    entry(DIR0, 3, 0x53, 0, -1);
    entry(DIR0, 11, 0x51, 16384, 12, "SHORT");  // the size says two blocks, the chain has three
    entry(DIR0, 12, 0x52, 0, 13);
    entry(DIR0, 13, 0x53, 0, -1);
    record(0);
    // The ? matches any character, so this finds THREE.
    name("THR?E");
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 0u);
    EXPECT_EQ(w(REC + 0x18), 0u);
    EXPECT_EQ(w(DIR0 + 2 * 32), 0xA1u);
    EXPECT_EQ(w(DIR0 + 5 * 32), 0xA2u);
    EXPECT_EQ(w(DIR0 + 9 * 32), 0xA3u);
    EXPECT_EQ(w(DIR0 + 2 * 32 + 4), 24576u) << "an erase keeps sizes, links and names";
    // Entry n is stored in sector n + 1. The chain is entries 2, 5 and 9, and the write order 6,
    // 10, 3 shows that the head goes to the card last.
    EXPECT_EQ(written(0), (std::vector<uint32_t>{6, 10, 3}));
    cards.io.clear();
    name("ONE");
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 0u);
    EXPECT_EQ(w(DIR0 + 6 * 32), 0xA1u);
    EXPECT_EQ(w(DIR0 + 3 * 32), 0x53u) << "a small size erases the first entry alone";
    EXPECT_EQ(written(0), std::vector<uint32_t>{7});
    name("SHORT");
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 0u);
    EXPECT_EQ(w(DIR0 + 12 * 32), 0xA2u);
    // 16384 bytes are two blocks, so entries 11 and 12 are erased and the third one keeps its
    // state.
    EXPECT_EQ(w(DIR0 + 13 * 32), 0x53u);
    name("NONE");
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 1u);
    EXPECT_EQ(w(REC + 0x18), 2u);
    // The erased file is found again when erased files are asked for.
    cards.search_mode = 1;
    name("THREE");
    EXPECT_EQ(call(0xBFC01A84, 0, 0, NAME), 2u);
    cards.search_mode = 0;

    entry(DIR0, 7, 0x51, 8192, -1, "SIXSIX");
    name("SIXSIX");
    name("AB", NAME + 0x40);
    cards.io.clear();
    EXPECT_EQ(call(0xBFC023C8, REC, NAME, 0, NAME + 0x40), 0u);
    // Only the new name and its 0 are copied. AB and its 0 replace the first three bytes of
    // SIXSIX, and the old SIX with its 0 stays behind them.
    EXPECT_EQ(std::memcmp(ram() + DIR0 + 7 * 32 + 10, "AB\0SIX\0", 7), 0);
    EXPECT_EQ(written(0), std::vector<uint32_t>{8});
    struct Case {
        const char* old_name;
        const char* new_name;
        uint32_t err;
    } fails[] = {{"AB", "AB", 17}, {"NONE", "FREE", 2}, {"NONE", "AB", 17}};
    // The new name is looked up before the old one: when the old name is missing and the new one
    // is taken, the error is 17 and not 2. No failure writes a directory sector.
    for (const Case& c : fails) {
        name(c.old_name);
        name(c.new_name, NAME + 0x40);
        cards.io.clear();
        EXPECT_EQ(call(0xBFC023C8, REC, NAME, 0, NAME + 0x40), 1u) << c.old_name << " " << c.new_name;
        EXPECT_EQ(w(REC + 0x18), c.err);
        EXPECT_TRUE(written(0).empty());
    }
    // A name longer than the field is cut to 21 characters and ends there.
    name("AB");
    // The name field runs from byte 10 to byte 31 of the entry, 22 bytes, so 21 characters and the
    // closing 0 fill it.
    name("ABCDEFGHIJKLMNOPQRSTUVWXYZ", NAME + 0x40);
    EXPECT_EQ(call(0xBFC023C8, REC, NAME, 0, NAME + 0x40), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram() + DIR0 + 7 * 32 + 10)), "ABCDEFGHIJKLMNOPQRSTU");
}

TEST_F(CardRun, AFailedWriteBackUndoesTheEraseAndTheRenameInRam) {
    formatted(0x10);
    entry(DIR1, 2, 0x51, 16384, 5, "GONE");
    entry(DIR1, 5, 0x53, 0, -1);
    record(0x10);
    name("GONE");
    // fail lets the request start and makes its wait end with an error, unlike refuse, which turns
    // the start itself down.
    cards.fail = [](const FakeCards::Io& o) { return o.kind == 'w' ? 1u : 0u; };
    EXPECT_EQ(call(0xBFC01EEC, REC, NAME), 1u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    // The undo does not bring the file back. Both entries of the chain become free ones in RAM,
    // with state 0xA0, size 0 and link -1.
    for (int n : {2, 5}) {
        EXPECT_EQ(w(DIR1 + n * 32), 0xA0u);
        EXPECT_EQ(w(DIR1 + n * 32 + 4), 0u);
        EXPECT_EQ(link(DIR1 + n * 32), -1);
    }
    entry(DIR1, 4, 0x51, 8192, -1, "KEEPME");
    // The pattern differs from the stored name on purpose. After the failed write the entry holds
    // the text that was passed in, question mark included, and no longer KEEPME.
    name("KEEP?E");
    name("NEW", NAME + 0x40);
    EXPECT_EQ(call(0xBFC023C8, REC, NAME, 0, NAME + 0x40), 1u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    EXPECT_STREQ(reinterpret_cast<char*>(ram() + DIR1 + 4 * 32 + 10), "KEEP?E") << "the argument is put back";
}

}  // namespace

namespace {

struct DoneRun : FileRun {
    // The kernel enters the handler at the end of a transfer; the case
    // routine comes from the state table in the image.
    uint32_t complete() { return call(0xBFC00EE0); }
    // Picks the event deliveries, B0:07, out of the kernel call log in the order they were made:
    // a0 is the event class and a1 its kind.
    std::vector<rom1_test::Call> events() {
        std::vector<rom1_test::Call> out;
        for (const auto& c : k.log)
            if (c.vec == 0xB0 && c.fn == 0x07) out.push_back(c);
        return out;
    }
};

TEST_F(DoneRun, AnAsynchronousReadGoesOnSectorBySectorAndEndsWithTheFilesEvent) {
    create(0x10, "ASYNC", 1);
    const uint32_t first = w(REC + 0x24);
    // Each sector gets its own fill byte, 0x30 to 0x32, so the buffer shows which sector went
    // where.
    for (uint32_t s = 0; s < 3; s++) std::memset(cards.sector(0x10, 64 * (first + 1) + 5 + s), int(0x30 + s), 128);
    put(REC, 0x8000);
    put(REC + 0x28, 6);  // the record's number
    EXPECT_EQ(rw(READ, 5 * 128, DST, 3 * 128), 0u);
    k.log.clear();
    // The first two completions each start another sector and return 0x10000. The third finds no
    // sector left and finishes the transfer.
    EXPECT_EQ(complete(), 0x10000u);
    EXPECT_EQ(complete(), 0x10000u);
    EXPECT_EQ(w(STATE0 + 4), 2u);
    complete();
    EXPECT_EQ(w(STATE0 + 4), 0u);
    EXPECT_EQ(w(0x4BC4 + 4), 0u);
    for (uint32_t s = 0; s < 3; s++) EXPECT_EQ(ram()[DST + 128 * s], 0x30 + s) << s;
    // Three sectors were read but the position moved only twice, from 640 to 896, because the
    // advance belongs to starting the next sector and not to ending one.
    EXPECT_EQ(w(REC + 0x10), 7u * 128) << "advanced for every further sector";
    // A read raises the port's event first and the file's second; the write test below has them
    // the other way round.
    const auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].a0, 0xF4000001u);
    EXPECT_EQ(ev[0].a1, 4u);
    EXPECT_EQ(ev[1].a0, 6u) << "the file's own event";
    EXPECT_EQ(ev[1].a1, 4u);
}

TEST_F(DoneRun, AnAsynchronousWriteClosesAfterItsLastSector) {
    create(0, "AW", 1);
    const uint32_t first = w(REC + 0x24);
    put(REC, 0x8000);
    for (uint32_t i = 0; i < 256; i++) ram()[SRC + i] = uint8_t(i);
    EXPECT_EQ(rw(WRITE, 0, SRC, 256), 0u);
    complete();  // the first sector ended: the second starts
    EXPECT_EQ(w(0x4BBC), 64 * (first + 1) + 1);
    // Setting the number after the start is early enough: the handler takes it from the record
    // when the file's event is due.
    put(REC + 0x28, 3);
    complete();  // the last one ended: the closing request, state 7
    EXPECT_EQ(w(STATE0), 7u);
    EXPECT_EQ(w(0x4C00), 0u);
    k.log.clear();
    complete();  // the closing request ended: the file's event, then the finish
    EXPECT_EQ(w(STATE0), 0u);
    const auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].a0, 3u);
    EXPECT_EQ(ev[1].a0, 0xF4000001u);
    EXPECT_EQ(ev[1].a1, 4u);
    // A write counts its last sector as well: two sectors from position 0 give 256, where a read
    // would stop at 128.
    EXPECT_EQ(w(REC + 0x10), 256u);
    EXPECT_EQ(written(0), (std::vector<uint32_t>{64 * (first + 1), 64 * (first + 1) + 1}));
    EXPECT_EQ(std::memcmp(cards.sector(0, 64 * (first + 1) + 1), ram() + SRC + 128, 128), 0);
}

TEST_F(DoneRun, AnAsynchronousTransferWhoseChainEndsFinishesWithTheErrorEvent) {
    create(0, "END", 1);
    // A free slot holds ~0, which equals sector -1. If the missing sector were looked up in this
    // list, it would match slot 0 and be sent to a replacement sector, so the test needs free
    // slots.
    for (int i = 0; i < 20; i++) ASSERT_EQ(w(BROKEN0 + 4 * i), ~0u);
    std::vector<uint8_t> block0(cards.card[0].begin(), cards.card[0].begin() + 64 * 128);
    put(REC, 0x8000);
    // Position 8064 is the last sector of the only block. The start succeeds and the first
    // completion then finds no sector for the second half.
    EXPECT_EQ(rw(WRITE, 63 * 128, SRC, 2 * 128), 0u);
    k.log.clear();
    cards.io.clear();
    complete();
    EXPECT_TRUE(cards.io.empty()) << "no sector -1 and no unrecorded replacement sector is written";
    EXPECT_TRUE(std::equal(block0.begin(), block0.end(), cards.card[0].begin()));
    EXPECT_EQ(w(0xAE9C), 1u);
    EXPECT_EQ(w(0x4C00), 0u);
    EXPECT_EQ(w(STATE0), 0u);
    const auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].a0, 0xF4000001u);
    EXPECT_EQ(ev[0].a1, 0x8000u);
    // The same for a read.
    put(REC + 0x10, 63 * 128);
    EXPECT_EQ(rw(READ, 63 * 128, DST, 2 * 128), 0u);
    cards.io.clear();
    complete();
    EXPECT_TRUE(cards.io.empty());
    EXPECT_EQ(w(STATE0), 0u);
    // A state beyond the table is the error finish too.
    put(STATE0, 9);
    // The flag was raised by the transfers above. Clearing it makes sure the 1 below comes from
    // this completion.
    put(0xAE9C, 0);
    complete();
    EXPECT_EQ(w(0xAE9C), 1u);
    EXPECT_EQ(w(STATE0), 0u);
}

// The directory load driven by completions: block 0 of a card image, one
// sector per entry of the completion handler.
struct DirLoadRun : DoneRun {
    // The data is padded with zeros and the checksum goes into byte 127, so data must end before
    // that byte. With good false, one bit of the checksum is flipped and the rest of the sector
    // stays valid.
    void card_sector(uint32_t ch, uint32_t s, const void* data, size_t n, bool good = true) {
        uint8_t* p = cards.sector(ch, s);
        std::memset(p, 0, 128);
        std::memcpy(p, data, n);
        p[127] = uint8_t(xor_sum(p) ^ (good ? 0 : 1));
    }
    // Builds the 32-byte entry as it lies on the card: state at 0, size at 4, link at 8, name from
    // 10. At most 21 name bytes are copied, so byte 31 stays 0. Entry n goes to sector n + 1.
    void card_entry(uint32_t ch, int n, uint32_t state, uint32_t size, int16_t lnk, const char* nm = "",
                    bool good = true) {
        uint8_t e[32] = {};
        std::memcpy(e, &state, 4);
        std::memcpy(e + 4, &size, 4);
        std::memcpy(e + 8, &lnk, 2);
        std::strncpy(reinterpret_cast<char*>(e + 10), nm, 21);
        card_sector(ch, n + 1, e, 32, good);
    }
    void card_broken(uint32_t ch, int i, uint32_t v, bool good = true) { card_sector(ch, 16 + i, &v, 4, good); }
    // A formatted block 0 with the given mark.
    void blank(uint32_t ch, const char* mark = "MC") {
        card_sector(ch, 0, mark, 2);
        for (int n = 0; n < 15; n++) card_entry(ch, n, 0xA0, 0, -1);
        for (int i = 0; i < 20; i++) card_broken(ch, i, ~0u);
    }
    uint32_t dir(uint32_t ch) { return ch ? DIR1 : DIR0; }
    // Load start, then one completion per sector read until the port is
    // idle; the completions made, or -1 when the start was refused.
    int load(uint32_t ch) {
        k.log.clear();
        cards.io.clear();
        if (call(0xBFC016C0, ch) != 1) return -1;
        const uint32_t state = STATE0 + 4 * (ch >> 4);
        int n = 0;
        // A full load takes 36 completions. The bound of 64 keeps a port that fails to become idle
        // from hanging the test.
        while (w(state) != 0 && n < 64) {
            complete();
            n++;
        }
        return n;
    }
    std::vector<uint32_t> reads() {
        std::vector<uint32_t> out;
        // A request that is not a read appears as ~0, so a stray write makes the comparison with
        // the expected sectors fail.
        for (const auto& o : cards.io) out.push_back(o.kind == 'r' ? o.sector : ~0u);
        return out;
    }
};

TEST_F(DirLoadRun, ACompletionLoadOfPort1ReadsSectors0To35AndEndsAsTheSynchronousLoad) {
    blank(0x10);
    card_entry(0x10, 2, 0x51, 16384, 4, "TWO BLOCKS");
    card_entry(0x10, 4, 0x52, 0, -1, "SECOND");
    card_entry(0x10, 7, 0x52, 0, -1, "ORPHAN");  // no chain reaches it
    card_entry(0x10, 9, 0x51, 8192, -1, "SOLO");
    card_broken(0x10, 3, 77);
    // The synchronous load of the same card supplies the expected tables. RAM is then overwritten
    // with 0xCC, so a match can only come from the second load, and 0x77 in port 0's directory
    // reveals a write to the wrong port.
    ASSERT_EQ(call(0xBFC00894, 0x10), 1u);
    std::vector<uint8_t> want(ram() + DIR1, ram() + DIR1 + 480), want_broken(ram() + BROKEN1, ram() + BROKEN1 + 80);
    // Entry 7 is a continuation that no head links to, so the load frees it.
    ASSERT_EQ(w(DIR1 + 7 * 32), 0xA0u);
    std::memset(ram() + DIR1, 0xCC, 480);
    std::memset(ram() + BROKEN1, 0xCC, 80);
    std::memset(ram() + DIR0, 0x77, 480);

    EXPECT_EQ(load(0x10), 36);
    std::vector<uint32_t> sectors(36);
    for (uint32_t s = 0; s < 36; s++) sectors[s] = s;
    EXPECT_EQ(reads(), sectors) << "nothing is written, not even sector 63";
    for (const auto& o : cards.io) EXPECT_EQ(o.channel, 0x10u);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), ram() + DIR1));
    EXPECT_TRUE(std::equal(want_broken.begin(), want_broken.end(), ram() + BROKEN1));
    EXPECT_STREQ(reinterpret_cast<char*>(ram() + DIR1 + 7 * 32 + 10), "ORPHAN") << "a freed entry keeps its name";
    EXPECT_EQ(ram()[DIR0], 0x77) << "port 0 untouched";
    EXPECT_EQ(w(0x4C84), 0u);
    EXPECT_EQ(w(0x4C7C), 0u);
    const auto ev = events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().a0, 0xF4000001u);
    EXPECT_EQ(ev.back().a1, 4u);
}

TEST_F(DirLoadRun, MarksChecksumsChainsAndRefusalsEndTheLoadAsTheirCaseSays) {
    struct Case {
        const char* what;
        std::function<void(DirLoadRun&)> card;
        int completions;
        uint32_t event, error_flag, new_card_flag, phase;
        std::function<void(DirLoadRun&)> check;
    } cases[] = {
        {"no mark: the directory stays as it was", [](DirLoadRun& t) { t.blank(0, "XC"); }, 1, 0x2000, 0, 1, 0,
         [](DirLoadRun& t) { EXPECT_EQ(t.ram()[DIR0 + 40], 0x55); }},
        {"a mark with a bad checksum is a mark; bad sectors are skipped",
         [](DirLoadRun& t) {
             t.blank(0);
             // Only the checksum of sector 0 is spoiled. The load still runs through all 36
             // sectors, while a bad checksum in a directory or list sector makes that entry free
             // and that slot ~0.
             t.cards.sector(0, 0)[127] ^= 0xFF;
             t.card_entry(0, 5, 0x51, 8192, -1, "LOST", false);
             t.card_broken(0, 2, 500, false);
             t.card_broken(0, 4, 600);
         },
         36, 4, 0, 0, 0,
         [](DirLoadRun& t) {
             const uint8_t free_entry[32] = {0xA0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
             EXPECT_EQ(std::memcmp(t.ram() + DIR0 + 5 * 32, free_entry, 32), 0);
             EXPECT_EQ(t.w(BROKEN0 + 8), ~0u);
             EXPECT_EQ(t.w(BROKEN0 + 16), 600u);
         }},
        {"only 0x51 heads a chain; a head reached twice is kept",
         [](DirLoadRun& t) {
             t.blank(0);
             // An erased head does not protect its chain: entry 3 and the continuation it links
             // to, entry 6, both end as 0xA0.
             t.card_entry(0, 3, 0xA1, 16384, 6, "ERASED");
             t.card_entry(0, 6, 0x52, 0, -1);
             t.card_entry(0, 1, 0x51, 16384, 4, "A");
             t.card_entry(0, 4, 0x53, 0, -1);
             // This entry links to itself and claims three blocks, so following its chain meets
             // the head again. The walk has to end, and the entry must not be freed.
             t.card_entry(0, 8, 0x51, 3 * 8192, 8, "LOOP");
         },
         36, 4, 0, 0, 0,
         [](DirLoadRun& t) {
             EXPECT_EQ(t.w(DIR0 + 3 * 32), 0xA0u);
             EXPECT_EQ(t.w(DIR0 + 6 * 32), 0xA0u);
             EXPECT_EQ(t.w(DIR0 + 4 * 32), 0x53u);
             EXPECT_EQ(t.w(DIR0 + 8 * 32), 0x51u);
         }},
        {"sector 1 refused: the error finish, the directory already reset",
         [](DirLoadRun& t) {
             t.blank(0);
             t.card_entry(0, 0, 0x51, 8192, -1, "X");
             // The completion of sector 0 resets the directory and then starts sector 1. The
             // refusal therefore comes after one completion, with all 15 entries already free.
             t.cards.refuse = [](const FakeCards::Io& o) { return o.sector == 1; };
         },
         1, 0x8000, 1, 0, 0,
         [](DirLoadRun& t) {
             for (int n = 0; n < 15; n++) EXPECT_EQ(t.w(DIR0 + 32 * n), 0xA0u) << n;
             EXPECT_EQ(t.link(DIR0), -1);
         }},
        {"sector 16 refused: the port ends, the phase moves on to 3",
         [](DirLoadRun& t) {
             t.blank(0);
             t.card_entry(0, 0, 0x51, 8192, -1, "X");
             // Sectors 0 to 15 complete normally, which makes 16 completions; the last of them
             // fails to start the broken list. The directory is loaded by then, and the error flag
             // stays 0 although the event is 0x8000.
             t.cards.refuse = [](const FakeCards::Io& o) { return o.sector == 16; };
         },
         16, 0x8000, 0, 0, 3, [](DirLoadRun& t) { EXPECT_EQ(t.w(DIR0), 0x51u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refusal set by an earlier case would still be active, so it is replaced before the
        // next card is built.
        cards.refuse = [](const FakeCards::Io&) { return false; };
        // The 0x55 fill shows whether a load touched the tables: without a mark it has to survive,
        // after a reset it must be gone. The 7 put into 0x4C00 below does the same for that word.
        std::memset(ram() + DIR0, 0x55, 480);
        std::memset(ram() + BROKEN0, 0x55, 80);
        for (uint32_t a : {0xAE9Cu, 0xAEA4u}) put(a, 0);
        put(0x4C00, 7);
        c.card(*this);
        EXPECT_EQ(load(0), c.completions);
        const auto ev = events();
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.back().a0, 0xF4000001u);
        EXPECT_EQ(ev.back().a1, c.event);
        EXPECT_EQ(w(0xAE9C), c.error_flag);
        EXPECT_EQ(w(0xAEA4), c.new_card_flag);
        EXPECT_EQ(w(0x4C80), c.phase);
        // Only loads that end in failure with phase 0 are checked for a cleared word: the missing
        // mark and the refused sector 1. Full loads and the refusal that leaves phase 3 pass
        // without it.
        EXPECT_TRUE(c.event == 4 || c.phase != 0 || w(0x4C00) == 0) << "mc_io_done";
        c.check(*this);
    }
}

TEST_F(DirLoadRun, AnUnknownPhaseReturns0x4DAndChangesNothing) {
    put(STATE0, 4);
    put(0x4C80, 7);
    put(0x4C78, 5);
    // The handler asks which channel made the last transfer. This entry stands in for a finished
    // read on channel 0, since no load was started.
    cards.io = {{'r', 0, 0}};
    std::memset(ram() + DIR0, 0x55, 480);
    k.log.clear();
    EXPECT_EQ(complete(), 0x4Du);
    EXPECT_EQ(w(STATE0), 4u);
    EXPECT_EQ(w(0x4C80), 7u);
    EXPECT_EQ(w(0x4C78), 5u);
    EXPECT_EQ(ram()[DIR0 + 100], 0x55);
    EXPECT_TRUE(events().empty());
}

TEST(Rom1Diff, TheCompletionLoadAgreesWithTheInterpreter) {
    // Entered as the kernel does, through the completion handler: both ports
    // in state 4 at the phase, their buffers holding a marked sector 0.
    auto at_phase = [](uint32_t phase) {
        return [phase](CPUState&, uint8_t* ram) {
            // Entries are numbered from 0 to 14, so a count of 14 puts phase 2 at its last
            // directory sector, where the load has to move on. The other phases are met in
            // mid-course.
            const uint32_t state = 4, count = phase == 2 ? 14 : 3;
            for (uint32_t p = 0; p < 2; p++) {
                std::memcpy(ram + STATE0 + 4 * p, &state, 4);
                std::memcpy(ram + 0x4C80 + 4 * p, &phase, 4);
                std::memcpy(ram + 0x4C78 + 4 * p, &count, 4);
                uint8_t* f = ram + FRAME0 + 128 * p;
                std::memset(f, 0, 128);
                f[0] = 'M';
                f[1] = 'C';
            }
        };
    };
    bios_diff(0x1FC00EE0,
              {{"mark", at_phase(1)}, {"last directory sector", at_phase(2)}, {"broken list", at_phase(3)}});
}
}  // namespace

namespace {

// Each handler raises its own word in any case, but delivers its event and clears the phase only
// when the port was busy. An idle port keeps its phase 3 and gets the result 0. A channel of ~0
// counts as port 0.
TEST_F(CardRun, FailureHandlersRaiseTheirWordAndFinishADrivenPort) {
    struct Case {
        uint32_t pc, word, kind;
    } handlers[] = {{0xBFC01570, 0xAE9C, 0x8000}, {0xBFC015E0, 0xAEA0, 0x100}, {0xBFC01650, 0xAEA4, 0x2000}};
    for (const Case& h : handlers) {
        for (uint32_t channel : {0x10u, 0u, ~0u}) {
            const uint32_t port = channel == 0x10 ? 1 : 0;
            SCOPED_TRACE(std::to_string(h.pc) + " channel " + std::to_string(channel));
            cards.io = {{'r', channel, 0}};  // B0:58 answers the last transfer's channel
            for (uint32_t state : {0u, 2u}) {
                put(h.word, 0);
                put(STATE0 + 4 * port, state);
                put(0x4C80 + 4 * port, 3);
                k.log.clear();
                const uint32_t v = call(h.pc);
                EXPECT_EQ(w(h.word), 1u);
                EXPECT_EQ(w(STATE0 + 4 * port), 0u);
                bool event = false;
                for (const auto& c : k.log)
                    if (c.vec == 0xB0 && c.fn == 0x07) event = c.a0 == 0xF4000001u && c.a1 == h.kind;
                EXPECT_EQ(event, state != 0);
                EXPECT_EQ(w(0x4C80 + 4 * port), state ? 0u : 3u);
                if (!state) EXPECT_EQ(v, 0u);
            }
        }
    }
}

TEST_F(CardRun, MessageAndHaltPrintsTwiceAndIdlesAtItsLoopHead) {
    struct Case {
        uint32_t pc, text, arg, loop;
        bool caller;
    } cases[] = {{0xBFC0153C, 0xBFC09638, 0xBFC09620, 0xBFC01568, false},
                 {0xBFC01A44, 0xBFC09690, 0xBFC09684, 0xBFC01A7C, true},
                 {0xBFC02554, 0xBFC09690, 0xBFC096C8, 0xBFC0258C, true}};
    for (const Case& c : cases) {
        std::vector<std::array<uint32_t, 3>> prints;
        // Stands in for the print routine at 0x1FC091EC: it records the first three arguments and
        // answers 1 to say that the call was handled. Other addresses get 0.
        k.extra = [&](CPUState* cp, uint32_t phys) {
            if (phys != 0x1FC091ECu) return 0;
            prints.push_back({cp->gpr[4], cp->gpr[5], cp->gpr[6]});
            return 1;
        };
        // The return address is 8 past the call, behind its delay slot. Two of the routines print
        // it as their third argument; the first prints 5 there.
        cpu.gpr[31] = 0x80012348u;  // as if called from 0x80012340
        cpu.gpr[29] = STACK;
        // These routines do not return, so the run is ended by a limit of 20000 cycles, and the
        // program counter must then stand at the loop head. The limit and the stop are cleared
        // afterwards so that later tests can run.
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + 20000);
        cpu.pc = c.pc;
        psx_scheduler_run(&cpu);
        psx_scheduler_set_cycle_limit(0);
        psx_scheduler_clear_stop();
        ASSERT_EQ(prints.size(), 2u) << std::hex << c.pc;
        EXPECT_EQ(prints[0][0], c.text);
        EXPECT_EQ(prints[0][1], c.arg);
        EXPECT_EQ(prints[0][2], c.caller ? 0x80012348u : 5u);
        EXPECT_EQ(prints[1][0], 0xBFC09670u);
        EXPECT_EQ(cpu.pc, c.loop) << std::hex << c.pc;
    }
}

}  // namespace

namespace {

// Each layout gives a physical entry address, the resume points as uncached addresses and one
// charge per point in the same order. For the first, 0xBFC0039C is charged 15, 0xBFC003A8 27 and
// 0xBFC003BC 10.
TEST(Rom1Layout, CardRoutinesWithFixedBlocksHaveTheirResumePointsAndCharges) {
    using rom1_test::expect_layout;
    expect_layout({0x1FC0039C, {0xBFC0039C, 0xBFC003A8, 0xBFC003BC}, {15, 27, 10}});
    expect_layout({0x1FC003C4, {0xBFC003C4, 0xBFC003D0, 0xBFC003E4}, {15, 27, 27}});
    expect_layout({0x1FC00514, {0xBFC00514}, {15}});
    expect_layout({0x1FC00520, {0xBFC00520}, {15}});
    expect_layout({0x1FC016C0,
                   {0xBFC016C0, 0xBFC016DC, 0xBFC016E0, 0xBFC0171C, 0xBFC01724, 0xBFC0173C, 0xBFC01754},
                   {35, 5, 75, 10, 30, 38, 10}});
    expect_layout({0x1FC0175C,
                   {0xBFC0175C, 0xBFC01774, 0xBFC0177C, 0xBFC01794, 0xBFC017AC, 0xBFC017B0},
                   {30, 10, 34, 34, 7, 22}});
    expect_layout({0x1FC017C0, {0xBFC017C0}, {22}});
    expect_layout({0x1FC017D0,
                   {0xBFC017D0, 0xBFC017E0, 0xBFC017E4, 0xBFC01808, 0xBFC01818, 0xBFC01828},
                   {22, 5, 47, 20, 24, 10}});
    expect_layout({0x1FC019B4,
                   {0xBFC019B4, 0xBFC019D8, 0xBFC019DC, 0xBFC01A00, 0xBFC01A08, 0xBFC01A14, 0xBFC01A1C, 0xBFC01A38},
                   {47, 5, 47, 10, 17, 10, 41, 15}});
    for (uint32_t base : {0x1FC01570u, 0x1FC015E0u, 0x1FC01650u}) {
        // The three failure handlers have the same shape at different bases, so their points are
        // offsets. 0x1FC01570 with 0xA0000000 set is 0xBFC01570.
        const uint32_t b = base | 0xA0000000u;
        expect_layout({base, {b, b + 0x24, b + 0x2C, b + 0x34, b + 0x54, b + 0x60}, {45, 10, 10, 42, 17, 22}});
    }
    expect_layout({0x1FC0153C, {0xBFC0153C, 0xBFC01554, 0xBFC01560, 0xBFC01568}, {}});
    expect_layout({0x1FC01A44, {0xBFC01A44, 0xBFC01A68, 0xBFC01A74, 0xBFC01A7C}, {}});
    expect_layout({0x1FC02554, {0xBFC02554, 0xBFC02578, 0xBFC02584, 0xBFC0258C}, {}});
    expect_layout({0x1FC00C48,
                   {0xBFC00C48, 0xBFC00C88, 0xBFC00C94, 0xBFC00CA0, 0xBFC00CAC, 0xBFC00CCC, 0xBFC00CD4, 0xBFC00CDC},
                   {}});
}

}  // namespace

namespace {

TEST_F(CardRun, AListingWalksTheMatchingFilesWithTheSharedPattern) {
    formatted(0);
    entry(DIR0, 1, 0x51, 8192, -1, "GAME01");
    entry(DIR0, 4, 0x51, 16384, 5, "GAME02");
    entry(DIR0, 5, 0x53, 0, -1);
    entry(DIR0, 9, 0x51, 8192, -1, "OTHER");
    entry(DIR0, 14, 0x51, 8192, -1, "ABCDEFGHIJKLMNOPQRST");  // 20 bytes
    const uint32_t INFO = 0x9000;
    // Runs a first search, which takes a name, or a next search, which does not. The record is
    // rebuilt each time, so the pattern and the place reached must live outside it. The 0xCC fill
    // shows what the call really wrote.
    auto list = [&](uint32_t pc, const char* pattern) {
        record(0);
        if (pattern) name(pattern);
        std::memset(ram() + INFO, 0xCC, 40);
        return pc == 0xBFC02258 ? call(pc, REC, NAME, INFO) : call(pc, REC, INFO);
    };
    EXPECT_EQ(list(0xBFC02258, "GAME*"), INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(ram() + INFO), "GAME01");
    EXPECT_EQ(w(INFO + 0x14), 0x50u);
    EXPECT_EQ(w(INFO + 0x18), 8192u);
    // The start sector of entry 1 is 64 * (1 + 1) = 128; entry 14 gives 64 * 15 = 960 further
    // down.
    EXPECT_EQ(w(INFO + 0x20), 128u);
    // The * is stored as question marks up to 20 characters: GAME and 16 of them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram() + 0x51F4)), "GAME????????????????");
    EXPECT_EQ(list(0xBFC02144, nullptr), INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(ram() + INFO), "GAME02");
    EXPECT_EQ(w(INFO + 0x18), 16384u);
    EXPECT_EQ(list(0xBFC02144, nullptr), 0u);
    EXPECT_EQ(w(REC + 0x18), 2u);
    EXPECT_EQ(list(0xBFC02144, nullptr), 0u) << "stays at the end until a new start";
    // An empty name lists names of 1 to 19 bytes; "*" also the 20-byte one.
    std::vector<std::string> all;
    for (uint32_t v = list(0xBFC02258, ""); v; v = list(0xBFC02144, nullptr))
        all.push_back(reinterpret_cast<char*>(ram() + INFO));
    EXPECT_EQ(all, (std::vector<std::string>{"GAME01", "GAME02", "OTHER"}));
    EXPECT_EQ(list(0xBFC02258, "*"), INFO);
    all.clear();
    uint32_t attribute = 1, sector = 0;
    for (uint32_t v = INFO; v; v = list(0xBFC02144, nullptr)) {
        // The values are taken before the next search refills the buffer, so after the loop they
        // belong to the last match, the file with the 20-byte name.
        all.push_back(reinterpret_cast<char*>(ram() + INFO));
        attribute = w(INFO + 0x14);
        sector = w(INFO + 0x20);
    }
    ASSERT_EQ(all.size(), 4u);
    // The name starts at the buffer's first byte, so 20 characters end just before 0x14 and the
    // closing 0 overwrites the 0x50 stored there.
    EXPECT_EQ(attribute, 0u) << "a 20-byte name's 0 lands on the attribute";
    EXPECT_EQ(sector, 960u);
    // A name longer than the pattern is cut to 20 bytes and its 0.
    EXPECT_EQ(list(0xBFC02258, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram() + 0x51F4)), "ABCDEFGHIJKLMNOPQRST");
    // A busy port: error 16 and the pattern as it was.
    put(STATE0, 1);
    EXPECT_EQ(list(0xBFC02258, "X*"), 0u);
    EXPECT_EQ(w(REC + 0x18), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ram() + 0x51F4)), "ABCDEFGHIJKLMNOPQRST");
}

}  // namespace
