/*
 * Passes a text request from a calling thread to the thread that polls, and holds the caller until
 * the reply is back. call() puts a shared Request in the single slot; poll() takes it, runs the
 * handler with the mutex released, stores the outcome and wakes the caller. stop() ends waiting
 * calls and refuses later ones. The extern "C" functions wrap the same objects behind opaque
 * pointers.
 */
#include "debug/server/owner_mailbox.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace vantro::diagnostics {

// Requests are shared so that a caller that times out can leave while poll() still uses the text.
struct OwnerMailbox::Impl {
    struct Request {
        std::string text;
        int32_t status = handler_failed;
        std::string reply;
        bool overflow = false;
        bool done = false;
        bool abandoned = false;
        bool taken = false;
    };
    uint64_t max_request_bytes;
    uint64_t max_reply_bytes;
    std::mutex mu;
    std::condition_variable cv;
    std::shared_ptr<Request> pending;
    bool stopped = false;
    // Turns away a second poll(), even one made from inside the handler, which would run the same
    // request again.
    bool in_poll = false;
};

// With limit 10 and 4 bytes held, a 5-byte line fits (5 < 6, making 10 with its newline) and a
// 6-byte one is refused. A refused line leaves text unchanged and overflow set, though a shorter
// line may still be added later.
bool MailboxReply::append_line(const char* line, uint64_t length) {
    if (!line) {
        overflow = true;
        return false;
    }
    // Text plus its newline never exceeds the limit.
    if (text.size() > limit || length >= limit - text.size()) {
        overflow = true;
        return false;
    }
    try {
        // Reserving first puts the allocation ahead of both appends, so a failure cannot leave a
        // line without its newline.
        text.reserve(text.size() + length + 1);
        text.append(line, length);
        text.push_back('\n');
    } catch (...) {
        overflow = true;
        return false;
    }
    return true;
}

bool MailboxReply::assign(std::string s) {
    if (s.size() > limit) {
        overflow = true;
        return false;
    }
    text = std::move(s);
    return true;
}

OwnerMailbox::OwnerMailbox(OwnerMailboxOptions opts) : impl_(new Impl) {
    impl_->max_request_bytes = opts.max_request_bytes;
    impl_->max_reply_bytes = opts.max_reply_bytes;
}

OwnerMailbox::~OwnerMailbox() {
    {
        std::lock_guard<std::mutex> lk(impl_->mu);
        impl_->stopped = true;
        impl_->cv.notify_all();
        impl_->pending.reset();
    }
    delete impl_;
}

void OwnerMailbox::stop() {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->stopped = true;
    impl_->cv.notify_all();
}

// Unless stopped, this stays true while the handler runs, since poll() empties the slot only
// afterwards.
bool OwnerMailbox::pending() const {
    std::lock_guard<std::mutex> lk(impl_->mu);
    return impl_->pending && !impl_->stopped;
}

// Refusals return at once and leave the slot alone. A timeout_ms of 0 waits without limit, until
// the reply or stop().
MailboxCallResult OwnerMailbox::call(std::string request, uint32_t timeout_ms) {
    MailboxCallResult r;
    std::unique_lock<std::mutex> lk(impl_->mu);
    if (impl_->stopped) {
        r.status = stopped;
        return r;
    }
    if (request.size() > impl_->max_request_bytes) {
        r.status = too_long;
        return r;
    }
    if (impl_->pending) {
        r.status = busy;
        return r;
    }
    auto req = std::make_shared<Impl::Request>();
    req->text = std::move(request);
    impl_->pending = req;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!req->done && !impl_->stopped) {
        if (timeout_ms == 0) {
            impl_->cv.wait(lk);
            continue;
        }
        if (impl_->cv.wait_until(lk, deadline) == std::cv_status::timeout) {
            if (req->done || impl_->stopped) break;
            req->abandoned = true;
            // An untaken request is withdrawn and never runs. A taken one keeps the slot, so new
            // calls get busy until its handler returns.
            if (!req->taken && impl_->pending == req) impl_->pending.reset();
            r.status = timed_out;
            return r;
        }
    }
    // Stopping wins even over a reply that is already stored.
    if (impl_->stopped) {
        r.status = stopped;
        return r;
    }
    r.status = req->status;
    r.data = std::move(req->reply);
    r.overflow = req->overflow;
    return r;
}

