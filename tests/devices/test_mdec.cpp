// The MDEC against an independent reference (tests/devices/mdec_ref.py):
// psxv-dev mdec-decode output is bit-identical for a picture and for random
// blocks in 15- and 24-bit, and single-coefficient and letter blocks in 4- and
// 8-bit; plus the status word, the block DMA hand-off, movie detection and
// the state section mid-command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../disc/disc_test_util.h"
#include "psx_clock.h"
#include "psx_mdec.h"

namespace {

namespace fs = std::filesystem;
using disc_test::q;
using disc_test::read_file;

constexpr uint32_t DATA = 0x1F801820, STATUS = 0x1F801824;

struct RefSet {
    disc_test::ScratchDir dir;
    bool ok = false;
    fs::path path(const std::string& kind, const std::string& name) const { return dir.p / kind / name; }
};

// The reference streams and pixels, made once per test program.
const RefSet& refs() {
    static RefSet r;
    static bool made = false;
    if (made) return r;
    made = true;
    r.ok = true;
    for (const char* kind : {"frame", "random", "blocks"}) {
        fs::create_directories(r.dir.p / kind);
        const std::string cmd = std::string("python3 ") + PSXV_TEST_DIR + "/mdec_ref.py " + kind + " 7 " +
            q(r.dir.p / kind) + " > /dev/null";
        r.ok = r.ok && std::system(cmd.c_str()) == 0;
    }
    return r;
}

std::vector<uint32_t> words_of(const std::vector<uint8_t>& b) {
    std::vector<uint32_t> w(b.size() / 4);
    std::memcpy(w.data(), b.data(), w.size() * 4);
    return w;
}

std::vector<uint8_t> drain() {
    std::vector<uint8_t> out;
    while (!(mdec_read(STATUS) & (1u << 31))) {
        const uint32_t w = mdec_dma_read_word();
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    }
    return out;
}

std::vector<uint8_t> save() {
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    mdec_snapshot_write(s.data());
    return s;
}

class Mdec : public ::testing::Test {
  protected:
    void SetUp() override {
        psx_cycle_count = 1000000;
        mdec_init();
    }
};

TEST_F(Mdec, DecodeMatchesTheReferenceBitForBit) {
    ASSERT_TRUE(refs().ok);
    for (const char* kind : {"frame", "random"}) {
        for (const char* depth : {"15", "24"}) {
            SCOPED_TRACE(std::string(kind) + " " + depth + "-bit");
            const fs::path out = refs().dir.p / kind / (std::string("out") + depth + ".raw");
            const std::string cmd = std::string("'") + PSXV_DEV_BIN + "' mdec-decode " +
                q(refs().path(kind, std::string("stream") + depth + ".bin")) + " " + q(out) + " > /dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            const std::vector<uint8_t> want = read_file(refs().path(kind, std::string("expect") + depth + ".raw"));
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(read_file(out), want);
        }
    }
    // The frame is 300 macroblocks of 16x16.
    EXPECT_EQ(read_file(refs().path("frame", "expect15.raw")).size(), 320u * 240u * 2u);
}

// Block k carries one coefficient at stream position k (k = 0: a flat DC
// block), then come the letters F, J and L.
TEST_F(Mdec, SingleCoefficientAndLetterBlocksDecodeAsTheReference) {
    ASSERT_TRUE(refs().ok);
    std::vector<uint8_t> got8;
    for (const char* depth : {"4", "8"}) {
        SCOPED_TRACE(std::string(depth) + "-bit");
        const fs::path out = refs().dir.p / "blocks" / (std::string("out") + depth + ".raw");
        const std::string cmd = std::string("'") + PSXV_DEV_BIN + "' mdec-decode " +
            q(refs().path("blocks", std::string("stream") + depth + ".bin")) + " " + q(out) + " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::vector<uint8_t> got = read_file(out);
        const std::vector<uint8_t> want = read_file(refs().path("blocks", std::string("expect") + depth + ".raw"));
        ASSERT_EQ(want.size(), (depth[0] == '4' ? 32u : 64u) * 67u);
        ASSERT_EQ(got.size(), want.size());
        const size_t n = want.size() / 67;
        for (size_t b = 0; b < 67; ++b)
            EXPECT_TRUE(std::equal(want.begin() + b * n, want.begin() + (b + 1) * n, got.begin() + b * n))
                << "block " << b;
        if (depth[0] == '8') got8 = got;
    }
    // The orientation itself, 8-bit signed: coefficient 1 is the first
    // horizontal frequency (vertical bands), 2 the first vertical one.
    ASSERT_EQ(got8.size(), 64u * 67u);
    auto px = [&](int b, int x, int y) { return int8_t(got8[64 * b + 8 * y + x]); };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(px(1, x, y), px(1, x, 0)) << "block 1 at " << x << "," << y;
            EXPECT_EQ(px(2, x, y), px(2, 0, y)) << "block 2 at " << x << "," << y;
        }
    EXPECT_GT(px(1, 0, 0), px(1, 7, 0));
    EXPECT_LT(px(2, 0, 0), px(2, 0, 7)) << "a negative coefficient: dark at the top";
    for (int y = 0; y < 8; ++y) EXPECT_GT(px(64, 0, y), 0) << "F's upright, row " << y;
    EXPECT_GT(px(64, 7, 0), 0) << "F's top bar";
    EXPECT_LT(px(64, 7, 7), 0) << "F is open at the bottom right";
}

