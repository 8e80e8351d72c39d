// Owner mailbox: hands one request at a time from a server thread to the
// thread that owns the machine, and the reply back. Knows nothing of commands.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vantro::diagnostics {

struct OwnerMailboxOptions {
    uint64_t max_request_bytes = 0;
    uint64_t max_reply_bytes = 0;
    static OwnerMailboxOptions psx() { return {8191u, 0x3FFFFFFu}; }
    static OwnerMailboxOptions gba() { return {0x40FFFu, ~uint64_t(0) - 9u}; }
};

enum MailboxStatus : int32_t {
    ok = 0,
    stopped = 1,
    busy = 2,
    too_long = 3,
    timed_out = 4,
    handler_failed = 5,
};

struct MailboxCallResult {
    int32_t status = handler_failed;
    std::string data;
    bool overflow = false;
};

struct MailboxReply {
    uint64_t limit = 0;
    bool overflow = false;
    std::string text;
    bool append_line(const char* line, uint64_t length);
    bool assign(std::string s);
};

class OwnerMailbox {
  public:
    using Handler = std::function<void(const std::string&, MailboxReply&)>;
    explicit OwnerMailbox(OwnerMailboxOptions opts);
    ~OwnerMailbox();
    OwnerMailbox(const OwnerMailbox&) = delete;
    OwnerMailbox& operator=(const OwnerMailbox&) = delete;

    void stop();
    MailboxCallResult call(std::string request, uint32_t timeout_ms);
    bool poll(const Handler& handler);
    bool pending() const;

    struct Impl;

  private:
    Impl* impl_;
};

}  // namespace vantro::diagnostics

extern "C" {

typedef struct VdOwnerMailbox VdOwnerMailbox;
typedef struct VdMailboxResult VdMailboxResult;
typedef struct VdMailboxReply VdMailboxReply;
typedef void (*VdMailboxHandler)(void* user, const char* request, VdMailboxReply* reply);

VdOwnerMailbox* vd_owner_mailbox_create_psx(void);
// A mailbox with other limits (tools and tests).
VdOwnerMailbox* vd_owner_mailbox_create(uint64_t max_request_bytes, uint64_t max_reply_bytes);
void vd_owner_mailbox_stop(VdOwnerMailbox* mb);
void vd_owner_mailbox_destroy(VdOwnerMailbox* mb);
VdMailboxResult* vd_owner_mailbox_call(VdOwnerMailbox* mb, const char* request, uint32_t timeout_ms);
int vd_owner_mailbox_poll(VdOwnerMailbox* mb, VdMailboxHandler handler, void* user);
int vd_mailbox_reply_line(VdMailboxReply* reply, const char* text);
int vd_mailbox_reply_overflow(const VdMailboxReply* reply);
int32_t vd_mailbox_result_status(const VdMailboxResult* r);
const char* vd_mailbox_result_data(const VdMailboxResult* r);
uint64_t vd_mailbox_result_size(const VdMailboxResult* r);
// The result's overflow flag (the reply was cut at the limit).
int vd_mailbox_result_overflow(const VdMailboxResult* r);
void vd_mailbox_result_destroy(VdMailboxResult* r);

}  // extern "C"
