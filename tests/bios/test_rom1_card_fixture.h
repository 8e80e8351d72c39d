// The memory-card driver fixture: ROM block 1 run natively on card images
// held by a fake of the kernel's sector calls and of the block 3 waits.
#pragma once
#include "bios_diff.h"
#include <array>
#include <cstring>
#include <vector>

#include "test_rom1_kernel.h"

namespace rom1_card {

using namespace bios_diff_detail;
using rom1_test::FakeCards;
using rom1_test::FakeKernel;

// Runs ROM routines through call() on one CPUState while two fakes answer their requests; the
// kernel fake owns the dispatch hook and offers each request to the cards first. entry(), name()
// and record() lay out guest RAM beforehand, and results are read from registers, RAM and the card
// log.
constexpr uint32_t DIR0 = 0x4E28, DIR1 = 0x5008, BROKEN0 = 0x4C88, BROKEN1 = 0x4CD8;
constexpr uint32_t FRAME0 = 0x4D28, FRAME1 = 0x4DA8, AUTO_FORMAT = 0x4BA0, STATE0 = 0x4BA4;
constexpr uint32_t REC = 0x6238;  // a file record of the kernel's table
constexpr uint32_t NAME = 0x8000, BUF = 0x120000;

// Covers 127 bytes of a 128-byte sector, leaving out the last one, which holds the checksum
// itself.
inline uint8_t xor_sum(const uint8_t* s) {
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= s[i];
    return x;
}

struct CardRun : ::testing::Test {
    CPUState cpu{};
    FakeKernel k;
    FakeCards cards;
    void SetUp() override {
        prepare(cpu, 0, nullptr);
        // A request the cards serve ends here, before the kernel fake logs it, so look for it in
        // cards.io and not in k.log.
        k.extra = [this](CPUState* c, uint32_t phys) { return cards.serve(c, phys); };
        k.install();
    }
    void TearDown() override { k.remove(); }
    uint32_t call(uint32_t pc, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        cpu.gpr[29] = STACK;
        cpu.gpr[31] = STOP;
        psx_scheduler_set_cycle_limit(psx_get_cycle_count() + RUN_CYCLES);
        psx_dispatch_call(&cpu, pc, STOP);
        psx_scheduler_set_cycle_limit(0);
        psx_scheduler_clear_stop();
        EXPECT_EQ(cpu.pc, 0u) << "returned, " << std::hex << pc;
        EXPECT_EQ(cpu.gpr[29], STACK) << std::hex << pc;
        return cpu.gpr[2];
    }
    uint8_t* ram() { return memory_get_ram_ptr(); }
    uint32_t w(uint32_t a) { return psx_read_word(a); }
    void put(uint32_t a, uint32_t v) { psx_host_write_word(a, v); }
    int16_t link(uint32_t e) { return int16_t(psx_read_half(e + 8)); }
    // Writes entry n at dir + 32 * n: state at 0, size at 4, link at 8, name at 10. The name has
    // 22 bytes with its terminator, and strcpy does not check that.
    void entry(uint32_t dir, int n, uint32_t state, uint32_t size, int16_t lnk, const char* name = "") {
        const uint32_t e = dir + 32 * n;
        std::memset(ram() + e, 0, 32);
        put(e, state);
        put(e + 4, size);
        psx_host_write_half(e + 8, uint16_t(lnk));
        std::strcpy(reinterpret_cast<char*>(ram() + e + 10), name);
    }
    void name(const char* s, uint32_t at = NAME) { std::strcpy(reinterpret_cast<char*>(ram() + at), s); }
    // A formatted card on channel ch and its directory loaded.
    void formatted(uint32_t ch) {
        // A failed ASSERT leaves this helper but not the calling test.
        ASSERT_EQ(call(0xBFC006C8, ch), 1u);
        ASSERT_EQ(call(0xBFC00894, ch), 1u);
        cards.io.clear();
    }
    // Keeps order and repeats, and includes writes that were refused or failed, since the fake
    // logs before deciding.
    std::vector<uint32_t> written(uint32_t ch) {
        std::vector<uint32_t> out;
        for (const auto& o : cards.io)
            if (o.kind == 'w' && o.channel == ch) out.push_back(o.sector);
        return out;
    }
    void record(uint32_t ch, uint32_t flags = 0) {
        std::memset(ram() + REC, 0, 44);
        put(REC, flags);
        put(REC + 4, ch);
    }
};

}  // namespace rom1_card
