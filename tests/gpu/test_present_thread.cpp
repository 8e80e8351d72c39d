// The present thread with stand-in callbacks: slots presented in the order
// they were submitted, each slot's result handed to the producer when it
// takes the slot again, results nobody takes disposed of, and refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu/present_thread.h"

namespace {

struct Fake {
    std::mutex mtx;
    std::vector<uint64_t> presented;  // submitted values in present order
    std::vector<uint64_t> disposed;
    std::atomic<int> ctx_on{0}, ctx_off{0};
    int ctx_result = 1;
    int delay_ms = 0;
};

int ctx(void* u, int on) {
    auto* f = static_cast<Fake*>(u);
    (on ? f->ctx_on : f->ctx_off)++;
    return on ? f->ctx_result : 1;
}
uint64_t present(void* u, int slot, uint64_t value) {
    auto* f = static_cast<Fake*>(u);
    if (f->delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(f->delay_ms));
    std::lock_guard<std::mutex> lock(f->mtx);
    f->presented.push_back(value);
    return 1000 + value * 10 + uint64_t(slot);  // the slot's "fence"
}
void dispose(void* u, uint64_t r) {
    auto* f = static_cast<Fake*>(u);
    f->disposed.push_back(r);
}

TEST(PresentThread, RefusesBadConfigurationsAndAFailedContext) {
    Fake f;
    PresentThreadConfig c{1, ctx, present, dispose, &f};
    EXPECT_EQ(pt_start(nullptr), 0);
    EXPECT_EQ(pt_start(&c), 0);  // one slot
    c.slots = 5;
    EXPECT_EQ(pt_start(&c), 0);
    c.slots = 2;
    c.present = nullptr;
    EXPECT_EQ(pt_start(&c), 0);
    c.present = present;
    f.ctx_result = 0;
    EXPECT_EQ(pt_start(&c), 0);  // the context could not be made current on the thread
    EXPECT_EQ(f.ctx_on.load(), 1);
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(pt_current(), -1);
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), -1);
    EXPECT_EQ(pt_optional_room(), 0);
}

TEST(PresentThread, PresentsInOrderAndHandsEachSlotsResultBack) {
    for (int slots : {2, 3, 4}) {
        Fake f;
        f.delay_ms = 2;
        PresentThreadConfig c{slots, ctx, present, dispose, &f};
        ASSERT_EQ(pt_start(&c), 1) << slots;
        EXPECT_EQ(pt_current(), 0);
        std::vector<uint64_t> results;
        for (uint64_t v = 1; v <= 20; v++) {
            const int slot = pt_current();
            uint64_t r = 0, w = 0;
            const int next = pt_submit(v, &r, &w);
            ASSERT_GE(next, 0);
            EXPECT_NE(next, slot);
            // A result, when there is one, came from presenting the slot now taken.
            if (r) {
                EXPECT_EQ(int(r % 10), next) << r;
                results.push_back(r);
            }
        }
        pt_drain();
        EXPECT_EQ(pt_optional_room(), slots >= 3 ? 1 : 0);
        pt_stop();
        ASSERT_EQ(f.presented.size(), 20u);
        for (size_t i = 0; i < 20; i++) EXPECT_EQ(f.presented[i], i + 1);
        // Every result is either taken by the producer or disposed of at the end, once.
        EXPECT_EQ(results.size() + f.disposed.size(), 20u) << slots;
        EXPECT_EQ(f.ctx_off.load(), 1);
        PresentThreadStats st{};
        pt_get_stats(&st);
        EXPECT_EQ(st.submits, 20u);
        EXPECT_EQ(st.presents, 20u);
        EXPECT_EQ(st.slots, slots);
        EXPECT_GE(st.queued_high, 1);
        EXPECT_LE(st.queued_high, slots);
        EXPECT_GT(st.waits, 0u);  // presents are slower than submits: the producer waited
        EXPECT_GE(st.present_ns_max * 20, st.present_ns);
    }
}

TEST(PresentThread, ResultsTheProducerDoesNotAskForAreDisposed) {
    Fake f;
    PresentThreadConfig c{2, ctx, present, dispose, &f};
    ASSERT_EQ(pt_start(&c), 1);
    for (uint64_t v = 1; v <= 6; v++) {
        pt_submit(v, nullptr, nullptr);
        pt_drain();
    }
    pt_stop();
    // Six presents, six results: each reuse of a slot disposed of its result, the end the rest.
    EXPECT_EQ(f.disposed.size(), 6u);
    EXPECT_EQ(pt_running(), 0);
}

}  // namespace