// A block of quantisation scale 0 skips the tables and the zig-zag: its
// codes land in row order, the DC included, each c x 32.
TEST_F(Mdec, ScaleZeroBlockIsStoredInRowOrder) {
    // A scale table (any shape will do) and quantisation tables of 3.
    uint16_t sh[64];
    for (int i = 0; i < 64; ++i) sh[i] = uint16_t(((i * 37) % 97 - 48) * 64);
    mdec_write(DATA, 0x60000000);
    for (int i = 0; i < 64; i += 2) mdec_write(DATA, sh[i] | uint32_t(sh[i + 1]) << 16);
    mdec_write(DATA, 0x40000000);
    for (int i = 0; i < 16; ++i) mdec_write(DATA, 0x03030303u);
    int16_t scale[64];
    for (int n = 0; n < 64; ++n) scale[8 * (n % 8) + n / 8] = int16_t(int16_t(sh[n]) >> 3);

    struct Case {
        uint16_t dc, ac;  // the DC code (scale in bits 15-10) and one more code
        int store;        // where the second code's coefficient is kept
        int16_t dc_coef, ac_coef;
    };
    const Case cases[] = {
        {0x0004, 0x0432, 8 * 2 + 0, 4 * 32, 50 * 32},                  // scale 0, k = 2: row 0, column 2
        {0x03FD, 0x2C14, 8 * 4 + 1, -3 * 32, 20 * 32},                 // scale 0, k = 12: row 1, column 4
        {0x0404, 0x0432, 8, 4 * 3 * 16 - 8, ((50 * 3) & ~7) * 2 - 8},  // scale 1, k = 2 through the zig-zag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dc << " " << c.ac);
        mdec_write(DATA, 0x2C000002u);  // 8-bit signed, two words
        mdec_write(DATA, c.dc | uint32_t(c.ac) << 16);
        mdec_write(DATA, 0xFE00FE00u);
        int16_t coef[64] = {}, want[64];
        coef[0] = c.dc_coef;
        coef[c.store] = c.ac_coef;
        mdec_idct_reference(scale, coef, want);
        std::vector<uint8_t> got = drain();
        ASSERT_EQ(got.size(), 64u);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(int8_t(got[i]), want[i]) << "pixel " << i;
    }
}

