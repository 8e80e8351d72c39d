// Side-loaded guest programs on the built-in BIOS's kernel, through
// psxv-dev run-exe --bios bundled: threads opened, switched and closed
// through the kernel calls, vertical-blank events delivered by the kernel's
// interrupt service, and a random run of the kernel heap's routines.
#include <algorithm>

#include "test_kernel_sideload.h"

namespace {

using kernel_sideload::run_program;

TEST(KernelSideload, AThreadSwitchReturnsToTheCallerWithItsRegisters) {
    const std::vector<uint32_t> r = run_program("kernel_threads.exe", 24);
    EXPECT_EQ(r[0], 0xFF000001u) << "thread 1, the first free block";
    EXPECT_EQ(r[1], 1u) << "the switch back answers 1";
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(r[2 + i], 0x50000000u + 0x01010000u * i) << "s" << i;
    EXPECT_EQ(r[10], 0x5E0E0000u) << "fp";
    EXPECT_EQ(r[11], 0x5C0C0000u) << "gp";
    EXPECT_EQ(r[12], r[20]) << "sp";
    EXPECT_EQ(r[13], r[21]) << "ra: back after the call";
    EXPECT_EQ(r[14], 1u) << "the close";
    EXPECT_EQ(r[16], r[17]) << "the thread starts with sp = fp";
    EXPECT_NE(r[16], r[12]) << "on its own stack";
    EXPECT_EQ(r[18], 0x6C0C0000u) << "and its own gp";
}

// A vertical-blank event with a handler and one without: over 120 frames
// the handler runs 120 times and the other event occurs 120 times (± 1), and
// the program's own system call (leaving the critical section) went through
// the kernel's system-call service.
TEST(KernelSideload, VerticalBlankEventsOccurOncePerFrame) {
    const std::vector<uint32_t> early = run_program("kernel_vblank.exe", 3, "--frames 60");
    const std::vector<uint32_t> late = run_program("kernel_vblank.exe", 3, "--frames 180");
    EXPECT_EQ(early[2], 1u) << "the program got past its system call";
    EXPECT_GT(early[0], 0u);
    EXPECT_NEAR(double(late[0] - early[0]), 120.0, 1.0) << "handler calls";
    EXPECT_NEAR(double(late[1] - early[1]), 120.0, 1.0) << "occurrences seen by polling";
}

// Allocate, free, resize and zeroed allocation in a random order: every
// live block keeps its bytes, zeroed blocks come zeroed, and the live blocks
// lie inside the heap apart from each other and from the kernel's own.
// The same events opened, enabled, tested and waited on through the kernel's
// own event calls: thirty marks found by testing, then one a frame by waiting.
TEST(KernelSideload, EventsOpenedThroughTheKernelAreTestedAndWaitedOn) {
    const std::vector<uint32_t> early = run_program("kernel_events.exe", 3, "--frames 60");
    const std::vector<uint32_t> late = run_program("kernel_events.exe", 3, "--frames 180");
    ASSERT_EQ(early.size(), 3u);
    ASSERT_EQ(late.size(), 3u);
    EXPECT_NE(late[2], 0xFFFFFFFFu) << "OpenEvent gave no handle";
    EXPECT_EQ(late[0], 30u) << "every test counted once";
    EXPECT_GT(late[1], early[1]);
    EXPECT_NEAR(double(late[1] - early[1]), 120.0, 2.0) << "one wait a frame";
}

TEST(KernelSideload, TheKernelHeapKeepsEveryBlockApart) {
    const std::vector<uint32_t> r = run_program("kernel_heap.exe", 40);
    EXPECT_EQ(r[0] & 1, 0u) << "a zeroed block was not zero";
    EXPECT_EQ(r[0] & 2, 0u) << "a resized block lost its bytes";
    EXPECT_EQ(r[0] & 4, 0u) << "a block's bytes were overwritten";
    EXPECT_GT(r[1], 100u) << "most requests fit";
    std::vector<std::pair<uint32_t, uint32_t>> blocks;  // [start, end)
    for (uint32_t s = 0; s < 16; s++)
        if (r[2 + 2 * s]) blocks.push_back({r[2 + 2 * s], r[2 + 2 * s] + r[3 + 2 * s]});
    for (uint32_t k = 0; k < 3; k++) blocks.push_back({r[34 + 2 * k], r[34 + 2 * k] + r[35 + 2 * k]});
    ASSERT_GT(blocks.size(), 8u);
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 0; i < blocks.size(); i++) {
        EXPECT_GE(blocks[i].first, 0x8DD8u) << "inside the heap";
        EXPECT_LE(blocks[i].second, 0x8DD8u + 0x2000u) << "inside the heap";
        if (i) EXPECT_LE(blocks[i - 1].second, blocks[i].first) << "blocks overlap at " << blocks[i].first;
    }
}

}  // namespace
