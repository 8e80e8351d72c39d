// The heap calls of the A table: malloc, free, realloc and heap init on the
// program's heap, calloc on the kernel's, through a side-loaded program and
// native against interpreted through the A0 dispatcher.
#include <algorithm>

#include "test_kernel_heap_model.h"
#include "test_kernel_sideload.h"
#include "test_kernel_tables.h"

namespace {

using kernel_sideload::run_program;
using kernel_test::HeapModel;
using kernel_test::wr;

// The program's layout (guest/kernel_heap_calls.c).
enum { CALL_MALLOC = 1, CALL_FREE, CALL_REALLOC, CALL_CALLOC, CALL_KFREE, CALL_INIT };
enum { OUT_FAULTS, OUT_COUNT, OUT_HEAD, OUT_WORD0, OUT_WORD4, OUT_K_FREE, OUT_K_LIST, OUT_LOG = 64 };
constexpr uint32_t LOG_MAX = 800;
constexpr uint32_t REGION = 0x80120004u, BYTES = 0x3000;
constexpr uint32_t KHEAP = 0x8DD8, KHEAP_BYTES = 0x2000;  // the start-up's heap 0

TEST(KernelHeapCalls, AProgramsHeapAgreesWithTheAllocatorModel) {
    const std::vector<uint32_t> r = run_program("kernel_heap_calls.exe", OUT_LOG + 4 * LOG_MAX);
    EXPECT_EQ(r[OUT_FAULTS] & 1, 0u) << "a calloc block was not zero";
    EXPECT_EQ(r[OUT_FAULTS] & 2, 0u) << "a resized block lost its bytes";
    EXPECT_EQ(r[OUT_FAULTS] & 4, 0u) << "a block's bytes were overwritten";
    // InitHeap over an unaligned region: one free block from the next multiple of 8.
    const uint32_t start = (REGION + 7) & ~7u;
    EXPECT_EQ(r[OUT_HEAD], start) << "heap 1's head";
    EXPECT_EQ(r[OUT_WORD0], 0x6538u) << "the end marker";
    EXPECT_EQ(r[OUT_WORD4], (BYTES - 1) & ~7u);

    const uint32_t count = r[OUT_COUNT];
    ASSERT_GT(count, 400u);
    ASSERT_LE(count, LOG_MAX);
    HeapModel user, kernel;
    ASSERT_LE(r[OUT_K_FREE], 16u);
    for (uint32_t k = 0; k < r[OUT_K_FREE]; k++) kernel.free[r[OUT_K_LIST + 2 * k]] = r[OUT_K_LIST + 2 * k + 1];
    ASSERT_FALSE(kernel.free.empty()) << "the boot left heap 0 without a free block";
    uint32_t served[7] = {};
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t* e = &r[OUT_LOG + 4 * i];
        const uint32_t what = e[0], a = e[1], b = e[2], got = e[3];
        uint32_t want = 0;
        switch (what) {
        case CALL_MALLOC: want = user.alloc(a); break;
        case CALL_FREE: user.release(a); break;
        case CALL_REALLOC: want = user.realloc(a, b); break;
        case CALL_CALLOC: want = kernel.calloc(a, b); break;
        case CALL_KFREE: kernel.release(a); break;
        case CALL_INIT:
            user = HeapModel{};
            user.free[(a + 7) & ~7u] = (b - 1) & ~7u;
            break;
        default: FAIL() << "call " << i << " has no kind";
        }
        ASSERT_EQ(got, want) << "call " << i << " (kind " << what << ", " << std::hex << a << ", " << b << ")";
        if (got) served[what]++;
        // Blocks of each heap stay in that heap's region.
        if (got && what == CALL_CALLOC) {
            EXPECT_GE(got - 8, KHEAP);
            EXPECT_LE(got - 8 + HeapModel::need(a * b), KHEAP + KHEAP_BYTES);
        } else if (got) {
            EXPECT_GE(got - 8, start);
            EXPECT_LE(got - 8 + HeapModel::need(what == CALL_MALLOC ? a : b), start + BYTES);
        }
    }
    EXPECT_GT(served[CALL_MALLOC], 100u);
    EXPECT_GT(served[CALL_REALLOC], 50u);
    EXPECT_GT(served[CALL_CALLOC], 10u);