// A CPU reading the data register gets each colour macroblock as four 8x8
// blocks; channel 1 gets the 16-pixel rows.
TEST_F(Mdec, CpuReadsGiveTheBlockOrder) {
    ASSERT_TRUE(refs().ok);
    for (const char* depth : {"15", "24"}) {
        SCOPED_TRACE(std::string(depth) + "-bit");
        const size_t px = depth[0] == '1' ? 2 : 3;
        const std::vector<uint32_t> words =
            words_of(read_file(refs().path("random", std::string("stream") + depth + ".bin")));
        size_t first_out = words.size();
        for (size_t i = 0; i < words.size(); ++i) {
            mdec_write(DATA, words[i]);
            if (first_out == words.size() && !(mdec_read(STATUS) & (1u << 31))) first_out = i;
        }
        EXPECT_LT(first_out, words.size() / 10) << "output shows while the CPU still feeds the decode";
        const std::vector<uint8_t> rows = read_file(refs().path("random", std::string("expect") + depth + ".raw"));
        ASSERT_EQ(rows.size() % (256 * px), 0u);
        std::vector<uint8_t> want;
        for (size_t mb = 0; mb < rows.size(); mb += 256 * px)
            for (int b = 0; b < 4; ++b)
                for (int y = 0; y < 8; ++y) {
                    const size_t at = mb + ((b >> 1) * 8 + y) * 16 * px + (b & 1) * 8 * px;
                    want.insert(want.end(), rows.begin() + at, rows.begin() + at + 8 * px);
                }
        std::vector<uint8_t> got;
        while (!(mdec_read(STATUS) & (1u << 31))) {
            const uint32_t v = mdec_read(DATA);
            for (int i = 0; i < 4; ++i) got.push_back(uint8_t(v >> (8 * i)));
        }
        EXPECT_EQ(got, want);
    }
}

TEST_F(Mdec, StatusWordFollowsTheCommandEngine) {
    EXPECT_EQ(mdec_read(STATUS), 0x8604FFFFu) << "idle after start-up";
    mdec_write(STATUS, 0x60000000);  // the request enables
    EXPECT_EQ(mdec_read(STATUS), 0x8604FFFFu) << "no request while idle: no command waits for input";
    mdec_write(DATA, 0x40000000);  // quantisation, luminance only: 16 words
    EXPECT_EQ(mdec_read(STATUS), 0xB004000Fu) << "busy, depth 0 from the command, 16 words missing less one";
    mdec_write(DATA, 0x01010101u);
    EXPECT_EQ(mdec_read(STATUS), 0xB004000Eu) << "input requested while parameters are missing";
    for (int i = 1; i < 16; ++i) mdec_write(DATA, 0x01010101u * uint32_t(i + 1));
    EXPECT_EQ(mdec_read(STATUS), 0x8004FFFFu) << "idle again: the request drops";
    const uint32_t decodes = mdec_get_decode_count();  // the count lives across tests
    // Commands that do nothing and a decode of no words complete at once.
    for (uint32_t w : {0x00000005u, 0x80000000u, 0xE0000010u, 0x30000000u}) {
        mdec_write(DATA, w);
        EXPECT_EQ(mdec_read(STATUS) & 0x2000FFFFu, 0xFFFFu) << std::hex << w;
    }
    EXPECT_EQ(mdec_get_decode_count(), decodes);
    mdec_write(STATUS, 0x80000000u);
    EXPECT_EQ(mdec_read(STATUS), 0x8604FFFFu) << "reset clears the request enables";
}

TEST_F(Mdec, BlockDmaStopsWhenOutputBecomesPending) {
    ASSERT_TRUE(refs().ok);
    std::vector<uint32_t> w = words_of(read_file(refs().path("random", "stream24.bin")));
    const size_t n = w.size();
    w.push_back(0x60000000);  // a further command after the decode
    uint32_t taken = 0;
    while (taken < w.size() && mdec_dma_write_ready())
        taken += mdec_dma_write_words(w.data() + taken, uint32_t(w.size() - taken));
    EXPECT_EQ(taken, n) << "the decode's last word ends the delivery";
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    EXPECT_EQ(drain(), read_file(refs().path("random", "expect24.raw")));
    EXPECT_EQ(mdec_dma_write_ready(), 1);
}

TEST_F(Mdec, StateSavedMidCommandResumesByteForByte) {
    ASSERT_TRUE(refs().ok);
    const std::vector<uint32_t> w = words_of(read_file(refs().path("frame", "stream15.bin")));
    const std::vector<uint8_t> want = read_file(refs().path("frame", "expect15.raw"));
    const size_t cut = w.size() - 100;  // between the decode command and its last parameter
    for (size_t i = 0; i < cut; ++i) mdec_dma_write_word(w[i]);
    const std::vector<uint8_t> mid = save();
    EXPECT_EQ(mdec_snapshot_validate(mid.data(), uint32_t(mid.size())), 1);

    mdec_init();
    psx_cycle_count += 777;
    ASSERT_EQ(mdec_snapshot_read(mid.data(), uint32_t(mid.size())), 1);
    EXPECT_EQ(save(), mid);
    for (size_t i = cut; i < w.size(); ++i) mdec_dma_write_word(w[i]);
    // Part of the output read, then saved and restored with 600 bytes unread.
    std::vector<uint8_t> got;
    while (got.size() < want.size() - 600) {
        const uint32_t v = mdec_dma_read_word();
        for (int i = 0; i < 4; ++i) got.push_back(uint8_t(v >> (8 * i)));
    }
    const std::vector<uint8_t> tail = save();
    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(tail.data(), uint32_t(tail.size())), 1);
    EXPECT_EQ(mdec_recently_active(0), 1) << "the colour decode's age came back";
    const std::vector<uint8_t> rest = drain();
    EXPECT_EQ(rest.size(), 600u);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
}

