// Dispatch of a unit in one process: the unit is loaded on first reach,
// validated by page generations, checked by CRC again after a write into
// its range; a patched byte sends the PC to the interpreter and writing it
// back makes it native again. Also the blocklist, the native switch, the
// structural test and the callback record.
#include <cstring>

#include "overlay_fixture.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"

using namespace ovtest;

namespace {

const Program& alu() { return programs()[0]; }

}  // namespace

class OverlayDispatch : public OverlayMachine {};

TEST_F(OverlayDispatch, PatchedByteInterpretsAndWritingItBackIsNativeAgainWithOneCrc) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 1);
    EXPECT_EQ(overlay_loader_is_candidate(ENTRY), 1);

    // First reach: the library is loaded, its candidate registered valid.
    cpu.gpr[4] = 3;
    cpu.gpr[5] = 5;
    ASSERT_EQ(dispatch_f(), 1) << overlay_loader_last_msg();
    EXPECT_EQ(cpu.pc, 0x800A0010u);  // the unit leaves the return address as the next pc
    EXPECT_NE(cpu.gpr[2], 0u);
    EXPECT_EQ(overlay_loader_registered_count(), 1);
    const uint32_t crc0 = crcs();
    const uint64_t fast0 = overlay_loader_gen_fastpath();
    ASSERT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0);  // unchanged pages: no CRC
    EXPECT_EQ(overlay_loader_gen_fastpath(), fast0 + 1);

    // A byte patched inside the range: the next dispatch interprets.
    const uint32_t byte_addr = ENTRY + 0x11;
    const uint32_t old = psx_read_byte(byte_addr);
    psx_write_byte(byte_addr, old ^ 0x40);
    EXPECT_EQ(dispatch_f(), 0);
    EXPECT_EQ(crcs(), crc0 + 1);
    EXPECT_EQ(overlay_loader_registered_count(), 0);
    EXPECT_EQ(dispatch_f(), 0);  // answered from the negative cache or the stale state, no CRC
    EXPECT_EQ(crcs(), crc0 + 1);

    // Written back: native again, with one more CRC.
    psx_write_byte(byte_addr, old);
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 2);
    EXPECT_EQ(overlay_loader_registered_count(), 1);
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 2);

    // A write that leaves the bytes as they are costs one CRC and keeps it valid.
    psx_write_byte(byte_addr, old);
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 3);
    uint32_t rehash_miss = 0;
    overlay_loader_get_crc_counts(nullptr, &rehash_miss);
    EXPECT_EQ(rehash_miss, 1u);

    int32_t loads = 0;
    uint64_t native = 0;
    overlay_loader_get_counters(&loads, nullptr, nullptr, &native, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(native, 5u);
}

TEST_F(OverlayDispatch, StateRestoreForcesOneCrcEach) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    ASSERT_EQ(dispatch_f(), 1);
    const uint32_t crc0 = crcs();
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 1);
    EXPECT_EQ(dispatch_f(), 1);
    EXPECT_EQ(crcs(), crc0 + 1);
}

TEST_F(OverlayDispatch, SwitchesAndBlocklistSendToTheInterpreter) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    ASSERT_EQ(dispatch_f(), 1);
    EXPECT_EQ(overlay_loader_set_native_exec(0), 0);
    EXPECT_EQ(dispatch_f(), 0);
    overlay_loader_set_native_exec(1);
    EXPECT_EQ(overlay_loader_native_block_add(0xA00A0100u), 1);
    EXPECT_EQ(overlay_loader_native_block_add(0x000A0100u), 1);  // the same physical address
    EXPECT_EQ(dispatch_f(), 0);
    EXPECT_EQ(overlay_loader_native_block_hits(), 1u);
    for (uint32_t i = 1; i < 64; i++) EXPECT_EQ(overlay_loader_native_block_add(0x10000u + 4 * i), int(i) + 1);
    EXPECT_EQ(overlay_loader_native_block_add(0x20000u), -1);
    overlay_loader_native_block_clear();
    EXPECT_EQ(dispatch_f(), 1);

    uint64_t high[10], low[10];
    overlay_loader_get_miss_reasons(high, low);
    EXPECT_EQ(high[5], 2u);  // native off, then blocked
    // A PC in KSEG2 or 0x20000000..0x7FFFFFFF is never native.
    cpu.gpr[31] = 0x800A0010u;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0xC00A0100u), 0);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x200A0100u), 0);
    overlay_loader_get_miss_reasons(high, nullptr);
    EXPECT_EQ(high[3], 2u);
    // The KSEG1 alias of the entry has no candidate of its segment.
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0xA00A0100u), 0);
    EXPECT_EQ(overlay_loader_segment_alias_interp(), 3u);
}

TEST_F(OverlayDispatch, SealedSessionAndFreezeLoadNothing) {
    ASSERT_FALSE(publish(root, alu()).empty());
    load(alu().name);
    init();
    EXPECT_EQ(overlay_loader_session_can_seal_interpreted(), 1);
    EXPECT_EQ(overlay_loader_session_set_interpreted(1), 1);
    EXPECT_EQ(dispatch_f(), 0);
    EXPECT_EQ(overlay_loader_session_set_interpreted(0), 1);
    EXPECT_EQ(overlay_loader_set_load_freeze(1), 1);
    EXPECT_EQ(dispatch_f(), 0);
    int32_t loads = -1;
    overlay_loader_get_counters(&loads, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(loads, 0);
    overlay_loader_set_load_freeze(0);
    overlay_loader_clear_lazy_miss();
    EXPECT_EQ(dispatch_f(), 1);
    // Once a dispatch was seen, the session cannot be sealed.
    EXPECT_EQ(overlay_loader_session_set_interpreted(1), 0);
}

TEST_F(OverlayDispatch, DelaySlotsMustLieInsideTheRanges) {
    load(alu().name);
    const uint32_t f = ENTRY & 0x1FFFFFFFu;
    uint32_t starts[2] = {f, 0}, lens[2] = {0x44, 0};
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 1), 1);
    lens[0] = 0x40;  // jr ra is the last word: its delay slot is outside
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 1), 0);
    starts[1] = f + 0x40;
    lens[1] = 4;
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 2), 1);
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 0), 0);
    lens[0] = 6;
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 1), 0);
    // A branch-likely anywhere refuses the ranges.
    psx_write_word(ENTRY + 8, 0x50000001u);  // beql zero, zero
    lens[0] = 0x44;
    EXPECT_EQ(ranges_delay_slots_hashed(starts, lens, 1), 0);
}

TEST(OverlayCallbacks, RecordSlotsAndIdentity) {
    void** a = overlay_loader_callbacks();
    void** b = overlay_loader_callbacks();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[PSX_SLOT_EMPTY_7], nullptr);
    EXPECT_EQ(a[PSX_SLOT_EMPTY_63], nullptr);
    EXPECT_EQ(a[PSX_SLOT_CHARGE], reinterpret_cast<void*>(&overlay_cpu_charge));
    EXPECT_EQ(a[PSX_SLOT_READ_WORD], reinterpret_cast<void*>(&psx_read_word));
    EXPECT_EQ(a[PSX_SLOT_BAD_ENTRY], reinterpret_cast<void*>(&psx_native_bad_entry));
    EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
    EXPECT_EQ(overlay_loader_codegen_hash(), 0x37387764u);
    EXPECT_EQ(psx_game_text_native_ok(), 0);
}
