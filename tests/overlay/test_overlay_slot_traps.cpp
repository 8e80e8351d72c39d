// Exceptions raised in delay slots, run native. Address errors: the unit
// leaves the faulting slot to the interpreter, which takes the exception as
// the branch's (EPC the branch, Cause BD), and the guest's handler returns to
// the branch. Software interrupts raised or unmasked by coprocessor writes:
// taken where the next block starts, as the interpreter takes them. Each road
// ends in the interpreter's registers, cycles and instruction count, and the
// shadow comparison finds every routine's calls the same.
#include <gtest/gtest.h>

#include "compile_workspace.h"

using namespace ovtest;

namespace {

// Register n of a --regs line.
long long gpr(const std::string& regs, int n) {
    size_t at = regs.find("\"gpr\":[");
    if (at == std::string::npos) return -1;
    at += 7;
    for (int i = 0; i < n; i++) {
        at = regs.find(',', at);
        if (at == std::string::npos) return -1;
        at++;
    }
    return std::strtoll(regs.c_str() + at + (regs[at] == '"' ? 1 : 0), nullptr, 0);
}

// One routine alone under the shadow comparison: its calls, the first 32
// compared, all the same, and the run ends as the interpreter's did.
void expect_shadow_same(CompileWorkspace& w, const char* program, uint32_t entry, const std::string& interp_regs) {
    std::string diff_regs;
    const std::string diff = w.native(program, &diff_regs, "PSX_OVERLAY_DIFF=1 PSX_OVERLAY_DIFF_ADDR=0x" + hex8(entry));
    EXPECT_GE(count_after(diff, " comparisons"), 32) << diff;
    // Judged: the native side ran the unit, not another road.
    EXPECT_GE(count_after(diff, " reached a verdict"), 32) << diff;
    EXPECT_EQ(count_after(diff, " divergences"), 0) << diff;
    EXPECT_EQ(diff_regs, interp_regs);
}

}  // namespace

TEST(OverlayCompile, AddressErrorsInDelaySlotsRunNativeToTheInterpretersCycle) {
    CompileWorkspace w;
    std::string interp_regs, out;
    const std::string interp = w.run_exe("ov_slottrap", "--overlay-capture " + w.capture, &interp_regs);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << interp;
    // Of 40 calls each: the halfword loads fault at odd addresses (20 calls
    // of f, fr and fp each), the words at all but aligned ones (30 for fr's
    // store, 30 for each of fb's two loads, 30 for fs's store). Every one in a slot.
    EXPECT_EQ(gpr(interp_regs, 18), 20 + 20 + 30 + 30 + 30 + 30 + 20) << interp_regs;
    EXPECT_EQ(gpr(interp_regs, 20), gpr(interp_regs, 18)) << interp_regs;
    ASSERT_EQ(w.compile(&out), 0) << out;

    std::string native_regs;
    const std::string native = w.native("ov_slottrap", &native_regs);
    EXPECT_GT(count_after(native, " native calls"), 40 * 5) << native;
    EXPECT_EQ(native_regs, interp_regs);
    EXPECT_EQ(interpreted(interp), interpreted(native) + count_after(native, " instructions run natively")) << native;

    // Each routine of the 40 calls alone under the shadow comparison.
    struct Case {
        const char* slot;
        uint32_t entry;
    };
    const Case cases[] = {
        {"a load in a jal's slot, the callee in the unit", 0x800A0100u},
        {"a load in a jalr's and a store in a jal's slot", 0x800A0180u},
        {"loads in the slots of a branch taken and one not taken", 0x800A0200u},
        {"a store in the slot of a branch taken", 0x800A0280u},
        {"a load in a bgezal's slot on the next page", 0x800A0FE4u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        expect_shadow_same(w, "ov_slottrap", c.entry, interp_regs);
    }
}

TEST(OverlayCompile, SoftwareInterruptsRaisedInsideUnitsAreTakenAtTheInterpretersBlock) {
    CompileWorkspace w;
    std::string interp_regs, out;
    const std::string interp = w.run_exe("ov_slotirq", "--overlay-capture " + w.capture, &interp_regs);
    ASSERT_NE(interp_regs.find("\"stop\":\"pc_zero\""), std::string::npos) << interp;
    // Of 40 calls of f: a raise in the slot of a branch (taken for odd
    // arguments) and in a jal's, and an unmask of one pending in a bgez's.
    EXPECT_EQ(gpr(interp_regs, 18), 40 * 3) << interp_regs;
    ASSERT_EQ(w.compile(&out), 0) << out;

    std::string native_regs;
    const std::string native = w.native("ov_slotirq", &native_regs);
    EXPECT_GE(count_after(native, " native calls"), 40 * 2) << native;
    EXPECT_EQ(native_regs, interp_regs);
    EXPECT_EQ(interpreted(interp), interpreted(native) + count_after(native, " instructions run natively")) << native;

    // The caller and its callee in the unit, each alone under the shadow comparison.
    for (const uint32_t entry : {0x800A0100u, 0x800A0180u}) {
        SCOPED_TRACE(hex8(entry));
        expect_shadow_same(w, "ov_slotirq", entry, interp_regs);
    }
}
