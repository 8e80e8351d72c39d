// The owner mailbox between a posting thread and the owner thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "debug/server/owner_mailbox.h"

using namespace vantro::diagnostics;
using namespace std::chrono_literals;

namespace {

// Polls until one request has run (bounded).
void poll_until_ran(OwnerMailbox& mb, const OwnerMailbox::Handler& h) {
    for (int i = 0; i < 2000 && !mb.poll(h); i++) std::this_thread::sleep_for(1ms);
}

}  // namespace

TEST(OwnerMailbox, RequestLengthLimitAndRoundTrip) {
    OwnerMailbox mb(OwnerMailboxOptions::psx());
    EXPECT_EQ(mb.call(std::string(8192, 'x'), 100).status, too_long);
    std::thread owner([&] {
        poll_until_ran(mb, [](const std::string& req, MailboxReply& r) {
            const std::string line = "len=" + std::to_string(req.size());
            r.append_line(line.data(), line.size());
        });
    });
    const MailboxCallResult r = mb.call(std::string(8191, 'x'), 5000);
    owner.join();
    EXPECT_EQ(r.status, ok);
    EXPECT_EQ(r.data, "len=8191\n");
}

TEST(OwnerMailbox, TimeoutBeforeTakenFreesTheSlot) {
    OwnerMailbox mb(OwnerMailboxOptions::psx());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(mb.call("a", 100).status, timed_out);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 95ms);
    EXPECT_FALSE(mb.pending());
    // The slot is free again: a new call posts and times out the same way.
    EXPECT_EQ(mb.call("b", 20).status, timed_out);
}

TEST(OwnerMailbox, TimeoutWhileHandlerRunsKeepsSlotBusyAndDropsReply) {
    OwnerMailbox mb(OwnerMailboxOptions::psx());
    std::atomic<bool> release{false}, started{false};
    std::thread owner([&] {
        poll_until_ran(mb, [&](const std::string&, MailboxReply& r) {
            started = true;
            while (!release) std::this_thread::sleep_for(1ms);
            r.append_line("late", 4);
        });
    });
    std::thread caller([&] { EXPECT_EQ(mb.call("slow", 50).status, timed_out); });
    caller.join();
    ASSERT_TRUE(started);
    EXPECT_EQ(mb.call("next", 10).status, busy);
    release = true;
    owner.join();
    EXPECT_FALSE(mb.pending());
}

TEST(OwnerMailbox, StopWakesWaiterAndPollRunsNothing) {
    OwnerMailbox mb(OwnerMailboxOptions::psx());
    std::thread caller([&] {
        const MailboxCallResult r = mb.call("x", 0);
        EXPECT_EQ(r.status, stopped);
        EXPECT_TRUE(r.data.empty());
    });
    while (!mb.pending()) std::this_thread::sleep_for(1ms);
    mb.stop();
    caller.join();
    EXPECT_FALSE(mb.poll([](const std::string&, MailboxReply&) { FAIL(); }));
    EXPECT_EQ(mb.call("y", 10).status, stopped);
}

TEST(OwnerMailbox, ReplyLimitRefusesLinesThatDoNotFit) {
    MailboxReply r;
    r.limit = 1000;
    EXPECT_TRUE(r.append_line("0123456789", 10));
    EXPECT_TRUE(r.append_line("0123456789", 10));
    EXPECT_EQ(r.text.size(), 22u);
    MailboxReply small;
    small.limit = 15;
    EXPECT_TRUE(small.append_line("0123456789", 10));
    EXPECT_FALSE(small.append_line("0123456789", 10));
    EXPECT_TRUE(small.overflow);
    EXPECT_EQ(small.text, "0123456789\n");
    EXPECT_TRUE(small.append_line("ab", 2));  // a later, smaller line still fits
    EXPECT_FALSE(small.append_line(nullptr, 0));
}

TEST(OwnerMailbox, HandlerExceptionAndNestedPoll) {
    OwnerMailbox mb(OwnerMailboxOptions::psx());
    bool nested = true;
    std::thread owner([&] {
        poll_until_ran(mb, [&](const std::string&, MailboxReply& r) {
            nested = mb.poll([](const std::string&, MailboxReply&) {});
            r.append_line("part", 4);
            throw 1;
        });
    });
    const MailboxCallResult r = mb.call("boom", 5000);
    owner.join();
    EXPECT_FALSE(nested);
    EXPECT_EQ(r.status, handler_failed);
    EXPECT_EQ(r.data, "part\n");
}

TEST(OwnerMailbox, PlainFunctionsTolerateNull) {
    EXPECT_EQ(vd_mailbox_result_status(nullptr), 5);
    EXPECT_STREQ(vd_mailbox_result_data(nullptr), "");
    EXPECT_EQ(vd_mailbox_result_size(nullptr), 0u);
    EXPECT_EQ(vd_owner_mailbox_call(nullptr, "x", 1), nullptr);
    EXPECT_EQ(vd_owner_mailbox_poll(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(vd_mailbox_reply_line(nullptr, "x"), 0);
    vd_owner_mailbox_stop(nullptr);
    vd_owner_mailbox_destroy(nullptr);
    vd_mailbox_result_destroy(nullptr);
}