bool OwnerMailbox::poll(const Handler& handler) {
    std::shared_ptr<Impl::Request> req;
    {
        std::lock_guard<std::mutex> lk(impl_->mu);
        if (impl_->stopped || impl_->in_poll || !impl_->pending) return false;
        req = impl_->pending;
        req->taken = true;
        impl_->in_poll = true;
    }
    // No lock is held from here until the handler is done, so meanwhile call() can time out and
    // stop() can take effect.
    MailboxReply reply;
    reply.limit = impl_->max_reply_bytes;
    int32_t outcome = ok;
    try {
        handler(req->text, reply);
    } catch (...) { outcome = handler_failed; }
    std::lock_guard<std::mutex> lk(impl_->mu);
    if (!req->abandoned && !impl_->stopped) {
        req->status = outcome;
        // Lines added before the handler threw are still delivered, next to handler_failed.
        req->reply = std::move(reply.text);
        req->overflow = reply.overflow;
        req->done = true;
    }
    if (impl_->pending == req) impl_->pending.reset();
    impl_->in_poll = false;
    impl_->cv.notify_all();
    return true;
}

}  // namespace vantro::diagnostics

using vantro::diagnostics::MailboxCallResult;
using vantro::diagnostics::MailboxReply;
using vantro::diagnostics::OwnerMailbox;
using vantro::diagnostics::OwnerMailboxOptions;

extern "C" {

VdOwnerMailbox* vd_owner_mailbox_create_psx(void) {
    return reinterpret_cast<VdOwnerMailbox*>(new (std::nothrow) OwnerMailbox(OwnerMailboxOptions::psx()));
}

VdOwnerMailbox* vd_owner_mailbox_create(uint64_t max_request_bytes, uint64_t max_reply_bytes) {
    return reinterpret_cast<VdOwnerMailbox*>(new (std::nothrow)
                                                 OwnerMailbox(OwnerMailboxOptions{max_request_bytes, max_reply_bytes}));
}

void vd_owner_mailbox_stop(VdOwnerMailbox* mb) {
    if (mb) reinterpret_cast<OwnerMailbox*>(mb)->stop();
}

void vd_owner_mailbox_destroy(VdOwnerMailbox* mb) { delete reinterpret_cast<OwnerMailbox*>(mb); }

// The caller owns the result and frees it with vd_mailbox_result_destroy. Null means a null
// argument or an exception, such as a failed allocation; refusals and timeouts come back as a
// status.
VdMailboxResult* vd_owner_mailbox_call(VdOwnerMailbox* mb, const char* request, uint32_t timeout_ms) {
    if (!mb || !request) return nullptr;
    try {
        auto* r = new MailboxCallResult(reinterpret_cast<OwnerMailbox*>(mb)->call(std::string(request), timeout_ms));
        return reinterpret_cast<VdMailboxResult*>(r);
    } catch (...) { return nullptr; }
}

int vd_owner_mailbox_poll(VdOwnerMailbox* mb, VdMailboxHandler handler, void* user) {
    if (!mb || !handler) return 0;
    try {
        return reinterpret_cast<OwnerMailbox*>(mb)->poll([&](const std::string& text, MailboxReply& reply) {
            // The reply handle points to a local of poll(), so it is valid only until the handler
            // returns.
            handler(user, text.c_str(), reinterpret_cast<VdMailboxReply*>(&reply));
        })
            ? 1
            : 0;
    } catch (...) { return 0; }
}

int vd_mailbox_reply_line(VdMailboxReply* reply, const char* text) {
    if (!reply || !text) return 0;
    return reinterpret_cast<MailboxReply*>(reply)->append_line(text, std::char_traits<char>::length(text)) ? 1 : 0;
}

int vd_mailbox_reply_overflow(const VdMailboxReply* reply) {
    return reply && reinterpret_cast<const MailboxReply*>(reply)->overflow ? 1 : 0;
}

int32_t vd_mailbox_result_status(const VdMailboxResult* r) {
    return r ? reinterpret_cast<const MailboxCallResult*>(r)->status : vantro::diagnostics::handler_failed;
}

// The pointer belongs to the result and ends with it.
const char* vd_mailbox_result_data(const VdMailboxResult* r) {
    return r ? reinterpret_cast<const MailboxCallResult*>(r)->data.c_str() : "";
}

uint64_t vd_mailbox_result_size(const VdMailboxResult* r) {
    return r ? reinterpret_cast<const MailboxCallResult*>(r)->data.size() : 0;
}

int vd_mailbox_result_overflow(const VdMailboxResult* r) {
    return r && reinterpret_cast<const MailboxCallResult*>(r)->overflow ? 1 : 0;
}

void vd_mailbox_result_destroy(VdMailboxResult* r) { delete reinterpret_cast<MailboxCallResult*>(r); }

}  // extern "C"