    // The tail, from the end: the heap run dry with 0x100-byte blocks, one
    // freed and taken again, requests nothing can serve, a heap of 8 bytes.
    struct Tail {
        uint32_t back, what, result;
        const char* why;
    };
    const Tail tail[] = {
        {9, CALL_MALLOC, 1, "the last block that fits"},
        {8, CALL_MALLOC, 0, "the dry heap answers 0"},
        {7, CALL_FREE, 0, "one block back"},
        {6, CALL_MALLOC, 1, "serves again"},
        {5, CALL_MALLOC, 0, "more than the whole heap"},
        {4, CALL_CALLOC, 0, "calloc of more than the kernel heap"},
        {3, CALL_CALLOC, 0, "calloc of a product beyond 32 bits"},
        {2, CALL_INIT, 0, "a heap of 8 bytes"},
        {1, CALL_MALLOC, 0, "serves nothing, not even 0 bytes"},
    };
    for (const Tail& k : tail) {
        const uint32_t* e = &r[OUT_LOG + 4 * (count - k.back)];
        EXPECT_EQ(e[0], k.what) << k.why;
        EXPECT_EQ(e[3] != 0, k.result != 0) << k.why;
    }
}

// calloc takes from the kernel's heap; a program that frees such a block
// with its own free hands the block to its own heap (the kernel's list no
// longer holds it, so nothing is served twice), and realloc works on it.
TEST(KernelHeapCalls, ACallocBlockFreedByTheProgramJoinsTheProgramsHeap) {
    kernel_test::KernelCalls call;
    const uint8_t* ram = memory_get_ram_ptr();
    auto word = [&](uint32_t a) { return kernel_test::rd(ram, a); };
    call(0xA0, 0x39, 0x80180000u, 0x1000);
    const uint32_t k_head = word(0x6544), k_size = word(k_head + 4);
    const uint32_t p = call(0xA0, 0x37, 4, 10);
    ASSERT_EQ(p, k_head + 8) << "from the kernel heap's first block";
    EXPECT_EQ(word(0x6544), k_head + 48) << "the kernel heap gave 48 bytes";
    call(0xA0, 0x34, p);
    EXPECT_EQ(word(0x6540), k_head) << "now the program heap's lowest block";
    EXPECT_EQ(word(k_head), 0x80180000u);
    EXPECT_EQ(word(k_head + 4), 48u);
    EXPECT_EQ(word(0x6544), k_head + 48) << "the kernel heap's list is untouched";
    EXPECT_EQ(word(k_head + 52), k_size - 48);
    EXPECT_EQ(call(0xA0, 0x33, 40), p) << "the best fit for 40 bytes";
    EXPECT_EQ(call(0xA0, 0x38, p, 16), p) << "shrunk in place";
    EXPECT_EQ(word(0x6540), k_head + 24) << "its rest freed into the program heap";
}

// The A0 dispatcher into each heap call, native against interpreted, on small
// free lists: heap 1 at 0x180000 with blocks of 0x40 and 0x1000 bytes and a
// hole of 0x40 between, heap 0 with one block.
TEST(KernelHeapCalls, TheHeapCallsAgreeWithTheInterpreter) {
    auto lists = [](CPUState& c, uint8_t* r, uint32_t number) {
        wr(r, 0x6540, 0x180000);
        wr(r, 0x180000, 0x180080);
        wr(r, 0x180004, 0x40);
        wr(r, 0x180040, 0x12345678);  // allocated: 0x40 bytes
        wr(r, 0x180044, 0x40);
        wr(r, 0x180080, 0x6538);
        wr(r, 0x180084, 0x1000);
        wr(r, 0x6544, 0x190000);
        wr(r, 0x190000, 0x6538);
        wr(r, 0x190004, 0x800);
        c.gpr[9] = number;
    };
    auto with = [&](uint32_t number, uint32_t a0, uint32_t a1) {
        return [=](CPUState& c, uint8_t* r) {
            lists(c, r, number);
            c.gpr[4] = a0;
            c.gpr[5] = a1;
        };
    };
    bios_diff(0x2A80,
              {{"malloc, best fit", with(0x33, 40, 0)},
               {"malloc, too large", with(0x33, 0x2000, 0)},
               {"free between two free blocks", with(0x34, 0x180048, 0)},
               {"free of 0", with(0x34, 0, 0)},
               {"calloc", with(0x37, 12, 10)},
               {"calloc beyond 32 bits", with(0x37, 0x10000, 0x10001)},
               {"realloc, grown in place", with(0x38, 0x180048, 0x70)},
               {"realloc, moved", with(0x38, 0x180048, 0x400)},
               {"realloc to 0", with(0x38, 0x180048, 0)},
               {"realloc of 0", with(0x38, 0, 24)},
               {"heap init, unaligned", with(0x39, 0x801A0001, 0x1000)}},
              0);
}

}  // namespace
