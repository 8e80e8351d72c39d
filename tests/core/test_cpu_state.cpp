/*
 * Checks the fixed memory layout of CPUState, its reset values, and the two byte images it is
 * saved as. The 524-byte architectural image holds registers and no accessor pointers; the 48-byte
 * timing image holds waits relative to the cycle counter, so it can be loaded at another counter
 * value. Most round trips write one image, read it into a freshly reset record and write it again,
 * expecting equal bytes. A load of the timing image is followed by a resynchronisation, whose
 * result depends on the global g_boot_state_cpu_timing_restored.
 */
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "psx_cpu_context.h"

namespace {

class CpuStateTest : public CoreTest {};

// The record is shared with separately compiled code: the layout is fixed.
static_assert(offsetof(CPUState, gte_ctrl) + 32 * 4 == PSX_CPU_ARCH_BYTES);
// Slots 0 to 32 give 33 one-byte counters, so read_absorb_which follows directly at 592 + 33 =
// 625, with no padding.
static_assert(offsetof(CPUState, read_absorb) + 33 == offsetof(CPUState, read_absorb_which));
static_assert(alignof(CPUState) == 8);

TEST_F(CpuStateTest, LayoutMatchesTheBinaryInterface) {
    const struct {
        const char* field;
        size_t offset, expect;
    } fields[] = {
        {"gpr", offsetof(CPUState, gpr), 0},
        {"pc", offsetof(CPUState, pc), 128},
        {"hi", offsetof(CPUState, hi), 132},
        {"lo", offsetof(CPUState, lo), 136},
        {"cop0", offsetof(CPUState, cop0), 140},
        {"gte_data", offsetof(CPUState, gte_data), 268},
        {"gte_ctrl", offsetof(CPUState, gte_ctrl), 396},
        {"read_word", offsetof(CPUState, read_word), 528},
        {"write_word", offsetof(CPUState, write_word), 536},
        {"read_half", offsetof(CPUState, read_half), 544},
        {"write_half", offsetof(CPUState, write_half), 552},
        {"read_byte", offsetof(CPUState, read_byte), 560},
        {"write_byte", offsetof(CPUState, write_byte), 568},
        {"muldiv_ready", offsetof(CPUState, muldiv_ready), 576},
        {"gte_ready", offsetof(CPUState, gte_ready), 584},
        {"read_absorb", offsetof(CPUState, read_absorb), 592},
        {"read_absorb_which", offsetof(CPUState, read_absorb_which), 625},
        {"read_fudge", offsetof(CPUState, read_fudge), 626},
        {"ld_which", offsetof(CPUState, ld_which), 627},
        {"ld_absorb", offsetof(CPUState, ld_absorb), 628},
    };
    for (const auto& f : fields) EXPECT_EQ(f.offset, f.expect) << f.field;
    EXPECT_EQ(sizeof(CPUState), 632u);
    // The registers end at 396 + 32 * 4 = 524; the accessor pointers start at 528 because they
    // need 8-byte alignment.
    EXPECT_EQ(PSX_CPU_ARCH_BYTES, 524u);
    EXPECT_EQ(psx_cpu_snapshot_bytes(), 524u);
    // Two 4-byte waits plus the 40 bytes from read_absorb at 592 to the end at 632 make 48.
    EXPECT_EQ(psx_cpu_timing_snapshot_bytes(), 48u);
}

TEST_F(CpuStateTest, ResetLeavesOnlyPcSrAndTheAccessors) {
    CPUState c;
    // A nonzero fill exposes any checked field that the reset fails to write.
    std::memset(&c, 0xA5, sizeof c);
    psx_cpu_reset(&c);
    EXPECT_EQ(c.pc, 0xBFC00000u);
    EXPECT_EQ(c.cop0[PSX_COP0_SR], 0x00400000u);
    EXPECT_EQ(c.ld_which, 32u);
    EXPECT_EQ(c.read_word, &psx_read_word);
    EXPECT_EQ(c.write_word, &psx_write_word);
    EXPECT_EQ(c.read_half, &psx_read_half);
    EXPECT_EQ(c.write_half, &psx_write_half);
    EXPECT_EQ(c.read_byte, &psx_read_byte);
    EXPECT_EQ(c.write_byte, &psx_write_byte);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(c.gpr[r], 0u);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(c.cop0[r], r == PSX_COP0_SR ? 0x00400000u : 0u);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(c.gte_data[r] | c.gte_ctrl[r], 0u);
    EXPECT_EQ(c.hi | c.lo | c.ld_absorb, 0u);
    EXPECT_EQ(c.muldiv_ready | c.gte_ready, 0u);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(c.read_absorb[i], 0u);
    EXPECT_EQ(c.read_absorb_which | c.read_fudge, 0u);
}

TEST_F(CpuStateTest, ArchitecturalSectionRoundTripsWithoutTheAccessors) {
    // Starts at r1, since the reader refuses an image whose r0 is not zero.
    for (int r = 1; r < 32; ++r) cpu.gpr[r] = 0x1000 * r + 1;
    cpu.pc = 0x80012344;
    cpu.hi = 7;
    cpu.lo = 9;
    cpu.cop0[PSX_COP0_EPC] = 0x80010000;
    for (int r = 0; r < 32; ++r) cpu.gte_ctrl[r] = r * 3;
    cpu.gte_data[30] = 0xFFF00000;  // LZCS: twelve leading ones
    cpu.gte_data[31] = 99;          // stale: derived on write
    std::vector<uint8_t> a(524), b(524);
    psx_cpu_snapshot_write(&cpu, a.data());
    uint32_t lzcr;
    // gte_data begins at byte 268, so register 31 lies at 268 + 124 = 392.
    std::memcpy(&lzcr, &a[268 + 31 * 4], 4);
    EXPECT_EQ(lzcr, 12u);

    CPUState fresh;
    psx_cpu_reset(&fresh);
    fresh.read_word = nullptr;  // must survive the load untouched
    ASSERT_EQ(psx_cpu_snapshot_read(&fresh, a.data(), 524), 1);
    EXPECT_EQ(fresh.read_word, nullptr);
    EXPECT_EQ(fresh.write_word, &psx_write_word);
    EXPECT_EQ(fresh.pc, 0x80012344u);
    EXPECT_EQ(fresh.gte_data[31], 12u);
    // Writing the loaded record again compares the whole section at once, including registers not
    // checked one by one.
    psx_cpu_snapshot_write(&fresh, b.data());
    EXPECT_EQ(a, b);
}

TEST_F(CpuStateTest, ArchitecturalSectionRefusalsChangeNothing) {
    std::vector<uint8_t> good(524);
    cpu.pc = 0x80010000;
    psx_cpu_snapshot_write(&cpu, good.data());
    const struct {
        const char* what;
        uint32_t offset, value, len;
    } bad[] = {
        {"short", 0, 0, 523},
        {"long", 0, 0, 528},
        {"r0 not zero", 0, 5, 524},
        {"pc misaligned", 128, 0x80010002, 524},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = good;
        // Grows the buffer for the 528-byte case, so the claimed length never exceeds the bytes
        // behind it.
        img.resize(std::max<size_t>(img.size(), c.len));
        // A value of 0 marks a case that is wrong in length alone and leaves the image unpatched.
        if (c.value) std::memcpy(&img[c.offset], &c.value, 4);
        CPUState target;
        psx_cpu_reset(&target);
        EXPECT_EQ(psx_cpu_snapshot_read(&target, img.data(), c.len), 0);
        // The image carries another pc, so the reset value still being there shows that the
        // refused load did not store it.
        EXPECT_EQ(target.pc, PSX_RESET_PC);
    }
}

TEST_F(CpuStateTest, TimingSectionIsRelativeToTheCounter) {
    psx_cyc_charge(1000);
    cpu.gte_ready = 1022;
    cpu.muldiv_ready = 900;  // already past: saved as 0
    cpu.read_absorb[3] = 4;
    cpu.read_absorb_which = 3;
    cpu.read_fudge = 7;
    cpu.ld_which = 9;
    cpu.ld_absorb = 2;
    std::vector<uint8_t> a(48), b(48);
    psx_cpu_timing_snapshot_write(&cpu, a.data());
    uint32_t gte, md;
    std::memcpy(&gte, &a[0], 4);
    std::memcpy(&md, &a[4], 4);
    // 1022 - 1000 = 22 cycles still to wait.
    EXPECT_EQ(gte, 22u);
    EXPECT_EQ(md, 0u);

    // Loaded onto another counter base, the waits stay the same length.
    psx_cycles_reset_for_boot();
    psx_cyc_charge(50000);
    CPUState fresh;
    psx_cpu_reset(&fresh);
    ASSERT_EQ(psx_cpu_timing_snapshot_read(&fresh, a.data(), 48), 1);
    EXPECT_EQ(fresh.gte_ready, 50022u);
    // A saved wait of 0 loads as the current count, meaning ready now, and not as the old absolute
    // 900.
    EXPECT_EQ(fresh.muldiv_ready, 50000u);
    EXPECT_EQ(fresh.read_absorb[3], 4u);
    EXPECT_EQ(fresh.ld_which, 9u);
    psx_cpu_timing_snapshot_write(&fresh, b.data());
    EXPECT_EQ(a, b);
    // The restored tail survives the resynchronisation after the load.
    psx_cycles_resync_after_restore(&fresh);
    EXPECT_EQ(fresh.gte_ready, 50022u);
}

TEST_F(CpuStateTest, TimingSectionRefusesRegisterNumbersBeyondTheSpareSlot) {
    std::vector<uint8_t> img(48, 0);
    // Bytes 41, 42 and 43 are read_absorb_which, read_fudge and ld_which: 8 bytes of waits, then
    // 33 counters. The value 32 is the spare slot and the highest accepted.
    img[41] = 32;
    img[42] = 32;
    img[43] = 32;
    CPUState c;
    psx_cpu_reset(&c);
    EXPECT_EQ(psx_cpu_timing_snapshot_read(&c, img.data(), 47), 0);
    // Only one byte is out of range at a time, so each of the three checks has to refuse by
    // itself.
    for (int idx : {41, 42, 43}) {
        std::vector<uint8_t> badimg = img;
        badimg[idx] = 33;
        EXPECT_EQ(psx_cpu_timing_snapshot_read(&c, badimg.data(), 48), 0) << idx;
    }
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 0);
    EXPECT_EQ(psx_cpu_timing_snapshot_read(&c, img.data(), 48), 1);
    // Cleared by hand so that the accepted load cannot influence a later resynchronisation.
    g_boot_state_cpu_timing_restored = 0;
}