// A CPU that writes while the input FIFO has room and reads while output
// shows: every status it sees and every word it reads; at step `cut_at` the
// device is saved and restored into a fresh one.
std::vector<uint32_t> staged_trace(const std::vector<uint32_t>& w, size_t cut_at) {
    std::vector<uint32_t> trace;
    size_t i = 0, steps = 0;
    while (steps < 200000) {
        if (steps++ == cut_at) {
            const std::vector<uint8_t> mid = save();
            mdec_init();
            if (mdec_snapshot_read(mid.data(), uint32_t(mid.size())) != 1) return {};
        }
        const uint32_t st = mdec_read(STATUS);
        trace.push_back(st);
        if (!(st & (1u << 31))) trace.push_back(mdec_read(DATA));
        else if (i < w.size() && !(st & (1u << 30))) mdec_write(DATA, w[i++]);
        else if (!(st & (1u << 29))) break;
    }
    return trace;
}

TEST_F(Mdec, StagedDecodeResumesFromAStateAsItRan) {
    ASSERT_TRUE(refs().ok);
    const std::vector<uint32_t> w = words_of(read_file(refs().path("random", "stream15.bin")));
    const std::vector<uint32_t> whole = staged_trace(w, SIZE_MAX);
    ASSERT_GT(whole.size(), w.size());
    EXPECT_EQ(whole.back() & (1u << 29), 0u) << "the decode ends once its output is read";
    for (size_t cut : {size_t(40), whole.size() / 3, whole.size() / 2}) {
        SCOPED_TRACE(cut);
        mdec_init();
        EXPECT_EQ(staged_trace(w, cut), whole);
    }
}

TEST_F(Mdec, MalformedStatesAreRefused) {
    mdec_write(DATA, 0x40000001);
    mdec_write(DATA, 0x11111111);
    const std::vector<uint8_t> good = save();
    auto with = [&](size_t off, uint32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[off], &v, 4);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"version 3", with(0, 3)},
        {"version 0", with(0, 0)},
        {"output position past its length", with(48, 4)},
        {"halfwords past the payload", with(324, 3)},
        {"too many halfwords", with(324, 0x400001)},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 339)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mdec_snapshot_read(c.bytes.data(), uint32_t(c.bytes.size())), 0);
        EXPECT_EQ(save(), good);
    }
    // A state saved right after start-up has no colour decode.
    mdec_init();
    const std::vector<uint8_t> fresh = save();
    int64_t age;
    std::memcpy(&age, &fresh[332], 8);
    EXPECT_EQ(age, -1);
}

TEST_F(Mdec, FifteenBitOutputRangesMarkMovieUploads) {
    mdec_note_out_dma(0x100000, 64);
    EXPECT_EQ(mdec_frame_out15_contains(0x100000), 1);
    EXPECT_EQ(mdec_frame_out15_contains(0x100100), 0) << "end is exclusive";
    mdec_note_out_dma(0x100100, 64);  // touches the first range: merged
    EXPECT_EQ(mdec_frame_out15_contains(0x1001FC), 1);
    psx_cycle_count += 2709505;
    EXPECT_EQ(mdec_frame_out15_contains(0x100000), 0) << "too old";
    mdec_write(DATA, 0x30000000);  // 24-bit depth
    mdec_note_out_dma(0x200000, 64);
    EXPECT_EQ(mdec_frame_out15_contains(0x200000), 0) << "24-bit output is not noted";
    EXPECT_EQ(mdec_recently_active(30), 0) << "no colour decode yet";
}

}  // namespace