TEST_F(CpuStateTest, WithoutATimingSectionNothingIsPending) {
    psx_cyc_charge(777);
    cpu.gte_ready = 5000;
    cpu.muldiv_ready = 6000;
    cpu.read_absorb[1] = 9;
    cpu.read_absorb_which = 1;
    cpu.read_fudge = 3;
    cpu.ld_which = 4;
    cpu.ld_absorb = 8;
    // With the flag at 0 the resynchronisation discards the values set above; in the earlier test
    // they survive because a timing section was loaded first.
    g_boot_state_cpu_timing_restored = 0;
    psx_cycles_resync_after_restore(&cpu);
    // The pending 5000 is pulled back to the current count, 777, so no wait remains.
    EXPECT_EQ(cpu.gte_ready, 777u);
    EXPECT_EQ(cpu.muldiv_ready, 777u);
    EXPECT_EQ(cpu.read_absorb[1], 0u);
    EXPECT_EQ(cpu.read_absorb_which, 0u);
    // Here read_fudge becomes the spare slot 32, whereas psx_cpu_reset leaves it at 0.
    EXPECT_EQ(cpu.read_fudge, 32u);
    EXPECT_EQ(cpu.ld_which, 32u);
    EXPECT_EQ(cpu.ld_absorb, 0u);
}

}  // namespace
